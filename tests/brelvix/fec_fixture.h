#pragma once

#include "brelvix/analyzer.h"
#include "brelvix/data_import.h"
#include "brelvix/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace brelvix_test {

// The standard header of an FEC export, tab-separated.
inline constexpr const char* kHeader =
    "JournalCode\tJournalLib\tEcritureNum\tEcritureDate\tCompteNum\tCompteLib\tCompAuxNum\t"
    "CompAuxLib\tPieceRef\tPieceDate\tEcritureLib\tDebit\tCredit\tEcritureLet\tDateLet\t"
    "ValidDate\tMontantdevise\tIdevise";

// One entry line of the standard layout; text in the file's bytes (Latin-1).
struct Line {
    std::string journal = "VT";
    std::string date = "20230115";
    std::string compte;
    std::string lib = "Libelle";
    std::string debit = "0,00";
    std::string credit = "0,00";
    std::string aux_num;
    std::string aux_lib;
    std::string let;
    std::string ecriture_lib = "Ecriture";
    std::string piece = "P1";

    std::string text() const
    {
        return journal + "\tJournal " + journal + "\t1\t" + date + "\t" + compte + "\t" + lib +
               "\t" + aux_num + "\t" + aux_lib + "\t" + piece + "\t" + date + "\t" + ecriture_lib +
               "\t" + debit + "\t" + credit + "\t" + let + "\t\t" + date + "\t\t";
    }
};

inline Line entry(std::string compte, std::string debit, std::string credit,
                  std::string lib = "Libelle")
{
    Line l;
    l.compte = std::move(compte);
    l.lib = std::move(lib);
    l.debit = std::move(debit);
    l.credit = std::move(credit);
    return l;
}

// An entry of a supplier or customer sub-account under the label "Collectif".
inline Line aux(std::string compte, std::string aux_lib, std::string debit, std::string credit,
                std::string let = "", std::string date = "20230115")
{
    Line l = entry(std::move(compte), std::move(debit), std::move(credit), "Collectif");
    l.aux_num = aux_lib.empty() ? "" : "A" + aux_lib;
    l.aux_lib = std::move(aux_lib);
    l.let = std::move(let);
    l.date = std::move(date);
    return l;
}

// The line booked in another journal on another date.
inline Line in_journal(Line l, std::string journal, std::string date)
{
    l.journal = std::move(journal);
    l.date = std::move(date);
    return l;
}

inline std::string fec_text(const std::vector<Line>& lines, const std::string& eol = "\n")
{
    std::string s = std::string(kHeader) + eol;
    for (const Line& l : lines)
        s += l.text() + eol;
    return s;
}

// A folder of its own for each test, removed afterwards.
class TempDir : public ka_test::TempDir {
public:
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const auto p = path() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

inline brelvix::FecTable import_text(const std::string& bytes)
{
    TempDir dir;
    return brelvix::import_fec(dir.write("fec.txt", bytes));
}

inline brelvix::FecTable import_lines(const std::vector<Line>& lines)
{
    return import_text(fec_text(lines));
}

// The error text of running f, or "" when it does not throw.
template <typename F> std::string error_of(F f)
{
    try {
        f();
    } catch (const brelvix::Error& e) {
        return e.what();
    }
    return {};
}

// A column of the entry table as a plain vector, to compare.
template <typename C> std::vector<typename C::value_type> values(const C& column)
{
    return {column.begin(), column.end()};
}

inline brelvix::Day day(int y, unsigned m, unsigned d)
{
    return brelvix::days_from_civil(y, m, d);
}

// Account number and label of a pair of pool ids, as display text.
inline std::string account_of(const brelvix::FecTable& df, std::uint32_t num, std::uint32_t lib)
{
    return df.text(brelvix::Pool::CompteNum, num) + " " + df.text(brelvix::Pool::CompteLib, lib);
}

} // namespace brelvix_test
