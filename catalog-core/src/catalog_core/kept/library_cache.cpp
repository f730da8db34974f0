#include "catalog_core/kept/library_cache.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "catalog_core/kept/library_cache_ids.hpp"

namespace catalog_core::db::library_cache {

Result<WriteStamp> write_stamp(Database& db) {
    const std::int64_t version = TRY(query_one(db, "PRAGMA data_version", {}, int64_at_0)).value_or(-1);
    return WriteStamp{sqlite3_total_changes64(db.handle()), version};
}

void at_once(std::size_t jobs, const std::function<void(std::size_t)>& job) {
    std::vector<std::jthread> workers;
    for (std::size_t j = 1; j < jobs; ++j) {
        try {
            workers.emplace_back(job, j);
        } catch (const std::system_error&) {
            job(j);
        }
    }
    if (jobs > 0) job(0);
}

std::size_t first_readers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8); }

Result<std::vector<std::string>> rowid_ranges(Database& db, std::string_view table, std::int64_t parts,
                                              const std::string& rowid,
                                              const std::function<std::string(const std::string&)>& made) {
    // one aggregate a query, each then read at one end of the table rather than over all of it
    const std::string t(table);
    auto s = TRY(db.prepare("SELECT (SELECT min(rowid) FROM " + t + "), (SELECT max(rowid) FROM " + t + ")"));
    if (!TRY(s.step()) || sqlite3_column_type(s.handle(), 0) != SQLITE_INTEGER) return std::vector{made("1")};
    const std::int64_t low = sqlite3_column_int64(s.handle(), 0);
    const std::int64_t high = sqlite3_column_int64(s.handle(), 1);
    // ranges of a few thousand rows at least: a short read is not worth a statement of its own
    parts = std::clamp<std::int64_t>((high - low) / 4096, 1, std::max<std::int64_t>(parts, 1));
    const auto bound = [&](std::int64_t k) { return std::to_string(low + (high - low) / parts * k); };
    std::vector<std::string> out;
    for (std::int64_t k = 0; k < parts; ++k) {
        std::string range = k == 0 ? "1" : rowid + " > " + bound(k);
        if (k + 1 < parts) range += " AND " + rowid + " <= " + bound(k + 1);
        out.push_back(made(range));
    }
    return out;
}

bool may_keep(Database& db) { return sqlite3_get_autocommit(db.handle()) != 0; }

namespace {

// NULLs after the values, whatever the direction: "x IS NULL, x" in SQL.
int compare_optional(bool has_a, std::int64_t a, bool has_b, std::int64_t b, bool descending) {
    if (has_a != has_b) return has_a ? -1 : 1;
    if (!has_a || a == b) return 0;
    return (a < b) != descending ? -1 : 1;
}

int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

namespace {

constexpr std::int64_t kParts = 4; // ranges a long table is read in

// The listed works `which` names, with the values the orders compare and their title sort key.
std::string listed_pass(std::string_view which) {
    return "SELECT w.rowid, w.id, w.outside_collection, w.year, w.created_at, w.personal_rating, " +
           filters::title_sort_expr() + " FROM work w WHERE " + std::string(which) +
           " AND w.deleted_at IS NULL AND w.parent_id IS NULL";
}

// Those of these rowids (a JSON array bound to :rows).
std::string rows_pass() {
    return listed_pass("w.rowid IN (SELECT value FROM json_each(:rows))") + " ORDER BY w.rowid";
}

std::string json_rowids(std::span<const std::int64_t> rowids) {
    std::string list = "[";
    for (auto r : rowids) list += (list.size() > 1 ? "," : "") + std::to_string(r);
    return list + "]";
}

// A text column of the current row as it stands in the statement (valid until the next step),
// nothing for NULL; another type fails as Statement::text does.
Result<std::optional<std::string_view>> text_view(const Statement& row, int column) {
    sqlite3_stmt* h = row.handle();
    const int type = sqlite3_column_type(h, column);
    if (type == SQLITE_NULL) return std::optional<std::string_view>();
    if (type != SQLITE_TEXT) {
        auto wrong = row.text(column);
        return fail(wrong ? CatalogError::database("work column is not text") : std::move(wrong).error());
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, column));
    return std::optional<std::string_view>(
        std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(h, column))));
}

Result<std::string_view> required_view(const Statement& row, int column) {
    if (auto v = TRY(text_view(row, column))) return *v;
    auto missing = row.text(column);
    return fail(missing ? CatalogError::database("work column is null") : std::move(missing).error());
}

// One row of rows read at once on another connection, asked as a statement's current row is.
struct RowOf {
    const kept_rows::Rows& rows;
    std::size_t row;

    bool is_null(int column) const { return rows.is_null(row, column); }
    Result<std::int64_t> int64(int column) const { return rows.int64(row, column); }
    Result<bool> boolean(int column) const { return TRY(rows.int64(row, column)) != 0; }
    Result<std::optional<std::int32_t>> optional_int32(int column) const {
        if (is_null(column)) return std::optional<std::int32_t>();
        return std::optional<std::int32_t>(TRY(rows.int32(row, column)));
    }
};

Result<std::optional<std::string_view>> text_view(const RowOf& r, int column) { return r.rows.text_at(r.row, column); }
Result<std::string_view> required_view(const RowOf& r, int column) { return r.rows.text_of(r.row, column); }

// The current row of a reader's cursor, asked the same way.
struct CursorRow {
    const kept_rows::Cursor& cursor;

    bool is_null(int column) const { return cursor.is_null(column); }
    Result<std::int64_t> int64(int column) const { return cursor.int64(column); }
    Result<bool> boolean(int column) const { return TRY(cursor.int64(column)) != 0; }
    Result<std::optional<std::int32_t>> optional_int32(int column) const {
        if (is_null(column)) return std::optional<std::int32_t>();
        return std::optional<std::int32_t>(TRY(cursor.int32(column)));
    }
};

Result<std::optional<std::string_view>> text_view(const CursorRow& r, int column) { return r.cursor.text_at(column); }
Result<std::string_view> required_view(const CursorRow& r, int column) { return r.cursor.text_of(column); }

} // namespace

// The title sort key of the listing's statements (`filters::title_sort_expr`), chosen here from one
// pass over the works and one over the titles instead of two lookups per work: the work's own key;
// else, when its main title is the original one, its sort title; else the sort title of the title
// row its main title names, when that row is the work's; else that of its first localized title in
// the language (lowest position); else its own sort title. Two such titles at the same lowest
// position are left to the statement, whose pick this does not guess.
class WorkOrder::KeyChooser {
    struct Pending;

public:
    KeyChooser(WorkOrder& order, Language& language) : order_(order), l_(language) {}

    // The works of the pieces put one after the other in the order, with their keys and those
    // still to choose.
    void absorb(std::vector<std::unique_ptr<Piece>>& pieces);
    void clear() {
        pending_.clear();
        scratch_.clear();
    }

