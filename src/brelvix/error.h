#pragma once

// The review's errors, with the French texts the user sees.

#include <stdexcept>
#include <string>

namespace brelvix {

// Every failure of the review, with the French text shown to the user after the
// review command's prefix.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The text of a column the table lacks: its name in single quotes.
inline std::string missing_column_text(std::string_view name)
{
    return "'" + std::string(name) + "'";
}

} // namespace brelvix
