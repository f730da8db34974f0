#include "catalog_core/kept/library_cache_facets.hpp"

#include <algorithm>
#include <limits>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache.hpp"

namespace catalog_core::db::library_cache {

namespace {

using Dim = FacetTally::Dim;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>; // record entry, slot

bool top_level(Dim d) { return d < Dim::Outside; }

// One pass over the rows that add to the counts: column 0 is the id of the work or edition whose
// share they are; for top-level works column 1 is its outside-collection flag; each further column
// is a value of its dimension (NULL adds nothing). "{rows}" stands for the condition on the id (and
// "+" keeps the planner on the ids when it is a list).
struct Pass {
    bool edition;
    bool top;
    std::string_view id;
    std::string_view sql;
    std::vector<Dim> dims; // none: column 1 is the id of a root work the edition is linked to
    // Rows of a link table whose work (1) or edition (2) is deleted add nothing; a first count
    // reads every row and leaves those out here, rather than look up each row's record.
    int gone = 0;
    // Read again for some editions only: a first count makes these from the item rows in one pass.
    bool items = false;
    // The statement of a first count, when it differs: the dimensions whose columns it leaves NULL
    // are read from a scan of their own (first_marks).
    std::string_view first_sql = {};
    // A first count reads this dimension with the marks below instead.
    bool marked = false;
    // The table a first count reads in parts, by ranges of its rowids, when it is one of the longest.
    std::string_view table = {};
    // A first count's statement reads every row of the table, which is then read once for what
    // else the count needs of it: after the dimensions' columns, for editions whether the edition
    // is deleted; for works the root, whether the work lives and whether it is a live top-level one.
    bool every = false;
};

constexpr std::int64_t kParts = 4; // ranges a long table is read in
// The works, read first, in shorter ranges: every later statement's rows wait for theirs.
constexpr std::int64_t kWorkParts = 8;
// About how many slots a work and an edition add, as the room made ahead for them.
constexpr std::size_t kWorkShares = 8;
constexpr std::size_t kEditionShares = 16;


// What a first count reads for the top-level works from an index scan of its own rather than a
// lookup (or a second pass over the works) per work: the works with a viewing, those matched to
// an imported record, those on the watchlist, and the original languages (column 1, when `valued`).
struct Marks {
    Dim dim;
    std::string_view sql;
    bool valued = false;
};
constexpr std::array<Marks, 4> kFirstMarks = {{
    {Dim::Seen, "SELECT DISTINCT work_id FROM viewing"},
    {Dim::Matched, "SELECT DISTINCT work_id FROM import_snapshot"},
    {Dim::Watchlist, "SELECT work_id FROM watchlist"},
    {Dim::Language, "SELECT l.work_id, l.language_code FROM work_language l", true},
}};

const std::vector<Pass>& passes() {
    static const std::vector<Pass> all = {
        {false, true, "w.id",
         "SELECT w.id, w.outside_collection, '', w.kind, nullif(w.liked, 0), w.year,"
         " CASE WHEN w.personal_rating IS NULL THEN '' END, max(1, w.personal_rating / 2),"
         " CASE WHEN EXISTS (SELECT 1 FROM viewing x WHERE x.work_id = w.id) THEN '' END,"
         " CASE WHEN EXISTS (SELECT 1 FROM import_snapshot s WHERE s.work_id = w.id) THEN '' END,"
         " CASE WHEN EXISTS (SELECT 1 FROM watchlist l WHERE l.work_id = w.id) THEN '' END,"
         " CASE WHEN w.original_language_text IS NOT NULL THEN '' END,"
         " CASE WHEN w.outside_collection = 1 THEN '' END"
         " FROM work w WHERE +w.deleted_at IS NULL AND +w.parent_id IS NULL AND {rows}",
         {Dim::Works, Dim::Kind, Dim::Liked, Dim::Year, Dim::Unrated, Dim::Star, Dim::Seen, Dim::Matched,
          Dim::Watchlist, Dim::FreeText, Dim::Outside}, 0, false,
         "SELECT w.id, w.outside_collection, '', w.kind, nullif(w.liked, 0), w.year,"
         " CASE WHEN w.personal_rating IS NULL THEN '' END, max(1, w.personal_rating / 2), NULL, NULL, NULL,"
         " CASE WHEN w.original_language_text IS NOT NULL THEN '' END,"
         " CASE WHEN w.outside_collection = 1 THEN '' END,"
         " w.root_id, w.deleted_at IS NULL, w.deleted_at IS NULL AND w.parent_id IS NULL"
         " FROM work w WHERE {rows}", false, "work", true},
        {false, true, "w.id",
         "SELECT w.id, w.outside_collection, l.language_code FROM work w CROSS JOIN work_language l"
         " ON l.work_id = w.id WHERE +w.deleted_at IS NULL AND +w.parent_id IS NULL AND {rows}",
         {Dim::Language}, 0, false, {}, true},
        // the rows of every work not deleted (a row whose work is missing counts, as a row)
        {false, false, "x.work_id",
         "SELECT x.work_id, x.country FROM work_country x{rows}",
         {Dim::Country}, 1},
        {false, false, "x.work_id",
         "SELECT x.work_id, x.genre_id FROM work_genre x{rows}",
         {Dim::Genre}, 1},
        {false, false, "x.work_id",
         "SELECT x.work_id, x.tag_id FROM work_tag x{rows}",
         {Dim::Tag}, 1},
        {true, false, "e.id",
         "SELECT e.id, '', e.medium, e.country, e.packaging, e.location, e.publisher, e.ownership, e.nature, e.form"
         " FROM edition e WHERE e.deleted_at IS NULL AND {rows}",
         {Dim::Editions, Dim::Medium, Dim::EditionCountry, Dim::Packaging, Dim::Location, Dim::Publisher,
          Dim::Ownership, Dim::Nature, Dim::Form}, 0, false,
         "SELECT e.id, '', e.medium, e.country, e.packaging, e.location, e.publisher, e.ownership, e.nature, e.form,"
         " e.deleted_at IS NOT NULL FROM edition e WHERE {rows}", false, "edition", true},
        // the live root works an edition holds, counted by their root
        {true, false, "i.edition_id",
         "SELECT i.edition_id, '' FROM edition_item i JOIN edition e ON e.id = i.edition_id"
         " JOIN work o ON o.id = i.work_id WHERE e.deleted_at IS NULL AND o.deleted_at IS NULL AND {rows}"
         " GROUP BY i.edition_id HAVING count(DISTINCT o.root_id) > 1",
         {Dim::Several}, 0, true},
        // the roots of the works a live edition holds, deleted works included
        {true, false, "i.edition_id",
         "SELECT i.edition_id, iw.root_id FROM edition_item i JOIN edition e ON e.id = i.edition_id"
         " JOIN work iw ON iw.id = i.work_id WHERE e.deleted_at IS NULL AND {rows}",
         {}, 0, true},
        // the rows of every edition not deleted
        {true, false, "x.edition_id",
         "SELECT x.edition_id, x.tag_id FROM edition_tag x{rows}",
         {Dim::Tag}, 2},
        {true, false, "v.edition_id",
         "SELECT v.edition_id, v.resolution,"
         " CASE WHEN v.hdr10 = 0 AND v.hdr10_plus = 0 AND v.dolby_vision = 0 AND v.hlg = 0 THEN '0' END,"
         " CASE WHEN v.hdr10 = 1 THEN '1' END, CASE WHEN v.hdr10_plus = 1 THEN '2' END,"
         " CASE WHEN v.dolby_vision = 1 THEN '3' END, CASE WHEN v.hlg = 1 THEN '4' END,"
         " CASE WHEN v.is_3d = 1 THEN '' END"
         " FROM video_track v{rows}",
         {Dim::Resolution, Dim::Range, Dim::Range, Dim::Range, Dim::Range, Dim::Range, Dim::ThreeD}, 2, false, {}, false,
         "video_track"},
        {true, false, "a.edition_id",
         "SELECT a.edition_id, a.language_code, a.object_format FROM audio_track a{rows}",
         {Dim::AudioLanguage, Dim::ObjectFormat}, 2, false, {}, false, "audio_track"},
        {true, false, "st.edition_id",
         "SELECT st.edition_id, st.language_code FROM subtitle_track st{rows}",
         {Dim::SubtitleLanguage}, 2, false, {}, false, "subtitle_track"},
    };
    return all;
}

// A first count's statement (`all`) reads every row, or those of `range` alone; else the rows of
// the records given.
std::string pass_sql(const Pass& p, bool all, const std::string& range = "1") {
    std::string sql(all && !p.first_sql.empty() ? p.first_sql : p.sql);
    std::string rows = all ? range : std::string(p.id) + (p.edition ? " IN (SELECT value FROM json_each(:editions))" : " IN (SELECT value FROM json_each(:works))");
    if (p.gone > 0 && all) rows = " WHERE " + range;
    else if (p.gone == 1) rows = " LEFT JOIN work w ON w.id = " + std::string(p.id) + " WHERE w.deleted_at IS NULL AND " + rows;
    else if (p.gone == 2)
        rows = " LEFT JOIN edition e ON e.id = " + std::string(p.id) + " WHERE e.deleted_at IS NULL AND " + rows;
    sql.replace(sql.find("{rows}"), 6, rows);
    return sql;
}

std::string_view column_text(Statement& s, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), i));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(s.handle(), i)))
                : std::string_view();
}


} // namespace

