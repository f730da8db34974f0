// The pre-update hook is declared by sqlite3.h only when asked for; Debian's SQLite has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "catalog_core/kept/collection_census.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "catalog_core/kept/text_slots.hpp"

namespace catalog_core::db::stats_repo {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The ranges in the order of the answer, each with its test on one video track.
constexpr std::array<std::string_view, 5> kRangeKeys = {"dolby_vision", "hdr10_plus", "hdr10", "hlg", "sdr"};
constexpr std::string_view kRangeTests = "dolby_vision = 1, hdr10_plus = 1, hdr10 = 1, hlg = 1,"
                                         " (hdr10 = 0 AND hdr10_plus = 0 AND dolby_vision = 0 AND hlg = 0)";

// The census' passes in the order they are taken, each needing only those before it: the works
// early, so that they are read and tabled while the tracks are read, and the items wait for neither.
enum Pass { Editions, Works, Discs, Videos, Audios, Items, Passes };

// Made afresh, each table is read in this many ranges of its rowids at once, taken one after the
// other in rowid order as one pass would be: the first rows are taken while the rest are read.
constexpr int kParts = 4;

// What one edition adds to the census: 40 bytes, its lists in the pool.
struct Entry {
    std::int64_t rowid = 0;
    std::uint32_t ownership = kNone, nature = kNone, medium = kNone, packaging = kNone;
    // where its resolutions, then its object formats, then its roots start in the pool; they end
    // where the next entry's start (the pool is only added to, in the entries' order)
    std::uint32_t lists = 0;
    std::int32_t discs = 0;
    std::uint8_t ranges = 0; // bit p: some video track in the range p of kRangeKeys
    bool live : 1 = false, collected : 1 = false, slipcover : 1 = false, dead : 1 = false;
};

static_assert(sizeof(Entry) == 40);

// A value of the pool: what it is in its two top bits, a name or a root's slot below them.
enum Listed : std::uint32_t { Resolution = 0, Format = 1, RootSlot = 2 };
constexpr std::uint32_t listed(Listed what, std::uint32_t value) { return (std::uint32_t{what} << 30) | value; }

// A top-level work that some item's work names as its root.
struct Root {
    std::int64_t rowid = 0; // the work's
    std::uint32_t kind = kNone;
    bool live = false;
};

class Census {
public:
    // Every edition, or (rowids given) the editions of these rowids, read into new entries.
    Result<void> load(Database& db, const std::string* rowids);
    // The same from the rows of census_statements(rowids) read elsewhere (the first of `read`).
    Result<void> take(const std::vector<kept_rows::Rows>& read, const std::string* rowids);
    // The editions of these rowids read again.
    Result<void> refresh(Database& db, std::span<const std::int64_t> rowids);
    // Whether the entries written over weigh more than making them afresh would cost.
    bool worn() const { return dead_ > 1024 && dead_ > entries_.size() / 2; }
    CollectionStatistics answer() const;
    std::size_t memory_bytes() const;

private:
    struct Taking;
    Result<void> take_piece(Taking& t, std::size_t statement);
    Result<void> join_piece(Taking& t, std::size_t statement);
    Result<void> join_items(Taking& t, std::size_t statement);
    void finish(Taking& t);
    std::uint32_t name(std::string_view text);
    // The slot of the root of that work's rowid, given its state; `fresh`: the census is being made
    // afresh, where each root comes once.
    std::uint32_t root(std::int64_t rowid, std::uint32_t kind, bool live, bool fresh);

