#pragma once
// The editions mode's order kept with the connection: every live edition with a live lead work, in
// each order of the shelf, so that the set of editions a query selects is put in order by a lookup
// rather than by a sort in SQL over correlated title subqueries. Made per title language; this
// connection's own writes are followed row by row (the editions they touch are read again and put
// back in place), and a commit by another connection, or too many changes, makes it afresh.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/settings.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/library_cache_ids.hpp"
#include "catalog_core/kept/unfilled.hpp"

namespace catalog_core::db::library_cache {

// The edition `e`, its item at position 0, that item's work, and the root of that work: the lead work w.
inline constexpr std::string_view kLeadWork = " JOIN edition_item fi ON fi.edition_id = e.id AND fi.position = 0"
                                              " JOIN work fw ON fw.id = fi.work_id"
                                              " JOIN work w ON w.id = fw.root_id";

class Crew;

// One entry per edition and lead item (an edition with two items at position 0 has two, as the
// listing's join gives it twice). Entries are addressed by a slot that stays put while the order is
// kept; the slot of an edition read again is left empty and a new one taken.
class EditionOrder {
public:
    // Reads every live edition with a live lead work, its title sort key in `title_language`.
    static Result<EditionOrder> load(Database& db, std::string_view title_language);
    // What load reads, with what it is given: read ahead without the catalogue lock by the
    // warm-up (kept_rows::Ahead), whose rows load then takes instead of reading under it.
    static Result<kept_rows::Reading> first_reading(Database& db, std::string_view title_language);
    // The order made of that reading's rows (read ahead, and claimed), without a connection: what
    // load makes of the same rows. The rows are used up.
    static Result<EditionOrder> made_of(std::string_view title_language, const kept_rows::Reading& reading,
                                        std::vector<kept_rows::Rows>& rows);

    // The number of slots, empty ones included: the size of a selection.
    std::size_t size() const { return entries_.size(); }
    // The slots of an edition by its rowid.
    std::span<const std::uint32_t> by_rowid(std::int64_t rowid) const;
    // Whether the entry is on the shelf as the listing shows it without filters: on the shelf,
    // owned or lent, and (`outside` false) with some live root work inside the collection.
    bool plainly_shown(std::uint32_t i, bool outside) const {
        return entries_[i].shelved && (outside || entries_[i].inside);
    }
    // Whether some live root work of the entry's edition is inside the collection.
    bool inside_collection(std::uint32_t i) const { return entries_[i].inside; }

    // Whether every root its editions' items name is an id in the catalogue's form, so that
    // editions_with_roots can answer.
    bool knows_roots() const { return !odd_roots_; }
    // The rowids of the editions (with a live lead work) some item of which has a work whose
    // root is one of these, in rowid order.
    std::vector<std::int64_t> editions_with_roots(std::span<const IdKey> roots) const;

    // The entries marked in `selected` (one flag per slot) in the shelf's order for the sort.
    Result<std::vector<EditionId>> ordered(std::span<const char> selected, EditionSort sort, bool descending);

    // Reads the editions of these rowids again, as the tables now hold them, and puts them in place
    // in every order made so far.
    Result<void> refresh(Database& db, std::span<const std::int64_t> rowids);
    // Whether the empty slots and the texts they left weigh more than rebuilding would cost.
    bool worn() const { return dead_ > 1024 && dead_ > entries_.size() / 4; }

    std::size_t memory_bytes() const;
    // Of which the entries, and the texts.
    std::size_t entry_bytes() const { return entries_.capacity() * sizeof(Entry); }
    std::size_t text_bytes() const { return texts_.capacity(); }

private:
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    // 64 bytes: the flags in bits, an id not in the catalogue's form held apart (odd_ids_).
    struct Entry {
        std::int64_t rowid = 0;
        std::int64_t created_at = 0;
        EditionId parsed; // valid unless id_error
        Text key;         // shared by the entries of one lead work
        Text purchase;
        std::uint32_t roots = 0, root_count = 0; // in roots_: the roots of the works of the edition's items
        std::int32_t year = 0;
        bool has_year : 1 = false;
        bool has_key : 1 = false;
        bool has_purchase : 1 = false;
        bool shelved : 1 = false;
        bool inside : 1 = false;
        bool id_error : 1 = false;
        bool id_text : 1 = false; // its id's text is in odd_ids_
        bool dead : 1 = false;    // an empty slot
    };

