#include "catalog_core/transfer/library_transfer.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/library_config.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/export/export_json.hpp"
#include "catalog_core/transfer/load_stages.hpp"

namespace catalog_core::transfer {

namespace fs = std::filesystem;
using stages::as_record;
using stages::invalid;

namespace {

constexpr std::string_view kLogTarget = "catalog_core::transfer";

CatalogError io_on(const fs::path& path, std::error_code ec) { return CatalogError::io_at(path, ErrorCause::io(ec)); }
CatalogError io_on(const fs::path& path, int error) { return CatalogError::io_at(path, ErrorCause::io(error)); }

// The file's data and the folder's entry for it on the disk.
Result<void> sync_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(io_on(path, errno));
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0) return fail(io_on(path, synced));
    const fs::path folder = path.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(io_on(folder, errno));
    const int folder_synced = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    if (folder_synced != 0) return fail(io_on(folder, folder_synced));
    return {};
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One image entry streamed into the store's place for it, its digest computed on the way.
Result<std::uint64_t> copy_image(const backup::ZipReader& archive, const fs::path& target, const std::string& name,
                        const exports::ImageEntry& image) {
    const auto missing = [&] { return invalid("missing image " + name); };
    const auto damaged = [&] { return invalid("damaged image " + name); };
    const auto too_large = [&] { return invalid("image too large " + name); };
    const auto index = archive.locate(name);
    if (!index) return fail(missing());
    const auto declared = archive.declared_size(*index);
    if (!declared) return fail(missing());
    // Refused before anything is written: a hostile archive cannot fill the disk first.
    if (*declared > kMaxImageEntry) return fail(too_large());
    auto entry = archive.open_entry(*index);
    if (!entry) return fail(missing());

    const fs::path destination = TRY(media::original_path(target, image.sha256, image.ext));
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return fail(io_on(destination.parent_path(), ec));
    File file(TRY(backup::create_file(destination)));
    char buffer[backup::kFileBuffer];
    std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
    auto copied = backup::copy_with_sha256(*entry, file.get(), kMaxImageEntry);
    if (!copied) {
        const auto& failure = copied.error();
        if (failure.too_long) return fail(too_large());
        if (failure.side == backup::CopyFailure::Side::Read) return fail(damaged());
        return fail(io_on(destination, failure.error ? failure.error.value() : EIO));
    }
    if (std::fclose(file.release()) != 0) return fail(io_on(destination, errno));
    if (copied->sha256 != image.sha256) return fail(damaged());
    return copied->size;
}

constexpr std::size_t kImageWorkers = 4;
// Below this many images a worker more costs more than it saves.
constexpr std::size_t kImagesPerWorker = 64;

// The images copied by a few workers, each reading through its own opening of the archive (one
// reader moves one file position). Every image before the first that fails, in entry-name order,
// is copied, so the failure reported is the one the copy in that order would meet first.
Result<std::uint64_t> copy_images_in_parallel(const fs::path& export_path, const backup::ZipReader& archive,
                                              const fs::path& target, const exports::LibraryData& data) {
    const auto entries = TRY(exports::image_entries(data));
    std::vector<std::pair<const std::string*, const exports::ImageEntry*>> order;
    order.reserve(entries.size());
    for (const auto& [name, image] : entries) order.emplace_back(&name, &image);

    // A second opening that fails only leaves fewer workers: the first reader copies the rest.
    std::vector<backup::ZipReader> more;
    const std::size_t wanted = std::min(kImageWorkers, order.size() / kImagesPerWorker);
    for (std::size_t i = 1; i < wanted; ++i) {
        auto opened = backup::ZipReader::open(export_path);
        if (!opened) break;
        more.push_back(std::move(*opened));
    }

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failure{SIZE_MAX};
    std::atomic<std::uint64_t> bytes{0};
    std::mutex guard;
    std::map<std::size_t, CatalogError> failures;
    std::exception_ptr thrown;
    const auto work = [&](const backup::ZipReader& reader) {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
                // Indices only grow: nothing after the first failure is needed any more.
                if (i > first_failure.load()) break;
                auto copied = copy_image(reader, target, *order[i].first, *order[i].second);
                if (copied) {
                    bytes += *copied;
                    continue;
                }
                const std::lock_guard lock(guard);
                failures.emplace(i, std::move(copied).error());
                if (i < first_failure.load()) first_failure.store(i);
            }
        } catch (...) {
            const std::lock_guard lock(guard);
            if (!thrown) thrown = std::current_exception();
            first_failure.store(0);
        }
    };
    {
        std::vector<std::jthread> workers;
        try {
            for (const auto& reader : more) workers.emplace_back(work, std::cref(reader));
        } catch (const std::system_error&) {
            // Fewer workers than readers: the ones started and this thread take every image.
        }
        work(archive);
    } // every worker joined
    if (thrown) std::rethrow_exception(thrown);
    if (!failures.empty()) return fail(std::move(failures.begin()->second));
    return bytes.load();
}

} // namespace

Result<std::uint64_t> copy_images(const backup::ZipReader& archive, const fs::path& target,
                                  const exports::LibraryData& data) {
    std::uint64_t bytes = 0;
    for (const auto& [name, image] : TRY(exports::image_entries(data))) bytes += TRY(copy_image(archive, target, name, image));
    return bytes;
}

