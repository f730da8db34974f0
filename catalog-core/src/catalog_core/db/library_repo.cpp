#include "catalog_core/db/library_repo.hpp"

#include <algorithm>
#include <charconv>
#include <array>
#include <iterator>
#include <map>
#include <numeric>
#include <utility>
#include <variant>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/library_cache_facets.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::db::library_repo {

namespace {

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

namespace {

// Works the listing puts in order by themselves, read with their keys, when nothing is kept: more
// than this read the whole library once and keep its order.
constexpr std::size_t kFewWorks = 4096;

std::vector<std::int64_t> sorted_distinct(std::vector<std::int64_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The rowids of the live top-level works that meet the conditions of the filters.
Result<std::vector<std::int64_t>> filtered_rows(Database& db, const filters::WorkConditions& conditions) {
    // With a set of works among the conditions, "+" keeps the planner off the index of parents
    // (which most works share) so that the plan starts from that set; without one, that index
    // reads fewer rows than a scan.
    const bool a_set = std::any_of(conditions.conditions.begin(), conditions.conditions.end(),
                                   [](const std::string& c) { return c.starts_with("w.id IN"); });
    auto statement = TRY(db.prepare(std::string("SELECT w.rowid FROM work w WHERE w.deleted_at IS NULL AND ") +
                                    (a_set ? "+" : "") + "w.parent_id IS NULL" + and_each(conditions.conditions)));
    TRY(filters::bind_params(statement, conditions.params));
    std::vector<std::int64_t> rows;
    while (TRY(statement.step())) rows.push_back(TRY(statement.int64(0)));
    return sorted_distinct(std::move(rows));
}

// Whether a condition names a set of works by id, which a statement reads once before its rows.
bool names_works(const std::string& condition) { return condition.find("w.id ") != std::string::npos; }

// The rowids of the works whose search entries match (any kind, live or not).
Result<std::vector<std::int64_t>> matched_rows(Database& db, const std::string& match) {
    // each document found leads to its work through two index lookups (the work's rowid is in
    // the index of its id), which costs less than the documents of every work read ahead
    auto statement = TRY(db.prepare("SELECT w.rowid FROM work_search s CROSS JOIN work_search_doc d ON d.doc_id = s.rowid"
                                    " CROSS JOIN work w ON w.id = d.work_id WHERE work_search MATCH ?1"));
    TRY(statement.bind(1, match));
    std::vector<std::int64_t> rows;
    while (TRY(statement.step())) rows.push_back(TRY(statement.int64(0)));
    return sorted_distinct(std::move(rows));
}

} // namespace

Result<std::vector<WorkId>> library_ids(Database& db, const LibraryQuery& query) {
    const std::optional<std::string> match = query.search ? search::fts_prefix_query(*query.search) : std::nullopt;
    LibraryFilters f = query.filters;
    // a search finds works outside the collection too
    if (match) f.outside_collection = true;
    LibraryFilters none;
    none.outside_collection = f.outside_collection;
    const bool filtered = !(f == none);

    // The set of works comes from SQL (or, for a search, from the kept search entries) without an
    // order; the kept order of every live top-level work (outside-collection works last) puts it
    // in order. With nothing kept, a few works are read and put in order by themselves, and the
    // order of every work is left to the first call that needs it.
    library_cache::WorkOrder* order = TRY(library_cache::work_order(db, query.title_language, !filtered && !match));
    std::optional<std::vector<std::int64_t>> rows; // the works selected so far, by rowid
    if (filtered) {
        const auto conditions = filters::work_conditions(f);
        // Filters on the work's own columns, with nothing kept (a fresh process, or after another
        // connection's commit): the works they select read with their keys at once and put in
        // order by themselves, rather than the order of every work made first.
        if (!order && !match && std::none_of(conditions.conditions.begin(), conditions.conditions.end(), names_works)) {
            std::vector<std::pair<std::string, Param>> binds;
            for (const auto& p : conditions.params)
                binds.emplace_back(p.name,
                                   std::visit([](const auto& v) { return Param(std::decay_t<decltype(v)>(v)); }, p.value));
            auto chosen = TRY(library_cache::WorkOrder::load_where(db, query.title_language,
                                                                    and_each(conditions.conditions), binds));
            std::vector<std::uint32_t> all(chosen.size());
            std::iota(all.begin(), all.end(), 0u);
            return chosen.ordered(db, std::move(all), query.sort, query.descending, query.title_language);
        }
        rows = TRY(filtered_rows(db, conditions));
    }
    bool searched = false;
    if (!order && match) {
        // a search of a few entries: their works read with the entries, the filters' works kept
        if (auto few = TRY(library_cache::WorkOrder::load_matched(db, query.title_language, *match, kFewWorks))) {
            std::vector<std::uint32_t> kept;
            for (std::uint32_t i = 0; i < few->size(); ++i)
                if (!rows || std::binary_search(rows->begin(), rows->end(), few->rowid(i))) kept.push_back(i);
            return few->ordered(db, std::move(kept), query.sort, query.descending, query.title_language);
        }
        auto matched = TRY(matched_rows(db, *match));
        if (rows) {
            std::vector<std::int64_t> both;
            std::set_intersection(rows->begin(), rows->end(), matched.begin(), matched.end(), std::back_inserter(both));
            matched = std::move(both);
        }
        rows = std::move(matched);
        searched = true;
    }
    if (!order && rows->size() <= kFewWorks) {
        auto few = TRY(library_cache::WorkOrder::load_rows(db, query.title_language, *rows));
        std::vector<std::uint32_t> all(few.size());
        std::iota(all.begin(), all.end(), 0u);
        return few.ordered(db, std::move(all), query.sort, query.descending, query.title_language);
    }
    if (!order) order = TRY(library_cache::work_order(db, query.title_language));

    if (!rows && !match)
        return order->listed(db, f.outside_collection, query.sort, query.descending, query.title_language);
    std::vector<std::uint32_t> positions;
    if (rows) {
        positions.reserve(rows->size());
        for (auto r : *rows)
            if (auto i = order->by_rowid(r)) positions.push_back(*i);
    }
    if (match && !searched) {
        auto found = TRY(order->found(db, *match));
        if (!rows) {
            positions = std::move(found);
        } else {
            std::vector<char> in(order->size(), 0);
            for (auto i : found) in[i] = 1;
            std::erase_if(positions, [&](std::uint32_t i) { return !in[i]; });
        }
    }
    return order->ordered(db, std::move(positions), query.sort, query.descending, query.title_language);
}

namespace {

std::string item_sql() {
    // CROSS JOIN walks from the card's tree to its editions; left to itself the planner starts from
    // the index on ownership and visits every lent edition for every card.
    constexpr std::string_view editions_of_tree = "FROM work iw CROSS JOIN edition_item i ON i.work_id = iw.id"
                                                  " CROSS JOIN edition e ON e.id = i.edition_id"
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

using filters::kSeveralWorks;

constexpr std::array<std::string_view, 5> kDynamicRanges = {
    "(v.hdr10 = 0 AND v.hdr10_plus = 0 AND v.dolby_vision = 0 AND v.hlg = 0)", "v.hdr10 = 1", "v.hdr10_plus = 1",
    "v.dolby_vision = 1", "v.hlg = 1"};

// The five ranges and the 3D flag of a video track `v`, as `wrap(expression)` each.
std::string video_columns(std::string_view open, std::string_view close) {
    std::string out;
    for (auto r : kDynamicRanges) out += std::string(open) + std::string(r) + std::string(close) + ", ";
    return out + std::string(open) + "v.is_3d = 1" + std::string(close);
}

// The single integer of a one-row, one-column query; no row is a database error.
Result<std::uint32_t> count_value(Statement& statement) {
    if (!TRY(statement.step())) return fail(binding_error("Query returned no rows"));
    return count_at(statement, 0);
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
    std::uint32_t sum(std::size_t column) const {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sums[column], 0, UINT32_MAX));
    }
};

Result<Tally> tally_columns(Statement& statement) {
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
                // looked up in place: a column holds few distinct values and many rows
                const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(statement.handle(), i)),
                                            static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), i)));
                auto it = t.texts[c].find(text);
                if (it == t.texts[c].end()) t.texts[c].emplace(std::string(text), 1u);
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

