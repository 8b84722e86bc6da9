#pragma once

// Numbers written as Python's repr writes them, for the price lines.

#include <string>

namespace monitors {

// A double as Python's repr writes it: the shortest digits that read back as
// the same number, whole numbers with ".0" (30000.0), exponent form below
// 1e-4 or from 1e16 on (1e-05, 1.5e+16), "nan", "inf".
std::string python_float_repr(double value);

// Exactly two decimals, rounded to nearest ("%.2f").
std::string fixed_2(double value);

} // namespace monitors