    // The key columns sort_as_key, main_title and sort_title of a row of work, from `first` on.
    template <class Row>
    Result<void> add(std::uint32_t at, const Row& row, int first) {
        const auto own = TRY(text_view(row, first));
        if (own) {
            set_key(l_, at, *own);
            return {};
        }
        const auto main = TRY(text_view(row, first + 1));
        const auto sort_title = TRY(text_view(row, first + 2)).value_or(std::string_view());
        if (main && *main == "original") {
            set_key(l_, at, sort_title);
            return {};
        }
        Pending p;
        p.at = at;
        p.fallback = append(scratch_, sort_title);
        if (main) p.main = append(scratch_, *main), p.has_main = true;
        pending_.push_back(p);
        return {};
    }

    // The statement of the title rows `finish` reads, over the rows `range` names.
    static std::string titles_sql(const std::string& range) {
        return "SELECT t.work_id, t.id, t.position, t.sort_title, t.kind = 'localized' AND t.language_code = :lang"
               " FROM work_title t WHERE " + range + " ORDER BY t.rowid";
    }

    Result<void> finish(Database& db) {
        if (pending_.empty()) return {};
        auto s = TRY(db.prepare(titles_sql("1")));
        TRY(s.bind(":lang", l_.code));
        const IdTable by_id(pending_ids());
        while (TRY(s.step())) {
            const auto found = by_id.find(TRY(required_view(s, 0)));
            if (found != IdTable::kNone) TRY(take_title(pending_[found], s));
        }
        return ask_ties(db);
    }
    // The same from title rows read already, in rowid order, with the ids of their works.
    Result<void> finish(Database& db, std::span<const kept_rows::Rows> titles, std::span<const IdBatch> works) {
        if (pending_.empty()) return {};
        const IdTable by_id(pending_ids());
        for (std::size_t part = 0; part < titles.size(); ++part) {
            const auto found = by_id.find(works[part]);
            for (std::size_t row = 0; row < titles[part].size(); ++row)
                if (found[row] != IdTable::kNone) TRY(take_title(pending_[found[row]], RowOf{titles[part], row}));
        }
        return ask_ties(db);
    }

private:
    // the ids of the pending works, each at its place in pending_
    IdBatch pending_ids() const {
        IdBatch ids;
        std::array<char, 36> written{};
        for (const Pending& p : pending_) ids.add(order_.id_text(p.at, written));
        return ids;
    }

    // A title row of the pending work `p`.
    template <class Row>
    Result<void> take_title(Pending& p, const Row& s) {
        if (p.by_main) return {};
        const auto sort_title = TRY(text_view(s, 3)).value_or(std::string_view());
        if (p.has_main && TRY(required_view(s, 1)) == text(scratch_, p.main)) {
            p.by_main = true;
            p.chosen = append(scratch_, sort_title);
            return {};
        }
        if (s.is_null(4) || TRY(s.int64(4)) == 0) return {};
        const std::int64_t position = TRY(s.int64(2));
        if (p.localized && position > p.position) return {};
        if (p.localized && position == p.position) {
            p.tie = true;
            return {};
        }
        p.localized = true;
        p.tie = false;
        p.position = position;
        p.chosen = append(scratch_, sort_title);
        return {};
    }

    Result<void> ask_ties(Database& db) {
        std::vector<std::int64_t> ask;
        for (const Pending& p : pending_) {
            if (!p.by_main && p.localized && p.tie) ask.push_back(order_.works_[p.at].rowid);
            else set_key(l_, p.at, text(scratch_, p.by_main || p.localized ? p.chosen : p.fallback));
        }
        if (ask.empty()) return {};
        auto sql = TRY(db.prepare("SELECT w.rowid, " + filters::title_sort_expr() +
                                  " FROM work w WHERE w.rowid IN (SELECT value FROM json_each(:rows))"));
        TRY(sql.bind(":lang", l_.code));
        TRY(sql.bind(":rows", json_rowids(ask)));
        while (TRY(sql.step()))
            if (const auto i = order_.by_rowid(TRY(sql.int64(0))))
                set_key(l_, *i, TRY(text_view(sql, 1)).value_or(std::string_view()));
        return {};
    }

    struct Pending {
        std::uint32_t at = 0;
        Text main;
        Text fallback;
        Text chosen;
        std::int64_t position = 0;
        bool has_main = false;
        bool by_main = false;
        bool localized = false;
        bool tie = false;
    };
    WorkOrder& order_;
    Language& l_;
    std::vector<Pending> pending_;
    std::string scratch_;
};

// The works of one range read at once with the others, in an order and a language of their own.
struct WorkOrder::Piece {
    explicit Piece(const std::string& code) : keys(order, language) { language.code = code; }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    WorkOrder order;
    Language language;
    KeyChooser keys; // refers to the two above
};

void WorkOrder::KeyChooser::absorb(std::vector<std::unique_ptr<Piece>>& pieces) {
    // where each piece goes, then every piece copied to its place at once
    struct Place {
        std::size_t works = 0, keys = 0, scratch = 0, pending = 0;
    };
    std::vector<Place> at(pieces.size() + 1);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = *pieces[k];
        at[k + 1] = {at[k].works + p.order.works_.size(), at[k].keys + p.language.keys.size(),
                     at[k].scratch + p.keys.scratch_.size(), at[k].pending + p.keys.pending_.size()};
    }
    const Place& all = at.back();
    order_.works_.resize(all.works);
    for (std::size_t k = 0; k < pieces.size(); ++k)
        for (auto& [i, id] : pieces[k]->order.odd_ids_)
            order_.odd_ids_.emplace(i + static_cast<std::uint32_t>(at[k].works), std::move(id));
    l_.keys.resize(all.keys);
    l_.key_of.resize(all.works);
    l_.head.resize(all.works);
    scratch_.resize(all.scratch);
    pending_.resize(all.pending);
    const auto offset = [](std::size_t base) { return static_cast<std::uint32_t>(base); };
    at_once(pieces.size(), [&](std::size_t k) {
        Piece& piece = *pieces[k];
        const Place& to = at[k];
        const WorkOrder& from = piece.order;
        const Language& lf = piece.language;
        std::copy(from.works_.begin(), from.works_.end(), order_.works_.begin() + static_cast<std::ptrdiff_t>(to.works));
        // works whose key is still to choose have none yet: their entries stay empty until then
        std::copy(lf.keys.begin(), lf.keys.end(), l_.keys.begin() + static_cast<std::ptrdiff_t>(to.keys));
        for (std::size_t i = 0; i < lf.key_of.size(); ++i) {
            l_.key_of[to.works + i] = {lf.key_of[i].offset + offset(to.keys), lf.key_of[i].size};
            l_.head[to.works + i] = lf.head[i];
        }
        const std::string& scratch = piece.keys.scratch_;
        std::copy(scratch.begin(), scratch.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(to.scratch));
        for (std::size_t i = 0; i < piece.keys.pending_.size(); ++i) {
            Pending p = piece.keys.pending_[i];
            p.at += offset(to.works);
            for (Text* t : {&p.main, &p.fallback, &p.chosen}) t->offset += offset(to.scratch);
            pending_[to.pending + i] = p;
        }
        pieces[k].reset();
    });
}

WorkOrder::Text WorkOrder::append(std::string& arena, std::string_view value) {
    const Text t{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(value.size())};
    arena += value;
    return t;
}