// Whole-library counts by value: every row of a table (read from its own index), less the rows of
// deleted records, which the partial index of deleted works, or the bound list of deleted editions,
// finds without a pass over the table.
enum class LiveRows : std::uint8_t {
    WorkCountries, WorkGenres, WorkTags, EditionTags, Resolutions, AudioLanguages, ObjectAudioFormats, SubtitleLanguages
};
struct LiveRowsSql {
    LiveRows rows;
    std::string_view all;
    std::string_view deleted; // ?1: the JSON list of the deleted editions, when it has a parameter
};
constexpr std::array<LiveRowsSql, 8> kLiveRows = {{
    {LiveRows::WorkCountries, "SELECT country, count(*) FROM work_country GROUP BY country",
     "SELECT country, count(*) FROM work_country"
     " WHERE work_id IN (SELECT id FROM work WHERE deleted_at IS NOT NULL) GROUP BY country"},
    {LiveRows::WorkGenres, "SELECT genre_id, count(*) FROM work_genre GROUP BY genre_id",
     "SELECT genre_id, count(*) FROM work_genre"
     " WHERE work_id IN (SELECT id FROM work WHERE deleted_at IS NOT NULL) GROUP BY genre_id"},
    {LiveRows::WorkTags, "SELECT tag_id, count(*) FROM work_tag GROUP BY tag_id",
     "SELECT tag_id, count(*) FROM work_tag"
     " WHERE work_id IN (SELECT id FROM work WHERE deleted_at IS NOT NULL) GROUP BY tag_id"},
    {LiveRows::EditionTags, "SELECT tag_id, count(*) FROM edition_tag GROUP BY tag_id",
     "SELECT tag_id, count(*) FROM edition_tag"
     " WHERE edition_id IN (SELECT value FROM json_each(?1)) GROUP BY tag_id"},
    {LiveRows::Resolutions, "SELECT resolution, count(*) FROM video_track WHERE resolution IS NOT NULL GROUP BY resolution",
     "SELECT resolution, count(*) FROM video_track"
     " WHERE edition_id IN (SELECT value FROM json_each(?1)) AND resolution IS NOT NULL GROUP BY resolution"},
    {LiveRows::AudioLanguages,
     "SELECT language_code, count(*) FROM audio_track WHERE language_code IS NOT NULL GROUP BY language_code",
     "SELECT language_code, count(*) FROM audio_track"
     " WHERE edition_id IN (SELECT value FROM json_each(?1)) AND language_code IS NOT NULL GROUP BY language_code"},
    {LiveRows::ObjectAudioFormats,
     "SELECT object_format, count(*) FROM audio_track WHERE object_format IS NOT NULL GROUP BY object_format",
     "SELECT object_format, count(*) FROM audio_track"
     " WHERE edition_id IN (SELECT value FROM json_each(?1)) AND object_format IS NOT NULL GROUP BY object_format"},
    {LiveRows::SubtitleLanguages,
     "SELECT language_code, count(*) FROM subtitle_track WHERE language_code IS NOT NULL GROUP BY language_code",
     "SELECT language_code, count(*) FROM subtitle_track"
     " WHERE edition_id IN (SELECT value FROM json_each(?1)) AND language_code IS NOT NULL GROUP BY language_code"},
}};