    std::vector<Entry> entries_;
    // The live slot of a rowid: those of the first, full load are in rowid order and found by a
    // search; those read again after writes are in the map.
    std::optional<std::uint32_t> slot_of(std::int64_t rowid) const;
    std::uint32_t sorted_ = 0; // the slots in rowid order
    std::unordered_map<std::int64_t, std::uint32_t> by_rowid_;
    std::size_t dead_ = 0;
    std::vector<std::uint32_t> pool_; // names of resolutions and formats, slots of roots (listed())
    TextNames names_;
    std::vector<Root> roots_;
    // the roots by their works' rowids: those of the census made afresh in a sorted list, those
    // added after in the map
    std::vector<std::uint32_t> root_sorted_;
    std::unordered_map<std::int64_t, std::uint32_t> root_added_;
};

std::uint32_t Census::name(std::string_view text) {
    return names_.id(text);
}

std::uint32_t Census::root(std::int64_t rowid, std::uint32_t kind, bool live, bool fresh) {
    if (!fresh) {
        std::optional<std::uint32_t> slot;
        if (const auto it = root_added_.find(rowid); it != root_added_.end()) slot = it->second;
        const auto sorted = std::lower_bound(root_sorted_.begin(), root_sorted_.end(), rowid,
                                             [&](std::uint32_t r, std::int64_t w) { return roots_[r].rowid < w; });
        if (!slot && sorted != root_sorted_.end() && roots_[*sorted].rowid == rowid) slot = *sorted;
        if (slot) {
            roots_[*slot] = {rowid, kind, live};
            return *slot;
        }
        root_added_.emplace(rowid, static_cast<std::uint32_t>(roots_.size()));
    }
    roots_.push_back({rowid, kind, live});
    return static_cast<std::uint32_t>(roots_.size() - 1);
}

// Plain passes over each table, joined here by text id: SQLite's joins by text id, per row, cost
// several times the passes. With rowids, only the rows of those editions (through the indexes on
// edition_id) and the works their items name, each pass one statement.
struct CensusStatements {
    std::vector<std::string> sql;
    std::vector<Pass> pass; // of each statement
};

CensusStatements census_statements(const std::string* rowids) {
    const std::string editions = "(SELECT id FROM edition WHERE rowid IN (SELECT value FROM json_each(:rows)))";
    const auto only = [&](std::string_view where) { return rowids ? std::string(where) : std::string(); };
    const int parts = rowids ? 1 : kParts;
    CensusStatements out;
    const auto add = [&](Pass pass, std::string_view table, const std::string& select, const std::string& where,
                         std::string_view order = {}) {
        for (int k = 0; k < parts; ++k) {
            std::string conditions = where;
            if (const auto range = kept_rows::rowid_range(table, k, parts); !range.empty())
                conditions += (conditions.empty() ? "" : " AND ") + range;
            out.sql.push_back(select + (conditions.empty() ? "" : " WHERE " + conditions) + std::string(order));
            out.pass.push_back(pass);
        }
    };
    add(Editions, "edition", "SELECT rowid, id, deleted_at IS NULL, ownership, nature, medium, packaging, slipcover FROM edition",
        only("rowid IN (SELECT value FROM json_each(:rows))"), " ORDER BY rowid");
    add(Works, "work", "SELECT id, root_id, kind, deleted_at IS NULL, rowid FROM work",
        only("(id IN (SELECT work_id FROM edition_item WHERE edition_id IN " + editions +
             ") OR id IN (SELECT iw.root_id FROM edition_item i JOIN work iw ON iw.id = i.work_id"
             " WHERE i.edition_id IN " +
             editions + "))"));
    add(Discs, "disc", "SELECT edition_id FROM disc", only("edition_id IN " + editions));
    add(Videos, "video_track", "SELECT edition_id, resolution, " + std::string(kRangeTests) + " FROM video_track",
        only("edition_id IN " + editions));
    add(Audios, "audio_track", "SELECT edition_id, object_format FROM audio_track",
        "object_format IS NOT NULL" + only(" AND edition_id IN " + editions));
    add(Items, "edition_item", "SELECT edition_id, work_id FROM edition_item", only("edition_id IN " + editions));
    return out;
}

// A work as its row was read: its root by id, named by the item works' roots.
struct WorkRow {
    std::optional<std::string_view> root;
    std::int64_t rowid = 0;
    std::uint32_t kind = kNone;
    bool live = false;
};

// The rows of one census statement as the thread that read them made them, for this one to merge:
// the rows held (the views point into them) and their names numbered here. A value that could not
// be read fails the census only where its row counts, as it would taken here row by row.
struct Piece {
    kept_rows::Rows held;
    TextNames names;
    std::vector<std::uint32_t> name_of;  // the names numbered here, as the census numbers them
    std::vector<std::string_view> keys;  // of each row: its own id (editions, works), its edition's otherwise
    std::vector<Entry> entries;          // editions, their names numbered here
    std::vector<WorkRow> works;          // works, their kinds numbered here
    std::vector<std::uint32_t> values;   // of each row: its resolution or object format, or kNone
    std::vector<std::uint8_t> ranges;    // videos
    std::vector<std::string_view> items; // items: their works' ids
    std::vector<std::pair<std::size_t, CatalogError>> failures; // by row, in row order
};

constexpr std::uint32_t kFailed = kNone - 1; // a value of `values` that could not be read

Result<void> make_piece(Pass pass, const kept_rows::Rows& s, Piece& out) {
    const auto named = [&](std::optional<std::string_view> text) { return text ? out.names.id(*text) : kNone; };
    const auto failed = [&](std::size_t i, CatalogError error) {
        out.failures.emplace_back(i, std::move(error));
        out.values.push_back(kFailed);
    };
    out.keys.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        switch (pass) {
        case Editions: {
            Entry e;
            e.rowid = TRY(s.int64(i, 0));
            out.keys.push_back(TRY(s.text_of(i, 1)));
            e.live = TRY(s.int64(i, 2)) != 0;
            const auto ownership = TRY(s.text_at(i, 3));
            e.ownership = named(ownership);
            e.collected = e.live && ownership && (*ownership == "owned" || *ownership == "lent");
            e.nature = named(TRY(s.text_at(i, 4)));
            e.medium = named(TRY(s.text_at(i, 5)));
            e.packaging = named(TRY(s.text_at(i, 6)));
            e.slipcover = !s.is_null(i, 7) && TRY(s.int64(i, 7)) == 1;
            out.entries.push_back(e);
            break;
        }
        case Discs: out.keys.push_back(TRY(s.text_of(i, 0))); break;
        case Videos: {
            out.keys.push_back(TRY(s.text_of(i, 0)));
            const auto resolution = s.text_at(i, 1);
            if (!resolution) {
                failed(i, resolution.error());
                out.ranges.push_back(0);
                break;
            }
            std::uint8_t ranges = 0;
            std::optional<CatalogError> error;
            for (std::size_t p = 0; p < kRangeKeys.size() && !error; ++p) {
                const int column = static_cast<int>(p) + 2;
                if (s.is_null(i, column)) continue;
                if (const auto on = s.int64(i, column); !on) error = on.error();
                else if (*on != 0) ranges = static_cast<std::uint8_t>(ranges | (1u << p));
            }
            if (error) failed(i, std::move(*error));
            else out.values.push_back(named(*resolution));
            out.ranges.push_back(ranges);
            break;
        }
        case Audios: { // with an object format
            out.keys.push_back(TRY(s.text_of(i, 0)));
            if (const auto format = s.text_of(i, 1); !format) failed(i, format.error());
            else out.values.push_back(out.names.id(*format));
            break;
        }
        case Works: { // of the items, and their roots
            WorkRow work;
            work.root = TRY(s.text_at(i, 1));
            work.kind = named(TRY(s.text_at(i, 2)));
            work.live = TRY(s.int64(i, 3)) != 0;
            work.rowid = TRY(s.int64(i, 4));
            out.keys.push_back(TRY(s.text_of(i, 0)));
            out.works.push_back(work);
            break;
        }
        case Items: {
            out.keys.push_back(TRY(s.text_of(i, 0)));
            const auto work = s.text_of(i, 1);
            if (!work) failed(i, work.error());
            else out.values.push_back(0);
            out.items.push_back(work ? *work : std::string_view());
            break;
        }
        default: break;
        }
    }
    return {};
}

