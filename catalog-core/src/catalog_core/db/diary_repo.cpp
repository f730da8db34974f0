#include "catalog_core/db/diary_repo.hpp"

#include <charconv>

#include <fmt/format.h>

#include "catalog_core/db/child_rows.hpp"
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
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t year = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, year);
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
            f.from = fmt::format("{:04}", year);
            f.to = fmt::format("{:04}", year + 1);
        }
    }
    const std::string search_text = query.search.value_or(""); // trim() views into it
    const std::string_view search = text::trim(search_text);
    f.like = like_pattern(like_pattern(like_pattern(search, '\\', "\\\\"), '%', "\\%"), '_', "\\_");
    if (!f.like.empty()) f.match = search::fts_prefix_query(search);
    return f;
}

std::string where_text(const Filters& f, bool with_year) {
    std::string where = "v.work_id NOT IN (SELECT id FROM work WHERE deleted_at IS NOT NULL)";
    if (with_year && f.has_year)
        where += f.undated_only ? " AND v.watched_on IS NULL" : " AND v.watched_on >= :from AND v.watched_on < :to";
    if (!f.like.empty()) {
        where += " AND (v.notes LIKE '%' || :text || '%' ESCAPE '\\'";
        if (f.match)
            where += " OR v.work_id IN (SELECT w.id FROM work w WHERE w.root_id IN ("
                     "SELECT d.work_id FROM work_search s "
                     "JOIN work_search_doc d ON d.doc_id = s.rowid "
                     "WHERE work_search MATCH :search))";
        where += ")";
    }
    return where;
}

bool names(const Statement& s, const char* parameter) {
    return sqlite3_bind_parameter_index(s.handle(), parameter) > 0;
}

Result<void> bind_filters(Statement& s, const Filters& f) {
    if (names(s, ":from")) TRY(s.bind(":from", f.from));
    if (names(s, ":to")) TRY(s.bind(":to", f.to));
    if (names(s, ":text")) TRY(s.bind(":text", f.like));
    if (f.match && names(s, ":search")) TRY(s.bind(":search", *f.match));
    return {};
}

Result<std::vector<DiaryGroup>> groups(Database& db, std::string_view key, const std::string& where,
                                       const Filters& f) {
    auto s = TRY(db.prepare(fmt::format("SELECT {} AS key, count(*) AS count FROM viewing v WHERE {} GROUP BY key",
                                        key, where)));
    TRY(bind_filters(s, f));
    std::vector<DiaryGroup> out;
    while (TRY(s.step())) out.push_back({TRY(s.text("key")), TRY(s.int32("count"))});
    return out;
}

constexpr std::string_view kAfterAscending =
    "(:w IS NULL AND (v.watched_on IS NOT NULL"
    " OR (v.position > :p OR (v.position = :p AND v.id > :id))))"
    " OR (:w IS NOT NULL"
    " AND (v.watched_on > :w"
    " OR (v.watched_on = :w"
    " AND (v.position > :p OR (v.position = :p AND v.id > :id)))))";

constexpr std::string_view kAfterDescending =
    "(:w IS NOT NULL"
    " AND (v.watched_on < :w OR v.watched_on IS NULL"
    " OR (v.watched_on = :w"
    " AND (v.position < :p OR (v.position = :p AND v.id < :id)))))"
    " OR (:w IS NULL AND v.watched_on IS NULL"
    " AND (v.position < :p OR (v.position = :p AND v.id < :id)))";

std::string page_sql(const std::string& where, bool ascending) {
    const std::string_view dir = ascending ? "ASC" : "DESC";
    return fmt::format(
        "SELECT v.work_id, v.id, v.watched_on, v.position, v.edition_id, v.rating,"
        " substr(v.notes, 1, :notes + 1) AS notes,"
        " COALESCE(e.label, e.medium) AS edition,"
        " 1 + (SELECT count(*) FROM viewing o"
        " WHERE o.work_id = v.work_id"
        " AND ((o.watched_on IS NULL AND v.watched_on IS NOT NULL)"
        " OR o.watched_on < v.watched_on"
        " OR (o.watched_on IS v.watched_on"
        " AND (o.position < v.position"
        " OR (o.position = v.position AND o.id < v.id))))) AS number"
        " FROM viewing v"
        " LEFT JOIN edition e ON e.id = v.edition_id"
        " WHERE {} AND (:first OR {})"
        " ORDER BY v.watched_on {}, v.position {}, v.id {}"
        " LIMIT :limit",
        where, ascending ? kAfterAscending : kAfterDescending, dir, dir, dir);
}

Result<DiaryRow> row_of(const Statement& s) {
    DiaryRow r;
    r.viewing.id = TRY(rows::id(s, "id"));
    r.viewing.watched_on = TRY(s.optional_text("watched_on"));
    r.viewing.edition_id = TRY(rows::optional_id<EditionId>(s, "edition_id"));
    r.viewing.rating = TRY(s.optional_int32("rating"));
    if (auto notes = TRY(s.optional_text("notes"))) r.viewing.notes = notes_excerpt(*notes);
    r.work_id = TRY(rows::id<WorkId>(s, "work_id"));
    r.edition = TRY(s.optional_text("edition"));
    r.position = TRY(s.int64("position"));
    r.number = TRY(s.int32("number"));
    return r;
}

} // namespace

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
        out.groups = TRY(groups(db,
                                "CASE WHEN length(v.watched_on) >= 7 THEN substr(v.watched_on, 1, 7)"
                                " ELSE COALESCE(v.watched_on, '') END",
                                where, f));
        out.years = TRY(groups(db, "COALESCE(substr(v.watched_on, 1, 4), '')", where_text(f, false), f));
    }

    auto s = TRY(db.prepare(page_sql(where, query.ascending)));
    TRY(bind_filters(s, f));
    TRY(s.bind(":first", !after.has_value()));
    TRY(s.bind(":w", after ? Param(after->watched_on) : Param(nullptr)));
    TRY(s.bind(":p", after ? after->position : std::int64_t{0}));
    TRY(s.bind(":id", after ? after->id.to_string() : std::string()));
    TRY(s.bind(":notes", static_cast<std::int64_t>(kNotesExcerpt)));
    TRY(s.bind(":limit", static_cast<std::int64_t>(limit) + 1));
    while (TRY(s.step())) out.rows.push_back(TRY(row_of(s)));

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
