#pragma once
// Giving back the space a library accumulates: deleted rows and what only they used, image files
// no live artwork uses, the thumbnail cache and the copies set aside before risky operations. The
// preview only measures; the cleanup removes what the user chose, and only what it listed itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/lighten_estimate.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {
class Catalog;
}

namespace catalog_core::library_location {

constexpr auto describe(For<CopyKind>) {
    using K = CopyKind;
    return enum_table<K>("BackupKind", {{K::Import, "import"},
                                        {K::Restore, "restore"},
                                        {K::Lighten, "lighten"},
                                        {K::Migration, "migration"},
                                        {K::Join, "join"}});
}
constexpr auto describe(For<SetAsideCopy>) {
    using json::field;
    using C = SetAsideCopy;
    return json::record<C>("OldCopy", field<&C::name>("name"), field<&C::kind>("kind"),
                           field<&C::made_at>("madeAt"), field<&C::bytes>("bytes"));
}

} // namespace catalog_core::library_location

namespace catalog_core::cleanup {

namespace fs = std::filesystem;

using OldCopy = library_location::SetAsideCopy;
using HeavyImages = LightenEstimate;

// What to remove; every member may be left out.
struct CleanupChoice {
    bool deleted = false;            // purge deleted rows, then compact the database
    bool files = false;              // unused originals and the thumbnails of unused images
    bool thumbnails = false;         // every thumbnail of the cache
    std::vector<std::string> copies; // names of copies set aside, exactly as listed
    bool operator==(const CleanupChoice&) const = default;
};
constexpr auto describe(For<CleanupChoice>) {
    using json::field;
    using C = CleanupChoice;
    return json::record<C>("CleanupChoice", field<&C::deleted>("deleted").defaulted(),
                           field<&C::files>("files").defaulted(), field<&C::thumbnails>("thumbnails").defaulted(),
                           field<&C::copies>("copies").defaulted());
}

struct DeletedCounts {
    std::uint32_t works = 0;
    std::uint32_t editions = 0;
    std::uint32_t images = 0; // dead artwork rows, not files
    std::uint32_t labels = 0; // deleted categories, tags and genres
    std::uint32_t people = 0; // persons no live work credits
    bool operator==(const DeletedCounts&) const = default;
};
constexpr auto describe(For<DeletedCounts>) {
    using json::field;
    using D = DeletedCounts;
    return json::record<D>("DeletedCounts", field<&D::works>("works"), field<&D::editions>("editions"),
                           field<&D::images>("images"), field<&D::labels>("labels"), field<&D::people>("people"));
}

struct UnusedFiles {
    std::uint32_t originals = 0;
    std::uint64_t original_bytes = 0;
    std::uint32_t thumbnails = 0;
    std::uint64_t thumbnail_bytes = 0;
    bool operator==(const UnusedFiles&) const = default;
};
constexpr auto describe(For<UnusedFiles>) {
    using json::field;
    using U = UnusedFiles;
    return json::record<U>("UnusedFiles", field<&U::originals>("originals"),
                           field<&U::original_bytes>("originalBytes"), field<&U::thumbnails>("thumbnails"),
                           field<&U::thumbnail_bytes>("thumbnailBytes"));
}

struct FileCount {
    std::uint32_t files = 0;
    std::uint64_t bytes = 0;
    bool operator==(const FileCount&) const = default;
};
constexpr auto describe(For<FileCount>) {
    using json::field;
    return json::record<FileCount>("FileCount", field<&FileCount::files>("files"), field<&FileCount::bytes>("bytes"));
}

struct CleanupPreview {
    DeletedCounts deleted;
    std::uint64_t database_bytes = 0; // free pages that compacting gives back
    UnusedFiles files;
    std::vector<OldCopy> copies;
    FileCount thumbnails;
    HeavyImages heavy;
};
constexpr auto describe(For<CleanupPreview>) {
    using json::field;
    using P = CleanupPreview;
    return json::record<P>("CleanupPreview", field<&P::deleted>("deleted"),
                           field<&P::database_bytes>("databaseBytes"), field<&P::files>("files"),
                           field<&P::copies>("copies"), field<&P::thumbnails>("thumbnails"),
                           field<&P::heavy>("heavy"));
}

struct CleanupReport {
    DeletedCounts deleted; // as counted just before the purge
    UnusedFiles files;     // as the scan of the files step found them
    FileCount thumbnails;  // removed
    std::uint32_t copies = 0;
    std::uint64_t freed_bytes = 0;
    std::uint32_t failures = 0; // unused files and copies that could not be removed
    bool operator==(const CleanupReport&) const = default;
};
constexpr auto describe(For<CleanupReport>) {
    using json::field;
    using R = CleanupReport;
    return json::record<R>("CleanupReport", field<&R::deleted>("deleted"), field<&R::files>("files"),
                           field<&R::thumbnails>("thumbnails"), field<&R::copies>("copies"),
                           field<&R::freed_bytes>("freedBytes"), field<&R::failures>("failures"));
}

// Only files at least this old count as unused: an image being imported is not yet referenced.
inline constexpr std::chrono::seconds kUnusedAge{3600};

using Clock = std::chrono::system_clock;

Result<CleanupPreview> cleanup_preview(Catalog& catalog, const fs::path& library);
// The catalogue connection is taken exclusively; the caller holds the catalogue lock.
Result<CleanupReport> cleanup(Catalog& catalog, const fs::path& library, const CleanupChoice& choice);

// A cleanup whose compaction of the database after the purge is still to do, on a connection of its
// own. `cleanup` runs both steps under the catalogue lock: outside it, the catalogue's writers would
// wait for the rewrite of the whole file only as long as their busy timeout.
struct DeferredCleanup {
    CleanupReport report; // freed_bytes without the database's part
    fs::path library;
    std::uint64_t before = 0;               // the database's size before the purge
    std::optional<db::Database> compaction; // set when the purge ran
};
// `cleanup` without its compaction: the purge, then the files, thumbnails and copies; under the
// catalogue lock. A catalogue without a file is compacted here (nothing else can reach it).
Result<DeferredCleanup> cleanup_before_compaction(Catalog& catalog, const fs::path& library,
                                                  const CleanupChoice& choice);
// Compacts when the purge ran, adds what that freed, and logs the report; outside the catalogue
// lock, the compaction giving way to the catalogue's writes (it is tried again after them, and left
// for a later cleanup when the library stays busy). A failed compaction is the cleanup's error, with
// the purge committed and the files already removed.
Result<CleanupReport> finish_cleanup(DeferredCleanup done);

namespace testing {
// Called on the compacting thread with "compaction under way" (once, from inside the rewrite) and
// "compaction gave way" (before each new try).
using StepHook = std::function<void(std::string_view step)>;
void set_step_hook(StepHook hook);
} // namespace testing

// ---- the scans and steps
Result<DeletedCounts> deleted_counts(db::Database& db);
// "PRAGMA <name>" times the page size, 0 below 1; only "freelist_count" and "page_count".
Result<std::uint64_t> page_stats(db::Database& db, std::string_view pragma);
// Inside the caller's transaction.
Result<void> purge_deleted(db::Database& db);

struct UnusedFile {
    fs::path path;
    std::uint64_t bytes = 0; // as the scan found it
};
struct UnusedImages {
    UnusedFiles counts;
    std::vector<UnusedFile> files; // originals first, then thumbnails
};
Result<UnusedImages> unused_images(db::Database& db, const fs::path& library, Clock::time_point now = Clock::now());

// A regular file one level down inside a subfolder of an image root, as listed.
struct ListedFile {
    fs::path path;
    std::string name;
    std::uint64_t bytes = 0;
    std::int64_t modified_ns = 0; // since 1970
};
// The files one level down inside the subfolders of `root`, in listing order; links are neither
// followed nor listed, and what cannot be read is left out.
std::vector<ListedFile> two_level_files(const fs::path& root);
FileCount thumbnail_files(const fs::path& library);
// A file's size, or the total of a folder's content; links followed, each folder counted once, so
// a link leading back up ends the walk.
std::uint64_t walk_files(const fs::path& path);
// The copies beside the library (undated first, then oldest first), with the database copies made
// inside it before a migration, dated by their modification time, in the same order.
std::vector<OldCopy> old_copies(const fs::path& library);

} // namespace catalog_core::cleanup