using ValueCounts = std::map<std::string, std::int64_t, std::less<>>;

Result<void> add_rows(Database& db, std::string_view sql, const std::string& deleted_editions, ValueKind kind,
                      std::int64_t sign, ValueCounts& into) {
    auto statement = TRY(db.prepare(sql));
    if (statement.parameter_count() > 0) TRY(statement.bind(1, deleted_editions));
    for (const auto& row : TRY(value_rows(statement, kind))) into[row.value] += sign * row.count;
    return {};
}

Result<void> live_counts(Database& db, LiveRows rows, const std::string& deleted_editions, ValueKind kind,
                         ValueCounts& into) {
    for (const auto& r : kLiveRows) {
        if (r.rows != rows) continue;
        TRY(add_rows(db, r.all, deleted_editions, kind, 1, into));
        return add_rows(db, r.deleted, deleted_editions, kind, -1, into);
    }
    return {};
}

std::vector<FacetCount> positive_rows(const ValueCounts& counts) {
    std::vector<FacetCount> out;
    for (const auto& [value, n] : counts)
        if (n > 0) out.push_back({value, static_cast<std::uint32_t>(std::min<std::int64_t>(n, UINT32_MAX))});
    return out;
}

Result<std::vector<FacetCount>> live_rows(Database& db, LiveRows rows, const std::string& deleted_editions,
                                          ValueKind kind = ValueKind::Text) {
    ValueCounts counts;
    TRY(live_counts(db, rows, deleted_editions, kind, counts));
    return positive_rows(counts);
}

