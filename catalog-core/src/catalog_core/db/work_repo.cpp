/*
 * Saves, loads and soft-deletes works in SQLite: the row of a work, its ordered lists in side
 * tables, and the root id that ties a tree of works together. A save notes the old place in the
 * tree, upserts the row, settles the root and carries it down, rewrites the lists that differ, and
 * refreshes the derived keys only when something they are made of changed. A load reads the row
 * first and then the lists by position. Saves and deletes run many statements and begin no
 * transaction of their own here, so they are one unit only inside a transaction the caller holds.
 */
#include "catalog_core/db/work_repo.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/domain/title_choice.hpp"
#include "catalog_core/search.hpp"

namespace catalog_core::db::work_repo {

namespace {

// The view points into the string inside `s`, so it must not outlive that optional; a temporary
// passed here would leave it dangling.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// A list index as the stored position.
std::int64_t pos(std::size_t i) { return static_cast<std::int64_t>(i); }

Result<void> run(Database& db, std::string_view sql, std::initializer_list<Param> params) {
    auto statement = TRY(db.prepare(sql));
    return statement.execute(params);
}

// Ids come back from columns as text, so one that does not parse is reported as a database error
// and not as a missing work.
Result<WorkId> work_id_from(std::string_view text) {
    auto parsed = Uuid::parse(text);
    if (!parsed) return fail(CatalogError::database(std::move(parsed).error()));
    return WorkId(*parsed);
}

// Where a work stood in its tree before a save, and whether the values of its row that its sort
// keys and search entry are made of (title, year, sort-as) stay as the save writes them.
struct TreePlace {
    // Ids are kept as the stored text, so save_work compares them with to_string() of the new
    // ones. Empty for a work without a parent.
    std::optional<std::string> parent_id;
    std::optional<std::string> root_id;
    // Worked out by SQL in tree_place against the values about to be written, so it is meaningful
    // only if read before the row is updated.
    bool keys_kept = false;
};

// Gives no value when the id has no row yet, which save_work takes as a new work. IS is used
// instead of = because it also answers for NULL: two missing years compare as 1 and a missing year
// against 1999 as 0, where = would yield NULL both times.
Result<std::optional<TreePlace>> tree_place(Database& db, const Work& w) {
    // bound as the row is written, so that IS compares storage classes too
    return query_one(db,
                     "SELECT parent_id, root_id, original_title IS ?2 AND year IS ?3 AND sort_as IS ?4"
                     " FROM work WHERE id = ?1",
                     {w.id, w.original_title, w.year, w.sort_as}, [](const Statement& s) -> Result<TreePlace> {
                         return TreePlace{TRY(s.optional_text(0)), TRY(s.optional_text(1)), TRY(s.boolean(2))};
                     });
}

// `number IS NULL` is 0 for numbered children and 1 for the others, so numbers 1, 2, 10 come first
// and unnumbered ones last. created_at and then id settle ties, which keeps the order the same
// from call to call.
constexpr std::string_view kLiveChildren =
    "SELECT id FROM work WHERE parent_id = ?1 AND deleted_at IS NULL"
    " ORDER BY number IS NULL, number, created_at, id";
// Deleted children are included because their root has to move with the tree as well. The one use
// of this query needs no order.
constexpr std::string_view kAllChildren = "SELECT id FROM work WHERE parent_id = ?1";

// Breadth first below `id`, each level in the order of `children_sql`. Every id met is remembered,
// so a parent cycle (which only damaged or synced data can hold) ends the walk.
Result<std::vector<WorkId>> walk_down(Database& db, const WorkId& id, std::string_view children_sql) {
    // `out` is both the result and the queue: the loop reads at `next` while new ids are appended
    // behind it. With A holding B and C, and B holding D, it grows to A, B, C, D. The first
    // element is the starting id itself, which save_work skips.
    std::vector<WorkId> out{id};
    std::unordered_set<WorkId> seen{id};
    for (std::size_t next = 0; next < out.size(); ++next) {
        // Read by index and not through an iterator, since the appends below may move the vector's
        // storage.
        const auto children =
            TRY(rows::collect(db, children_sql, {out[next].to_string()}, rows::id_at_0<WorkId>));
        for (const auto& child : children)
            if (seen.insert(child).second) out.push_back(child);
    }
    return out;
}

// The numbers follow the order of the values bound in write_row, not that of the columns: ?20 is
// the time of the save and ?21 to ?23 were placed after it. A conflict updates the row in place
// and sets updated_at but not created_at. Columns not named in the update, such as root_id and
// deleted_at, keep their stored values, so saving a deleted work does not bring it back.
constexpr std::string_view kUpsertWork =
    "INSERT INTO work (id, kind, parent_id, number, original_title, year, runtime_min, overview, category_id,"
    " notes, certification, certification_country, air_date, trailer_url, aspect_ratio, personal_rating, liked,"
    " outside_collection, original_language_text, main_title, secondary_titles, sort_as, created_at, updated_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
    " ?18, ?19, ?21, ?22, ?23, ?20, ?20)"
    " ON CONFLICT (id) DO UPDATE SET kind = excluded.kind, parent_id = excluded.parent_id,"
    " number = excluded.number, original_title = excluded.original_title, year = excluded.year,"
    " runtime_min = excluded.runtime_min, overview = excluded.overview, category_id = excluded.category_id,"
    " notes = excluded.notes, certification = excluded.certification,"
    " certification_country = excluded.certification_country, air_date = excluded.air_date,"
    " trailer_url = excluded.trailer_url, aspect_ratio = excluded.aspect_ratio,"
    " personal_rating = excluded.personal_rating, liked = excluded.liked,"
    " outside_collection = excluded.outside_collection, original_language_text = excluded.original_language_text,"
    " main_title = excluded.main_title, secondary_titles = excluded.secondary_titles, sort_as = excluded.sort_as,"
    " updated_at = excluded.updated_at";

// The same row for a work new to the catalogue, with what a save sets after it: the root of its
// tree (its parent is written before it) and its sort keys.
constexpr std::string_view kInsertNewWork =
    "INSERT INTO work (id, kind, parent_id, number, original_title, year, runtime_min, overview, category_id,"
    " notes, certification, certification_country, air_date, trailer_url, aspect_ratio, personal_rating, liked,"
    " outside_collection, original_language_text, main_title, secondary_titles, sort_as, created_at, updated_at,"
    " root_id, sort_title, sort_as_key)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
    " ?18, ?19, ?21, ?22, ?23, ?20, ?20, COALESCE((SELECT p.root_id FROM work p WHERE p.id = ?3), ?1), ?24, ?25)";

// The list bound here must stay in step with ?1 to ?23 of kUpsertWork: `now` is the twentieth
// value, and the two title choices and sort_as come after it. insert_new_work binds the same 23
// first, so a new column has to be added in both places.
Result<void> write_row(Database& db, const Work& w, std::int64_t now) {
    std::optional<std::string> main_title;
    if (w.main_title) main_title = TitleChoice::to_column_text(*w.main_title);
    std::optional<std::string> secondary_titles;
    // An absent choice stays NULL, while a list that is present is written as text even when it
    // has no entries, so the two can be told apart on loading.
    if (w.secondary_titles) secondary_titles = title_ids::join_column_text(*w.secondary_titles);
    auto upsert = TRY(db.prepare(kUpsertWork));
    return upsert.execute({w.id, enum_text(w.kind), w.parent_id, w.number, w.original_title, w.year, w.runtime_min,
                           w.overview, w.category_id, w.notes, w.certification, w.certification_country, w.air_date,
                           w.trailer_url, w.aspect_ratio, w.personal_rating, w.liked, w.outside_collection,
                           w.original_language_text, now, main_title, secondary_titles, w.sort_as});
}

// Rows that do not exist yet: a work first written into a library that never held it has no list
// rows to clear.
enum class Lists : bool { Replace, New };

// Clears the work's rows of one list before they are written again.
Result<void> clear(Database& db, Lists lists, std::string_view sql, std::initializer_list<Param> params) {
    if (lists == Lists::New) return {};
    return run(db, sql, params);
}

// Whether the rows `select` reads for the work, in its order, are those `rows` would write, value for
// value and of the same storage class; a list found unchanged is not written again, which spares its
// deletes, inserts and their triggers. Reals and blobs never compare equal.
Result<bool> stored_as(Database& db, std::string_view select, const std::string& id,
                       const std::vector<std::vector<Param>>& rows) {
    // Steps through the stored rows and the new ones side by side and stops at the first
    // difference. As position is among the values compared, a list with the same entries in
    // another order counts as changed.
    auto stored = TRY(db.prepare(select));
    TRY(stored.bind_all({id}));
    std::size_t n = 0;
    while (TRY(stored.step())) {
        // More rows are stored than would be written, so something was removed; this must be
        // tested before `rows[n]` is read, or the index would run past the end.
        if (n == rows.size()) return false;
        const auto& row = rows[n++];
        // Only the columns selected are compared, so trailing values that are written but not read
        // back are ignored. A title row carries seven values and the select reads six, which
        // leaves its sort key out.
        const auto compared = std::min(row.size(), static_cast<std::size_t>(stored.column_count()));
        for (std::size_t c = 0; c < compared; ++c) {
            const int column = static_cast<int>(c);
            const auto& v = row[c].value();
            if (std::holds_alternative<std::monostate>(v)) {
                // NULL matches only NULL: an empty text stored where no value is to be written
                // counts as a change, and so does the reverse.
                if (!stored.is_null(column)) return false;
                continue;
            }
            if (stored.is_null(column)) return false;
            // a value stored with another storage class than the one written counts as changed
            if (const auto* i = std::get_if<std::int64_t>(&v)) {
                const auto number = stored.int64(column);
                if (!number || *number != *i) return false;
                continue;
            }
            const auto text = stored.text(column);
            if (!text) return false;
            if (const auto* sv = std::get_if<std::string_view>(&v)) {
                if (*text != *sv) return false;
            } else if (const auto* str = std::get_if<std::string>(&v)) {
                if (*text != *str) return false;
            } else {
                return false;
            }
        }
    }
    // Catches entries added at the end: with two rows stored and three to write, the loop ends
    // with n at 2. Two empty lists are equal, 0 against 0.
    return n == rows.size();
}

// One list of the work in `table`: rows of the values of `columns` (position last), then of
// `written_too` (written, never compared). Written again, after its old rows are deleted, only when
// it differs from what is stored; a new work's list is written at once. True when it was written.
Result<bool> write_list(Database& db, Lists lists, std::string_view table, std::string_view columns,
                        std::string_view written_too, const std::string& id, const std::vector<std::vector<Param>>& rows) {
    // `table`, `columns` and `written_too` become part of the SQL text, so callers must pass fixed
    // names and hand data over only through `rows`, which is bound.
    if (lists == Lists::Replace) {
        if (TRY(stored_as(db, fmt::format("SELECT {} FROM {} WHERE work_id = ?1 ORDER BY position", columns, table), id,
                          rows)))
            return false;
        TRY(run(db, fmt::format("DELETE FROM {} WHERE work_id = ?1", table), {id}));
    }
    // The old rows are already gone at this point, so a list that was emptied still reports true.
    // A new work's empty list does too, but insert_new_work drops that result.
    if (rows.empty()) return true;
    // The placeholders are counted from the first row, so all rows of a list must have the same
    // width. Two values per row, as for a genre, give "?1, ?2, ?3", where ?1 is the work.
    std::string values = "?1";
    for (std::size_t i = 0; i < rows.front().size(); ++i) values += fmt::format(", ?{}", i + 2);
    auto insert = TRY(db.prepare(fmt::format("INSERT INTO {} (work_id, {}{}{}) VALUES ({})", table, columns,
                                             written_too.empty() ? "" : ", ", written_too, values)));
    std::vector<Param> params;
    for (const auto& row : rows) {
        params.assign(1, Param(id));
        params.insert(params.end(), row.begin(), row.end());
        // One prepared statement serves the whole list. SQLite refuses new bindings on a statement
        // that was stepped and not reset, so the reset has to come before bind_all.
        insert.reset();
        TRY(insert.bind_all(std::span<const Param>(params)));
        TRY(insert.run());
    }
    return true;
}

// For each credit of the list, whether its row is stored as it would be written (the same id,
// person, role, character and position), and whether every stored row is one of those.
struct UnchangedCredits {
    // One entry for each credit passed in, at the same index; nonzero means its row can be left
    // alone.
    std::vector<char> same;
    // Speaks only of rows already stored. A credit that is new in the list leaves it true and
    // shows as a zero in `same`.
    bool all_stored_kept = false;
};

// Finds each stored row's credit by id and then compares the other columns with it. Rows arrive in
// no set order, which is why the position is compared as a value.
Result<UnchangedCredits> unchanged_credits(Database& db, Lists lists, const std::vector<Credit>& credits,
                                           const std::string& id) {
    UnchangedCredits out{std::vector<char>(credits.size(), 0), false};
    auto& same = out.same;
    // For an emptied list the result says that nothing was kept, which sends write_lists on to
    // delete all credits still stored for the work.
    if (lists == Lists::New || credits.empty()) return out;
    std::size_t stored_rows = 0, kept_rows = 0;
    // The stored texts are read in place and compared with the ids' texts written once into one
    // buffer: 300 credits would otherwise make and copy a thousand strings.
    constexpr std::size_t kIdText = 36;
    // Each credit takes 72 characters: its own id, then the person's. Credit 2 has its id at 144
    // and its person at 180. The keys of `by_id` are views into this buffer, so it must not be
    // resized or moved once filled.
    std::string texts(credits.size() * 2 * kIdText, '\0');
    const auto id_text = [&](std::size_t i) { return std::string_view(texts).substr(2 * i * kIdText, kIdText); };
    const auto person_text = [&](std::size_t i) { return std::string_view(texts).substr((2 * i + 1) * kIdText, kIdText); };
    std::unordered_map<std::string_view, std::size_t> by_id;
    by_id.reserve(credits.size());
    for (std::size_t i = 0; i < credits.size(); ++i) {
        credits[i].id.write_text(texts.data() + 2 * i * kIdText);
        credits[i].person_id.uuid().write_text(texts.data() + (2 * i + 1) * kIdText);
        // emplace keeps the first index for an id listed twice, so the later entry is never
        // matched and stays marked as changed.
        by_id.emplace(id_text(i), i);
    }
    auto stored = TRY(db.prepare("SELECT id, person_id, role, character, position FROM credit WHERE work_id = ?1"));
    TRY(stored.bind_all({id}));
    // The view lies in SQLite's own memory and ends with the next step, so it is compared at once
    // and never kept. The type is checked first because sqlite3_column_text would otherwise
    // convert a number to text, and the size is asked for after the text so that it counts the
    // bytes of that text.
    const auto text_at = [&](int column) -> Result<std::string_view> {
        if (sqlite3_column_type(stored.handle(), column) != SQLITE_TEXT) return fail(stored.text(column).error());
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stored.handle(), column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stored.handle(), column));
        return text ? std::string_view(text, size) : std::string_view();
    };
    while (TRY(stored.step())) {
        ++stored_rows;
        const auto it = by_id.find(TRY(text_at(0)));
        // This credit is no longer in the list. It was counted as stored but not as kept, which
        // makes `all_stored_kept` false and leads to its deletion.
        if (it == by_id.end()) continue;
        const Credit& c = credits[it->second];
        bool kept = TRY(text_at(1)) == person_text(it->second) && TRY(text_at(2)) == enum_text(c.role);
        if (kept) {
            // A NULL character equals only an absent one; an empty text on either side is a value
            // and has to match as such.
            if (stored.is_null(3)) kept = !c.character;
            else kept = c.character && TRY(text_at(3)) == *c.character;
        }
        // The position counts too: a credit that moves from place 3 to place 2 is written again
        // even if nothing else in it changed.
        same[it->second] = kept && TRY(stored.int64(4)) == pos(it->second);
        if (same[it->second]) ++kept_rows;
    }
    // With five rows stored and kept and a sixth credit in the list this is true: nothing has to
    // be deleted and only the sixth is inserted.
    out.all_stored_kept = kept_rows == stored_rows;
    return out;
}

