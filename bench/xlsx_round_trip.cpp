// Loads a workbook and saves it unchanged to a second path, so that any workbook can be
// compared before and after. With --rewrite every sheet is written out anew.
#include "xlsx/workbook.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: bench_xlsx_round_trip IN.xlsx OUT.xlsx [--rewrite]\n";
        return 2;
    }
    try {
        auto wb = xlsx::Workbook::load(argv[1]);
        if (argc > 3 && std::strcmp(argv[3], "--rewrite") == 0)
            wb.touch_all_sheets();
        wb.save(argv[2]);
    } catch (const xlsx::Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