Result<void> load_library(Catalog& catalog, const exports::LibraryData& data) {
    auto& db = catalog.database();
    TRY(stages::load_references(catalog, data));

    // Viewings and watchlist entries may name editions, which need their works first.
    const auto works = stages::by_depth(data);
    for (const Work* w : works)
        TRY(as_record(stages::work_label(*w), catalog.save_work(stages::without_edition_links(*w))));
    TRY(stages::load_person_sources(db, data));
    auto order = stages::edition_order(data.editions);
    for (const auto& ordered : order.editions) {
        const std::string label = stages::edition_label(*ordered.edition);
        TRY(as_record(label, catalog.save_edition(stages::as_saved(ordered))));
    }
    if (order.loops) return fail(stages::edition_loop());
    for (const Work* w : works)
        if (stages::names_editions_later(*w)) TRY(as_record(stages::work_label(*w), catalog.save_work(*w)));
    return stages::load_last(db, data);
}

namespace {

// The load of import_into_empty without its line in the log.
Result<void> load_into_empty(Catalog& catalog, const exports::LibraryData& data) {
    auto& db = catalog.database();
    const auto not_empty = [] { return invalid("the target library is not empty"); };
    const auto [works, editions] = TRY(catalog.counts());
    if (works > 0 || editions > 0) return fail(not_empty());
    if (!TRY(db::category_repo::categories(db)).empty()) return fail(not_empty());
    if (!TRY(db::reference_repo::genres(db)).empty()) return fail(not_empty());
    if (!TRY(db::reference_repo::tags(db)).empty()) return fail(not_empty());
    // Deleted rows do not count as records above, but the fresh load checks against what it wrote.
    const bool fresh = TRY(db::transfer_repo::holds_no_records(db));

    // Each statement of the load keeps a journal of the pages it changes; in a file, writing it
    // took half the time of the load.
    TRY(db.exec("PRAGMA temp_store = MEMORY"));
    // A fresh load of many records reads back the index pages it writes: 256 MiB of pages while
    // it runs took about a sixth off a transfer of 50,000 works.
    const auto cache_pages = TRY(db::query_one(db, "PRAGMA cache_size", {}, db::int64_at_0)).value_or(-2000);
    if (fresh) TRY(db.exec("PRAGMA cache_size = -262144"));
    TRY(db.exec("BEGIN"));
    auto loaded = fresh ? load_into_fresh(catalog, data) : load_library(catalog, data);
    if (loaded) loaded = db.exec("COMMIT");
    if (!loaded && db.in_transaction()) (void)db.exec("ROLLBACK");
    (void)db.exec("PRAGMA temp_store = DEFAULT");
    (void)db.exec("PRAGMA cache_size = " + std::to_string(cache_pages));
    return loaded;
}

void log_imported(const exports::LibraryData& data) {
    db::log::write(kLogTarget, db::log::Level::Info, "library imported",
                   {{"works", static_cast<std::uint64_t>(data.works.size())},
                    {"editions", static_cast<std::uint64_t>(data.editions.size())},
                    {"images", static_cast<std::uint64_t>(data.artworks.size())}});
}

// The staged database built and checked, given up as soon as `stop` is set.
Result<void> build_database(const fs::path& target, const exports::LibraryData& data, const std::atomic<bool>& stop) {
    auto catalog = TRY(Catalog::open(target));
    auto& db = catalog.database();
    // The folder is put in place only once it is complete and checked, and discarded otherwise:
    // while it is built its database needs no journal on disk and no sync at each commit, only
    // the one sync below before the caller moves it. The journal in memory keeps a rollback sound.
    TRY(db.exec("PRAGMA journal_mode = MEMORY"));
    TRY(db.exec("PRAGMA synchronous = OFF"));
    // A failed image copy ends the load: its refusal is the import's whatever the rows would give.
    sqlite3_progress_handler(
        db.handle(), 10'000, [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool>*>(&stop));
    auto built = load_into_empty(catalog, data);
    // Every page was written by this connection in one transaction just now: what the full
    // check adds, indexes against their tables, took 4.6 s of a 31 s import of 76,000 works.
    if (built) built = db::quick_check(db);
    if (built) built = db.exec("PRAGMA journal_mode = WAL");
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    return built;
} // closed before the configuration is written and before the caller moves the folder

void remove_database(const fs::path& target) {
    std::error_code ignored;
    for (const char* name : {"catalog.db", "catalog.db-wal", "catalog.db-shm", "catalog.db-journal"})
        fs::remove(target / name, ignored);
}

} // namespace

Result<void> import_into_empty(Catalog& catalog, const exports::LibraryData& data) {
    TRY(load_into_empty(catalog, data));
    log_imported(data);
    return {};
}

Result<exports::ExportSummary> import_json_library(const fs::path& export_path, const fs::path& target) {
    auto opened = TRY(export_json::read_export(export_path));
    // The parsed text is freed across the parse's threads' arenas: given back before the page
    // cache of the load grows, it does not add to the import's peak.
    ::malloc_trim(0);
    const auto& file = opened.file;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return fail(io_on(target, ec));
    // The images are copied while the rows go in; a refused image is still the import's answer,
    // and leaves no database behind, as when the images were copied first.
    std::atomic<bool> images_failed{false};
    std::future<Result<std::uint64_t>> images;
    try {
        images = std::async(std::launch::async, [&]() -> Result<std::uint64_t> {
            auto copied = copy_images_in_parallel(export_path, opened.archive, target, file.data);
            if (!copied) images_failed = true;
            return copied;
        });
    } catch (const std::system_error&) {
        // no thread to spare: the images first, then the rows
        TRY(copy_images_in_parallel(export_path, opened.archive, target, file.data));
    }
    auto built = build_database(target, file.data, images_failed);
    if (images.valid()) {
        if (auto copied = images.get(); !copied) {
            remove_database(target);
            return fail(std::move(copied).error());
        }
    }
    TRY(built);
    log_imported(file.data);
    TRY(sync_file(target / "catalog.db"));
    TRY(LibraryConfig::save(target, file.header.config));
    return exports::summarize(file.data, file.header.app_version, file.header.exported_at);
}

} // namespace catalog_core::transfer
