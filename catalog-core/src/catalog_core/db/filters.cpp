#include "catalog_core/db/filters.hpp"

#include <utility>

namespace catalog_core::db::filters {

namespace {

// Appends parameters under the next names and writes the fragments that read them.
class Builder {
public:
    // One text parameter holding the JSON array of the texts; answers "(SELECT value FROM
    // json_each(:fN))".
    std::string list(std::span<const std::string> texts) {
        return "(SELECT value FROM json_each(" + bind(json_string_list(texts)) + "))";
    }

    template <TabledEnum E>
    std::string enum_list(std::span<const E> values) {
        std::vector<std::string> texts;
        texts.reserve(values.size());
        for (E v : values) texts.emplace_back(enum_text(v));
        return list(texts);
    }

    // A lone value; answers its parameter name.
    std::string bind(std::variant<std::int64_t, std::string> value) {
        std::string name = ":f" + std::to_string(clause.params.size());
        clause.params.push_back({name, std::move(value)});
        return name;
    }

    FilterClause clause;
};

} // namespace

FilterClause where_clause(const LibraryFilters& f) {
    Builder b;
    auto& work = b.clause.work_conditions;
    auto& edition = b.clause.edition_conditions;

    if (!f.outside_collection) work.emplace_back("w.outside_collection = 0");

    if (!f.ownerships.empty()) edition.push_back("e.ownership IN " + b.enum_list<Ownership>(f.ownerships));

    return std::move(b.clause);
}

Result<void> bind_params(Statement& statement, std::span<const FilterParam> params) {
    for (const auto& p : params)
        TRY(std::visit([&](const auto& v) { return statement.bind(p.name, Param(v)); }, p.value));
    return {};
}

std::string title_choice_sql(SqlFragment fallback, SqlFragment title_column, SqlFragment language) {
    const std::string f(fallback.text());
    const std::string c(title_column.text());
    return "CASE WHEN w.main_title = 'original' THEN " + f + " ELSE COALESCE(" + "(SELECT t." + c +
           " FROM work_title t WHERE t.id = w.main_title AND t.work_id = w.id), " + "(SELECT t." + c +
           " FROM work_title t WHERE t.work_id = w.id AND t.kind = 'localized' AND t.language_code = " +
           std::string(language.text()) + " ORDER BY t.position LIMIT 1), " + f + ") END";
}

std::string title_sort_expr() { return "COALESCE(w.sort_as_key, " + title_choice_sql("w.sort_title", "sort_title", ":lang") + ")"; }

std::string join_and(std::span<const std::string> conditions) {
    std::string out;
    for (const auto& c : conditions) {
        if (!out.empty()) out += " AND ";
        out += c;
    }
    return out;
}

} // namespace catalog_core::db::filters
