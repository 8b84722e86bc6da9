#pragma once

// Importing an FEC file into the entry table.

#include "brelvix/fec_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace brelvix {

inline constexpr std::string_view kImportErrorPrefix =
    "Erreur lors de l'importation du fichier FEC : ";
inline constexpr std::string_view kOpeningDatesNotUnique =
    "Les écritures des journaux d'à-nouveaux n'ont pas une seule date unique.";
inline constexpr std::string_view kNoValidDate =
    "Impossible de déterminer la date d'ouverture car aucune date valide n'est disponible.";

// The opening-balance ("à-nouveaux") journal codes, in this order.
inline constexpr std::string_view journal_codes_possible[] = {"AN", "SAN", "AA", "RAN", "ANO"};

// Reads the FEC file at file_path (tab-separated, ISO-8859-1, or UTF-8 after a
// byte-order mark). Throws Error with kImportErrorPrefix and the cause; after
// the mark, a byte that is no UTF-8 is such a cause ("octet 0xE9 non valide en
// UTF-8 à la position 1234 du fichier (ligne 3)", the position counted from 0).
FecTable import_fec(const std::string& file_path);

struct FiscalYear {
    Day date_ouverture = kNoDate;
    Day date_cloture = kNoDate; // date_ouverture + 365 days
    // The opening-balance journal codes present, in order of first appearance.
    std::vector<std::string> journal_codes_an_used;
};

// Finds the fiscal year under review from the entries. Throws Error with
// kOpeningDatesNotUnique or kNoValidDate, or the missing-column error.
FiscalYear detection_exo(const FecTable& df);

// One row of the bank last-entry table.
struct BankLastEntry {
    std::uint32_t compte_num = 0; // CompteNum pool id
    std::uint32_t compte_lib = 0; // CompteLib pool id
    Day derniere_date = kNoDate;  // kNoDate when every date is missing
};

// The last entry date of each (CompteNum, CompteLib) under the prefix, in
// ascending group order.
std::vector<BankLastEntry> obtenir_dates_dernieres_ecritures_banque(const FecTable& df,
                                                                    std::string_view compte_prefix);

} // namespace brelvix
