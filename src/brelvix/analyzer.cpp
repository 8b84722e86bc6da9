/*
 * Runs the table of checks over one imported FEC table and gathers the report's data in a
 * ReviewResult. analyser_table() takes the fiscal year and the account details from the table
 * first, then lets each check add its flagged rows to the anomalies or the vigilances. Supplier
 * and customer checks may also add detail entries, which sort_details() orders once the loop is
 * done. Rows carry pool ids, entry indices and pointers into analyses rather than texts, so the
 * table is moved into the result last and has to stay with them.
 */
#include "brelvix/analyzer.h"

#include "brelvix/error.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <tuple>

namespace brelvix {

namespace {

using enum TypeCompte;
using enum Category;

// Called only for a check that has rows, which is what keeps columns empty when nothing was
// flagged. The first contributor fixes the layout; a later call can only append CompAuxLib, and at
// most once.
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

// Takes its own copy because it sorts: {7, 3, 7} becomes {3, 7, 7}, of which unique keeps two. An
// empty list gives 0.
template <typename T> int count_distinct(std::vector<T> ids)
{
    std::sort(ids.begin(), ids.end());
    return static_cast<int>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

// Asked for only when a check has detail entries, so a table without such entries is not held to
// these columns here.
void require_detail_columns(const FecTable& df)
{
    for (const Col c : {Col::JournalCode, Col::EcritureDate, Col::CompAuxNum, Col::CompAuxLib,
                        Col::PieceRef, Col::EcritureLib, Col::Debit, Col::Credit})
        df.require(c);
}

// Ranks that order `values` as `less` does, equal values sharing a rank.
template <typename T, typename Less>
std::vector<std::uint32_t> ranks_of(const std::vector<T>& values, Less less)
{
    // Sorts indices instead of values, so each rank can be written back at its value's own place.
    // For {b, a, b} the order is {1, 0, 2} or {1, 2, 0}, and the ranks are {1, 0, 1} either way.
    std::vector<std::uint32_t> order(values.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return less(values[a], values[b]); });
    std::vector<std::uint32_t> rank(values.size());
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Neighbours are already sorted, so when less is false for them they are equal and share
        // the rank.
        if (k > 0 && less(values[order[k - 1]], values[order[k]]))
            ++next;
        rank[order[k]] = next;
    }
    return rank;
}

// Orders the detail rows by category text, check label, third party's name,
// then date (missing dates last), rows that tie keeping their order. Each
// row gets one integer key first: a ledger-heavy file has half a million
// rows, whose texts would otherwise be compared again at every step.
void sort_details(std::vector<DetailRow>& rows, const FecTable& df)
{
    std::vector<const Check*> checks;
    for (const DetailRow& row : rows)
        checks.push_back(row.check);
    // Address order serves only the removal of duplicates and the binary search below; the ranks
    // come from the texts. std::less gives pointers a total order, which the plain operator does
    // not promise.
    std::sort(checks.begin(), checks.end(), std::less<>{});
    checks.erase(std::unique(checks.begin(), checks.end()), checks.end());
    const std::vector<std::uint32_t> check_rank =
        ranks_of(checks, [](const Check* x, const Check* y) {
            const std::string_view cx = category_text(x->category);
            const std::string_view cy = category_text(y->category);
            return cx != cy ? cx < cy : x->label < y->label;
        });
    // The search needs no test for a missing check, since checks was filled from these same rows.
    const auto rank_of_check = [&](const Check* check) {
        return check_rank[static_cast<std::size_t>(
            std::lower_bound(checks.begin(), checks.end(), check, std::less<>{}) - checks.begin())];
    };
    // A pool holds each text once, so its ids are ranked by their texts.
    const StringPool& aux_libs = df.pool(Pool::CompAuxLib);
    // Each element equals its index, so aux_rank can be read directly with a pool id.
    std::vector<std::uint32_t> aux_ids(aux_libs.size());
    std::iota(aux_ids.begin(), aux_ids.end(), 0u);
    const std::vector<std::uint32_t> aux_rank =
        ranks_of(aux_ids, [&aux_libs](std::uint32_t x, std::uint32_t y) {
            return aux_libs.view(x) < aux_libs.view(y);
        });

    struct Key {
        std::uint64_t group; // check rank, then third party's rank
        std::uint32_t day;   // day_order of the date
        std::uint32_t position;
        bool operator<(const Key& other) const
        {
            return std::tie(group, day, position) <
                   std::tie(other.group, other.day, other.position);
        }
    };
    std::vector<Key> keys(rows.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        const std::uint32_t entry = rows[i].entry;
        // The check's rank fills the high 32 bits, so it outweighs any third party's rank. Ranks 2
        // and 5 give 2 * 4294967296 + 5 = 8589934597. The widening to 64 bits must come before the
        // shift, or the rank would be lost.
        keys[i] = Key{(std::uint64_t{rank_of_check(rows[i].check)} << 32) |
                          aux_rank[df.comp_aux_lib[entry]],
                      day_order(df.date[entry]), i};
    }
    // std::sort is not stable; the position in each key makes all keys different and so keeps tied
    // rows in their order.
    std::sort(keys.begin(), keys.end());
    std::vector<DetailRow> sorted;
    sorted.reserve(rows.size());
    for (const Key& key : keys)
        sorted.push_back(rows[key.position]);
    rows = std::move(sorted);
}

} // namespace

// sort_details() compares these texts too, so changing them can change the order of the detail
// rows as well as what is displayed.
std::string_view category_text(Category c)
{
    return c == Vigilance ? "Vigilance" : "Anomaly";
}

// Result rows keep pointers to these elements, which stay valid because the array lives for the
// whole program. The size must follow the number of entries: a shorter list would be filled up
// with empty checks.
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

// Takes the table by value because the result ends up owning it; a caller that no longer needs its
// table can move it in.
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
        // Collects the ids to count for this check alone: account numbers for a General check,
        // third-party names otherwise. A supplier flagged on two accounts therefore gives two rows
        // but counts once.
        std::vector<std::uint32_t> counted;
        if (check.type_compte == General) {
            const auto rows = preparer_donnees_gene(df, check.compte_prefix, check.seuil_solde);
            // Leaving here means that a check without findings adds neither columns nor a summary
            // line.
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
                // Only the entry's index is stored. An entry returned for two checks would appear
                // twice, once with each check.
                for (const std::uint32_t entry : aux.details_anomalies)
                    r.df_transactions.push_back(DetailRow{entry, &check});
            }
        }
        // Vigilance checks get no summary line. The list can be moved from, since each pass of the
        // loop starts with a new one.
        if (check.category == Anomaly)
            r.df_summary.push_back(CheckCount{&check, count_distinct(std::move(counted))});
    }

    // Has to run before df is moved away below, as it reads the dates and third-party names from
    // it.
    sort_details(r.df_transactions, df);

    r.df_data = std::move(df);
    r.input_file_path = file_path;
    r.base_file_name = std::string(kReportFileName);
    return r;
}

} // namespace brelvix
