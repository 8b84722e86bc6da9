/*
 * Hands out memory by size: small requests go to operator new, larger ones get an anonymous
 * mapping of their own, aligned on 2 MiB so that the kernel may back it with huge pages. A block
 * carries no record of its route, so freeing repeats the size test and needs the size that was
 * asked for. ByteBuffer keeps pointer and size together for this, and a move leaves its source
 * null and zero.
 */
#include "brelvix/huge_pages.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <utility>

namespace brelvix {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Rounds up to a multiple of 2 MiB, which works because kHugePage is a power of two: 3 MiB becomes
// 4 MiB, and 2 MiB stays.
size_t rounded(size_t bytes)
{
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

} // namespace

void* huge_alloc(size_t bytes)
{
    if (bytes < kHugeAllocMin)
        return ::operator new(bytes);
    const size_t size = rounded(bytes);
    // Map one huge page more than needed, then give back what lies outside the
    // aligned range.
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // With a size of 2 MiB and a mapping from 5 to 9 MiB, aligned is 6 MiB: 5 to 6 and 8 to 9 are
    // unmapped.
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + size;
    const std::uintptr_t raw_end = start + size + kHugePage;
    if (raw_end > tail)
        ::munmap(reinterpret_cast<void*>(tail), raw_end - tail);
    void* p = reinterpret_cast<void*>(aligned);
    ::madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void huge_free(void* p, size_t bytes)
{
    if (!p)
        return;
    if (bytes < kHugeAllocMin)
        ::operator delete(p);
    else
        ::munmap(p, rounded(bytes));
}

ByteBuffer::ByteBuffer(size_t capacity)
    : data_(static_cast<char*>(huge_alloc(capacity))), capacity_(capacity)
{
}

ByteBuffer::~ByteBuffer()
{
    huge_free(data_, capacity_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        huge_free(data_, capacity_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void ByteBuffer::grow(size_t capacity, size_t used)
{
    // The new block is had before the old one is touched, so a throw leaves this buffer as it was.
    // `used` must fit both capacities.
    ByteBuffer bigger(capacity);
    if (used > 0)
        std::memcpy(bigger.data_, data_, used);
    *this = std::move(bigger);
}

} // namespace brelvix
