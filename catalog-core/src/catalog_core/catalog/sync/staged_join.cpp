#include "catalog_core/catalog/sync/staged_join.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "catalog_core/catalog/sync/sync_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/db/value_counts.hpp"

namespace catalog_core::sync::staged {

namespace fs = std::filesystem;

namespace {

CatalogError io_on(const fs::path& path, std::error_code ec) { return CatalogError::io_at(path, ErrorCause::io(ec)); }

// The page cache of the build, in KiB: with no journal on disk, a page that leaves it costs one
// write to the file, so the build does not need the in-place join's 256 MiB.
constexpr std::int64_t kBuildCacheKib = -65536;

// The folder, empty and the build's alone. A link in its place is removed, never followed.
Result<fs::path> fresh_folder(const fs::path& file) {
    const fs::path folder = staging_folder(file);
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) fs::remove_all(folder, ec);
        else fs::remove(folder, ec);
        if (ec) return fail(io_on(folder, ec));
    }
    if (::mkdir(folder.c_str(), 0700) != 0) return fail(io_on(folder, std::error_code(errno, std::generic_category())));
    return folder;
}

// The copy's pages in the place of the catalogue's, through a connection of its own: the
// catalogue's connection sees another connection's commit and drops what it kept of the tables.
// The catalogue's log takes every page before the commit, so a cut leaves the old content whole.
Result<void> bring_in(db::Database& staged, const fs::path& file) {
    auto into = TRY(db::Database::open_file(file));
    TRY(db::copy_pages(staged, into));
    // The log holds the whole library now: written back at once rather than by later commits.
    (void)into.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return {};
}

Result<void> build_in(const fs::path& copy, db::Database& live, const fs::path& file,
                      const std::function<Result<void>(db::Database&)>& build) {
    TRY(db::vacuum_copy(live, copy));
    auto staged = TRY(db::open(copy));
    // Thrown away unless complete: no journal on disk and no sync, as the JSON import's build.
    TRY(staged.exec("PRAGMA journal_mode = MEMORY"));
    TRY(staged.exec("PRAGMA synchronous = OFF"));
    TRY(staged.exec("PRAGMA cache_size = " + std::to_string(kBuildCacheKib)));
    // Made again from their own statements once every row is in: one sort each. The search
    // entries' refresh inside the join finds a series' works by their root: without that index,
    // each of its chunks would read every work.
    auto indexes = TRY(db::transfer_repo::plain_indexes(staged));
    std::erase_if(indexes, [](const auto& index) { return index.name == "work_root"; });
    TRY(db::transfer_repo::drop_indexes(staged, indexes));
    // the values' counts are counted once every row is in
    TRY(db::value_counts::pause(staged));
    TRY(build(staged));
    TRY(db::value_counts::install(staged));
    TRY(db::transfer_repo::make_again(staged, indexes));
    // Every page was written by this connection just now; the full check adds nothing here.
    TRY(db::quick_check(staged));
    return bring_in(staged, file);
}

} // namespace

Result<bool> holds_rows_to_replace(db::Database& db) {
    for (const auto& table : sync_repo::UNIT_TABLES) {
        if (table.kind == sync_repo::UnitKind::Language) continue;
        auto s = TRY(db.prepare("SELECT EXISTS (SELECT 1 FROM " + std::string(table.table) + ")"));
        if (TRY(s.step()) && TRY(s.int64(0)) != 0) return true;
    }
    return false;
}

std::optional<fs::path> database_file(db::Database& db) {
    const char* name = sqlite3_db_filename(db.handle(), "main");
    if (!name || !*name) return std::nullopt;
    return fs::path(name);
}

fs::path staging_folder(const fs::path& file) { return file.parent_path() / (file.filename().string() + ".join"); }

Result<void> build_and_bring_in(db::Database& live, const fs::path& file,
                                const std::function<Result<void>(db::Database&)>& build) {
    const fs::path folder = TRY(fresh_folder(file));
    auto built = build_in(folder / "catalog.db", live, file, build);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return built;
}

} // namespace catalog_core::sync::staged
