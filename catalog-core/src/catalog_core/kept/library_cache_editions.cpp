// The pre-update hook is declared by sqlite3.h only when asked for; Debian's SQLite has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "catalog_core/kept/library_cache_editions.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <list>
#include <numeric>
#include <thread>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache_ids.hpp"

namespace catalog_core::db::library_cache {

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

constexpr std::int64_t kParts = 4; // ranges a long table is read in

// NULLs after the values, whatever the direction: "x IS NULL, x" in SQL.
template <typename T>
int compare_present(bool has_a, const T& a, bool has_b, const T& b, bool descending) {
    if (has_a != has_b) return has_a ? -1 : 1;
    if (!has_a || a == b) return 0;
    return (a < b) != descending ? -1 : 1;
}

} // namespace

Crew::Crew(std::size_t size) {
    for (std::size_t t = 1; t < size; ++t) {
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break; // fewer threads: the caller takes what they leave
        }
    }
}

Crew::~Crew() {
    {
        const std::lock_guard lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
}

void Crew::run(std::size_t n, const std::function<void(std::size_t)>& job) {
    {
        const std::lock_guard lock(m_);
        job_ = &job;
        jobs_ = n;
        next_ = 0;
        left_ = n;
        ++round_;
    }
    wake_.notify_all();
    work();
    std::unique_lock lock(m_);
    done_.wait(lock, [&] { return left_ == 0; });
    job_ = nullptr;
}

void Crew::work() {
    for (;;) {
        const std::function<void(std::size_t)>* job = nullptr;
        std::size_t k = 0;
        {
            const std::lock_guard lock(m_);
            if (next_ >= jobs_) return;
            job = job_;
            k = next_++;
        }
        (*job)(k);
        const std::lock_guard lock(m_);
        if (--left_ == 0) done_.notify_all();
    }
}

void Crew::serve() {
    std::size_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_);
            wake_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
        }
        work();
    }
}

EditionOrder::Text EditionOrder::keep(std::string_view value) {
    Text t{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(value.size())};
    texts_ += value;
    return t;
}

