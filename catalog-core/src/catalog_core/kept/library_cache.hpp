#pragma once
// kept/: memory made of the tables and kept with one connection (the listing's orders, the facet
// counts, the editions' orders, the census, and the readings made ahead for them);
// the repositories in db/ ask it and fall back to SQL. Its rules, for every file here:
// - The write stamp (WriteStamp below: the connection's count of changed rows and the file's
//   data_version) is what a kept value was made for. A value whose stamp is the connection's
//   current one is the answer as it stands.
// - This connection's own writes are noted as they happen (temporary triggers, the pre-update
//   hook) and the next ask reads only the rows they touched again. A value is dropped and made
//   afresh when another connection committed (data_version moved), when too much was noted, when
//   the hook or the triggers were lost, or when the schema changed.
// - Nothing is kept from inside a transaction (may_keep): a write there may still be rolled back.
//   An ask inside one is answered from the tables and the kept value waits for after.
// - A read may be taken only of the state the value is for: readings made on other connections
//   (at once, or ahead without the catalogue lock) begin while the lock is held, and their rows
//   are used only when the stamp they were read at is still the connection's; otherwise they are
//   read again here.
//
// Memory the library views keep with their connection: every live top-level work in each order of
// the listing (so that a filtered set of works is put in order by a lookup rather than a sort in
// SQL), and the facet counts of the whole library. Both are made from the tables and thrown away as
// soon as anything has been written since, by this connection or by another one (the write stamp).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/settings.hpp"
#include "catalog_core/domain/ids.hpp"

namespace catalog_core::db::kept_rows {
class Rows;
}

namespace catalog_core::db::library_cache {

// What the database holds, as far as this connection can tell: the rows it has changed so far
// (rolled back ones included) and the version of the file that other connections' commits raise.
struct WriteStamp {
    std::int64_t changes = -1;
    std::int64_t data_version = -1;
    bool operator==(const WriteStamp&) const = default;
};
Result<WriteStamp> write_stamp(Database& db);

// A value made for one write stamp may be kept when it was made outside a transaction: a change
// rolled back later leaves the count of changes where it was.
bool may_keep(Database& db);

// The connections a kept order or count made afresh is read on at once: its statements are many
// and short, so up to eight, as long as there are cores for them.
std::size_t first_readers();

// Jobs 0 to `jobs` - 1 run at once, each on a thread of its own and the first on this one (as
// does one whose thread cannot start); all done on return.
void at_once(std::size_t jobs, const std::function<void(std::size_t)>& job);

// `items` sorted by `less`, a long vector in parts sorted at once on up to `threads` threads and
// then merged: the same order as one sort wherever `less` leaves no two items unordered that
// differ in what is made of them.
template <class T, class Allocator, class Less>
void sort_at_once(std::vector<T, Allocator>& items, const Less& less, std::size_t threads) {
    constexpr std::size_t kLeast = 8192; // a shorter part sorts quicker than a thread starts
    std::size_t parts = 1;
    while (parts * 2 <= threads && items.size() / (parts * 2) >= kLeast) parts *= 2;
    const auto at = [&](std::size_t k) { return items.begin() + static_cast<std::ptrdiff_t>(items.size() * k / parts); };
    at_once(parts, [&](std::size_t k) { std::sort(at(k), at(k + 1), less); });
    for (std::size_t width = 1; width < parts; width *= 2)
        at_once(parts / (2 * width), [&](std::size_t j) {
            const std::size_t k = j * 2 * width;
            std::inplace_merge(at(k), at(k + width), at(k + 2 * width), less);
        });
}

// A statement over a long table as up to `parts` statements over ranges of its rowids, in rowid
// order, to be read at once: `made` gives the statement of a condition on `rowid` (a column name).
// The first and the last range are open, so a row written after the bounds were read is in one
// range all the same.
Result<std::vector<std::string>> rowid_ranges(Database& db, std::string_view table, std::int64_t parts,
                                              const std::string& rowid,
                                              const std::function<std::string(const std::string&)>& made);

// The top-level works, in the order of their rowids, with what the orders compare; those deleted
// or moved below another work since the order was made stay as entries that no order lists.
class WorkOrder {
public:
    static constexpr std::size_t kLanguages = 2; // title languages kept at once, the latest used

