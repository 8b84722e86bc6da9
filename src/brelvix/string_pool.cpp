/*
 * Maps texts and 64-bit keys to 32-bit numbers through open-addressing tables with linear probing.
 * Table sizes are powers of two, so a mask wraps the index, and a table doubles rather than stay
 * more than half full, so a probe always meets a free slot. StringPool hashes a text, probes, and
 * on a miss copies it into its TextArena before recording the view; U64Map keeps key and value in
 * the slot itself.
 */
#include "brelvix/string_pool.h"

#include "brelvix/huge_pages.h"

#include <algorithm>

namespace brelvix {

StringPool::StringPool() : strings_(1), hashes_(1, 0), slots_(1024, 0), mask_(1023) {}

std::uint32_t StringPool::probe(std::string_view s, std::uint32_t h, std::uint32_t& slot) const
{
    // The upper half of the hash picks the starting slot; the lower half, compared first, spares
    // the byte comparison when it differs.
    for (std::uint32_t i = slot & mask_;; i = (i + 1) & mask_) {
        const std::uint32_t id = slots_[i];
        if (id == 0 || (hashes_[id] == h && same_bytes(strings_[id], s))) {
            slot = i;
            return id;
        }
    }
}

std::uint32_t StringPool::intern(std::string_view s)
{
    if (s.empty())
        return 0;
    const std::uint64_t h64 = hash_bytes(s.data(), s.size());
    const auto h = static_cast<std::uint32_t>(h64);
    auto slot = static_cast<std::uint32_t>(h64 >> 32);
    if (const std::uint32_t id = probe(s, h, slot))
        return id;
    s = arena_.store(s);
    const auto new_id = static_cast<std::uint32_t>(strings_.size());
    strings_.push_back(s);
    hashes_.push_back(h);
    // Done before grow(), because `slot` is an index into the table at its present size.
    slots_[slot] = new_id;
    if (strings_.size() * 2 > slots_.size())
        grow();
    return new_id;
}

std::uint32_t StringPool::find(std::string_view s) const
{
    if (s.empty())
        return 0;
    const std::uint64_t h64 = hash_bytes(s.data(), s.size());
    auto slot = static_cast<std::uint32_t>(h64 >> 32);
    return probe(s, static_cast<std::uint32_t>(h64), slot);
}

std::string_view TextArena::store(std::string_view s)
{
    if (s.size() > left_) {
        // Blocks double from 64 KiB to 8 MiB: small columns stay small, large
        // ones take few page faults.
        next_block_ = std::min<size_t>(next_block_ * 2, 8 << 20);
        // A text larger than the block size gets a block of exactly its own size.
        left_ = std::max(s.size(), next_block_);
        blocks_.emplace_back(left_);
        free_ = blocks_.back().data();
    }
    std::memcpy(free_, s.data(), s.size());
    const std::string_view copy(free_, s.size());
    free_ += s.size();
    left_ -= s.size();
    return copy;
}

void StringPool::grow()
{
    std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
    mask_ = static_cast<std::uint32_t>(slots.size() - 1);
    for (std::uint32_t id = 1; id < strings_.size(); ++id) {
        const auto& s = strings_[id];
        // The start index needs the upper half of the hash and hashes_ keeps the lower one, so the
        // text is hashed again.
        std::uint32_t i = static_cast<std::uint32_t>(hash_bytes(s.data(), s.size()) >> 32) & mask_;
        while (slots[i] != 0)
            i = (i + 1) & mask_;
        slots[i] = id;
    }
    slots_.swap(slots);
}

namespace {
std::uint64_t mix(std::uint64_t k)
{
    // The multiply carries only upward while the mask takes low bits: the shifts bring the upper
    // half, where find_group puts its key, down into the index.
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return k;
}
} // namespace

U64Map::U64Map() : slots_(1024, Slot{0, 0, false}), mask_(1023) {}

std::uint32_t U64Map::get_or_insert(std::uint64_t key, std::uint32_t value, bool& inserted)
{
    for (std::uint64_t i = mix(key) & mask_;; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (!s.used) {
            s = Slot{key, value, true};
            inserted = true;
            // grow() replaces slots_ and leaves `s` dangling, hence the return of `value` below.
            // The 513th key takes the table from 1024 to 2048 slots.
            if (++count_ * 2 > slots_.size())
                grow();
            return value;
        }
        if (s.key == key) {
            inserted = false;
            return s.value;
        }
    }
}

void U64Map::grow()
{
    std::vector<Slot> slots(slots_.size() * 2, Slot{0, 0, false});
    mask_ = slots.size() - 1;
    for (const Slot& s : slots_) {
        if (!s.used)
            continue;
        std::uint64_t i = mix(s.key) & mask_;
        while (slots[i].used)
            i = (i + 1) & mask_;
        slots[i] = s;
    }
    slots_.swap(slots);
}

} // namespace brelvix
