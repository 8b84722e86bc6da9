// Loads a workbook and saves it unchanged to a second path, so that any workbook can be
// compared before and after. With --rewrite every sheet is written out anew.
#include "xlsx/workbook.h"

#include "bench_args.h"

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    bench::Arguments args(argc, argv,
                          "bench_xlsx_round_trip IN.xlsx OUT.xlsx [--rewrite]\n"
                          "loads IN.xlsx and saves it to OUT.xlsx, unchanged or with every sheet "
                          "written anew\n");
    args.count(2, 3, argc < 2 ? "input file" : "output file");
    args.file(1);
    args.file(2);
    const bool rewrite = args.ok() && argc > 3;
    if (rewrite && std::strcmp(argv[3], "--rewrite") != 0)
        args.refuse(std::string("unknown option \"") + argv[3] + "\"");
    args.existing(1);
    if (!args.ok())
        return args.status();
    try {
        auto wb = xlsx::Workbook::load(argv[1]);
        if (rewrite)
            wb.touch_all_sheets();
        wb.save(argv[2]);
    } catch (const xlsx::Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