// What the pieces of census_statements() make, merged one statement after the other in their
// order as they are read (each needs only those before it).
struct Census::Taking {
    const std::string* rowids = nullptr;
    std::vector<Pass> pass;     // of each statement
    std::vector<Piece> pieces;  // of each statement, never moved: the views point into their rows
    std::uint32_t first = 0;
    std::vector<std::string_view> ids; // of the pass being merged, tabled after its last statement
    TextsInOrder slot_of;              // by edition id, numbered from `first`
    std::vector<WorkRow> works;
    TextsInOrder work_at{0, true}; // by id, the last row of an id
    std::vector<std::uint32_t> root_of; // of each work taken, its root's slot once an item names it
    // (slot, name or root) pairs, packed into the pool once all are read
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resolutions, formats, roots;

    explicit Taking(const std::string* of, std::vector<Pass> passes)
        : rowids(of), pass(std::move(passes)), pieces(pass.size()) {}
};

// The ids of a pass tabled at once, on threads when they are many.
void table(TextsInOrder& at, std::vector<std::string_view>& ids, bool last_wins) {
    // sized only for texts added one by one: tabled at once, the table is made anew in parts, and
    // the pages of one made for nothing cost as much as the parts
    const std::size_t parts = library_cache::first_readers() >= 8 ? 8 : 4;
    at = TextsInOrder(ids.size() < parts * 4096 ? ids.size() : 0, last_wins);
    at.add_all(ids, parts, library_cache::at_once);
    ids.clear();
}

