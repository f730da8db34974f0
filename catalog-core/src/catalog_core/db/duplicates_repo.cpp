/*
 * Reads the catalogue for works and editions that look alike, and for the values used most in its
 * text columns. The group queries return bare ids; works_by_ids and editions_by_ids turn such ids
 * into rows through a shared column list and its row reader, so a list and its reader have to
 * change together. The value half is driven by one table, kValueSources: value_selection builds a
 * statement for a single column from it, while value_passes builds one statement per table, which
 * value_tallies counts in memory and most_frequent cuts down. No statement here writes, and the
 * calls depend on no order.
 */
#include "catalog_core/db/duplicates_repo.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"

namespace catalog_core::db {

// The match is exact and case-sensitive. The same four provider names stand in the SQL of
// same_external_id_groups and external_id_shared, so a provider added here has to be added there
// too.
std::optional<DuplicateReason> reason_of_provider(std::string_view provider) {
    if (provider == "tmdb" || provider == "tmdb_tv") return DuplicateReason::SameTmdbId;
    if (provider == "imdb") return DuplicateReason::SameImdbId;
    if (provider == "tvdb") return DuplicateReason::SameTvdbId;
    return std::nullopt;
}

} // namespace catalog_core::db

namespace catalog_core::db::duplicate_repo {

namespace {

// work_row reads these three columns by index. Every query that uses the list has to give the work
// table the alias w.
constexpr std::string_view kWorkColumns = "SELECT w.id, w.original_title, w.year";

// The second column is the work of the item with the lowest position, and it is NULL for an
// edition without items. The text ends in "AND ", so whatever is appended has to begin with a
// condition, never with ORDER BY.
constexpr std::string_view kEditionRows =
    "SELECT e.id,"
    " (SELECT i.work_id FROM edition_item i WHERE i.edition_id = e.id ORDER BY i.position LIMIT 1),"
    " e.label, e.medium, e.ean_upc"
    " FROM edition e WHERE e.deleted_at IS NULL AND ";

std::string sql(std::string_view head, std::string_view rest) {
    std::string out(head);
    out += rest;
    return out;
}

// Indexes 0 to 2 follow kWorkColumns. Only the year may be NULL; reasons, movie and editions keep
// their defaults for the caller to fill.
Result<WorkCandidate> work_row(const Statement& s) {
    WorkCandidate w;
    w.id = WorkId(TRY(rows::uuid(s, 0)));
    w.original_title = TRY(s.text(1));
    w.year = TRY(s.optional_int32(2));
    return w;
}

// Indexes 0 to 4 follow kEditionRows. The work stays unset when the edition has no item, which is
// why column 1 is read as optional.
Result<EditionCandidate> edition_row(const Statement& s) {
    EditionCandidate e;
    e.id = EditionId(TRY(rows::uuid(s, 0)));
    if (auto work = TRY(rows::optional_uuid(s, 1))) e.work_id = WorkId(*work);
    e.label = TRY(s.optional_text(2));
    e.medium = TRY(s.text(3));
    e.ean_upc = TRY(s.optional_text(4));
    return e;
}

// A group arrives as one JSON array text; anything that is no identifier is left out.
template <class Id>
Result<std::vector<Id>> group_at(const Statement& s, int column) {
    // A NULL column gives an empty group, not an error.
    const auto text = TRY(s.optional_text(column));
    std::vector<Id> out;
    if (!text) return out;
    for (const auto& u : json_column::string_list(*text)) out.push_back(Id(u));
    return out;
}

} // namespace

// A work whose own sort title equals one of its title rows puts its key into "twice" by itself;
// the last HAVING counts distinct works and drops it again. Works A and B, both of 1999, where A's
// sort title is "x" and B only has a title row "x", form the group (x, 1999); a third work "x" of
// 2005 stays out.
Result<std::vector<std::vector<WorkId>>> same_title_groups(Database& db) {
    // Only keys found twice among all sort titles can make a group: finding them first spares the
    // grouping of every key of the library by key and year. Each key row carries its work's year,
    // and the DISTINCT aggregates make the repeats of UNION ALL harmless.
    return rows::collect(db,
                         "WITH twice AS ("
                         " SELECT key FROM ("
                         " SELECT sort_title AS key FROM work"
                         " WHERE deleted_at IS NULL AND parent_id IS NULL AND sort_title != ''"
                         " UNION ALL"
                         " SELECT sort_title FROM work_title WHERE sort_title != '')"
                         " GROUP BY key HAVING count(*) > 1"
                         ")"
                         " SELECT json_group_array(DISTINCT k.work_id) FROM ("
                         " SELECT w.id AS work_id, w.sort_title AS key, w.year AS year FROM work w"
                         " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL AND w.sort_title IN twice"
                         " UNION ALL"
                         " SELECT t.work_id, t.sort_title, w.year FROM work_title t"
                         " JOIN work w ON w.id = t.work_id"
                         " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL AND t.sort_title IN twice"
                         ") k"
                         " GROUP BY k.key, k.year HAVING count(DISTINCT k.work_id) > 1",
                         {}, [](const Statement& s) { return group_at<WorkId>(s, 0); });
}

// The inner query counts rows of deleted works as well, so a value held by one live and one
// deleted work passes it. The outer HAVING counts again after the join to live works and removes
// such a group. Since provider is part of the grouping key, equal values of "tmdb" and "tmdb_tv"
// never meet in one group.
Result<std::vector<ExternalIdGroup>> same_external_id_groups(Database& db) {
    // The values held twice are found in the lookup index alone; only their rows meet the works.
    return rows::collect(db,
                         "SELECT e.provider, json_group_array(e.work_id) FROM external_id e"
                         " JOIN work w ON w.id = e.work_id"
                         " WHERE w.deleted_at IS NULL AND e.provider IN ('tmdb', 'tmdb_tv', 'imdb', 'tvdb')"
                         " AND (e.provider, e.value) IN (SELECT provider, value FROM external_id"
                         " WHERE provider IN ('tmdb', 'tmdb_tv', 'imdb', 'tvdb')"
                         " GROUP BY provider, value HAVING count(*) > 1)"
                         " GROUP BY e.provider, e.value HAVING count(*) > 1",
                         {}, [](const Statement& s) -> Result<ExternalIdGroup> {
                             return ExternalIdGroup{TRY(s.text(0)), TRY(group_at<WorkId>(s, 1))};
                         });
}

// The inner count includes deleted editions, so the outer query filters and counts again: a code
// on one live and one deleted edition gives no group. The trim only tests for blankness; codes are
// grouped as stored, surrounding spaces included.
Result<std::vector<std::vector<EditionId>>> same_ean_groups(Database& db) {
    // A blank code says nothing about the copy: editions without one are not alike. Codes held
    // twice are found in the index alone first.
    return rows::collect(db,
                         "SELECT json_group_array(id) FROM edition"
                         " WHERE deleted_at IS NULL AND ean_upc IN (SELECT ean_upc FROM edition"
                         " WHERE ean_upc IS NOT NULL AND trim(ean_upc) != '' GROUP BY ean_upc HAVING count(*) > 1)"
                         " GROUP BY ean_upc HAVING count(*) > 1",
                         {}, [](const Statement& s) { return group_at<EditionId>(s, 0); });
}

// The ids travel as one JSON array in a single parameter, so the statement text is the same for
// any number of them and can be built once. An id given twice yields one row, and an unknown id
// yields none.
Result<std::vector<WorkCandidate>> works_by_ids(Database& db, std::span<const WorkId> ids) {
    if (ids.empty()) return std::vector<WorkCandidate>{};
    static const std::string query = sql(kWorkColumns,
                                         " FROM work w WHERE w.id IN (SELECT value FROM json_each(?1))"
                                         " ORDER BY w.year, w.id");
    return rows::collect(db, query, {json_string_list(ids)}, work_row);
}

// UNION removes repeats, so a work matched by its own sort title and by a title row appears once.
// The deleted check is made again outside because the work_title branch cannot see it. SQLite
// keeps the written order for CROSS JOIN: the few matching ids are the outer loop and each work is
// looked up by its id.
Result<std::vector<WorkCandidate>> similar_works(Database& db, std::span<const std::string> keys,
                                                 const WorkId& excluded) {
    if (keys.empty()) return std::vector<WorkCandidate>{};
    static const std::string query = sql(kWorkColumns,
                                         " FROM (SELECT o.id AS id FROM work o"
                                         " WHERE o.deleted_at IS NULL AND o.sort_title IN (SELECT value FROM json_each(?2))"
                                         " UNION"
                                         " SELECT t.work_id FROM work_title t"
                                         " WHERE t.sort_title IN (SELECT value FROM json_each(?2))) m"
                                         " CROSS JOIN work w ON w.id = m.id"
                                         " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL AND w.id != ?1"
                                         " ORDER BY w.year, w.id");
    return rows::collect(db, query, {excluded, json_string_list(keys)}, work_row);
}

// Unlike similar_works this does not ask for a top-level work, so a season holding the identifier
// is returned as well.
Result<std::vector<WorkCandidate>> similar_works_by(Database& db, std::string_view provider, std::string_view value,
                                                    const WorkId& excluded) {
    static const std::string query = sql(kWorkColumns,
                                         " FROM work w JOIN external_id e ON e.work_id = w.id"
                                         " WHERE w.deleted_at IS NULL AND w.id != ?1 AND e.provider = ?2 AND e.value = ?3"
                                         " ORDER BY w.id");
    return rows::collect(db, query, {excluded, provider, value}, work_row);
}

// The number is compared within one parent only, so season 2 of another series is not found. No
// match gives an empty optional, not an error.
Result<std::optional<WorkCandidate>> candidate_work(Database& db, const WorkId& series, std::int32_t number) {
    static const std::string query = sql(kWorkColumns,
                                         " FROM work w"
                                         " WHERE w.deleted_at IS NULL AND w.parent_id = ?1 AND w.kind = 'season'"
                                         " AND w.number = ?2");
    return query_one(db, query, {series, number}, work_row);
}

Result<std::vector<EditionCandidate>> editions_by_ids(Database& db, std::span<const EditionId> ids) {
    if (ids.empty()) return std::vector<EditionCandidate>{};
    static const std::string query =
        sql(kEditionRows, "e.id IN (SELECT value FROM json_each(?1)) ORDER BY e.created_at, e.id");
    return rows::collect(db, query, {json_string_list(ids)}, edition_row);
}

// The subquery only tests membership, so an edition holding the work in two items is returned
// once. The work_id of a row is still that of the edition's first item, which in a box set may be
// another work than the one asked for.
Result<std::vector<EditionCandidate>> editions_of_work(Database& db, const WorkId& work) {
    static const std::string query =
        sql(kEditionRows,
            "e.id IN (SELECT i.edition_id FROM edition_item i WHERE i.work_id = ?1) ORDER BY e.created_at, e.id");
    return rows::collect(db, query, {work}, edition_row);
}

// The code is compared exactly as stored, and the edition being looked at is left out so that it
// does not match itself.
Result<std::vector<EditionCandidate>> same_ean_editions(Database& db, std::string_view ean_upc,
                                                        const EditionId& excluded) {
    static const std::string query = sql(kEditionRows, "e.ean_upc = ?1 AND e.id != ?2 ORDER BY e.created_at, e.id");
    return rows::collect(db, query, {ean_upc, excluded}, edition_row);
}

// The count is a subquery per work, so a live work in no edition still gets a row, with 0. A film
// with two cuts in one live edition, one item in a second live edition and one in a deleted
// edition counts 2.
Result<std::unordered_map<WorkId, MergeFacts>> merge_candidates(Database& db, std::span<const WorkId> ids) {
    std::unordered_map<WorkId, MergeFacts> out;
    if (ids.empty()) return out;
    // Editions, not items: an edition with two cuts of one film holds it once.
    auto statement = TRY(db.prepare("SELECT w.id, w.kind = 'movie',"
                                    " (SELECT count(DISTINCT i.edition_id) FROM edition_item i"
                                    " JOIN edition e ON e.id = i.edition_id AND e.deleted_at IS NULL"
                                    " WHERE i.work_id = w.id)"
                                    " FROM work w"
                                    " WHERE w.deleted_at IS NULL AND w.id IN (SELECT value FROM json_each(?1))"));
    TRY(statement.bind_all({json_string_list(ids)}));
    while (TRY(statement.step())) {
        const WorkId id(TRY(rows::uuid(statement, 0)));
        out[id] = MergeFacts{TRY(statement.boolean(1)), TRY(statement.uint32(2))};
    }
    return out;
}

// Both ends of the pair have to be live: a deleted work asked for gives false even if a live one
// holds the same value. The <> on work_id keeps a row from matching itself. EXISTS returns one row
// of 0 or 1, so the fallback to false only covers the empty optional.
Result<bool> external_id_shared(Database& db, const WorkId& work) {
    auto shared = TRY(query_one(db,
                                "SELECT EXISTS ("
                                " SELECT 1 FROM external_id e"
                                " JOIN work w ON w.id = e.work_id AND w.deleted_at IS NULL"
                                " JOIN external_id o ON o.provider = e.provider AND o.value = e.value"
                                " AND o.work_id <> e.work_id"
                                " JOIN work ow ON ow.id = o.work_id AND ow.deleted_at IS NULL"
                                " WHERE e.work_id = ?1 AND e.provider IN ('tmdb', 'tmdb_tv', 'imdb', 'tvdb'))",
                                {work}, boolean_at_0));
    return shared.value_or(false);
}

namespace {

using V = ValueColumn;
using R = ValueReach;
// Rows are indexed by the number of their ValueColumn, so they have to stand in the order of that
// enum. Sources of one table must share one reach, because value_passes takes the reach of the
// first for the whole table. The table and column names go into SQL text as they are.
constexpr std::array<ValueSource, 23> kValueSources{{
    {V::EditionMedium, R::Edition, "edition", "medium"},
    {V::DiscMedium, R::EditionPart, "disc", "medium"},
    {V::DiscType, R::EditionPart, "disc", "disc_type"},
    {V::DiscRegion, R::EditionPart, "disc", "region"},
    {V::VideoResolution, R::EditionPart, "video_track", "resolution"},
    {V::VideoCodec, R::EditionPart, "video_track", "codec"},
    {V::VideoFrameRate, R::EditionPart, "video_track", "frame_rate"},
    {V::VideoAspectRatio, R::EditionPart, "video_track", "aspect_ratio"},
    {V::VideoDvProfile, R::EditionPart, "video_track", "dv_profile"},
    {V::Video3dFormat, R::EditionPart, "video_track", "format_3d"},
    {V::AudioCodec, R::EditionPart, "audio_track", "codec"},
    {V::AudioChannels, R::EditionPart, "audio_track", "channels"},
    {V::AudioObjectFormat, R::EditionPart, "audio_track", "object_format"},
    {V::SubtitleFormat, R::EditionPart, "subtitle_track", "format"},
    {V::FileContainer, R::EditionPart, "media_file", "container"},
    {V::HashAlgorithm, R::FilePart, "file_hash", "algorithm"},
    {V::CutName, R::WorkPart, "cut", "name"},
    {V::EditionCurrency, R::Edition, "edition", "currency"},
    {V::EditionPublisher, R::Edition, "edition", "publisher"},
    {V::EditionStore, R::Edition, "edition", "store"},
    {V::EditionLocation, R::Edition, "edition", "location"},
    {V::LocationVolume, R::FilePart, "file_location", "volume"},
    {V::StudioName, R::WorkPart, "work_studio", "name"},
}};

constexpr bool sources_in_order() {
    // If the array had fewer rows than its size, the rest would be zero-filled and name column 0,
    // which fails here at any later index.
    for (std::size_t i = 0; i < kValueSources.size(); ++i)
        if (static_cast<std::size_t>(kValueSources[i].column) != i) return false;
    // StudioName has to remain the last enumerator, since the size check and kValueColumns are
    // both derived from it: 22 + 1 = 23 rows.
    return static_cast<std::size_t>(ValueColumn::StudioName) + 1 == kValueSources.size();
}
static_assert(sources_in_order(), "one value source per column, in declaration order");

// The alias of a source's table in the statements below.
std::string alias_of(const ValueSource& v) {
    // An alias must not clash with those the joins add: "e" for the edition, "f" for a FilePart's
    // media file and "w" for the work. Two tables can share "s" because each statement reads from
    // just one source table.
    if (v.table == "edition") return "e";
    if (v.table == "media_file") return "f";
    if (v.table == "disc") return "d";
    if (v.table == "video_track") return "v";
    if (v.table == "audio_track") return "a";
    if (v.table == "file_hash") return "h";
    if (v.table == "file_location") return "l";
    if (v.table == "cut") return "c";
    return "s"; // subtitle_track, work_studio
}

} // namespace

std::span<const ValueSource> value_sources() { return kValueSources; }

// The result has no leading SELECT; the caller puts it in front. HashAlgorithm, for example, gives
// "h.algorithm AS value FROM file_hash h", joined to media_file f by h.file_id and to edition e by
// f.edition_id, with the deleted check on e.
std::string value_selection(ValueColumn column) {
    const ValueSource& v = kValueSources[static_cast<std::size_t>(column)];
    const std::string alias = alias_of(v);
    std::string out = alias;
    out += '.';
    out += v.name;
    out += " AS value FROM ";
    out += v.table;
    out += ' ';
    out += alias;
    switch (v.reach) {
    case R::Edition: out += " WHERE e.deleted_at IS NULL"; break;
    case R::EditionPart: out += "\nJOIN edition e ON e.id = " + alias + ".edition_id WHERE e.deleted_at IS NULL"; break;
    case R::FilePart:
        out += "\nJOIN media_file f ON f.id = " + alias + ".file_id\nJOIN edition e ON e.id = f.edition_id"
               " WHERE e.deleted_at IS NULL";
        break;
    case R::WorkPart: out += " JOIN work w ON w.id = " + alias + ".work_id WHERE w.deleted_at IS NULL"; break;
    }
    return out;
}

// The selection already ends in a WHERE clause, so it is wrapped as a subquery to take a second
// filter on value. What is counted is rows, not editions: three discs of one edition with the same
// region add 3. The limit written in the SQL has to agree with kMostValues.
Result<std::vector<std::string>> frequent_values(Database& db, ValueColumn column) {
    std::string query = "SELECT value FROM (SELECT ";
    query += value_selection(column);
    query += ") WHERE value IS NOT NULL AND value != ''"
             " GROUP BY value ORDER BY count(*) DESC, value LIMIT 200";
    return rows::collect(db, query, {}, text_at_0);
}

namespace {

constexpr std::size_t kMostValues = 200;

// Deleted rows are few: a list of them made once per statement is looked up far faster than the
// parent row of each value, and no statistics can turn it into a scan of the parents per value.
constexpr std::string_view kLiveEdition =
    " NOT IN (SELECT id FROM edition WHERE deleted_at IS NOT NULL AND id IS NOT NULL)";
// Both fragments begin with a space and are appended to a column name. The test for a non-NULL id
// matters: a single NULL in a NOT IN list makes the comparison NULL for every value not in the
// list, and all live rows would vanish.
constexpr std::string_view kLiveWork = " NOT IN (SELECT id FROM work WHERE deleted_at IS NOT NULL AND id IS NOT NULL)";

// The columns of one table, read in one statement.
struct ValuePass {
    // Result column i of the statement belongs to columns[i]; value_tallies relies on this
    // pairing.
    std::string sql;
    std::vector<ValueColumn> columns;
};

// Groups the sources by table, then writes one statement for each. The three disc columns become
// SELECT d.medium, d.disc_type, d.region FROM disc d, with the live check on d.edition_id and a
// test that at least one of the three is not NULL, so rows with nothing to count are never stepped
// through.
std::vector<ValuePass> value_passes() {
    std::vector<ValuePass> passes;
    std::vector<std::string_view> tables;
    for (const ValueSource& v : kValueSources) {
        // tables and passes grow together, so the index of a table name is also the index of its
        // pass.
        const auto at = std::ranges::find(tables, v.table);
        if (at != tables.end()) {
            passes[static_cast<std::size_t>(at - tables.begin())].columns.push_back(v.column);
            continue;
        }
        tables.push_back(v.table);
        passes.push_back({{}, {v.column}});
    }
    for (ValuePass& p : passes) {
        const ValueSource& first = kValueSources[static_cast<std::size_t>(p.columns.front())];
        const std::string alias = alias_of(first);
        std::string select, any;
        for (const ValueColumn c : p.columns) {
            const ValueSource& v = kValueSources[static_cast<std::size_t>(c)];
            const std::string column = alias + "." + std::string(v.name);
            select += (select.empty() ? "SELECT " : ", ") + column;
            // The bracket opened by the first column is closed after the switch. Without it the OR
            // terms would escape the live check, as AND binds tighter.
            any += (any.empty() ? "(" : " OR ") + column + " IS NOT NULL";
        }
        p.sql = select + " FROM " + std::string(first.table) + " " + alias;
        switch (first.reach) {
        case R::Edition: p.sql += " WHERE " + alias + ".deleted_at IS NULL"; break;
        case R::EditionPart: p.sql += " WHERE " + alias + ".edition_id" + std::string(kLiveEdition); break;
        case R::FilePart:
            // CROSS JOIN keeps the values' table outside: each file is looked up by its key.
            p.sql += " CROSS JOIN media_file f ON f.id = " + alias + ".file_id WHERE f.edition_id" +
                     std::string(kLiveEdition);
            break;
        case R::WorkPart: p.sql += " WHERE " + alias + ".work_id" + std::string(kLiveWork); break;
        }
        p.sql += " AND " + any + ")";
    }
    return passes;
}

// Together with std::equal_to<> this lets the tally be searched with a string_view, so a string is
// only built the first time a value is seen.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Tally = std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>>;

} // namespace

std::vector<std::string> most_frequent(ValueTally tally) {
    // The tie on the value makes the order complete. It is needed because the tallies come out of
    // a hash map in no fixed order and partial_sort is not stable: b 3, a 3, c 5 gives c, a, b.
    const auto before = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    const auto kept = std::min(tally.size(), kMostValues);
    // Only the first 200 entries need to be in order, so the rest is left unsorted. An empty tally
    // passes through with kept at 0.
    std::partial_sort(tally.begin(), tally.begin() + static_cast<std::ptrdiff_t>(kept), tally.end(), before);
    std::vector<std::string> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) out.push_back(std::move(tally[i].first));
    return out;
}

