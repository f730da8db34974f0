#include "catalog_core/db/shelf_repo.hpp"

#include <array>
#include <utility>

#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/filters.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::db::shelf_repo {

namespace {

using library_cache::kLeadWork;

// The value must own its text (a Param made from a std::string lvalue only views it).
struct NamedValue {
    std::string name;
    Param value;
};

// Some names appear only in some shapes of the statement (":lang" has no place in the date order).
Result<void> bind_present(Statement& statement, const NamedValue& v) {
    if (sqlite3_bind_parameter_index(statement.handle(), v.name.c_str()) == 0) return {};
    return statement.bind(v.name, v.value);
}

std::string order_clause(EditionSort sort, bool descending) {
    const std::string dir = descending ? " DESC" : " ASC";
    const std::string tk = filters::title_sort_expr();
    switch (sort) {
    case EditionSort::Title: return tk + dir + ", w.year IS NULL, w.year, e.created_at, e.id";
    case EditionSort::Year: return "w.year IS NULL, w.year" + dir + ", " + tk + ", e.created_at, e.id";
    case EditionSort::DateAdded: return "e.created_at" + dir + ", e.id" + dir;
    case EditionSort::PurchaseDate: return "e.purchase_date IS NULL, e.purchase_date" + dir + ", " + tk + ", e.id";
    }
    return tk + dir + ", e.id";
}

// How the search condition finds the editions of the full-text hits: without an order, each
// edition's items looked up (the sorting statement's form); with one, the editions it holds whose
// items have a hit for root, bound as their rowids, or, when it cannot tell, the editions of the hits
// gathered once in SQL. The hits are few beside the editions, and each edition's items cost lookups.
struct Hits {
    const library_cache::EditionOrder* order = nullptr;
};

// Some item of the edition has a work whose root is in the full-text hits of `query`, bound as
// `name`.
Result<std::string> text_hit(Database& db, const Hits& hits, const std::string& name, std::string query,
                             std::vector<NamedValue>& binds) {
    const std::string matched = "SELECT d.work_id FROM work_search_doc d"
                                " WHERE d.doc_id IN (SELECT rowid FROM work_search WHERE work_search MATCH ";
    if (hits.order && hits.order->knows_roots()) {
        auto statement = TRY(db.prepare(matched + "?1)"));
        TRY(statement.bind_all({query}));
        std::vector<library_cache::IdKey> roots;
        // a hit whose id is in no other form is none of the roots, which all are in this one
        while (TRY(statement.step()))
            if (const auto work = TRY(statement.optional_text(0)))
                if (const auto key = library_cache::id_key(*work)) roots.push_back(*key);
        binds.push_back({name, kept_rows::rowid_list(hits.order->editions_with_roots(roots))});
        return "e.rowid IN (SELECT value FROM json_each(" + name + "))";
    }
    binds.push_back({name, std::move(query)});
    if (hits.order)
        return "e.id IN (SELECT si.edition_id FROM edition_item si JOIN work sw ON sw.id = si.work_id"
               " WHERE sw.root_id IN (" + matched + name + ")))";
    return "EXISTS (SELECT 1 FROM edition_item si JOIN work sw ON sw.id = si.work_id"
           " WHERE si.edition_id = e.id AND sw.root_id IN (" + matched + name + ")))";
}

Result<std::vector<std::string>> live_publishers(Database& db) {
    auto statement = TRY(db.prepare(
        "SELECT DISTINCT publisher FROM edition WHERE deleted_at IS NULL AND publisher IS NOT NULL"));
    std::vector<std::string> out;
    while (TRY(statement.step())) out.push_back(TRY(statement.text(0)));
    return out;
}

// The two sides of a search: the EAN code or a part of the label; every word found in the
// full-text index (or, word by word, in the edition's publisher), when the search has words.
struct TextCondition {
    std::string code_or_label;
    std::optional<std::string> words;
    std::string whole() const { return "(" + code_or_label + (words ? " OR " + *words : "") + ")"; }
};

// The search condition; none for a blank search.
Result<std::optional<TextCondition>> text_condition(Database& db, const std::optional<std::string>& search,
                                                    const Hits& hits, std::vector<NamedValue>& binds) {
    if (!search) return std::optional<TextCondition>{};
    const std::string trimmed(text::trim(*search));
    if (trimmed.empty()) return std::optional<TextCondition>{};
    binds.push_back({":text", std::string(trimmed)});
    // Escaped, so that "%" and "_" in a search match themselves and not any text.
    binds.push_back({":label", like_escape_search(trimmed)});
    TextCondition condition{"e.ean_upc = :text OR e.label LIKE '%' || :label || '%' ESCAPE '\\'", std::nullopt};

    std::vector<std::string> words;
    for (auto w : search::search_words(trimmed)) words.emplace_back(w);
    if (words.empty()) return std::optional<TextCondition>(std::move(condition));

    const auto publishers = TRY(live_publishers(db));
    std::vector<std::vector<std::string>> matches(words.size());
    bool any_match = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (const auto& p : publishers)
            if (title_match::shelf_key(words[i], p)) matches[i].push_back(p);
        any_match = any_match || !matches[i].empty();
    }
    auto word_query = [](const std::string& word) { return "{content} : \"" + word + "\"*"; };

