#include "catalog_core/db/open.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include <sqlite3.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalog_core/db/log.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/settings_file.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"

namespace catalog_core::db {

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& database_path) {
    fs::path folder = database_path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::string stem_of(const fs::path& database_path) {
    std::string stem = utf8_lossy(database_path.stem().native());
    return stem.empty() ? std::string("catalog") : stem;
}

std::string prefix_of(const fs::path& database_path) { return stem_of(database_path) + ".before-v"; }

// What SQLite should see: a relative path is made explicit so that no name is taken for anything
// but a file.
std::string sqlite_path(const fs::path& path) {
    return path.is_relative() ? "./" + path.native() : path.native();
}

void prune_copies(const fs::path& folder, const std::string& prefix) {
    auto copies = list_copies_before_migration(folder, prefix);
    if (!copies) {
        log::warn("cannot list copies made before migrations", {{"err", copies.error().message()}});
        return;
    }
    std::stable_sort(copies->begin(), copies->end(),
                     [](const auto& a, const auto& b) { return a.version > b.version; });
    for (std::size_t i = kCopiesKept; i < copies->size(); ++i) {
        std::error_code ec;
        // never recursive: a folder of that name is left alone
        fs::remove((*copies)[i].path, ec);
        if (ec) log::warn("cannot remove an old copy", {{"path", (*copies)[i].path}, {"err", ec.message()}});
    }
}

void log_unreadable(const fs::path& folder, std::error_code ec) {
    log::warn("cannot read a folder entry", {{"path", folder}, {"err", ec.message()}});
}

// What identifies a database file between two openings, read on its open connection: the inode,
// the schema version and cookie and the number of pages. A migration that fails leaves the file in
// a state of its own; the next opening of that same file finds it again.
struct FileState {
    std::uint64_t inode = 0;
    std::uint32_t version = 0;
    std::int64_t schema_cookie = 0;
    std::int64_t pages = 0;
};

Result<FileState> state_of(Database& db, const fs::path& path) {
    FileState state;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) state.inode = static_cast<std::uint64_t>(st.st_ino);
    state.version = TRY(schema_version(db));
    state.schema_cookie = TRY(query_one(db, "PRAGMA schema_version", {}, int64_at_0)).value_or(0);
    state.pages = TRY(query_one(db, "PRAGMA page_count", {}, int64_at_0)).value_or(0);
    return state;
}

// Kept beside the database while a migration is unfinished: the copy made before it and the state
// the failed migration left the file in. Hidden, so that it does not travel when the library moves.
fs::path unfinished_record_path(const fs::path& database_path) {
    return folder_of(database_path) / ("." + stem_of(database_path) + ".unfinished-migration.json");
}

void note_unfinished(Database& db, const fs::path& database_path, const fs::path& copy) {
    const fs::path record = unfinished_record_path(database_path);
    auto state = state_of(db, database_path);
    if (!state) return; // without a record the next opening makes a copy of its own
    const nlohmann::json value = {{"copy", copy.filename().native()},   {"inode", state->inode},
                                  {"version", state->version},          {"schemaCookie", state->schema_cookie},
                                  {"pages", state->pages}};
    if (auto written = settings_file::replace(record, value.dump()); !written)
        log::warn("cannot note the unfinished migration", {{"path", record}, {"err", written.error().message()}});
}

void forget_unfinished(const fs::path& database_path) {
    std::error_code ignored;
    fs::remove(unfinished_record_path(database_path), ignored);
}

