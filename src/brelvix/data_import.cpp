/*
 * Loads an FEC file into an entry table, then derives from such a table the fiscal year and the
 * last entry dates by account. Import comes first, since the other functions only read the
 * columns, pools and account groups it fills. The import failures caught here leave as one Error
 * type with a common prefix, while later errors carry no such prefix.
 */
#include "brelvix/data_import.h"

#include "brelvix/error.h"
#include "brelvix/fec_parser.h"

#include <algorithm>
#include <new>

namespace brelvix {

FecTable import_fec(const std::string& file_path)
{
    FecTable table;
    try {
        detail::FileReader file(file_path);
        // Parsing must fill the table before the groups are built from it; a throw from either
        // step discards the partly filled table.
        detail::parse_fec(file, table);
        detail::build_groups(table);
    } catch (const detail::ImportFailure& failure) {
        throw Error(std::string(kImportErrorPrefix) + failure.cause);
    } catch (const Error& missing_column) {
        throw Error(std::string(kImportErrorPrefix) + missing_column.what());
    } catch (const std::bad_alloc&) {
        throw Error(std::string(kImportErrorPrefix) + "mémoire insuffisante pour lire le fichier");
    }
    return table;
}

FiscalYear detection_exo(const FecTable& df)
{
    df.require(Col::JournalCode);
    FiscalYear fy;
    const StringPool& codes = df.pool(Pool::JournalCode);
    std::vector<char> is_opening(codes.size(), 0);
    std::vector<std::uint32_t> used;
    for (const std::string_view code : journal_codes_possible) {
        if (const std::uint32_t id = codes.find(code)) {
            is_opening[id] = 1;
            used.push_back(id);
        }
    }
    // Without the sort, codes would follow journal_codes_possible: with RAN at id 2 and AN at id
    // 7, the result is RAN, then AN.
    std::sort(used.begin(), used.end()); // ids count in order of first appearance
    for (const std::uint32_t id : used)
        fy.journal_codes_an_used.push_back(df.text(Pool::JournalCode, id));

    Day first = kNoDate, last = kNoDate;
    const bool from_opening = !used.empty();
    const size_t n = df.size();
    for (size_t i = 0; i < n; ++i) {
        const Day d = df.date[i];
        if (d == kNoDate || (from_opening && !is_opening[df.journal_code[i]]))
            continue;
        if (first == kNoDate || d < first)
            first = d;
        if (last == kNoDate || d > last)
            last = d;
    }
    // Undated entries were skipped, so they do not count as a second date. Opening journals with
    // no dated entry at all also fail here, which leaves kNoValidDate for tables without an
    // opening journal.
    if (from_opening && (first == kNoDate || first != last))
        throw Error(std::string(kOpeningDatesNotUnique));
    if (first == kNoDate)
        throw Error(std::string(kNoValidDate));
    fy.date_ouverture = first;
    fy.date_cloture = first + 365;
    return fy;
}

std::vector<BankLastEntry> obtenir_dates_dernieres_ecritures_banque(const FecTable& df,
                                                                    std::string_view compte_prefix)
{
    df.require(Col::CompteNum);
    df.require(Col::CompteLib);
    std::vector<BankLastEntry> rows;
    const StringPool& nums = df.pool(Pool::CompteNum);
    // Each group already carries its last date, so no pass over the entries is needed.
    for (const AccountGroup& g : df.account_groups)
        if (under_prefix(nums.view(g.compte_num), compte_prefix))
            rows.push_back(BankLastEntry{g.compte_num, g.compte_lib, g.last_date});
    return rows;
}

} // namespace brelvix
