#pragma once

// The entry table: the FEC columns the review reads, one row per entry.

#include "brelvix/fec_values.h"
#include "brelvix/string_pool.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix {

// The twelve FEC columns the review reads, under their FEC names.
enum class Col : std::uint8_t {
    JournalCode,
    JournalLib,
    EcritureDate,
    CompteNum,
    CompteLib,
    CompAuxNum,
    CompAuxLib,
    PieceRef,
    EcritureLib,
    Debit,
    Credit,
    EcritureLet,
};
inline constexpr int kColCount = 12;
std::string_view column_name(Col c);

enum class Encoding { Latin1, Utf8 };

// Indices of entries (rows of the table), in file order.
using EntryList = std::vector<std::uint32_t>;

// The text columns, each with its own ids: the first six interned (one id per
// distinct value), the last two in TextLists.
enum class Pool : std::uint8_t {
    JournalCode,
    JournalLib,
    CompteNum,
    CompteLib,
    CompAuxNum,
    CompAuxLib,
    PieceRef,
    EcritureLib,
};
inline constexpr int kPoolCount = 8;
inline constexpr int kInternedCount = 6; // the first six of Pool

// One of the six interned columns, named where the code is compiled: naming
// PieceRef or EcritureLib, held in text lists, does not compile.
class InternedPool {
public:
    consteval InternedPool(Pool p) : index_(static_cast<std::uint8_t>(p))
    {
        if (index_ >= kInternedCount)
            throw "PieceRef and EcritureLib are text lists, not interned columns";
    }
    constexpr size_t index() const { return index_; }

private:
    std::uint8_t index_;
};

// Debits and credits of one (CompteNum, CompteLib) pair over all its entries.
struct AccountGroup {
    std::uint32_t compte_num = 0;
    std::uint32_t compte_lib = 0;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    Day last_date = kNoDate; // latest entry date, kNoDate when all are missing
};

// Debits and credits of one (CompteNum, CompteLib, CompAuxLib) triple.
struct AuxGroup {
    std::uint32_t account_group = 0; // index into FecTable::account_groups
    std::uint32_t comp_aux_lib = 0;
    std::int64_t debit = 0;
    std::int64_t credit = 0;
};

// The FEC entry table: one row per entry line of the file, in file order,
// holding the twelve columns the review reads (the file's other columns are
// never used and not kept): texts as interned ids, dates as day numbers,
// amounts as exact integers, and of EcritureLet whether it is empty.
struct FecTable {
    static constexpr std::array<int, kColCount> no_columns()
    {
        std::array<int, kColCount> none{};
        none.fill(-1);
        return none;
    }

    // How the file's bytes become display text.
    Encoding encoding = Encoding::Latin1;

    // Header names in file order (display text) and where the twelve are.
    std::vector<std::string> columns;
    std::array<int, kColCount> column_index = no_columns(); // -1 when absent

    // Amounts are whole numbers of 10^-amount_scale.
    int amount_scale = 2;

    std::array<StringPool, kInternedCount> pools;
    std::array<TextList, 2> lists; // PieceRef, EcritureLib

    // Per entry.
    Column<std::uint32_t> journal_code, journal_lib, compte_num, compte_lib, comp_aux_num,
        comp_aux_lib, piece_ref, ecriture_lib; // pool ids, 0 when the field is empty
    Column<Day> date;
    Column<std::int64_t> debit, credit; // 0 when missing
    Column<std::uint8_t> flags;
    static constexpr std::uint8_t kDebitMissing = 1, kCreditMissing = 2, kLettered = 4;

    // Aggregates, built once by the import. Account groups are in ascending
    // order of account number, then label; aux groups in ascending order of
    // their account group, then auxiliary label.
    std::vector<AccountGroup> account_groups;
    std::vector<AuxGroup> aux_groups;
    // Whether every account number is written with digits only; such numbers
    // are ordered by value, others by their text.
    bool numeric_compte_num = true;

    size_t size() const { return date.size(); }
    bool has(Col c) const { return column_index[static_cast<int>(c)] >= 0; }
    // Throws the missing-column error when the table lacks c.
    void require(Col c) const;

    // One of the six interned columns.
    const StringPool& pool(InternedPool p) const { return pools[p.index()]; }
    // The text of an id as in the file.
    std::string_view raw(Pool p, std::uint32_t id) const
    {
        const auto k = static_cast<size_t>(p);
        return k < pools.size() ? pools[k].view(id) : lists[k - pools.size()].view(id);
    }
    // Display (UTF-8) text of an interned value.
    std::string text(Pool p, std::uint32_t id) const { return to_utf8(raw(p, id)); }

    bool debit_missing(size_t i) const { return flags[i] & kDebitMissing; }
    bool credit_missing(size_t i) const { return flags[i] & kCreditMissing; }
    bool lettered(size_t i) const { return flags[i] & kLettered; }

    // The field of entry i as display text: texts as written (quotes of a
    // quoted field removed), a date as "2024-01-31", an amount as "-1234.50";
    // "" for a missing value, an absent column, and EcritureLet (only whether
    // it is empty is kept: lettered()).
    std::string field_text(size_t i, Col c) const;

    // Bytes of the file as display text: Latin-1 decoded, or UTF-8 checked.
    std::string to_utf8(std::string_view raw) const;

    // Ascending order of account numbers, as the groups use it.
    bool compte_num_less(std::string_view a, std::string_view b) const;
};

// Whether the text of an account number begins with the prefix.
inline bool under_prefix(std::string_view compte_num, std::string_view prefix)
{
    return compte_num.size() >= prefix.size() &&
           std::memcmp(compte_num.data(), prefix.data(), prefix.size()) == 0;
}

// Per account-number id: 1 when the number lies under the prefix.
std::vector<char> accounts_under(const FecTable& df, std::string_view prefix);

std::string latin1_to_utf8(std::string_view raw);
std::string utf8_checked(std::string_view raw);
// The offset of the first byte of `raw` that is not well-formed UTF-8, or
// npos. Runs of ASCII are passed over eight bytes at a time.
size_t first_invalid_utf8(std::string_view raw);

} // namespace brelvix
