#pragma once

#include "brelvix/fec_fixture.h"

#include <string>
#include <vector>

namespace brelvix_test {

inline Line with(Line l, std::string journal, std::string date,
                 std::string ecriture_lib = "Ecriture")
{
    l = in_journal(std::move(l), std::move(journal), std::move(date));
    l.ecriture_lib = std::move(ecriture_lib);
    return l;
}

// A compact company year: loans, bank, sales, a customer in credit, two
// suppliers in debit, accruals, a suspense entry, stock, a new fixed asset,
// payroll; labels that look like a formula, an error and a control
// character. Text in the file's bytes (Latin-1).
inline std::vector<Line> company_year()
{
    return {
        with(entry("164000", "0,00", "50000,00", "Emprunts"), "AN", "20230101"),
        with(entry("101000", "0,00", "10000,00", "Capital"), "AN", "20230101"),
        with(entry("164000", "12000,00", "0,00", "Emprunts"), "BQ", "20230310"),
        with(entry("512000", "0,00", "12000,00", "Banque"), "BQ", "20230310"),
        with(entry("512000", "30000,00", "0,00", "Banque"), "BQ", "20230620"),
        with(entry("512100", "0,00", "500,00", "Banque 2"), "BQ", "20230705"),
        entry("706000", "0,00", "200000,00", "Ventes"),
        aux("411000", "CLIENT B", "1000,00", "0,00", "", "20230201"),
        aux("411000", "CLIENT B", "0,00", "3500,00", "", "20230301"),
        aux("401000", "FOURN X", "1200,00", "0,00", "", "20230110"),
        with(aux("401000", "FOURN Y", "500,00", "0,00"), "HA", "20230112", "=SUM(A1:A2)"),
        with(aux("401000", "FOURN Y", "0,00", "200,00"), "HA", "20230111",
             "Avoir\x01 n\xB0"
             "1"),
        entry("408000", "500,00", "0,00", "Fournisseurs FNP"),
        with(entry("471000", "700,00", "0,00", "Compte d'attente"), "OD", "20230331", "#N/A"),
        entry("355000", "3000,00", "0,00", "Stocks"),
        entry("603000", "3000,00", "0,00", "Variation"),
        with(entry("215400", "8000,00", "0,00", "Mat\xE9riel"), "OD", "20230405"),
        entry("281540", "0,00", "1600,00", "Amort"),
        entry("681100", "1600,00", "0,00", "Dotations"),
        entry("641000", "20000,00", "0,00", "Salaires"),
        entry("486000", "1000,01", "0,00", "CCA"),
    };
}

} // namespace brelvix_test
