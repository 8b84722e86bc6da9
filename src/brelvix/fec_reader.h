#pragma once

#include "brelvix/huge_pages.h"

#include <string>

// Reading an FEC file (internal to brelvix).
namespace brelvix::detail {

// A failure of the import, with its cause; import_fec adds the prefix.
struct ImportFailure {
    std::string cause;
};

[[noreturn]] inline void fail(std::string cause)
{
    throw ImportFailure{std::move(cause)};
}

// The cause of a failure to open or read the file at path, as shown.
std::string read_error_text(int err, const std::string& path);

// Reads the file block after block into one buffer that the parser walks.
// Nothing read stays in memory (the table keeps copies of what it needs), and
// the bytes are copied out of the system, so that another program changing
// the file meanwhile can garble the review but never stop the program.
class FileReader {
public:
    // Opens the file; fails with its cause.
    explicit FileReader(const std::string& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Keeps the bytes from `from` on (all of them when null), moved to the
    // front of the buffer, and reads after them until the buffer is full and
    // holds `terminator`, or the file ends. Returns the new place of `from`.
    const char* refill(const char* from, char terminator);

    const char* end() const { return end_; }
    bool eof() const { return eof_; }
    // The file's size when known, else 0.
    size_t size_hint() const { return size_hint_; }

private:
    size_t used() const { return static_cast<size_t>(end_ - buffer_.data()); }

    std::string path_;
    int fd_ = -1;
    size_t size_hint_ = 0;
    ByteBuffer buffer_{size_t{8} << 20};
    char* end_ = buffer_.data();
    bool eof_ = false;
};

} // namespace brelvix::detail
