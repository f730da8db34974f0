#include "catalog_core/db/library_repo.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <variant>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::db::library_repo {

namespace {

// Binds a value only where the statement names it: the same parameters serve several shapes.
Result<void> bind_if_named(Statement& statement, const std::string& name, const Param& value) {
    if (sqlite3_bind_parameter_index(statement.handle(), name.c_str()) == 0) return {};
    return statement.bind(name, value);
}

std::string and_each(std::span<const std::string> conditions) {
    std::string out;
    for (const auto& c : conditions) out += " AND " + c;
    return out;
}

Result<Uuid> uuid_at(const Statement& row, int column) {
    const std::string text = TRY(row.text(column));
    auto parsed = Uuid::parse(text);
    if (!parsed) return fail(CatalogError::database(std::move(parsed).error()));
    return *parsed;
}

// A sum that may be NULL (no rows) as a count.
Result<std::uint32_t> count_at(const Statement& row, int column) {
    if (row.is_null(column)) return 0u;
    return row.uint32(column);
}

} // namespace

std::string work_order(LibrarySort sort, bool descending) {
    const std::string d = descending ? "DESC" : "ASC";
    const std::string k = filters::title_sort_expr();
    switch (sort) {
    case LibrarySort::Title: return k + " " + d + ", w.year IS NULL, w.year, w.id";
    case LibrarySort::Year: return "w.year IS NULL, w.year " + d + ", " + k + ", w.id";
    case LibrarySort::DateAdded: return "w.created_at " + d + ", w.id " + d;
    case LibrarySort::Rating: return "w.personal_rating IS NULL, w.personal_rating " + d + ", " + k + ", w.id";
    }
    return k + " " + d + ", w.id";
}

Result<std::vector<WorkId>> library_ids(Database& db, const LibraryQuery& query) {
    const std::optional<std::string> match = query.search ? search::fts_prefix_query(*query.search) : std::nullopt;
    std::string order = work_order(query.sort, query.descending);
    LibraryFilters f = query.filters;
    // a search finds works outside the collection too
    if (match) f.outside_collection = true;
    if (f.outside_collection) order = "w.outside_collection, " + order;
    const auto conditions = filters::work_conditions(f);

    std::string sql = "SELECT w.id FROM work w ";
    if (match)
        sql += "JOIN (SELECT d.work_id FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
               " WHERE work_search MATCH :search) m ON m.work_id = w.id";
    sql += " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL";
    sql += and_each(conditions.conditions);
    sql += " ORDER BY " + order;

    auto statement = TRY(db.prepare(sql));
    TRY(bind_if_named(statement, ":lang", query.title_language));
    if (match) TRY(bind_if_named(statement, ":search", *match));
    TRY(filters::bind_params(statement, conditions.params));

    std::vector<WorkId> ids;
    while (TRY(statement.step())) ids.emplace_back(TRY(uuid_at(statement, 0)));
    return ids;
}

