/*
 * Maps library ids written as text to 32-bit numbers. id_key packs an id in lower-case UUID form
 * into two 64-bit halves; IdTable keeps such keys in an open-addressing table, while text of
 * another form goes to the map odd_. An IdBatch holds ids parsed ahead, so that the constructor,
 * find and insert can walk many of them through each_prefetched with their cells fetched early.
 * Both stores share one numbering, counted by size_, and reserve has to run before place.
 */
#include "catalog_core/db/library_cache_ids.hpp"

#include <algorithm>
#include <array>

namespace catalog_core::db::library_cache {

namespace {

// Signed, so that -1 can mark a byte that is no digit. Upper-case letters stay at -1, so an id
// written with them gets no packed key and is kept as text.
constexpr std::array<std::int8_t, 256> kHex = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    return t;
}();

// Where the 32 digits stand between the hyphens.
constexpr std::array<std::uint8_t, 32> kDigitAt = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                                   12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                                   26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

// How far ahead of a lookup its cell is fetched.
constexpr std::size_t kAhead = 16;

} // namespace

std::optional<IdKey> id_key(std::string_view id) {
    if (id.size() != 36 || id[8] != '-' || id[13] != '-' || id[18] != '-' || id[23] != '-') return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(id.data());
    std::uint64_t half[2] = {0, 0};
    int bad = 0;
    // two digits to a byte: half the chain of shifts
    for (std::size_t h = 0; h < 2; ++h)
        for (std::size_t i = 16 * h; i < 16 * h + 16; i += 2) {
            const int a = kHex[p[kDigitAt[i]]];
            const int b = kHex[p[kDigitAt[i + 1]]];
            bad |= a | b;
            // The digits '7' and 'f' give 7 and 15, and the byte (7 << 4) | 15 = 127.
            half[h] = (half[h] << 8) | static_cast<std::uint64_t>(((a & 15) << 4) | (b & 15));
        }
    // A digit marked -1 sets the sign bit of bad and OR never clears it, so one test covers all 32
    // digits.
    if (bad < 0) return std::nullopt;
    return IdKey{half[0], half[1]};
}

void IdBatch::add(std::string_view id) {
    if (const auto key = id_key(id)) {
        keys_.push_back(*key);
        return;
    }
    // A placeholder key is pushed as well, so keys_[i] still stands for the i-th id added, and
    // odd_ stays sorted by position.
    odd_.emplace_back(static_cast<std::uint32_t>(keys_.size()), std::string(id));
    keys_.push_back({});
}

std::size_t IdTable::home(const IdKey& key) const {
    // the halves mixed (splitmix64's finaliser): generated ids differ in a few bits only
    std::uint64_t x = key.hi ^ (key.lo + 0x9e3779b97f4a7c15ULL + (key.hi << 6) + (key.hi >> 2));
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    // The mask stands in for a modulo, which holds only while the number of cells is a power of
    // two.
    return static_cast<std::size_t>(x) & (cells_.size() - 1);
}

// Keeps at least half of the cells empty, so that each probe in lookup and place meets an empty
// one and ends: 32 keys fit in 64 cells, a 33rd makes it 128.
void IdTable::reserve(std::size_t ids) {
    if (2 * ids <= cells_.size()) return;
    std::size_t size = std::max<std::size_t>(64, cells_.size());
    while (size < 2 * ids) size *= 2;
    std::vector<Cell> old = std::move(cells_);
    cells_.assign(size, Cell{});
    keyed_ = 0;
    for (const Cell& c : old)
        if (c.value != kNone) place(c.key, c.value);
}

std::uint32_t IdTable::lookup(const IdKey& key) const {
    if (cells_.empty()) return kNone;
    for (std::size_t at = home(key);; at = (at + 1) & (cells_.size() - 1)) {
        const Cell& c = cells_[at];
        // An empty cell holds kNone, so returning its value also reports a missing key.
        if (c.value == kNone || c.key == key) return c.value;
    }
}

// A known key keeps its first value, which is returned; callers detect an addition by comparing.
// There must be an empty cell already.
std::uint32_t IdTable::place(const IdKey& key, std::uint32_t value) {
    for (std::size_t at = home(key);; at = (at + 1) & (cells_.size() - 1)) {
        Cell& c = cells_[at];
        if (c.value == kNone) {
            c = {key, value};
            ++keyed_;
            return value;
        }
        if (c.key == key) return c.value;
    }
}

template <class Each>
void IdTable::each_prefetched(const IdBatch& ids, Each&& each) const {
    const std::size_t n = ids.keys_.size();
    auto odd = ids.odd_.begin();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n && !cells_.empty()) __builtin_prefetch(&cells_[home(ids.keys_[i + kAhead])]);
        if (odd != ids.odd_.end() && odd->first == i) {
            each(i, nullptr, &odd->second);
            ++odd;
        } else {
            each(i, &ids.keys_[i], nullptr);
        }
    }
}

// The value of an id is its position in the batch. A repeat keeps the first position but still
// counts in size_: a, b, a gives 0 and 1, and the next new id gets 3.
IdTable::IdTable(const IdBatch& ids) {
    reserve(ids.keys_.size() - ids.odd_.size());
    each_prefetched(ids, [&](std::size_t i, const IdKey* key, const std::string* text) {
        const auto at = static_cast<std::uint32_t>(i);
        if (key) place(*key, at);
        else odd_.try_emplace(*text, at);
    });
    size_ = static_cast<std::uint32_t>(ids.keys_.size());
}

std::uint32_t IdTable::find(std::string_view id) const {
    if (const auto key = id_key(id)) return lookup(*key);
    const auto it = odd_.find(std::string(id));
    return it == odd_.end() ? kNone : it->second;
}

std::vector<std::uint32_t> IdTable::find(const IdBatch& ids) const {
    std::vector<std::uint32_t> out(ids.keys_.size(), kNone);
    each_prefetched(ids, [&](std::size_t i, const IdKey* key, const std::string* text) {
        if (key) out[i] = lookup(*key);
        else if (const auto it = odd_.find(*text); it != odd_.end()) out[i] = it->second;
    });
    return out;
}

std::uint32_t IdTable::insert(std::string_view id) {
    if (const auto key = id_key(id)) {
        reserve(keyed_ + 1);
        const std::uint32_t value = place(*key, size_);
        if (value == size_) ++size_;
        return value;
    }
    const auto [it, added] = odd_.try_emplace(std::string(id), size_);
    if (added) ++size_;
    return it->second;
}

std::vector<std::uint32_t> IdTable::insert(const IdBatch& ids) {
    // Room for the whole batch is made first, since place does not grow the table.
    reserve(keyed_ + ids.keys_.size());
    std::vector<std::uint32_t> out(ids.keys_.size(), kNone);
    each_prefetched(ids, [&](std::size_t i, const IdKey* key, const std::string* text) {
        if (key) {
            out[i] = place(*key, size_);
        } else {
            out[i] = odd_.try_emplace(*text, size_).first->second;
        }
        // Stored values are all below size_, so equality means that this id was just added.
        if (out[i] == size_) ++size_;
    });
    return out;
}

// Entries kept as text count a flat 96 bytes whatever their length, so the result is an estimate.
std::size_t IdTable::memory_bytes() const { return cells_.capacity() * sizeof(Cell) + odd_.size() * 96; }

} // namespace catalog_core::db::library_cache
