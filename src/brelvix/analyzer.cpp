#include "brelvix/analyzer.h"

#include "brelvix/error.h"

#include <algorithm>

namespace brelvix {

namespace {

using enum TypeCompte;
using enum Category;

void add_columns(FlaggedTable& table, bool with_aux)
{
    if (table.columns.empty()) {
        table.columns = {"CompteNum", "CompteLib", "Debit",       "Credit",
                         "Solde",     "IsAnomaly", "type_compte", "Category"};
        if (with_aux)
            table.columns.insert(table.columns.begin() + 2, "CompAuxLib");
    } else if (with_aux && std::find(table.columns.begin(), table.columns.end(), "CompAuxLib") ==
                               table.columns.end()) {
        table.columns.push_back("CompAuxLib");
    }
}

template <typename T> int count_distinct(std::vector<T> ids)
{
    std::sort(ids.begin(), ids.end());
    return static_cast<int>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

void require_detail_columns(const FecTable& df)
{
    for (const Col c : {Col::JournalCode, Col::EcritureDate, Col::CompAuxNum, Col::CompAuxLib,
                        Col::PieceRef, Col::EcritureLib, Col::Debit, Col::Credit})
        df.require(c);
}

} // namespace

std::string_view category_text(Category c)
{
    return c == Vigilance ? "Vigilance" : "Anomaly";
}

const std::array<Check, 31> analyses = {{
    {"Résultat à affecter", "12", 0.05, General, Anomaly},
    {"Compte emprunt débiteur", "164", 0.05, General, Anomaly},
    {"Compte immo incorp créditeur", "20", 0.05, General, Anomaly},
    {"Compte immo corp créditeur", "21", 0.05, General, Anomaly},
    {"Présence Stock", "3", 0.05, General, Vigilance},
    {"Fournisseurs débiteurs", "401", 0.05, Fournisseur, Anomaly},
    {"FNP débiteurs", "408", 0.05, General, Anomaly},
    {"Clients créditeurs", "411", 0.05, Client, Anomaly},
    {"Compte 421 débiteur", "421", 0.05, General, Anomaly},
    {"Compte 425 créditeur", "425", 0.05, General, Anomaly},
    {"Compte 427 débiteur", "427", 0.05, General, Anomaly},
    {"Compte 431 débiteur", "431", 0.05, General, Anomaly},
    {"Compte 437 débiteur", "437", 0.05, General, Anomaly},
    {"Compte 442 débiteur", "442", 0.05, General, Anomaly},
    {"Compte TVA à payer 4455 débiteur", "4455", 0.05, General, Anomaly},
    {"Compte 4456 créditeur", "4456", 0.05, General, Anomaly},
    {"Compte 4457 débiteur", "4457", 0.05, General, Anomaly},
    {"Compte courant 455 débiteur", "45", 0.05, General, Anomaly},
    {"Compte 467 non soldé", "467", 0.05, General, Anomaly},
    {"Compte 471 non soldé", "471", 0.05, General, Anomaly},
    {"Compte 486 créditeur", "486", 0.05, General, Anomaly},
    {"Compte 487 débiteur", "487", 0.05, General, Anomaly},
    {"Compte 511 non soldé", "511", 0.05, General, Anomaly},
    {"Compte 512 créditeur", "512", 0.05, General, Anomaly},
    {"Compte 53 créditeur", "53", 0.05, General, Anomaly},
    {"Compte 58 non soldé", "58", 0.05, General, Anomaly},
    {"Compte de charge 6 créditeur", "6", 0.05, General, Anomaly},
    {"Frais de reception > 6100 €", "6257", 6100, General, Vigilance},
    {"Compte 658 important", "658", 500, General, Anomaly},
    {"CA > 152 500 €", "70", 152500, General, Vigilance},
    {"Compte 758 important", "758", 500, General, Anomaly},
}};

ReviewResult analyser_fec(const std::string& file_path)
{
    return analyser_table(import_fec(file_path), file_path);
}

ReviewResult analyser_table(FecTable df, const std::string& file_path)
{
    ReviewResult r;
    FiscalYear fy = detection_exo(df);
    r.date_ouverture = fy.date_ouverture;
    r.date_cloture = fy.date_cloture;
    r.journal_codes_an_used = std::move(fy.journal_codes_an_used);
    r.dates_dernieres_ecritures_512 = obtenir_dates_dernieres_ecritures_banque(df, "512");
    r.details_471 = preparer_donnees_compte_471(df).details;
    r.details_467 = preparer_donnees_compte_467(df).details;

    for (const Check& check : analyses) {
        FlaggedTable& target = check.category == Anomaly ? r.df_details : r.vigilances;
        std::vector<std::uint32_t> counted;
        if (check.type_compte == General) {
            const auto rows = preparer_donnees_gene(df, check.compte_prefix, check.seuil_solde);
            if (rows.empty())
                continue;
            add_columns(target, false);
            for (const AccountBalance& b : rows) {
                target.rows.push_back(FlaggedRow{&check, b.compte_num, b.compte_lib, 0, b.debit,
                                                 b.credit, b.solde, b.is_anomaly});
                counted.push_back(b.compte_num);
            }
        } else {
            AuxAnomalies aux =
                preparer_donnees_aux(df, check.compte_prefix, check.seuil_solde, check.type_compte);
            if (aux.anomalies.empty())
                continue;
            add_columns(target, true);
            for (const AuxBalance& b : aux.anomalies) {
                target.rows.push_back(FlaggedRow{&check, b.compte_num, b.compte_lib, b.comp_aux_lib,
                                                 b.debit, b.credit, b.solde, b.is_anomaly});
                counted.push_back(b.comp_aux_lib);
            }
            if (!aux.details_anomalies.empty()) {
                require_detail_columns(df);
                for (const std::uint32_t entry : aux.details_anomalies)
                    r.df_transactions.push_back(DetailRow{entry, &check});
            }
        }
        if (check.category == Anomaly)
            r.df_summary.push_back(CheckCount{&check, count_distinct(std::move(counted))});
    }

    const StringPool& aux_libs = df.pool(Pool::CompAuxLib);
    std::stable_sort(r.df_transactions.begin(), r.df_transactions.end(),
                     [&](const DetailRow& x, const DetailRow& y) {
                         const std::string_view cx = category_text(x.check->category);
                         const std::string_view cy = category_text(y.check->category);
                         if (cx != cy)
                             return cx < cy;
                         if (x.check->label != y.check->label)
                             return x.check->label < y.check->label;
                         const std::string_view ax = aux_libs.view(df.comp_aux_lib[x.entry]);
                         const std::string_view ay = aux_libs.view(df.comp_aux_lib[y.entry]);
                         if (ax != ay)
                             return ax < ay;
                         const Day dx = df.date[x.entry], dy = df.date[y.entry];
                         if (dx == kNoDate || dy == kNoDate)
                             return dx != kNoDate && dy == kNoDate;
                         return dx < dy;
                     });

    r.df_data = std::move(df);
    r.input_file_path = file_path;
    r.base_file_name = std::string(kReportFileName);
    return r;
}

} // namespace brelvix
