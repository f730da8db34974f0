#pragma once
// The generic row writer: the merged rows of a unit land in the catalogue's tables, rows the
// merged state no longer has leave them, and only what differs is written. Tables and columns come
// from UNIT_TABLES and the database's own schema; every statement runs in the caller's
// transaction, whose deferred foreign keys let rows refer to units written later.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/sync_repo.hpp"

namespace catalog_core::sync_repo {

// `rows` are the merged state's live rows; empty rows remove the unit from the tables.
Result<void> apply_unit_rows(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view id,
                             const UnitRows& rows);
// The same over `current`, the unit's rows as the tables hold them now, already known.
Result<void> apply_unit_rows_over(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view id,
                                  const UnitRows& rows, UnitRows current);
// Deletes the rows whose key columns hold the values of `values` (NULL where it has none).
Result<void> delete_row(db::Database& db, std::span<const std::string> key, std::string_view table, const ValueMap& values);
// Writes one value into one row; false when the table, key or column does not fit, or no row changed.
Result<bool> restore_value(db::Database& db, const SyncSchema& schema, std::string_view table, std::string_view row_key,
                           std::string_view column, const nlohmann::json& value);
Result<std::optional<std::string>> unit_title(db::Database& db, UnitKind kind, std::string_view id);

// ---- fragments of the generated statements, shared with the duplicate and orphan repairs
// "a", "b"
std::string column_list(std::span<const std::string> columns);
// ?1, ?2
std::string placeholder_list(std::size_t count);
// "a" IS ?s AND "b" IS ?s+1
std::string condition_list(std::span<const std::string> columns, std::size_t start);
// Binds the values as ?1, ?2, ... and steps to the end.
Result<void> execute_with(db::Statement& statement, std::span<const SqlValue> values);
Result<void> execute_with(db::Statement& statement, std::span<const db::Param> params);
// The entry of a listed table; none for a table that is not synced.
const UnitTable* unit_table(std::string_view table);
const TableInfo& table_of(const SyncSchema& schema, std::string_view table);

} // namespace catalog_core::sync_repo
