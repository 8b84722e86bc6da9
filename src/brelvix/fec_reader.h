#pragma once

// Reading an FEC file's bytes (internal to brelvix).

#include "brelvix/huge_pages.h"

#include <cstdint>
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
    // The bytes read at a time, and the buffer's size while lines fit in it.
    static constexpr size_t kBlockSize = size_t{8} << 20;

    // Opens the file; fails with its cause.
    explicit FileReader(const std::string& path);
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Reads the first bytes of the file until the buffer is full and shows
    // which line end the file uses (a line feed, or a carriage return and the
    // byte after it), or the file ends. Returns the start of the bytes.
    const char* read_start();

    // Keeps the bytes from `from` on (all of them when null), moved to the
    // front of the buffer, and reads after them until the buffer is full and
    // holds `terminator`, or the file ends. Returns the new place of `from`.
    const char* refill(const char* from, char terminator);

    const char* end() const { return end_; }
    // The position in the file (0 for its first byte) of a byte in the buffer.
    std::uint64_t offset_of(const char* p) const
    {
        return dropped_ + static_cast<std::uint64_t>(p - buffer_.data());
    }
    bool eof() const { return eof_; }
    // The file's size when known, else 0.
    size_t size_hint() const { return size_hint_; }

private:
    // Closes the file however the reader ends, its constructor failing included.
    class Descriptor {
    public:
        Descriptor() = default;
        ~Descriptor();
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        // Takes on fd (-1 for none), closing the one held.
        void reset(int fd);
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };

    size_t used() const { return static_cast<size_t>(end_ - buffer_.data()); }
    // Reads after the bytes in the buffer until the buffer is full and
    // `holds(from, end)` finds what is wanted in its bytes not searched yet, or
    // the file ends; the buffer doubles while a full one lacks it.
    template <typename Holds> void read_until(Holds holds);

    std::string path_;
    Descriptor fd_;
    size_t size_hint_ = 0;
    ByteBuffer buffer_{kBlockSize};
    char* end_ = buffer_.data();
    bool eof_ = false;
    std::uint64_t dropped_ = 0; // bytes of the file before the buffer's start
};

} // namespace brelvix::detail