void WorkOrder::set_key(Language& l, std::uint32_t i, std::string_view key) {
    if (l.key_of.size() <= i) l.key_of.resize(i + 1);
    if (l.head.size() <= i) l.head.resize(i + 1);
    l.key_of[i] = append(l.keys, key);
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b)
        head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
    l.head[i] = head;
}

void WorkOrder::set_id(std::uint32_t at, Work& w, std::string_view id) {
    w.id_error = false;
    if (const auto key = id_key(id)) {
        w.parsed = WorkId(uuid_of(*key));
        if (w.id_text) odd_ids_.erase(at);
        w.id_text = false;
        return;
    }
    odd_ids_.insert_or_assign(at, std::string(id));
    w.id_text = true;
    if (auto parsed = Uuid::try_parse(id)) w.parsed = WorkId(*parsed);
    else w.id_error = true;
}

std::string_view WorkOrder::id_text(std::uint32_t i, std::array<char, 36>& written) const {
    if (works_[i].id_text) return odd_ids_.at(i);
    works_[i].parsed.uuid().write_text(written.data());
    return {written.data(), written.size()};
}

bool WorkOrder::id_is(std::uint32_t i, std::string_view id) const {
    std::array<char, 36> written{};
    return id_text(i, written) == id;
}

template <class Row>
Result<void> WorkOrder::read_values(const Row& s, Work& w) {
    w.rowid = TRY(s.int64(0));
    w.outside = TRY(s.boolean(2));
    if (auto year = TRY(s.optional_int32(3))) w.has_year = true, w.year = *year;
    w.created_at = TRY(s.int64(4));
    if (auto rating = TRY(s.optional_int32(5))) w.has_rating = true, w.rating = *rating;
    return {};
}

Result<WorkOrder::Reading> WorkOrder::first_reading(Database& db) {
    // Both tables read at once (outside a transaction) in ranges of rowids, each range in rowid
    // order. NOT INDEXED: the table read in rowid order visits each page once; through the index
    // of parents each entry seeks its row.
    Reading out;
    out.statements = TRY(rowid_ranges(db, "work", kParts, "w.rowid", [](const std::string& range) {
        return "SELECT w.rowid, w.id, w.outside_collection, w.year, w.created_at, w.personal_rating,"
               " w.sort_as_key, w.main_title, w.sort_title FROM work w NOT INDEXED"
               " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL AND " + range + " ORDER BY w.rowid";
    }));
    out.work_parts = out.statements.size();
    for (auto& sql : TRY(rowid_ranges(db, "work_title", kParts, "t.rowid", &KeyChooser::titles_sql)))
        out.statements.push_back(std::move(sql));
    return out;
}

Result<WorkOrder> WorkOrder::load(Database& db, std::string_view title_language) {
    WorkOrder out;
    Language l;
    l.code = std::string(title_language);
    KeyChooser keys(out, l);
    const Reading reading = TRY(first_reading(db));
    const std::vector<std::string>& statements = reading.statements;
    const std::size_t work_parts = reading.work_parts;
    // Each range of works parsed on the reader that read it, into an order of its own put after
    // those of the ranges before; the title rows wait for every work.
    std::vector<std::unique_ptr<Piece>> pieces(work_parts);
    std::vector<kept_rows::Rows> titles(statements.size() - work_parts);
    std::vector<IdBatch> title_works(titles.size());
    const auto parse = [&](std::size_t at, kept_rows::Cursor& read) -> Result<void> {
        if (at >= work_parts) {
            kept_rows::Rows& rows = titles[at - work_parts] = TRY(read.rows());
            IdBatch& works = title_works[at - work_parts] = IdBatch();
            for (std::size_t row = 0; row < rows.size(); ++row) works.add(TRY(rows.text_of(row, 0)));
            return {};
        }
        pieces[at] = std::make_unique<Piece>(l.code);
        Piece& piece = *pieces[at];
        while (TRY(read.next())) {
            const CursorRow s{read};
            Work w;
            TRY(read_values(s, w));
            piece.order.set_id(static_cast<std::uint32_t>(piece.order.works_.size()), w, TRY(required_view(s, 1)));
            TRY(piece.keys.add(static_cast<std::uint32_t>(piece.order.works_.size()), s, 6));
            piece.order.works_.push_back(w);
        }
        return {};
    };
    const auto again = [&] {
        out = WorkOrder();
        l.keys.clear(), l.key_of.clear(), l.head.clear();
        keys.clear();
    };
    TRY(kept_rows::parse_each(db, statements, {{std::string(kLanguageBind), l.code}}, true, parse,
                              [](std::size_t, kept_rows::Rows&) -> Result<void> { return {}; }, again,
                              first_readers()));
    keys.absorb(pieces);
    TRY(keys.finish(db, titles, title_works));
    l.key_of.resize(out.works_.size());
    l.head.resize(out.works_.size());
    out.works_.shrink_to_fit();
    l.keys.shrink_to_fit();
    out.languages_.push_front(std::move(l));
    return out;
}

template <class Row>
Result<void> WorkOrder::add_read(Language& language, const Row& row) {
    Work w;
    TRY(read_values(row, w));
    set_id(static_cast<std::uint32_t>(works_.size()), w, TRY(required_view(row, 1)));
    set_key(language, static_cast<std::uint32_t>(works_.size()), TRY(text_view(row, 6)).value_or(std::string_view()));
    works_.push_back(w);
    return {};
}

Result<WorkOrder> WorkOrder::load_rows(Database& db, std::string_view title_language,
                                       std::span<const std::int64_t> rowids) {
    WorkOrder out;
    Language l;
    l.code = std::string(title_language);
    auto s = TRY(db.prepare(rows_pass()));
    TRY(s.bind(":lang", l.code));
    TRY(s.bind(":rows", json_rowids(rowids)));
    while (TRY(s.step())) {
        TRY(out.add_read(l, s));
    }
    out.languages_.push_front(std::move(l));
    return out;
}

Result<WorkOrder> WorkOrder::load_where(Database& db, std::string_view title_language, const std::string& conditions,
                                        const std::vector<std::pair<std::string, Param>>& binds) {
    // NOT INDEXED: each range is read in rowid order, its page visited once, rather than found
    // through an index of a condition whose every entry seeks its row
    // as many ranges as readers: the whole table is walked for a part of its rows. Four at most:
    // each reader opened parses the whole schema, and more of them, opened at once beside the
    // warm-up's own readers, queue on the allocator for longer than the share of the reads they take.
    const auto parts = static_cast<std::int64_t>(std::min<std::size_t>(first_readers(), 4));
    const auto statements = TRY(rowid_ranges(db, "work", parts, "w.rowid", [&](const std::string& range) {
        return "SELECT w.rowid, w.id, w.outside_collection, w.year, w.created_at, w.personal_rating, " +
               filters::title_sort_expr() + " FROM work AS w NOT INDEXED WHERE " + range +
               " AND w.deleted_at IS NULL AND w.parent_id IS NULL" + conditions + " ORDER BY w.rowid";
    }));
    kept_rows::Binds given(binds.begin(), binds.end());
    given.emplace_back(std::string(kLanguageBind), std::string(title_language));
    const auto read = TRY(kept_rows::read_all(db, statements, given, true, static_cast<std::size_t>(parts)));
    WorkOrder out;
    Language l;
    l.code = std::string(title_language);
    for (const kept_rows::Rows& rows : read)
        for (std::size_t row = 0; row < rows.size(); ++row) {
            TRY(out.add_read(l, RowOf{rows, row}));
        }
    out.languages_.push_front(std::move(l));
    return out;
}