    // What load reads: statements over the works (the first `work_parts`) and over their titles,
    // with kLanguageBind bound to the title language. Read ahead without the lock by the warm-up,
    // whose rows load then takes (kept_rows::Ahead) instead of reading under it.
    struct Reading {
        std::vector<std::string> statements;
        std::size_t work_parts = 0;
    };
    static constexpr std::string_view kLanguageBind = ":lang";
    static Result<Reading> first_reading(Database& db);

    // Reads every live top-level work, with its title sort key in `title_language`.
    static Result<WorkOrder> load(Database& db, std::string_view title_language);
    // Reads only the works of these rowids (sorted, distinct) that are live and at the top level:
    // enough to put a few works in order without reading them all.
    static Result<WorkOrder> load_rows(Database& db, std::string_view title_language,
                                       std::span<const std::int64_t> rowids);

    // The live top-level works that also meet `conditions` (on `w`, each after " AND ", given
    // `binds`), read as load_rows reads them, the table's rowid ranges at once: a selection put in
    // order by itself, without the order of every work. Conditions that name a set of works by id
    // are better read once than once per range.
    static Result<WorkOrder> load_where(Database& db, std::string_view title_language, const std::string& conditions,
                                        const std::vector<std::pair<std::string, Param>>& binds);

    // The live top-level works whose search entries match this full-text query, read as load_rows
    // reads them; none when more than `most` entries match.
    static Result<std::optional<WorkOrder>> load_matched(Database& db, std::string_view title_language,
                                                         const std::string& match, std::size_t most);

    std::size_t size() const { return works_.size(); }
    std::int64_t rowid(std::uint32_t i) const { return works_[i].rowid; }
    // The position of a work by its rowid.
    std::optional<std::uint32_t> by_rowid(std::int64_t rowid) const;
    bool live(std::uint32_t i) const { return works_[i].live; }
    bool outside_collection(std::uint32_t i) const { return works_[i].outside; }

    // The works at these positions (distinct) in the listing's order for the sort and title
    // language, those outside the collection after the others; deleted ones left out.
    Result<std::vector<WorkId>> ordered(Database& db, std::vector<std::uint32_t> positions, LibrarySort sort,
                                        bool descending, std::string_view title_language);

    // Every live work in that order, those outside the collection only when `outside_too`.
    Result<std::vector<WorkId>> listed(Database& db, bool outside_too, LibrarySort sort, bool descending,
                                       std::string_view title_language);

    // The positions of the works whose search entries match this full-text query (works below
    // the top level found by it are left out; deleted ones may be in it). The entries a search
    // finds are looked up and kept until they would be many, and then all are read.
    Result<std::vector<std::uint32_t>> found(Database& db, const std::string& match);
    // The search entries were written: which work each one belongs to is read again when needed.
    void forget_entries() {
        entries_ = {};
        entries_read_ = false;
    }
    // Every search entry, as rows (rowid, work id) in parts that follow one another in rowid
    // order, read at the state the order is of: which work each one belongs to, kept.
    Result<void> keep_entries(std::span<const kept_rows::Rows> parts);
    bool entries_known() const { return entries_read_; }

    // The bytes this order holds, for the benchmarks.
    std::size_t memory_bytes() const;

    // The works of these rowids (sorted, distinct) read again, in every title language kept, and
    // moved to their new places in every order made. False when the order cannot follow: a work
    // added below the last rowid, or too much of the text kept gone stale.
    Result<bool> refresh(Database& db, std::span<const std::int64_t> rowids);

private:
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    // 48 bytes: an id in the catalogue's form is held as its bits alone, any other in odd_ids_.
    struct Work {
        std::int64_t rowid = 0;
        std::int64_t created_at = 0;
        WorkId parsed; // the id read once; valid unless id_error
        std::int32_t year = 0;
        std::int32_t rating = 0;
        bool has_year = false;
        bool has_rating = false;
        bool outside = false;
        bool id_error = false;
        bool id_text = false; // its id's text is in odd_ids_
        bool live = true;     // live and at the top level
    };
    static_assert(sizeof(Work) == 48);
    struct Language {
        std::string code;
        std::string keys; // the title sort keys, one after the other
        std::vector<Text> key_of;
        std::vector<std::uint64_t> head; // each key's first 8 bytes as a big-endian number, which most comparisons settle
        std::map<std::pair<LibrarySort, bool>, std::vector<std::uint32_t>> orders;
    };