namespace {

// Texts one after the other.
struct Arena {
    std::string texts;
    struct Text {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    Text hold(std::string_view v) {
        Text t{static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(v.size())};
        texts += v;
        return t;
    }
    std::string_view at(Text t) const { return {texts.data() + t.offset, t.size}; }
};

// The entries of some editions, read through the same joins as the listing's: the lead work, and
// whether some item's live root work is inside the collection.
std::string refresh_sql() {
    return "SELECT e.rowid, e.id, e.created_at, e.purchase_date, e.on_shelf = 1 AND e.ownership IN ('owned', 'lent'),"
           " w.year, " +
           filters::title_sort_expr() +
           ", EXISTS (SELECT 1 FROM edition_item ri JOIN work riw ON riw.id = ri.work_id"
           " JOIN work rr ON rr.id = riw.root_id"
           " WHERE ri.edition_id = e.id AND rr.deleted_at IS NULL AND rr.outside_collection = 0)"
           " FROM edition e" +
           std::string(kLeadWork) +
           " WHERE e.rowid IN (SELECT value FROM json_each(:rows)) AND e.deleted_at IS NULL AND w.deleted_at IS NULL";
}

// The roots of the works of the items of some editions.
std::string refresh_roots_sql() {
    return "SELECT e.rowid, sw.root_id FROM edition e JOIN edition_item si ON si.edition_id = e.id"
           " JOIN work sw ON sw.id = si.work_id"
           " WHERE e.rowid IN (SELECT value FROM json_each(?1)) AND sw.root_id IS NOT NULL";
}

std::string rowid_list(std::span<const std::int64_t> rowids) {
    std::string list = "[";
    for (auto r : rowids) list += (list.size() > 1 ? "," : "") + std::to_string(r);
    return list + "]";
}

// About how many rows a table holds: the span of its rowids, each end found in the table's tree.
// A span past any library's size (rowids set by hand) is taken as none: nothing made ahead for it.
Result<std::size_t> rowid_span(Database& db, std::string_view table) {
    constexpr std::int64_t kMost = std::int64_t{1} << 21;
    const std::string t(table);
    auto s = TRY(db.prepare("SELECT (SELECT max(rowid) FROM " + t + ") - (SELECT min(rowid) FROM " + t + ") + 1"));
    if (!TRY(s.step()) || s.is_null(0)) return 0;
    const std::int64_t span = TRY(s.int64(0));
    return span > 0 && span <= kMost ? static_cast<std::size_t>(span) : 0;
}

} // namespace

// Zeroed or cleared where the making writes it; sized by the span of each table's rowids, which
// costs no reading (counting the rows on a reader of its own took as long as reading a range). A
// span may be off (rows purged, a commit meanwhile): a part too small or far too large is left, and
// made where it is needed.
struct EditionOrder::Room {
    std::vector<std::uint32_t> roots_at, lead_at, by_rowid;
    std::vector<IdKey> roots;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leads;
    std::vector<Entry, Unfilled<Entry>> entries;
    SortRoom sort;
};

EditionOrder::Room EditionOrder::room_for(std::size_t editions, std::size_t items) {
    Room room;
    // an Unfilled vector's pages touched without constructing anything
    const auto touched = [](auto& v, std::size_t n) {
        v.resize(n);
        if (n) std::memset(static_cast<void*>(v.data()), 0, n * sizeof(v[0]));
    };
    room.roots_at.resize(editions + 1);
    room.lead_at.resize(editions + 1);
    room.roots.resize(items);
    room.leads.resize(editions);
    touched(room.entries, editions);
    room.by_rowid.resize(editions);
    touched(room.sort.keyed, editions);
    touched(room.sort.scratch, editions);
    return room;
}

namespace {

// The room's vector when it holds at least n and not much more (what is kept must not grow), else
// a new one; n elements either way, those the room had as it made them.
template <class Vector>
Vector fitted(Vector& made, std::size_t n) {
    Vector out;
    if (made.size() >= n && made.size() - n <= n / 8 + 1024) out = std::move(made);
    out.resize(n);
    return out;
}

} // namespace

namespace {

enum Pass : std::uint8_t { Works, Editions, Items, Titles };

// The passes' statements, each table's ranges one after the other, and the table each one reads.
Result<void> edition_passes(Database& db, std::vector<std::string>& statements, std::vector<Pass>& passes) {
    const auto add = [&](Pass pass, std::string_view table, const std::string& rowid,
                         const std::function<std::string(const std::string&)>& made) -> Result<void> {
        for (auto& sql : TRY(rowid_ranges(db, table, kParts, rowid, made))) {
            statements.push_back(std::move(sql));
            passes.push_back(pass);
        }
        return {};
    };
    TRY(add(Works, "work", "w.rowid", [](const std::string& range) {
        return "SELECT w.id, w.root_id, w.deleted_at IS NULL, w.outside_collection, w.year,"
               " w.sort_as_key, w.sort_title, w.main_title IS 'original',"
               " CASE WHEN w.main_title IS NOT 'original' AND w.sort_as_key IS NULL THEN w.main_title END"
               " FROM work w WHERE " + range;
    }));
    TRY(add(Titles, "work_title", "rowid", [](const std::string& range) {
        return "SELECT work_id, sort_title, position, id, coalesce(kind = 'localized' AND language_code = :language, 0)"
               " FROM work_title WHERE " + range + " ORDER BY rowid";
    }));
    TRY(add(Editions, "edition", "rowid", [](const std::string& range) {
        return "SELECT rowid, id, created_at, purchase_date, on_shelf = 1 AND ownership IN ('owned', 'lent')"
               " FROM edition WHERE deleted_at IS NULL AND " + range + " ORDER BY rowid";
    }));
    TRY(add(Items, "edition_item", "rowid", [](const std::string& range) {
        return "SELECT edition_id, work_id, position = 0 FROM edition_item WHERE " + range + " ORDER BY rowid";
    }));
    return {};
}

constexpr std::string_view kLanguageBind = ":language";

// The table a statement of edition_passes reads, told by how it opens.
std::optional<Pass> pass_of(std::string_view sql) {
    if (sql.starts_with("SELECT w.id, w.root_id")) return Works;
    if (sql.starts_with("SELECT work_id, sort_title")) return Titles;
    if (sql.starts_with("SELECT rowid, id, created_at")) return Editions;
    if (sql.starts_with("SELECT edition_id, work_id")) return Items;
    return std::nullopt;
}

} // namespace

Result<kept_rows::Reading> EditionOrder::first_reading(Database& db, std::string_view title_language) {
    kept_rows::Reading out;
    std::vector<Pass> passes;
    TRY(edition_passes(db, out.statements, passes));
    out.binds = {{std::string(kLanguageBind), std::string(title_language)}};
    return out;
}

Result<EditionOrder> EditionOrder::load(Database& db, std::string_view title_language) {
    return made(&db, title_language, nullptr);
}

Result<EditionOrder> EditionOrder::made_of(std::string_view title_language, const kept_rows::Reading& reading,
                                           std::vector<kept_rows::Rows>& rows) {
    if (rows.size() != reading.statements.size()) return fail(CatalogError::database("rows of another reading"));
    const Given given{&reading, &rows};
    return made(nullptr, title_language, &given);
}

// Four passes, one per table, joined here by text id: the joins by text id in SQL, per edition,
// and the title subqueries per work cost more than the passes. Outside a transaction they are read
// at once on readers of their own, the long tables in rowid ranges (in rowid order all the same),
// or they were read so ahead (`given`, with no connection).
Result<EditionOrder> EditionOrder::made(Database* db, std::string_view title_language, const Given* given) {
    std::vector<std::string> statements;
    std::vector<Pass> passes;
    if (given) {
        statements = given->reading->statements;
        for (const auto& sql : statements) {
            const auto pass = pass_of(sql);
            if (!pass) return fail(CatalogError::database("not a pass of the editions order: " + sql));
            passes.push_back(*pass);
        }
    } else {
        TRY(edition_passes(*db, statements, passes));
    }
    // Every work: its root, and what its title sort key is chosen from, as filters::title_sort_expr
    // chooses it: its own sort key; else, unless its main title is the original one, the sort title
    // of its main title (the title row it names, when that row is the work's), or else that of its
    // first localized title in the language (by position, then the first written); else its own
    // sort title. The title rows are all read and joined here by id: a lookup per work costs more.
    struct WorkRow {
        Arena::Text sort_as, sort_title; // in the range's texts
        Arena::Text main, localized;     // in the order's texts
        IdKey root; // valid when has_root
        std::int64_t localized_position = 0;
        std::int32_t year = 0;
        std::int32_t root_at = -1;
        bool has_year = false, live = false, has_root = false;
        bool inside = false; // live and not outside the collection
        bool has_sort_as = false, original = false, has_main = false, has_localized = false;
    };
    // Every live edition, in rowid order, its texts where the order keeps them.
    struct EditionRow {
        std::int64_t rowid = 0;
        std::int64_t created_at = 0;
        Text id, purchase; // id: only when id_text
        EditionId parsed;  // valid unless id_error
        bool id_error = false, id_text = false;
        bool has_purchase = false, shelved = false;
        bool inside = false; // some item's live root work is inside the collection
    };
    // One statement's rows, parsed on the reader that read them: places and texts are the
    // statement's own, numbered in the whole table and the order's texts only when used.
    struct TitleRow {
        std::int64_t position = 0;
        Arena::Text sort_title;
        bool localized = false; // in the language
    };
    struct ItemRoot {
        IdKey root;                // valid when has_root
        std::int32_t root_at = -1; // the root among the works, when it is one of them
        bool has_root = false;
        bool inside = false; // the root is live and inside the collection
        bool lead = false;   // at position 0, its root live
    };
    struct Part {
        std::vector<WorkRow> works;
        std::vector<std::uint32_t> naming_main; // works whose main title names a title row
        IdBatch mains;                          // those rows' ids
        std::vector<EditionRow> editions;
        std::vector<std::uint32_t> rooted_elsewhere; // works whose root is another work
        std::vector<char> first;                      // items: at position 0
        std::vector<TitleRow> titles;
        IdBatch ids, others; // the rows' ids (the titles' works); the roots, the items' works, the titles' own ids
        Arena texts;
        bool odd_roots = false; // a root not in the catalogue's form
        // once every range is read: the numbers of the ids (the main titles' rows for the works)
        // and of the others in their tables, and what each item gives its edition
        std::vector<std::uint32_t> found, found_others;
        std::vector<ItemRoot> item_roots;
    };
    std::vector<Part> parts(statements.size());
    const auto parse_rows = [&](std::size_t at, auto&& s) -> Result<void> {
        Part& part = parts[at] = Part();
        Arena& texts = part.texts;
        while (TRY(s.next())) switch (passes[at]) {
            case Works: {
                const auto place = static_cast<std::uint32_t>(part.works.size());
                WorkRow w;
                const std::string_view id = TRY(s.text_of(0));
                part.ids.add(id);
                if (!s.is_null(1)) {
                    const std::string_view root = TRY(s.text_of(1));
                    if (root == id) w.root_at = static_cast<std::int32_t>(place);
                    else part.others.add(root), part.rooted_elsewhere.push_back(place);
                    if (const auto key = id_key(root)) w.has_root = true, w.root = *key;
                    else part.odd_roots = true;
                }
                w.live = TRY(s.int64(2)) != 0;
                w.inside = w.live && !s.is_null(3) && TRY(s.int64(3)) == 0;
                if (!s.is_null(4)) w.has_year = true, w.year = TRY(s.int32(4));
                if (!s.is_null(5)) w.has_sort_as = true, w.sort_as = texts.hold(TRY(s.text_of(5)));
                w.sort_title = texts.hold(TRY(s.text_of(6)));
                w.original = TRY(s.int64(7)) != 0;
                if (!s.is_null(8)) part.naming_main.push_back(place), part.mains.add(TRY(s.text_of(8)));
                part.works.push_back(w);
                break;
            }
            case Editions: {
                EditionRow e;
                e.rowid = TRY(s.int64(0));
                const std::string_view id = TRY(s.text_of(1));
                if (const IdKey* key = part.ids.add(id)) {
                    e.parsed = EditionId(uuid_of(*key));
                } else {
                    const auto held = texts.hold(id);
                    e.id = {held.offset, held.size};
                    e.id_text = true;
                    if (auto parsed = Uuid::try_parse(id)) e.parsed = EditionId(*parsed);
                    else e.id_error = true;
                }
                e.created_at = TRY(s.int64(2));
                if (!s.is_null(3)) {
                    const auto purchase = texts.hold(TRY(s.text_of(3)));
                    e.has_purchase = true, e.purchase = {purchase.offset, purchase.size};
                }
                e.shelved = TRY(s.int64(4)) != 0;
                part.editions.push_back(e);
                break;
            }
            case Items:
                part.ids.add(TRY(s.text_of(0)));
                part.others.add(TRY(s.text_of(1)));
                part.first.push_back(TRY(s.int64(2)) != 0 ? 1 : 0);
                break;
            case Titles:
                part.ids.add(TRY(s.text_of(0)));
                part.others.add(TRY(s.text_of(3)));
                part.titles.push_back({TRY(s.int64(2)), texts.hold(TRY(s.text_of(1))), TRY(s.int64(4)) != 0});
                break;
            }
        return {};
    };
    const auto parse = [&](std::size_t at, kept_rows::Cursor& s) -> Result<void> {
        if (Statement* own = s.own_statement()) return parse_rows(at, kept_rows::StepRow(*own));
        return parse_rows(at, s);
    };

    // Outside a transaction, on a library large enough to be read in ranges, the memory is made
    // while the tables are read.
    Room room;
    std::shared_ptr<Crew> crew; // for the work done as tables are read and after, started first
    EditionOrder out;
    out.language_ = std::string(title_language);

    // Each table's ranges stay where their readers left them, a row addressed by its number in
    // the whole table (its range's first number plus its place in the range): putting them
    // together costs more than finding the range of a number among four.
    struct Table {
        std::vector<std::size_t> ranges; // statements, in rowid order
        std::vector<std::uint32_t> firsts;
        std::uint32_t rows = 0;
        std::size_t range_of(std::uint32_t n) const {
            std::size_t k = 0;
            while (k + 1 < firsts.size() && n >= firsts[k + 1]) ++k;
            return k;
        }
    };
    std::array<Table, 4> tables;
    std::array<std::size_t, 4> ranges_of{}; // each table's statements
    for (const Pass pass : passes) ++ranges_of[pass];
    std::vector<std::uint32_t> first_of(parts.size()); // the number of a range's first row
    // The order's texts: the works', then the titles', then the editions' ids and dates, in the
    // order the ranges are read; copied while the items' ids are looked up.
    std::vector<std::uint32_t> text_at(parts.size(), 0); // where a range's texts begin
    std::size_t text_size = 0;
    const auto held = [&](std::size_t at, Arena::Text t) { return Text{text_at[at] + t.offset, t.size}; };
    const auto row = [&](Pass pass, std::uint32_t n) -> std::pair<Part&, std::uint32_t> {
        const Table& table = tables[pass];
        const std::size_t k = table.range_of(n);
        return {parts[table.ranges[k]], n - table.firsts[k]};
    };
    const auto work = [&](std::uint32_t n) -> WorkRow& {
        auto [part, i] = row(Works, n);
        return part.works[i];
    };
    // Jobs run by as many threads as the readers.
    const auto rounds = [&](std::size_t n, const std::function<void(std::size_t)>& job) {
        if (crew) crew->run(n, job);
        else at_once(n, job);
    };
    const auto on_ranges = [&](Pass pass, const std::function<void(std::size_t)>& job) {
        const std::vector<std::size_t> ats = tables[pass].ranges;
        rounds(ats.size(), [&](std::size_t k) { job(ats[k]); });
    };
    const auto batches = [&](Pass pass, IdBatch Part::*batch) {
        std::vector<const IdBatch*> out;
        for (const std::size_t at : tables[pass].ranges) out.push_back(&(parts[at].*batch));
        return out;
    };
    // The title row of a number, and the work it belongs to.
    const auto title = [&](std::uint32_t t) -> std::pair<const TitleRow&, std::uint32_t> {
        auto [part, i] = row(Titles, t);
        return {part.titles[i], part.found[i]};
    };
    const auto title_text = [&](std::uint32_t t) {
        const Table& table = tables[Titles];
        const std::size_t at = table.ranges[table.range_of(t)];
        return held(at, parts[at].titles[t - first_of[at]].sort_title);
    };

    // The numbers of the works, of the title rows and of the editions, each table's ranges put in
    // at once as soon as they are all read, while the later tables are still read; then the ids
    // of the works and titles looked up, and the works' keys chosen, while the editions and
    // items are read.
    IdTable work_at, edition_at, title_at;
    const auto works_and_titles = [&] {
        // each range's own roots, then those of other works; the main titles' rows; the titles' works
        on_ranges(Works, [&](std::size_t at) {
            Part& part = parts[at];
            for (WorkRow& w : part.works)
                if (w.root_at >= 0) w.root_at += static_cast<std::int32_t>(first_of[at]);
            const auto roots = work_at.find(part.others);
            for (std::size_t i = 0; i < part.rooted_elsewhere.size(); ++i)
                if (roots[i] != IdTable::kNone) part.works[part.rooted_elsewhere[i]].root_at = static_cast<std::int32_t>(roots[i]);
            part.found = title_at.find(part.mains);
        });
        on_ranges(Titles, [&](std::size_t at) { parts[at].found = work_at.find(parts[at].ids); });
        // A main title counts when the row it names is the work's own; else, unless the work has
        // its own key or its original title is its main one, its first localized title in the
        // language gives its key (the first row read among equal positions).
        on_ranges(Works, [&](std::size_t at) {
            Part& part = parts[at];
            for (std::size_t k = 0; k < part.naming_main.size(); ++k) {
                const std::uint32_t t = part.found[k];
                if (t == IdTable::kNone || title(t).second != first_of[at] + part.naming_main[k]) continue;
                WorkRow& w = part.works[part.naming_main[k]];
                w.has_main = true;
                const Text main = title_text(t);
                w.main = {main.offset, main.size};
            }
            const std::uint32_t low = first_of[at], high = low + static_cast<std::uint32_t>(part.works.size());
            for (const std::size_t titles : tables[Titles].ranges) {
                const Part& from = parts[titles];
                for (std::size_t i = 0; i < from.titles.size(); ++i) {
                    const TitleRow& t = from.titles[i];
                    if (!t.localized || from.found[i] < low || from.found[i] >= high) continue;
                    WorkRow& w = part.works[from.found[i] - low];
                    if (w.has_sort_as || w.original || w.has_main) continue;
                    if (w.has_localized && t.position >= w.localized_position) continue;
                    w.has_localized = true;
                    w.localized_position = t.position;
                    const Text localized = held(titles, t.sort_title);
                    w.localized = {localized.offset, localized.size};
                }
            }
        });
    };
    // Each statement's rows once read, in order: every earlier statement is read then too.
    const auto take = [&](std::size_t at, kept_rows::Rows&) -> Result<void> {
        const Part& part = parts[at];
        const Pass pass = passes[at];
        Table& table = tables[pass];
        table.ranges.push_back(at);
        table.firsts.push_back(first_of[at] = table.rows);
        table.rows += static_cast<std::uint32_t>(part.works.size() + part.editions.size() + part.first.size() +
                                                 part.titles.size());
        text_at[at] = static_cast<std::uint32_t>(text_size);
        text_size += part.texts.texts.size();
        if (table.ranges.size() < ranges_of[pass]) return {};
        switch (pass) {
        case Works: work_at = IdTable(batches(Works, &Part::ids), table.firsts, rounds); break;
        case Titles:
            title_at = IdTable(batches(Titles, &Part::others), table.firsts, rounds);
            works_and_titles();
            break;
        case Editions: edition_at = IdTable(batches(Editions, &Part::ids), table.firsts, rounds); break;
        case Items: break;
        }
        return {};
    };
    // read again from the first statement: every table as yet unread
    const auto again = [&] {
        tables = {};
        text_size = 0;
    };
    if (given) {
        // each statement's rows parsed at once, as the readers would have parsed them, then taken in order
        std::vector<kept_rows::Rows>& rows = *given->rows;
        std::size_t editions = 0, items = 0;
        for (std::size_t at = 0; at < rows.size(); ++at) {
            if (passes[at] == Editions) editions += rows[at].size();
            if (passes[at] == Items) items += rows[at].size();
        }
        std::jthread making;
        if (statements.size() > 4) {
            making = std::jthread([&room, editions, items] { room = room_for(editions, items); });
            crew = std::make_shared<Crew>(first_readers());
        }
        std::vector<Result<void>> parsed(rows.size());
        std::atomic<std::size_t> next{0};
        at_once(std::min(rows.size(), first_readers()), [&](std::size_t) {
            for (std::size_t at = next++; at < rows.size(); at = next++) {
                kept_rows::Cursor cursor(rows[at]);
                parsed[at] = parse(at, cursor);
                rows[at] = kept_rows::Rows();
            }
        });
        for (std::size_t at = 0; at < rows.size(); ++at) {
            TRY(std::move(parsed[at]));
            TRY(take(at, rows[at]));
        }
    } else {
        const char* file = sqlite3_db_filename(db->handle(), "main");
        std::jthread making;
        if (file && *file && may_keep(*db) && statements.size() > 4) {
            const std::size_t editions = TRY(rowid_span(*db, "edition")), items = TRY(rowid_span(*db, "edition_item"));
            making = std::jthread([&room, editions, items] { room = room_for(editions, items); });
            crew = std::make_shared<Crew>(first_readers());
        }
        const kept_rows::Binds binds = {{std::string(kLanguageBind), std::string(title_language)}};
        TRY(kept_rows::parse_each(*db, statements, binds, true, parse, take, again, first_readers()));
    }
    for (const Part& part : parts) out.odd_roots_ = out.odd_roots_ || part.odd_roots;

    // the items' ids looked up, the texts copied meanwhile: every range's, of which only the lead
    // works' keys and the editions' own are kept (below)
    std::string all_texts;
    all_texts.reserve(text_size);
    {
        const std::vector<std::size_t> items = tables[Items].ranges;
        rounds(items.size() + 1, [&](std::size_t k) {
            if (k == items.size()) {
                for (const Pass pass : {Works, Titles, Editions})
                    for (const std::size_t at : tables[pass].ranges) all_texts += parts[at].texts.texts;
                return;
            }
            Part& part = parts[items[k]];
            part.found = edition_at.find(part.ids);
            part.found_others = work_at.find(part.others);
        });
    }
    const std::uint32_t edition_count = tables[Editions].rows;
    // each edition's count of roots and of leads (one per item at position 0 whose root is live)
    std::vector<std::uint32_t> roots_at = fitted(room.roots_at, edition_count + 1);
    std::vector<std::uint32_t> lead_at = fitted(room.lead_at, edition_count + 1);
    const auto count = [](std::uint32_t& n) { std::atomic_ref<std::uint32_t>(n).fetch_add(1, std::memory_order_relaxed); };
    std::vector<std::uint8_t> leading(tables[Works].rows, 0); // the works some entry has for lead
    // What each item gives its edition, read from its work and that work's root.
    on_ranges(Items, [&](std::size_t at) {
        Part& part = parts[at];
        part.item_roots.resize(part.first.size());
        for (std::size_t i = 0; i < part.first.size(); ++i) {
            if (part.found[i] == IdTable::kNone || part.found_others[i] == IdTable::kNone) continue;
            const WorkRow& item_work = work(part.found_others[i]);
            ItemRoot& r = part.item_roots[i];
            r.has_root = item_work.has_root;
            r.root = item_work.root;
            if (r.has_root) count(roots_at[part.found[i] + 1]);
            if (item_work.root_at < 0) continue;
            r.root_at = item_work.root_at;
            const WorkRow& root = work(static_cast<std::uint32_t>(item_work.root_at));
            r.inside = root.inside;
            r.lead = part.first[i] && root.live;
            if (r.lead) {
                count(lead_at[part.found[i] + 1]);
                std::atomic_ref<std::uint8_t>(leading[static_cast<std::uint32_t>(r.root_at)]).store(1, std::memory_order_relaxed);
            }
        }
    });
    // Each edition's roots, in the order of its items, and its entries, one per lead. Each thread
    // takes the items of its own editions (a slice of their numbers), reading past the others':
    // no two threads write one place. An edition's first place is moved on as its items are put
    // in, to the next edition's, so that the slice's own entries find theirs from the one before.
    for (std::size_t e = 1; e < roots_at.size(); ++e) roots_at[e] += roots_at[e - 1], lead_at[e] += lead_at[e - 1];
    out.roots_ = fitted(room.roots, roots_at.back());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leads = fitted(room.leads, lead_at.back()); // edition, root
    out.entries_ = fitted(room.entries, leads.size());
    // the key: the main and localized titles' texts are in all_texts already; the work's own, at its range's place
    const auto key_of = [&](const WorkRow& w, std::uint32_t n) -> Text {
        if (!w.has_sort_as && w.has_main) return {w.main.offset, w.main.size};
        if (!w.has_sort_as && w.has_localized) return {w.localized.offset, w.localized.size};
        const Table& table = tables[Works];
        return held(table.ranges[table.range_of(n)], w.has_sort_as ? w.sort_as : w.sort_title);
    };
    // What is kept of the texts: each lead work's key once, shared by its entries, then the
    // editions' texts (purchase dates, odd ids) as their ranges left them, moved by `shift`.
    std::vector<std::uint32_t> key_at(leading.size(), 0);
    {
        std::size_t keys = 0;
        for (std::uint32_t n = 0; n < leading.size(); ++n)
            if (leading[n]) keys += key_of(work(n), n).size;
        const std::size_t editions_from = tables[Editions].ranges.empty() ? all_texts.size() : text_at[tables[Editions].ranges.front()];
        out.texts_.reserve(keys + (all_texts.size() - editions_from));
        for (std::uint32_t n = 0; n < leading.size(); ++n) {
            if (!leading[n]) continue;
            const Text t = key_of(work(n), n);
            key_at[n] = static_cast<std::uint32_t>(out.texts_.size());
            out.texts_.append(all_texts, t.offset, t.size);
        }
        const auto shift = static_cast<std::int64_t>(out.texts_.size()) - static_cast<std::int64_t>(editions_from);
        out.texts_.append(all_texts, editions_from);
        std::string().swap(all_texts);
        for (const std::size_t at : tables[Editions].ranges)
            text_at[at] = static_cast<std::uint32_t>(static_cast<std::int64_t>(text_at[at]) + shift);
    }
    const std::size_t shards = edition_count >= 16384 ? first_readers() : 1;
    const auto shard = [&](std::size_t k) { return static_cast<std::uint32_t>(std::uint64_t{edition_count} * k / shards); };
    std::vector<std::uint32_t> root_start(shards), lead_start(shards);
    for (std::size_t k = 0; k < shards; ++k) root_start[k] = roots_at[shard(k)], lead_start[k] = lead_at[shard(k)];
    std::vector<std::vector<std::pair<std::uint32_t, Text>>> odd_ids(shards); // each shard's, by slot
    rounds(shards, [&](std::size_t k) {
        const std::uint32_t low = shard(k), high = shard(k + 1);
        for (const std::size_t at : tables[Items].ranges) {
            const Part& part = parts[at];
            for (std::size_t i = 0; i < part.item_roots.size(); ++i) {
                const std::uint32_t e = part.found[i];
                if (e < low || e >= high) continue;
                const ItemRoot& r = part.item_roots[i];
                if (r.has_root) out.roots_[roots_at[e]++] = r.root;
                if (r.root_at < 0) continue;
                if (r.inside) {
                    auto [editions, n] = row(Editions, e);
                    editions.editions[n].inside = true;
                }
                if (r.lead) leads[lead_at[e]++] = {e, static_cast<std::uint32_t>(r.root_at)};
            }
        }
        for (std::uint32_t at = low; at < high; ++at) {
            const std::uint32_t roots = at == low ? root_start[k] : roots_at[at - 1];
            const std::uint32_t first = at == low ? lead_start[k] : lead_at[at - 1];
            if (first == lead_at[at]) continue;
            auto [editions, i] = row(Editions, at);
            const EditionRow& row = editions.editions[i];
            const std::size_t range = static_cast<std::size_t>(&editions - parts.data());
            for (std::uint32_t n = first; n < lead_at[at]; ++n) {
                const std::uint32_t root = leads[n].second;
                const WorkRow& lead = work(root);
                Entry& e = *::new (static_cast<void*>(&out.entries_[n])) Entry();
                e.rowid = row.rowid;
                if (row.id_text) odd_ids[k].emplace_back(n, held(range, {row.id.offset, row.id.size}));
                e.parsed = row.parsed;
                e.id_error = row.id_error;
                e.id_text = row.id_text;
                e.created_at = row.created_at;
                e.has_purchase = row.has_purchase;
                if (row.has_purchase) e.purchase = held(range, {row.purchase.offset, row.purchase.size});
                e.shelved = row.shelved;
                e.inside = row.inside;
                e.roots = roots;
                e.root_count = roots_at[at] - roots;
                if (lead.has_year) e.has_year = true, e.year = lead.year;
                e.has_key = true;
                e.key = {key_at[root], key_of(lead, root).size};
            }
        }
    });
    for (auto& ids : odd_ids) out.odd_ids_.insert(out.odd_ids_.end(), ids.begin(), ids.end());
    // read in rowid order
    out.by_rowid_ = fitted(room.by_rowid, out.entries_.size());
    std::iota(out.by_rowid_.begin(), out.by_rowid_.end(), 0u);
    if (room.sort.keyed.size() >= out.entries_.size()) {
        out.first_sort_.keyed = fitted(room.sort.keyed, out.entries_.size());
        out.first_sort_.scratch = fitted(room.sort.scratch, out.entries_.size());
        out.first_sort_.crew = std::move(crew);
    }
    return out;
}

std::string_view EditionOrder::id_text(std::uint32_t slot) const {
    const auto it = std::lower_bound(odd_ids_.begin(), odd_ids_.end(), slot,
                                     [](const auto& odd, std::uint32_t s) { return odd.first < s; });
    return it != odd_ids_.end() && it->first == slot ? text(it->second) : std::string_view();
}

std::span<const std::uint32_t> EditionOrder::by_rowid(std::int64_t rowid) const {
    const auto lower = std::partition_point(by_rowid_.begin(), by_rowid_.end(),
                                            [&](std::uint32_t i) { return entries_[i].rowid < rowid; });
    auto upper = lower;
    while (upper != by_rowid_.end() && entries_[*upper].rowid == rowid) ++upper;
    return {lower, upper};
}

int EditionOrder::compare_ids(const Entry& x, const Entry& y) const {
    // ids in the catalogue's form are in the order of their texts as their bits are
    if (!x.id_text && !y.id_text) {
        const auto c = x.parsed.uuid() <=> y.parsed.uuid();
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    std::array<char, 36> written_x{}, written_y{};
    const auto id_text = [&](const Entry& e, std::array<char, 36>& written) {
        if (e.id_text) return this->id_text(slot_of(e));
        e.parsed.uuid().write_text(written.data());
        return std::string_view(written.data(), written.size());
    };
    return sign(id_text(x, written_x).compare(id_text(y, written_y)));
}

bool EditionOrder::before(const Entry& x, const Entry& y, EditionSort sort, bool descending) const {
    // NULL keys first, as SQL has them ascending; the direction turns the whole term.
    const auto by_key = [&](bool desc) {
        int c = 0;
        if (x.has_key != y.has_key) c = x.has_key ? 1 : -1;
        else if (x.has_key) c = sign(text(x.key).compare(text(y.key)));
        return desc ? -c : c;
    };
    const auto by_id = [&](bool desc) {
        const int c = compare_ids(x, y);
        return desc ? -c : c;
    };
    const auto by_created = [&](bool desc) {
        if (x.created_at == y.created_at) return 0;
        return (x.created_at < y.created_at) != desc ? -1 : 1;
    };
    const auto by_year = [&](bool desc) { return compare_present(x.has_year, x.year, y.has_year, y.year, desc); };
    int c = 0;
    switch (sort) {
    case EditionSort::Title:
        if ((c = by_key(descending)) || (c = by_year(false)) || (c = by_created(false))) return c < 0;
        return by_id(false) < 0;
    case EditionSort::Year:
        if ((c = by_year(descending)) || (c = by_key(false)) || (c = by_created(false))) return c < 0;
        return by_id(false) < 0;
    case EditionSort::DateAdded:
        if ((c = by_created(descending))) return c < 0;
        return by_id(descending) < 0;
    case EditionSort::PurchaseDate:
        if ((c = compare_present(x.has_purchase, text(x.purchase), y.has_purchase, text(y.purchase), descending)) ||
            (c = by_key(false)))
            return c < 0;
        return by_id(false) < 0;
    }
    return by_id(false) < 0;
}

void EditionOrder::sort_slots(std::vector<std::uint32_t>& slots, EditionSort sort, bool descending,
                              SortRoom room) const {
    const auto less = [&](std::uint32_t a, std::uint32_t b) { return before(entries_[a], entries_[b], sort, descending); };
    if (sort != EditionSort::Title) {
        sort_at_once(slots, less, first_readers());
        return;
    }
    // The title order compares the keys first: their first sixteen bytes as two numbers (none for
    // no key, which comes first as NULL does) settle most comparisons without reading the texts.
    // Equal heads are mostly editions of one film, whose entries share one key text: those, and
    // keys no longer than their heads, are told apart by the year and date added held beside
    // them; anything else is left to the whole comparison.
    KeyedRoom keyed = std::move(room.keyed);
    keyed.resize(slots.size()); // constructed where filled
    const auto run = [&](std::size_t n, const std::function<void(std::size_t)>& job) {
        if (room.crew) room.crew->run(n, job);
        else at_once(n, job);
    };
    const std::size_t slices = slots.size() >= 16384 ? first_readers() : 1;
    run(slices, [&](std::size_t slice) {
        for (std::size_t n = slots.size() * slice / slices; n < slots.size() * (slice + 1) / slices; ++n) {
            const std::uint32_t i = slots[n];
            const Entry& e = entries_[i];
            Keyed& k = *::new (static_cast<void*>(&keyed[n])) Keyed();
            k.slot = i;
            k.created_at = e.created_at;
            k.has_year = e.has_year;
            k.year = e.year;
            if (!e.has_key) continue;
            k.has_key = true;
            k.key = e.key;
            const std::string_view key = text(e.key);
            for (std::size_t b = 0; b < 16; ++b)
                (b < 8 ? k.head : k.next) =
                    ((b < 8 ? k.head : k.next) << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
        }
    });
    const auto by_keys =
        [&](const Keyed& x, const Keyed& y) {
            if (x.head != y.head) return (x.head < y.head) != descending;
            if (x.next != y.next) return (x.next < y.next) != descending;
            if (!x.has_key || !y.has_key) return less(x.slot, y.slot);
            const bool same = x.key.offset == y.key.offset && x.key.size == y.key.size;
            if (!same) {
                if (x.key.size > 16 || y.key.size > 16) return less(x.slot, y.slot);
                // equal heads: the shorter key is the other's beginning
                if (x.key.size != y.key.size) return (x.key.size < y.key.size) != descending;
            }
            if (const int c = compare_present(x.has_year, x.year, y.has_year, y.year, false)) return c < 0;
            if (x.created_at != y.created_at) return x.created_at < y.created_at;
            return less(x.slot, y.slot);
        };
    sort_merged_at_once(keyed, room.scratch, by_keys, first_readers(), run);
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = keyed[i].slot;
}

void EditionOrder::sort_by_rowid(std::vector<std::uint32_t>& slots) const {
    std::sort(slots.begin(), slots.end(), [&](std::uint32_t a, std::uint32_t b) {
        return entries_[a].rowid != entries_[b].rowid ? entries_[a].rowid < entries_[b].rowid : a < b;
    });
}

const std::vector<std::uint32_t>& EditionOrder::order(EditionSort sort, bool descending) {
    // what was made ahead serves the first order asked, whichever; then its threads and memory go
    SortRoom room = std::exchange(first_sort_, {});
    auto& kept = orders_[{sort, descending}];
    if (!kept.empty() || by_rowid_.empty()) return kept;
    kept = by_rowid_;
    sort_slots(kept, sort, descending, std::move(room));
    return kept;
}

Result<std::vector<EditionId>> EditionOrder::ordered(std::span<const char> selected, EditionSort sort,
                                                     bool descending) {
    std::vector<EditionId> out;
    out.reserve(static_cast<std::size_t>(std::count(selected.begin(), selected.end(), 1)));
    for (std::uint32_t i : order(sort, descending)) {
        if (i >= selected.size() || !selected[i]) continue;
        if (entries_[i].id_error) {
            auto parsed = Uuid::parse(id_text(i));
            return fail(CatalogError::database(parsed ? std::string("unreadable edition id") : std::move(parsed).error()));
        }
        out.push_back(entries_[i].parsed);
    }
    return out;
}

Result<void> EditionOrder::refresh(Database& db, std::span<const std::int64_t> rowids) {
    if (rowids.empty()) return {};
    for (auto r : rowids)
        for (auto i : by_rowid(r)) {
            Entry& e = entries_[i];
            e.dead = true;
            e.shelved = e.inside = false;
            ++dead_;
        }
    const auto dead = [&](std::uint32_t i) { return entries_[i].dead; };
    std::erase_if(by_rowid_, dead);

    const auto first_new = static_cast<std::uint32_t>(entries_.size());
    auto s = TRY(db.prepare(refresh_sql()));
    TRY(s.bind(":lang", language_));
    TRY(s.bind(":rows", rowid_list(rowids)));
    while (TRY(s.step())) {
        Entry e;
        e.rowid = TRY(s.int64(0));
        const std::string id = TRY(s.text(1));
        Text odd_id;
        if (const auto key = id_key(id)) {
            e.parsed = EditionId(uuid_of(*key));
        } else {
            odd_id = keep(id);
            e.id_text = true;
            if (auto parsed = Uuid::try_parse(id)) e.parsed = EditionId(*parsed);
            else e.id_error = true;
        }
        e.created_at = TRY(s.int64(2));
        if (auto purchase = TRY(s.optional_text(3))) e.has_purchase = true, e.purchase = keep(*purchase);
        e.shelved = TRY(s.boolean(4));
        if (auto year = TRY(s.optional_int32(5))) e.has_year = true, e.year = *year;
        if (auto key = TRY(s.optional_text(6))) e.has_key = true, e.key = keep(*key);
        e.inside = TRY(s.boolean(7));
        if (e.id_text) odd_ids_.emplace_back(static_cast<std::uint32_t>(entries_.size()), odd_id);
        entries_.push_back(e);
    }
    std::vector<std::uint32_t> added(entries_.size() - first_new);
    std::iota(added.begin(), added.end(), first_new);
    {
        // the roots of each edition read again, put after the others
        std::vector<std::pair<std::int64_t, IdKey>> roots;
        auto r = TRY(db.prepare(refresh_roots_sql()));
        TRY(r.bind_all({rowid_list(rowids)}));
        while (TRY(r.step())) {
            const std::string root = TRY(r.text(1));
            if (const auto key = id_key(root)) roots.emplace_back(TRY(r.int64(0)), *key);
            else odd_roots_ = true;
        }
        std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const std::uint32_t i : added) {
            Entry& e = entries_[i];
            const auto from = std::lower_bound(roots.begin(), roots.end(), e.rowid,
                                               [](const auto& root, std::int64_t rowid) { return root.first < rowid; });
            e.roots = static_cast<std::uint32_t>(roots_.size());
            for (auto it = from; it != roots.end() && it->first == e.rowid; ++it) roots_.push_back(it->second);
            e.root_count = static_cast<std::uint32_t>(roots_.size()) - e.roots;
        }
    }

    const auto merge_in = [&](std::vector<std::uint32_t>& into, auto&& less) {
        const auto middle = static_cast<std::ptrdiff_t>(into.size());
        into.insert(into.end(), added.begin(), added.end());
        std::sort(into.begin() + middle, into.end(), less);
        if (added.size() > 64) {
            std::inplace_merge(into.begin(), into.begin() + middle, into.end(), less);
            return;
        }
        // A few put in place one by one, each after its equals as the merge puts them: a merge
        // compares every entry, and the comparisons read the texts.
        std::vector<std::uint32_t> few(into.begin() + middle, into.end());
        into.resize(static_cast<std::size_t>(middle));
        auto from = into.begin();
        for (const std::uint32_t slot : few) {
            from = into.insert(std::upper_bound(from, into.end(), slot, less), slot) + 1;
        }
    };
    merge_in(by_rowid_, [&](std::uint32_t a, std::uint32_t b) {
        return entries_[a].rowid != entries_[b].rowid ? entries_[a].rowid < entries_[b].rowid : a < b;
    });
    for (auto& [how, kept] : orders_) {
        if (kept.empty()) continue;
        std::erase_if(kept, dead);
        merge_in(kept, [&, how = how](std::uint32_t a, std::uint32_t b) {
            return before(entries_[a], entries_[b], how.first, how.second);
        });
    }
    return {};
}

std::vector<std::int64_t> EditionOrder::editions_with_roots(std::span<const IdKey> roots) const {
    std::vector<IdKey> sought(roots.begin(), roots.end());
    std::sort(sought.begin(), sought.end());
    std::vector<std::int64_t> out;
    if (sought.empty()) return out;
    for (const std::uint32_t i : by_rowid_) {
        const Entry& e = entries_[i];
        if (!out.empty() && out.back() == e.rowid) continue;
        for (std::uint32_t k = e.roots; k < e.roots + e.root_count; ++k)
            if (std::binary_search(sought.begin(), sought.end(), roots_[k])) {
                out.push_back(e.rowid);
                break;
            }
    }
    return out;
}

std::size_t EditionOrder::memory_bytes() const {
    static_assert(sizeof(Entry) <= 64, "an entry of the edition order is held in 64 bytes");
    std::size_t n = entries_.capacity() * sizeof(Entry) + texts_.capacity() + by_rowid_.capacity() * sizeof(std::uint32_t) +
                    roots_.capacity() * sizeof(IdKey) + odd_ids_.capacity() * sizeof(odd_ids_[0]);
    for (const auto& [_, order] : orders_) n += order.capacity() * sizeof(std::uint32_t) + 64;
    n += (first_sort_.keyed.capacity() + first_sort_.scratch.capacity()) * sizeof(Keyed);
    return n;
}

namespace {

// The rows of the order's tables this connection changed since the kept orders were last brought
// up to date, as SQLite reports them before each change. The update hook is the works order's; the
// pre-update hook is a slot of its own, and also gives the old values, so that a deleted item still
// names its edition.
struct Noted {
    static constexpr std::size_t kRows = 4096; // more changed rows than this make the orders afresh
    std::vector<std::int64_t> editions;        // rowids
    std::vector<std::string> item_editions;    // the editions of changed items, by id
    std::vector<std::string> works;            // changed works, and the works of changed titles
    bool overflow = false;
    // the columns read from the changed rows; -1 when the table has no such column
    int item_edition_column = -1;
    int work_id_column = -1;
    int title_work_column = -1;
    // the other readers of the changes (listen_to_rows)
    std::vector<std::pair<RowListener, std::shared_ptr<void>>> listeners;

    bool empty() const { return editions.empty() && item_editions.empty() && works.empty() && !overflow; }
    std::size_t rows() const { return editions.size() + item_editions.size() + works.size(); }
    void clear() {
        editions.clear();
        item_editions.clear();
        works.clear();
        overflow = false;
    }
};

void note_value(Noted& n, sqlite3_value* value, std::vector<std::string>& into) {
    if (!value || sqlite3_value_type(value) != SQLITE_TEXT) return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    into.emplace_back(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
    if (n.rows() > Noted::kRows) n.overflow = true;
}

// The old and new value of one column of the changed row.
void note_column(Noted& n, sqlite3* db, int op, int column, std::vector<std::string>& into) {
    if (column < 0) {
        n.overflow = true;
        return;
    }
    sqlite3_value* value = nullptr;
    if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, column, &value) == SQLITE_OK) note_value(n, value, into);
    value = nullptr;
    if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, column, &value) == SQLITE_OK) note_value(n, value, into);
}

