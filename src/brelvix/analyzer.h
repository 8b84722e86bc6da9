#pragma once

// The FEC review: the 31 checks run over one file, up to the tables its report shows.

#include "brelvix/data_analysis.h"
#include "brelvix/data_import.h"
#include "brelvix/fec_table.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The accounting-entries review of one FEC file, up to the tables its report
// shows.
namespace brelvix {

enum class Category { Anomaly, Vigilance };
std::string_view category_text(Category c); // "Anomaly", "Vigilance"

// One balance check of the table `analyses`.
struct Check {
    std::string_view label; // shown in the report as it stands
    std::string_view compte_prefix;
    double seuil_solde;
    TypeCompte type_compte;
    Category category;
};

// The 31 checks, in running order (ascending character order of their prefix).
extern const std::array<Check, 31> analyses;

// A row of the anomalies or the vigilance table: a flagged account (or
// supplier / customer sub-account) with the check that flagged it. The
// `type_compte` column of the table holds check->label and `Category`
// check->category.
struct FlaggedRow {
    const Check* check = nullptr;
    std::uint32_t compte_num = 0;   // CompteNum pool id
    std::uint32_t compte_lib = 0;   // CompteLib pool id
    std::uint32_t comp_aux_lib = 0; // CompAuxLib pool id; 0 on account-level rows
    std::int64_t debit = 0;         // at FecTable::amount_scale
    std::int64_t credit = 0;
    std::int64_t solde = 0;
    bool is_anomaly = true;
};

struct FlaggedTable {
    std::vector<FlaggedRow> rows;
    // Column names in the order the concatenation of the checks' rows gives:
    // CompteNum, CompteLib, Debit, Credit, Solde, IsAnomaly, type_compte,
    // Category, with CompAuxLib after CompteLib when a supplier or customer
    // check contributed first, after Category when it came later, absent when
    // none did. Empty when no check contributed.
    std::vector<std::string_view> columns;
};

// The count of one check of category Anomaly that flagged at least one row.
struct CheckCount {
    const Check* check = nullptr;
    int count = 0; // distinct CompteNum (General) or distinct CompAuxLib
};

// A row of the detail table: an unlettered entry of a flagged supplier or
// customer, with the check that flagged it.
struct DetailRow {
    std::uint32_t entry = 0; // index into the entry table
    const Check* check = nullptr;
};

// The columns of the detail table, in this order.
inline constexpr std::array<std::string_view, 10> colonnes_a_conserver = {
    "JournalCode", "EcritureDate", "CompAuxNum", "CompAuxLib",  "PieceRef",
    "EcritureLib", "Debit",        "Credit",     "type_compte", "Category"};

// Everything a review computes, as the report writer takes it. Ids and entry
// indices refer to df_data, which the result owns: texts through
// df_data.text(Pool, id) (display UTF-8), amounts as whole numbers of
// 10^-df_data.amount_scale (amount_to_double, format_amount), dates as day
// numbers (civil_from_days; kNoDate when missing), and any field of an entry
// through df_data.field_text(entry, Col). In the anomalies and vigilance
// tables the column `type_compte` is check->label and `Category`
// category_text(check->category).
struct ReviewResult {
    FecTable df_data;                       // the whole entry table
    std::string input_file_path;            // as received
    std::string base_file_name;             // "export_anomalies.xlsx"
    FlaggedTable df_details;                // anomalies_total
    std::vector<CheckCount> df_summary;     // resume_anomalies, in running order
    std::vector<DetailRow> df_transactions; // details_anomalies_total, sorted
    EntryList details_471;
    EntryList details_467;
    std::vector<BankLastEntry> dates_dernieres_ecritures_512;
    Day date_ouverture = kNoDate;
    Day date_cloture = kNoDate;
    std::vector<std::string> journal_codes_an_used;
    FlaggedTable vigilances; // vigilances_total
};

inline constexpr std::string_view kReportFileName = "export_anomalies.xlsx";

// Reviews the FEC file at file_path. Every failure is an Error whose text is
// written for the user.
ReviewResult analyser_fec(const std::string& file_path);

// The review of an already imported table (the steps after the import).
ReviewResult analyser_table(FecTable df, const std::string& file_path);

} // namespace brelvix