    if (!any_match) {
        std::string all;
        for (const auto& w : words) all += (all.empty() ? "" : " ") + word_query(w);
        condition.words = TRY(text_hit(db, hits, ":search", std::move(all), binds));
        return std::optional<TextCondition>(std::move(condition));
    }
    std::string clauses;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string hit = TRY(text_hit(db, hits, ":word" + n, word_query(words[i]), binds));
        binds.push_back({":publishers" + n, json_string_list(std::span<const std::string>(matches[i]))});
        if (i) clauses += " AND ";
        clauses += "(" + hit + " OR e.publisher IN (SELECT value FROM json_each(:publishers" + n + ")))";
    }
    condition.words = "(" + clauses + ")";
    return std::optional<TextCondition>(std::move(condition));
}

std::string card_sql() {
    return "SELECT e.id AS id, e.label AS label, e.medium AS medium, e.form AS form, e.country AS country,"
           " e.ownership AS ownership, w.id AS work_id, w.year AS year, " +
           filters::title_choice_sql("w.original_title", "title", "?2") +
           " AS title,"
           " (SELECT count(DISTINCT xw.root_id) FROM edition_item xi JOIN work xw ON xw.id = xi.work_id"
           " WHERE xi.edition_id = e.id AND xw.deleted_at IS NULL) AS works,"
           " (SELECT count(*) FROM edition_item pti JOIN work ptw ON ptw.id = pti.work_id"
           " WHERE pti.edition_id = e.id AND ptw.parent_id IS NOT NULL AND ptw.deleted_at IS NULL) AS parts,"
           " ea.sha256 AS cover_sha256, ea.ext AS cover_ext, ea.mat_width AS mat_width, ea.mat_color AS mat_color,"
           " wa.sha256 AS sha256, wa.ext AS ext, wa.crop_x AS crop_x, wa.crop_y AS crop_y, wa.crop_w AS crop_w,"
           " wa.crop_h AS crop_h"
           " FROM json_each(?1) j"
           " JOIN edition e ON e.id = j.value AND e.deleted_at IS NULL" +
           std::string(kLeadWork) +
           " LEFT JOIN artwork ea ON ea.edition_id = e.id AND ea.is_primary = 1 AND ea.deleted_at IS NULL"
           " LEFT JOIN artwork wa ON wa.work_id = w.id AND wa.is_primary = 1 AND wa.deleted_at IS NULL"
           " ORDER BY j.key";
}

// The seasons or episodes of the edition, by item position.
std::string part_titles_sql() {
    return "SELECT " + filters::title_choice_sql("w.original_title", "title", "?2") +
           " FROM edition_item i JOIN work w ON w.id = i.work_id"
           " WHERE i.edition_id = ?1 AND w.parent_id IS NOT NULL AND w.deleted_at IS NULL ORDER BY i.position";
}

// One title per root work of the edition's items, by the first position at which it appears.
std::string work_titles_sql() {
    return "SELECT " + filters::title_choice_sql("w.original_title", "title", "?2") +
           " FROM (SELECT iw.root_id AS root_id, min(i.position) AS first FROM edition_item i"
           " JOIN work iw ON iw.id = i.work_id WHERE i.edition_id = ?1 GROUP BY iw.root_id) r"
           " JOIN work w ON w.id = r.root_id WHERE w.deleted_at IS NULL ORDER BY r.first, w.id";
}