void on_preupdate(void* self, sqlite3* db, int op, const char* schema, const char* table, sqlite3_int64 old_rowid,
                  sqlite3_int64 new_rowid) {
    auto& n = *static_cast<Noted*>(self);
    // a reader's temporary tables are not the order's
    if (!schema || !table || std::strcmp(schema, "main") != 0) return;
    const std::string_view name(table);
    for (const auto& [listener, state] : n.listeners) listener(state.get(), db, op, name, old_rowid, new_rowid);
    if (n.overflow) return;
    if (name == "edition") {
        if (op != SQLITE_INSERT) n.editions.push_back(old_rowid);
        if (op != SQLITE_DELETE) n.editions.push_back(new_rowid);
        if (n.rows() > Noted::kRows) n.overflow = true;
    } else if (name == "edition_item") {
        note_column(n, db, op, n.item_edition_column, n.item_editions);
    } else if (name == "work") {
        note_column(n, db, op, n.work_id_column, n.works);
    } else if (name == "work_title") {
        note_column(n, db, op, n.title_work_column, n.works);
    }
}

struct KeptEditionOrders {
    static constexpr std::size_t kLanguages = 2; // title languages kept at once, the latest used
    sqlite3* handle = nullptr;
    bool hooked = false;
    Noted noted;
    std::int64_t data_version = -1;
    bool lasting = false; // false when made inside a transaction: good until the next statement at most
    std::list<std::pair<std::string, EditionOrder>> by_language; // the latest used first

