/*
 * Builds one page of viewings with SQL put together from the query. diary_rows turns the query
 * into Filters once, and where_text and bind_filters then have to agree on which named parameters
 * a statement carries. A first page also gets its month and year tallies; every page then reads
 * one or two index ranges until it holds one row more than asked. Each row's number comes from a
 * list attached to the connection and rebuilt when the write stamp changes, so it does not depend
 * on the filters or the page.
 */
#include "catalog_core/db/diary_repo.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::db::diary_repo {

namespace {

// The filters of one call, worked out once for all of its statements.
struct Filters {
    bool has_year = false;
    bool undated_only = false; // the year asked is the empty text
    std::string from, to;
    std::string like;                  // empty: no search
    std::optional<std::string> match; // the full-text query, when the search has a word
};

// A decimal 32-bit year with an optional sign; anything else reads as 0.
std::int32_t read_year(std::string_view text) {
    // std::from_chars takes a minus sign but no plus, so the plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t year = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, year);
    // The whole text has to be consumed: "2024x" stops early and gives 0, as does a value beyond
    // 32 bits.
    if (ec != std::errc{} || ptr != end || text.empty()) return 0;
    return year;
}

Filters filters_of(const DiaryQuery& query) {
    Filters f;
    if (query.year) {
        f.has_year = true;
        if (query.year->empty()) {
            f.undated_only = true;
        } else {
            // Widened first: the year after 2147483647 is still a year.
            const std::int64_t year = read_year(*query.year);
            // Bounds for comparing text, the upper one excluded: "2024" gives from "2024" and to
            // "2025", which takes in "2024-01-01" as well as a bare "2024". An unreadable year
            // becomes "0000" to "0001" instead of an error.
            f.from = fmt::format("{:04}", year);
            f.to = fmt::format("{:04}", year + 1);
        }
    }
    const std::string search_text = query.search.value_or(""); // trim() views into it
    const std::string_view search = text::trim(search_text);
    f.like = like_escape_search(search);
    if (!f.like.empty()) f.match = search::fts_prefix_query(search);
    return f;
}

// The condition shared by the tallies and the page. Only parameter names go into the text, never
// the searched words, so the same kind of query gives the same SQL and finds its cached statement
// again.
std::string where_text(const Filters& f, bool with_year) {
    std::string where = "v.work_id NOT IN (SELECT id FROM work WHERE deleted_at IS NOT NULL)";
    if (with_year && f.has_year)
        where += f.undated_only ? " AND v.watched_on IS NULL" : " AND v.watched_on >= :from AND v.watched_on < :to";
    if (!f.like.empty()) {
        where += " AND (v.notes LIKE '%' || :text || '%' ESCAPE '\\'";
        // A full-text hit counts for every work whose root is the work found, not just for that
        // work. Without a match query the search looks at the notes alone.
        if (f.match)
            where += " OR v.work_id IN (SELECT w.id FROM work w WHERE w.root_id IN ("
                     "SELECT d.work_id FROM work_search s "
                     "JOIN work_search_doc d ON d.doc_id = s.rowid "
                     "WHERE work_search MATCH :search))";
        where += ")";
    }
    return where;
}

// SQLite numbers parameters from 1 and answers 0 for a name the statement does not have.
bool names(const Statement& s, const char* parameter) {
    return sqlite3_bind_parameter_index(s.handle(), parameter) > 0;
}

// One set of filters serves statements of different shapes: the year tally, for instance, has no
// :from or :to. Binding only what the statement names keeps that from being an error.
Result<void> bind_filters(Statement& s, const Filters& f) {
    if (names(s, ":from")) TRY(s.bind(":from", f.from));
    if (names(s, ":to")) TRY(s.bind(":to", f.to));
    if (names(s, ":text")) TRY(s.bind(":text", f.like));
    if (f.match && names(s, ":search")) TRY(s.bind(":search", *f.match));
    return {};
}

// The key goes into the SQL as it stands, so it must be a fixed expression from the code. There is
// no ORDER BY: callers get no promise about the order of the groups.
Result<std::vector<DiaryGroup>> groups(Database& db, std::string_view key, const std::string& where,
                                       const Filters& f) {
    auto s = TRY(db.prepare(fmt::format("SELECT {} AS key, count(*) AS count FROM viewing v WHERE {} GROUP BY key",
                                        key, where)));
    TRY(bind_filters(s, f));
    std::vector<DiaryGroup> out;
    while (TRY(s.step())) out.push_back({TRY(s.text("key")), TRY(s.int32("count"))});
    return out;
}

// A page is read as one or two ranges of the diary index, each a seek: the undated viewings come
// first going up and last going down, so the rows after a cursor are the rest of its own range
// (dated or undated) followed by the whole of the other one. One condition per range.
std::vector<std::string_view> ranges_after(const std::optional<DiaryCursor>& after, bool ascending) {
    if (!after) return {"1"};
    if (ascending) {
        if (after->watched_on) return {"(v.watched_on, v.position, v.id) > (:w, :p, :id)"};
        return {"v.watched_on IS NULL AND (v.position, v.id) > (:p, :id)", "v.watched_on IS NOT NULL"};
    }
    // NULL sorts lowest in SQLite, so going down from a cursor at 2024-05-01 the earlier dated
    // rows come first, then all undated ones. Comparing a NULL date with the cursor gives NULL,
    // which keeps undated rows out of the first range.
    if (after->watched_on) return {"(v.watched_on, v.position, v.id) < (:w, :p, :id)", "v.watched_on IS NULL"};
    return {"v.watched_on IS NULL AND (v.position, v.id) < (:p, :id)"};
}

// All three sort columns run the same way, matching the row comparison in ranges_after; a mixed
// order would make pages skip or repeat rows. Notes are read one character past the excerpt so
// that notes_excerpt can tell 300 characters from more.
std::string page_sql(const std::string& where, std::string_view range, bool ascending) {
    const std::string_view dir = ascending ? "ASC" : "DESC";
    return fmt::format(
        "SELECT v.work_id, v.id, v.watched_on, v.position, v.edition_id, v.rating,"
        " substr(v.notes, 1, :notes + 1) AS notes,"
        " COALESCE(e.label, e.medium) AS edition, v.rowid AS row"
        " FROM viewing v"
        " LEFT JOIN edition e ON e.id = v.edition_id"
        " WHERE {} AND ({})"
        " ORDER BY v.watched_on {}, v.position {}, v.id {}"
        " LIMIT :limit",
        where, range, dir, dir, dir);
}

// The number of every viewing among its work's viewings in diary order (1 for the first), by rowid:
// one pass over all viewings instead of a count per row, kept until anything is written.
struct KeptNumbers {
    library_cache::WriteStamp stamp;
    std::vector<std::pair<std::int64_t, std::int32_t>> by_rowid; // sorted
};

struct Numbered {
    std::int64_t rowid = 0;
    std::optional<std::string> watched_on;
    std::int64_t position = 0;
    std::string id;
};

// The diary order, as SQLite compares the columns: undated first, then bytewise.
bool diary_before(const Numbered& a, const Numbered& b) {
    if (a.watched_on.has_value() != b.watched_on.has_value()) return !a.watched_on;
    if (a.watched_on != b.watched_on) return *a.watched_on < *b.watched_on;
    if (a.position != b.position) return a.position < b.position;
    // The id settles ties, so the order is total and agrees with the page's ORDER BY.
    return a.id < b.id;
}

// The pointer leads into the value attached to the connection; a later call may rebuild the list
// behind it, so use it before asking again.
Result<const KeptNumbers*> numbers(Database& db) {
    auto& kept = db.attached<KeptNumbers>();
    const auto now = TRY(library_cache::write_stamp(db));
    if (kept.stamp == now) return &kept;
    // The stamp goes before the list does, so a read that fails halfway does not leave a partial
    // list under the old stamp.
    kept.stamp = {};
    kept.by_rowid.clear();
    auto s = TRY(db.prepare("SELECT rowid, work_id, watched_on, position, id FROM viewing ORDER BY work_id"));
    std::string work;
    std::vector<Numbered> group;
    auto number_group = [&] {
        std::sort(group.begin(), group.end(), diary_before);
        for (std::size_t i = 0; i < group.size(); ++i)
            kept.by_rowid.emplace_back(group[i].rowid, static_cast<std::int32_t>(i + 1));
        group.clear();
    };
    while (TRY(s.step())) {
        std::string w = TRY(s.text(1));
        // Rows arrive sorted by work, so a new id means the previous group is complete. On the
        // first row the group is still empty and adds nothing.
        if (w != work) {
            number_group();
            work = std::move(w);
        }
        group.push_back({TRY(s.int64(0)), TRY(s.optional_text(2)), TRY(s.int64(3)), TRY(s.text(4))});
    }
    // The last work has no following row to close it.
    number_group();
    std::sort(kept.by_rowid.begin(), kept.by_rowid.end());
    kept.by_rowid.shrink_to_fit();
    // Made inside a transaction, the numbers serve this call only: a rollback leaves the stamp as it was.
    if (library_cache::may_keep(db)) kept.stamp = now;
    return &kept;
}

Result<std::int32_t> number_of(const KeptNumbers& kept, std::int64_t rowid) {
    // Numbers start at 1, so the pair with 0 sorts just before the entry for this rowid and
    // lower_bound lands on it.
    auto found = std::lower_bound(kept.by_rowid.begin(), kept.by_rowid.end(), std::pair{rowid, std::int32_t{0}});
    if (found == kept.by_rowid.end() || found->first != rowid)
        return fail(CatalogError::database("viewing without a number"));
    return found->second;
}

Result<DiaryRow> row_of(const Statement& s, const KeptNumbers& numbered) {
    DiaryRow r;
    r.viewing.id = TRY(rows::id(s, "id"));
    r.viewing.watched_on = TRY(s.optional_text("watched_on"));
    r.viewing.edition_id = TRY(rows::optional_id<EditionId>(s, "edition_id"));
    r.viewing.rating = TRY(s.optional_int32("rating"));
    if (auto notes = TRY(s.optional_text("notes"))) r.viewing.notes = notes_excerpt(*notes);
    r.work_id = TRY(rows::id<WorkId>(s, "work_id"));
    r.edition = TRY(s.optional_text("edition"));
    r.position = TRY(s.int64("position"));
    r.number = TRY(number_of(numbered, TRY(s.int64("row"))));
    return r;
}

} // namespace