// The work pass over {W}: the totals, stars, viewings, sources, watchlist and free-text languages.
Result<void> work_totals(Database& db, const std::string& w, LibraryFacets& out, std::uint32_t& free_text) {
    std::string sql = "SELECT count(*), sum(w.kind = 'movie'), sum(w.kind = 'series'), sum(w.liked),"
                      " min(w.year), max(w.year), sum(w.personal_rating IS NULL)";
    for (int k = 1; k <= 5; ++k) sql += ", sum(max(1, w.personal_rating / 2) = " + std::to_string(k) + ")";
    sql += ", sum(EXISTS (SELECT 1 FROM viewing x WHERE x.work_id = w.id)),"
           " sum(EXISTS (SELECT 1 FROM import_snapshot s WHERE s.work_id = w.id)),"
           " sum(EXISTS (SELECT 1 FROM watchlist l WHERE l.work_id = w.id)),"
           " sum(w.original_language_text IS NOT NULL)"
           " FROM work w WHERE " + w;
    auto s = TRY(db.prepare(sql));
    if (!TRY(s.step())) return fail(binding_error("Query returned no rows"));
    const std::uint32_t total = TRY(count_at(s, 0));
    out.kinds = two_rows("movie", TRY(count_at(s, 1)), "series", TRY(count_at(s, 2)));
    out.liked = TRY(count_at(s, 3));
    out.year_min = TRY(s.optional_int32(4));
    out.year_max = TRY(s.optional_int32(5));
    out.stars.clear();
    for (int k = 1; k <= 5; ++k) out.stars.push_back({k, TRY(count_at(s, 6 + k))});
    out.stars.push_back({0, TRY(count_at(s, 6))});
    const std::uint32_t seen = TRY(count_at(s, 12));
    const std::uint32_t matched = TRY(count_at(s, 13));
    out.watch_states = two_rows("seen", seen, "unseen", total - std::min(seen, total));
    out.source_states = two_rows("matched", matched, "unmatched", total - std::min(matched, total));
    out.watchlist = TRY(count_at(s, 14));
    free_text = TRY(count_at(s, 15));
    return {};
}

// The edition tally, over temp.facet_edition or over every live edition.
Result<void> edition_totals(Database& db, std::string_view source, std::string_view where, LibraryFacets& out) {
    const std::string from = std::string(source) + " WHERE " + std::string(where);
    const Tally t = TRY(tally_columns(db, "SELECT e.medium, e.country, e.packaging, e.location, e.publisher,"
                                          " e.ownership, e.nature, e.form FROM " + from));
    // counted once over the editions of several works rather than tested edition by edition
    auto several_count = TRY(db.prepare("SELECT count(*) FROM (" + std::string(kSeveralWorks) + ") c JOIN " + from +
                                        " AND e.id = c.edition_id"));
    const std::uint32_t several = TRY(count_value(several_count));
    out.mediums = t.list(0);
    out.countries = t.list(1);
    out.packagings = packaging_rows(t.list(2));
    out.locations = t.list(3);
    out.publishers = t.list(4);
    out.ownerships = fixed_rows<Ownership>(t, 5);
    out.natures = fixed_rows<EditionNature>(t, 6);
    out.forms = fixed_rows<EditionForm>(t, 7);
    out.contents = two_rows("single_work", t.rows - std::min(several, t.rows), "several_works", several);
    return {};
}

