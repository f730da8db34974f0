#pragma once
// Opening a library's database: the file or an in-memory one, a safety copy before migrating an
// older file, the migrations; and the database-wide services (integrity check, compact copy).
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"

namespace catalog_core::db {

// Opens or creates the file (and its missing folders), sets WAL and synchronous NORMAL, copies an
// older database aside, then migrates it. A database newer than this program is refused untouched.
Result<Database> open_and_migrate(const std::filesystem::path& path);
inline Result<Database> open(const std::filesystem::path& path) { return open_and_migrate(path); }

// An empty database in memory with the whole schema.
Result<Database> open_memory();

// "PRAGMA integrity_check": "ok", or "db.corrupted" with the first line of the report.
Result<void> integrity_check(Database& db);
// "PRAGMA quick_check": the same but for the agreement of indexes with their tables, in a fraction of
// the time; for a database this program has just written in one transaction.
Result<void> quick_check(Database& db);

// A compact, consistent copy of the open database at `target`, replacing what is there.
Result<void> vacuum_into(Database& db, const std::filesystem::path& target);
// "VACUUM INTO ?1" with the target bound as text; the target must not exist.
Result<void> vacuum_copy(Database& db, const std::filesystem::path& target);
// Every page of `from` written into `into` in one step of SQLite's online backup, as one
// transaction of `into`.
Result<void> copy_pages(Database& from, Database& into);

// The name of the copy made before migrating the database at `database_path`:
// "{stem}.before-v44.db" beside it.
std::filesystem::path copy_before_migration_path(const std::filesystem::path& database_path);

struct CopyBeforeMigration {
    std::uint32_t version;
    std::filesystem::path path;
};

// The files of `folder` named `prefix`, an unsigned 32-bit decimal number (a "+" allowed), ".db",
// in listing order. Entries that cannot be read or whose names do not fit are skipped; only a
// folder that cannot be listed is an error.
Result<std::vector<CopyBeforeMigration>> list_copies_before_migration(const std::filesystem::path& folder,
                                                                     std::string_view prefix);

// How many copies made before migrations are kept beside a database.
inline constexpr std::size_t kCopiesKept = 3;

} // namespace catalog_core::db
