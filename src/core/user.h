#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace core {

// The login name of the user this process runs as; none when the system does not know it.
std::optional<std::string> login_name();
// The login name of user `uid`; none when the system does not know it.
std::optional<std::string> user_name(uid_t uid);

} // namespace core
