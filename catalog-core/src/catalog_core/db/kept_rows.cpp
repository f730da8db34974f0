// The pre-update hook is declared by sqlite3.h only when asked for; Debian's SQLite has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "catalog_core/db/kept_rows.hpp"

#include <algorithm>

namespace catalog_core::db::kept_rows {

// The type is checked before the text is asked for, because sqlite3_column_text would quietly turn
// a number into text. For other types the error is the one s.text() reports.
Result<std::optional<std::string_view>> text_at(const Statement& s, int column) {
    const int type = sqlite3_column_type(s.handle(), column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) return fail(s.text(column).error());
    // The text is fetched before its byte count, so that the count belongs to the UTF-8 form; a
    // text with embedded zero bytes keeps its full length.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), column));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s.handle(), column)));
}

Result<std::string_view> text_of(const Statement& s, int column) {
    auto t = TRY(text_at(s, column));
    if (!t) return fail(s.text(column).error());
    return *t;
}

Result<int> column_of(Database& db, std::string_view table, std::string_view column) {
    auto s = TRY(db.prepare("SELECT cid FROM pragma_table_info(?1) WHERE name = ?2"));
    TRY(s.bind_all({table, column}));
    if (!TRY(s.step())) return -1;
    return s.int32(0);
}

// A size above 1 means something follows the bracket, so 4 and 7 give "[4,7]" and an empty span
// gives "[]".
std::string rowid_list(std::span<const std::int64_t> rowids) {
    std::string list = "[";
    for (auto r : rowids) list += (list.size() > 1 ? "," : "") + std::to_string(r);
    return list + "]";
}

void settle(std::vector<std::int64_t>& rowids) {
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
}

namespace {

void note_text(sqlite3_value* value, std::vector<std::string>& into) {
    if (!value || sqlite3_value_type(value) != SQLITE_TEXT) return;
    into.emplace_back(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                      static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

} // namespace

// An update notes both texts, even when they are equal: a row moved from one owner to another must
// mark both. An insert has no old row and a delete no new one; values that are not text are passed
// over.
bool note_texts(sqlite3* db, int op, int column, std::vector<std::string>& into) {
    if (column < 0) return false;
    sqlite3_value* value = nullptr;
    if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, column, &value) == SQLITE_OK) note_text(value, into);
    value = nullptr;
    if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, column, &value) == SQLITE_OK) note_text(value, into);
    return true;
}

} // namespace catalog_core::db::kept_rows