// True when a list the work's sort keys and search entry are made of (its languages, titles,
// studios and credits) was written.
Result<bool> write_lists(Database& db, const Work& w, const std::string& id, std::int64_t now,
                         Lists lists = Lists::Replace) {
    // Gathered over all the lists, so that save_work can decide on the refresh once everything is
    // written.
    bool indexed = false;
    // the rows of a list of `n` entries, `each` giving one
    const auto listed = [](std::size_t n, auto&& each) {
        std::vector<std::vector<Param>> rows;
        rows.reserve(n);
        for (std::size_t i = 0; i < n; ++i) rows.push_back(each(i));
        return rows;
    };
    indexed |= TRY(write_list(db, lists, "work_language", "language_code, position", "", id,
                   listed(w.original_languages.size(),
                          [&](std::size_t i) { return std::vector<Param>{w.original_languages[i], pos(i)}; })));
    // Releases, countries, genres, external ids and viewings can change without a refresh, so what
    // write_list reports for them is dropped.
    TRY(write_list(db, lists, "work_release", "id, released_on, country, kind, note, position", "", id,
                   listed(w.releases.size(), [&](std::size_t i) {
                       const auto& r = w.releases[i];
                       std::optional<std::string_view> kind;
                       if (r.kind) kind = enum_text(*r.kind);
                       return std::vector<Param>{r.id, r.date, r.country, kind, r.note, pos(i)};
                   })));
    TRY(write_list(db, lists, "work_country", "country, position", "", id,
                   listed(w.countries.size(), [&](std::size_t i) { return std::vector<Param>{w.countries[i], pos(i)}; })));
    indexed |= TRY(write_list(db, lists, "work_studio", "name, position", "", id,
                   listed(w.studios.size(), [&](std::size_t i) { return std::vector<Param>{w.studios[i], pos(i)}; })));
    // A new work's keys go in with its rows; a save's are refreshed after them.
    indexed |= TRY(write_list(db, lists, "work_title", "id, title, kind, language_code, region, position", "sort_title", id,
                   listed(w.titles.size(), [&](std::size_t i) {
                       const auto& t = w.titles[i];
                       // On a save the key is written empty and filled later: rewriting this list
                       // sets `indexed`, so save_work cannot return before refresh_works. If the
                       // list is found unchanged, this value is never written and the stored key
                       // stays.
                       std::string key = lists == Lists::New ? sort_title(t.title, view(t.language_code)) : std::string();
                       return std::vector<Param>{t.id, t.title, enum_text(t.kind), t.language_code, t.region, pos(i),
                                                 std::move(key)};
                   })));

    // Cuts keep their rows: editions, discs and files point at them.
    for (std::size_t i = 0; i < w.cuts.size(); ++i) {
        const auto& c = w.cuts[i];
        TRY(run(db,
                "INSERT INTO cut (id, work_id, name, runtime_min, notes, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                " ON CONFLICT (id) DO UPDATE SET name = excluded.name, runtime_min = excluded.runtime_min,"
                " notes = excluded.notes, position = excluded.position",
                {c.id, id, c.name, c.runtime_min, c.notes, pos(i)}));
    }
    // The ids travel as one JSON array, so a single parameter carries any number of them and the
    // SQL text stays the same. With no cuts left the array is empty, NOT IN holds for each row,
    // and all cuts of the work are deleted.
    std::vector<CutId> kept;
    kept.reserve(w.cuts.size());
    for (const auto& c : w.cuts) kept.push_back(c.id);
    TRY(clear(db, lists, "DELETE FROM cut WHERE work_id = ?1 AND id NOT IN (SELECT value FROM json_each(?2))",
            {id, json_string_list(kept)}));

    TRY(write_list(db, lists, "work_genre", "genre_id, position", "", id,
                   listed(w.genre_ids.size(), [&](std::size_t i) { return std::vector<Param>{w.genre_ids[i], pos(i)}; })));

    // Credits are many: only those that changed are written again, the same ones keep their rows.
    const auto unchanged = TRY(unchanged_credits(db, lists, w.credits, id));
    const auto& same = unchanged.same;
    // Both tests are needed. A removed credit shows only in `all_stored_kept`; an added one shows
    // only as a zero: with three stored and the same three plus one sent, all stored rows are kept
    // but same[3] is 0.
    if (!unchanged.all_stored_kept || std::ranges::find(same, 0) != same.end()) indexed = true;
    // When every stored row is kept there is nothing to delete, and no list of 300 ids to look through.
    if (!unchanged.all_stored_kept) {
        // A changed credit is left out of this list on purpose. Its insert below has no conflict
        // clause, so its old row must be deleted first and is then written anew under the same id.
        std::vector<Uuid> kept_credits;
        for (std::size_t i = 0; i < w.credits.size(); ++i)
            if (same[i]) kept_credits.push_back(w.credits[i].id);
        TRY(clear(db, lists, "DELETE FROM credit WHERE work_id = ?1 AND id NOT IN (SELECT value FROM json_each(?2))",
                  {id, json_string_list(kept_credits)}));
    }
    for (std::size_t i = 0; i < w.credits.size(); ++i) {
        if (same[i]) continue;
        const auto& c = w.credits[i];
        // a person already stored keeps its name
        TRY(run(db,
                "INSERT INTO person (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)"
                " ON CONFLICT (id) DO NOTHING",
                {c.person_id, c.person_name, now}));
        // The person's row is written before the credit that points at it; load_credits joins the
        // two, so a credit without its person would not be read back.
        TRY(run(db,
                "INSERT INTO credit (id, work_id, person_id, role, character, position)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                {c.id, id, c.person_id, enum_text(c.role), c.character, pos(i)}));
    }

    TRY(write_list(db, lists, "external_id", "provider, value, label, position", "", id,
                   listed(w.external_ids.size(), [&](std::size_t i) {
                       const auto& e = w.external_ids[i];
                       return std::vector<Param>{e.provider, e.value, e.label, pos(i)};
                   })));

    // Tags have no position, and their order in `tag_ids` is not stored; load_work_row returns
    // them by name. They are written again on each save without a comparison.
    TRY(clear(db, lists, "DELETE FROM work_tag WHERE work_id = ?1", {id}));
    for (const auto& tag : w.tag_ids) TRY(run(db, "INSERT INTO work_tag (work_id, tag_id) VALUES (?1, ?2)", {id, tag}));

    TRY(write_list(db, lists, "viewing", "id, watched_on, edition_id, rating, notes, position", "", id,
                   listed(w.viewings.size(), [&](std::size_t i) {
                       const auto& v = w.viewings[i];
                       return std::vector<Param>{v.id, v.watched_on, v.edition_id, v.rating, v.notes, pos(i)};
                   })));

    // No entry in the work means it is not on the watchlist, so a stored one is removed. The
    // watchlist is no part of `indexed`.
    if (!w.watchlist) {
        TRY(clear(db, lists, "DELETE FROM watchlist WHERE work_id = ?1", {id}));
        return indexed;
    }
    // The time of adding matters only when the row is inserted: the entry's own added_at is used
    // if it has one, otherwise the clock is read at that point, not the `now` of the save.
    const auto& entry = *w.watchlist;
    // the moment of adding stays the first one; a later save only moves the day and the edition
    TRY(run(db,
            "INSERT INTO watchlist (work_id, edition_id, added_on, added_at) VALUES (?1, ?2, ?3, ?4)"
            " ON CONFLICT (work_id) DO UPDATE SET edition_id = excluded.edition_id, added_on = excluded.added_on",
            {id, entry.edition_id, entry.added_on, entry.added_at ? *entry.added_at : now_ms()}));
    return indexed;
}

// NULL gives no value, not an empty list, mirroring what write_row stores for an absent choice.
std::optional<std::vector<TitleChoice>> secondary_from_column(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return title_ids::split_column_text(*text);
}

// Columns are read by name, so the order of the SELECT in load_work_row is free, but each name
// used here must appear in it. The lists stay empty until load_work_row fills them, and one
// unreadable column fails the whole row.
Result<Work> work_from_row(const Statement& row) {
    Work w;
    w.id = TRY(rows::id<WorkId>(row, "id"));
    w.kind = TRY(rows::code<WorkKind>(row, "kind"));
    w.parent_id = TRY(rows::optional_id<WorkId>(row, "parent_id"));
    w.number = TRY(row.optional_int32("number"));
    w.original_title = TRY(row.text("original_title"));
    w.original_language_text = TRY(row.optional_text("original_language_text"));
    w.year = TRY(row.optional_int32("year"));
    w.runtime_min = TRY(row.optional_int32("runtime_min"));
    w.overview = TRY(row.optional_text("overview"));
    w.category_id = TRY(rows::optional_id<CategoryId>(row, "category_id"));
    w.notes = TRY(row.optional_text("notes"));
    w.certification = TRY(row.optional_text("certification"));
    w.certification_country = TRY(row.optional_text("certification_country"));
    w.air_date = TRY(row.optional_text("air_date"));
    w.trailer_url = TRY(row.optional_text("trailer_url"));
    w.aspect_ratio = TRY(row.optional_text("aspect_ratio"));
    w.personal_rating = TRY(row.optional_int32("personal_rating"));
    w.liked = TRY(row.boolean("liked"));
    w.outside_collection = TRY(row.boolean("outside_collection"));
    if (auto main = TRY(row.optional_text("main_title"))) w.main_title = TitleChoice::from_column_text(*main);
    w.secondary_titles = secondary_from_column(TRY(row.optional_text("secondary_titles")));
    w.sort_as = TRY(row.optional_text("sort_as"));
    w.created_at = TRY(row.int64("created_at"));
    w.updated_at = TRY(row.int64("updated_at"));
    return w;
}

// Row reader for queries with a single text column; whatever else a query selected would be
// ignored.
Result<std::string> text_at(const Statement& s) { return s.text(0); }

// added_at comes back set, so a loaded work that is written where it has no watchlist row keeps
// its first moment of adding.
Result<WatchlistEntry> watchlist_from_row(const Statement& row) {
    WatchlistEntry e;
    e.added_on = TRY(row.text("added_on"));
    e.edition_id = TRY(rows::optional_id<EditionId>(row, "edition_id"));
    e.added_at = TRY(row.int64("added_at"));
    return e;
}

// Both inserts take the owner first, then position, provider, value and label. insert_external_ids
// binds in that order for either table, so the two texts must keep the same parameter order. The
// selects likewise share one column order, as one row reader serves both.
struct ExternalIdStatements {
    std::string_view select;
    std::string_view insert;
};

// The two tables are the only ones these statements ever name.
constexpr ExternalIdStatements external_id_statements(ExternalIdOwner owner) {
    switch (owner) {
    case ExternalIdOwner::Edition:
        return {"SELECT provider, value, label FROM edition_external_id WHERE edition_id = ?1 ORDER BY position",
                "INSERT INTO edition_external_id (edition_id, position, provider, value, label)\n"
                "         VALUES (?1, ?2, ?3, ?4, ?5)"};
    case ExternalIdOwner::Work:
    // Shares the work's statements so that the function returns on every path, even for a value
    // outside the enumerators.
    default:
        return {"SELECT provider, value, label FROM external_id WHERE work_id = ?1 ORDER BY position",
                "INSERT INTO external_id (work_id, position, provider, value, label)\n"
                "         VALUES (?1, ?2, ?3, ?4, ?5)"};
    }
}

} // namespace

// A parent must be saved before its children, because the root is copied from the parent's row. A
// season copies the series' id and an episode copies it from the season; with no parent row, or
// one without a root, the work becomes its own root.
Result<void> save_work(Database& db, const Work& work, std::int64_t now) {
    const std::string id = work.id.to_string();
    // Has to come before write_row: read afterwards, the stored title, year and sort-as would
    // always match and the old parent would be lost.
    const auto before = TRY(tree_place(db, work));

    TRY(write_row(db, work, now));
    // a root that stays is not written again, nor are the row's triggers run for it
    TRY(run(db,
            "UPDATE work SET root_id = COALESCE((SELECT p.root_id FROM work p WHERE p.id = work.parent_id), work.id)"
            " WHERE id = ?1 AND root_id IS NOT COALESCE((SELECT p.root_id FROM work p WHERE p.id = work.parent_id), work.id)",
            {id}));
    // Read back instead of taken from the update, which touches no row when the root was already
    // right.
    const auto root = TRY(query_one(db, "SELECT root_id FROM work WHERE id = ?1", {id}, text_at));
    if (!root) return fail(binding_error("Query returned no rows"));

    // Collects the works whose keys and entries are rebuilt at the end; a move adds the two roots.
    std::vector<WorkId> refresh{work.id};
    // A new work has no earlier place and so never counts as moved. An episode that goes to
    // another season of the same series does: its parent differs although its root is the same.
    const bool moved = before && (before->parent_id != (work.parent_id ? std::optional(work.parent_id->to_string())
                                                                        : std::nullopt) ||
                                  before->root_id != *root);
    if (moved) {
        // the seasons and episodes below follow the work into its new tree
        const auto subtree = TRY(walk_down(db, work.id, kAllChildren));
        // Starts at 1 because element 0 is the work itself, whose root was set above. If only the
        // parent changed, the IS NOT test matches no row and the loop writes nothing.
        for (std::size_t i = 1; i < subtree.size(); ++i)
            TRY(run(db, "UPDATE work SET root_id = ?2 WHERE id = ?1 AND root_id IS NOT ?2",
                    {subtree[i], *root}));
        // the publishers of the descendants' editions move from the old root's entry to the new one's
        if (before->root_id) refresh.push_back(TRY(work_id_from(*before->root_id)));
        // When only the parent changed, the old and the new root are the same id, and the list
        // then names it twice.
        refresh.push_back(TRY(work_id_from(*root)));
    }

    const bool indexed_lists_written = TRY(write_lists(db, work, id, now));
    // Keys and entry are made of nothing else: a save that changed none of it (a rating, a viewing,
    // 300 credits sent back as they were) leaves them as they are.
    if (before && !moved && before->keys_kept && !indexed_lists_written) return {};
    return library_repo::refresh_works(db, refresh);
}

namespace {

// Reads credits and the names of their persons in one query, in the order they were saved.
Result<std::vector<Credit>> load_credits(Database& db, const std::string& id) {
    auto statement = TRY(db.prepare("SELECT c.id, c.person_id, p.name AS person_name, c.role, c.character"
                                    " FROM credit c JOIN person p ON p.id = c.person_id"
                                    " WHERE c.work_id = ?1 ORDER BY c.position"));
    TRY(statement.bind_all({id}));
    std::vector<Credit> out;
    std::optional<CreditColumns> at;
    while (TRY(statement.step())) {
        // The column positions are looked up once, on the first row, and reused for the rest; a
        // work without credits never needs them.
        if (!at) at = TRY(credit_columns(statement));
        out.push_back(TRY(credit_at(statement, *at)));
    }
    return out;
}

// Shared by both public loads, which differ only in whether a row marked as deleted may be
// returned.
Result<std::optional<Work>> load_work_row(Database& db, const WorkId& work_id, bool deleted_too) {
    const std::string id = work_id.to_string();
    auto found = TRY(query_one(db,
                               std::string("SELECT id, kind, parent_id, number, original_title, original_language_text, year,"
                                           " runtime_min, overview, category_id, notes, certification, certification_country,"
                                           " air_date, trailer_url, aspect_ratio, personal_rating, liked, outside_collection,"
                                           " main_title, secondary_titles, sort_as, created_at, updated_at"
                                           " FROM work WHERE id = ?1") +
                                   (deleted_too ? "" : " AND deleted_at IS NULL"),
                               {id}, work_from_row));
    // An unknown id and, unless `deleted_too` is set, a deleted work both end here as an empty
    // result, not as an error, before any list is read.
    if (!found) return std::optional<Work>{};
    // Refers to the work inside `found`, so the lists filled in below are part of what is returned
    // at the end.
    Work& w = *found;

    // The order matters beyond display: insert_new_work takes the first language as the one its
    // sort keys are made with.
    w.original_languages =
        TRY(rows::collect(db, "SELECT language_code FROM work_language WHERE work_id = ?1 ORDER BY position", {id},
                          text_at));
    w.releases = TRY(rows::collect(db,
                                   "SELECT id, released_on, country, kind, note FROM work_release"
                                   " WHERE work_id = ?1 ORDER BY position",
                                   {id}, release_from_row));
    w.countries =
        TRY(rows::collect(db, "SELECT country FROM work_country WHERE work_id = ?1 ORDER BY position", {id}, text_at));
    w.studios =
        TRY(rows::collect(db, "SELECT name FROM work_studio WHERE work_id = ?1 ORDER BY position", {id}, text_at));
    w.titles = TRY(rows::collect(db,
                                 "SELECT id, title, kind, language_code, region FROM work_title"
                                 " WHERE work_id = ?1 ORDER BY position",
                                 {id}, title_from_row));
    w.cuts = TRY(rows::collect(db, "SELECT id, name, runtime_min, notes FROM cut WHERE work_id = ?1 ORDER BY position",
                               {id}, cut_from_row));
    w.genre_ids = TRY(rows::collect(db, "SELECT genre_id FROM work_genre WHERE work_id = ?1 ORDER BY position", {id},
                                    rows::id_at_0<GenreId>));
    w.credits = TRY(load_credits(db, id));
    w.external_ids = TRY(load_external_ids(db, ExternalIdOwner::Work, work_id.uuid()));
    w.tag_ids = TRY(rows::collect(db,
                                  "SELECT wt.tag_id FROM work_tag wt JOIN tag t ON t.id = wt.tag_id"
                                  " WHERE wt.work_id = ?1 ORDER BY t.name COLLATE NOCASE",
                                  {id}, rows::id_at_0<TagId>));
    w.viewings = TRY(rows::collect(db,
                                   "SELECT id, watched_on, edition_id, rating, notes FROM viewing"
                                   " WHERE work_id = ?1 ORDER BY position",
                                   {id}, viewing_from_row));
    // Without a row the entry stays empty, which is how a work that is not on the watchlist is
    // told from one that is.
    w.watchlist = TRY(query_one(db, "SELECT added_on, edition_id, added_at FROM watchlist WHERE work_id = ?1", {id},
                                watchlist_from_row));
    return found;
}

} // namespace

Result<std::optional<Work>> load_work(Database& db, const WorkId& work_id) { return load_work_row(db, work_id, false); }

Result<std::optional<Work>> load_work_deleted_too(Database& db, const WorkId& work_id) {
    return load_work_row(db, work_id, true);
}

// Marks the work and the editions that hold no other live work, and returns whether the work
// itself was marked by this call. No statement here marks its descendants; a caller that wants
// them deleted has to do so for each.
Result<bool> soft_delete_work(Database& db, const WorkId& work_id, std::int64_t now) {
    const std::string id = work_id.to_string();
    // Picks the live editions that hold this work and no other live one. A set with A and B stays
    // when A is deleted and goes when B follows, as A no longer counts. The text is used in a
    // select and in an update so that both choose the same editions; it names `edition.id`, so
    // neither may give that table an alias.
    constexpr std::string_view kHeldAlone =
        " WHERE deleted_at IS NULL"
        " AND id IN (SELECT edition_id FROM edition_item WHERE work_id = ?1)"
        " AND NOT EXISTS (SELECT 1 FROM edition_item i"
        " JOIN work o ON o.id = i.work_id AND o.deleted_at IS NULL"
        " WHERE i.edition_id = edition.id AND i.work_id != ?1)";

    // Every tree those editions reach loses their publishers, not only this work's.
    std::vector<WorkId> refresh{work_id};
    {
        // Must be read before the update below: once the editions are marked, the condition on
        // deleted_at matches none of them and the other trees would keep their old entries.
        const auto roots = TRY(rows::collect(db,
                                             "SELECT DISTINCT w.root_id FROM edition_item i JOIN work w ON w.id = i.work_id"
                                             " WHERE w.root_id IS NOT NULL AND i.edition_id IN (SELECT id FROM edition" +
                                                 std::string(kHeldAlone) + ")",
                                             {id}, rows::id_at_0<WorkId>));
        refresh.insert(refresh.end(), roots.begin(), roots.end());
    }
    // The work's own root is added separately, since the query above finds nothing when no edition
    // is deleted along with the work. It may then be in the list twice.
    if (auto root = TRY(query_one(db, "SELECT root_id FROM work WHERE id = ?1 AND root_id IS NOT NULL", {id},
                                  rows::id_at_0<WorkId>)))
        refresh.push_back(*root);

    // Here ?1 is the work and ?2 the time, in the order the shared condition expects. The
    // condition leaves the work itself out by its id, so it does not matter that the work is not
    // marked yet.
    TRY(run(db, "UPDATE edition SET deleted_at = ?2, updated_at = ?2" + std::string(kHeldAlone), {id, now}));
    // the links to every deleted edition the work holds go, those marked before included
    const auto gone = TRY(rows::collect(db,
                                        "SELECT DISTINCT e.id FROM edition_item i JOIN edition e ON e.id = i.edition_id"
                                        " WHERE i.work_id = ?1 AND e.deleted_at IS NOT NULL",
                                        {id}, rows::id_at_0<EditionId>));
    // Comes after the update, so that the editions marked a moment ago are in the list as well.
    TRY(edition_repo::forget_editions(db, gone));
    // The test on deleted_at keeps the time of the first deletion when the same work is deleted
    // again.
    TRY(run(db, "UPDATE work SET deleted_at = ?2, updated_at = ?2 WHERE id = ?1 AND deleted_at IS NULL", {id, now}));
    // Has to be read right after the update, because any later insert, update or delete replaces
    // the count. It is false for an unknown work and for one already deleted, though the steps
    // around it run all the same.
    const bool marked = db.changes() == 1;
    TRY(library_repo::refresh_works(db, refresh));
    return marked;
}

// The selected 1 is of no interest; the answer lies in whether any row comes back. An edition
// marked as deleted does not count, even while its link to the work is still there.
Result<bool> has_live_editions(Database& db, const WorkId& id) {
    auto found = TRY(query_one(db,
                               "SELECT 1 FROM edition_item i JOIN edition e ON e.id = i.edition_id"
                               " WHERE i.work_id = ?1 AND e.deleted_at IS NULL",
                               {id}, int64_at_0));
    return found.has_value();
}

// Removes only the rows that tie the work to discs and files; the work, its cuts and its editions
// are not touched.
Result<void> delete_contents(Database& db, const WorkId& id) {
    TRY(run(db, "DELETE FROM disc_content WHERE work_id = ?1", {id}));
    return run(db, "DELETE FROM file_content WHERE work_id = ?1", {id});
}

// The flag is cleared on the root of each given work, not on the work itself: the id of an episode
// clears it on its series. Rows where it is already 0 are left alone, and updated_at does not
// change.
Result<void> reset_outside_collection(Database& db, std::span<const WorkId> ids) {
    return run(db,
               "UPDATE work SET outside_collection = 0 WHERE outside_collection = 1"
               " AND id IN (SELECT root_id FROM work WHERE id IN (SELECT value FROM json_each(?1)))",
               {json_string_list(ids)});
}

// Comes in no set order, as the query has none; sort by position if the order matters.
Result<std::vector<CutId>> cut_ids(Database& db, const WorkId& id) {
    return rows::collect(db, "SELECT id FROM cut WHERE work_id = ?1", {id}, rows::id_at_0<CutId>);
}

// Only direct children that are not deleted, in the order of kLiveChildren. Whether the parent
// itself is deleted is not checked.
Result<std::vector<WorkId>> child_ids(Database& db, const WorkId& id) {
    return rows::collect(db, kLiveChildren, {id}, rows::id_at_0<WorkId>);
}

// The result begins with `id` itself, even if that work is deleted or does not exist. A deleted
// child hides everything below it, because the walk does not go on from there.
Result<std::vector<WorkId>> descendant_ids(Database& db, const WorkId& id) { return walk_down(db, id, kLiveChildren); }

// Empty when no such cut is stored. The work's deleted mark is not looked at, so a cut of a
// deleted work still gives its id.
Result<std::optional<WorkId>> cut_work(Database& db, const CutId& id) {
    return query_one(db, "SELECT work_id FROM cut WHERE id = ?1", {id}, rows::id_at_0<WorkId>);
}

// Takes a plain Uuid because the owner may be a work or an edition; `owner` must name the matching
// kind, or the wrong table is searched and the list most likely comes back empty.
Result<std::vector<ExternalId>> load_external_ids(Database& db, ExternalIdOwner owner, const Uuid& owner_id) {
    return rows::collect(db, external_id_statements(owner).select, {owner_id}, external_id_from_row);
}

// Only adds rows. Positions count from 0 on each call, so an owner that already has ids must have
// them removed first, or old and new rows would share positions.
Result<void> insert_external_ids(Database& db, ExternalIdOwner owner, const Uuid& owner_id,
                                 std::span<const ExternalId> ids) {
    const auto sql = external_id_statements(owner).insert;
    for (std::size_t i = 0; i < ids.size(); ++i)
        TRY(run(db, sql, {owner_id, pos(i), ids[i].provider, ids[i].value, ids[i].label}));
    return {};
}

// The short way for a work that was never stored: no look at its former place, no comparison of
// lists and no call of refresh_works. The insert has no conflict clause, so an id already stored
// is an error and not an update. The parent must be in the table already, otherwise the work is
// written as its own root.
Result<void> insert_new_work(Database& db, const Work& work, std::int64_t now) {
    const std::string id = work.id.to_string();
    std::optional<std::string> main_title;
    if (work.main_title) main_title = TitleChoice::to_column_text(*work.main_title);
    std::optional<std::string> secondary_titles;
    if (work.secondary_titles) secondary_titles = title_ids::join_column_text(*work.secondary_titles);
    // The keys refresh_work would compute, from the first original language as it is stored.
    std::optional<std::string_view> language;
    // Used for both keys below, so the title and sort_as are treated by the same language; it
    // stays empty when the work lists none.
    if (!work.original_languages.empty()) language = work.original_languages.front();
    // Stays NULL without a sort_as, so the key is present exactly when the text it is made from
    // is.
    std::optional<std::string> sort_as_key;
    if (work.sort_as) sort_as_key = sort_title(*work.sort_as, language);
    auto insert = TRY(db.prepare(kInsertNewWork));
    // The first 23 values are those of write_row in the same order; the two keys follow as ?24 and
    // ?25.
    TRY(insert.execute({work.id, enum_text(work.kind), work.parent_id, work.number, work.original_title, work.year,
                        work.runtime_min, work.overview, work.category_id, work.notes, work.certification,
                        work.certification_country, work.air_date, work.trailer_url, work.aspect_ratio,
                        work.personal_rating, work.liked, work.outside_collection, work.original_language_text, now,
                        main_title, secondary_titles, work.sort_as, sort_title(work.original_title, language),
                        sort_as_key}));
    // Whether an indexed list was written is of no use here, since the title keys go in with their
    // rows and no refresh follows.
    TRY(write_lists(db, work, id, now, Lists::New));
    return {};
}

} // namespace catalog_core::db::work_repo