void set_ranges(LibraryFacets& out, const std::array<std::int64_t, 6>& sums) {
    out.dynamic_ranges.clear();
    for (std::size_t i = 0; i < kDynamicRanges.size(); ++i)
        out.dynamic_ranges.push_back({std::string(enum_table_of<DynamicRange>.texts[i]),
                                      static_cast<std::uint32_t>(std::clamp<std::int64_t>(sums[i], 0, UINT32_MAX))});
    out.three_d = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sums[5], 0, UINT32_MAX));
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
    // CROSS JOIN keeps the scope's works outermost: the temporary table has no statistics, and
    // left to itself the planner walks every edition item instead.
    auto editions = TRY(db.prepare("INSERT OR IGNORE INTO temp.facet_edition"
                                   " SELECT i.edition_id FROM temp.facet_work s"
                                   " CROSS JOIN work iw ON iw.root_id = s.id"
                                   " CROSS JOIN edition_item i ON i.work_id = iw.id"
                                   " CROSS JOIN edition e ON e.id = i.edition_id"
                                   " WHERE e.deleted_at IS NULL"));
    return editions.run();
}

} // namespace

Result<LibraryFacets> count_facets(Database& db, const FacetScope& scope) {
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
    std::uint32_t free_text = 0;
    TRY(work_totals(db, w, out, free_text));
    out.original_languages = TRY(value_rows(
        db, "SELECT l.language_code, count(*) FROM work w CROSS JOIN work_language l ON l.work_id = w.id WHERE " + w +
                " GROUP BY l.language_code"));
    if (free_text > 0) out.original_languages.push_back({"*", free_text});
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

    if (scoped) {
        out.production_countries = TRY(value_rows(db, "SELECT country, count(*) FROM work_country"
                                                      " WHERE work_id IN (SELECT id FROM temp.facet_work) GROUP BY country"));
        out.genres = TRY(value_rows(db,
                                    "SELECT genre_id, count(*) FROM work_genre"
                                    " WHERE work_id IN (SELECT id FROM temp.facet_work) GROUP BY genre_id",
                                    ValueKind::Id));
        out.tags = TRY(value_rows(db,
                                  "SELECT tag_id, count(*) FROM (SELECT tag_id FROM work_tag"
                                  " WHERE work_id IN (SELECT id FROM temp.facet_work)"
                                  " UNION ALL SELECT tag_id FROM edition_tag"
                                  " WHERE edition_id IN (SELECT id FROM temp.facet_edition)) GROUP BY tag_id",
                                  ValueKind::Id));
        TRY(edition_totals(db, "temp.facet_edition s JOIN edition e ON e.id = s.id", "1", out));

        const Tally video = TRY(tally_columns(db, "SELECT v.resolution, " + video_columns("", "") +
                                                      " FROM temp.facet_edition s JOIN video_track v ON v.edition_id = s.id"));
        out.resolutions = video.list(0);
        std::array<std::int64_t, 6> sums{};
        for (std::size_t i = 0; i < sums.size(); ++i) sums[i] = video.sums[1 + i];
        set_ranges(out, sums);
        const Tally audio = TRY(tally_columns(db, "SELECT a.language_code, a.object_format FROM temp.facet_edition s"
                                                  " JOIN audio_track a ON a.edition_id = s.id"));
        out.audio_languages = audio.list(0);
        out.object_audio_formats = audio.list(1);
        const Tally subtitles = TRY(tally_columns(db, "SELECT st.language_code FROM temp.facet_edition s"
                                                      " JOIN subtitle_track st ON st.edition_id = s.id"));
        out.subtitle_languages = subtitles.list(0);
        return out;
    }

    const std::string deleted_editions = TRY(query_one(
        db, "SELECT json_group_array(id) FROM edition WHERE deleted_at IS NOT NULL", {}, text_at_0)).value_or("[]");
    out.production_countries = TRY(live_rows(db, LiveRows::WorkCountries, deleted_editions));
    out.genres = TRY(live_rows(db, LiveRows::WorkGenres, deleted_editions, ValueKind::Id));
    {
        ValueCounts tags;
        TRY(live_counts(db, LiveRows::WorkTags, deleted_editions, ValueKind::Id, tags));
        TRY(live_counts(db, LiveRows::EditionTags, deleted_editions, ValueKind::Id, tags));
        out.tags = positive_rows(tags);
    }
    TRY(edition_totals(db, "edition e", "e.deleted_at IS NULL", out));
    out.resolutions = TRY(live_rows(db, LiveRows::Resolutions, deleted_editions));
    out.audio_languages = TRY(live_rows(db, LiveRows::AudioLanguages, deleted_editions));
    out.object_audio_formats = TRY(live_rows(db, LiveRows::ObjectAudioFormats, deleted_editions));
    out.subtitle_languages = TRY(live_rows(db, LiveRows::SubtitleLanguages, deleted_editions));
    {
        std::array<std::int64_t, 6> sums{};
        for (const auto* where : {"", " WHERE v.edition_id IN (SELECT value FROM json_each(?1))"}) {
            auto s = TRY(db.prepare("SELECT " + video_columns("sum(", ")") + " FROM video_track v" + where));
            if (s.parameter_count() > 0) TRY(s.bind(1, deleted_editions));
            if (!TRY(s.step())) return fail(binding_error("Query returned no rows"));
            const std::int64_t sign = *where ? -1 : 1;
            for (std::size_t i = 0; i < sums.size(); ++i)
                sums[i] += sign * (s.is_null(static_cast<int>(i)) ? 0 : TRY(s.int64(static_cast<int>(i))));
        }
        set_ranges(out, sums);
    }
    return out;
}