// The copy made before the failed migration of this same file, when the file is still as that
// migration left it.
std::optional<fs::path> copy_of_unfinished(Database& db, const fs::path& database_path) {
    auto text = settings_file::read_utf8(unfinished_record_path(database_path));
    if (!text || !*text) return std::nullopt;
    const auto value = nlohmann::json::parse(**text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;
    const auto copy = value.find("copy");
    if (copy == value.end() || !copy->is_string()) return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    const auto inode = number("inode");
    const auto version = number("version");
    const auto cookie = number("schemaCookie");
    const auto pages = number("pages");
    if (!inode || !version || !cookie || !pages) return std::nullopt;
    auto now = state_of(db, database_path);
    if (!now || static_cast<std::int64_t>(now->inode) != *inode || now->version != *version ||
        now->schema_cookie != *cookie || now->pages != *pages)
        return std::nullopt;
    const fs::path name(copy->get<std::string>());
    if (name.has_parent_path() || name.filename() != name) return std::nullopt;
    const fs::path path = folder_of(database_path) / name;
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return std::nullopt;
    return path;
}

// The copy goes to "{stem}.before-v44.db"; when that name is taken by a copy of another file (or an
// earlier state of this one), to the next free "{stem}.before-v44-{n}.db". No copy is replaced.
Result<fs::path> copy_before_migration(Database& db, const fs::path& database_path, std::uint32_t version) {
    const fs::path folder = folder_of(database_path);
    if (auto kept = copy_of_unfinished(db, database_path)) {
        // A retry after a failed migration must not put the half-migrated file in place of the original.
        log::info("kept the copy made before an earlier migration", {{"path", *kept}, {"found", version}});
        prune_copies(folder, prefix_of(database_path));
        return *kept;
    }
    const fs::path standard = copy_before_migration_path(database_path);
    fs::path partial_path = standard;
    partial_path += ".partial";
    std::error_code ignored;
    fs::remove(partial_path, ignored);
    TRY(vacuum_copy(db, partial_path));
    fs::path placed = standard;
    if (auto moved = numbered_files::move_without_replacing(partial_path, standard); !moved) {
        if (!moved.error().cause() || moved.error().cause()->code != EEXIST) return fail(moved.error());
        const std::string numbered = prefix_of(database_path) + std::to_string(kSchemaVersion) + "-";
        placed = TRY(numbered_files::move_to_next_free(partial_path, folder, numbered, ".db",
                                                       [&](std::error_code ec) { log_unreadable(folder, ec); }));
    }
    log::info("database copied before migration", {{"path", placed}, {"from", version}, {"to", kSchemaVersion}});
    prune_copies(folder, prefix_of(database_path));
    return placed;
}

// The first of the path and the folders above it that is a symbolic link to nothing.
std::optional<fs::path> dangling_link_at_or_above(const fs::path& path) {
    for (fs::path at = path; !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        if (fs::symlink_status(at, ec).type() == fs::file_type::symlink && !fs::exists(fs::status(at, ec))) return at;
        if (at == at.parent_path()) break;
    }
    return std::nullopt;
}

// An empty file where a database was is a damaged library, not a new one: a new file gets its first
// page at its first opening, when it is switched to WAL.
bool is_empty_database_file(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
    fs::path wal = path;
    wal += "-wal";
    struct stat wal_st{};
    return ::stat(wal.c_str(), &wal_st) != 0 || wal_st.st_size == 0;
}

// SQLite 3.40 reports "NULL value in T.C" for every row of a WITHOUT ROWID table whose NOT NULL
// column stands before a key column (work_studio: name before position), though no value is NULL.
// Such a report is checked against the table itself.
struct FalseReport {
    std::string_view report;
    std::string_view nulls_sql;
};
constexpr FalseReport kFalseReports[] = {
    {"NULL value in work_studio.name", "SELECT count(*) FROM work_studio WHERE name IS NULL"},
};

Result<bool> is_known_false_report(Database& db, std::string_view report) {
    for (const auto& known : kFalseReports) {
        if (known.report != report) continue;
        auto nulls = TRY(query_one(db, known.nulls_sql, {}, int64_at_0));
        return nulls.value_or(0) == 0;
    }
    return false;
}

} // namespace

fs::path copy_before_migration_path(const fs::path& database_path) {
    return folder_of(database_path) / (stem_of(database_path) + fmt::format(".before-v{}.db", kSchemaVersion));
}