// One pass over the text, so a replacement that contains `c` is not replaced again: "50%" with '%'
// and "\%" gives "50\%".
std::string like_pattern(std::string_view text, char c, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch == c) out += replacement;
        else out += ch;
    }
    return out;
}

std::string notes_excerpt(std::string_view notes) {
    std::size_t pos = 0;
    // Counts code points, not bytes, so the cut never falls inside a multi-byte character. Notes
    // of exactly 300 reach the end and come back without the ellipsis.
    for (std::size_t count = 0; pos < notes.size() && count < kNotesExcerpt; ++count) text::next_code_point(notes, pos);
    if (pos >= notes.size()) return std::string(notes);
    return std::string(notes.substr(0, pos)) + "\u2026";
}

Result<DiaryRows> diary_rows(Database& db, const DiaryQuery& query, const std::optional<DiaryCursor>& after,
                             std::uint32_t limit) {
    const Filters f = filters_of(query);
    const std::string where = where_text(f, true);
    DiaryRows out;
    if (!after) {
        // Keys are months: "2024-05-01" counts under "2024-05", a shorter date under its own text,
        // and an undated viewing under "", the same value that asks for undated viewings as a
        // year.
        out.groups = TRY(groups(db,
                                "CASE WHEN length(v.watched_on) >= 7 THEN substr(v.watched_on, 1, 7)"
                                " ELSE COALESCE(v.watched_on, '') END",
                                where, f));
        // Left without the year filter, so the other years keep their counts while one is chosen;
        // the search still applies.
        out.years = TRY(groups(db, "COALESCE(substr(v.watched_on, 1, 4), '')", where_text(f, false), f));
    }

    const KeptNumbers* numbered = TRY(numbers(db));
    for (std::string_view range : ranges_after(after, query.ascending)) {
        if (out.rows.size() > limit) break;
        auto s = TRY(db.prepare(page_sql(where, range, query.ascending)));
        TRY(bind_filters(s, f));
        // :w occurs only in ranges chosen for a cursor with a date, so both optionals hold a value
        // here.
        if (names(s, ":w")) TRY(s.bind(":w", *after->watched_on));
        if (names(s, ":p")) TRY(s.bind(":p", after->position));
        if (names(s, ":id")) TRY(s.bind(":id", after->id.to_string()));
        TRY(s.bind(":notes", static_cast<std::int64_t>(kNotesExcerpt)));
        // Asks only for what is still lacking, plus one: with a limit of 50 and 20 rows from the
        // first range, the second reads up to 31. The sum is done in 64 bits because the largest
        // limit plus one would wrap to 0.
        TRY(s.bind(":limit", std::int64_t{limit} + 1 - static_cast<std::int64_t>(out.rows.size())));
        while (TRY(s.step())) out.rows.push_back(TRY(row_of(s, *numbered)));
    }

    // The extra row only proves that more follow. It is dropped, and the cursor names the last row
    // kept, so the next page begins with the dropped one.
    if (out.rows.size() > limit) {
        out.rows.resize(limit);
        if (!out.rows.empty()) {
            const auto& last = out.rows.back();
            out.next = DiaryCursor{last.viewing.watched_on, last.position, last.viewing.id};
        }
    }
    return out;
}

} // namespace catalog_core::db::diary_repo