// The works a search's entries belong to, in one statement with their values: an entry is nearly
// always the work of its own rowid (both written together), which the row of that rowid shows
// when its id is the entry's; the other entries' works are looked up by id.
std::string matched_pass() {
    return "SELECT w.rowid, w.id, w.outside_collection, w.year, w.created_at, w.personal_rating,"
           " CASE WHEN w.deleted_at IS NULL AND w.parent_id IS NULL THEN " + filters::title_sort_expr() + " END,"
           " d.work_id, w.deleted_at IS NULL AND w.parent_id IS NULL"
           " FROM work_search s CROSS JOIN work_search_doc d ON d.doc_id = s.rowid"
           " LEFT JOIN work w ON w.rowid = d.doc_id WHERE work_search MATCH :match";
}

Result<std::optional<WorkOrder>> WorkOrder::load_matched(Database& db, std::string_view title_language,
                                                         const std::string& match, std::size_t most) {
    {
        auto count = TRY(db.prepare("SELECT count(*) FROM work_search WHERE work_search MATCH ?1"));
        TRY(count.bind(1, match));
        if (!TRY(count.step()) || static_cast<std::size_t>(TRY(count.int64(0))) > most) return std::nullopt;
    }
    struct Found {
        Work work;
        std::string id;
        std::string key;
    };
    std::vector<Found> found;
    const auto take = [&](const Statement& s) -> Result<void> {
        Found f;
        TRY(read_values(s, f.work));
        f.id = std::string(TRY(required_view(s, 1)));
        f.key = std::string(TRY(text_view(s, 6)).value_or(std::string_view()));
        found.push_back(std::move(f));
        return {};
    };
    std::vector<std::string> others; // the works of entries not at their own rowid, by id
    {
        auto s = TRY(db.prepare(matched_pass()));
        TRY(s.bind(":lang", std::string(title_language)));
        TRY(s.bind(":match", match));
        while (TRY(s.step())) {
            const std::string_view entry_work = TRY(required_view(s, 7));
            if (s.is_null(0) || TRY(required_view(s, 1)) != entry_work) others.emplace_back(entry_work);
            else if (TRY(s.boolean(8))) TRY(take(s));
        }
    }
    if (!others.empty()) {
        auto s = TRY(db.prepare(listed_pass("w.id IN (SELECT value FROM json_each(:ids))")));
        TRY(s.bind(":lang", std::string(title_language)));
        TRY(s.bind(":ids", json_string_list(others)));
        while (TRY(s.step())) TRY(take(s));
    }
    // in rowid order, each work once (two entries may name one work)
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.work.rowid < b.work.rowid; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Found& a, const Found& b) { return a.work.rowid == b.work.rowid; }),
                found.end());
    WorkOrder out;
    Language l;
    l.code = std::string(title_language);
    for (Found& f : found) {
        out.set_id(static_cast<std::uint32_t>(out.works_.size()), f.work, f.id);
        set_key(l, static_cast<std::uint32_t>(out.works_.size()), f.key);
        out.works_.push_back(f.work);
    }
    out.languages_.push_front(std::move(l));
    return std::optional<WorkOrder>(std::move(out));
}

std::optional<std::uint32_t> WorkOrder::by_rowid(std::int64_t rowid) const {
    auto it = std::lower_bound(works_.begin(), works_.end(), rowid,
                               [](const Work& w, std::int64_t r) { return w.rowid < r; });
    if (it == works_.end() || it->rowid != rowid) return std::nullopt;
    return static_cast<std::uint32_t>(it - works_.begin());
}

Result<WorkOrder::Language*> WorkOrder::language(Database& db, std::string_view code) {
    for (auto it = languages_.begin(); it != languages_.end(); ++it) {
        if (it->code != code) continue;
        languages_.splice(languages_.begin(), languages_, it);
        return &languages_.front();
    }
    Language l;
    l.code = std::string(code);
    l.key_of.resize(works_.size());
    l.head.resize(works_.size());
    KeyChooser keys(*this, l);
    auto s = TRY(db.prepare("SELECT w.rowid, w.sort_as_key, w.main_title, w.sort_title FROM work w NOT INDEXED"
                            " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL ORDER BY w.rowid"));
    while (TRY(s.step()))
        if (const auto i = by_rowid(TRY(s.int64(0)))) TRY(keys.add(*i, s, 1));
    TRY(keys.finish(db));
    l.keys.shrink_to_fit();
    languages_.push_front(std::move(l));
    if (languages_.size() > kLanguages) languages_.pop_back();
    return &languages_.front();
}

// The listing's ORDER BY, term by term, with the outside-collection works last.
int WorkOrder::compare(const Language& l, LibrarySort sort, bool descending, std::uint32_t a, std::uint32_t b) const {
    const auto key = [&](std::uint32_t i) { return text(l.keys, l.key_of[i]); };
    const auto by_key = [&](bool desc) {
        // equal heads leave the rest to the texts (a key shorter than 8 bytes reads as padded with 0)
        const int c = l.head[a] != l.head[b] ? (l.head[a] < l.head[b] ? -1 : 1) : sign(key(a).compare(key(b)));
        return desc ? -c : c;
    };
    const Work& x = works_[a];
    const Work& y = works_[b];
    if (x.outside != y.outside) return x.outside ? 1 : -1;
    int c = 0;
    switch (sort) {
    case LibrarySort::Title:
        if ((c = by_key(descending))) return c;
        if ((c = compare_optional(x.has_year, x.year, y.has_year, y.year, false))) return c;
        break;
    case LibrarySort::Year:
        if ((c = compare_optional(x.has_year, x.year, y.has_year, y.year, descending))) return c;
        if ((c = by_key(false))) return c;
        break;
    case LibrarySort::DateAdded:
        if (x.created_at != y.created_at) return (x.created_at < y.created_at) != descending ? -1 : 1;
        c = compare_ids(a, b);
        return descending ? -c : c;
    case LibrarySort::Rating:
        if ((c = compare_optional(x.has_rating, x.rating, y.has_rating, y.rating, descending))) return c;
        if ((c = by_key(false))) return c;
        break;
    }
    return compare_ids(a, b);
}

