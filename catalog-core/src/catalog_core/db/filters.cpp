/*
 * Turns a set of library filters into SQL text and the values bound to it. A builder collects
 * conditions on works and on editions separately, while both lists share one parameter list, so
 * the names in the text and the bound values must travel together. The edition conditions can then
 * be folded into a single condition on the top work. The conditions refer to the aliases w and e,
 * which the surrounding query must provide. Separate helpers bind the values to a prepared
 * statement and build the expressions that choose and sort titles.
 */
#include "catalog_core/db/filters.hpp"

#include <algorithm>
#include <utility>

namespace catalog_core::db::filters {

namespace {

constexpr std::string_view kBreak = "\n    ";

class Builder {
public:
    // The name comes from the number of values already held, so it is unique within one clause:
    // the first value is :f0, the next :f1. Callers put the returned name in the SQL, never the
    // value itself.
    std::string bind(std::variant<std::int64_t, std::string> value) {
        std::string name = ":f" + std::to_string(clause.params.size());
        clause.params.push_back({name, std::move(value)});
        return name;
    }
    // The whole list travels as one JSON text in one parameter, so the SQL holds a single
    // placeholder whatever the list's length. An empty list would match no row, which is why
    // callers test for emptiness first.
    std::string list(std::span<const std::string> texts) {
        return "(SELECT value FROM json_each(" + bind(json_string_list(texts)) + "))";
    }
    template <class T>
    std::string ids(const std::vector<T>& values) {
        return list(texts_of(values));
    }
    template <TabledEnum E>
    std::string enums(const std::vector<E>& values) {
        std::vector<std::string> texts;
        texts.reserve(values.size());
        for (E v : values) texts.emplace_back(enum_text(v));
        return list(texts);
    }
    // Writes the numbers unquoted, for example [3,5], so json_each yields integers. Quoted numbers
    // would come back as text, and SQLite does not treat the text '3' as equal to the integer 3
    // when neither side has a column affinity.
    std::string integers(const std::vector<std::int32_t>& values) {
        std::string json = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) json += ',';
            json += std::to_string(values[i]);
        }
        json += ']';
        return "(SELECT value FROM json_each(" + bind(std::move(json)) + "))";
    }

    template <class T>
    static std::vector<std::string> texts_of(const std::vector<T>& values) {
        std::vector<std::string> texts;
        texts.reserve(values.size());
        for (const auto& v : values) texts.push_back(v.to_string());
        return texts;
    }

    FilterClause clause;
};

// The parentheses keep the OR group whole when it is later joined with AND. At least one
// alternative is required, since an empty list would give "()", which is not a valid condition.
std::string either(const std::vector<std::string>& alternatives) {
    std::string out = "(";
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        if (i) out += " OR ";
        out += alternatives[i];
    }
    return out + ")";
}

// The break goes only between lines, so a caller that appends more text must end its last line
// with the space it needs, as "HAVING count(*) = " does.
std::string join(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (auto line : lines) {
        if (!out.empty()) out += kBreak;
        out += line;
    }
    return out;
}

} // namespace