    class KeyChooser;
    struct Piece;

    static std::string_view text(const std::string& arena, Text t) { return {arena.data() + t.offset, t.size}; }
    Result<Language*> language(Database& db, std::string_view code);
    Result<void> read_entries(Database& db);
    struct EntryWalk;
    // The entries the walks found, in rowid order, kept with their works; an error when the
    // walks' parts do not follow one another.
    Result<void> settle_entries(std::vector<EntryWalk>& walks);
    // The entries of these rowids (sorted, distinct, none known yet) looked up and kept.
    Result<void> learn_entries(Database& db, std::span<const std::int64_t> entries);
    // The position an entry of the work `id` belongs to when it is the work of rowid `entry`
    // (the usual case: entries and works written together), else none.
    std::optional<std::uint32_t> same_rowid(std::int64_t entry, std::string_view id) const;
    Result<std::vector<WorkId>> ids_at(std::span<const std::uint32_t> positions) const;
    const std::vector<std::uint32_t>& order(Language& language, LibrarySort sort, bool descending);
    // Live positions put in the listing's order.
    void sort_positions(const Language& language, LibrarySort sort, bool descending,
                        std::vector<std::uint32_t>& positions) const;
    int compare(const Language& language, LibrarySort sort, bool descending, std::uint32_t a, std::uint32_t b) const;
    int compare_ids(std::uint32_t a, std::uint32_t b) const;
    static Text append(std::string& arena, std::string_view value);
    template <class Row>
    static Result<void> read_values(const Row& row, Work& w); // rowid and the values of columns 2 to 5
    static void set_key(Language& language, std::uint32_t i, std::string_view key);
    // The id of the work at position `at`.
    void set_id(std::uint32_t at, Work& w, std::string_view id);
    // The id's text, written into `written` unless held apart.
    std::string_view id_text(std::uint32_t i, std::array<char, 36>& written) const;
    bool id_is(std::uint32_t i, std::string_view id) const;
    // A row read as load_rows reads it (its sort key in column 6), kept after the others.
    template <class Row>
    Result<void> add_read(Language& language, const Row& row);

    std::vector<Work> works_;
    std::unordered_map<std::uint32_t, std::string> odd_ids_; // by position, of the works with id_text
    std::list<Language> languages_; // the latest used first
    std::size_t stale_bytes_ = 0;   // texts of the arenas that no work points at any more
    // search entries as (entry rowid, position), by entry: those searches found so far (kNoWork
    // for an entry of no work kept), or, once read, every entry of a work kept
    static constexpr std::uint32_t kNoWork = 0xFFFFFFFFu;
    std::vector<std::pair<std::int64_t, std::uint32_t>> entries_;
    bool entries_read_ = false;
};

// The order of the connection's current contents: the kept one when nothing was written since it
// was made, or moved to follow this connection's writes to works and titles since then (noted by
// temporary triggers, which see every row a statement changes), else made afresh: after another
// connection's commit, after very many works written at once, or inside a transaction (where it
// is not kept, and the kept one is left for after). With `make` false, null instead of an order
// made afresh.
Result<WorkOrder*> work_order(Database& db, std::string_view title_language, bool make = true);

// Lets go of the kept order and of the temporary triggers that note this connection's writes for it,
// before a long run of writes that changes where temporary data goes (which drops every temporary
// trigger); the next listing makes both again. False, with nothing changed, inside a transaction or
// while the connection holds temporary triggers or views of anyone else's.
Result<bool> release_watch(Database& db);

// The statements that read every search entry, in parts of rowids whose bounds the readers work out,
// for a reading ahead of the catalogue lock.
std::vector<std::string> search_entry_statements();
// Whether the kept order knows which work every search entry belongs to, or no order is kept to know it.
bool search_entries_known(Database& db);
// The rows of those statements, read at `read_at`, given to the kept order when it is of that state
// and nothing was written since; false, with nothing kept, otherwise.
Result<bool> keep_search_entries(Database& db, std::span<const kept_rows::Rows> rows, const WriteStamp& read_at);

// After a reader's own writes to temporary tables (between `before` and `after`): the orders kept
// for `before` still hold.
void restamp(Database& db, const WriteStamp& before, const WriteStamp& after);

} // namespace catalog_core::db::library_cache