    KeptEditionOrders() = default;
    KeptEditionOrders(const KeptEditionOrders&) = delete;
    KeptEditionOrders& operator=(const KeptEditionOrders&) = delete;
    ~KeptEditionOrders() {
        if (handle && hooked) sqlite3_preupdate_hook(handle, nullptr, nullptr);
    }
};

Result<int> column_of(Database& db, std::string_view table, std::string_view column) {
    auto s = TRY(db.prepare("SELECT cid FROM pragma_table_info(?1) WHERE name = ?2"));
    TRY(s.bind_all({table, column}));
    if (!TRY(s.step())) return -1;
    return s.int32(0);
}

// Sets the hook; true when it was ours all along since it was first set (nobody replaced it).
Result<bool> watching(Database& db, KeptEditionOrders& kept) {
    if (!kept.hooked) {
        kept.noted.item_edition_column = TRY(column_of(db, "edition_item", "edition_id"));
        kept.noted.work_id_column = TRY(column_of(db, "work", "id"));
        kept.noted.title_work_column = TRY(column_of(db, "work_title", "work_id"));
    }
    kept.handle = db.handle();
    void* previous = sqlite3_preupdate_hook(kept.handle, &on_preupdate, &kept.noted);
    const bool ours = kept.hooked && previous == &kept.noted;
    kept.hooked = true;
    return ours;
}