namespace {

std::uint32_t clamped(std::int64_t n) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, UINT32_MAX)); }

// The facets from the kept tally (whole or scoped), as count_facets counts them.
template <class Tally>
Result<LibraryFacets> tallied_facets(const Tally& t, bool outside) {
    using Dim = library_cache::FacetTally::Dim;
    const auto n = [&](Dim d, std::string_view value = {}) { return clamped(t.count(d, outside, value)); };
    const auto list = [&](Dim d) {
        std::vector<FacetCount> out;
        t.each(d, outside, [&](std::string_view value, std::int64_t c) { out.push_back({std::string(value), clamped(c)}); });
        return out;
    };
    // identifiers as they read back, two texts of one id counted together
    const auto ids = [&](Dim d) -> Result<std::vector<FacetCount>> {
        ValueCounts counts;
        std::optional<std::string> bad;
        t.each(d, outside, [&](std::string_view value, std::int64_t c) {
            if (auto id = Uuid::parse(value)) counts[id->to_string()] += c;
            else bad = std::move(id).error();
        });
        if (bad) return fail(CatalogError::database(*bad));
        return positive_rows(counts);
    };
    const auto fixed = [&]<TabledEnum E>(Dim d, For<E>) {
        std::vector<FacetCount> out;
        for (const auto& entry : enum_table_of<E>.entries) out.push_back({std::string(entry.text), n(d, entry.text)});
        return out;
    };

    LibraryFacets out;
    const std::uint32_t total = n(Dim::Works);
    out.kinds = two_rows("movie", n(Dim::Kind, "movie"), "series", n(Dim::Kind, "series"));
    out.liked = n(Dim::Liked, "1");
    t.each(Dim::Year, outside, [&](std::string_view value, std::int64_t) {
        std::int32_t year = 0;
        if (std::from_chars(value.data(), value.data() + value.size(), year).ec != std::errc()) return;
        if (!out.year_min || year < *out.year_min) out.year_min = year;
        if (!out.year_max || year > *out.year_max) out.year_max = year;
    });
    for (int k = 1; k <= 5; ++k) out.stars.push_back({k, n(Dim::Star, std::to_string(k))});
    out.stars.push_back({0, n(Dim::Unrated)});
    const std::uint32_t seen = n(Dim::Seen);
    const std::uint32_t matched = n(Dim::Matched);
    out.watch_states = two_rows("seen", seen, "unseen", total - std::min(seen, total));
    out.source_states = two_rows("matched", matched, "unmatched", total - std::min(matched, total));
    out.watchlist = n(Dim::Watchlist);
    out.original_languages = list(Dim::Language);
    if (const std::uint32_t free_text = n(Dim::FreeText); free_text > 0) out.original_languages.push_back({"*", free_text});
    out.outside_collection = n(Dim::Outside);

    out.production_countries = list(Dim::Country);
    out.genres = TRY(ids(Dim::Genre));
    out.tags = TRY(ids(Dim::Tag));
    out.mediums = list(Dim::Medium);
    out.countries = list(Dim::EditionCountry);
    out.packagings = packaging_rows(list(Dim::Packaging));
    out.locations = list(Dim::Location);
    out.publishers = list(Dim::Publisher);
    out.ownerships = fixed(Dim::Ownership, For<Ownership>{});
    out.natures = fixed(Dim::Nature, For<EditionNature>{});
    out.forms = fixed(Dim::Form, For<EditionForm>{});
    const std::uint32_t editions = n(Dim::Editions);
    const std::uint32_t several = n(Dim::Several);
    out.contents = two_rows("single_work", editions - std::min(several, editions), "several_works", several);
    out.resolutions = list(Dim::Resolution);
    std::array<std::int64_t, 6> sums{};
    for (std::size_t i = 0; i < kDynamicRanges.size(); ++i) sums[i] = t.count(Dim::Range, outside, std::to_string(i));
    sums[5] = t.count(Dim::ThreeD, outside);
    set_ranges(out, sums);
    out.audio_languages = list(Dim::AudioLanguage);
    out.object_audio_formats = list(Dim::ObjectFormat);
    out.subtitle_languages = list(Dim::SubtitleLanguage);
    return out;
}

