#pragma once
// The sync engine's statements: the schema of the synchronised tables, the generic reading of a
// unit's rows, the conversions between SQL and JSON values, the sync_state key store and the
// readers of the other sync tables. Everything runs inside the caller's transaction.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "catalog_core/db/change_tracking.hpp"
#include "catalog_core/db/database.hpp"

namespace catalog_core::sync_repo {

struct TableInfo {
    std::vector<std::string> columns; // in the table's column order
    std::vector<std::size_t> by_name; // the columns' places in byte order of their names
    std::vector<std::string> key;     // primary-key columns in key order; all columns without one
    bool has_primary_key = false;
    std::string unit_select; // the statement that reads one unit's rows of the table
    // The writer's statements by the set of columns they write (bit i: columns[i]), made once each:
    // the upserts, and the plain inserts of rows the unit did not have.
    mutable std::unordered_map<std::uint64_t, std::string> upserts;
    mutable std::unordered_map<std::uint64_t, std::string> inserts;
};

struct ForeignKeyInfo {
    std::string from;
    std::string table;
    std::string to; // "id" when the reference names no column
    std::string on_delete;
    std::string child; // the listed table that holds the reference
};

// What the database says of the synchronised tables.
struct SyncSchema {
    std::map<std::string, TableInfo, std::less<>> tables;
    std::vector<ForeignKeyInfo> foreign_keys; // tables in list order
};

// Column name to value.
using ValueMap = std::map<std::string, nlohmann::json>;
// Table to row key to values: the current rows of one unit.
using UnitRows = std::map<std::string, std::map<std::string, ValueMap>>;

// One SQL value to bind, owning its text or bytes.
struct SqlValue {
    std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::byte>> value;
    db::Param param() const;
    friend bool operator==(const SqlValue&, const SqlValue&) = default;
};

Result<SyncSchema> table_info(db::Database& db);
Result<UnitRows> unit_rows(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view id);

// A unit's rows as SQLite gave them, copied out so that another thread makes them into UnitRows.
struct CopiedRows {
    struct Value {
        int type; // SQLite's
        std::int64_t integer;
        double real;
        std::size_t at, size; // text or blob bytes in `bytes`
    };
    struct Table {
        std::string_view name;
        const TableInfo* info;
        std::size_t rows;
    };
    std::vector<Table> tables; // those with rows, in the kind's table order
    std::vector<Value> values; // row after row, table after table
    std::string bytes;

    bool empty() const { return tables.empty(); }
    // What UnitRowsReader::rows gives for the same rows.
    UnitRows rows() const;
};

// The rows of many units of one kind: one statement per table walks it in the order of the units'
// ids, so that asking for ids in ascending byte order reads every table once. An id asked after a
// greater one is read on its own with unit_rows. The statements stay open between calls; the
// caller writes no table of the kind meanwhile.
class UnitRowsReader {
public:
    static Result<UnitRowsReader> open(db::Database& db, const SyncSchema& schema, UnitKind kind);
    Result<UnitRows> rows(std::string_view id);
    // The rows of `id` copied into `out`; false, with nothing read, for an id not above the last.
    Result<bool> copy(std::string_view id, CopiedRows& out);

private:
    struct Cursor {
        std::string_view table;
        const TableInfo* info = nullptr;
        db::Statement statement;
        bool more = false; // a row is ready
    };
    UnitRowsReader(db::Database& db, const SyncSchema& schema, UnitKind kind) : db_(&db), schema_(&schema), kind_(kind) {}
    // Each table's rows of `id` to `row`, then the table to `done`.
    Result<void> walk(std::string_view id, const std::function<void(Cursor&)>& row, const std::function<void(Cursor&)>& done);

    db::Database* db_;
    const SyncSchema* schema_;
    UnitKind kind_;
    std::vector<Cursor> cursors_;
    std::optional<std::string> last_;
};

// The compact JSON array of the key values: the name of a row inside its table.
std::string row_key(std::span<const nlohmann::json> values);
// Text that is not UTF-8 is mended, non-finite reals are null, a BLOB is {"blob": hex}.
nlohmann::json sql_to_json(sqlite3_value* value);
SqlValue json_to_sql(const nlohmann::json& value);

// The root row's values (root table, key [id]), or none.
std::optional<ValueMap> root_row(UnitKind kind, std::string_view id, const UnitRows& rows);
std::vector<SqlValue> row_params(std::span<const std::string> columns, const ValueMap& values);
std::vector<SqlValue> row_params_or_null(std::span<const std::string> columns, const ValueMap& values);

// ---- the sync_state key store
Result<std::optional<std::string>> state(db::Database& db, std::string_view key);
// Rest of the key (the prefix taken off) to value, for every key that begins with the prefix.
Result<std::map<std::string, std::string>> state_prefix(db::Database& db, std::string_view prefix);
Result<void> set_state(db::Database& db, std::string_view key, std::string_view value);
Result<void> delete_state_prefix(db::Database& db, std::string_view prefix);
Result<void> note_unit(db::Database& db, UnitKind kind, std::string_view id, std::int64_t changed_at);

// ---- the other sync tables
struct ChangedUnit {
    UnitKind kind;
    std::string id;
    std::int64_t changed_at = 0;
    friend bool operator==(const ChangedUnit&, const ChangedUnit&) = default;
};
struct UnitName {
    UnitKind kind;
    std::string id;
    friend bool operator==(const UnitName&, const UnitName&) = default;
};
struct BaseRow {
    UnitKind kind;
    std::string id;
    std::vector<std::byte> state;
};
struct OutboxRow {
    std::int64_t seq = 0;
    std::vector<std::byte> data;
};
struct LogRow {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string event;
    std::optional<UnitKind> kind; // none for a text that is no kind's name
    std::string unit;
    nlohmann::json detail; // null when the stored text is not JSON
};

// In (kind, id) order; rows of an unknown kind are skipped.
Result<std::vector<ChangedUnit>> changed_units(db::Database& db);
Result<std::vector<UnitName>> pending_units(db::Database& db);
// none: no pending row; a pending row with a NULL `before` is a unit new on this device.
Result<std::optional<std::optional<std::string>>> pending_before(db::Database& db, UnitKind kind, std::string_view id);
Result<std::optional<std::vector<std::byte>>> base_state(db::Database& db, UnitKind kind, std::string_view id);
Result<std::vector<BaseRow>> base_rows(db::Database& db);
Result<std::vector<OutboxRow>> outbox(db::Database& db);
// Newest first.
Result<std::vector<LogRow>> log_rows(db::Database& db);

// Whether any unit is noted, pending or batched and not yet put.
Result<bool> has_pending(db::Database& db);

} // namespace catalog_core::sync_repo
