#pragma once

#include <optional>
#include <string>

namespace core {

// The login name of the user this process runs as; none when the system does not know it.
std::optional<std::string> login_name();

} // namespace core