FilterClause where_clause(const LibraryFilters& f) {
    Builder b;
    auto& work = b.clause.work_conditions;
    auto& edition = b.clause.edition_conditions;

    // The one switch that narrows when it is off: works outside the collection appear only on
    // request. The other filters add nothing while empty or unset.
    if (!f.outside_collection) work.emplace_back("w.outside_collection = 0");
    if (!f.kinds.empty()) work.push_back("w.kind IN " + b.enums(f.kinds));
    // Listed categories and "no category" widen each other: with both set, a work passes if it is
    // in a listed category or has none.
    if (!f.category_ids.empty() || f.uncategorized) {
        std::vector<std::string> alternatives;
        if (!f.category_ids.empty()) {
            const std::string list = b.ids(f.category_ids);
            if (f.category_alone) {
                alternatives.push_back("w.category_id IN " + list);
            } else {
                // list is "(SELECT value FROM json_each(:fN))": the branch starts from its inner select
                const std::string start = list.substr(1, list.size() - 2);
                // The outer parentheses are cut off because SQLite takes no parenthesised select
                // as a member of a UNION. UNION rather than UNION ALL drops ids already found, so
                // the recursion ends even if parents form a loop. A deleted subcategory is not
                // entered, so nothing is reached through it; the listed categories themselves are
                // not tested for deletion.
                alternatives.push_back(join({"w.category_id IN (", "WITH RECURSIVE branch(id) AS (", start,
                                             "UNION SELECT s.id FROM category s JOIN branch b ON s.parent_id = b.id",
                                             "WHERE s.deleted_at IS NULL)", "SELECT id FROM branch)"}));
            }
        }
        if (f.uncategorized) alternatives.emplace_back("w.category_id IS NULL");
        work.push_back(either(alternatives));
    }
    if (!f.genre_ids.empty())
        work.push_back("w.id IN (SELECT g.work_id FROM work_genre g WHERE g.genre_id IN " + b.ids(f.genre_ids) + ")");
    if (!f.production_countries.empty())
        work.push_back("w.id IN (SELECT p.work_id FROM work_country p WHERE p.country IN " +
                       b.list(f.production_countries) + ")");
    if (!f.original_languages.empty()) {
        std::vector<std::string> codes;
        bool marker = false;
        for (const auto& l : f.original_languages) {
            // "*" is not looked up as a code; it stands for works with an original language text.
            // With "fr" and "*", a work passes on either ground.
            if (l == "*") marker = true;
            else codes.push_back(l);
        }
        std::vector<std::string> alternatives;
        if (!codes.empty())
            alternatives.push_back("w.id IN (SELECT l.work_id FROM work_language l WHERE l.language_code IN " +
                                   b.list(codes) + ")");
        if (marker) alternatives.emplace_back("w.original_language_text IS NOT NULL");
        work.push_back(either(alternatives));
    }
    if (!f.tag_ids.empty()) {
        auto tags = Builder::texts_of(f.tag_ids);
        std::sort(tags.begin(), tags.end());
        // The query compares the number of distinct tags found with this list's size. Tags A, B, A
        // would otherwise demand 3 while a work could reach at most 2, so nothing would match.
        tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
        const std::string count = b.bind(static_cast<std::int64_t>(tags.size()));
        // The list appears twice in the SQL below under the same parameter name, so one bound
        // value serves both places.
        const std::string list = b.list(tags);
        // Set-wise: the (root work, tag) pairs of the listed tags, on the work or on a live edition
        // of its tree, counted once each per root.
        work.push_back(join({"w.id IN (SELECT t.work_id FROM (", "SELECT work_id, tag_id FROM work_tag WHERE tag_id IN " + list,
                             "UNION", "SELECT iw.root_id, et.tag_id FROM edition_tag et",
                             "JOIN edition e ON e.id = et.edition_id AND e.deleted_at IS NULL",
                             "JOIN edition_item i ON i.edition_id = e.id", "JOIN work iw ON iw.id = i.work_id",
                             "WHERE et.tag_id IN " + list, ") t GROUP BY t.work_id HAVING count(*) = "}) +
                       count + ")");
    }
    // A work without a year fails either bound, since comparing NULL is never true.
    if (f.year_from) work.push_back("w.year >= " + b.bind(std::int64_t{*f.year_from}));
    if (f.year_to) work.push_back("w.year <= " + b.bind(std::int64_t{*f.year_to}));
    if (!f.watch_states.empty()) {
        constexpr std::string_view seen = "w.id IN (SELECT v.work_id FROM viewing v)";
        constexpr std::string_view unseen = "w.id NOT IN (SELECT v.work_id FROM viewing v)";
        std::vector<std::string> alternatives;
        for (auto s : f.watch_states) alternatives.emplace_back(s == WatchState::Seen ? seen : unseen);
        work.push_back(either(alternatives));
    }
    if (!f.source_states.empty()) {
        constexpr std::string_view matched = "w.id IN (SELECT s.work_id FROM import_snapshot s)";
        constexpr std::string_view unmatched = "w.id NOT IN (SELECT s.work_id FROM import_snapshot s)";
        std::vector<std::string> alternatives;
        for (auto s : f.source_states) alternatives.emplace_back(s == SourceState::Matched ? matched : unmatched);
        work.push_back(either(alternatives));
    }
    if (f.watchlist) work.emplace_back("w.id IN (SELECT l.work_id FROM watchlist l)");
    if (f.liked) work.emplace_back("w.liked = 1");
    // Halves the rating by integer division with a floor of 1: a rating of 7 gives 3 stars, 1
    // gives 1. For an unrated work SQLite's two-argument max returns NULL, which COALESCE turns
    // into 0, so 0 in the list selects unrated works.
    if (!f.stars.empty()) work.push_back("COALESCE(max(1, w.personal_rating / 2), 0) IN " + b.integers(f.stars));

    if (!f.ownerships.empty()) edition.push_back("e.ownership IN " + b.enums(f.ownerships));
    if (!f.natures.empty()) edition.push_back("e.nature IN " + b.enums(f.natures));
    if (!f.forms.empty()) edition.push_back("e.form IN " + b.enums(f.forms));
    if (!f.mediums.empty()) edition.push_back("e.medium IN " + b.list(f.mediums));
    if (!f.countries.empty()) edition.push_back("e.country IN " + b.list(f.countries));
    if (!f.packagings.empty()) edition.push_back("e.packaging IN " + b.enums(f.packagings));
    if (!f.locations.empty()) edition.push_back("e.location IN " + b.list(f.locations));
    if (!f.publishers.empty()) edition.push_back("e.publisher IN " + b.list(f.publishers));
    if (!f.contents.empty()) {
        const std::string several = std::string(kSeveralWorks);
        std::vector<std::string> alternatives;
        for (auto c : f.contents)
            alternatives.push_back((c == EditionContent::SingleWork ? "e.id NOT IN (" : "e.id IN (") + several + ")");
        edition.push_back(either(alternatives));
    }
    if (!f.resolutions.empty())
        edition.push_back("e.id IN (SELECT edition_id FROM video_track WHERE resolution IN " + b.list(f.resolutions) + ")");
    if (!f.dynamic_ranges.empty()) {
        std::string alternatives;
        for (auto r : f.dynamic_ranges) {
            if (!alternatives.empty()) alternatives += " OR ";
            switch (r) {
            // SDR has no flag of its own; it is the absence of the other four on the same track. A
            // track with several flags set matches each of those ranges.
            case DynamicRange::Sdr: alternatives += "(v.hdr10 = 0 AND v.hdr10_plus = 0 AND v.dolby_vision = 0 AND v.hlg = 0)"; break;
            case DynamicRange::Hdr10: alternatives += "v.hdr10 = 1"; break;
            case DynamicRange::Hdr10Plus: alternatives += "v.hdr10_plus = 1"; break;
            case DynamicRange::DolbyVision: alternatives += "v.dolby_vision = 1"; break;
            case DynamicRange::Hlg: alternatives += "v.hlg = 1"; break;
            }
        }
        edition.push_back("e.id IN (SELECT v.edition_id FROM video_track v WHERE (" + alternatives + "))");
    }
    if (f.three_d) edition.emplace_back("e.id IN (SELECT edition_id FROM video_track WHERE is_3d = 1)");
    // Each track filter has its own subquery, so an audio language and an object format may be met
    // by two different tracks of the same edition.
    if (!f.audio_languages.empty())
        edition.push_back("e.id IN (SELECT edition_id FROM audio_track WHERE language_code IN " +
                          b.list(f.audio_languages) + ")");
    if (!f.object_audio_formats.empty())
        edition.push_back("e.id IN (SELECT edition_id FROM audio_track WHERE object_format IN " +
                          b.list(f.object_audio_formats) + ")");
    if (!f.subtitle_languages.empty())
        edition.push_back("e.id IN (SELECT edition_id FROM subtitle_track WHERE language_code IN " +
                          b.list(f.subtitle_languages) + ")");

    // The clause is a member, not a local variable, so a plain return would copy it. The
    // references work and edition must not be used after this.
    return std::move(b.clause);
}