// The facets of the scopes asked since the last write, a few at a time.
struct KeptFacets {
    static constexpr std::size_t kScopes = 16;
    library_cache::WriteStamp stamp;
    std::map<std::string, LibraryFacets, std::less<>> by_scope;
};

// The statement of a scope's works, those outside the collection among them: (id, outside).
library_cache::Along scope_works(const FacetScope& scope) {
    FacetScope every = scope;
    every.outside_collection = true;
    const auto conditions = filters::work_conditions(every.filters());
    // Nearly every work has no parent: a chosen category's index finds its works in a fraction of
    // the walk of the parent's, which the planner takes unless kept off it.
    const std::string parent = scope.category_ids.empty() ? "w.parent_id" : "+w.parent_id";
    library_cache::Along along{"SELECT w.id, w.outside_collection FROM work w"
                               " WHERE w.deleted_at IS NULL AND " + parent + " IS NULL" +
                                   and_each(conditions.conditions),
                               {}, {}};
    for (const auto& p : conditions.params)
        along.binds.emplace_back(p.name, std::visit([](const auto& v) { return Param(std::decay_t<decltype(v)>(v)); }, p.value));
    return along;
}

// The works of a scope as its statement's rows give them, and whether they are in temp.facet_work.
struct ChosenWorks {
    std::vector<std::string> works; // those outside the collection only when the scope asks for them
    std::uint32_t outside = 0;
    bool written = false;
};

Result<ChosenWorks> chosen_works(const kept_rows::Rows& rows, bool outside_collection) {
    ChosenWorks out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool away = TRY(rows.int64(i, 1)) != 0;
        out.outside += away;
        if (!away || outside_collection) out.works.emplace_back(TRY(rows.text_of(i, 0)));
    }
    return out;
}

