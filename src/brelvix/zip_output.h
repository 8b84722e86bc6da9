#pragma once

// A zip package written straight to a file, its parts deflated as they come.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix {

// Writes a zip package (no ZIP64: every size and offset below 4 GiB) to a
// file, one part after the other, each part deflated (a fast level) as its
// bytes come, so that a part of hundreds of megabytes never sits in memory.
//
// Every failure throws Error naming the file and the system's cause, with
// errno left as the system set it (the caller names the cause from it); the
// file is then incomplete and is the caller's to remove.
class ZipOutput {
public:
    // Writes through `fd`, an empty file open for writing at its start, which
    // stays the caller's to flush and close: the package never goes through a
    // name that could lead elsewhere. `file` names it in error messages.
    ZipOutput(int fd, std::filesystem::path file);
    ~ZipOutput();
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // Starts the part `name` (ends the part under way first).
    void begin(std::string name);
    // Appends bytes to the part under way.
    void write(std::string_view bytes);
    // Ends the last part and writes the directory: the package is whole.
    void finish();

private:
    struct Entry {
        std::string name;
        std::uint64_t offset = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
    };
    void end_part();
    void deflate(const unsigned char* data, size_t n, bool last);
    void emit(const void* data, size_t n);
    void flush_out();
    [[noreturn]] void fail(int err) const;
    std::uint32_t offset32(std::uint64_t v) const;

    std::filesystem::path file_;
    int fd_ = -1;
    std::uint64_t written_ = 0; // bytes of the file so far, the output buffer's included
    std::vector<Entry> entries_;
    bool open_part_ = false;
    std::vector<unsigned char> out_; // compressed bytes waiting for the file
    size_t out_used_ = 0;
    std::vector<unsigned char> level_; // the compressor's working memory
    struct Stream;
    Stream* stream_ = nullptr;
};

} // namespace brelvix