int WorkOrder::compare_ids(std::uint32_t a, std::uint32_t b) const {
    // ids in the catalogue's form are in the order of their texts as their bits are
    if (!works_[a].id_text && !works_[b].id_text) {
        const auto c = works_[a].parsed.uuid() <=> works_[b].parsed.uuid();
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    std::array<char, 36> written_a{}, written_b{};
    return sign(id_text(a, written_a).compare(id_text(b, written_b)));
}

const std::vector<std::uint32_t>& WorkOrder::order(Language& l, LibrarySort sort, bool descending) {
    if (auto it = l.orders.find({sort, descending}); it != l.orders.end()) return it->second;
    std::vector<std::uint32_t> live;
    live.reserve(works_.size());
    for (std::uint32_t i = 0; i < works_.size(); ++i)
        if (works_[i].live) live.push_back(i);
    sort_positions(l, sort, descending, live);
    return l.orders[{sort, descending}] = std::move(live);
}

void WorkOrder::sort_positions(const Language& l, LibrarySort sort, bool descending,
                               std::vector<std::uint32_t>& positions) const {
    // The leading terms of the comparison as numbers beside each position, so that most
    // comparisons of the sort read neither the work nor its key; ties go to the whole comparison.
    // Generated and real titles alike share their first 8 bytes often ("the ", series names): the
    // next 8 bytes of the key settle most of those.
    struct Sortable {
        std::uint64_t first;
        std::uint64_t second;
        std::uint64_t third;
        std::uint32_t i;
    };
    const auto next_head = [&](std::uint32_t i) {
        const std::string_view key = text(l.keys, l.key_of[i]);
        std::uint64_t head = 0;
        for (std::size_t b = 8; b < 16; ++b)
            head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
        return head;
    };
    const auto biased = [](std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); };
    const auto optional_term = [&](bool has, std::int32_t v) -> std::uint64_t {
        if (!has) return std::uint64_t{1} << 32; // after every value, whatever the direction
        const std::uint64_t u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
        return descending ? 0xffffffffu - u : u;
    };
    std::vector<Sortable> sortable(positions.size());
    const std::size_t slices = positions.size() >= 65536 ? 4 : 1;
    at_once(slices, [&](std::size_t slice) {
        for (std::size_t n = positions.size() * slice / slices; n < positions.size() * (slice + 1) / slices; ++n) {
            const std::uint32_t i = positions[n];
            const Work& w = works_[i];
            const std::uint64_t outside = w.outside ? std::uint64_t{1} << 40 : 0;
            switch (sort) {
            case LibrarySort::Title:
                sortable[n] = {outside, descending ? ~l.head[i] : l.head[i], descending ? ~next_head(i) : next_head(i), i};
                break;
            case LibrarySort::Year:
                sortable[n] = {outside | optional_term(w.has_year, w.year), l.head[i], next_head(i), i};
                break;
            case LibrarySort::Rating:
                sortable[n] = {outside | optional_term(w.has_rating, w.rating), l.head[i], next_head(i), i};
                break;
            case LibrarySort::DateAdded:
                sortable[n] = {outside, descending ? ~biased(w.created_at) : biased(w.created_at), 0, i};
                break;
            }
        }
    });
    sort_at_once(
        sortable,
        [&](const Sortable& a, const Sortable& b) {
            if (a.first != b.first) return a.first < b.first;
            if (a.second != b.second) return a.second < b.second;
            if (a.third != b.third) return a.third < b.third;
            return compare(l, sort, descending, a.i, b.i) < 0;
        },
        first_readers());
    for (std::size_t k = 0; k < sortable.size(); ++k) positions[k] = sortable[k].i;
}

Result<std::vector<WorkId>> WorkOrder::ordered(Database& db, std::vector<std::uint32_t> positions, LibrarySort sort,
                                               bool descending, std::string_view title_language) {
    Language* l = TRY(language(db, title_language));
    std::erase_if(positions, [&](std::uint32_t i) { return i >= works_.size() || !works_[i].live; });
    if (positions.size() * 64 < works_.size()) {
        // a few works (a search): sorted by themselves the way the whole order is, which costs
        // less than a walk of the whole order
        sort_positions(*l, sort, descending, positions);
    } else {
        std::vector<char> selected(works_.size(), 0);
        for (auto i : positions) selected[i] = 1;
        positions.clear();
        for (std::uint32_t i : order(*l, sort, descending))
            if (selected[i]) positions.push_back(i);
    }
    return ids_at(positions);
}

Result<std::vector<WorkId>> WorkOrder::listed(Database& db, bool outside_too, LibrarySort sort, bool descending,
                                              std::string_view title_language) {
    Language* l = TRY(language(db, title_language));
    std::vector<WorkId> out;
    out.reserve(works_.size());
    // one visit of each work, taken in the order's (random) sequence: a second pass would read them all again
    for (std::uint32_t i : order(*l, sort, descending)) {
        const Work& w = works_[i];
        if (!w.live || (w.outside && !outside_too)) continue;
        if (w.id_error) return ids_at(std::span<const std::uint32_t>(&i, 1));
        out.push_back(w.parsed);
    }
    return out;
}

Result<std::vector<WorkId>> WorkOrder::ids_at(std::span<const std::uint32_t> positions) const {
    std::vector<WorkId> out;
    out.reserve(positions.size());
    for (std::uint32_t i : positions) {
        if (works_[i].id_error) {
            auto parsed = Uuid::parse(odd_ids_.at(i));
            return fail(CatalogError::database(parsed ? std::string("unreadable work id") : std::move(parsed).error()));
        }
        out.push_back(works_[i].parsed);
    }
    return out;
}

std::optional<std::uint32_t> WorkOrder::same_rowid(std::int64_t entry, std::string_view id) const {
    const auto i = by_rowid(entry);
    if (!i || !works_[*i].live || !id_is(*i, id)) return std::nullopt;
    return i;
}

// Search entries in rowid order matched as they come to the works of their own rowids (the usual
// case: both written together); the others kept to be looked up by id.
struct WorkOrder::EntryWalk {
    explicit EntryWalk(const WorkOrder& order) : order(order) {}

    void add(std::int64_t entry, std::string_view id) {
        const auto& works = order.works_;
        if (entries.empty())
            k = static_cast<std::size_t>(std::lower_bound(works.begin(), works.end(), entry,
                                                          [](const Work& w, std::int64_t r) { return w.rowid < r; }) -
                                         works.begin());
        while (k < works.size() && works[k].rowid < entry) ++k;
        if (k < works.size() && works[k].rowid == entry && works[k].live && order.id_is(static_cast<std::uint32_t>(k), id)) {
            entries.emplace_back(entry, static_cast<std::uint32_t>(k));
            return;
        }
        other_at.push_back(entries.size());
        entries.emplace_back(entry, kNoWork);
        others.add(id); // mostly entries of no work kept: looked up only if some work is left
    }

    // Rows (entry rowid, work id) of one part, each after the one before.
    template <class Row>
    Result<void> walk(Row&& row) {
        while (TRY(row.next())) {
            const std::int64_t entry = TRY(row.int64(0));
            if (!entries.empty() && entry <= entries.back().first) return out_of_order();
            add(entry, TRY(row.text_of(1)));
        }
        return {};
    }
    static Result<void> out_of_order() { return fail(CatalogError::database("search entries out of rowid order")); }

    const WorkOrder& order;
    std::size_t k = 0;
    std::vector<std::pair<std::int64_t, std::uint32_t>> entries;
    std::vector<std::size_t> other_at; // their places in `entries`
    IdBatch others;                    // their works' ids, in that order
};