// The rowids of the editions the noted rows touch: changed editions, the editions of changed
// items, and those holding a changed work or a part of it.
Result<std::vector<std::int64_t>> touched_editions(Database& db, const Noted& noted) {
    std::vector<std::int64_t> out = noted.editions;
    if (!noted.item_editions.empty() || !noted.works.empty()) {
        auto s = TRY(db.prepare("SELECT rowid FROM edition WHERE id IN (SELECT value FROM json_each(?1))"
                                " UNION SELECT e.rowid FROM edition_item i JOIN edition e ON e.id = i.edition_id"
                                " WHERE i.work_id IN (SELECT value FROM json_each(?2))"
                                " UNION SELECT e.rowid FROM work iw JOIN edition_item i ON i.work_id = iw.id"
                                " JOIN edition e ON e.id = i.edition_id"
                                " WHERE iw.root_id IN (SELECT value FROM json_each(?2))"));
        TRY(s.bind_all({json_string_list(noted.item_editions), json_string_list(noted.works)}));
        while (TRY(s.step())) out.push_back(TRY(s.int64(0)));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

Result<EditionOrder*> edition_order(Database& db, std::string_view title_language) {
    auto& kept = db.attached<KeptEditionOrders>();
    const bool watched = TRY(watching(db, kept));
    const std::int64_t version = TRY(write_stamp(db)).data_version;
    // Inside a transaction the notes stay until a later call outside it: a rollback undoes the rows
    // read meanwhile without telling anyone, and those rows are read again then.
    const bool settled = may_keep(db);
    if (!watched || !kept.lasting || kept.data_version != version || kept.noted.overflow) kept.by_language.clear();
    kept.data_version = version;
    if (kept.by_language.empty()) {
        if (settled) kept.noted.clear();
    } else if (!kept.noted.empty()) {
        const auto rowids = TRY(touched_editions(db, kept.noted));
        for (auto it = kept.by_language.begin(); it != kept.by_language.end();) {
            auto& order = it->second;
            if (rowids.size() > std::max<std::size_t>(Noted::kRows, order.size() / 8)) {
                it = kept.by_language.erase(it);
                continue;
            }
            TRY(order.refresh(db, rowids));
            it = order.worn() ? kept.by_language.erase(it) : std::next(it);
        }
        if (settled) kept.noted.clear();
    }
    for (auto it = kept.by_language.begin(); it != kept.by_language.end(); ++it) {
        if (it->first != title_language) continue;
        kept.by_language.splice(kept.by_language.begin(), kept.by_language, it);
        return &kept.by_language.front().second;
    }
    auto order = TRY(EditionOrder::load(db, title_language));
    if (kept.by_language.empty()) kept.lasting = settled;
    else kept.lasting = kept.lasting && settled;
    kept.by_language.emplace_front(std::string(title_language), std::move(order));
    if (kept.by_language.size() > KeptEditionOrders::kLanguages) kept.by_language.pop_back();
    return &kept.by_language.front().second;
}

Result<bool> keep_edition_order(Database& db, std::string_view title_language, EditionOrder order,
                                const WriteStamp& read_at) {
    if (!may_keep(db) || TRY(write_stamp(db)) != read_at) return false;
    auto& kept = db.attached<KeptEditionOrders>();
    const bool watched = TRY(watching(db, kept));
    if (!watched || !kept.lasting || kept.data_version != read_at.data_version || kept.noted.overflow)
        kept.by_language.clear();
    // orders kept already follow their notes on the next ask; this one is only the first
    if (!kept.by_language.empty()) return false;
    kept.noted.clear();
    kept.data_version = read_at.data_version;
    kept.lasting = true;
    kept.by_language.emplace_front(std::string(title_language), std::move(order));
    return true;
}

void restamp_editions(Database&, const WriteStamp&, const WriteStamp&) {}

Result<bool> listen_to_rows(Database& db, RowListener listener, const std::shared_ptr<void>& state) {
    auto& kept = db.attached<KeptEditionOrders>();
    const bool ours = TRY(watching(db, kept));
    // the hook set again here: the orders cannot tell that it was lost meanwhile
    if (!ours) kept.by_language.clear();
    auto& listeners = kept.noted.listeners;
    const bool known = std::any_of(listeners.begin(), listeners.end(),
                                   [&](const auto& l) { return l.first == listener && l.second == state; });
    if (!known) listeners.emplace_back(listener, state);
    return ours && known;
}

} // namespace catalog_core::db::library_cache
