/*
 * Repeats the POSIX read and write calls until all the data is through, retrying interrupted calls
 * and returning other failures as errno values.
 */
#include "core/descriptor_io.h"

#include <cerrno>
#include <unistd.h>

namespace core {

int write_whole(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int read_whole(int fd, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // Appending keeps what the string already held, and after a failed read the bytes read
        // before it remain.
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace core