// ---- the shares

std::optional<std::uint32_t> FacetTally::Shares::find(std::string_view id) const {
    const std::uint32_t entry = ids_.find(id);
    return entry == IdTable::kNone ? std::nullopt : std::optional(entry);
}

void FacetTally::Shares::settle() {
    slots.shrink();
    links.shrink();
}

std::size_t FacetTally::Shares::memory_bytes() const {
    return ids_.memory_bytes() + slots.memory_bytes() + links.memory_bytes();
}

void FacetTally::Lists::fill(const Pairs& pairs, std::size_t entries) {
    // placed by a count of each entry's numbers rather than a sort of the pairs
    std::vector<std::uint32_t> next(entries + 1, 0);
    std::uint32_t largest = 0;
    for (const auto& p : pairs) {
        ++next[p.first + 1];
        largest = std::max(largest, p.second);
    }
    for (std::size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
    spans_.resize(entries);
    for (std::size_t e = 0; e < entries; ++e) spans_[e] = {next[e], next[e + 1] - next[e]};
    narrow_ = largest <= std::numeric_limits<std::uint16_t>::max();
    small_.clear();
    arena_.clear();
    if (narrow_) {
        small_.assign(pairs.size(), 0);
        for (const auto& p : pairs) small_[next[p.first]++] = static_cast<std::uint16_t>(p.second);
    } else {
        arena_.assign(pairs.size(), 0);
        for (const auto& p : pairs) arena_[next[p.first]++] = p.second;
    }
    unused_ = 0;
}

void FacetTally::Lists::shrink() {
    spans_.shrink_to_fit();
    small_.shrink_to_fit();
    arena_.shrink_to_fit();
}

void FacetTally::Lists::assign(std::uint32_t entry, const std::vector<std::uint32_t>& list) {
    if (narrow_ && std::any_of(list.begin(), list.end(),
                               [](std::uint32_t n) { return n > std::numeric_limits<std::uint16_t>::max(); })) {
        arena_.assign(small_.begin(), small_.end());
        small_ = {};
        narrow_ = false;
    }
    if (narrow_) assign_in(small_, entry, list);
    else assign_in(arena_, entry, list);
}

template <class Arena>
void FacetTally::Lists::assign_in(Arena& arena, std::uint32_t entry, const std::vector<std::uint32_t>& list) {
    using Number = typename Arena::value_type;
    if (entry >= spans_.size()) spans_.resize(entry + 1);
    Span& s = spans_[entry];
    const auto size = static_cast<std::uint32_t>(list.size());
    if (size <= s.size) {
        std::transform(list.begin(), list.end(), arena.begin() + s.offset, [](std::uint32_t n) { return static_cast<Number>(n); });
        unused_ += s.size - size;
        s.size = size;
        return;
    }
    unused_ += s.size;
    s = {static_cast<std::uint32_t>(arena.size()), size};
    for (const std::uint32_t n : list) arena.push_back(static_cast<Number>(n));
    if (unused_ > 65536 && unused_ > arena.size() / 2) {
        // written once more without the space of the lists that moved
        Arena packed;
        packed.reserve(arena.size() - unused_);
        for (Span& span : spans_) {
            const auto offset = static_cast<std::uint32_t>(packed.size());
            packed.insert(packed.end(), arena.begin() + span.offset, arena.begin() + span.offset + span.size);
            span.offset = offset;
        }
        arena = std::move(packed);
        unused_ = 0;
    }
}

std::size_t FacetTally::Lists::memory_bytes() const {
    return spans_.capacity() * sizeof(Span) + small_.capacity() * sizeof(std::uint16_t) +
           arena_.capacity() * sizeof(std::uint32_t);
}

// ---- the counts

std::string FacetTally::slot_key(Dim dim, bool outside, std::string_view value) {
    std::string key;
    key.reserve(value.size() + 2);
    key += static_cast<char>(dim);
    key += outside ? '1' : '0';
    key += value;
    return key;
}

std::uint32_t FacetTally::slot(Dim dim, bool outside, std::string_view value) {
    // looked up in a kept buffer: most rows name a value seen before
    key_.assign(1, static_cast<char>(dim));
    key_ += outside ? '1' : '0';
    key_ += value;
    if (auto found = slot_of_.find(key_); found != slot_of_.end()) return found->second;
    const auto next = static_cast<std::uint32_t>(slots_.size());
    auto [it, added] = slot_of_.try_emplace(key_, next);
    if (added) {
        slots_.push_back({dim, outside, std::string(value)});
        counts_.push_back(0);
        const auto d = static_cast<std::size_t>(dim);
        if (by_dim_.size() <= d) by_dim_.resize(d + 1);
        // in the order of their values: the answer then follows from the counts alone, not from
        // the order the values were met in (a kept tally and a fresh one answer alike)
        auto& of_dim = by_dim_[d];
        const auto at = std::upper_bound(of_dim.begin(), of_dim.end(), value,
                                         [&](std::string_view v, std::uint32_t slot) { return v < slots_[slot].value; });
        of_dim.insert(at, next);
    }
    return it->second;
}

namespace {

// The ids of rows read in order, one a run of rows with the same one, to be looked up together.
struct Runs {
    IdBatch ids;
    std::string last;

    // The run of a row with this id.
    std::uint32_t of(std::string_view id) {
        if (ids.size() == 0 || id != last) {
            last.assign(id);
            ids.add(id);
        }
        return static_cast<std::uint32_t>(ids.size() - 1);
    }
};

} // namespace

// The slots of the values a column named so far, for the next rows: most columns name a few dozen
// values at most, found here by the text alone in a small array rather than by the slot's key.
namespace {

// A flag column: an integer other than zero.
bool is_set(const kept_rows::Cursor& r, int column) {
    return r.type(column) == SQLITE_INTEGER && *r.int64(column) != 0;
}
bool is_set(const kept_rows::StepRow& r, int column) {
    sqlite3_value* v = r.value_at(column);
    return sqlite3_value_type(v) == SQLITE_INTEGER && sqlite3_value_int64(v) != 0;
}

// Any value as the cursor shows it (Cursor::shown), read from the row as it stands.
std::string_view shown(const kept_rows::Cursor& r, int column, std::string& scratch) { return r.shown(column, scratch); }
std::string_view shown(const kept_rows::StepRow& r, int column, std::string& scratch) {
    sqlite3_value* v = r.value_at(column);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return scratch = std::to_string(sqlite3_value_int64(v));
    case SQLITE_TEXT: {
        const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
        return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
    }
    default: {
        // another type, as SQLite gives it as text
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(r.h, column));
        return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(r.h, column)));
    }
    }
}