Result<void> Census::take_piece(Taking& t, std::size_t i) {
    Piece& piece = t.pieces[i];
    piece.name_of.resize(piece.names.size());
    for (std::size_t n = 0; n < piece.name_of.size(); ++n) piece.name_of[n] = name(piece.names[n]);
    const auto global = [&](std::uint32_t local) { return local == kNone ? kNone : piece.name_of[local]; };
    const bool first = i == 0 || t.pass[i - 1] != t.pass[i];
    const bool last = i + 1 == t.pass.size() || t.pass[i + 1] != t.pass[i];
    // the rows of a pass's first range, times the ranges: about the rows of the whole pass
    const std::size_t expected = piece.keys.size() * (t.rowids ? 1 : kParts);
    if (first && (t.pass[i] == Editions || t.pass[i] == Works)) t.ids.reserve(expected);
    switch (t.pass[i]) {
    case Editions:
        if (first) {
            t.first = static_cast<std::uint32_t>(entries_.size());
            entries_.reserve(entries_.size() + expected);
        }
        for (std::size_t row = 0; row < piece.entries.size(); ++row) {
            Entry e = piece.entries[row];
            e.ownership = global(e.ownership);
            e.nature = global(e.nature);
            e.medium = global(e.medium);
            e.packaging = global(e.packaging);
            if (t.rowids) by_rowid_[e.rowid] = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back(e);
            t.ids.push_back(piece.keys[row]);
        }
        if (last) table(t.slot_of, t.ids, false);
        break;
    case Works:
        if (first) t.works.reserve(expected);
        for (std::size_t row = 0; row < piece.works.size(); ++row) {
            WorkRow work = piece.works[row];
            work.kind = global(work.kind);
            t.works.push_back(work);
            t.ids.push_back(piece.keys[row]);
        }
        if (last) {
            table(t.work_at, t.ids, true);
            t.root_of.assign(t.works.size(), kNone);
        }
        break;
    default: return join_piece(t, i);
    }
    return {};
}

// The rows of a piece that name an edition joined to it, taken here as they come while the later
// pieces are still read: those before it are all taken (an item's works among them).
Result<void> Census::join_piece(Taking& t, std::size_t i) {
    Piece& piece = t.pieces[i];
    const Pass pass = t.pass[i];
    if (pass == Items) return join_items(t, i);
    std::size_t near = 0, failure = 0;
    for (std::size_t row = 0; row < piece.keys.size(); ++row) {
        const auto n = t.slot_of.find_near(piece.keys[row], near);
        if (!n) continue;
        const std::uint32_t slot = t.first + *n;
        Entry& e = entries_[slot];
        if (pass == Discs) {
            ++e.discs;
            continue;
        }
        if (piece.values[row] == kFailed) {
            while (piece.failures[failure].first != row) ++failure;
            return fail(std::move(piece.failures[failure].second));
        }
        if (pass == Videos) {
            if (piece.values[row] != kNone) t.resolutions.emplace_back(slot, piece.name_of[piece.values[row]]);
            e.ranges = static_cast<std::uint8_t>(e.ranges | piece.ranges[row]);
        } else if (pass == Audios) {
            t.formats.emplace_back(slot, piece.name_of[piece.values[row]]);
        }
    }
    return {};
}

