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

// The editions holding more than one distinct live root work, without a pass per edition.
inline constexpr std::string_view kSeveralWorks =
    "SELECT c.edition_id FROM (SELECT edition_id FROM edition_item"
    " GROUP BY edition_id HAVING count(*) > 1) c"
    " JOIN edition_item i ON i.edition_id = c.edition_id"
    " JOIN work o ON o.id = i.work_id"
    " WHERE o.deleted_at IS NULL"
    " GROUP BY c.edition_id HAVING count(DISTINCT o.root_id) > 1";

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

// Cannot fail; numbering restarts at ":f0" on every call. The work conditions come in field order,
// then the edition conditions; the statement text depends on which fields are set (and on the
// entries of the lists that become alternatives), never on the values of a list.
FilterClause where_clause(const LibraryFilters& filters);

// The works-mode form: the work conditions, and when there are edition conditions one more work
// condition that holds when a single live edition holding `w` (or a season or an episode under it)
// meets them all at once.
struct WorkConditions {
    std::vector<std::string> conditions; // on `w`, to be joined with " AND "
    std::vector<FilterParam> params;
    bool operator==(const WorkConditions&) const = default;
};
WorkConditions work_conditions(const LibraryFilters& filters);

// Binds every parameter by name; a name the statement does not hold is skipped, so that one set of
// parameters serves the several shapes of a statement.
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