// The values of a statement's columns numbered in the order met, so that the tally's slots are
// looked up once a value rather than once a row. Most columns name a few dozen values at most,
// found by the text alone in a small array; any more go to a map.
class Numbering {
public:
    struct Value {
        std::uint32_t column;
        bool outside;
        std::string text;
    };

    std::uint32_t number(std::uint32_t column, bool outside, std::string_view text) {
        if (columns_.size() <= column) columns_.resize(column + 1);
        auto& cells = columns_[column];
        if (cells.empty()) cells.resize(kCells);
        const std::size_t hash = std::hash<std::string_view>{}(text) ^ outside;
        for (std::size_t at = hash & (kCells - 1);; at = (at + 1) & (kCells - 1)) {
            Cell& c = cells[at];
            if (c.number == kNone) {
                if (2 * (used_ + 1) > kCells) break;
                ++used_;
                c = {std::string(text), add(column, outside, text), outside};
                return c.number;
            }
            if (c.outside == outside && c.value == text) return c.number;
        }
        std::string key(1, outside ? '1' : '0');
        key += std::to_string(column) + ':';
        key += text;
        const auto [it, added] = more_.try_emplace(std::move(key), kNone);
        if (added) it->second = add(column, outside, text);
        return it->second;
    }
    const std::vector<Value>& values() const { return values_; }

private:
    static constexpr std::size_t kCells = 128; // at most half used
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Cell {
        std::string value;
        std::uint32_t number = kNone;
        bool outside = false;
    };
    std::uint32_t add(std::uint32_t column, bool outside, std::string_view text) {
        values_.push_back({column, outside, std::string(text)});
        return static_cast<std::uint32_t>(values_.size() - 1);
    }
    std::vector<std::vector<Cell>> columns_;
    std::size_t used_ = 0;
    kept_rows::TextMap<std::uint32_t> more_;
    std::vector<Value> values_;
};