// Every entry read in rowid ranges on readers of their own at once, each range walked as it is
// stepped; where they cannot be read at once (no file, a transaction open), read here in turn.
Result<void> WorkOrder::read_entries(Database& db) {
    const auto statements = search_entry_statements();
    std::vector<EntryWalk> walks;
    const auto afresh = [&] {
        walks.clear();
        for (std::size_t p = 0; p < statements.size(); ++p) walks.emplace_back(*this);
    };
    afresh();
    const kept_rows::Parse parse = [&](std::size_t p, kept_rows::Cursor& c) -> Result<void> {
        if (Statement* own = c.own_statement()) return walks[p].walk(kept_rows::StepRow(*own));
        return walks[p].walk(c);
    };
    TRY(kept_rows::parse_each(
        db, statements, {}, true, parse, [](std::size_t, kept_rows::Rows&) -> Result<void> { return {}; }, afresh,
        first_readers()));
    return settle_entries(walks);
}

Result<void> WorkOrder::keep_entries(std::span<const kept_rows::Rows> parts) {
    std::vector<EntryWalk> walks;
    for (std::size_t p = 0; p < parts.size(); ++p) walks.emplace_back(*this);
    std::vector<Result<void>> read(parts.size());
    at_once(parts.size(), [&](std::size_t p) { read[p] = walks[p].walk(kept_rows::Cursor(parts[p])); });
    for (auto& r : read) TRY(std::move(r));
    return settle_entries(walks);
}

// An entry's work is the live one of its id, else the first kept with it. Ids are unique among
// the works' rows, so at most one work kept with an id is live; the others are rows replaced by
// one with their id, which no order lists.
Result<void> WorkOrder::settle_entries(std::vector<EntryWalk>& walks) {
    // In rowid order, each rowid once: the walks and the lookups rely on it, and so does each
    // part's claim on the works it takes. Each part was checked as it was walked, their ends here.
    const EntryWalk* before = nullptr;
    for (const EntryWalk& w : walks) {
        if (w.entries.empty()) continue;
        if (before && w.entries.front().first <= before->entries.back().first) return EntryWalk::out_of_order();
        before = &w;
    }
    std::vector<char> taken(works_.size(), 0); // by the one entry of its rowid at most
    for (const EntryWalk& w : walks)
        for (const auto& e : w.entries)
            if (e.second != kNoWork) taken[e.second] = 1;
    // the live works first, so that of two with one id the live one is found
    IdBatch untaken;
    std::array<char, 36> written{};
    std::vector<std::uint32_t> position;
    for (const bool live : {true, false})
        for (std::uint32_t i = 0; i < works_.size(); ++i)
            if (!taken[i] && works_[i].live == live) {
                untaken.add(id_text(i, written));
                position.push_back(i);
            }
    std::vector<std::pair<std::int64_t, std::uint32_t>> entries;
    std::size_t all = 0;
    for (const EntryWalk& w : walks) all += w.entries.size() - (position.empty() ? w.other_at.size() : 0);
    entries.reserve(all);
    // each part's entries of no work of their rowid looked up at once, when some work is left
    std::vector<std::vector<std::uint32_t>> found(walks.size());
    if (!position.empty()) {
        const IdTable table(untaken);
        at_once(walks.size(), [&](std::size_t p) { found[p] = table.find(walks[p].others); });
    }
    for (std::size_t p = 0; p < walks.size(); ++p) {
        EntryWalk& w = walks[p];
        for (std::size_t j = 0; j < found[p].size(); ++j)
            if (found[p][j] != IdTable::kNone) w.entries[w.other_at[j]].second = position[found[p][j]];
        for (const auto& e : w.entries)
            if (e.second != kNoWork) entries.push_back(e);
    }
    walks.clear();
    entries.shrink_to_fit();
    entries_ = std::move(entries);
    entries_read_ = true;
    return {};
}

Result<void> WorkOrder::learn_entries(Database& db, std::span<const std::int64_t> rowids) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> learned;
    learned.reserve(rowids.size());
    for (const std::int64_t r : rowids) learned.emplace_back(r, kNoWork);
    const auto at = [&](std::int64_t entry) {
        return std::lower_bound(learned.begin(), learned.end(), entry,
                                [](const auto& e, std::int64_t r) { return e.first < r; });
    };
    std::vector<std::pair<std::int64_t, std::string>> others; // entry, work id
    {
        auto s = TRY(db.prepare("SELECT doc_id, work_id FROM work_search_doc"
                                " WHERE doc_id IN (SELECT value FROM json_each(?1))"));
        TRY(s.bind(1, json_rowids(rowids)));
        while (TRY(s.step())) {
            const std::int64_t entry = TRY(s.int64(0));
            const std::string_view id = TRY(required_view(s, 1));
            const auto e = at(entry);
            if (e == learned.end() || e->first != entry) continue;
            if (const auto i = same_rowid(entry, id)) e->second = *i;
            else others.emplace_back(entry, std::string(id));
        }
    }
    if (!others.empty()) {
        // the work that holds the id now: the live one, when one is kept
        std::vector<std::string> ids;
        for (const auto& o : others) ids.push_back(o.second);
        std::unordered_map<std::string, std::int64_t> row_of;
        auto s = TRY(db.prepare("SELECT rowid, id FROM work WHERE id IN (SELECT value FROM json_each(?1))"));
        TRY(s.bind(1, json_string_list(ids)));
        while (TRY(s.step())) row_of.emplace(TRY(s.text(1)), TRY(s.int64(0)));
        for (const auto& [entry, id] : others) {
            const auto row = row_of.find(id);
            if (row == row_of.end()) continue;
            if (const auto i = by_rowid(row->second); i && id_is(*i, id)) at(entry)->second = *i;
        }
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> merged;
    merged.reserve(entries_.size() + learned.size());
    std::merge(entries_.begin(), entries_.end(), learned.begin(), learned.end(), std::back_inserter(merged));
    entries_ = std::move(merged);
    return {};
}

namespace {

// The search entries a full-text query matches.
constexpr std::string_view kMatchedEntries = "SELECT rowid FROM work_search WHERE work_search MATCH ?1";

} // namespace

Result<std::vector<std::uint32_t>> WorkOrder::found(Database& db, const std::string& match) {
    std::vector<std::int64_t> matched;
    {
        auto s = TRY(db.prepare(kMatchedEntries));
        TRY(s.bind(1, match));
        while (TRY(s.step())) matched.push_back(TRY(s.int64(0)));
    }
    const auto entry_of = [&](std::int64_t entry) {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), entry,
                                         [](const auto& e, std::int64_t r) { return e.first < r; });
        return it != entries_.end() && it->first == entry ? it : entries_.end();
    };
    if (!entries_read_) {
        std::vector<std::int64_t> unknown;
        for (const std::int64_t entry : matched)
            if (entry_of(entry) == entries_.end()) unknown.push_back(entry);
        std::sort(unknown.begin(), unknown.end());
        unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
        // an entry looked up costs a read of its page or two: past a few thousand, those of this
        // search and the ones before, reading them all in order costs less
        if (entries_.size() + unknown.size() > std::max<std::size_t>(512, works_.size() / 32)) TRY(read_entries(db));
        else if (!unknown.empty()) TRY(learn_entries(db, unknown));
    }
    std::vector<std::uint32_t> out;
    for (const std::int64_t entry : matched)
        if (const auto it = entry_of(entry); it != entries_.end() && it->second != kNoWork) out.push_back(it->second);
    return out;
}