namespace {

std::string item_sql() {
    constexpr std::string_view editions_of_tree = "FROM edition_item i JOIN edition e ON e.id = i.edition_id"
                                                  " JOIN work iw ON iw.id = i.work_id"
                                                  " WHERE iw.root_id = w.id AND e.deleted_at IS NULL";
    return "SELECT w.id AS id, w.kind AS kind, w.original_title AS original_title, w.year AS year, w.liked AS liked,"
           " w.outside_collection AS outside_collection, " +
           filters::title_choice_sql("w.original_title", "title", "?2") +
           " AS title, (SELECT count(DISTINCT i.edition_id) " + std::string(editions_of_tree) +
           ") AS edition_count, EXISTS (SELECT 1 FROM viewing v WHERE v.work_id = w.id) AS watched,"
           " EXISTS (SELECT 1 " + std::string(editions_of_tree) + " AND e.ownership = 'lent') AS lent,"
           " a.sha256 AS sha256, a.ext AS ext, a.crop_x AS crop_x, a.crop_y AS crop_y, a.crop_w AS crop_w,"
           " a.crop_h AS crop_h"
           " FROM json_each(?1) j JOIN work w ON w.id = j.value"
           " LEFT JOIN artwork a ON a.id = COALESCE("
           "(SELECT id FROM artwork WHERE work_id = w.id AND is_primary = 1 AND deleted_at IS NULL),"
           " (SELECT ea.id FROM edition_item i JOIN edition e ON e.id = i.edition_id AND e.deleted_at IS NULL"
           " JOIN work iw ON iw.id = i.work_id"
           " JOIN artwork ea ON ea.edition_id = e.id AND ea.is_primary = 1 AND ea.deleted_at IS NULL"
           " WHERE iw.root_id = w.id ORDER BY e.position, e.created_at LIMIT 1))"
           " WHERE w.deleted_at IS NULL ORDER BY j.key";
}

Result<LibraryItem> item_from_row(const Statement& row) {
    LibraryItem item;
    item.id = WorkId(TRY(uuid_at(row, TRY(row.column_index("id")))));
    const std::string kind = TRY(row.text("kind"));
    const auto k = enum_from_text<WorkKind>(kind);
    if (!k) return fail(CatalogError::database("unknown WorkKind code: " + kind));
    item.kind = *k;
    item.title = TRY(row.text("title"));
    item.original_title = TRY(row.text("original_title"));
    item.year = TRY(row.optional_int32("year"));
    item.edition_count = TRY(row.int32("edition_count"));
    item.watched = TRY(row.boolean("watched"));
    item.liked = TRY(row.boolean("liked"));
    item.lent = TRY(row.boolean("lent"));
    item.outside_collection = TRY(row.boolean("outside_collection"));
    if (auto sha = TRY(row.optional_text("sha256"))) {
        PosterRef poster{std::move(*sha), TRY(row.text("ext")), std::nullopt};
        if (auto x = TRY(row.optional_real("crop_x")))
            poster.crop = Crop{*x, TRY(row.real("crop_y")), TRY(row.real("crop_w")), TRY(row.real("crop_h"))};
        item.poster = std::move(poster);
    }
    return item;
}

// The title under which a search found the card, when its shown title does not match.
Result<void> find_matched_titles(Database& db, std::string_view search, std::vector<LibraryItem>& items) {
    auto titles = TRY(db.prepare("SELECT title FROM work_title WHERE work_id = ?1 ORDER BY position"));
    for (auto& item : items) {
        if (title_match::library_key(search, item.title, item.year)) continue;
        if (item.original_title != item.title && title_match::library_key(search, item.original_title, item.year)) {
            item.matched_title = item.original_title;
            continue;
        }
        TRY(titles.bind_all({item.id}));
        while (TRY(titles.step())) {
            std::string t = TRY(titles.text(0));
            if (t != item.title && title_match::library_key(search, t, item.year)) {
                item.matched_title = std::move(t);
                break;
            }
        }
        titles.reset();
    }
    return {};
}

} // namespace

Result<std::vector<LibraryItem>> library_items(Database& db, std::span<const WorkId> ids,
                                               std::string_view title_language,
                                               const std::optional<std::string>& search) {
    std::vector<LibraryItem> items;
    {
        auto statement = TRY(db.prepare(item_sql()));
        TRY(statement.bind_all({json_string_list(ids), title_language}));
        while (TRY(statement.step())) items.push_back(TRY(item_from_row(statement)));
    }
    if (search && !text::trim(*search).empty()) TRY(find_matched_titles(db, *search, items));
    return items;
}

// ------------------------------------------------------------------ facets