Result<std::vector<std::string>> titles(Database& db, const std::string& sql, const EditionId& id,
                                        std::string_view language) {
    auto statement = TRY(db.prepare(sql));
    TRY(statement.bind_all({id, language}));
    std::vector<std::string> out;
    while (TRY(statement.step())) out.push_back(TRY(statement.text(0)));
    return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

Result<std::optional<PosterRef>> poster_ref(const Statement& row, std::string_view sha_column, std::string_view ext_column,
                                            bool with_crop) {
    auto sha256 = TRY(row.optional_text(sha_column));
    if (!sha256) return std::optional<PosterRef>{};
    PosterRef ref{std::move(*sha256), TRY(row.text(ext_column)), std::nullopt};
    if (with_crop)
        if (auto x = TRY(row.optional_real("crop_x")))
            ref.crop = Crop{*x, TRY(row.real("crop_y")), TRY(row.real("crop_w")), TRY(row.real("crop_h"))};
    return std::optional<PosterRef>(std::move(ref));
}

struct CardRow {
    EditionCard card;
    bool has_parts = false;
};

Result<CardRow> card_from_row(const Statement& s) {
    CardRow r;
    EditionCard& c = r.card;
    c.id = TRY(rows::id<EditionId>(s, "id"));
    c.work_id = TRY(rows::id<WorkId>(s, "work_id"));
    c.title = TRY(s.text("title"));
    c.label = TRY(s.optional_text("label"));
    c.year = TRY(s.optional_int32("year"));
    c.medium = TRY(s.text("medium"));
    if (auto form = TRY(s.optional_text("form"))) c.form = TRY(from_stored<EditionForm>(*form));
    c.country = TRY(s.optional_text("country"));
    c.ownership = TRY(from_stored<Ownership>(TRY(s.text("ownership"))));
    c.works = TRY(s.int32("works"));
    r.has_parts = TRY(s.int64("parts")) > 0;
    c.cover = TRY(poster_ref(s, "cover_sha256", "cover_ext", false));
    if (c.cover) c.cover_mat = TRY(artwork_repo::read_mat(s, "mat_width", "mat_color"));
    c.poster = TRY(poster_ref(s, "sha256", "ext", true));
    return r;
}

// ---- collection titles

std::u32string decode(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) out += text::next_code_point(text, pos);
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) text::append_utf8(out, cp);
    return out;
}

std::size_t count_alphanumeric(std::u32string_view text) {
    std::size_t n = 0;
    for (char32_t cp : text)
        if (text::is_alphanumeric(cp)) ++n;
    return n;
}

constexpr std::array<std::string_view, 17> kTrailingSmallWords = {
    "a", "an", "of", "de", "du", "et", "la", "le", "and", "the", "des", "les", "der", "die", "das", "und", "von"};

} // namespace

namespace {

// What a query selects: conditions on the edition `e` alone, beside the lead-work join.
struct Selection {
    std::vector<std::string> conditions;
    std::optional<TextCondition> search; // apart from the conditions when asked for
    std::vector<NamedValue> binds;
    filters::FilterClause clause;
};

Result<Selection> selection(Database& db, const EditionQuery& query, const Hits& hits, bool search_apart = false) {
    Selection out;
    out.conditions = {"e.deleted_at IS NULL", "e.on_shelf = 1"};
    if (query.filters.ownerships.empty())
        out.conditions.emplace_back("(e.deleted_at IS NULL AND e.ownership IN ('owned', 'lent'))");
    out.clause = filters::where_clause(query.filters);
    const auto& clause = out.clause;
    out.conditions.insert(out.conditions.end(), clause.edition_conditions.begin(), clause.edition_conditions.end());
    // Work filters hold through any work of the edition, not only the lead one.
    if (!clause.work_conditions.empty())
        out.conditions.push_back("EXISTS (SELECT 1 FROM edition_item i JOIN work iw ON iw.id = i.work_id"
                                 " JOIN work w ON w.id = iw.root_id WHERE i.edition_id = e.id AND w.deleted_at IS NULL AND " +
                                 filters::join_and(clause.work_conditions) + ")");
    out.binds = {{":lang", query.title_language}};
    if (auto text = TRY(text_condition(db, query.search, hits, out.binds))) {
        if (search_apart) out.search = std::move(*text);
        else out.conditions.push_back(text->whole());
    }
    return out;
}

Result<Statement> prepared(Database& db, const Selection& s, const std::string& sql) {
    auto statement = TRY(db.prepare(sql));
    for (const auto& b : s.binds) TRY(bind_present(statement, b));
    TRY(filters::bind_params(statement, s.clause.params));
    return statement;
}

bool blank(const std::optional<std::string>& search) { return !search || text::trim(*search).empty(); }

} // namespace