Result<bool> WorkOrder::refresh(Database& db, std::span<const std::int64_t> rowids) {
    if (rowids.empty()) return true;
    const std::string list = json_rowids(rowids);
    struct Fresh {
        Work work;
        std::string id;
        std::vector<std::string> keys; // one per language kept, in their order
    };
    std::map<std::int64_t, Fresh> fresh;
    std::size_t li = 0;
    for (auto& l : languages_) {
        auto s = TRY(db.prepare(rows_pass()));
        TRY(s.bind(":lang", l.code));
        TRY(s.bind(":rows", list));
        while (TRY(s.step())) {
            Fresh& f = fresh[TRY(s.int64(0))];
            if (li == 0) {
                f.work.rowid = TRY(s.int64(0));
                f.id = TRY(s.text(1));
                f.work.outside = TRY(s.boolean(2));
                if (auto year = TRY(s.optional_int32(3))) f.work.has_year = true, f.work.year = *year;
                f.work.created_at = TRY(s.int64(4));
                if (auto rating = TRY(s.optional_int32(5))) f.work.has_rating = true, f.work.rating = *rating;
            }
            f.keys.resize(languages_.size());
            f.keys[li] = s.is_null(6) ? std::string() : TRY(s.text(6));
        }
        ++li;
    }

    // the positions whose values changed, taken out of every order and put back in their places
    std::vector<std::uint32_t> moved;
    for (const std::int64_t rowid : rowids) {
        const auto found = fresh.find(rowid);
        const Fresh* f = found != fresh.end() && found->second.keys.size() == languages_.size() ? &found->second : nullptr;
        auto i = by_rowid(rowid);
        if (!i) {
            if (!f) continue;
            if (!works_.empty() && rowid < works_.back().rowid) return false;
            Work w = f->work;
            set_id(static_cast<std::uint32_t>(works_.size()), w, f->id);
            works_.push_back(w);
            forget_entries(); // the search entries know nothing of it
            li = 0;
            for (auto& l : languages_) {
                set_key(l, static_cast<std::uint32_t>(works_.size() - 1), f->keys[li++]);
            }
            moved.push_back(static_cast<std::uint32_t>(works_.size() - 1));
            continue;
        }
        Work& w = works_[*i];
        if (!f) {
            if (w.live) moved.push_back(*i);
            w.live = false;
            continue;
        }
        const bool same_id = id_is(*i, f->id);
        bool same = w.live && same_id && f->work.outside == w.outside &&
                    f->work.has_year == w.has_year && (!w.has_year || f->work.year == w.year) &&
                    f->work.created_at == w.created_at && f->work.has_rating == w.has_rating &&
                    (!w.has_rating || f->work.rating == w.rating);
        li = 0;
        for (const auto& l : languages_) same = same && f->keys[li++] == text(l.keys, l.key_of[*i]);
        if (same) continue;
        if (!same_id) {
            set_id(*i, w, f->id);
            forget_entries();
        }
        w.outside = f->work.outside;
        w.has_year = f->work.has_year;
        w.year = f->work.year;
        w.created_at = f->work.created_at;
        w.has_rating = f->work.has_rating;
        w.rating = f->work.rating;
        w.live = true;
        li = 0;
        for (auto& l : languages_) {
            const std::string& key = f->keys[li++];
            if (key == text(l.keys, l.key_of[*i])) continue;
            stale_bytes_ += l.key_of[*i].size;
            set_key(l, *i, key);
        }
        moved.push_back(*i);
    }
    if (moved.empty()) return true;

    std::vector<char> is_moved(works_.size(), 0);
    for (auto i : moved) is_moved[i] = 1;
    for (auto& l : languages_)
        for (auto& [key, kept] : l.orders) {
            const LibrarySort sort = key.first;
            const bool descending = key.second;
            const auto less = [&](std::uint32_t a, std::uint32_t b) { return compare(l, sort, descending, a, b) < 0; };
            std::erase_if(kept, [&](std::uint32_t i) { return is_moved[i] != 0; });
            std::vector<std::uint32_t> back;
            for (auto i : moved)
                if (works_[i].live) back.push_back(i);
            std::sort(back.begin(), back.end(), less);
            if (back.size() <= 16) {
                // a few works written (the usual edit): each put back at the place a binary search
                // finds, rather than comparing every work of the order on the way
                for (auto i : back) kept.insert(std::upper_bound(kept.begin(), kept.end(), i, less), i);
                continue;
            }
            std::vector<std::uint32_t> merged;
            merged.reserve(kept.size() + back.size());
            std::merge(kept.begin(), kept.end(), back.begin(), back.end(), std::back_inserter(merged), less);
            kept = std::move(merged);
        }
    // texts written over are left in the arenas; once they are most of them the order is made again
    std::size_t held = 0;
    for (const auto& l : languages_) held += l.keys.size();
    return stale_bytes_ <= held / 2 + 4096;
}

std::size_t WorkOrder::memory_bytes() const {
    std::size_t n = works_.capacity() * sizeof(Work);
    for (const auto& [i, id] : odd_ids_) n += sizeof(i) + sizeof(id) + id.capacity();
    for (const auto& l : languages_) {
        n += sizeof(Language) + l.keys.capacity() + l.key_of.capacity() * sizeof(Text) +
             l.head.capacity() * sizeof(std::uint64_t);
        for (const auto& [_, order] : l.orders) n += order.capacity() * sizeof(std::uint32_t) + 64;
    }
    return n + entries_.capacity() * sizeof(entries_[0]);
}

