#include "catalog_core/kept/library_cache_ids.hpp"

#include <algorithm>
#include <cstring>

namespace catalog_core::db::library_cache {

namespace {

constexpr std::uint64_t kEach = 0x0101010101010101ULL; // one in every byte
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte at or above `c` (of bytes below 0x80, whose sum with 0x80 - c carries
// into no other byte).
constexpr std::uint64_t at_least(std::uint64_t x, unsigned c) { return (x + (0x80 - c) * kEach) & kHigh; }

std::uint64_t load(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, n);
    return v;
}

// Eight hexadecimal digits, the first in the lowest byte, as their 32 bits; kNotDigits unless
// every byte is a digit or a lower-case letter a to f. A plain number rather than an optional:
// the optional came back through memory, a stall on every id.
constexpr std::uint64_t kNotDigits = std::uint64_t{1} << 32;
inline std::uint64_t eight_digits(std::uint64_t x) {
    const std::uint64_t digit = at_least(x, '0') & ~at_least(x, '9' + 1);
    const std::uint64_t letter = at_least(x, 'a') & ~at_least(x, 'f' + 1);
    if ((x & kHigh) || (digit | letter) != kHigh) return kNotDigits;
    const std::uint64_t v = (x & (0x0F * kEach)) + (letter >> 7) * 9; // each byte its digit's value
    const std::uint64_t pairs = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFULL; // two digits a byte
    const auto bytes = static_cast<std::uint32_t>((pairs & 0xFF) | ((pairs >> 8) & 0xFF00) |
                                                  ((pairs >> 16) & 0xFF0000) | ((pairs >> 24) & 0xFF000000));
    return __builtin_bswap32(bytes);
}

// How far ahead of a lookup its cell is fetched.
constexpr std::size_t kAhead = 16;

} // namespace

std::optional<IdKey> id_key(std::string_view id) {
    if (id.size() != 36 || id[8] != '-' || id[13] != '-' || id[18] != '-' || id[23] != '-') return std::nullopt;
    // eight digits at a time, read as one number: 8, 4 and 4, 4 and 4, 8 of them between the hyphens
    const auto* p = reinterpret_cast<const unsigned char*>(id.data());
    const std::uint64_t a = eight_digits(load(p, 8));
    const std::uint64_t b = eight_digits(load(p + 9, 4) | load(p + 14, 4) << 32);
    const std::uint64_t c = eight_digits(load(p + 19, 4) | load(p + 24, 4) << 32);
    const std::uint64_t d = eight_digits(load(p + 28, 8));
    if ((a | b | c | d) & kNotDigits) return std::nullopt;
    return IdKey{a << 32 | b, c << 32 | d};
}

Uuid uuid_of(const IdKey& key) {
    Uuid::Bytes bytes{};
    for (std::size_t b = 0; b < 8; ++b) {
        bytes[b] = static_cast<std::uint8_t>(key.hi >> (56 - 8 * b));
        bytes[8 + b] = static_cast<std::uint8_t>(key.lo >> (56 - 8 * b));
    }
    return Uuid(bytes);
}

const IdKey* IdBatch::add(std::string_view id) {
    if (const auto key = id_key(id)) return &keys_.emplace_back(*key);
    odd_.emplace_back(static_cast<std::uint32_t>(keys_.size()), std::string(id));
    keys_.push_back({});
    return nullptr;
}

void IdBatch::append(const IdBatch& more) {
    const auto base = static_cast<std::uint32_t>(keys_.size());
    keys_.insert(keys_.end(), more.keys_.begin(), more.keys_.end());
    for (const auto& [place, text] : more.odd_) odd_.emplace_back(base + place, text);
}

std::size_t IdTable::home(const IdKey& key) const {
    // the halves mixed (splitmix64's finaliser): generated ids differ in a few bits only
    std::uint64_t x = key.hi ^ (key.lo + 0x9e3779b97f4a7c15ULL + (key.hi << 6) + (key.hi >> 2));
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    // the high bits of the mixed word scaled to the table, which need not be a power of two
    return static_cast<std::size_t>((static_cast<unsigned __int128>(x) * cells_.size()) >> 64);
}

void IdTable::reserve(std::size_t ids) {
    if (4 * ids <= 3 * cells_.size()) return;
    // A table that grows takes half as many ids again: inserted one at a time, ids would otherwise
    // make it again every few dozen.
    const std::size_t size = cells_for(cells_.empty() ? ids : ids + ids / 2);
    std::vector<Cell> old = std::move(cells_);
    cells_.assign(size, Cell{});
    keyed_ = 0;
    for (const Cell& c : old)
        if (c.value != kNone) place(c.key(), c.value);
}

std::uint32_t IdTable::lookup(const IdKey& key) const {
    if (cells_.empty()) return kNone;
    for (std::size_t at = home(key);; at = next(at)) {
        const Cell& c = cells_[at];
        if (c.value == kNone || c.holds(key)) return c.value;
    }
}

std::uint32_t IdTable::place(const IdKey& key, std::uint32_t value) {
    for (std::size_t at = home(key);; at = next(at)) {
        Cell& c = cells_[at];
        if (c.value == kNone) {
            c.put(key);
            c.value = value;
            ++keyed_;
            return value;
        }
        if (c.holds(key)) return c.value;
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

IdTable::IdTable(const IdBatch& ids) {
    reserve(ids.keys_.size() - ids.odd_.size());
    each_prefetched(ids, [&](std::size_t i, const IdKey* key, const std::string* text) {
        const auto at = static_cast<std::uint32_t>(i);
        if (key) place(*key, at);
        else odd_.try_emplace(*text, at);
    });
    size_ = static_cast<std::uint32_t>(ids.keys_.size());
}

std::size_t IdTable::place_shared(const IdBatch& ids, std::uint32_t first) {
    // A cell is taken by setting its value to kBusy, then its key written and the value put:
    // another thread that meets it waits for the value before it compares the key.
    constexpr std::uint32_t kBusy = kNone - 1;
    std::size_t taken = 0;
    auto odd = ids.odd_.begin();
    const std::size_t n = ids.keys_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(&cells_[home(ids.keys_[i + kAhead])], 1);
        if (odd != ids.odd_.end() && odd->first == i) {
            ++odd;
            continue;
        }
        const IdKey& key = ids.keys_[i];
        const auto value = first + static_cast<std::uint32_t>(i);
        for (std::size_t at = home(key);; at = next(at)) {
            Cell& c = cells_[at];
            std::atomic_ref<std::uint32_t> held(c.value);
            std::uint32_t seen = held.load(std::memory_order_acquire);
            if (seen == kNone && held.compare_exchange_strong(seen, kBusy, std::memory_order_acquire)) {
                c.put(key);
                held.store(value, std::memory_order_release);
                ++taken;
                break;
            }
            while (seen == kBusy) seen = held.load(std::memory_order_acquire);
            if (!c.holds(key)) continue;
            // an equal id: the lower number stays, as the first of one batch does
            while (value < seen && !held.compare_exchange_weak(seen, value, std::memory_order_acq_rel)) {}
            break;
        }
    }
    return taken;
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
    std::vector<std::uint32_t> out(ids.keys_.size(), kNone);
    each_prefetched(ids, [&](std::size_t i, const IdKey* key, const std::string* text) {
        if (key) {
            // grown for an id that is new, not for the whole batch: one mostly of ids held already
            // (the rows of a link table) would double the table for nothing
            if (cells_for(keyed_ + 1) > cells_.size() && lookup(*key) == kNone) reserve(keyed_ + 1);
            out[i] = place(*key, size_);
        } else {
            out[i] = odd_.try_emplace(*text, size_).first->second;
        }
        if (out[i] == size_) ++size_;
    });
    return out;
}

std::size_t IdTable::memory_bytes() const { return cells_.capacity() * sizeof(Cell) + odd_.size() * 96; }

} // namespace catalog_core::db::library_cache