namespace {

constexpr std::string_view kSeveralWorks =
    "SELECT c.edition_id FROM (SELECT edition_id FROM edition_item"
    " GROUP BY edition_id HAVING count(*) > 1) c"
    " JOIN edition_item i ON i.edition_id = c.edition_id"
    " JOIN work o ON o.id = i.work_id"
    " WHERE o.deleted_at IS NULL"
    " GROUP BY c.edition_id HAVING count(DISTINCT o.root_id) > 1";

constexpr std::array<std::string_view, 5> kDynamicRanges = {
    "(v.hdr10 = 0 AND v.hdr10_plus = 0 AND v.dolby_vision = 0 AND v.hlg = 0)", "v.hdr10 = 1", "v.hdr10_plus = 1",
    "v.dolby_vision = 1", "v.hlg = 1"};

std::string dynamic_range_columns() {
    std::string out;
    for (auto r : kDynamicRanges) {
        if (!out.empty()) out += ", ";
        out += r;
    }
    return out;
}

// The single integer of a one-row, one-column query; no row is a database error.
Result<std::uint32_t> count_value(Statement& statement) {
    if (!TRY(statement.step())) return fail(binding_error("Query returned no rows"));
    return count_at(statement, 0);
}

Result<std::uint32_t> count_value(Database& db, const std::string& sql) {
    auto statement = TRY(db.prepare(sql));
    return count_value(statement);
}

enum class ValueKind : std::uint8_t { Text, Id };

// Rows of (value, count): a text value, or an identifier read from its text.
Result<std::vector<FacetCount>> value_rows(Statement& statement, ValueKind kind = ValueKind::Text) {
    std::vector<FacetCount> out;
    while (TRY(statement.step())) {
        std::string value = kind == ValueKind::Id ? TRY(uuid_at(statement, 0)).to_string() : TRY(statement.text(0));
        out.push_back({std::move(value), TRY(statement.uint32(1))});
    }
    return out;
}

Result<std::vector<FacetCount>> value_rows(Database& db, const std::string& sql, ValueKind kind = ValueKind::Text) {
    auto statement = TRY(db.prepare(sql));
    return value_rows(statement, kind);
}

// The column tally: per column the count of each text and the sum of the integers; NULL is ignored.
struct Tally {
    std::vector<std::map<std::string, std::uint32_t, std::less<>>> texts;
    std::vector<std::int64_t> sums;
    std::uint32_t rows = 0;

