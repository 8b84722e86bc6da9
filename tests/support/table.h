#pragma once

// Table-driven checks: one row per case.

#include <gtest/gtest.h>

namespace ka_test {

// Expects function(input) == expected for every {input, expected} row of
// `cases`; a failing row names its input.
template <typename Cases, typename Function>
void expect_each(const Cases& cases, Function&& function)
{
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(function(input), expected) << input;
    }
}

} // namespace ka_test