    // A title sort's record of an entry (sort_slots).
    struct Keyed {
        std::uint64_t head = 0;
        std::uint64_t next = 0;
        std::int64_t created_at = 0;
        Text key;
        std::uint32_t slot = 0;
        std::int32_t year = 0;
        bool has_key = false;
        bool has_year = false;
    };
    using KeyedRoom = std::vector<Keyed, Unfilled<Keyed>>;
    struct SortRoom {
        KeyedRoom keyed, scratch;
        std::shared_ptr<Crew> crew;
    };
    struct Room;
    // Memory the making of an order writes, made on another thread for about this many editions
    // and items.
    static Room room_for(std::size_t editions, std::size_t items);

    struct Given {
        const kept_rows::Reading* reading = nullptr;
        std::vector<kept_rows::Rows>* rows = nullptr;
    };
    // Read on `db`, or made of rows given.
    static Result<EditionOrder> made(Database* db, std::string_view title_language, const Given* given);

    std::string_view text(Text t) const { return {texts_.data() + t.offset, t.size}; }
    Text keep(std::string_view value);
    // The text of an entry's id when it is not in the catalogue's form (id_text).
    std::string_view id_text(std::uint32_t slot) const;
    // The order of the ids' texts.
    int compare_ids(const Entry& x, const Entry& y) const;
    std::uint32_t slot_of(const Entry& e) const { return static_cast<std::uint32_t>(&e - entries_.data()); }
    // The listing's ORDER BY for the sort, term by term: whether x comes before y.
    bool before(const Entry& x, const Entry& y, EditionSort sort, bool descending) const;
    const std::vector<std::uint32_t>& order(EditionSort sort, bool descending);
    // `room`: the title sort's records and its merges' scratch, made ahead.
    void sort_slots(std::vector<std::uint32_t>& slots, EditionSort sort, bool descending, SortRoom room = {}) const;
    void sort_by_rowid(std::vector<std::uint32_t>& slots) const;

