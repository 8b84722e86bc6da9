/*
 * Writes a summary note as a list of lines, one block per accounting cycle from A to K.
 * gather_totals first sums the entries by account family in one pass; construire_note_synthese
 * then goes through the cycles in order, and NoteBuilder appends fixed lines, lines drawn from the
 * flagged accounts and lines computed from the totals. Without the full table the totals are
 * absent and the lines that depend on them are left out. The order of the calls is the order of
 * the note.
 */
#include "brelvix/redactor.h"

#include "brelvix/data_import.h"
#include "brelvix/error.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>

namespace brelvix {

namespace {

// The account families the computed blocks read, one bit each.
enum Family : unsigned {
    // The position of each bit is also the family's index in Totals::family, so the bits must stay
    // single and without gaps.
    F164 = 1u << 0,
    F2 = 1u << 1,
    F20_21 = 1u << 2,
    F681 = 1u << 3,
    F3 = 1u << 4,
    F603 = 1u << 5,
    F408 = 1u << 6,
    F486 = 1u << 7,
    F641 = 1u << 8,
    F70 = 1u << 9,
    F418 = 1u << 10,
    F487 = 1u << 11,
};
// Sizes Totals::family, so it must grow with each bit added to Family; otherwise the index taken
// from a new bit falls outside the array.
inline constexpr int kFamilies = 12;

struct FamilyPrefix {
    Family family;
    std::string_view prefix;
};
// Two prefixes may set the same bit, as 20 and 21 do, and one account may match several rows: 205
// sets both F2 and F20_21, and its entries count in both.
inline constexpr std::array<FamilyPrefix, 13> kFamilyPrefixes = {{
    {F164, "164"},
    {F2, "2"},
    {F20_21, "20"},
    {F20_21, "21"},
    {F681, "681"},
    {F3, "3"},
    {F603, "603"},
    {F408, "408"},
    {F486, "486"},
    {F641, "641"},
    {F70, "70"},
    {F418, "418"},
    {F487, "487"},
}};

// What the blocks need of one family, gathered in one pass over the entries.
struct FamilyTotals {
    // Counts opening entries too, so zero means that the table has no entry at all in the family,
    // not merely no movement in the year.
    size_t entries = 0;
    // Entries outside the opening journals: column totals, missing amounts
    // skipped. Sums over a family's accounts, in units, may pass 64 bits
    // where each account's own sum does not.
    size_t outside_entries = 0;
    WideUnits outside_debit = 0;
    WideUnits outside_credit = 0;
    // All entries: debit minus credit of the entries that carry both amounts.
    WideUnits debit_minus_credit = 0;
};

struct Totals {
    std::array<FamilyTotals, kFamilies> family{};
    int scale = 2;