// The items' works and their roots found in parts of the rows at once (each look a search of the
// large tables by text: most of the census' merging), then taken in the rows' order, as one pass
// over them would take them.
Result<void> Census::join_items(Taking& t, std::size_t i) {
    Piece& piece = t.pieces[i];
    const std::size_t rows = piece.keys.size();
    const std::size_t parts = rows < 8192 ? 1 : 4;
    struct Found {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> roots; // (slot, the root's row in t.works)
        std::optional<std::size_t> failed;                          // the first row that counts and failed
    };
    std::vector<Found> found(parts);
    library_cache::at_once(parts, [&](std::size_t k) {
        Found& f = found[k];
        std::size_t near = 0, near_work = 0;
        for (std::size_t row = rows * k / parts; row < rows * (k + 1) / parts; ++row) {
            const auto n = t.slot_of.find_near(piece.keys[row], near);
            if (!n) continue;
            if (piece.values[row] == kFailed) {
                f.failed = row;
                return;
            }
            const auto work = t.work_at.find_near(piece.items[row], near_work);
            if (!work || !t.works[*work].root) continue;
            // a top-level work is its own root: no second search (its last row of that id, as the search finds)
            std::size_t near_root = *work;
            const auto r = *t.works[*work].root == piece.items[row] ? work : t.work_at.find_near(*t.works[*work].root, near_root);
            if (r) f.roots.emplace_back(t.first + *n, *r);
        }
    });
    for (auto& f : found) {
        if (f.failed) {
            std::size_t failure = 0;
            while (piece.failures[failure].first != *f.failed) ++failure;
            return fail(std::move(piece.failures[failure].second));
        }
        for (const auto& [slot, r] : f.roots) {
            if (t.root_of[r] == kNone)
                t.root_of[r] = root(t.works[r].rowid, t.works[r].kind, t.works[r].live, t.rowids == nullptr);
            t.roots.emplace_back(slot, t.root_of[r]);
        }
    }
    return {};
}

void Census::finish(Taking& t) {
    for (auto* pairs : {&t.resolutions, &t.formats, &t.roots}) {
        library_cache::sort_at_once(*pairs, std::less<>(), library_cache::first_readers());
        pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
    }
    std::size_t r = 0, f = 0, o = 0;
    pool_.reserve(pool_.size() + t.resolutions.size() + t.formats.size() + t.roots.size());
    const auto take = [&](const auto& pairs, std::size_t& at, std::uint32_t slot, Listed what) {
        for (; at < pairs.size() && pairs[at].first == slot; ++at) pool_.push_back(listed(what, pairs[at].second));
    };
    for (auto slot = t.first; slot < entries_.size(); ++slot) {
        Entry& e = entries_[slot];
        e.lists = static_cast<std::uint32_t>(pool_.size());
        take(t.resolutions, r, slot, Resolution);
        take(t.formats, f, slot, Format);
        take(t.roots, o, slot, RootSlot);
    }
    if (!t.rowids) {
        sorted_ = static_cast<std::uint32_t>(entries_.size());
        entries_.shrink_to_fit();
        pool_.shrink_to_fit();
        roots_.shrink_to_fit();
        root_sorted_.resize(roots_.size());
        for (std::uint32_t k = 0; k < root_sorted_.size(); ++k) root_sorted_[k] = k;
        std::sort(root_sorted_.begin(), root_sorted_.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return roots_[a].rowid < roots_[b].rowid; });
    }
}

Result<void> Census::load(Database& db, const std::string* rowids) {
    const auto census = census_statements(rowids);
    auto statements = census.sql;
    kept_rows::Binds binds;
    if (rowids) binds.emplace_back(":rows", *rowids);
    // Made afresh, the census is the statistics page's and its statistics of all years are asked
    // next: read along on the same readers, they wait for the census' longest pass, not after it,
    // and are counted on a thread of their own while the census answers.
    const bool along = rowids == nullptr && library_cache::may_keep(db);
    auto statistics = along ? statistics_reading(std::nullopt) : kept_rows::Reading{};
    const std::size_t own = statements.size();
    statements.insert(statements.end(), statistics.statements.begin(), statistics.statements.end());
    binds.insert(binds.end(), statistics.binds.begin(), statistics.binds.end());
    // each census statement made into a piece by the thread that reads it, merged here in order
    std::optional<Taking> t;
    std::vector<kept_rows::Rows> theirs;
    std::size_t taken = 0;
    const auto restart = [&] {
        t.emplace(rowids, census.pass);
        theirs.clear();
        taken = 0;
    };
    restart();
    const auto parse = [&](std::size_t i, kept_rows::Cursor& c) -> Result<void> {
        Piece& piece = t->pieces[i];
        piece.held = TRY(c.rows());
        return make_piece(census.pass[i], piece.held, piece);
    };
    const auto take_rows = [&](std::size_t i, kept_rows::Rows& rows) -> Result<void> {
        if (i >= own) {
            theirs.push_back(std::move(rows));
            return {};
        }
        TRY(take_piece(*t, i));
        ++taken;
        return {};
    };
    // handed again from the first: only a census made afresh reads at once, so it starts empty again
    const auto again = [&] {
        *this = Census();
        restart();
    };
    TRY(kept_rows::parse_each(db, statements, binds, rowids == nullptr, parse, take_rows, again,
                              library_cache::first_readers(), own));
    if (taken < own) return fail(CatalogError::database("the census' rows are missing"));
    finish(*t);
    if (along) TRY(keep_statistics_made(db, std::move(theirs)));
    return {};
}

