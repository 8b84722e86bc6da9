// The sheets of the review report, built from a review's tables.

#include "brelvix/excel_exporter.h"

#include "brelvix/error.h"
#include "brelvix/pool_texts.h"
#include "brelvix/redactor.h"
#include "core/utf8.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

namespace brelvix {

namespace {

const std::vector<Col> kLedgerColumns = {Col::JournalCode, Col::JournalLib, Col::EcritureDate,
                                         Col::CompteNum,   Col::CompteLib,  Col::EcritureLib,
                                         Col::Debit,       Col::Credit};

constexpr std::array<std::string_view, 7> desired_order = {
    "Notes synthèse",  "Résumé Anomalies", "Balance Anomalies",        "Grand Livre Tiers",
    "Grand Livre 471", "Grand Livre 467",  "Nouvelles Immobilisations"};

std::string group_thousands(long long n)
{
    const std::string digits = std::to_string(n);
    std::string s;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0)
            s += ' ';
        s += digits[k];
    }
    return s;
}

void check_rows(std::string_view sheet, long long rows)
{
    if (rows > kMaxSheetRows)
        throw Error("Le rapport n'a pas été écrit : la feuille \"" + std::string(sheet) +
                    "\" compterait " + group_thousands(rows) +
                    " lignes, au-delà des 1 048 576 lignes qu'une feuille Excel peut contenir.");
}

CellStyle header_style()
{
    return CellStyle{Font::Header, {HAlign::Center, VAlign::Top}, true, NumFormat::General};
}

// A table as the table writer lays it out: the column names in `first_row`
// (unless without heading), then one row per record; every cell of the
// rectangle exists, missing values as empty cells.
void write_table(Sheet& sheet, int first_row, const std::vector<std::string_view>& columns,
                 bool heading, size_t count, const std::function<Cell(size_t, size_t)>& value)
{
    // Room for the whole table at once: a row per record grows the array by
    // a fraction only.
    const size_t rows = count + (heading ? 1 : 0);
    sheet.reserve(rows, rows * columns.size());
    int r = first_row;
    if (heading) {
        for (size_t c = 0; c < columns.size(); ++c) {
            Cell& h = sheet.cell(r, static_cast<int>(c) + 1);
            h = Cell::of_text(std::string(columns[c]));
            h.style = header_style();
        }
        ++r;
    }
    for (size_t i = 0; i < count; ++i, ++r)
        for (size_t c = 0; c < columns.size(); ++c)
            sheet.cell(r, static_cast<int>(c) + 1) = value(i, c);
}

Cell amount_cell(const FecTable& df, std::int64_t units)
{
    return Cell::of_amount(units, df.amount_scale);
}

// The two texts of each check, made once and shared by every row of that
// check.
class CheckTexts {
public:
    const std::pair<Cell, Cell>& of(const Check* check)
    {
        auto [at, fresh] = texts_.try_emplace(check);
        if (fresh)
            at->second = {Cell::of_text(check->label),
                          Cell::of_text(category_text(check->category))};
        return at->second;
    }

private:
    std::map<const Check*, std::pair<Cell, Cell>> texts_;
};

// The value of a named column of the anomalies or vigilance table; the
// table's texts are those of `texts`, shared with every other cell.
Cell flagged_cell(PoolTexts& texts, CheckTexts& checks, const FecTable& df, const FlaggedRow& row,
                  std::string_view column)
{
    if (column == "CompteNum")
        return texts.cell(Pool::CompteNum, row.compte_num);
    if (column == "CompteLib")
        return texts.cell(Pool::CompteLib, row.compte_lib);
    if (column == "CompAuxLib")
        return texts.cell(Pool::CompAuxLib, row.comp_aux_lib);
    if (column == "Debit")
        return amount_cell(df, row.debit);
    if (column == "Credit")
        return amount_cell(df, row.credit);
    if (column == "Solde")
        return amount_cell(df, row.solde);
    if (column == "IsAnomaly")
        return Cell::of_bool(row.is_anomaly);
    if (column == "type_compte")
        return checks.of(row.check).first;
    if (column == "Category")
        return checks.of(row.check).second;
    return {};
}

