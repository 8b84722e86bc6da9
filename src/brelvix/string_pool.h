#pragma once

// Interning of the entry table's short texts, one pool per column, and the hashes it uses.

#include "brelvix/huge_pages.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix {

// A fast hash for the short fields of an FEC line.
inline std::uint64_t hash_bytes(const char* p, size_t n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    std::uint64_t w = 0;
    for (size_t i = 0; i < n; ++i)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

// Equality of two short texts without a library call.
inline bool same_bytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    size_t n = a.size();
    for (; n >= 8; n -= 8, x += 8, y += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x, 8);
        std::memcpy(&v, y, 8);
        if (u != v)
            return false;
    }
    for (; n > 0; --n)
        if (*x++ != *y++)
            return false;
    return true;
}

// Copies of texts, packed in large blocks that never move.
class TextArena {
public:
    std::string_view store(std::string_view s);

private:
    std::vector<ByteBuffer> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
    size_t next_block_ = 32 << 10;
};

// Interns the distinct values of one column. Id 0 is the missing value (an
// empty field); other ids count from 1 in order of first appearance. The pool
// keeps its own copy of each value, packed in large blocks.
class StringPool {
public:
    StringPool();

    std::uint32_t intern(std::string_view s);
    // The id of s, or 0 when it was never interned.
    std::uint32_t find(std::string_view s) const;

    std::string_view view(std::uint32_t id) const { return strings_[id]; }
    // Number of ids, the missing value's included.
    std::uint32_t size() const { return static_cast<std::uint32_t>(strings_.size()); }

private:
    // The id of s, or 0 with `slot` set to the free slot where it belongs.
    std::uint32_t probe(std::string_view s, std::uint32_t h, std::uint32_t& slot) const;
    void grow();

    std::vector<std::string_view> strings_;
    std::vector<std::uint32_t> hashes_;
    std::vector<std::uint32_t> slots_; // id, 0 when free
    std::uint32_t mask_ = 0;
    TextArena arena_;
};

// The texts of a column whose values seldom repeat (entry labels, document
// references): kept without a search for repeats, except that a text equal to
// the one added just before shares its id. Id 0 is the missing value.
class TextList {
public:
    TextList() : strings_(1) {}

    std::uint32_t add(std::string_view s)
    {
        if (s.empty())
            return 0;
        const auto last = static_cast<std::uint32_t>(strings_.size() - 1);
        if (last != 0 && same_bytes(strings_.back(), s))
            return last;
        strings_.push_back(arena_.store(s));
        return last + 1;
    }
    std::string_view view(std::uint32_t id) const { return strings_[id]; }
    // Where the text of `id` is kept: it stays there, unchanged, while no
    // text is added.
    const std::string_view* place(std::uint32_t id) const { return &strings_[id]; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(strings_.size()); }
    void reserve(size_t n) { strings_.reserve(n); }

private:
    Column<std::string_view> strings_;
    TextArena arena_;
};

// The group a (key, sub-key) pair had last, to skip the map on repeats.
struct GroupCache {
    std::uint32_t sub_key = 0;
    std::uint32_t group = 0;
};

// Open-addressing map from a 64-bit key to a 32-bit value.
class U64Map {
public:
    U64Map();
    // The value of key, inserting `value` when the key is new.
    std::uint32_t get_or_insert(std::uint64_t key, std::uint32_t value, bool& inserted);

    // The group number of (key, sub_key), sub_key never 0: the cached one when
    // the key's last sub-key was the same, else from the map, where a new pair
    // gets `next` and `on_new` is called.
    template <typename OnNew>
    std::uint32_t find_group(GroupCache& cache, std::uint32_t key, std::uint32_t sub_key,
                             size_t next, OnNew on_new)
    {
        if (cache.sub_key == sub_key)
            return cache.group;
        bool inserted;
        const std::uint32_t g = get_or_insert((std::uint64_t{key} << 32) | sub_key,
                                              static_cast<std::uint32_t>(next), inserted);
        if (inserted)
            on_new();
        cache = GroupCache{sub_key, g};
        return g;
    }

private:
    void grow();

    struct Slot {
        std::uint64_t key;
        std::uint32_t value;
        bool used;
    };
    std::vector<Slot> slots_;
    size_t count_ = 0;
    std::uint64_t mask_ = 0;
};

} // namespace brelvix
