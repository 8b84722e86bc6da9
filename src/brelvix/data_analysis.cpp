/*
 * Picks out of an entry table the balances whose sign is unexpected and the entries behind them.
 * Balance checks walk totals already grouped by account or sub-account and keep those under a
 * prefix that also pass a threshold. Entry lists come from one pass over the rows, tested against
 * flags indexed by CompteNum pool id. Results hold pool ids and row indexes rather than texts, so
 * they have meaning only beside the table they were drawn from, which is left unchanged.
 */
#include "brelvix/data_analysis.h"

#include "brelvix/error.h"

#include <algorithm>

namespace brelvix {

namespace {

// Names the side on which a balance is an anomaly, not the side expected: Debit flags a positive
// solde, Credit a negative one, NotZero either.
enum class SignRule { NotZero, Debit, Credit };

// The rule is chosen by the whole prefix; any prefix not listed asks for a
// settled account.
SignRule sign_rule(std::string_view prefix)
{
    // Compared for equality, not as a beginning: "4457" selects Debit and "4456" Credit, but "445"
    // and "44571" are in neither list and select NotZero. No prefix stands in both lists, so the
    // order of the two loops does not matter.
    static constexpr std::string_view kDebit[] = {"164", "427",  "4455", "4457", "45",
                                                  "487", "6257", "658",  "408",  "421",
                                                  "431", "437",  "442"};
    static constexpr std::string_view kCredit[] = {"20",  "21", "425", "4456", "486",
                                                   "512", "6",  "53",  "70",   "758"};
    for (const std::string_view p : kDebit)
        if (p == prefix)
            return SignRule::Debit;
    for (const std::string_view p : kCredit)
        if (p == prefix)
            return SignRule::Credit;
    return SignRule::NotZero;
}

bool breaks(SignRule rule, std::int64_t solde)
{
    switch (rule) {
    case SignRule::Debit:
        return solde > 0;
    case SignRule::Credit:
        return solde < 0;
    case SignRule::NotZero:
        break;
    }
    return solde != 0;
}

std::int64_t difference(std::int64_t debit, std::int64_t credit)
{
    std::int64_t solde;
    // The builtin returns true when the exact result does not fit in 64 bits, so such totals end
    // the check with an Error instead of a wrapped balance.
    if (__builtin_sub_overflow(debit, credit, &solde))
        throw Error("solde hors limites de calcul");
    return solde;
}

std::vector<AccountBalance> balances_breaking(const FecTable& df, std::string_view prefix,
                                              SignRule rule, double seuil_solde)
{
    df.require(Col::CompteNum);
    df.require(Col::CompteLib);
    const std::int64_t seuil = threshold_micro(seuil_solde);
    const StringPool& nums = df.pool(Pool::CompteNum);
    std::vector<AccountBalance> rows;
    for (const AccountGroup& g : df.account_groups) {
        if (!under_prefix(nums.view(g.compte_num), prefix))
            continue;
        // Subtracted only after the prefix test, so totals too large to subtract in an unrelated
        // account do not stop this check.
        const std::int64_t solde = difference(g.debit, g.credit);
        if (breaks(rule, solde) && passes_threshold(solde, df.amount_scale, seuil))
            rows.push_back(
                AccountBalance{g.compte_num, g.compte_lib, g.debit, g.credit, solde, true});
    }
    return rows;
}

bool unlettered(const FecTable& df, size_t i)
{
    return !df.lettered(i);
}

// The two lists use different tests. Two unlettered entries of 100, one debit and one credit,
// leave their account at zero and out of anomalies, yet both go into details, which ignores the
// threshold.
SuspenseAccounts suspense(const FecTable& df, std::string_view prefix, double seuil_solde)
{
    SuspenseAccounts r;
    r.anomalies = balances_breaking(df, prefix, SignRule::NotZero, seuil_solde);
    df.require(Col::EcritureLet);
    const std::vector<char> under = accounts_under(df, prefix);
    const size_t n = df.size();
    for (size_t i = 0; i < n; ++i)
        if (under[df.compte_num[i]] && unlettered(df, i))
            r.details.push_back(static_cast<std::uint32_t>(i));
    return r;
}

} // namespace

std::string_view type_compte_text(TypeCompte t)
{
    switch (t) {
    case TypeCompte::Fournisseur:
        return "Fournisseur";
    case TypeCompte::Client:
        return "Client";
    case TypeCompte::General:
        break;
    }
    return "General";
}

std::vector<AccountBalance>
preparer_donnees_gene(const FecTable& df, std::string_view compte_prefix, double seuil_solde)
{
    return balances_breaking(df, compte_prefix, sign_rule(compte_prefix), seuil_solde);
}

AuxAnomalies preparer_donnees_aux(const FecTable& df, std::string_view compte_prefix,
                                  double seuil_solde, TypeCompte type_compte)
{
    df.require(Col::CompteNum);
    df.require(Col::CompteLib);
    df.require(Col::CompAuxLib);
    const std::int64_t seuil = threshold_micro(seuil_solde);
    const StringPool& nums = df.pool(Pool::CompteNum);
    AuxAnomalies r;
    for (const AuxGroup& a : df.aux_groups) {
        const AccountGroup& g = df.account_groups[a.account_group];
        if (!under_prefix(nums.view(g.compte_num), compte_prefix))
            continue;
        // The comparison is strict, so equal totals are not flagged. A Fournisseur with 120 debit
        // and 100 credit is flagged with solde 20; any other type takes the second test, where 100
        // debit and 120 credit give -20.
        const bool flagged =
            type_compte == TypeCompte::Fournisseur ? a.debit > a.credit : a.debit < a.credit;
        const std::int64_t solde = difference(a.debit, a.credit);
        if (flagged && passes_threshold(solde, df.amount_scale, seuil))
            r.anomalies.push_back(AuxBalance{g.compte_num, g.compte_lib, a.comp_aux_lib, a.debit,
                                             a.credit, solde, true});
    }
    // Leaving here, before EcritureLet is required, lets a table without that column still return
    // its empty result.
    if (r.anomalies.empty())
        return r;

    // The entries are matched on (CompteNum, CompAuxLib), whatever their label.
    df.require(Col::EcritureLet);
    std::vector<std::uint64_t> pairs;
    std::vector<char> flagged_aux(df.pool(Pool::CompAuxLib).size(), 0);
    for (const AuxBalance& a : r.anomalies) {
        // The account id in the high 32 bits and the auxiliary id in the low ones form one
        // sortable key: ids 3 and 5 give 12884901893. A number flagged under two labels can add
        // the same key twice, which the binary search tolerates.
        pairs.push_back((std::uint64_t{a.compte_num} << 32) | a.comp_aux_lib);
        flagged_aux[a.comp_aux_lib] = 1;
    }
    std::sort(pairs.begin(), pairs.end());
    const std::vector<char> under = accounts_under(df, compte_prefix);
    const size_t n = df.size();
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t cn = df.compte_num[i], al = df.comp_aux_lib[i];
        // These lookups spare the binary search for rows that cannot match. They do not replace
        // it: one CompAuxLib may be flagged under one account and not under another.
        if (!under[cn] || !flagged_aux[al] || !unlettered(df, i))
            continue;
        if (std::binary_search(pairs.begin(), pairs.end(), (std::uint64_t{cn} << 32) | al))
            r.details_anomalies.push_back(static_cast<std::uint32_t>(i));
    }
    return r;
}

