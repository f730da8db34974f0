#pragma once
// The whole library's facet counts kept with the connection, as what each work and each edition
// adds to them. The connection's own writes are noted, through temporary triggers, by the ids of
// the works and editions they touch; the next count reads those records again and moves only their
// share. A commit by another connection, a change of the schema or too many records touched make
// the counts afresh.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache_ids.hpp"

namespace catalog_core::db::library_cache {

// A statement of the caller's read with a first count, on a reader of its own beside the count's
// and from the same state; nothing is read when no first count is made.
struct Along {
    std::string sql;
    kept_rows::Binds binds;
    // Given the rows on this thread as they come, while the count's later statements are still
    // read (and again should they all be read again); a failure fails the count.
    std::function<Result<void>(const kept_rows::Rows&)> taken;
};

class FacetTally {
public:
    // The dimensions counted. Those before `Outside` are counted over live top-level works, apart
    // for the works outside the collection; the others over every live row they name.
    enum class Dim : std::uint8_t {
        Works, Kind, Liked, Year, Unrated, Star, Seen, Matched, Watchlist, FreeText, Language,
        Outside, Country, Genre, Tag,
        Editions, Medium, EditionCountry, Packaging, Location, Publisher, Ownership, Nature, Form, Several,
        Resolution, Range, ThreeD, AudioLanguage, ObjectFormat, SubtitleLanguage,
    };

    using EachFn = std::function<void(std::string_view, std::int64_t)>;

    // Each value of a dimension with its count (above zero), the works outside the collection
    // included or not; in the order of the values (bytewise).
    void each(Dim dim, bool outside, const EachFn& fn) const { each_in(counts_, dim, outside, fn); }
    std::int64_t count(Dim dim, bool outside, std::string_view value = {}) const {
        return count_in(counts_, dim, outside, value);
    }

    // The counts of some top-level works alone, with the live editions holding any work whose root
    // is one of them; the works chosen are every work counted (the outside switch is not asked).
    class Scoped {
    public:
        void each(Dim dim, bool, const EachFn& fn) const { tally_->each_in(counts_, dim, true, fn); }
        std::int64_t count(Dim dim, bool, std::string_view value = {}) const {
            return tally_->count_in(counts_, dim, true, value);
        }

    private:
        friend class FacetTally;
        const FacetTally* tally_ = nullptr;
        std::vector<std::int64_t> counts_;
    };
    Scoped scoped(const std::vector<std::string>& works) const;

    // Every work and edition read from the tables (and `along`'s statement with them).
    static Result<FacetTally> load(Database& db, Along* along = nullptr);
    // The records of these ids read again (those gone add nothing any more).
    Result<void> reread(Database& db, const std::vector<std::string>& works, const std::vector<std::string>& editions);

    std::size_t memory_bytes() const;

private:
    struct Slot {
        Dim dim;
        bool outside;
        std::string value;
    };
    // A list of numbers per entry, kept one after the other: in 16 bits while every number fits,
    // as the slots of a library of fewer than 65,536 values do, which halves the largest part of
    // the tally; in 32 bits from the first number that does not.
    class Lists {
    public:
        // Every entry's list at once, from (entry, number) pairs in any order; the lists were empty.
        void fill(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, std::size_t entries);
        // fn(number) for each number of the entry's list, in order.
        template <class Fn>
        void each(std::uint32_t entry, Fn&& fn) const {
            if (entry >= spans_.size()) return;
            const Span s = spans_[entry];
            if (narrow_) {
                for (std::uint32_t i = 0; i < s.size; ++i) fn(std::uint32_t{small_[s.offset + i]});
            } else {
                for (std::uint32_t i = 0; i < s.size; ++i) fn(arena_[s.offset + i]);
            }
        }
        void assign(std::uint32_t entry, const std::vector<std::uint32_t>& list);
        void shrink();
        std::size_t memory_bytes() const;

    private:
        struct Span {
            std::uint32_t offset = 0;
            std::uint32_t size = 0;
        };
        template <class Arena>
        void assign_in(Arena& arena, std::uint32_t entry, const std::vector<std::uint32_t>& list);
        std::vector<Span> spans_;
        bool narrow_ = true;
        std::vector<std::uint16_t> small_; // while narrow_
        std::vector<std::uint32_t> arena_; // once not
        std::size_t unused_ = 0;
    };

    // What each record adds, as its list of slots; for editions also the roots of the works they
    // hold, as entries of the works.
    class Shares {
    public:
        std::uint32_t entry(std::string_view id) { return ids_.insert(id); }
        // The entry of each id of the batch, by its place in it; new ones made.
        std::vector<std::uint32_t> entries(const IdBatch& ids) { return ids_.insert(ids); }
        std::optional<std::uint32_t> find(std::string_view id) const;
        // The entry of each id of the batch, IdTable::kNone for those with none.
        std::vector<std::uint32_t> find(const IdBatch& ids) const { return ids_.find(ids); }
        std::size_t size() const { return ids_.size(); }
        void reserve(std::size_t ids) { ids_.reserve(ids); }
        // The lists made so far packed, to hold no more memory than they need.
        void settle();
        std::size_t memory_bytes() const;

        Lists slots;
        Lists links;

    private:
        IdTable ids_;
    };

    std::uint32_t slot(Dim dim, bool outside, std::string_view value);
    struct Read; // the rows of one statement, gathered
    using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    Result<void> run(Database& db, bool all, const std::string& works, const std::string& editions,
                     Pairs& work_slots, Pairs& edition_slots, Pairs& edition_links, Along* along = nullptr);
    void apply(Lists& lists, bool counted, Pairs& pairs, const std::vector<std::uint32_t>& entries);
    void each_in(const std::vector<std::int64_t>& counts, Dim dim, bool outside, const EachFn& fn) const;
    std::int64_t count_in(const std::vector<std::int64_t>& counts, Dim dim, bool outside, std::string_view value) const;

    static std::string slot_key(Dim dim, bool outside, std::string_view value);

    std::vector<Slot> slots_;
    std::unordered_map<std::string, std::uint32_t> slot_of_;
    std::vector<std::vector<std::uint32_t>> by_dim_; // the slots of each dimension
    std::string key_;
    std::vector<std::int64_t> counts_;
    Shares works_;
    Shares editions_;
};

// The tally of the connection's current contents; none inside a transaction (whose writes may
// still be rolled back) or where the writes cannot be watched: the caller counts with statements.
// When the tally is made afresh, `along`'s statement is read with it; when a FacetMaking of the
// connection's current state is under way, it is waited for and its tally kept instead.
Result<const FacetTally*> facet_tally(Database& db, Along* along = nullptr);

// A first tally made without the catalogue lock, on a connection of its own to the same file, for
// `db` to keep: begun under the lock, made meanwhile, and kept under the lock again only when `db`
// still has the write stamp and schema it had when this began (nothing was written in between, so
// the state read is the state kept).
class FacetMaking {
public:
    // None when there is nothing to make: a tally kept already, a transaction open, no file.
    static Result<std::optional<FacetMaking>> begin(Database& db);
    FacetMaking(FacetMaking&&) noexcept;
    FacetMaking& operator=(FacetMaking&&) noexcept;
    ~FacetMaking(); // a facet_tally still waiting counts for itself

    // Without the lock, once.
    Result<void> make();
    // Under the lock: whether the tally is kept now; false, and nothing kept, when something was
    // written since begin, a tally was kept meanwhile or facet_tally took this one.
    Result<bool> keep(Database& db);

    struct Flight;

private:
    FacetMaking() = default;
    std::shared_ptr<Flight> flight_;
};

} // namespace catalog_core::db::library_cache