// The scope's temporary tables are the only rows written: the kept orders still hold after.
Result<void> write_chosen(Database& db, const std::vector<std::string>& works) {
    const auto before = TRY(library_cache::write_stamp(db));
    TRY(db.exec("CREATE TEMP TABLE IF NOT EXISTS facet_work (id TEXT PRIMARY KEY) WITHOUT ROWID;"
                "CREATE TEMP TABLE IF NOT EXISTS facet_edition (id TEXT PRIMARY KEY) WITHOUT ROWID;"
                "DELETE FROM temp.facet_work;"
                "DELETE FROM temp.facet_edition;"));
    auto kept = TRY(db.prepare("INSERT INTO temp.facet_work SELECT value FROM json_each(?1)"));
    TRY(kept.bind(1, json_string_list(works)));
    TRY(kept.run());
    library_cache::restamp(db, before, TRY(library_cache::write_stamp(db)));
    return {};
}

// A scope's facets from the kept tally: the scope's works read by the statement of the scope (those
// outside the collection counted by the same pass), left in temp.facet_work as the statements leave
// them, and their shares summed; the scope's editions follow from the tally. When the tally was
// made just now, its works were read with it, from the same state, and written as they came.
Result<LibraryFacets> scoped_facets(Database& db, const library_cache::FacetTally& tally, const FacetScope& scope,
                                    library_cache::Along& along, ChosenWorks& chosen) {
    library_cache::FacetTally::Scoped shares;
    if (chosen.written) {
        shares = tally.scoped(chosen.works);
    } else {
        auto s = TRY(db.prepare(along.sql));
        TRY(kept_rows::bind_named(s, along.binds));
        chosen = TRY(chosen_works(TRY(kept_rows::Rows::read(s)), scope.outside_collection));
        // the shares summed on a thread of their own meanwhile: they read the tally alone
        Result<void> written;
        library_cache::at_once(2, [&](std::size_t job) {
            if (job == 0) written = write_chosen(db, chosen.works);
            else shares = tally.scoped(chosen.works);
        });
        TRY(std::move(written));
    }
    LibraryFacets out = TRY(tallied_facets(shares, true));
    out.outside_collection = chosen.outside;
    return out;
}

} // namespace

Result<LibraryFacets> library_facets(Database& db, const FacetScope& scope) {
    std::optional<library_cache::Along> along;
    ChosenWorks chosen;
    if (scope.scoped()) {
        along = scope_works(scope);
        along->taken = [&](const kept_rows::Rows& rows) -> Result<void> {
            chosen = TRY(chosen_works(rows, scope.outside_collection));
            TRY(write_chosen(db, chosen.works));
            chosen.written = true;
            return {};
        };
    }
    if (const auto* tally = TRY(library_cache::facet_tally(db, along ? &*along : nullptr)))
        return along ? scoped_facets(db, *tally, scope, *along, chosen) : tallied_facets(*tally, scope.outside_collection);
    auto& kept = db.attached<KeptFacets>();
    const std::string key = json::to_compact(scope);
    const auto before = TRY(library_cache::write_stamp(db));
    if (kept.stamp == before)
        if (auto it = kept.by_scope.find(key); it != kept.by_scope.end()) return it->second;

    LibraryFacets out = TRY(count_facets(db, scope));
    // The scope's temporary tables are the only rows written meanwhile: what was kept still holds.
    const auto after = TRY(library_cache::write_stamp(db));
    library_cache::restamp(db, before, after);
    if (kept.stamp == before) kept.stamp = after;
    if (!library_cache::may_keep(db)) return out;
    if (kept.stamp != after || kept.by_scope.size() >= KeptFacets::kScopes) kept.by_scope.clear();
    kept.stamp = after;
    kept.by_scope.insert_or_assign(key, out);
    return out;
}

} // namespace catalog_core::db::library_repo
