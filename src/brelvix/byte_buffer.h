#pragma once

#include <cstddef>

namespace brelvix {

// The bytes of a whole file, in memory mapped for it alone, in huge pages where
// the system offers them: a million-line file then costs a few page faults
// instead of tens of thousands.
class ByteBuffer {
public:
    ByteBuffer() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit ByteBuffer(size_t capacity);
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t capacity() const { return capacity_; }
    // Keeps the first `used` bytes; throws std::bad_alloc.
    void grow(size_t capacity, size_t used);

private:
    char* data_ = nullptr;
    size_t capacity_ = 0;
};

// Asks for huge pages on the whole 2 MiB blocks inside [p, p + bytes), memory
// not yet touched; a hint only.
void advise_huge_pages(const void* p, size_t bytes);

} // namespace brelvix