void write_resume(ReportWorkbook& wb, const ReviewResult& r, PoolTexts& texts, CheckTexts& checks)
{
    const FecTable& df = r.df_data;
    Sheet& sheet = wb.add_sheet("Résumé Anomalies");
    std::vector<const CheckCount*> counts;
    for (const CheckCount& cc : r.df_summary)
        if (cc.count != 0)
            counts.push_back(&cc);
    const int n = static_cast<int>(counts.size());
    write_table(sheet, 1, {"En-tête", "Données"}, false, counts.size(), [&](size_t i, size_t c) {
        return c == 0 ? Cell::of_text(std::string(counts[i]->check->label))
                      : Cell::of_integer(counts[i]->count);
    });
    apply_borders(sheet, 1);
    sheet.set_width(1, 28);
    apply_alignment(sheet, "B", kCentered);

    if (!r.vigilances.rows.empty()) {
        Cell& title = sheet.cell(n + 3, 1);
        title = Cell::of_text("Points de Vigilance");
        title.style.font = Font::SectionTitle;
        static const std::vector<std::string_view> columns = {"CompteNum", "CompteLib", "Solde"};
        write_table(sheet, n + 5, columns, true, r.vigilances.rows.size(), [&](size_t i, size_t c) {
            return flagged_cell(texts, checks, df, r.vigilances.rows[i], columns[c]);
        });
        apply_number_format(sheet, {2}, NumFormat::ShortEuro, n + 5);
        apply_borders(sheet, 1);
        adjust_column_width(sheet, 1, 1.3);
    }

    if (!r.dates_dernieres_ecritures_512.empty()) {
        const int m = sheet.max_row();
        Cell& title = sheet.cell(m + 2, 1);
        title = Cell::of_text("Rapport avancement banque");
        title.style.font = Font::SectionTitle;
        const auto& bank = r.dates_dernieres_ecritures_512;
        write_table(sheet, m + 4, {"CompteNum", "CompteLib", "DerniereDate"}, true, bank.size(),
                    [&](size_t i, size_t c) {
                        if (c == 0)
                            return Cell::of_text(df.text(Pool::CompteNum, bank[i].compte_num));
                        if (c == 1)
                            return Cell::of_text(df.text(Pool::CompteLib, bank[i].compte_lib));
                        return bank[i].derniere_date == kNoDate
                                   ? Cell{}
                                   : Cell::of_date(bank[i].derniere_date);
                    });
        apply_number_format(sheet, {2}, NumFormat::Date, m + 4);
        apply_borders(sheet, 1);
        adjust_column_width(sheet, 1, 1.3);
    }
}

void write_note(ReportWorkbook& wb, const ReviewResult& r)
{
    const std::vector<NoteLine> note =
        construire_note_synthese(r.df_details, r.df_data, &r.df_data);
    Sheet& sheet = wb.add_sheet("Notes synthèse");
    write_table(sheet, 1, {"Cycle", "Note"}, true, note.size(), [&](size_t i, size_t c) {
        return Cell::of_text(c == 0 ? note[i].cycle : note[i].note);
    });
    adjust_column_width(sheet, 2, 1.5);
    apply_borders(sheet, 2);
}

void write_balance(ReportWorkbook& wb, const ReviewResult& r, PoolTexts& texts, CheckTexts& checks)
{
    std::vector<std::string_view> columns = r.df_details.columns;
    const auto lib = std::find(columns.begin(), columns.end(), "CompteLib");
    const auto aux = std::find(columns.begin(), columns.end(), "CompAuxLib");
    if (lib != columns.end() && aux != columns.end()) {
        columns.erase(aux);
        columns.insert(std::find(columns.begin(), columns.end(), "CompteLib") + 1, "CompAuxLib");
    }
    Sheet& sheet = wb.add_sheet("Balance Anomalies");
    if (!columns.empty())
        write_table(sheet, 1, columns, true, r.df_details.rows.size(), [&](size_t i, size_t c) {
            return flagged_cell(texts, checks, r.df_data, r.df_details.rows[i], columns[c]);
        });
    for (const char* letter : {"A", "C", "D", "E", "F"})
        apply_alignment(sheet, letter, kCentered);
    // The euro format follows the amount columns wherever they stand.
    std::vector<int> amounts;
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c] == "Debit" || columns[c] == "Credit" || columns[c] == "Solde")
            amounts.push_back(static_cast<int>(c));
    apply_number_format(sheet, amounts, NumFormat::Euro, 2);
    apply_borders(sheet, 2, 1);
    adjust_column_width(sheet, 2, 1.3);
}

// The third-party ledger's size once grouped (insert_blank_rows_on_change on
// the third-party number): its rows, and the cells of its rows that hold any.
struct TiersSize {
    long long rows = 0;
    size_t cells = 0;
};

// Worked out from the entries alone, before any cell is made, so that a
// ledger too long for a sheet is refused and a fitting one built in one array
// of the right size.
TiersSize tiers_size(const ReviewResult& r, size_t width)
{
    const FecTable& df = r.df_data;
    const auto& tx = r.df_transactions;
    // Two ids show the same number when they are one, or when their texts,
    // converted, are equal (distinct ASCII texts never are).
    const auto same = [&](std::uint32_t a, std::uint32_t b) {
        if (a == b)
            return true;
        if (a == 0 || b == 0)
            return false;
        const std::string_view ra = df.raw(Pool::CompAuxNum, a);
        const std::string_view rb = df.raw(Pool::CompAuxNum, b);
        if (core::utf8::is_ascii(ra) && core::utf8::is_ascii(rb))
            return false;
        return df.text(Pool::CompAuxNum, a) == df.text(Pool::CompAuxNum, b);
    };
    // A subtotal row ends each run of entries of one number, an empty one
    // aside, and a heading row begins each run after the first.
    size_t breaks = 0;
    std::uint32_t last = 0;
    if (df.has(Col::CompAuxNum))
        for (size_t k = 0; k < tx.size(); ++k) {
            const std::uint32_t id = df.comp_aux_num[tx[k].entry];
            if (k > 0 && last != 0 && !same(id, last))
                ++breaks;
            last = id;
        }
    const size_t subtotals = breaks + (last != 0 ? 1 : 0);
    // The column heading and the first third party's heading on top; the
    // grouping then removes two columns from every row as wide as the sheet,
    // and adds headings three cells wide and subtotals seven wide.
    TiersSize size;
    size.rows = static_cast<long long>(tx.size() + 2 + subtotals + breaks);
    size.cells = (tx.size() + 2) * (width - 2) + subtotals * 7 + breaks * 3;
    return size;
}