Result<void> Census::take(const std::vector<kept_rows::Rows>& read, const std::string* rowids) {
    const auto census = census_statements(rowids);
    if (read.size() < census.sql.size()) return fail(CatalogError::database("the census' rows are missing"));
    Taking t(rowids, census.pass);
    // the pieces made at once, as the readers make them
    std::vector<std::optional<CatalogError>> failed(census.sql.size());
    const std::size_t jobs = std::min(census.sql.size(), library_cache::first_readers());
    library_cache::at_once(jobs, [&](std::size_t k) {
        for (std::size_t i = k; i < census.sql.size(); i += jobs)
            if (auto made = make_piece(census.pass[i], read[i], t.pieces[i]); !made) failed[i] = std::move(made).error();
    });
    for (std::size_t i = 0; i < census.sql.size(); ++i) {
        if (failed[i]) return fail(std::move(*failed[i]));
        TRY(take_piece(t, i));
    }
    finish(t);
    return {};
}

std::optional<std::uint32_t> Census::slot_of(std::int64_t rowid) const {
    if (const auto it = by_rowid_.find(rowid); it != by_rowid_.end()) return it->second;
    const auto end = entries_.begin() + sorted_;
    const auto it = std::lower_bound(entries_.begin(), end, rowid, [](const Entry& e, std::int64_t r) { return e.rowid < r; });
    if (it == end || it->rowid != rowid || it->dead) return std::nullopt;
    return static_cast<std::uint32_t>(it - entries_.begin());
}

Result<void> Census::refresh(Database& db, std::span<const std::int64_t> rowids) {
    if (rowids.empty()) return {};
    for (const auto rowid : rowids) {
        const auto slot = slot_of(rowid);
        if (!slot) continue;
        entries_[*slot].dead = true;
        ++dead_;
        by_rowid_.erase(rowid);
    }
    const std::string list = kept_rows::rowid_list(rowids);
    return load(db, &list);
}

CollectionStatistics Census::answer() const {
    CollectionStatistics out;
    enum { Ownership, Nature, Medium, Packaging, ResolutionList, FormatList, Kind, Lists };
    std::array<std::vector<std::int64_t>, Lists> counts;
    for (auto& c : counts) c.assign(names_.size(), 0);
    std::array<std::int64_t, kRangeKeys.size()> ranges{};
    std::vector<char> counted(roots_.size(), 0);
    const auto add = [&](int list, std::uint32_t name) {
        if (name != kNone) ++counts[static_cast<std::size_t>(list)][name];
    };
    for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
        const Entry& e = entries_[slot];
        if (e.dead || !e.live) continue;
        add(Ownership, e.ownership);
        if (!e.collected) continue;
        ++out.editions;
        add(Nature, e.nature);
        add(Medium, e.medium);
        add(Packaging, e.packaging);
        out.discs += e.discs;
        if (e.slipcover) ++out.slipcovers;
        const std::size_t end = slot + 1 < entries_.size() ? entries_[slot + 1].lists : pool_.size();
        for (std::size_t i = e.lists; i < end; ++i) {
            const std::uint32_t value = pool_[i] & ((1u << 30) - 1);
            switch (static_cast<Listed>(pool_[i] >> 30)) {
            case Listed::Resolution: add(ResolutionList, value); break;
            case Listed::Format: add(FormatList, value); break;
            default: counted[value] = 1; break;
            }
        }
        for (std::size_t p = 0; p < ranges.size(); ++p)
            if (e.ranges & (1u << p)) ++ranges[p];
    }
    for (std::size_t r = 0; r < roots_.size(); ++r) {
        if (!counted[r] || !roots_[r].live) continue;
        ++out.works;
        add(Kind, roots_[r].kind);
    }
    const auto count_of = [&](int list, std::string_view key) -> std::int32_t {
        const auto id = names_.find(key);
        return id ? static_cast<std::int32_t>(counts[static_cast<std::size_t>(list)][*id]) : 0;
    };
    out.movies = count_of(Kind, "movie");
    out.series = count_of(Kind, "series");
    out.physical = count_of(Nature, "physical");
    out.digital = count_of(Nature, "digital");
    const auto list_of = [&](int list) {
        std::vector<KeyCount> l;
        for (std::size_t n = 0; n < names_.size(); ++n) {
            const auto c = counts[static_cast<std::size_t>(list)][n];
            if (c > 0) l.push_back({names_[n], static_cast<std::int32_t>(c)});
        }
        sort_counts(l);
        return l;
    };
    out.ownerships = list_of(Ownership);
    out.mediums = list_of(Medium);
    out.resolutions = list_of(ResolutionList);
    for (std::size_t p = 0; p < ranges.size(); ++p)
        if (ranges[p] > 0) out.dynamic_ranges.push_back({std::string(kRangeKeys[p]), static_cast<std::int32_t>(ranges[p])});
    out.object_audio = list_of(FormatList);
    out.packagings = list_of(Packaging);
    return out;
}