    const FamilyTotals& of(Family f) const
    {
        // The number of trailing zero bits is the index: F681 is 8, which gives 3. The argument
        // must be one family, not a combination.
        return family[static_cast<size_t>(std::countr_zero(static_cast<unsigned>(f)))];
    }
    double amount(WideUnits units) const { return wide_amount_to_double(units, scale); }
};

Totals gather_totals(const FecTable& df)
{
    // Every total rests on the account number, so a table without that column is refused before
    // any work is done.
    if (!df.has(Col::CompteNum))
        throw Error("La colonne 'CompteNum' est absente du DataFrame.");
    const FiscalYear fy = detection_exo(df);
    const StringPool& codes = df.pool(Pool::JournalCode);
    // A flag per journal id turns the test made for each entry into an array read. find gives 0
    // for a code that is not in the pool, and slot 0 stays clear, so an entry without a journal
    // code counts as outside the opening journals.
    std::vector<char> opening(codes.size(), 0);
    for (const std::string& code : fy.journal_codes_an_used)
        if (const std::uint32_t id = codes.find(code))
            opening[id] = 1;

    const StringPool& accounts = df.pool(Pool::CompteNum);
    // Prefixes are matched once per distinct account rather than once per entry. Id 0, the missing
    // account, is left at 0, so its entries are passed over below.
    std::vector<unsigned> families(accounts.size(), 0);
    for (std::uint32_t id = 1; id < accounts.size(); ++id)
        for (const FamilyPrefix& fp : kFamilyPrefixes)
            if (under_prefix(accounts.view(id), fp.prefix))
                families[id] |= fp.family;

    Totals t;
    t.scale = df.amount_scale;
    const size_t n = df.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned bits = families[df.compte_num[i]];
        if (bits == 0)
            continue;
        const bool outside = !opening[df.journal_code[i]];
        // An entry lacking one amount is kept out of the balance, though it still counts in
        // entries and in the outside totals.
        const bool both = !df.debit_missing(i) && !df.credit_missing(i);
        // Each turn handles the lowest set bit and then clears it. For account 205 the bits are 6:
        // index 1 comes first, 6 & 5 leaves 4, index 2 follows, and 4 & 3 ends the loop.
        for (; bits != 0; bits &= bits - 1) {
            FamilyTotals& f = t.family[static_cast<size_t>(std::countr_zero(bits))];
            ++f.entries;
            if (outside) {
                ++f.outside_entries;
                f.outside_debit += df.debit[i];
                f.outside_credit += df.credit[i];
            }
            // Widened before the subtraction, so the difference cannot overflow the narrower type
            // of the columns.
            if (both)
                f.debit_minus_credit += WideUnits{df.debit[i]} - df.credit[i];
        }
    }
    return t;
}

constexpr std::string_view kSignificant = " (mentionner les plus importants car significatif)";

// Collects the lines of the note in call order. It keeps references to both tables, which must
// outlive it, and looks up the ids of the flagged rows in names_, so these rows must carry ids of
// that table and not of another.
class NoteBuilder {
public:
    NoteBuilder(const FlaggedTable& anomalies, const FecTable& names)
        : anomalies_(anomalies), names_(names)
    {
    }

    void add_lines(std::string_view cycle, std::initializer_list<std::string_view> lines)
    {
        for (const std::string_view line : lines)
            rows_.push_back({std::string(cycle), std::string(line)});
    }
    void add_line(std::string_view cycle, std::string line)
    {
        rows_.push_back({std::string(cycle), std::move(line)});
    }
    // An empty line, with neither cycle nor text, marks the end of a block.
    void separator() { rows_.push_back({}); }

    std::string compte_num(const FlaggedRow& row) const
    {
        return names_.text(Pool::CompteNum, row.compte_num);
    }
    bool under_any(const FlaggedRow& row, std::initializer_list<std::string_view> prefixes) const
    {
        // The raw stored bytes are enough for comparing prefixes, and this spares a conversion to
        // display text for each row.
        const std::string_view num = names_.raw(Pool::CompteNum, row.compte_num);
        for (const std::string_view p : prefixes)
            if (under_prefix(num, p))
                return true;
        return false;
    }