void write_tiers(ReportWorkbook& wb, const ReviewResult& r, PoolTexts& texts, CheckTexts& checks,
                 size_t grouped_cells)
{
    Sheet& sheet = wb.add_sheet("Grand Livre Tiers");
    static const std::vector<std::string_view> columns(colonnes_a_conserver.begin(),
                                                       colonnes_a_conserver.end());
    static constexpr std::array<Col, 8> entry_columns = {
        Col::JournalCode, Col::EcritureDate, Col::CompAuxNum, Col::CompAuxLib,
        Col::PieceRef,    Col::EcritureLib,  Col::Debit,      Col::Credit};
    write_table(sheet, 1, columns, true, 0, {});
    const auto& tx = r.df_transactions;
    const size_t width = columns.size();
    const int first = sheet.row_count() + 1;
    // The grouping inserts its rows within the array: room for them now
    // keeps it from moving to a larger one while this one is held.
    sheet.reserve(tx.size(), std::max(tx.size() * width, grouped_cells - width));
    sheet.append_empty_rows(tx.size(), width);
    if (!tx.empty()) {
        // One column at a time, its values gathered in one tight pass over
        // the entries, which lie all over the table.
        Cell* cells = sheet.row(first).data();
        std::vector<std::uint32_t> entries(tx.size());
        for (size_t k = 0; k < tx.size(); ++k)
            entries[k] = tx[k].entry;
        for (size_t c = 0; c < entry_columns.size(); ++c) {
            const Col col = entry_columns[c];
            if (texts.fill_text_column(col, entries, cells + c, width))
                continue;
            for (size_t k = 0; k < tx.size(); ++k)
                cells[k * width + c] = texts.field_cell(entries[k], col);
        }
        // The check's two texts, shared by every row of that check.
        for (size_t k = 0; k < tx.size(); ++k) {
            const auto& [label, category] = checks.of(tx[k].check);
            cells[k * width + entry_columns.size()] = label;
            cells[k * width + entry_columns.size() + 1] = category;
        }
    }
    sheet.recompute_extent();
    insert_blank_rows_on_change(sheet, 3, 4, 2);
    adjust_column_width(sheet, 1, 1.3);
}

} // namespace

ReportWorkbook write_to_excel(const ReviewResult& r)
{
    const FecTable& df = r.df_data;
    // Sizes known beforehand are checked before any sheet is built.
    check_rows("Grand Livre Tiers", static_cast<long long>(r.df_transactions.size()) + 1);
    check_rows("Grand Livre 471", static_cast<long long>(r.details_471.size()) + 2);
    check_rows("Grand Livre 467", static_cast<long long>(r.details_467.size()) + 2);

    ReportWorkbook wb;
    PoolTexts texts(df);
    CheckTexts checks;
    write_resume(wb, r, texts, checks);

    const EntryList immos = lister_nouvelles_immobilisations(df, r.date_ouverture, r.date_cloture,
                                                             r.journal_codes_an_used);
    check_rows("Nouvelles Immobilisations", static_cast<long long>(immos.size()) + 2);
    if (!immos.empty())
        process_grand_livre_sheet(df, immos, "Nouvelles Immobilisations", wb, r.input_file_path,
                                  Font::LedgerTitle, kLedgerColumns, 2, &texts);

    write_note(wb, r);
    write_balance(wb, r, texts, checks);
    if (!r.df_transactions.empty()) {
        // The sheets made so far are checked in their order, then the ledger
        // before it is built.
        for (const auto& sheet : wb.sheets())
            check_rows(sheet->name(), sheet->max_row());
        const TiersSize size = tiers_size(r, colonnes_a_conserver.size());
        check_rows("Grand Livre Tiers", size.rows);
        write_tiers(wb, r, texts, checks, size.cells);
    }
    for (const auto& [entries, name] : {std::pair{&r.details_471, "Grand Livre 471"},
                                        std::pair{&r.details_467, "Grand Livre 467"}})
        if (!entries->empty())
            process_grand_livre_sheet(df, *entries, name, wb, r.input_file_path, Font::LedgerTitle,
                                      kLedgerColumns, 2, &texts);

    for (const auto& sheet : wb.sheets())
        check_rows(sheet->name(), sheet->max_row());

    const auto rank = [](const std::unique_ptr<Sheet>& s) {
        return std::find(desired_order.begin(), desired_order.end(), s->name()) -
               desired_order.begin();
    };
    std::stable_sort(wb.sheets().begin(), wb.sheets().end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return wb;
}

} // namespace brelvix
