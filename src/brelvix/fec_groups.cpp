/*
 * Sums the entries of a table into one group per pair of account number and label, and within it
 * one per third-party label. One pass finds or opens the groups and adds debits and credits at
 * both levels; the groups are then sorted and the links between the levels rewritten. The columns
 * and text pools must be complete beforehand.
 */
#include "brelvix/fec_parser.h"

#include <algorithm>
#include <numeric>

namespace brelvix::detail {

namespace {

bool all_digits(std::string_view s)
{
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fails instead of letting a 64-bit sum wrap round to a plausible but false total.
void checked_add(std::int64_t& sum, std::int64_t v)
{
    if (__builtin_add_overflow(sum, v, &sum))
        fail("une somme de montants dépasse les limites de calcul");
}

} // namespace

void build_groups(FecTable& t)
{
    const StringPool& nums = t.pool(Pool::CompteNum);
    const StringPool& libs = t.pool(Pool::CompteLib);
    const StringPool& aux_libs = t.pool(Pool::CompAuxLib);
    for (std::uint32_t id = 1; id < nums.size() && t.numeric_compte_num; ++id)
        t.numeric_compte_num = all_digits(nums.view(id));

    std::vector<GroupCache> group_of_compte(nums.size()); // last label of each account
    std::vector<GroupCache> aux_of_group;                 // last aux label of each group
    U64Map group_map, aux_map;
    std::vector<AccountGroup>& groups = t.account_groups;
    std::vector<AuxGroup>& aux = t.aux_groups;

    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t cn = t.compte_num[i], cl = t.compte_lib[i];
        // Id 0 is an empty text: an entry lacking its number or label counts in no group at all.
        if (cn == 0 || cl == 0)
            continue;
        const std::uint32_t g =
            group_map.find_group(group_of_compte[cn], cn, cl, groups.size(), [&] {
                groups.push_back(AccountGroup{cn, cl, 0, 0, kNoDate});
                // Grown in step with groups, so that aux_of_group[g] exists for each g.
                aux_of_group.emplace_back();
            });
        AccountGroup& group = groups[g];
        checked_add(group.debit, t.debit[i]);
        checked_add(group.credit, t.credit[i]);
        if (t.date[i] != kNoDate && (group.last_date == kNoDate || t.date[i] > group.last_date))
            group.last_date = t.date[i];

        const std::uint32_t al = t.comp_aux_lib[i];
        // The entry already counts in its account group, whose sums may therefore exceed those of
        // its third parties.
        if (al == 0)
            continue;
        const std::uint32_t a = aux_map.find_group(aux_of_group[g], g, al, aux.size(), [&] {
            aux.push_back(AuxGroup{g, al, 0, 0});
        });
        checked_add(aux[a].debit, t.debit[i]);
        checked_add(aux[a].credit, t.credit[i]);
    }

    std::vector<std::uint32_t> order(groups.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const std::string_view nx = nums.view(groups[x].compte_num);
        const std::string_view ny = nums.view(groups[y].compte_num);
        if (nx != ny)
            return t.compte_num_less(nx, ny);
        return libs.view(groups[x].compte_lib) < libs.view(groups[y].compte_lib);
    });
    // rank is the inverse of order: if group 1 sorts before group 0, order is {1, 0}, and a third
    // party linked to group 0 is relinked to 1.
    std::vector<std::uint32_t> rank(groups.size());
    std::vector<AccountGroup> sorted(groups.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
        sorted[r] = groups[order[r]];
    }
    groups.swap(sorted);
    // Must come before the sort below, which compares the new positions.
    for (AuxGroup& a : aux)
        a.account_group = rank[a.account_group];
    std::sort(aux.begin(), aux.end(), [&](const AuxGroup& x, const AuxGroup& y) {
        if (x.account_group != y.account_group)
            return x.account_group < y.account_group;
        return aux_libs.view(x.comp_aux_lib) < aux_libs.view(y.comp_aux_lib);
    });
}

} // namespace brelvix::detail