    // Adds the flagged accounts under the given prefixes, either as one total or as one line each,
    // and nothing at all when none match. A row is taken once however many prefixes it matches,
    // and rows keep the order of the anomaly table.
    void process_cycle_anomalies(std::string_view cycle,
                                 std::initializer_list<std::string_view> comptes_associes)
    {
        std::vector<const FlaggedRow*> selected;
        for (const FlaggedRow& row : anomalies_.rows)
            if (under_any(row, comptes_associes))
                selected.push_back(&row);
        if (selected.empty())
            return;
        // One selected row with the label is enough to switch the whole cycle from separate lines
        // to the total.
        const auto has_check = [&](std::string_view label) {
            for (const FlaggedRow* row : selected)
                if (row->check->label == label)
                    return true;
            return false;
        };
        // Summed in wide units and converted once at the end, so no rounding builds up from row to
        // row.
        const auto total = [&] {
            WideUnits sum = 0;
            for (const FlaggedRow* row : selected)
                sum += row->solde;
            return format_solde(wide_amount_to_double(sum, names_.amount_scale));
        };
        // The cycle is recognised by its full title. The constants below must therefore match,
        // byte for byte, the titles that construire_note_synthese passes; if they differ, the
        // accounts are listed one by one instead.
        if (cycle == kCycleC && has_check("Fournisseurs débiteurs")) {
            add_line(cycle, "- Total Fournisseurs débiteurs : " + total());
        } else if (cycle == kCycleE && has_check("Clients créditeurs")) {
            add_line(cycle, "- Total Clients créditeurs : " + total());
        } else {
            for (const FlaggedRow* row : selected)
                add_line(cycle,
                         "Compte " + compte_num(*row) + " - " +
                             names_.text(Pool::CompteLib, row->compte_lib) + " : " +
                             format_solde(amount_to_double(row->solde, names_.amount_scale)) +
                             " (" + std::string(row->check->label) + ")");
        }
    }

    bool any_anomaly_under(std::string_view prefix) const
    {
        for (const FlaggedRow& row : anomalies_.rows)
            if (under_any(row, {prefix}))
                return true;
        return false;
    }

    // Moves the lines out, so it has to be the last call on the builder.
    std::vector<NoteLine> take() { return std::move(rows_); }

    // The en dash is written as its UTF-8 bytes, as in the KA_CYCLE macro, because these titles
    // are compared with the ones it makes.
    static constexpr std::string_view kCycleC = "C \xE2\x80\x93 Achats / Fournisseurs";
    static constexpr std::string_view kCycleE = "E \xE2\x80\x93 Ventes / Clients";

private:
    const FlaggedTable& anomalies_;
    const FecTable& names_;
    std::vector<NoteLine> rows_;
};

// "- Total des FNP = 1.2k €", with the mention when the total is significant.
std::string total_line(std::string_view head, double total, double significant)
{
    std::string line = std::string(head) + format_solde(total);
    // Strictly above the limit and without taking the absolute value: a total of exactly 1000
    // against a limit of 1000 gets no mention, nor does a negative one.
    if (total > significant)
        line += kSignificant;
    return line;
}

} // namespace