// Jobs done one after the other in the order given, on a thread of their own when `apart` (else at
// once, here): a first count's pairs are written there while this thread goes on looking up the ids
// of the next statements. Only the jobs touch what they write until wait().
class InTurn {
public:
    explicit InTurn(bool apart) {
        if (apart) thread_ = std::jthread([this] { loop(); });
    }
    ~InTurn() {
        {
            const std::lock_guard lock(m_);
            stop_ = true;
        }
        ready_.notify_all();
    }
    void add(std::function<void()> job) {
        if (!thread_.joinable()) return job();
        {
            const std::lock_guard lock(m_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_all();
    }
    // Every job given so far done.
    void wait() {
        std::unique_lock lock(m_);
        done_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    }

private:
    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            ready_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            if (jobs_.empty()) done_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable ready_, done_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false, stop_ = false;
    std::jthread thread_; // last: joined before the rest goes
};

// The item rows of live editions whose works have a root: each such edition linked to the roots,
// and the editions holding the live works of several roots noted once, by the roots met so far.
void link_items(const std::vector<std::uint32_t>& entries, const std::vector<std::uint32_t>& works,
                const std::vector<std::uint32_t>& rows, const std::vector<char>& live_editions,
                const std::vector<std::uint32_t>& held_roots, const std::vector<char>& held_live, Pairs& links,
                std::vector<std::uint32_t>& first_root, std::vector<char>& several, std::vector<std::uint32_t>& of_several) {
    if (first_root.size() < live_editions.size()) {
        first_root.resize(live_editions.size(), IdTable::kNone);
        several.resize(live_editions.size(), 0);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint32_t entry = entries[rows[i]];
        if (entry == IdTable::kNone || entry >= live_editions.size() || !live_editions[entry]) continue;
        const std::uint32_t work = works[i];
        if (work >= held_roots.size() || held_roots[work] == IdTable::kNone) continue;
        const std::uint32_t root = held_roots[work];
        links.emplace_back(entry, root);
        if (!held_live[work] || several[entry]) continue;
        if (first_root[entry] == IdTable::kNone) {
            first_root[entry] = root;
        } else if (first_root[entry] != root) {
            several[entry] = 1;
            of_several.push_back(entry);
        }
    }
}

// The kinds of statement a count reads, in the order their rows are taken.
enum class Step : std::uint8_t { Sizes, Deleted, Pass, Mark, Items, Along };

} // namespace

// One statement's rows as gathered on the thread that read them: its ids in runs (of rows with
// the same id), parsed, with what each row adds by its run; only the lookups in the tally's own
// tables are left for the thread that counts.
struct FacetTally::Read {
    Runs runs;
    std::vector<char> outside_runs;  // by run, for top-level works
    IdBatch linked;                  // the ids a row names in column 1 (the roots, the works of items)
    Pairs added;                     // run, value number (or place in `linked`)
    std::vector<std::uint32_t> rows; // items: the run of each row
    IdBatch gone;                    // a first count's every edition: those deleted
    // A first count's every work, each row a run of its own: whether it is a live top-level work,
    // whether it lives, and its root (kNone for none, kSelf for itself, else its place in `roots`).
    static constexpr std::uint32_t kSelf = IdTable::kNone - 1;
    std::vector<char> top, live;
    std::vector<std::uint32_t> root_at;
    IdBatch roots;
    Numbering values;
    std::int64_t works = 0, editions = 0; // the rows of the two tables, for the room made ahead
    std::optional<kept_rows::Rows> along;
};

Result<void> FacetTally::run(Database& db, bool all, const std::string& works, const std::string& editions,
                             Pairs& work_slots, Pairs& edition_slots, Pairs& edition_links, Along* along) {
    // Every statement read at once, none depending on what another reads: for a first count the
    // deleted ids, the passes (the longest split by rowid ranges), the marks and the items; else the
    // passes over the records given.
    struct Planned {
        Step step;
        std::size_t which = 0; // deleted: works 0, editions 1; a mark's index
        const Pass* pass = nullptr;
    };
    std::vector<std::string> statements;
    std::vector<Planned> plan;
    if (all) {
        // taken first: the id tables and the lists of pairs are filled from then on without growing
        statements.emplace_back("SELECT (SELECT count(*) FROM work), (SELECT count(*) FROM edition)");
        plan.push_back({Step::Sizes});
        // (the deleted editions come with the pass over every edition)
        statements.emplace_back("SELECT id FROM work WHERE deleted_at IS NOT NULL");
        plan.push_back({Step::Deleted, 0});
    }
    const auto add_pass = [&](const Pass& p) -> Result<void> {
        std::vector<std::string> parts{pass_sql(p, all)};
        if (all && !p.table.empty())
            parts = TRY(rowid_ranges(db, p.table, p.every && !p.edition ? kWorkParts : kParts,
                                     std::string(p.id.substr(0, p.id.find('.'))) + ".rowid",
                              [&](const std::string& range) { return pass_sql(p, true, range); }));
        for (auto& sql : parts) {
            statements.push_back(std::move(sql));
            plan.push_back({Step::Pass, 0, &p});
        }
        return {};
    };
    const auto add_ranges = [&](Step step, std::string_view table, const std::string& sql) -> Result<void> {
        for (auto& range : TRY(rowid_ranges(db, table, kParts, "rowid", [&](const std::string& r) { return sql + r; }))) {
            statements.push_back(std::move(range));
            plan.push_back({step});
        }
        return {};
    };
    if (!all) {
        for (const Pass& p : passes()) TRY(add_pass(p));
    } else {
        // The longest statements early, as readers take them in this order; each one's rows are
        // taken in it too, after those they need: the works (with their roots) before the marks
        // and the items, the editions before the items and the rows of the editions' tables.
        const auto pass_of = [](Dim dim) -> const Pass& {
            return *std::find_if(passes().begin(), passes().end(),
                                 [&](const Pass& p) { return !p.dims.empty() && p.dims.front() == dim && !p.marked; });
        };
        // the caller's statement first: its rows need nothing of the count's, and are taken while
        // the works are still read
        if (along) {
            statements.push_back(along->sql);
            plan.push_back({Step::Along});
        }
        TRY(add_pass(pass_of(Dim::Works)));
        for (std::size_t m = 0; m < kFirstMarks.size(); ++m) {
            statements.emplace_back(kFirstMarks[m].sql);
            plan.push_back({Step::Mark, m});
        }
        const std::array early = {&pass_of(Dim::Country), &pass_of(Dim::Genre), &pass_of(Dim::Editions)};
        for (const Pass* p : early) TRY(add_pass(*p));
        TRY(add_ranges(Step::Items, "edition_item", "SELECT edition_id, work_id FROM edition_item WHERE "));
        for (const Pass& p : passes())
            if (!p.items && !p.marked && &p != &pass_of(Dim::Works) && std::find(early.begin(), early.end(), &p) == early.end())
                TRY(add_pass(p));
    }
    kept_rows::Binds binds;
    if (!all) binds = {{":works", works}, {":editions", editions}};
    else if (along) binds = along->binds; // the count's own statements name none of them
    std::vector<Read> reads(statements.size());

    // on the reader's thread: this statement's own Read, and nothing else, written
    // (a cursor, or the reader's own statement stepped as the cursor would read it)
    const auto parse_rows = [&](std::size_t at, auto& r) -> Result<void> {
        Read& out = reads[at];
        out = Read();
        std::string scratch;
        const Planned& step = plan[at];
        switch (step.step) {
        case Step::Sizes:
            if (TRY(r.next())) out.works = TRY(r.int64(0)), out.editions = TRY(r.int64(1));
            break;
        case Step::Deleted:
            while (TRY(r.next())) out.linked.add(shown(r, 0, scratch));
            break;
        case Step::Pass: {
            const Pass& p = *step.pass;
            const int first = p.top ? 2 : 1;
            const bool every = all && p.every;
            const int after = first + static_cast<int>(p.dims.size());
            while (TRY(r.next())) {
                if (every && p.edition && is_set(r, after)) {
                    out.gone.add(shown(r, 0, scratch));
                    continue;
                }
                const std::uint32_t run = out.runs.of(shown(r, 0, scratch));
                if (every && !p.edition && run == out.top.size()) {
                    out.top.push_back(is_set(r, after + 2));
                    out.live.push_back(is_set(r, after + 1));
                    if (r.is_null(after)) {
                        out.root_at.push_back(IdTable::kNone);
                    } else if (const auto root = shown(r, after, scratch); root == out.runs.last) {
                        out.root_at.push_back(Read::kSelf); // a top-level work: no lookup
                    } else {
                        out.root_at.push_back(static_cast<std::uint32_t>(out.roots.size()));
                        out.roots.add(root);
                    }
                }
                if (every && !p.edition && !out.top[run]) {
                    if (run == out.outside_runs.size()) out.outside_runs.push_back(false);
                    continue;
                }
                const bool outside = p.top && is_set(r, 1);
                if (run == out.outside_runs.size()) out.outside_runs.push_back(outside);
                if (p.dims.empty()) {
                    if (r.is_null(1)) continue;
                    out.added.emplace_back(run, static_cast<std::uint32_t>(out.linked.size()));
                    out.linked.add(shown(r, 1, scratch));
                    continue;
                }
                for (std::size_t c = 0; c < p.dims.size(); ++c) {
                    const int column = first + static_cast<int>(c);
                    if (r.is_null(column)) continue;
                    out.added.emplace_back(run, out.values.number(static_cast<std::uint32_t>(c),
                                                                  outside && top_level(p.dims[c]),
                                                                  shown(r, column, scratch)));
                }
            }
            break;
        }
        case Step::Mark: {
            const bool valued = kFirstMarks[step.which].valued;
            while (TRY(r.next())) {
                const std::uint32_t run = out.runs.of(shown(r, 0, scratch));
                if (valued && r.is_null(1)) continue;
                out.added.emplace_back(run, out.values.number(0, false, valued ? shown(r, 1, scratch) : ""));
            }
            break;
        }
        case Step::Items:
            while (TRY(r.next())) {
                out.rows.push_back(out.runs.of(shown(r, 0, scratch)));
                out.linked.add(shown(r, 1, scratch));
            }
            break;
        case Step::Along:
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, kept_rows::Cursor>) out.along = TRY(r.rows());
            break;
        }
        return {};
    };
    const auto parse = [&](std::size_t at, kept_rows::Cursor& r) -> Result<void> {
        if (plan[at].step != Step::Along)
            if (Statement* own = r.own_statement()) {
                kept_rows::StepRow row(*own);
                return parse_rows(at, row);
            }
        return parse_rows(at, r);
    };

