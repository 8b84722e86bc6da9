/*
 * Holds a growable byte area in a private anonymous memory mapping that has one owner at a time:
 * moves hand it over and leave the source empty. Growing maps a new area, copies the used bytes
 * and releases the old one.
 */
#include "brelvix/byte_buffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace brelvix {

namespace {
constexpr std::uintptr_t kHugePage = 2u << 20;
}

void advise_huge_pages(const void* p, size_t bytes)
{
    // Only whole 2 MiB pages inside the range are advised, so the start rounds up and the end
    // down. From 1 MiB, 5 MiB of bytes give 2 to 6 MiB; 2 MiB of bytes give nothing.
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

ByteBuffer::ByteBuffer(size_t capacity)
{
    // mmap refuses a length of zero.
    if (capacity == 0)
        capacity = 1;
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    advise_huge_pages(data_, capacity_);
}

ByteBuffer::~ByteBuffer()
{
    if (data_)
        ::munmap(data_, capacity_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        if (data_)
            ::munmap(data_, capacity_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void ByteBuffer::grow(size_t capacity, size_t used)
{
    // Mapped before the old area is touched, so a bad_alloc leaves this buffer unchanged. used
    // must fit both capacities.
    ByteBuffer bigger(capacity);
    if (used > 0)
        std::memcpy(bigger.data_, data_, used);
    *this = std::move(bigger);
}

} // namespace brelvix