Result<std::vector<EditionId>> edition_ids(Database& db, const EditionQuery& query) {
    // The set of editions comes from SQL without an order (or, unfiltered, from the order itself);
    // the kept order of every live edition with a live lead work puts it in order.
    library_cache::EditionOrder& order = *TRY(library_cache::edition_order(db, query.title_language));
    std::vector<char> selected(order.size(), 0);
    LibraryFilters none;
    none.outside_collection = query.filters.outside_collection;
    if (query.filters == none && blank(query.search)) {
        for (std::uint32_t i = 0; i < selected.size(); ++i) selected[i] = order.plainly_shown(i, none.outside_collection);
    } else {
        // Alone among the work filters, the collection's is a flag of the order: the statement then
        // needs no subquery per edition.
        EditionQuery q = query;
        q.filters.outside_collection = true;
        const bool inside_only = !query.filters.outside_collection && filters::where_clause(q.filters).work_conditions.empty();
        // A search's two sides read apart, each edition marked by either: its words' side is then
        // found from the editions of its hits (or publishers) rather than tried on every edition.
        // The hits and both sides are read in one savepoint: of one state, as one statement would be.
        const auto read = [&]() -> Result<void> {
            const Selection s = TRY(selection(db, inside_only ? q : query, Hits{&order}, true));
            std::vector<std::vector<std::string>> reads = {s.conditions};
            if (s.search) {
                reads.front().push_back("(" + s.search->code_or_label + ")");
                if (s.search->words) reads.push_back(s.conditions), reads.back().push_back(*s.search->words);
            }
            for (const auto& conditions : reads) {
                auto statement =
                    TRY(prepared(db, s, "SELECT e.rowid FROM edition e WHERE " + filters::join_and(conditions)));
                while (TRY(statement.step())) {
                    for (const auto i : order.by_rowid(TRY(statement.int64(0))))
                        selected[i] = !inside_only || order.inside_collection(i);
                }
            }
            return {};
        };
        if (blank(query.search)) TRY(read());
        else TRY(with_savepoint(db, "shelf_search", read));
    }
    return order.ordered(selected, query.sort, query.descending);
}

Result<std::vector<EditionId>> sorted_edition_ids(Database& db, const EditionQuery& query) {
    const Selection s = TRY(selection(db, query, Hits{}));
    auto statement =
        TRY(prepared(db, s, "SELECT e.id FROM edition e" + std::string(kLeadWork) + " WHERE w.deleted_at IS NULL AND " +
                                filters::join_and(s.conditions) + " ORDER BY " + order_clause(query.sort, query.descending)));
    std::vector<EditionId> out;
    while (TRY(statement.step())) out.push_back(TRY(rows::id_at_0<EditionId>(statement)));
    return out;
}

Result<std::vector<EditionCard>> edition_cards(Database& db, std::span<const EditionId> ids,
                                               std::string_view title_language) {
    std::vector<CardRow> rows;
    {
        auto statement = TRY(db.prepare(card_sql()));
        TRY(statement.bind_all({json_string_list(ids), title_language}));
        while (TRY(statement.step())) rows.push_back(TRY(card_from_row(statement)));
    }
    std::vector<EditionCard> out;
    out.reserve(rows.size());
    for (auto& [card, has_parts] : rows) {
        if (card.works == 1 && has_parts) {
            const auto parts = TRY(titles(db, part_titles_sql(), card.id, title_language));
            card.title += " \u2014 " + joined(parts, ", ");
        } else if (card.works >= 2) {
            const auto works = TRY(titles(db, work_titles_sql(), card.id, title_language));
            auto shared = collection_title(works);
            card.title = shared ? std::move(*shared) : joined(works, "; ");
        }
        out.push_back(std::move(card));
    }
    return out;
}

std::optional<std::string> collection_title(std::span<const std::string> titles) {
    if (titles.empty()) return std::nullopt;
    std::vector<std::u32string> all;
    for (const auto& t : titles) all.push_back(decode(t));

    std::u32string prefix = all.front();
    for (const auto& t : all) {
        std::size_t n = 0;
        while (n < prefix.size() && n < t.size() && prefix[n] == t[n]) ++n;
        prefix.resize(n);
    }

    // A prefix that ends inside a word loses that partial word and the separator before it.
    for (const auto& t : all) {
        if (t.size() > prefix.size() && text::is_alphanumeric(t[prefix.size()])) {
            std::size_t cut = 0;
            for (std::size_t i = prefix.size(); i > 0; --i)
                if (!text::is_alphanumeric(prefix[i - 1])) {
                    cut = i - 1;
                    break;
                }
            prefix.resize(cut);
            break;
        }
    }

    for (std::u32string_view separator : {std::u32string_view(U":"), std::u32string_view(U" \u2014 "),
                                          std::u32string_view(U" \u2013 "), std::u32string_view(U" - ")}) {
        if (const auto at = prefix.rfind(separator); at != std::u32string::npos) {
            prefix.resize(at);
            break;
        }
    }

    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t cp : prefix) {
        if (text::is_white_space(cp)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += cp;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    auto is_small = [](const std::u32string& w) {
        const std::string lower = text::to_lower(encode(w));
        for (auto small : kTrailingSmallWords)
            if (lower == small) return true;
        return false;
    };
    while (!words.empty() && is_small(words.back())) words.pop_back();

    std::u32string result;
    for (const auto& w : words) {
        if (!result.empty()) result += U' ';
        result += w;
    }
    const std::u32string_view strip = U",-.;\u2013\u2014";
    while (!result.empty() && strip.find(result.back()) != std::u32string_view::npos) result.pop_back();
    const std::string out(text::trim(encode(result)));
    if (count_alphanumeric(decode(out)) < 3) return std::nullopt;
    return out;
}

} // namespace catalog_core::db::shelf_repo
