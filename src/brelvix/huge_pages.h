#pragma once

// Large arrays in memory of their own, in huge pages where the system offers them.

#include <cstddef>
#include <new>
#include <vector>

// Large arrays in memory of their own, in huge pages where the system offers
// them: a million-entry table then costs a few dozen page faults instead of
// tens of thousands, which on some virtual machines is most of the import.
namespace brelvix {

// Below this size memory comes from the ordinary heap.
inline constexpr size_t kHugeAllocMin = size_t{1} << 20;

// Memory of at least `bytes`, aligned on a huge page from kHugeAllocMin on;
// throws std::bad_alloc. huge_free takes the same size.
void* huge_alloc(size_t bytes);
void huge_free(void* p, size_t bytes);

template <typename T> struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(size_t n) { return static_cast<T*>(huge_alloc(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { huge_free(p, n * sizeof(T)); }
    template <typename U> bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

// A per-entry column of the entry table.
template <typename T> using Column = std::vector<T, HugePageAllocator<T>>;

// A block of bytes from huge_alloc, freed with it.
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

} // namespace brelvix
