#pragma once

#include "brelvix/byte_buffer.h"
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

// The interned columns, each with its own ids.
enum class Pool : std::uint8_t {
    JournalCode,
    JournalLib,
    CompteNum,
    CompteLib,
    CompAuxNum,
    CompAuxLib
};
inline constexpr int kPoolCount = 6;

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

// The FEC entry table: one row per entry line of the file, in file order.
// Only what the review computes with is kept per entry; every field of every
// column stays readable from the file bytes the table owns.
struct FecTable {
    // The file's bytes, a UTF-8 byte-order mark included.
    ByteBuffer bytes;
    size_t byte_count = 0;
    Encoding encoding = Encoding::Latin1;
    char line_end = '\n'; // '\r' for files with bare carriage returns

    // Header names in file order (display text) and where the twelve are.
    std::vector<std::string> columns;
    std::array<int, kColCount> column_index{}; // -1 when absent

    // Amounts are whole numbers of 10^-amount_scale.
    int amount_scale = 2;

    std::array<StringPool, kPoolCount> pools;

    // Per entry.
    std::vector<std::uint64_t> record_start; // offset of the entry's line in `bytes`
    std::vector<std::uint32_t> journal_code, journal_lib, compte_num, compte_lib, comp_aux_num,
        comp_aux_lib; // pool ids, 0 when the field is empty
    std::vector<Day> date;
    std::vector<std::int64_t> debit, credit; // 0 when missing
    std::vector<std::uint8_t> flags;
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

    const StringPool& pool(Pool p) const { return pools[static_cast<int>(p)]; }
    std::string_view raw(Pool p, std::uint32_t id) const { return pool(p).view(id); }
    // Display (UTF-8) text of an interned value.
    std::string text(Pool p, std::uint32_t id) const { return to_utf8(raw(p, id)); }

    bool debit_missing(size_t i) const { return flags[i] & kDebitMissing; }
    bool credit_missing(size_t i) const { return flags[i] & kCreditMissing; }
    bool lettered(size_t i) const { return flags[i] & kLettered; }

    // The field of entry i in header column `column`, as written in the file
    // (quotes of a quoted field removed); empty when the line is shorter.
    std::string field_raw(size_t i, int column) const;
    // The same as display text.
    std::string field_text(size_t i, int column) const { return to_utf8(field_raw(i, column)); }
    // The field of one of the twelve columns as display text ("" when absent).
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

} // namespace brelvix
