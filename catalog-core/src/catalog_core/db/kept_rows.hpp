#pragma once
// Helpers of the memory that follows this connection's row changes (the census, the value lists):
// maps by text id, reading texts without copies, and noting the texts of a changed row.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog_core/db/database.hpp"

namespace catalog_core::db::kept_rows {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// A text column of the current row without a copy, valid until the next step; NULL is nullopt and
// any other value the reader's error.
Result<std::optional<std::string_view>> text_at(const Statement& s, int column);
// The same, NULL being an error too.
Result<std::string_view> text_of(const Statement& s, int column);

// The position of a column in its table, -1 when the table has none.
Result<int> column_of(Database& db, std::string_view table, std::string_view column);

// "[1,2,3]", for json_each.
std::string rowid_list(std::span<const std::int64_t> rowids);

// Sorted and distinct.
void settle(std::vector<std::int64_t>& rowids);

// The old and new text of one column of the row the pre-update hook reports, appended to `into`;
// false when the table has no such column (column < 0).
bool note_texts(sqlite3* db, int op, int column, std::vector<std::string>& into);

} // namespace catalog_core::db::kept_rows
