#include "catalog_core/db/open.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "catalog_core/db/log.hpp"
#include "catalog_core/db/migrations.hpp"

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

// The schema version of an existing copy, or none when there is no readable copy.
std::optional<std::uint32_t> version_of_copy(const fs::path& copy) {
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec)) return std::nullopt;
    auto db = Database::open_read_only(copy);
    if (!db) return std::nullopt;
    auto version = schema_version(*db);
    if (!version) return std::nullopt;
    return *version;
}

std::optional<std::uint32_t> parse_version(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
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

Result<void> copy_before_migration(Database& db, const fs::path& database_path, std::uint32_t version) {
    const fs::path final_path = copy_before_migration_path(database_path);
    fs::path partial_path = final_path;
    partial_path += ".partial";

    // A retry after a failed migration must not replace the copy of the older, original database.
    if (auto existing = version_of_copy(final_path); existing && *existing < version) {
        log::info("kept the copy made before an earlier migration",
                  {{"path", final_path}, {"from", *existing}, {"found", version}});
    } else {
        std::error_code ignored;
        fs::remove(partial_path, ignored);
        TRY(vacuum_copy(db, partial_path));
        std::error_code ec;
        fs::rename(partial_path, final_path, ec);
        if (ec) return fail(CatalogError::io_at(final_path, ErrorCause::io(ec)));
        log::info("database copied before migration",
                  {{"path", final_path}, {"from", version}, {"to", kSchemaVersion}});
    }
    prune_copies(folder_of(database_path), prefix_of(database_path));
    return {};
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
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(CatalogError::io_at(folder, ErrorCause::io(ec)));
    constexpr std::string_view kSuffix = ".db";
    std::vector<CopyBeforeMigration> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        if (utf8_lossy(name) != name) continue;
        if (name.size() <= prefix.size() + kSuffix.size()) continue;
        if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) continue;
        auto version = parse_version(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - kSuffix.size()));
        if (!version) continue;
        out.push_back({*version, it->path()});
    }
    return out;
}

Result<Database> open_and_migrate(const fs::path& path) {
    if (fs::path parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail(CatalogError::io_at(parent, ErrorCause::io(ec)));
    }
    auto db = TRY(Database::open_file(path));
    std::uint32_t version = TRY(schema_version(db));
    // Refused before any pragma, so that a newer program's database stays byte for byte as it was.
    if (version > kSchemaVersion) return fail(CatalogError::schema_too_new(version, kSchemaVersion));
    TRY(db.exec("PRAGMA journal_mode = WAL"));
    TRY(db.exec("PRAGMA synchronous = NORMAL"));
    if (version >= 1 && version < kSchemaVersion) TRY(copy_before_migration(db, path, version));
    TRY(migrate(db));
    return db;
}

Result<Database> open_memory() {
    auto db = TRY(Database::open_in_memory());
    TRY(migrate(db));
    return db;
}

Result<void> integrity_check(Database& db) {
    // No cap on the number of problems: the known false reports below may be many, and a real
    // problem after them must still be seen.
    auto check = TRY(db.prepare_uncached("PRAGMA integrity_check(2147483647)"));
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

Result<void> vacuum_copy(Database& db, const fs::path& target) {
    std::string name = sqlite_path(target);
    // SQLite would cut the name at a NUL and write somewhere else
    if (auto nul = name.find('\0'); nul != std::string::npos)
        return fail(binding_error(fmt::format("nul byte found in provided data at position: {}", nul)));
    auto statement = TRY(db.prepare_uncached("VACUUM INTO ?1"));
    return statement.execute({name});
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