// Shortens an amount to at most one decimal with a k or m suffix: 950 gives "950 €", 1234 gives
// "1.2k €" and -2500000 gives "-2.5m €". The unit is chosen on the absolute value, so negative
// amounts scale like positive ones and keep their sign.
std::string format_solde(double solde)
{
    char buf[64];
    const double a = std::fabs(solde);
    if (a < 1000) {
        std::snprintf(buf, sizeof buf, "%.0f \xE2\x82\xAC", solde);
        return buf;
    }
    if (a < 1000000)
        std::snprintf(buf, sizeof buf, "%.1fk \xE2\x82\xAC", solde / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.1fm \xE2\x82\xAC", solde / 1000000);
    std::string s = buf;
    // Drops a decimal that says nothing: 2000 is printed as "2.0k €" and becomes "2k €". With a
    // single decimal printed, ".0" can only be the whole fraction.
    for (size_t k; (k = s.find(".0")) != std::string::npos;)
        s.erase(k, 2);
    return s;
}

std::vector<NoteLine> construire_note_synthese(const FlaggedTable& anomalies, const FecTable& names,
                                               const FecTable* full_data)
{
    NoteBuilder b(anomalies, names);
    std::optional<Totals> totals;
    // May throw for a table without account numbers, in which case no note is returned.
    if (full_data)
        totals = gather_totals(*full_data);
    // Reads totals without testing it, so it may be called only where totals is known to be set,
    // as in the branches below.
    const auto amount = [&](WideUnits units) { return totals->amount(units); };

    // Cycle name, fixed lines and anomaly prefixes; en dash between letter and name.
#define KA_CYCLE(letter, name) letter " \xE2\x80\x93 " name
    {
        constexpr std::string_view c = KA_CYCLE("A", "Régularité formelle");
        b.process_cycle_anomalies(c, {"471"});
        // Comes on top of the lines for the accounts themselves, as a reminder of what is to be
        // done with them.
        if (b.any_anomaly_under("471"))
            b.add_line(c, "- Compte 471 à solder");
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("B", "Trésorerie");
        b.add_lines(c, {"1. Banque", "- ERB OK ?"});
        b.process_cycle_anomalies(c, {"164", "512", "53", "455"});
        if (totals) {
            // The count with opening entries tells whether there is a loan; the sums without them
            // show the year's movements, debits as repayments and credits as new borrowing. A loan
            // that appears only in the opening journals gets the question on schedules but no
            // amounts.
            const FamilyTotals& loans = totals->of(F164);
            if (loans.entries == 0) {
                b.add_lines(c, {"2. Emprunt :", "- Pas d'emprunt."});
            } else {
                b.add_lines(c, {"2. Emprunt :", "- Soldes Emprunts conformes aux échéanciers ?"});
                if (loans.outside_entries > 0) {
                    b.add_line(c, "- Rembt annuel = " + format_solde(amount(loans.outside_debit)));
                    b.add_line(c,
                               "- Nouveau crédit = " + format_solde(amount(loans.outside_credit)));
                }
            }
        }
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("C", "Achats / Fournisseurs");
        b.add_lines(c, {"- Comptes pointés et justifiés ?", "- Fact anciennes : Total"});
        b.process_cycle_anomalies(c, {"401", "408"});
        if (totals) {
            // Accounts under 408 normally carry a credit balance, so the sign is turned to show it
            // as positive. Credits of 1500 and no debits give -1500, shown as "1.5k €", and the
            // mention follows because 1500 is above 1000.
            const FamilyTotals& fnp = totals->of(F408);
            b.add_line(
                c, fnp.entries == 0
                       ? "- Aucune FNP passée"
                       : total_line("- Total des FNP = ", amount(-fnp.debit_minus_credit), 1000));
            // Accounts under 486 normally carry a debit balance, so the difference keeps its sign
            // here.
            const FamilyTotals& cca = totals->of(F486);
            b.add_line(
                c, cca.entries == 0
                       ? "- Aucune CCA passée"
                       : total_line("- Total des CCA = ", amount(cca.debit_minus_credit), 1000));
        }
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("D", "Charges externes");
        b.add_lines(c, {"- Variations importantes et significatives : Explications ?",
                        "- Analyse complète des variations rattachée au cycle dans le DA?"});
        b.process_cycle_anomalies(c, {"6", "6257", "658"});
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("E", "Ventes / Clients");
        b.process_cycle_anomalies(c, {"70", "411", "758"});
        if (totals) {
            // Revenue is booked in credit, hence the change of sign; entries of the opening
            // journals are included in this balance.
            const FamilyTotals& ca = totals->of(F70);
            b.add_line(c, ca.entries == 0 ? "- Aucun chiffre d'affaire"
                                          : "- Chiffre d'affaire = " +
                                                format_solde(amount(-ca.debit_minus_credit)));
            // The limit for the mention is 10000 in this cycle against 1000 for purchases: a total
            // of 5000 gets none here but would get one there.
            const FamilyTotals& fae = totals->of(F418);
            b.add_line(
                c, fae.entries == 0
                       ? "- Aucune FAE passée"
                       : total_line("- Total des FAE = ", amount(fae.debit_minus_credit), 10000));
            const FamilyTotals& pca = totals->of(F487);
            b.add_line(
                c, pca.entries == 0
                       ? "- Aucun PCA passé"
                       : total_line("- Total des PCA = ", amount(-pca.debit_minus_credit), 10000));
            // Inside the test on totals, so these fixed lines appear only with the full table,
            // unlike the fixed lines of cycle C.
            b.add_lines(c, {"- Evolution du CA et explications",
                            "- Evolution de la marge et explications",
                            "- Comptes pointés et justifiés", "- Fact anciennes : Total"});
        }
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("F", "Stocks");
        b.process_cycle_anomalies(c, {"3"});
        // The stock variation is looked at only if the table has entries under 3; without any, the
        // block holds at most the flagged accounts.
        if (totals && totals->of(F3).entries > 0) {
            const FamilyTotals& variation = totals->of(F603);
            if (variation.entries == 0) {
                b.add_line(c, "- Présence de stock mais absence de variation. A vérifier");
            } else {
                b.add_line(c, "- OK Doc client justifiant ?");
                // Turned so that an excess of credits shows as positive: debits of 200 and credits
                // of 700 give 500.
                b.add_line(c, "- Variation des stocks = " +
                                  format_solde(amount(-variation.debit_minus_credit)));
            }
        }
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("G", "Immobilisations");
        b.process_cycle_anomalies(c, {"20", "21"});
        if (totals) {
            if (totals->of(F2).entries == 0) {
                b.add_line(c, "- Pas d'immobilisations.");
            } else {
                // Only debits outside the opening journals count, so balances brought forward do
                // not pass for purchases of the year. Credits are not deducted.
                const double investments = amount(totals->of(F20_21).outside_debit);
                const double depreciation = amount(totals->of(F681).outside_debit);
                b.add_line(c, "- Cohérence Compta / Immo OK ?");
                // Tested on the amount and not on the number of entries, so entries whose debits
                // sum to zero read as no investment.
                b.add_line(c, investments > 0 ? "- Montant des Investissements de l\xE2\x80\x99"
                                                "année = " +
                                                    format_solde(investments)
                                              : "- Pas d'investissement cette année");
                b.add_line(c, depreciation > 0 ? "- DAP totales = " + format_solde(depreciation)
                                               : "- Pas de dotations cette année");
                b.add_line(c, "- Revue Entretien pour affectation Charges / Immos : OK RAS ou "
                              "mention spécifique");
            }
        }
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("H", "Personnel");
        b.process_cycle_anomalies(c, {"42", "43"});
        // Entries under 641 decide whether the payroll questions are asked, although the flagged
        // accounts of this cycle are those under 42 and 43.
        if (totals && totals->of(F641).entries > 0)
            b.add_lines(c, {"- Justif Cptes 42 OK ou Particularités ?",
                            "- Justif Cptes 43 : OK Décla 4TR ou 12/N ou Particularités ?",
                            "- Cohérence Compta / Silae sur Salaires bruts ?",
                            "- Cohérence Compta / Silae sur Charges Sociales ?",
                            "- Total Journal de Paye année civile (dernière année si exercice "
                            "décalé)",
                            "- Effectif ETP ?"});
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("I", "Etat");
        b.add_lines(c, {"- Justif Cptes 44 si particularités", "- Contrôle TVA OK ou Ecarts ?",
                        "- Evolution significative des charges fiscales ?"});
        // Called after the fixed lines, so the flagged accounts stand below the questions in this
        // cycle.
        b.process_cycle_anomalies(c, {"44", "4455", "4456", "4457"});
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("J", "Capitaux et provisions");
        b.add_lines(c, {"- Affectation Résultat conforme AGOA? Mention si dividendes",
                        "- Capitaux propres > 50% Capital ?",
                        "- Evolution du capital ou Répartition ?"});
        b.process_cycle_anomalies(c, {"12"});
        b.separator();
    }
    {
        constexpr std::string_view c = KA_CYCLE("K", "Autres comptes");
        b.add_lines(c, {"- Comptes 467 justifié ?"});
        b.process_cycle_anomalies(c, {"467", "58"});
        // The last block is closed like the others, so the note ends with an empty line.
        b.separator();
    }
#undef KA_CYCLE
    return b.take();
}

} // namespace brelvix