Result<ValueTallies> value_tallies(Database& db) {
    static const std::vector<ValuePass> passes = value_passes();
    std::array<Tally, kValueColumns> tallies;
    for (const ValuePass& p : passes) {
        auto s = TRY(db.prepare(p.sql));
        while (TRY(s.step())) {
            for (std::size_t i = 0; i < p.columns.size(); ++i) {
                const int column = static_cast<int>(i);
                // Text tables: a value is text or NULL.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), column));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s.handle(), column));
                if (!text || size == 0) continue;
                Tally& tally = tallies[static_cast<std::size_t>(p.columns[i])];
                const std::string_view value(text, size);
                if (auto at = tally.find(value); at != tally.end()) ++at->second;
                else tally.emplace(std::string(value), 1);
            }
        }
    }
    ValueTallies out;
    for (std::size_t c = 0; c < kValueColumns; ++c) {
        out[c].reserve(tallies[c].size());
        // Map keys are const, so the strings are copied here, not moved. The order of a tally is
        // unspecified until most_frequent sorts it.
        for (auto& node : tallies[c]) out[c].emplace_back(node.first, node.second);
    }
    return out;
}

// A failure in any table's pass gives an error for the whole call; no partial lists are returned.
Result<ValueLists> frequent_values_of_all(Database& db) {
    auto tallies = TRY(value_tallies(db));
    ValueLists lists;
    for (std::size_t c = 0; c < kValueColumns; ++c) lists[c] = most_frequent(std::move(tallies[c]));
    return lists;
}

} // namespace catalog_core::db::duplicate_repo