namespace {

// The works this connection wrote since the order was made, as temporary triggers note them: the
// rowids of work rows (inserted, updated, deleted, or about to be replaced by an insert, which
// SQLite removes without telling the update hook or the delete triggers), and the ids of works
// whose titles changed; and whether search entries were added, removed or changed.
struct Changed {
    static constexpr std::size_t kLimit = 4096; // more works written than this make the order afresh
    std::vector<std::int64_t> rows;
    std::vector<std::string> works;
    bool overflow = false;
    bool entries = false;
};

constexpr const char* kOrderFunction = "order_touched";

void on_touched(sqlite3_context* context, int argc, sqlite3_value** argv) {
    sqlite3_result_null(context);
    auto* changed = static_cast<Changed*>(sqlite3_user_data(context));
    if (!changed || argc != 2 || changed->overflow || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    if (sqlite3_value_int(argv[0]) == 2) {
        changed->entries = true;
        return;
    }
    if (changed->rows.size() + changed->works.size() >= Changed::kLimit) {
        changed->overflow = true;
        changed->rows = {};
        changed->works = {};
        return;
    }
    if (sqlite3_value_int(argv[0]) == 0) {
        changed->rows.push_back(sqlite3_value_int64(argv[1]));
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (text) changed->works.emplace_back(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
}

struct KeptOrder {
    WriteStamp stamp;
    std::optional<WorkOrder> order;
    std::optional<WorkOrder> scratch; // made inside a transaction, for that call only
    sqlite3* handle = nullptr;
    Changed changed;
    bool watching = false;

    KeptOrder() = default;
    KeptOrder(const KeptOrder&) = delete;
    KeptOrder& operator=(const KeptOrder&) = delete;
    // SQLite's advice for a connection that ran the library's queries: statistics for the tables
    // they read, within a bounded effort, when it closes. Only SQLite's own sqlite_stat tables
    // change; outside a transaction and on a writable file only.
    ~KeptOrder() {
        // the triggers outlive this memory: from now on they note nothing
        if (handle && watching)
            sqlite3_create_function_v2(handle, kOrderFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                       &on_touched, nullptr, nullptr, nullptr);
        if (!handle || sqlite3_db_readonly(handle, "main") != 0 || !sqlite3_get_autocommit(handle)) return;
        const char* file = sqlite3_db_filename(handle, "main");
        if (!file || !*file) return;
        sqlite3_exec(handle, "PRAGMA analysis_limit = 400; PRAGMA optimize", nullptr, nullptr, nullptr);
    }
};

// Temporary triggers: on this connection only, never written to the file; the names are this
// program's own. False when the connection cannot hold them (the order is then made afresh after
// every write).
bool watch(Database& db, KeptOrder& kept) {
    if (kept.watching) return true;
    if (sqlite3_create_function_v2(db.handle(), kOrderFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &kept.changed,
                                   &on_touched, nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    kept.handle = db.handle();
    kept.watching = true;
    const bool made = db.exec(
        "CREATE TEMP TRIGGER IF NOT EXISTS order_work_ins AFTER INSERT ON main.work BEGIN"
        " SELECT order_touched(0, NEW.rowid); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_work_rep BEFORE INSERT ON main.work BEGIN"
        " SELECT order_touched(0, (SELECT x.rowid FROM main.work x WHERE x.id = NEW.id)); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_work_upd AFTER UPDATE ON main.work BEGIN"
        " SELECT order_touched(0, OLD.rowid), order_touched(0, NEW.rowid); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_work_del AFTER DELETE ON main.work BEGIN"
        " SELECT order_touched(0, OLD.rowid); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_title_ins AFTER INSERT ON main.work_title BEGIN"
        " SELECT order_touched(1, NEW.work_id); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_title_rep BEFORE INSERT ON main.work_title BEGIN"
        " SELECT order_touched(1, (SELECT x.work_id FROM main.work_title x WHERE x.id = NEW.id)); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_title_upd AFTER UPDATE ON main.work_title BEGIN"
        " SELECT order_touched(1, OLD.work_id), order_touched(1, NEW.work_id); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_title_del AFTER DELETE ON main.work_title BEGIN"
        " SELECT order_touched(1, OLD.work_id); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_entry_ins AFTER INSERT ON main.work_search_doc BEGIN"
        " SELECT order_touched(2, 1); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_entry_upd AFTER UPDATE ON main.work_search_doc BEGIN"
        " SELECT order_touched(2, 1); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS order_entry_del AFTER DELETE ON main.work_search_doc BEGIN"
        " SELECT order_touched(2, 1); END;")
                          .has_value();
    if (!made) kept.changed.overflow = true;
    return made;
}

// The rowids of the works the noted writes touched, sorted and distinct.
Result<std::vector<std::int64_t>> touched_rows(Database& db, Changed& changed) {
    std::vector<std::int64_t> rows = std::move(changed.rows);
    if (!changed.works.empty()) {
        auto s = TRY(db.prepare("SELECT rowid FROM work WHERE id IN (SELECT value FROM json_each(?1))"));
        TRY(s.bind(1, json_string_list(changed.works)));
        while (TRY(s.step())) rows.push_back(TRY(s.int64(0)));
    }
    changed = {};
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace

Result<WorkOrder*> work_order(Database& db, std::string_view title_language, bool make) {
    auto& kept = db.attached<KeptOrder>();
    kept.scratch.reset();
    if (!may_keep(db)) {
        // a write inside the transaction may still be rolled back: the kept order stays as it was
        // and follows whatever was noted once the transaction is over
        if (!make) return nullptr;
        kept.scratch = TRY(WorkOrder::load(db, title_language));
        return &*kept.scratch;
    }
    const bool watched = watch(db, kept);
    const WriteStamp now = TRY(write_stamp(db));
    if (kept.order && kept.stamp == now) return &*kept.order;
    if (kept.order && watched && !kept.changed.overflow && kept.stamp.changes >= 0 &&
        kept.stamp.data_version == now.data_version) {
        if (kept.changed.entries) kept.order->forget_entries();
        const auto rows = TRY(touched_rows(db, kept.changed));
        auto followed = kept.order->refresh(db, rows);
        if (followed && *followed) {
            // the reads above write nothing
            kept.stamp = now;
            return &*kept.order;
        }
        if (!followed) {
            kept.order.reset();
            return fail(std::move(followed).error());
        }
    }
    kept.order.reset();
    kept.changed = {};
    if (!make) return nullptr;
    kept.order = TRY(WorkOrder::load(db, title_language));
    kept.stamp = now;
    return &*kept.order;
}

Result<bool> release_watch(Database& db) {
    if (db.in_transaction()) return false;
    const auto others = TRY(query_one(db,
                                      "SELECT count(*) FROM temp.sqlite_master WHERE type IN ('trigger', 'view')"
                                      " AND name NOT LIKE 'order\\_%' ESCAPE '\\'",
                                      {}, int64_at_0));
    if (others.value_or(0) != 0) return false;
    auto& kept = db.attached<KeptOrder>();
    kept.order.reset();
    kept.scratch.reset();
    kept.changed = {};
    kept.watching = false;
    // every trigger of the watch, whatever it follows: the next listing makes them all again
    std::vector<std::string> names;
    {
        auto s = TRY(db.prepare("SELECT name FROM temp.sqlite_master WHERE type = 'trigger'"));
        while (TRY(s.step())) names.push_back(TRY(s.text(0)));
    }
    for (const auto& name : names) {
        std::string quoted;
        for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        TRY(db.exec("DROP TRIGGER IF EXISTS temp.\"" + quoted + "\""));
    }
    return true;
}

std::vector<std::string> search_entry_statements() {
    constexpr int kEntryParts = 4;
    std::vector<std::string> out;
    for (int k = 0; k < kEntryParts; ++k) {
        const std::string range = kept_rows::rowid_range("work_search_doc", k, kEntryParts);
        out.push_back("SELECT doc_id, work_id FROM work_search_doc WHERE " + range + " ORDER BY doc_id");
    }
    return out;
}

bool search_entries_known(Database& db) {
    const auto& kept = db.attached<KeptOrder>();
    return !kept.order || kept.order->entries_known();
}

Result<bool> keep_search_entries(Database& db, std::span<const kept_rows::Rows> rows, const WriteStamp& read_at) {
    auto& kept = db.attached<KeptOrder>();
    if (!may_keep(db) || !kept.order || kept.stamp != read_at || TRY(write_stamp(db)) != read_at) return false;
    if (kept.order->entries_known()) return true;
    if (auto done = kept.order->keep_entries(rows); !done) {
        kept.order->forget_entries();
        return fail(std::move(done).error());
    }
    // the search's own statement made now too: making it connects the full-text table, which
    // would otherwise be part of the first search
    TRY(db.prepare(kMatchedEntries));
    return true;
}

void restamp(Database& db, const WriteStamp& before, const WriteStamp& after) {
    auto& kept = db.attached<KeptOrder>();
    if (kept.order && kept.stamp == before) kept.stamp = after;
    restamp_editions(db, before, after);
}

} // namespace catalog_core::db::library_cache
