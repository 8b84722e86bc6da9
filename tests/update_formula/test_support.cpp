#include "test_support.h"

#include "support/system_python.h"

namespace update_formula::test {

QDateTime at(int y, int m, int d, int hh, int mm, int ss)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

xlsx::Date date(int y, int m, int d)
{
    using namespace std::chrono;
    return xlsx::Date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
}

xlsx::DateTime date_time(int y, int m, int d)
{
    return xlsx::DateTime{std::chrono::local_days{date(y, m, d)}};
}

double fraction(int hh, int mm, int ss)
{
    // Seconds since midnight over the 86400 of a day: 9:00:00 gives 32400 / 86400 = 0.375.
    return (hh * 3600 + mm * 60 + ss) / 86400.0;
}

std::shared_ptr<xlsx::Workbook> new_todo_book()
{
    auto book = std::make_shared<xlsx::Workbook>(xlsx::Workbook::create("daily-bot"));
    // This lookup throws unless the sheet has the same name as the one given to create above.
    xlsx::Worksheet& ws = todo_sheet(*book);
    const char* titles[] = {
        "DATE",  "DÉBUT",    "FIN",    "LIBELLE", "CODE", "TACHES", "DUREE (en minutes)",
        "DUREE", "PRIORITE", "HEURES", "RESTE",   "TYPE"};
    for (std::uint32_t c = 1; c <= 12; ++c)
        ws.set_value(5, c, std::string(titles[c - 1]));
    return book;
}

xlsx::Worksheet& todo_sheet(xlsx::Workbook& book)
{
    xlsx::Worksheet* ws = book.sheet("daily-bot");
    if (!ws)
        throw std::runtime_error("no daily-bot sheet");
    return *ws;
}

void put_rows(xlsx::Worksheet& ws, int first_row, const std::vector<Row>& rows)
{
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        // The order here is the column order, A at index 0 for column 1. Empty entries are
        // skipped, so a value already in the sheet stays.
        const CellValue* cells[] = {&r.A, &r.B, &r.C, &r.D, &r.E, &r.F,
                                    &r.G, &r.H, &r.I, &r.J, &r.K, &r.L};
        const auto row = static_cast<std::uint32_t>(first_row + static_cast<int>(k));
        for (std::uint32_t c = 1; c <= 12; ++c)
            if (!xlsx::is_empty(*cells[c - 1]))
                ws.set_value(row, c, *cells[c - 1]);
    }
}

void run_pass(const std::shared_ptr<xlsx::Workbook>& book, const core::Clock& clock,
              const std::filesystem::path& path, const Config& config)
{
    ExcelProcessor processor(config, path.string(), book, clock);
    processor.process_file();
}

std::optional<std::string> run_todo_tool(const std::vector<std::string>& args)
{
    std::vector<std::string> arguments{std::string(KA_TEST_SOURCE_DIR) +
                                       "/fixtures/todo_openpyxl.py"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    return ka_test::run_system_python(arguments);
}

nlohmann::json openpyxl_view(const std::filesystem::path& workbook)
{
    // No output gives a JSON null that a caller can test for, whereas output that isn't JSON makes
    // parse throw.
    auto out = run_todo_tool({"dump", workbook.string()});
    if (!out)
        return nullptr;
    return nlohmann::json::parse(*out);
}

} // namespace update_formula::test