    std::string language_;
    // constructed in place by the threads that fill them
    std::vector<Entry, Unfilled<Entry>> entries_;
    std::vector<std::uint32_t> by_rowid_; // the live slots by rowid
    std::size_t dead_ = 0;
    std::string texts_; // sort keys (one per lead work), purchase dates and odd ids, one after the other
    std::vector<std::pair<std::uint32_t, Text>> odd_ids_; // (slot, id text) of the entries with id_text, by slot
    std::vector<IdKey> roots_;
    bool odd_roots_ = false; // some root is not an id in the catalogue's form
    std::map<std::pair<EditionSort, bool>, std::vector<std::uint32_t>> orders_;
    SortRoom first_sort_; // made ahead with the entries, for the first order asked
};

// Threads kept for the rounds of one piece of work: a thread started for every round costs about
// as much as a round of work on a library of 50,000 films.
class Crew {
public:
    // size - 1 threads, the caller of run the last
    explicit Crew(std::size_t size);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    // job(0) to job(n - 1), taken in turn by the crew and the caller; back when all are done. A
    // job must not run jobs itself.
    void run(std::size_t n, const std::function<void(std::size_t)>& job);

private:
    void work();
    void serve();

    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t jobs_ = 0, next_ = 0, left_ = 0, round_ = 0;
    bool stop_ = false;
    std::vector<std::jthread> threads_; // last: joined before the rest goes
};

// Sorts `items` as one sort would (equal items in no particular order): in parts at once on up to
// `threads` threads, then merged in rounds between `items` and `scratch` (made ahead at the same
// length, or made here), every round's merges cut among all the threads. `scratch` is left holding
// anything.
template <class T, class A, class Less, class Run = decltype(&at_once)>
void sort_merged_at_once(std::vector<T, A>& items, std::vector<T, A>& scratch, const Less& less, std::size_t threads,
                         const Run& run = &at_once) {
    constexpr std::size_t kLeast = 4096; // a shorter part sorts quicker than a thread starts
    const std::size_t n = items.size();
    std::size_t parts = 1;
    while (parts * 2 <= threads && n / (parts * 2) >= kLeast) parts *= 2;
    if (parts == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    scratch.resize(n);
    // run r of `runs` (a power of two no larger than parts) spans [start(r, runs), start(r + 1, runs))
    const auto start = [n](std::size_t r, std::size_t runs) { return n * r / runs; };
    run(parts, [&](std::size_t k) {
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(start(k, parts)),
                  items.begin() + static_cast<std::ptrdiff_t>(start(k + 1, parts)), less);
    });
    T* from = items.data();
    T* to = scratch.data();
    for (std::size_t runs = parts; runs > 1; runs /= 2) {
        const std::size_t per_pair = 2 * parts / runs; // threads that share one merge
        run(parts, [&](std::size_t t) {
            const std::size_t pair = t / per_pair, slice = t % per_pair;
            const T* a = from + start(2 * pair, runs);
            const std::size_t na = start(2 * pair + 1, runs) - start(2 * pair, runs);
            const T* b = from + start(2 * pair + 1, runs);
            const std::size_t nb = start(2 * pair + 2, runs) - start(2 * pair + 1, runs);
            // how many of the first d merged come from a: ties go to a, as std::merge has them
            const auto from_a = [&](std::size_t d) {
                std::size_t low = d > nb ? d - nb : 0, high = std::min(d, na);
                while (low < high) {
                    const std::size_t i = (low + high) / 2, j = d - i;
                    if (j > 0 && !less(b[j - 1], a[i])) low = i + 1;
                    else high = i;
                }
                return low;
            };
            const std::size_t d0 = (na + nb) * slice / per_pair, d1 = (na + nb) * (slice + 1) / per_pair;
            const std::size_t i0 = from_a(d0), i1 = from_a(d1);
            std::merge(a + i0, a + i1, b + (d0 - i0), b + (d1 - i1), to + start(2 * pair, runs) + d0, less);
        });
        std::swap(from, to);
    }
    if (from != items.data()) items.swap(scratch);
}

// The order of the connection's current contents in `title_language`: the kept one, brought up to
// date with this connection's writes since it was last used; else made afresh (and kept unless made
// inside a transaction).
Result<EditionOrder*> edition_order(Database& db, std::string_view title_language);

// An order made of rows read at `read_at` (EditionOrder::made_of), kept as the connection's first
// one, as edition_order would keep one it made now; false, nothing kept, when the connection is no
// longer at that state, is inside a transaction, or keeps an order already.
Result<bool> keep_edition_order(Database& db, std::string_view title_language, EditionOrder order,
                                const WriteStamp& read_at);

// Kept for the readers that write their own temporary rows: those never touch the edition order.
void restamp_editions(Database& db, const WriteStamp& before, const WriteStamp& after);

// Other memory that follows this connection's row changes through the same pre-update hook: the
// listener is told of each change to a table of the main schema, before it is made, and may read
// the row's old and new values (sqlite3_preupdate_old / _new); the rowids are the hook's (those of a
// table without rowids mean nothing). Its state lives as long as the hook.
using RowListener = void (*)(void* state, sqlite3* db, int op, std::string_view table, std::int64_t old_rowid,
                             std::int64_t new_rowid);
// Adds the listener once; true when the hook has been this connection's own, with the listener in
// it, since the previous call (false: changes may have gone unseen).
Result<bool> listen_to_rows(Database& db, RowListener listener, const std::shared_ptr<void>& state);

} // namespace catalog_core::db::library_cache
