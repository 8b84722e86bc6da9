/*
 * Finds account names in the system's user database; login_name() is user_name() asked about the
 * effective user id.
 */
#include "core/user.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace core {

std::optional<std::string> login_name()
{
    return user_name(::geteuid());
}

std::optional<std::string> user_name(uid_t uid)
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the lookup repeats with a doubled buffer. From
        // 16384 bytes that allows six doublings, up to 1 MiB.
        if (err == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err == 0 && found != nullptr && found->pw_name != nullptr)
            return std::string(found->pw_name);
        return std::nullopt;
    }
}

} // namespace core