// All edition conditions go into one subquery, so a single live edition must meet them all: a
// medium and a country held by two different editions do not count. A match on an item's work is
// reported as its root work. Without edition conditions no subquery is added, so works without any
// edition stay in the result.
WorkConditions work_conditions(const LibraryFilters& f) {
    FilterClause clause = where_clause(f);
    WorkConditions out{std::move(clause.work_conditions), std::move(clause.params)};
    if (!clause.edition_conditions.empty())
        out.conditions.push_back(join({"w.id IN (SELECT iw.root_id FROM edition_item i",
                                       "JOIN edition e ON e.id = i.edition_id", "JOIN work iw ON iw.id = i.work_id",
                                       "WHERE e.deleted_at IS NULL AND "}) +
                                 join_and(clause.edition_conditions) + ")");
    return out;
}

Result<void> bind_params(Statement& statement, std::span<const FilterParam> params) {
    for (const auto& p : params) {
        // SQLite returns 0 for a name the statement does not contain. Skipping it lets one full
        // parameter list serve a statement that uses only some of the conditions.
        if (sqlite3_bind_parameter_index(statement.handle(), p.name.c_str()) == 0) continue;
        TRY(std::visit([&](const auto& v) { return statement.bind(p.name, Param(v)); }, p.value));
    }
    return {};
}

// Unless main_title is 'original', it is read as the id of a title row, which counts only if it
// belongs to this work. If that gives NULL, the first localized title in the language, by
// position, is tried, and last the fallback. The three fragments are pasted into the SQL as they
// are, not bound.
std::string title_choice_sql(SqlFragment fallback, SqlFragment title_column, SqlFragment language) {
    const std::string f(fallback.text());
    const std::string c(title_column.text());
    return "CASE WHEN w.main_title = 'original' THEN " + f + " ELSE COALESCE(" + "(SELECT t." + c +
           " FROM work_title t WHERE t.id = w.main_title AND t.work_id = w.id), " + "(SELECT t." + c +
           " FROM work_title t WHERE t.work_id = w.id AND t.kind = 'localized' AND t.language_code = " +
           std::string(language.text()) + " ORDER BY t.position LIMIT 1), " + f + ") END";
}

// An explicit sort key wins over any title. The :lang parameter is not among those the builder
// names, so the caller has to bind it separately.
std::string title_sort_expr() { return "COALESCE(w.sort_as_key, " + title_choice_sql("w.sort_title", "sort_title", ":lang") + ")"; }

// Adds no parentheses, so a condition containing OR must arrive already wrapped. An empty list
// gives an empty string, which cannot follow an AND.
std::string join_and(std::span<const std::string> conditions) {
    std::string out;
    for (const auto& c : conditions) {
        if (!out.empty()) out += " AND ";
        out += c;
    }
    return out;
}

} // namespace catalog_core::db::filters