    std::vector<FacetCount> list(std::size_t column) const {
        std::vector<FacetCount> out;
        for (const auto& [value, n] : texts[column]) out.push_back({value, n});
        return out;
    }
    std::uint32_t sum(std::size_t column) const { return static_cast<std::uint32_t>(std::max<std::int64_t>(0, sums[column])); }
};

Result<Tally> tally_columns(Statement& statement) {
    if (statement.parameter_count() != 0) return fail(binding_error("Wrong number of parameters passed to query. Got 0, needed " + std::to_string(statement.parameter_count())));
    Tally t;
    const auto columns = static_cast<std::size_t>(statement.column_count());
    t.texts.resize(columns);
    t.sums.assign(columns, 0);
    while (TRY(statement.step())) {
        ++t.rows;
        for (std::size_t c = 0; c < columns; ++c) {
            const int i = static_cast<int>(c);
            switch (sqlite3_column_type(statement.handle(), i)) {
            case SQLITE_INTEGER: t.sums[c] += sqlite3_column_int64(statement.handle(), i); break;
            case SQLITE_TEXT: {
                const std::string text = TRY(statement.text(i));
                auto it = t.texts[c].find(text);
                if (it == t.texts[c].end()) t.texts[c].emplace(text, 1u);
                else ++it->second;
                break;
            }
            default: break;
            }
        }
    }
    return t;
}

Result<Tally> tally_columns(Database& db, const std::string& sql) {
    auto statement = TRY(db.prepare(sql));
    return tally_columns(statement);
}

// One row per value of the enumeration, in its order, with its count in the column (0 if absent).
template <TabledEnum E>
std::vector<FacetCount> fixed_rows(const Tally& t, std::size_t column) {
    std::vector<FacetCount> out;
    for (const auto& entry : enum_table_of<E>.entries) {
        auto it = t.texts[column].find(entry.text);
        out.push_back({std::string(entry.text), it == t.texts[column].end() ? 0u : it->second});
    }
    return out;
}

// Stored packaging texts that name no Packaging value are left out.
std::vector<FacetCount> packaging_rows(std::vector<FacetCount> rows) {
    std::erase_if(rows, [](const FacetCount& r) { return !enum_from_text<Packaging>(r.value); });
    return rows;
}

std::vector<FacetCount> two_rows(std::string_view first, std::uint32_t a, std::string_view second, std::uint32_t b) {
    return {{std::string(first), a}, {std::string(second), b}};
}

struct EditionColumnSql {
    EditionColumn column;
    std::string_view sql;
};
constexpr std::array<EditionColumnSql, 5> kEditionColumns = {{
    {EditionColumn::Medium, "SELECT medium, count(*) FROM edition WHERE medium IS NOT NULL AND deleted_at IS NULL GROUP BY medium"},
    {EditionColumn::Country, "SELECT country, count(*) FROM edition WHERE country IS NOT NULL AND deleted_at IS NULL GROUP BY country"},
    {EditionColumn::Packaging, "SELECT packaging, count(*) FROM edition WHERE packaging IS NOT NULL AND deleted_at IS NULL GROUP BY packaging"},
    {EditionColumn::Location, "SELECT location, count(*) FROM edition WHERE location IS NOT NULL AND deleted_at IS NULL GROUP BY location"},
    {EditionColumn::Publisher, "SELECT publisher, count(*) FROM edition WHERE publisher IS NOT NULL AND deleted_at IS NULL GROUP BY publisher"},
}};

struct TrackColumnSql {
    TrackColumn column;
    std::string_view sql;
};
constexpr std::array<TrackColumnSql, 4> kTrackColumns = {{
    {TrackColumn::VideoResolution, "SELECT k.resolution, count(*) FROM video_track k JOIN edition x ON x.id = k.edition_id"
                                   " WHERE k.resolution IS NOT NULL AND x.deleted_at IS NULL GROUP BY k.resolution"},
    {TrackColumn::AudioLanguage, "SELECT k.language_code, count(*) FROM audio_track k JOIN edition x ON x.id = k.edition_id"
                                 " WHERE k.language_code IS NOT NULL AND x.deleted_at IS NULL GROUP BY k.language_code"},
    {TrackColumn::AudioObjectFormat, "SELECT k.object_format, count(*) FROM audio_track k JOIN edition x ON x.id = k.edition_id"
                                     " WHERE k.object_format IS NOT NULL AND x.deleted_at IS NULL GROUP BY k.object_format"},
    {TrackColumn::SubtitleLanguage, "SELECT k.language_code, count(*) FROM subtitle_track k JOIN edition x ON x.id = k.edition_id"
                                    " WHERE k.language_code IS NOT NULL AND x.deleted_at IS NULL GROUP BY k.language_code"},
}};

// The work totals of step one: total, movies, series, liked, years, unrated and the five buckets.
Result<void> work_totals(Database& db, const std::string& w, LibraryFacets& out, std::uint32_t& total) {
    std::string sql = "SELECT count(*), sum(w.kind = 'movie'), sum(w.kind = 'series'), sum(w.liked),"
                      " min(w.year), max(w.year), sum(w.personal_rating IS NULL)";
    for (int k = 1; k <= 5; ++k) sql += ", sum(max(1, w.personal_rating / 2) = " + std::to_string(k) + ")";
    sql += " FROM work w WHERE " + w;
    auto s = TRY(db.prepare(sql));
    if (!TRY(s.step())) return fail(binding_error("Query returned no rows"));
    total = TRY(count_at(s, 0));
    out.kinds = two_rows("movie", TRY(count_at(s, 1)), "series", TRY(count_at(s, 2)));
    out.liked = TRY(count_at(s, 3));
    out.year_min = TRY(s.optional_int32(4));
    out.year_max = TRY(s.optional_int32(5));
    const std::uint32_t unrated = TRY(count_at(s, 6));
    out.stars.clear();
    for (int k = 1; k <= 5; ++k) out.stars.push_back({k, TRY(count_at(s, 6 + k))});
    out.stars.push_back({0, unrated});
    return {};
}

Result<void> fill_scope(Database& db, const FacetScope& scope) {
    TRY(db.exec("CREATE TEMP TABLE IF NOT EXISTS facet_work (id TEXT PRIMARY KEY) WITHOUT ROWID;"
                "CREATE TEMP TABLE IF NOT EXISTS facet_edition (id TEXT PRIMARY KEY) WITHOUT ROWID;"
                "DELETE FROM temp.facet_work;"
                "DELETE FROM temp.facet_edition;"));
    const auto conditions = filters::work_conditions(scope.filters());
    auto works = TRY(db.prepare("INSERT INTO temp.facet_work SELECT w.id FROM work w"
                                " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL" +
                                and_each(conditions.conditions)));
    TRY(filters::bind_params(works, conditions.params));
    TRY(works.run());
    auto editions = TRY(db.prepare("INSERT OR IGNORE INTO temp.facet_edition"
                                   " SELECT i.edition_id FROM temp.facet_work s"
                                   " JOIN work iw ON iw.root_id = s.id"
                                   " JOIN edition_item i ON i.work_id = iw.id"
                                   " JOIN edition e ON e.id = i.edition_id"
                                   " WHERE e.deleted_at IS NULL"));
    return editions.run();
}

} // namespace

