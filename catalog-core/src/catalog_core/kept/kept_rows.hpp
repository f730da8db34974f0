#pragma once
// Helpers of the memory that follows this connection's row changes (the census):
// maps by text id, reading texts without copies, and noting the texts of a changed row.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/kept/library_cache.hpp"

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

// The rows of one statement read to its end, their texts held: what a pass read on another
// connection hands back.
class Rows {
public:
    static Result<Rows> read(Statement& s);

    std::size_t size() const { return rows_; }
    bool is_null(std::size_t row, int column) const { return cell(row, column).type == SQLITE_NULL; }
    // A text, nullopt for NULL; any other value is the reader's error.
    Result<std::optional<std::string_view>> text_at(std::size_t row, int column) const;
    // The same, NULL being an error too.
    Result<std::string_view> text_of(std::size_t row, int column) const;
    // An integer (NULL or any other value is an error).
    Result<std::int64_t> int64(std::size_t row, int column) const;
    Result<std::int32_t> int32(std::size_t row, int column) const;
    int type(std::size_t row, int column) const { return cell(row, column).type; }
    // Any value as SQLite gives it as text, NULL as empty; an integer's digits are put in `scratch`.
    std::string_view shown(std::size_t row, int column, std::string& scratch) const;

private:
    struct Cell {
        std::int64_t value = 0; // the integer, or where the text starts
        std::uint32_t size = 0;
        int type = SQLITE_NULL;
    };
    const Cell& cell(std::size_t row, int column) const {
        return cells_[row * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
    }
    int columns_ = 0;
    std::size_t rows_ = 0;
    std::vector<Cell> cells_;
    std::string texts_;
};

// (name, value) pairs for statements, each given only to a statement that names it.
using Binds = std::vector<std::pair<std::string, Param>>;
Result<void> bind_named(Statement& s, const Binds& binds);

// Every statement read to its end, in order, with `binds` (name, value) given to each statement
// that names them. `at_once` on a connection with a file, outside a transaction: read at once on
// read-only connections of their own (at most `threads`), whose reads all begin before any runs
// while nothing can have been committed in between (the caller holds the catalogue lock; a commit
// from elsewhere meanwhile makes them be read again here). Otherwise one after the other on `db`,
// inside a savepoint when no transaction is open, so that they too see one state.
Result<std::vector<Rows>> read_all(Database& db, std::span<const std::string> statements, const Binds& binds,
                                   bool at_once, std::size_t threads = 4);

// The same, each statement's rows handed to `take` in order on this thread as soon as they are
// read, while the later ones are still being read. Rows read at once that turn out not to be of one
// state are handed again from the first statement, `again` called before.
using Take = std::function<Result<void>(std::size_t, Rows&)>;
Result<void> read_each(Database& db, std::span<const std::string> statements, const Binds& binds, bool at_once,
                       const Take& take, const std::function<void()>& again, std::size_t threads = 4);

// The rows of one statement one at a time, as a reader steps it or from rows read before, each
// value read as Rows reads it; a text is valid until the next row.
class Cursor {
public:
    // `utf8`: the database keeps its texts in UTF-8, and a text is read as it stands in the row
    // rather than copied to be ended by a NUL.
    explicit Cursor(Statement& statement, bool utf8 = false) : statement_(&statement), utf8_(utf8) {}
    explicit Cursor(const Rows& rows) : rows_(&rows) {}

    // Moves to the next row; false after the last.
    Result<bool> next();
    // Every row at once instead, held (before the first next).
    Result<Rows> rows();
    bool is_null(int column) const { return type(column) == SQLITE_NULL; }
    int type(int column) const;
    Result<std::int64_t> int64(int column) const;
    Result<std::int32_t> int32(int column) const;
    Result<std::optional<std::string_view>> text_at(int column) const;
    Result<std::string_view> text_of(int column) const;
    std::string_view shown(int column, std::string& scratch) const;
    // The statement a reader may step and read itself, with fewer calls than through the cursor:
    // null when the cursor reads rows read before, or texts not kept in UTF-8.
    Statement* own_statement() const { return utf8_ ? statement_ : nullptr; }

private:
    std::string_view text_here(int column) const;