SuspenseAccounts preparer_donnees_compte_471(const FecTable& df, double seuil_solde)
{
    return suspense(df, "471", seuil_solde);
}

SuspenseAccounts preparer_donnees_compte_467(const FecTable& df, double seuil_solde)
{
    return suspense(df, "467", seuil_solde);
}

EntryList detecter_mvt_cpte_gene(const FecTable& df, std::string_view compte_prefix)
{
    // Tested with has() so that the error carries this exact sentence.
    if (!df.has(Col::CompteNum))
        throw Error("La colonne 'CompteNum' est absente du DataFrame.");
    const std::vector<char> under = accounts_under(df, compte_prefix);
    EntryList entries;
    const size_t n = df.size();
    for (size_t i = 0; i < n; ++i)
        if (under[df.compte_num[i]])
            entries.push_back(static_cast<std::uint32_t>(i));
    return entries;
}

EntryList lister_nouvelles_immobilisations(const FecTable& df, Day date_ouverture, Day date_cloture,
                                           const std::vector<std::string>& journal_codes_an_used)
{
    df.require(Col::CompteNum);
    df.require(Col::JournalCode);
    const std::vector<char> fixed = accounts_under(df, "2");
    // Accounts under 28 are under 2 as well, so they need flags of their own to be taken out
    // again.
    const std::vector<char> depreciation = accounts_under(df, "28");
    const StringPool& codes = df.pool(Pool::JournalCode);
    std::vector<char> opening(codes.size(), 0);
    for (const std::string& code : journal_codes_an_used)
        for (std::uint32_t id = 1; id < codes.size(); ++id)
            if (df.text(Pool::JournalCode, id) == code)
                opening[id] = 1;
    EntryList entries;
    const size_t n = df.size();
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t cn = df.compte_num[i];
        const Day d = df.date[i];
        // Both date bounds are inclusive, and undated entries are left out.
        if (fixed[cn] && !depreciation[cn] && !opening[df.journal_code[i]] && d != kNoDate &&
            d >= date_ouverture && d <= date_cloture)
            entries.push_back(static_cast<std::uint32_t>(i));
    }
    return entries;
}

} // namespace brelvix