    // the deleted works and editions, as entries of their own (which never gain a slot), so that a
    // row of theirs is told apart by the entry its id finds anyway
    std::vector<char> deleted[2];
    std::vector<char> live_editions; // by entry, as the pass over the editions finds them
    std::vector<char> top_works;     // by entry: 1 a live top-level work, 2 one outside the collection
    // the works with a root, by entry: their root's entry (kNone for the others) and whether they live
    std::vector<std::uint32_t> held_roots;
    std::vector<char> held_live;
    // by edition entry: the root of the first live work found among its items, and whether another
    // root came after it; the editions of several, as found
    std::vector<std::uint32_t> first_root;
    std::vector<char> several;
    std::vector<std::uint32_t> of_several;
    const auto mark = [](std::vector<char>& marks, std::uint32_t entry, char value) {
        if (marks.size() <= entry) marks.resize(entry + 1, 0);
        marks[entry] = value;
    };
    // one pass's rows: what each record adds
    InTurn pairs(all);
    const auto take_pass = [&](const Pass& p, Read& r) {
        Shares& shares = p.edition ? editions_ : works_;
        for (const std::uint32_t entry : editions_.entries(r.gone)) mark(deleted[1], entry, 1);
        Pairs& out = p.dims.empty() ? edition_links : p.edition ? edition_slots : work_slots;
        const auto entries = shares.entries(r.runs.ids);
        const auto* gone = all && p.gone > 0 ? &deleted[p.gone - 1] : nullptr;
        std::vector<char> skip(entries.size(), 0);
        for (std::size_t run = 0; run < entries.size(); ++run) {
            const std::uint32_t entry = entries[run];
            skip[run] = gone && entry < gone->size() && (*gone)[entry] != 0;
            if (all && !p.dims.empty() && p.dims.front() == Dim::Editions) mark(live_editions, entry, 1);
            if (all && !p.dims.empty() && p.dims.front() == Dim::Works && (!p.every || r.top[run]))
                mark(top_works, entry, r.outside_runs[run] ? 2 : 1);
        }
        std::vector<std::uint32_t> found;
        if (p.dims.empty()) found = works_.entries(r.linked);
        else
            for (const auto& v : r.values.values()) found.push_back(slot(p.dims[v.column], v.outside, v.text));
        pairs.add([&out, entries, found = std::move(found), skip = std::move(skip), added = std::move(r.added)] {
            for (const auto& [run, value] : added)
                if (!skip[run]) out.emplace_back(entries[run], found[value]);
        });
        if (r.root_at.empty()) return;
        const auto roots = works_.entries(r.roots);
        if (held_roots.size() < works_.size()) held_roots.resize(works_.size(), IdTable::kNone);
        if (held_live.size() < works_.size()) held_live.resize(works_.size(), 0);
        for (std::size_t run = 0; run < entries.size(); ++run) {
            const std::uint32_t at = r.root_at[run];
            if (at == IdTable::kNone) continue;
            held_roots[entries[run]] = at == Read::kSelf ? entries[run] : roots[at];
            held_live[entries[run]] = r.live[run];
        }
    };
    // each statement's rows, in order
    const auto take = [&](std::size_t at, kept_rows::Rows&) -> Result<void> {
        Read& r = reads[at];
        const Planned& step = plan[at];
        switch (step.step) {
        case Step::Sizes: {
            const auto works = static_cast<std::size_t>(std::max<std::int64_t>(r.works, 0));
            const auto editions = static_cast<std::size_t>(std::max<std::int64_t>(r.editions, 0));
            works_.reserve(works);
            editions_.reserve(editions);
            pairs.add([&work_slots, &edition_slots, works, editions] {
                work_slots.reserve(kWorkShares * works);
                edition_slots.reserve(kEditionShares * editions);
            });
            edition_links.reserve(editions + editions / 4);
            break;
        }
        case Step::Deleted: {
            Shares& shares = step.which == 0 ? works_ : editions_;
            for (const std::uint32_t entry : shares.entries(r.linked)) mark(deleted[step.which], entry, 1);
            break;
        }
        case Step::Pass:
            take_pass(*step.pass, r);
            break;
        case Step::Mark: {
            const Dim dim = kFirstMarks[step.which].dim;
            auto entries = works_.find(r.runs.ids);
            // each value's slot for the works in the collection and for those outside it
            std::vector<std::array<std::uint32_t, 2>> found;
            for (const auto& v : r.values.values()) found.push_back({slot(dim, false, v.text), slot(dim, true, v.text)});
            // by run: none for a work not counted, else 0 in the collection and 1 outside it
            std::vector<char> group(entries.size(), 0);
            for (std::size_t run = 0; run < entries.size(); ++run) {
                std::uint32_t& entry = entries[run];
                if (entry == IdTable::kNone || entry >= top_works.size() || top_works[entry] == 0) entry = IdTable::kNone;
                else group[run] = top_works[entry] == 2 ? 1 : 0;
            }
            pairs.add([&work_slots, entries = std::move(entries), found = std::move(found), group = std::move(group),
                       added = std::move(r.added)] {
                for (const auto& [run, value] : added)
                    if (entries[run] != IdTable::kNone) work_slots.emplace_back(entries[run], found[value][group[run]]);
            });
            break;
        }
        case Step::Items: {
            // the works joined here to the item rows by their entries rather than looked up row by
            // row; the marks read were complete before the first items (the works and the editions
            // are taken before them), so they are read on the pairs' thread
            auto entries = editions_.find(r.runs.ids);
            auto works = works_.find(r.linked);
            pairs.add([&, entries = std::move(entries), works = std::move(works), rows = std::move(r.rows)] {
                link_items(entries, works, rows, live_editions, held_roots, held_live, edition_links, first_root,
                           several, of_several);
            });
            break;
        }
        case Step::Along:
            if (reads[at].along) TRY(along->taken(*reads[at].along));
            break;
        }
        reads[at] = Read();
        return {};
    };
    // rows read at once that were not of one state: counted again from nothing
    const auto again = [&] {
        pairs.wait();
        *this = FacetTally();
        for (Pairs* pairs : {&work_slots, &edition_slots, &edition_links}) pairs->clear();
        for (auto* marks : {&deleted[0], &deleted[1], &live_editions, &top_works, &held_live}) marks->clear();
        held_roots.clear();
        for (auto* roots : {&first_root, &of_several}) roots->clear();
        several.clear();
    };
    auto read = kept_rows::parse_each(db, statements, binds, all, parse, take, again, first_readers());
    pairs.wait();
    TRY(std::move(read));
    for (const std::uint32_t e : of_several) edition_slots.emplace_back(e, slot(Dim::Several, false, ""));
    return {};
}