    Statement* statement_ = nullptr;
    bool utf8_ = false;
    std::vector<int> types_; // of the statement's current row, read before any value
    const Rows* rows_ = nullptr;
    std::size_t row_ = 0; // the current row of rows_, plus one
};

// The rows of a cursor's own statement (Cursor::own_statement) read as the cursor reads them, with
// the same checks, where the calls can be made inline: a parse written for either serves both.
struct StepRow {
    explicit StepRow(Statement& statement) : s(statement), h(statement.handle()) {}
    Result<bool> next() { return s.step(); }
    bool is_null(int column) const { return sqlite3_value_type(value_at(column)) == SQLITE_NULL; }
    Result<std::int64_t> int64(int column) const {
        sqlite3_value* v = value_at(column);
        if (sqlite3_value_type(v) != SQLITE_INTEGER)
            return fail(CatalogError::database("column " + std::to_string(column) + " is not an integer"));
        return sqlite3_value_int64(v);
    }
    Result<std::int32_t> int32(int column) const {
        const std::int64_t v = TRY(int64(column));
        if (v < INT32_MIN || v > INT32_MAX)
            return fail(CatalogError::database("integer " + std::to_string(v) + " out of range at index " +
                                               std::to_string(column)));
        return static_cast<std::int32_t>(v);
    }
    Result<std::string_view> text_of(int column) const {
        sqlite3_value* v = value_at(column);
        if (sqlite3_value_type(v) != SQLITE_TEXT)
            return fail(CatalogError::database("column " + std::to_string(column) + " is not a text"));
        const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
        return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
    }
    // The column's value as the row holds it, valid until the next row: its type, bytes and
    // number read from it cost one call of the statement's instead of one each. It is SQLite's
    // unprotected value, held under no mutex: sound while one thread at a time steps the statement.
    sqlite3_value* value_at(int column) const { return sqlite3_column_value(h, column); }

    Statement& s;
    sqlite3_stmt* h;
};

// As read_each, each statement's rows read through a cursor by `parse` instead, on the thread that
// reads them (at once with the others) and as they are stepped, without holding them: it must
// touch nothing but what belongs to that statement. `take` then gets them empty. Only the first
// `parsed` statements are parsed; the rest are handed read, as read_each hands them.
using Parse = std::function<Result<void>(std::size_t, Cursor&)>;
Result<void> parse_each(Database& db, std::span<const std::string> statements, const Binds& binds, bool at_once,
                        const Parse& parse, const Take& take, const std::function<void()>& again,
                        std::size_t threads = 4, std::size_t parsed = SIZE_MAX);

// The statements of one reading and what they are given, as read_all takes them.
struct Reading {
    std::vector<std::string> statements;
    Binds binds;
};

// Read-only connections to the database file `file`, opened at once with its schema read and no
// read begun: opening one is most of a reader's cost (the whole schema is parsed), which a caller
// pays here without the catalogue lock and hands to Ahead::begin. None when `file` is empty.
std::vector<Database> open_readers(const std::string& file, std::size_t count);

// Readings made ahead without the catalogue lock, for memory that would otherwise be made by a long
// first reading under it: readers whose reads begin while the lock is held (`begin`), read while it
// is not (`read`), and the rows offered, under the lock again, to the next read_all of the same
// statements on that connection, provided nothing was written in between (`offer`). A read_all of
// the same statements asked meanwhile, the connection still as it was, waits for the reading ahead
// and takes its rows instead of reading again.
class Ahead {
public:
    // None on a connection without a file or inside a transaction. `opened`: readers from
    // open_readers, begun here (their reads begin now, under the caller's lock, whenever they were
    // opened); those of another file are closed, and what is missing of `threads` is opened here.
    static Result<std::optional<Ahead>> begin(Database& db, std::vector<Reading> readings, std::size_t threads = 4,
                                              std::vector<Database> opened = {});
    Ahead(Ahead&&) noexcept;
    Ahead& operator=(Ahead&&) noexcept;
    ~Ahead();

    // `stop`, once set, interrupts the reads (an error then).
    Result<void> read(const std::atomic<bool>* stop = nullptr);
    // The rows of one reading, for the caller to make memory of its own with; none when a read_all
    // took them meanwhile. A reading claimed is not offered.
    std::vector<Rows>* claim(std::size_t reading);
    // False, and nothing offered, when `db` was written or another connection committed since begin.
    Result<bool> offer(Database& db);
    // The state the readers read.
    const library_cache::WriteStamp& stamp() const;

    struct Flight;

private:
    Ahead() = default;
    std::vector<Database> readers_;
    std::shared_ptr<Flight> flight_;
};

// Rows of `reading` read by a caller along with its own, offered in the same way as of the state
// `db` is in now.
Result<void> offer(Database& db, Reading reading, std::vector<Rows> rows);

// Drops what was offered and not taken.
void drop_offered(Database& db);

// Whether memory made at `then` cannot follow the changes noted since and is made afresh: the hook
// was lost, too much was noted, or another connection committed.
inline bool must_remake(bool heard, bool overflow, const library_cache::WriteStamp& then,
                        const library_cache::WriteStamp& now) {
    return !heard || overflow || then.changes < 0 || then.data_version != now.data_version;
}

// The condition of range k of `parts` of the table's rowids, its bounds worked out by the reader
// from the table it reads, so that the statement's text stays the same whatever the table holds:
// the first and the last range open, so that every row is in exactly one, and the ranges in rowid
// order. Empty (every row) for fewer than two parts.
std::string rowid_range(std::string_view table, int k, int parts);

// "[1,2,3]", for json_each.
std::string rowid_list(std::span<const std::int64_t> rowids);

// Sorted and distinct.
void settle(std::vector<std::int64_t>& rowids);

// The old and new text of one column of the row the pre-update hook reports, appended to `into`;
// false when the table has no such column (column < 0).
bool note_texts(sqlite3* db, int op, int column, std::vector<std::string>& into);

} // namespace catalog_core::db::kept_rows
