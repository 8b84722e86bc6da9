/*
 * Lets tests read and write whole files, unpack a zip package, foresee temporary names and leave a
 * socket on disk. The helpers share no state and can be called in any order. next_temporaries()
 * alone depends on a sequence kept elsewhere, so its answer holds until the process takes another
 * temporary name.
 */
#include "support/files.h"

#include "core/file_save.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ka_test {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // With nothing to copy this sets failbit on `bytes`, which str() ignores, so an unreadable
    // file gives empty text.
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::map<std::string, std::string> zip_entries(const std::filesystem::path& package)
{
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* z = zip_open(package.c_str(), ZIP_RDONLY, &err);
    if (!z) {
        ADD_FAILURE() << "cannot open " << package;
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out[st.name] = data;
    }
    // Frees the archive without writing anything back.
    zip_discard(z);
    return out;
}

std::vector<std::filesystem::path> next_temporaries(const std::filesystem::path& target, int count)
{
    // ".NAME.tmp-<pid>-<n>": the names that follow count on from n.
    const std::string spent = core::temporary_for(target).string();
    // The last dash is the one before n: ".a-b.tmp-120-7" gives the stem ".a-b.tmp-120-" and 7, so
    // the next names end in 8 and 9.
    const auto dash = spent.rfind('-');
    const std::string stem = spent.substr(0, dash + 1);
    const unsigned long last = std::stoul(spent.substr(dash + 1));
    std::vector<std::filesystem::path> names;
    for (int k = 1; k <= count; ++k)
        names.emplace_back(stem + std::to_string(last + static_cast<unsigned long>(k)));
    return names;
}

bool make_socket_file(const std::filesystem::path& path)
{
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind() creates the file, and closing the descriptor does not remove it. A path already taken
    // makes it fail.
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return bound;
}

} // namespace ka_test