Result<std::vector<CopyBeforeMigration>> list_copies_before_migration(const fs::path& folder,
                                                                     std::string_view prefix) {
    const auto found = TRY(numbered_files::list(folder, prefix, ".db", numbered_files::Width::u32,
                                                [&](std::error_code ec) { log_unreadable(folder, ec); }));
    std::vector<CopyBeforeMigration> out;
    out.reserve(found.size());
    for (const auto& e : found) out.push_back({static_cast<std::uint32_t>(e.number), e.path});
    return out;
}

Result<Database> open_and_migrate(const fs::path& path) {
    if (fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            // mkdir answers "File exists" for a link to nothing, which tells the user nothing.
            if (auto link = dangling_link_at_or_above(parent); link && ec == std::errc::file_exists) {
                std::error_code read_ec;
                const fs::path target = fs::read_symlink(*link, read_ec);
                return fail(CatalogError::io_at(
                    *link, ErrorCause::io_message(fmt::format("the folder is a link to a missing place: {}",
                                                              utf8_lossy(target.native())),
                                                  ENOENT)));
            }
            return fail(CatalogError::io_at(parent, ErrorCause::io(ec)));
        }
    }
    if (is_empty_database_file(path))
        return fail(CatalogError::with_text(ErrorKind::Corrupted, "the database file is empty"));
    auto db = TRY(Database::open_file(path));
    std::uint32_t version = TRY(schema_version(db));
    // Refused before any pragma, so that a newer program's database stays byte for byte as it was.
    if (version > kSchemaVersion) return fail(CatalogError::schema_too_new(version, kSchemaVersion));
    TRY(db.exec("PRAGMA journal_mode = WAL"));
    TRY(db.exec("PRAGMA synchronous = NORMAL"));
    if (version < 1 || version >= kSchemaVersion) {
        TRY(migrate(db));
        return db;
    }
    const fs::path copy = TRY(copy_before_migration(db, path, version));
    if (auto migrated = migrate(db); !migrated) {
        note_unfinished(db, path, copy);
        return fail(migrated.error());
    }
    forget_unfinished(path);
    return db;
}

Result<Database> open_memory() {
    auto db = TRY(Database::open_in_memory());
    TRY(migrate(db));
    return db;
}

namespace {

Result<void> run_check(Database& db, std::string_view pragma) {
    // No cap on the number of problems: the known false reports below may be many, and a real
    // problem after them must still be seen.
    auto check = TRY(db.prepare_uncached(pragma));
    if (!TRY(check.step())) return fail(binding_error("Query returned no rows"));
    std::string first = TRY(check.text(0));
    if (first == "ok") return {};
    do {
        std::string report = TRY(check.text(0));
        if (!TRY(is_known_false_report(db, report)))
            return fail(CatalogError::with_text(ErrorKind::Corrupted, std::move(report)));
    } while (TRY(check.step()));
    return {};
}

} // namespace

Result<void> integrity_check(Database& db) { return run_check(db, "PRAGMA integrity_check(2147483647)"); }

Result<void> quick_check(Database& db) { return run_check(db, "PRAGMA quick_check(2147483647)"); }

Result<void> vacuum_copy(Database& db, const fs::path& target) {
    std::string name = sqlite_path(target);
    // SQLite would cut the name at a NUL and write somewhere else
    if (auto nul = name.find('\0'); nul != std::string::npos)
        return fail(binding_error(fmt::format("nul byte found in provided data at position: {}", nul)));
    auto statement = TRY(db.prepare_uncached("VACUUM INTO ?1"));
    return statement.execute({name});
}

Result<void> copy_pages(Database& from, Database& into) {
    sqlite3_backup* backup = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
    if (!backup) return fail(sqlite_error(into.handle(), sqlite3_errcode(into.handle())));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) return fail(sqlite_error(into.handle(), stepped));
    if (finished != SQLITE_OK) return fail(sqlite_error(into.handle(), finished));
    return {};
}

Result<void> vacuum_into(Database& db, const fs::path& target) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) {
        fs::remove(target, ec);
        if (ec) return fail(CatalogError::io_at(target, ErrorCause::io(ec)));
    }
    return vacuum_copy(db, target);
}

} // namespace catalog_core::db