std::size_t Census::memory_bytes() const {
    std::size_t n = entries_.capacity() * sizeof(Entry) + pool_.capacity() * sizeof(std::uint32_t) +
                    by_rowid_.size() * (sizeof(std::int64_t) + sizeof(std::uint32_t) + 2 * sizeof(void*)) +
                    by_rowid_.bucket_count() * sizeof(void*) + roots_.capacity() * sizeof(Root);
    n += root_sorted_.capacity() * sizeof(std::uint32_t) +
         root_added_.size() * (sizeof(std::int64_t) + sizeof(std::uint32_t) + 2 * sizeof(void*)) +
         root_added_.bucket_count() * sizeof(void*);
    n += names_.memory_bytes();
    return n;
}

// The rows this connection changed since the census was last brought up to date, as the
// pre-update hook reports them: edition rowids, the editions of changed child rows and items by
// id, and changed works by id.
struct Notes {
    static constexpr std::size_t kRows = 4096; // more than this make the census afresh
    std::vector<std::int64_t> editions;
    std::vector<std::string> edition_ids;
    std::vector<std::string> works;
    bool overflow = false;
    // the column of each table read from its changed rows; -1 when the table has none
    int disc = -1, video = -1, audio = -1, item = -1, work = -1;

    void clear() {
        editions.clear();
        edition_ids.clear();
        works.clear();
        overflow = false;
    }
    void note(sqlite3* db, int op, int column, std::vector<std::string>& into) {
        if (!kept_rows::note_texts(db, op, column, into)) overflow = true;
        check();
    }
    void check() {
        if (editions.size() + edition_ids.size() + works.size() > kRows) overflow = true;
    }
};

void on_row(void* state, sqlite3* db, int op, std::string_view table, std::int64_t old_rowid, std::int64_t new_rowid) {
    auto& n = *static_cast<Notes*>(state);
    if (n.overflow) return;
    if (table == "edition") {
        if (op != SQLITE_INSERT) n.editions.push_back(old_rowid);
        if (op != SQLITE_DELETE) n.editions.push_back(new_rowid);
        n.check();
    } else if (table == "disc") {
        n.note(db, op, n.disc, n.edition_ids);
    } else if (table == "video_track") {
        n.note(db, op, n.video, n.edition_ids);
    } else if (table == "audio_track") {
        n.note(db, op, n.audio, n.edition_ids);
    } else if (table == "edition_item") {
        n.note(db, op, n.item, n.edition_ids);
    } else if (table == "work") {
        n.note(db, op, n.work, n.works);
    }
}

struct KeptCensus {
    std::shared_ptr<Notes> notes;
    std::optional<Census> census;
    library_cache::WriteStamp stamp;
    std::optional<CollectionStatistics> answer;
};

// The rowids of the editions the noted rows touch: those changed or holding changed child rows,
// and those holding a changed work or a part of it (their roots may have changed).
Result<std::vector<std::int64_t>> touched(Database& db, const Notes& notes) {
    std::vector<std::int64_t> out = notes.editions;
    if (!notes.edition_ids.empty() || !notes.works.empty()) {
        // a work named as itself or as the root of the item's work
        auto s = TRY(db.prepare("SELECT rowid FROM edition WHERE id IN (SELECT value FROM json_each(?1))"
                                " UNION SELECT e.rowid FROM work iw JOIN edition_item i ON i.work_id = iw.id"
                                " JOIN edition e ON e.id = i.edition_id WHERE iw.id IN (SELECT value FROM json_each(?2))"
                                " OR iw.root_id IN (SELECT value FROM json_each(?2))"));
        TRY(s.bind_all({json_string_list(notes.edition_ids), json_string_list(notes.works)}));
        while (TRY(s.step())) out.push_back(TRY(s.int64(0)));
    }
    kept_rows::settle(out);
    return out;
}

