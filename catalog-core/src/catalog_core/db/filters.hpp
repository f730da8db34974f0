#pragma once
// The library filter builder: a LibraryFilters record turned into SQL conditions on a root work `w`
// and an edition `e`, with named parameters ":f0", ":f1", ... Values never enter the SQL text: a
// list is bound as one JSON array text and read with json_each. Also the title choice and title sort
// key fragments over the sort columns of a work `w`.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/library_query.hpp"

namespace catalog_core::db::filters {

struct FilterParam {
    std::string name; // ":f" and its index in the list
    std::variant<std::int64_t, std::string> value;
    bool operator==(const FilterParam&) const = default;
};

struct FilterClause {
    std::vector<std::string> work_conditions;    // on `w`, to be joined with " AND "
    std::vector<std::string> edition_conditions; // on `e`, to be joined with " AND "
    std::vector<FilterParam> params;             // in binding order
    bool operator==(const FilterClause&) const = default;
};

// Cannot fail; numbering restarts at ":f0" on every call. So far only the outside-collection switch
// and the ownerships give conditions.
FilterClause where_clause(const LibraryFilters& filters);

// Binds every parameter by name.
Result<void> bind_params(Statement& statement, std::span<const FilterParam> params);

// An SQL fragment written in the code (a column, an alias, a parameter name): only a literal
// compiles, so no outside text can reach the statements built from it.
class SqlFragment {
public:
    template <std::size_t N>
    consteval SqlFragment(const char (&text)[N]) : text_(text, N - 1) {}
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// The title a work `w` shows: its original when its main title is 'original', else the title row
// the main title names, else its first localized title in `language`, else `fallback`.
std::string title_choice_sql(SqlFragment fallback, SqlFragment title_column, SqlFragment language);

// The title sort key of `w`: its own sort key, else the title choice over the sort columns with the
// language bound to ":lang".
std::string title_sort_expr();

// " AND " between the conditions; the empty text for none.
std::string join_and(std::span<const std::string> conditions);

} // namespace catalog_core::db::filters