void FacetTally::apply(Lists& lists, bool counted, Pairs& pairs, const std::vector<std::uint32_t>& entries) {
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::uint32_t> fresh;
    auto at = pairs.begin();
    for (std::uint32_t e : entries) {
        if (counted)
            lists.each(e, [&](std::uint32_t old) { --counts_[old]; });
        fresh.clear();
        while (at != pairs.end() && at->first < e) ++at;
        for (; at != pairs.end() && at->first == e; ++at) {
            fresh.push_back(at->second);
            if (counted) ++counts_[at->second];
        }
        lists.assign(e, fresh);
    }
}

Result<FacetTally> FacetTally::load(Database& db, Along* along) {
    FacetTally t;
    Pairs works, editions, links;
    TRY(t.run(db, true, {}, {}, works, editions, links, along));
    // four jobs that read the pairs and each write memory of their own
    at_once(4, [&](std::size_t job) {
        switch (job) {
        case 0:
            for (const Pairs* pairs : {&works, &editions})
                for (const auto& p : *pairs) ++t.counts_[p.second];
            break;
        case 1: t.works_.slots.fill(works, t.works_.size()); break;
        case 2: t.editions_.slots.fill(editions, t.editions_.size()); break;
        default: t.editions_.links.fill(links, t.editions_.size()); break;
        }
    });
    t.works_.settle();
    t.editions_.settle();
    return t;
}

