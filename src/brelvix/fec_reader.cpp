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

FileReader::FileReader(const std::string& path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        fail(read_error_text(errno, path));
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(read_error_text(errno, path));
    if (S_ISDIR(st.st_mode))
        fail(read_error_text(EISDIR, path));
    size_hint_ = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
}

FileReader::~FileReader()
{
    ::close(fd_);
}

const char* FileReader::refill(const char* from, char terminator)
{
    char* const base = buffer_.data();
    const size_t keep = from ? static_cast<size_t>(end_ - from) : 0;
    if (keep > 0 && from != base)
        std::memmove(base, from, keep);
    end_ = base + keep;
    size_t searched = 0;
    while (!eof_) {
        if (end_ == buffer_.data() + buffer_.capacity()) {
            if (std::memchr(buffer_.data() + searched, terminator,
                            static_cast<size_t>(end_ - buffer_.data()) - searched))
                break;
            searched = static_cast<size_t>(end_ - buffer_.data());
            buffer_.grow(buffer_.capacity() * 2, searched); // a line longer than the buffer
            end_ = buffer_.data() + searched;
        }
        const ssize_t got = ::read(fd_, end_, buffer_.capacity() - used());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(read_error_text(errno, path_));
        }
        if (got == 0)
            eof_ = true;
        end_ += got;
    }
    return buffer_.data();
}

} // namespace brelvix::detail
