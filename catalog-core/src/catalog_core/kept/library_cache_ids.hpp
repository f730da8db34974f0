#pragma once
// Text ids to numbers, for the joins the kept orders and counts make in memory rather than by text
// id in SQL. An id in the form the catalogue writes (36 characters: lower-case hexadecimal digits
// and four hyphens) is held as its 128 bits in one open-addressed array; any other text, which no
// id of that form equals, in a map of its own. Ids gathered in a batch are looked up together: a
// lookup is a wait on memory, and those of a batch overlap. The table is kept with the counts for
// as long as the connection lives: its cells are 20 bytes and up to three quarters of them used.
#include <algorithm>
#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::db::library_cache {

struct IdKey {
    std::uint64_t hi = 0, lo = 0;
    auto operator<=>(const IdKey&) const = default;
};

// The 128 bits of an id in the catalogue's form; none for any other text.
std::optional<IdKey> id_key(std::string_view id);
// The id whose text gave these bits, without reading the text again.
Uuid uuid_of(const IdKey& key);

// Ids read one by one, to be looked up together; each has its place in the batch.
class IdBatch {
public:
    // The id's 128 bits as held, valid until the next add; null for an id not in the catalogue's form.
    const IdKey* add(std::string_view id);
    // The ids of another batch after these, in their order.
    void append(const IdBatch& more);
    std::size_t size() const { return keys_.size(); }

private:
    friend class IdTable;
    std::vector<IdKey> keys_;                               // by place; zero for the others
    std::vector<std::pair<std::uint32_t, std::string>> odd_; // the others by place, in order
};

class IdTable {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    IdTable() = default;
    // The ids of a batch numbered by their place in it; of two equal ids the first keeps its place.
    explicit IdTable(const IdBatch& ids);
    // The ids of several batches, the ranges of one table, numbered by their place in the whole
    // (batch k's first id numbered firsts[k]), the batches put in at once by `at_once(n, job)`
    // running job(0) to job(n - 1): the same numbers as one batch of them all would have.
    template <class AtOnce>
    IdTable(std::span<const IdBatch* const> batches, std::span<const std::uint32_t> firsts, const AtOnce& at_once) {
        std::size_t keyed = 0;
        for (const IdBatch* b : batches) keyed += b->keys_.size() - b->odd_.size();
        cells_.assign(cells_for(keyed), Cell{});
        std::atomic<std::size_t> placed{0};
        at_once(batches.size(), [&](std::size_t k) { placed += place_shared(*batches[k], firsts[k]); });
        keyed_ = placed;
        for (std::size_t k = 0; k < batches.size(); ++k) {
            for (const auto& [place, text] : batches[k]->odd_) odd_.try_emplace(text, firsts[k] + place);
            size_ = std::max<std::uint32_t>(size_, firsts[k] + static_cast<std::uint32_t>(batches[k]->keys_.size()));
        }
    }

    std::uint32_t find(std::string_view id) const;
    // The number of each id of the batch, by its place; kNone for the ids not held.
    std::vector<std::uint32_t> find(const IdBatch& ids) const;
    // The number of the id, the next one when it is new.
    std::uint32_t insert(std::string_view id);
    // The number of each id of the batch, the new ones numbered in turn.
    std::vector<std::uint32_t> insert(const IdBatch& ids);

    // Room made at once for this many ids with the form above, so that a table filled by many
    // inserts is not made again as it grows.
    void reserve(std::size_t ids);

    // The numbers given so far.
    std::size_t size() const { return size_; }
    std::size_t memory_bytes() const;

private:
    // The key as four words rather than two 64-bit halves: 20 bytes a cell instead of 24.
    struct Cell {
        std::uint32_t words[4] = {};
        std::uint32_t value = kNone;
        IdKey key() const {
            IdKey k;
            std::memcpy(&k, words, sizeof k);
            return k;
        }
        bool holds(const IdKey& k) const {
            const IdKey mine = key();
            return mine.hi == k.hi && mine.lo == k.lo;
        }
        void put(const IdKey& k) { std::memcpy(words, &k, sizeof k); }
    };
    static_assert(sizeof(Cell) == 20 && sizeof(IdKey) == 16);
    // The cells for this many ids: a multiple of 64, at most three quarters of it used. (A power
    // of two would leave up to five eighths of the kept table empty.)
    static std::size_t cells_for(std::size_t ids) { return std::max<std::size_t>(64, (4 * ids + 3 * 64 - 1) / (3 * 64) * 64); }
    std::size_t next(std::size_t at) const { return at + 1 == cells_.size() ? 0 : at + 1; }
    std::size_t home(const IdKey& key) const;
    std::uint32_t lookup(const IdKey& key) const;
    // The value of the key, `value` when it had none.
    std::uint32_t place(const IdKey& key, std::uint32_t value);
    // The ids of the form above in the batch placed from `first` on, alongside other threads
    // placing theirs in the same table (made large enough before); the count of cells taken.
    std::size_t place_shared(const IdBatch& ids, std::uint32_t first);
    template <class Each>
    void each_prefetched(const IdBatch& ids, Each&& each) const;

    std::vector<Cell> cells_; // as cells_for makes them, at most three quarters used
    std::unordered_map<std::string, std::uint32_t> odd_;
    std::size_t keyed_ = 0;
    std::uint32_t size_ = 0;
};

} // namespace catalog_core::db::library_cache