Result<void> FacetTally::reread(Database& db, const std::vector<std::string>& works,
                                const std::vector<std::string>& touched_editions) {
    const std::string work_list = json_string_list(works);
    std::vector<std::string> editions = touched_editions;
    // an edition's several-works count follows the works it holds
    if (!works.empty()) {
        auto s = TRY(db.prepare("SELECT DISTINCT edition_id FROM edition_item WHERE work_id IN (SELECT value FROM json_each(?1))"));
        TRY(s.bind(1, work_list));
        while (TRY(s.step())) editions.emplace_back(column_text(s, 0));
    }
    std::sort(editions.begin(), editions.end());
    editions.erase(std::unique(editions.begin(), editions.end()), editions.end());
    Pairs work_slots, edition_slots, edition_links;
    TRY(run(db, false, work_list, json_string_list(editions), work_slots, edition_slots, edition_links));
    const auto entries = [](Shares& shares, const std::vector<std::string>& ids) {
        std::vector<std::uint32_t> out;
        for (const auto& id : ids) out.push_back(shares.entry(id));
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    apply(works_.slots, true, work_slots, entries(works_, works));
    const auto edition_entries = entries(editions_, editions);
    apply(editions_.slots, true, edition_slots, edition_entries);
    apply(editions_.links, false, edition_links, edition_entries);
    return {};
}

void FacetTally::each_in(const std::vector<std::int64_t>& counts, Dim dim, bool outside, const EachFn& fn) const {
    const auto d = static_cast<std::size_t>(dim);
    if (d >= by_dim_.size()) return;
    if (!top_level(dim)) {
        for (std::uint32_t i : by_dim_[d])
            if (counts[i] > 0) fn(slots_[i].value, counts[i]);
        return;
    }
    // a value of the works in the collection and the same of those outside it are two slots, one
    // beside the other
    const auto& of_dim = by_dim_[d];
    for (std::size_t k = 0; k < of_dim.size();) {
        const std::string& value = slots_[of_dim[k]].value;
        std::int64_t n = 0;
        for (; k < of_dim.size() && slots_[of_dim[k]].value == value; ++k)
            if (outside || !slots_[of_dim[k]].outside) n += counts[of_dim[k]];
        if (n > 0) fn(value, n);
    }
}

std::int64_t FacetTally::count_in(const std::vector<std::int64_t>& counts, Dim dim, bool outside,
                                  std::string_view value) const {
    std::int64_t n = 0;
    for (bool group : {false, true}) {
        if (group && !(outside && top_level(dim))) break;
        if (auto it = slot_of_.find(slot_key(dim, group, value)); it != slot_of_.end()) n += counts[it->second];
    }
    return n;
}

FacetTally::Scoped FacetTally::scoped(const std::vector<std::string>& works) const {
    Scoped out;
    out.tally_ = this;
    out.counts_.assign(counts_.size(), 0);
    std::vector<char> chosen(works_.size(), 0);
    IdBatch batch;
    for (const auto& id : works) batch.add(id);
    for (const std::uint32_t e : works_.find(batch)) {
        if (e == IdTable::kNone || chosen[e]) continue;
        chosen[e] = 1;
        works_.slots.each(e, [&](std::uint32_t slot) { ++out.counts_[slot]; });
    }
    for (std::uint32_t e = 0; e < editions_.size(); ++e) {
        bool held = false;
        editions_.links.each(e, [&](std::uint32_t w) { held = held || (w < chosen.size() && chosen[w]); });
        if (!held) continue;
        editions_.slots.each(e, [&](std::uint32_t slot) { ++out.counts_[slot]; });
    }
    return out;
}

std::size_t FacetTally::memory_bytes() const {
    std::size_t n = works_.memory_bytes() + editions_.memory_bytes() + counts_.capacity() * sizeof(std::int64_t);
    // each slot: its record, its key in the map (text and node) and its place in its dimension
    for (const auto& s : slots_) n += sizeof(Slot) + 2 * s.value.capacity() + 96;
    return n;
}

// ---- the writes watched

struct FacetMaking::Flight {
    std::string file;
    WriteStamp stamp;
    std::int64_t schema_version = -1;
    std::mutex m;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<FacetTally> tally;

    void finish(std::optional<FacetTally> made) {
        {
            const std::lock_guard lock(m);
            if (done) return;
            tally = std::move(made);
            done = true;
        }
        done_cv.notify_all();
    }
};

namespace {

// The records whose share a write changes, by the tables that hold them: 0 for works, 1 for editions.
// A row with an id of its own may be replaced (INSERT OR REPLACE) by one of another record, and
// SQLite deletes the old row without its delete triggers: the record it held is noted before.
struct Watched {
    std::string_view table;
    std::string_view column;
    int which;
    bool own_id;
};
constexpr std::array<Watched, 14> kWatched = {{
    {"work", "id", 0, false},
    {"work_language", "work_id", 0, false},
    {"viewing", "work_id", 0, true},
    {"import_snapshot", "work_id", 0, false},
    {"watchlist", "work_id", 0, false},
    {"work_country", "work_id", 0, false},
    {"work_genre", "work_id", 0, false},
    {"work_tag", "work_id", 0, false},
    {"edition", "id", 1, false},
    {"edition_item", "edition_id", 1, true},
    {"edition_tag", "edition_id", 1, false},
    {"video_track", "edition_id", 1, true},
    {"audio_track", "edition_id", 1, true},
    {"subtitle_track", "edition_id", 1, true},
}};

constexpr const char* kFunction = "facet_touched";

struct KeptTally {
    static constexpr std::size_t kTouched = 8192; // more records touched than this count afresh
    std::optional<FacetTally> tally;
    std::int64_t data_version = -1;
    std::int64_t schema_version = -1;
    std::vector<std::string> touched[2];
    bool overflow = false;
    sqlite3* handle = nullptr;
    bool watching = false;
    std::weak_ptr<FacetMaking::Flight> making; // the one begun last, while it lives

    KeptTally() = default;
    KeptTally(const KeptTally&) = delete;
    KeptTally& operator=(const KeptTally&) = delete;
    ~KeptTally();
};

void on_touched(sqlite3_context* context, int argc, sqlite3_value** argv) {
    sqlite3_result_null(context);
    auto* kept = static_cast<KeptTally*>(sqlite3_user_data(context));
    if (!kept || argc != 2 || kept->overflow || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    auto& list = kept->touched[sqlite3_value_int(argv[0]) == 0 ? 0 : 1];
    if (list.size() >= KeptTally::kTouched) {
        kept->overflow = true;
        for (auto& l : kept->touched) l = {};
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (text) list.emplace_back(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
}

// The triggers outlive the memory they write to: from now on they note nothing.
KeptTally::~KeptTally() {
    if (handle && watching)
        sqlite3_create_function_v2(handle, kFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, &on_touched,
                                   nullptr, nullptr, nullptr);
}

// Temporary triggers: on this connection only, never written to the file. The names are this
// program's own.
Result<void> watch(Database& db, KeptTally& kept) {
    if (!kept.watching) {
        if (sqlite3_create_function_v2(db.handle(), kFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &kept, &on_touched,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(CatalogError::database(sqlite3_errmsg(db.handle())));
        kept.handle = db.handle();
        kept.watching = true;
    }
    std::string sql;
    for (const auto& w : kWatched) {
        const std::string which = std::to_string(w.which);
        const std::string name = "facet_" + std::string(w.table) + "_";
        const std::string on = " ON main." + std::string(w.table) + " BEGIN SELECT ";
        const auto touched = [&](std::string_view row) {
            return std::string(kFunction) + "(" + which + ", " + std::string(row) + "." + std::string(w.column) + ")";
        };
        sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "ins AFTER INSERT" + on + touched("NEW") + "; END;";
        sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "upd AFTER UPDATE" + on + touched("OLD") + ", " +
               touched("NEW") + "; END;";
        sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "del AFTER DELETE" + on + touched("OLD") + "; END;";
        if (w.own_id)
            sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + "rep BEFORE INSERT" + on + std::string(kFunction) + "(" +
                   which + ", (SELECT x." + std::string(w.column) + " FROM " + std::string(w.table) +
                   " x WHERE x.id = NEW.id)); END;";
    }
    return db.exec(sql);
}

Result<std::pair<std::int64_t, std::int64_t>> versions(Database& db) {
    const auto data = TRY(query_one(db, "PRAGMA data_version", {}, int64_at_0)).value_or(-1);
    const auto schema = TRY(query_one(db, "PRAGMA schema_version", {}, int64_at_0)).value_or(-1);
    return std::pair{data, schema};
}

// The tally of a making under way of the state the connection is in, waited for rather than
// counted again; none when there is none, it is of another state or it failed.
Result<std::optional<FacetTally>> take_made(Database& db, KeptTally& kept, std::int64_t schema_version) {
    const auto flight = kept.making.lock();
    kept.making.reset();
    if (!flight || flight->schema_version != schema_version || TRY(write_stamp(db)) != flight->stamp)
        return std::nullopt;
    std::unique_lock lock(flight->m);
    flight->done_cv.wait(lock, [&] { return flight->done; });
    return std::exchange(flight->tally, std::nullopt);
}

} // namespace

Result<const FacetTally*> facet_tally(Database& db, Along* along) {
    if (!may_keep(db)) return nullptr;
    auto& kept = db.attached<KeptTally>();
    const auto before = TRY(versions(db));
    const bool afresh = !kept.tally || kept.overflow || before.first != kept.data_version ||
                        before.second != kept.schema_version;
    if (afresh) {
        kept.tally.reset();
        auto made = TRY(take_made(db, kept, before.second));
        if (!watch(db, kept)) return nullptr; // a connection that cannot hold triggers counts each time
        kept.overflow = false;
        for (auto& l : kept.touched) l.clear();
        // every pass read from one state, at once on readers of their own (outside a transaction)
        if (made) kept.tally = std::move(*made);
        else kept.tally = TRY(FacetTally::load(db, along));
    } else if (!kept.touched[0].empty() || !kept.touched[1].empty()) {
        auto works = std::exchange(kept.touched[0], {});
        auto editions = std::exchange(kept.touched[1], {});
        auto reread = with_savepoint(db, "facet_tally", [&]() -> Result<void> {
            return kept.tally->reread(db, works, editions);
        });
        if (!reread) {
            kept.tally.reset();
            return fail(std::move(reread).error());
        }
    }
    const auto after = TRY(versions(db));
    // another connection's commit while reading: counted from one snapshot, but made afresh next time
    kept.data_version = after == before ? after.first : -1;
    kept.schema_version = after.second;
    return &*kept.tally;
}

// ---- a first tally made apart

Result<std::optional<FacetMaking>> FacetMaking::begin(Database& db) {
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (!may_keep(db) || !file || !*file) return std::nullopt;
    auto& kept = db.attached<KeptTally>();
    const auto now = TRY(versions(db));
    if (kept.tally && !kept.overflow && now.first == kept.data_version && now.second == kept.schema_version)
        return std::nullopt;
    FacetMaking making;
    making.flight_ = std::make_shared<Flight>();
    making.flight_->file = file;
    making.flight_->stamp = TRY(write_stamp(db));
    making.flight_->schema_version = now.second;
    kept.making = making.flight_;
    return making;
}

FacetMaking::FacetMaking(FacetMaking&&) noexcept = default;
FacetMaking& FacetMaking::operator=(FacetMaking&& other) noexcept {
    if (this != &other) {
        if (flight_) flight_->finish(std::nullopt); // as its end would
        flight_ = std::move(other.flight_);
    }
    return *this;
}
FacetMaking::~FacetMaking() {
    if (flight_) flight_->finish(std::nullopt);
}

Result<void> FacetMaking::make() {
    auto made = [&]() -> Result<FacetTally> {
        auto reader = TRY(Database::open_read_only(flight_->file));
        return FacetTally::load(reader);
    }();
    if (!made) {
        flight_->finish(std::nullopt);
        return fail(std::move(made).error());
    }
    flight_->finish(std::move(*made));
    return {};
}

Result<bool> FacetMaking::keep(Database& db) {
    std::optional<FacetTally> made;
    {
        const std::lock_guard lock(flight_->m);
        if (!flight_->done) return false;
        made = std::exchange(flight_->tally, std::nullopt);
    }
    if (!made || !may_keep(db)) return false;
    auto& kept = db.attached<KeptTally>();
    if (kept.making.lock() == flight_) kept.making.reset();
    const auto now = TRY(versions(db));
    if (now.second != flight_->schema_version || TRY(write_stamp(db)) != flight_->stamp) return false;
    if (kept.tally && !kept.overflow && now.first == kept.data_version && now.second == kept.schema_version) return false;
    kept.tally.reset();
    if (!watch(db, kept)) return false;
    kept.overflow = false;
    for (auto& l : kept.touched) l.clear();
    kept.tally = std::move(made);
    kept.data_version = now.first;
    kept.schema_version = now.second;
    return true;
}

} // namespace catalog_core::db::library_cache
