/*
 * Checks a scripted source of indices for exact values, a system one for range and coverage only,
 * and that choosing from an empty list throws.
 */
#include "core/random.h"
#include "support/scripted_random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(ScriptedRandom, ReplaysIndicesModuloTheCountThenZero)
{
    core::ScriptedRandom random({1, 5, 3});
    EXPECT_EQ(random.index(3), 1u);
    EXPECT_EQ(random.index(3), 2u);
    EXPECT_FALSE(random.coin()) << "index 0 is true, anything else false";
    // The three scripted values are used up by now, so this draw falls back to 0 yet still counts.
    EXPECT_EQ(random.index(7), 0u);
    EXPECT_EQ(random.draws(), 4u);
}

TEST(SystemRandom, DrawsStayInRangeAndReachEveryIndex)
{
    core::SystemRandom random;
    std::set<std::size_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::size_t v = random.index(4);
        ASSERT_LT(v, 4u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Random, ChoiceFromAnEmptyListThrows)
{
    core::ScriptedRandom random;
    const std::vector<int> empty;
    EXPECT_THROW(random.choice(empty), std::invalid_argument);
}

} // namespace
