#pragma once
// Numbers by text in one flat table, for the memory made of whole tables at once (the census),
// where every child row finds its parent by the parent's text id: a node-based map pays an
// allocation per id and a cache miss per look. The texts are not copied: they must outlive the
// table (views into the rows read).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace catalog_core::db {

class TextSlots {
public:
    explicit TextSlots(std::size_t expected = 0) { grow(expected); }

    // Adds `key` with `value` unless it is there already; false then (the first value stays).
    bool emplace(std::string_view key, std::uint32_t value) { return emplace_hashed(key, hash(key), value); }

    // The same with hash(key) given.
    bool emplace_hashed(std::string_view key, std::uint64_t h, std::uint32_t value) {
        if ((used_ + 1) * 2 > slots_.size()) grow(used_ + 1);
        Slot& s = probe(key, h);
        if (s.data) return false;
        // an empty view may have no address, and no address marks an empty slot
        s = {key.data() ? key.data() : "", static_cast<std::uint32_t>(key.size()), value, static_cast<std::uint32_t>(h >> 32)};
        ++used_;
        return true;
    }

    // Adds `key` or gives it `value` in place of the one it had.
    void assign(std::string_view key, std::uint32_t value) { assign_hashed(key, hash(key), value); }
    void assign_hashed(std::string_view key, std::uint64_t h, std::uint32_t value) {
        if (!emplace_hashed(key, h, value)) probe(key, h).value = value;
    }

    std::optional<std::uint32_t> find(std::string_view key) const { return find_hashed(key, hash(key)); }
    std::optional<std::uint32_t> find_hashed(std::string_view key, std::uint64_t h) const {
        const Slot& s = const_cast<TextSlots*>(this)->probe(key, h);
        if (!s.data) return std::nullopt;
        return s.value;
    }

    std::size_t size() const { return used_; }
    std::size_t memory_bytes() const { return slots_.capacity() * sizeof(Slot); }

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

// Texts numbered in the order given, for parents whose child rows mostly come in the parents' own
// order: a look first tries the last text found and the few after it, which lie side by side, and
// only then the table. Duplicates turn the first tries off, so that the table's choice holds.
class TextsInOrder {
public:
    explicit TextsInOrder(std::size_t expected = 0, bool last_wins = false) : last_wins_(last_wins) {
        at_.emplace_back(expected);
        texts_.reserve(expected);
    }

    void add(std::string_view text) {
        const auto n = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(text);
        const std::uint64_t h = TextSlots::hash(text);
        TextSlots& at = at_[shard(h)];
        if (at.emplace_hashed(text, h, n)) return;
        unique_ = false;
        if (last_wins_) at.assign_hashed(text, h, n);
    }

    // Every text of `texts` added in its order, into a table still empty: the table made in
    // `parts` (a power of two) by texts' hashes, `at_once(parts, job)` running job(0) to
    // job(parts - 1) each on a thread of its own. Each part takes its texts in the order given,
    // so that the same text wins as when they are added one by one.
    template <class AtOnce>
    void add_all(std::span<const std::string_view> texts, std::size_t parts, const AtOnce& at_once) {
        if (!texts_.empty() || parts < 2 || (parts & (parts - 1)) != 0 || texts.size() < parts * 4096) {
            for (const auto text : texts) add(text);
            return;
        }
        texts_.assign(texts.begin(), texts.end());
        std::vector<std::uint64_t> hashes(texts.size());
        at_once(parts, [&](std::size_t k) {
            for (std::size_t i = texts.size() * k / parts; i < texts.size() * (k + 1) / parts; ++i)
                hashes[i] = TextSlots::hash(texts[i]);
        });
        at_.clear();
        shift_ = 64;
        for (std::size_t n = parts; n > 1; n /= 2) --shift_;
        for (std::size_t k = 0; k < parts; ++k) at_.emplace_back(texts.size() / parts + texts.size() / (parts * 4));
        std::vector<char> twice(parts, 0);
        at_once(parts, [&](std::size_t k) {
            TextSlots& at = at_[k];
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (shard(hashes[i]) != k) continue;
                if (at.emplace_hashed(texts[i], hashes[i], static_cast<std::uint32_t>(i))) continue;
                twice[k] = 1;
                if (last_wins_) at.assign_hashed(texts[i], hashes[i], static_cast<std::uint32_t>(i));
            }
        });
        unique_ = std::find(twice.begin(), twice.end(), 1) == twice.end();
    }

    std::optional<std::uint32_t> find(std::string_view text) { return find_near(text, last_); }

    // The same with the last text found kept by the caller, for looks from several threads at once.
    std::optional<std::uint32_t> find_near(std::string_view text, std::size_t& last) const {
        if (unique_) {
            const std::size_t end = std::min(texts_.size(), last + kNear);
            for (std::size_t i = last; i < end; ++i)
                if (texts_[i] == text) {
                    last = i;
                    return static_cast<std::uint32_t>(i);
                }
        }
        const std::uint64_t h = TextSlots::hash(text);
        const auto found = at_[shard(h)].find_hashed(text, h);
        if (found) last = *found;
        return found;
    }

    std::size_t size() const { return texts_.size(); }

private:
    static constexpr std::size_t kNear = 4;
    std::size_t shard(std::uint64_t h) const { return shift_ >= 64 ? 0 : static_cast<std::size_t>(h >> shift_); }

    std::vector<std::string_view> texts_;
    std::vector<TextSlots> at_; // one table, or parts of it by the hashes' top bits
    unsigned shift_ = 64;
    std::size_t last_ = 0;
    bool last_wins_ = false;
    bool unique_ = true;
};

// Texts numbered in the order first seen, each held once. The table points into texts that never
// move (a deque's elements stay put, also when it is moved), so it may not be copied.
class TextNames {
public:
    TextNames() = default;
    TextNames(TextNames&&) = default;
    TextNames& operator=(TextNames&&) = default;
    TextNames(const TextNames&) = delete;
    TextNames& operator=(const TextNames&) = delete;

    std::uint32_t id(std::string_view text) {
        if (const auto found = at_.find(text)) return *found;
        const auto id = static_cast<std::uint32_t>(texts_.size());
        at_.emplace(texts_.emplace_back(text), id);
        return id;
    }
    std::optional<std::uint32_t> find(std::string_view text) const { return at_.find(text); }
    const std::string& operator[](std::size_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }
    std::size_t memory_bytes() const {
        std::size_t n = at_.memory_bytes();
        for (const auto& t : texts_) n += t.capacity() + sizeof(std::string);
        return n;
    }

private:
    std::deque<std::string> texts_;
    TextSlots at_;
};

} // namespace catalog_core::db