Result<void> bring_up_to_date(Database& db, KeptCensus& kept, bool heard, const library_cache::WriteStamp& now) {
    Notes& notes = *kept.notes;
    bool fresh = !kept.census || kept_rows::must_remake(heard, notes.overflow, kept.stamp, now);
    if (!fresh) {
        const auto rows = TRY(touched(db, notes));
        if (rows.size() > Notes::kRows) fresh = true;
        else TRY(kept.census->refresh(db, rows));
        fresh = fresh || kept.census->worn();
    }
    if (fresh) {
        kept.census.reset();
        Census census;
        TRY(census.load(db, nullptr));
        kept.census = std::move(census);
    }
    notes.clear();
    return {};
}

// The notes of the census' rows, made and heard from before anything is read.
Result<bool> listen(Database& db, KeptCensus& kept) {
    if (!kept.notes) {
        auto notes = std::make_shared<Notes>();
        notes->disc = TRY(kept_rows::column_of(db, "disc", "edition_id"));
        notes->video = TRY(kept_rows::column_of(db, "video_track", "edition_id"));
        notes->audio = TRY(kept_rows::column_of(db, "audio_track", "edition_id"));
        notes->item = TRY(kept_rows::column_of(db, "edition_item", "edition_id"));
        notes->work = TRY(kept_rows::column_of(db, "work", "id"));
        kept.notes = std::move(notes);
    }
    return library_cache::listen_to_rows(db, &on_row, kept.notes);
}

} // namespace

Result<CollectionStatistics> kept_census(Database& db) {
    auto& kept = db.attached<KeptCensus>();
    const bool heard = TRY(listen(db, kept));
    const auto now = TRY(library_cache::write_stamp(db));
    if (kept.census && kept.answer && kept.stamp == now) return *kept.answer;
    kept.answer.reset();
    if (auto done = bring_up_to_date(db, kept, heard, now); !done) {
        kept.census.reset();
        return fail(std::move(done).error());
    }
    kept.stamp = now;
    kept.answer = kept.census->answer();
    return *kept.answer;
}

kept_rows::Reading census_reading() {
    auto out = statistics_reading(std::nullopt);
    auto statements = census_statements(nullptr).sql;
    statements.insert(statements.end(), out.statements.begin(), out.statements.end());
    out.statements = std::move(statements);
    return out;
}

namespace {
struct MadeCensus {
    Census census;
    std::optional<Statistics<WorkId>> statistics; // made of the rows read along, kept with the census
};
} // namespace

Result<std::shared_ptr<void>> make_census(std::vector<kept_rows::Rows>& rows) {
    auto made = std::make_shared<MadeCensus>();
    TRY(made->census.take(rows, nullptr));
    const auto own = census_statements(nullptr).sql.size();
    if (rows.size() > own) {
        std::vector<kept_rows::Rows> theirs(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(own)),
                                            std::make_move_iterator(rows.end()));
        // a failure is left to the statistics' own call, which reads them again
        if (auto statistics = statistics_of(std::nullopt, theirs)) made->statistics = std::move(*statistics);
    }
    rows.clear();
    return made;
}

Result<bool> keep_census(Database& db, std::shared_ptr<void> made, const library_cache::WriteStamp& read_at) {
    if (!made || !library_cache::may_keep(db)) return false;
    auto& kept = db.attached<KeptCensus>();
    // heard from now on whatever was heard before: the census is as of now
    TRY(listen(db, kept));
    const auto now = TRY(library_cache::write_stamp(db));
    if (now != read_at) return false;
    auto& census = *static_cast<MadeCensus*>(made.get());
    kept.census = std::move(census.census);
    kept.notes->clear();
    kept.stamp = now;
    kept.answer = kept.census->answer();
    if (census.statistics) TRY(keep_statistics(db, std::nullopt, std::move(*census.statistics), now));
    return true;
}

std::size_t census_memory_bytes(Database& db) {
    auto& kept = db.attached<KeptCensus>();
    return kept.census ? kept.census->memory_bytes() : 0;
}

} // namespace catalog_core::db::stats_repo
