#include "catalog_core/transfer/library_transfer.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/library_config.hpp"
#include "catalog_core/db/log.hpp"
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

Result<void> import_into_empty(Catalog& catalog, const exports::LibraryData& data) {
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
    if (!loaded) return fail(std::move(loaded).error());
    db::log::write(kLogTarget, db::log::Level::Info, "library imported",
                   {{"works", static_cast<std::uint64_t>(data.works.size())},
                    {"editions", static_cast<std::uint64_t>(data.editions.size())},
                    {"images", static_cast<std::uint64_t>(data.artworks.size())}});
    return {};
}

Result<exports::ExportSummary> import_json_library(const fs::path& export_path, const fs::path& target) {
    auto opened = TRY(export_json::read_export(export_path));
    const auto& file = opened.file;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return fail(io_on(target, ec));
    TRY(copy_images(opened.archive, target, file.data));
    {
        auto catalog = TRY(Catalog::open(target));
        TRY(import_into_empty(catalog, file.data));
        TRY(catalog.integrity_check());
    } // closed before the configuration is written and before the caller moves the folder
    TRY(LibraryConfig::save(target, file.header.config));
    return exports::summarize(file.data, file.header.app_version, file.header.exported_at);
}

} // namespace catalog_core::transfer
