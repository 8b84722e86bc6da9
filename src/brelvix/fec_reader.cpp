/*
 * Feeds a file to the parser through one buffer that slides along it. The constructor opens the
 * file and rejects folders, read_start fills the buffer for the first time, and refill then drops
 * what was parsed and reads on behind the rest. Both reach the file through read_until, which sets
 * eof_ and may grow the buffer, so pointers taken before a refill must be replaced by the one it
 * returns.
 */
#include "brelvix/fec_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brelvix::detail {

std::string read_error_text(int err, const std::string& path)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return "fichier introuvable : '" + path + "'";
    case EACCES:
    case EPERM:
        return "accès refusé au fichier '" + path + "'";
    case EISDIR:
        return "'" + path + "' est un dossier, pas un fichier";
    default:
        return "lecture impossible du fichier '" + path + "' : " + std::strerror(err);
    }
}

FileReader::Descriptor::~Descriptor()
{
    reset(-1);
}

void FileReader::Descriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

FileReader::FileReader(const std::string& path) : path_(path)
{
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd_.get() < 0)
        fail(read_error_text(errno, path));
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0)
        fail(read_error_text(errno, path));
    // A folder can be opened read-only without error, so it has to be told apart here.
    if (S_ISDIR(st.st_mode))
        fail(read_error_text(EISDIR, path));
    size_hint_ = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
}

template <typename Holds> void FileReader::read_until(Holds holds)
{
    size_t searched = 0;
    while (!eof_) {
        // A short read does not mean the file has ended, so reading goes on until the buffer is
        // full. Searching and growing at that point leave room for the next read, so that a result
        // of 0 can only mean the end of the file.
        if (end_ == buffer_.data() + buffer_.capacity()) {
            if (holds(buffer_.data() + searched, end_))
                break;
            searched = used();
            buffer_.grow(buffer_.capacity() * 2, searched); // a line longer than the buffer
            end_ = buffer_.data() + searched;
        }
        const ssize_t got = ::read(fd_.get(), end_, buffer_.capacity() - used());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(read_error_text(errno, path_));
        }
        if (got == 0)
            eof_ = true;
        end_ += got;
    }
}

const char* FileReader::read_start()
{
    end_ = buffer_.data();
    // Searching for the line feed alone would read a file of bare carriage
    // returns whole into an ever larger buffer. A carriage return tells the
    // line end only with the byte after it, so the last byte is left for the
    // next search.
    read_until([](const char* from, const char* end) {
        const auto n = static_cast<size_t>(end - from);
        return std::memchr(from, '\n', n) || (n > 1 && std::memchr(from, '\r', n - 1));
    });
    return buffer_.data();
}

const char* FileReader::refill(const char* from, char terminator)
{
    char* const base = buffer_.data();
    const size_t keep = from ? static_cast<size_t>(end_ - from) : 0;
    // Worked out before end_ moves: with 100 bytes held and from at position 70, keep is 30 and
    // dropped_ rises by 70, so offset_of still gives the kept bytes their place in the file.
    dropped_ += used() - keep;
    if (keep > 0 && from != base)
        std::memmove(base, from, keep);
    end_ = base + keep;
    read_until([terminator](const char* p, const char* end) {
        return std::memchr(p, terminator, static_cast<size_t>(end - p)) != nullptr;
    });
    return buffer_.data();
}

} // namespace brelvix::detail