Result<std::vector<FacetCount>> edition_value_counts(Database& db, EditionColumn column) {
    for (const auto& c : kEditionColumns)
        if (c.column == column) return value_rows(db, std::string(c.sql));
    return std::vector<FacetCount>{};
}

Result<std::vector<FacetCount>> track_value_counts(Database& db, TrackColumn column) {
    for (const auto& c : kTrackColumns)
        if (c.column == column) return value_rows(db, std::string(c.sql));
    return std::vector<FacetCount>{};
}

Result<LibraryFacets> library_facets(Database& db, const FacetScope& scope) {
    const bool scoped = scope.scoped();
    std::string w;
    if (scoped) {
        TRY(fill_scope(db, scope));
        w = "w.id IN (SELECT id FROM temp.facet_work)";
    } else {
        w = "w.deleted_at IS NULL AND w.parent_id IS NULL";
        if (!scope.outside_collection) w += " AND w.outside_collection = 0";
    }

    LibraryFacets out;
    std::uint32_t total = 0;
    TRY(work_totals(db, w, out, total));

    const std::uint32_t seen =
        TRY(count_value(db, "SELECT count(DISTINCT x.work_id) FROM viewing x JOIN work w ON w.id = x.work_id WHERE " + w));
    out.watch_states = two_rows("seen", seen, "unseen", total - std::min(seen, total));
    const std::uint32_t matched = TRY(count_value(
        db, "SELECT count(DISTINCT s.work_id) FROM import_snapshot s JOIN work w ON w.id = s.work_id WHERE " + w));
    out.source_states = two_rows("matched", matched, "unmatched", total - std::min(matched, total));

    out.production_countries = TRY(value_rows(
        db, scoped ? "SELECT country, count(*) FROM work_country"
                     " WHERE work_id IN (SELECT id FROM temp.facet_work) GROUP BY country"
                   : "SELECT p.country, count(*) FROM work_country p JOIN work w ON w.id = p.work_id"
                     " WHERE w.deleted_at IS NULL GROUP BY p.country"));
    out.original_languages = TRY(value_rows(
        db, "SELECT l.language_code, count(*) FROM work_language l JOIN work w ON w.id = l.work_id WHERE " + w +
                " GROUP BY 1 UNION ALL SELECT '*', count(*) FROM work w WHERE " + w +
                " AND w.original_language_text IS NOT NULL HAVING count(*) > 0"));
    out.genres = TRY(value_rows(
        db, scoped ? "SELECT genre_id, count(*) FROM work_genre"
                     " WHERE work_id IN (SELECT id FROM temp.facet_work) GROUP BY genre_id"
                   : "SELECT g.genre_id, count(*) FROM work_genre g JOIN work w ON w.id = g.work_id"
                     " WHERE w.deleted_at IS NULL GROUP BY g.genre_id",
        ValueKind::Id));
    out.tags = TRY(value_rows(
        db, scoped ? "SELECT tag_id, count(*) FROM (SELECT tag_id FROM work_tag"
                     " WHERE work_id IN (SELECT id FROM temp.facet_work)"
                     " UNION ALL SELECT tag_id FROM edition_tag"
                     " WHERE edition_id IN (SELECT id FROM temp.facet_edition)) GROUP BY tag_id"
                   : "SELECT tag_id, count(*) FROM (SELECT wt.tag_id FROM work_tag wt JOIN work w ON w.id = wt.work_id"
                     " WHERE w.deleted_at IS NULL"
                     " UNION ALL SELECT et.tag_id FROM edition_tag et JOIN edition e ON e.id = et.edition_id"
                     " WHERE e.deleted_at IS NULL) GROUP BY tag_id",
        ValueKind::Id));
    out.watchlist = TRY(count_value(db, "SELECT count(*) FROM watchlist x JOIN work w ON w.id = x.work_id WHERE " + w));
    {
        FacetScope outside = scope;
        outside.outside_collection = true;
        const auto conditions = scoped ? filters::work_conditions(outside.filters()) : filters::WorkConditions{};
        auto s = TRY(db.prepare("SELECT count(*) FROM work w"
                                " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL AND w.outside_collection = 1" +
                                and_each(conditions.conditions)));
        TRY(filters::bind_params(s, conditions.params));
        out.outside_collection = TRY(count_value(s));
    }

    const std::string several = "e.id IN (" + std::string(kSeveralWorks) + ")";
    if (scoped) {
        const Tally editions =
            TRY(tally_columns(db, "SELECT e.medium, e.country, e.packaging, e.location, e.publisher,"
                                  " e.ownership, e.nature, e.form, " + several +
                                  " FROM temp.facet_edition s JOIN edition e ON e.id = s.id"));
        out.mediums = editions.list(0);
        out.countries = editions.list(1);
        out.packagings = packaging_rows(editions.list(2));
        out.locations = editions.list(3);
        out.publishers = editions.list(4);
        out.ownerships = fixed_rows<Ownership>(editions, 5);
        out.natures = fixed_rows<EditionNature>(editions, 6);
        out.forms = fixed_rows<EditionForm>(editions, 7);
        const std::uint32_t n_several = editions.sum(8);
        out.contents = two_rows("single_work", editions.rows - std::min(n_several, editions.rows), "several_works",
                                n_several);

        const Tally video = TRY(tally_columns(db, "SELECT v.resolution, " + dynamic_range_columns() +
                                                      ", v.is_3d FROM temp.facet_edition s"
                                                      " JOIN video_track v ON v.edition_id = s.id"));
        out.resolutions = video.list(0);
        for (std::size_t i = 0; i < kDynamicRanges.size(); ++i)
            out.dynamic_ranges.push_back({std::string(enum_table_of<DynamicRange>.texts[i]), video.sum(1 + i)});
        out.three_d = video.sum(6);

        const Tally audio = TRY(tally_columns(db, "SELECT a.language_code, a.object_format FROM temp.facet_edition s"
                                                  " JOIN audio_track a ON a.edition_id = s.id"));
        out.audio_languages = audio.list(0);
        out.object_audio_formats = audio.list(1);
        const Tally subtitles = TRY(tally_columns(db, "SELECT st.language_code FROM temp.facet_edition s"
                                                      " JOIN subtitle_track st ON st.edition_id = s.id"));
        out.subtitle_languages = subtitles.list(0);
    } else {
        out.mediums = TRY(edition_value_counts(db, EditionColumn::Medium));
        out.countries = TRY(edition_value_counts(db, EditionColumn::Country));
        out.packagings = packaging_rows(TRY(edition_value_counts(db, EditionColumn::Packaging)));
        out.locations = TRY(edition_value_counts(db, EditionColumn::Location));
        out.publishers = TRY(edition_value_counts(db, EditionColumn::Publisher));
        out.resolutions = TRY(track_value_counts(db, TrackColumn::VideoResolution));
        out.audio_languages = TRY(track_value_counts(db, TrackColumn::AudioLanguage));
        out.object_audio_formats = TRY(track_value_counts(db, TrackColumn::AudioObjectFormat));
        out.subtitle_languages = TRY(track_value_counts(db, TrackColumn::SubtitleLanguage));

        const Tally editions = TRY(tally_columns(
            db, "SELECT e.ownership, e.nature, e.form FROM edition e WHERE e.deleted_at IS NULL"));
        out.ownerships = fixed_rows<Ownership>(editions, 0);
        out.natures = fixed_rows<EditionNature>(editions, 1);
        out.forms = fixed_rows<EditionForm>(editions, 2);

        auto ranges = TRY(db.prepare("SELECT " + [] {
            std::string sums;
            for (auto r : kDynamicRanges) sums += "sum(" + std::string(r) + "), ";
            return sums;
        }() + "sum(v.is_3d = 1) FROM video_track v JOIN edition x ON x.id = v.edition_id WHERE x.deleted_at IS NULL"));
        if (!TRY(ranges.step())) return fail(binding_error("Query returned no rows"));
        for (std::size_t i = 0; i < kDynamicRanges.size(); ++i)
            out.dynamic_ranges.push_back(
                {std::string(enum_table_of<DynamicRange>.texts[i]), TRY(count_at(ranges, static_cast<int>(i)))});
        out.three_d = TRY(count_at(ranges, 5));

        const std::uint32_t n_several = TRY(count_value(
            db, "SELECT count(*) FROM (" + std::string(kSeveralWorks) +
                    ") b JOIN edition e ON e.id = b.edition_id WHERE e.deleted_at IS NULL"));
        out.contents = two_rows("single_work", editions.rows - std::min(n_several, editions.rows), "several_works",
                                n_several);
    }
    return out;
}

} // namespace catalog_core::db::library_repo
