#pragma once
// The schema's numbered migrations and the runner that applies the pending ones at every opening.
#include <cstdint>
#include <span>
#include <string_view>

#include "catalog_core/db/database.hpp"

namespace catalog_core::db {

// The schema version this program writes: the number of migrations.
inline constexpr std::uint32_t kSchemaVersion = 45;

using DataStep = Result<void> (*)(Database&);

struct Migration {
    std::uint32_t number; // the schema version it produces
    std::string_view sql; // one script
    DataStep data_step;   // run after the SQL in the same transaction; may be null
    bool foreign_keys_off;
};

// The 45 migrations in order.
std::span<const Migration> migrations();

// The pragma user_version as an unsigned 32-bit number.
Result<std::uint32_t> schema_version(Database& db);

// Connection settings (foreign keys on, 128 cached statements, 5 s busy timeout), then every pending
// migration, then the change-tracking triggers and those of the value counts. A database newer than kSchemaVersion is refused
// unchanged with "db.schema_too_new".
Result<void> migrate(Database& db);

// Applies the pending migrations up to `target` only, with no settings and no triggers: for
// building a database of an older version.
Result<void> migrate_to(Database& db, std::uint32_t target);

// One migration in its own transaction, which also sets user_version; rolled back on failure.
Result<void> apply_migration(Database& db, const Migration& migration);

// The data steps of migrations 3, 25 and 32.
Result<void> m0003_backfill(Database& db);
Result<void> m0025_edition_form(Database& db);
Result<void> m0032_releases(Database& db);

} // namespace catalog_core::db
