#pragma once
// Numbers by text in one flat table, for the memory made of whole tables at once (the census, the
// value lists), where every child row finds its parent by the parent's text id: a node-based map
// pays an allocation per id and a cache miss per look. The texts are not copied: they must outlive
// the table (views into the rows read).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace catalog_core::db {

class TextSlots {
public:
    explicit TextSlots(std::size_t expected = 0) { grow(expected); }

    // Adds `key` with `value` unless it is there already; false then (the first value stays).
    bool emplace(std::string_view key, std::uint32_t value) {
        if ((used_ + 1) * 2 > slots_.size()) grow(used_ + 1);
        const std::uint64_t h = hash(key);
        Slot& s = probe(key, h);
        if (s.data) return false;
        // an empty view may have no address, and no address marks an empty slot
        s = {key.data() ? key.data() : "", static_cast<std::uint32_t>(key.size()), value, static_cast<std::uint32_t>(h >> 32)};
        ++used_;
        return true;
    }

    // Adds `key` or gives it `value` in place of the one it had.
    void assign(std::string_view key, std::uint32_t value) {
        if (!emplace(key, value)) probe(key, hash(key)).value = value;
    }

    std::optional<std::uint32_t> find(std::string_view key) const {
        const Slot& s = const_cast<TextSlots*>(this)->probe(key, hash(key));
        if (!s.data) return std::nullopt;
        return s.value;
    }

    std::size_t size() const { return used_; }

    // Eight bytes at a time, each folded in by a multiply: ids are long texts whose last bytes
    // differ (random), so every byte counts.
    static std::uint64_t hash(std::string_view key) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
        const char* p = key.data();
        std::size_t n = key.size();
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        std::uint64_t w = 0;
        if (n > 0) std::memcpy(&w, p, n);
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }

private:
    struct Slot {
        const char* data = nullptr; // null: empty
        std::uint32_t size = 0;
        std::uint32_t value = 0;
        std::uint32_t high = 0; // the hash's upper half, compared before the bytes
    };

    // The slot holding `key`, or the empty one where it would go.
    Slot& probe(std::string_view key, std::uint64_t h) {
        const std::size_t mask = slots_.size() - 1;
        const auto high = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.data) return s;
            if (s.high == high && s.size == key.size() && std::memcmp(s.data, key.data(), key.size()) == 0) return s;
        }
    }

    void grow(std::size_t wanted) {
        std::size_t size = 16;
        while (size < wanted * 2) size *= 2;
        if (size <= slots_.size()) return;
        std::vector<Slot> old(size);
        old.swap(slots_);
        for (const Slot& s : old) {
            if (!s.data) continue;
            probe(std::string_view(s.data, s.size), hash(std::string_view(s.data, s.size))) = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

} // namespace catalog_core::db
