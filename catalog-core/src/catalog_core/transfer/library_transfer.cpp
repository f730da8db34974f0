#include "catalog_core/transfer/library_transfer.hpp"
#include "catalog_core/transfer/shared_editions.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/import_snapshot_repo.hpp"
#include "catalog_core/db/library_config.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/export/export_json.hpp"

namespace catalog_core::transfer {

namespace fs = std::filesystem;
namespace reference_repo = db::reference_repo;
namespace transfer_repo = db::transfer_repo;
using db::RootTable;

namespace {

constexpr std::string_view kLogTarget = "catalog_core::transfer";

CatalogError invalid(std::string text) { return CatalogError::with_text(ErrorKind::InvalidExport, std::move(text)); }
CatalogError io_on(const fs::path& path, std::error_code ec) { return CatalogError::io_at(path, ErrorCause::io(ec)); }
CatalogError io_on(const fs::path& path, int error) { return CatalogError::io_at(path, ErrorCause::io(error)); }

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A save the facade refused, named by the record: its own message for an unknown reference or a
// series with children, the refused issues for a validation; anything else unchanged.
CatalogError labelled(std::string_view label, CatalogError error) {
    switch (error.kind()) {
    case ErrorKind::NotFound:
    case ErrorKind::WorkHasChildren: return invalid(std::string(label) + ": " + error.message());
    case ErrorKind::Validation: {
        std::string reasons;
        for (const auto& issue : error.issues()) {
            if (issue.severity != Severity::Error) continue;
            if (!reasons.empty()) reasons += ", ";
            reasons += issue.path + " (" + std::string(issue_code_text(issue.code)) + ")";
        }
        return invalid(std::string(label) + ": " + reasons);
    }
    default: return error;
    }
}

template <class T>
Result<T> as_record(std::string_view label, Result<T> result) {
    if (!result) return fail(labelled(label, std::move(result).error()));
    return result;
}

std::string work_label(const Work& work) {
    return "work " + work.original_title + " (" + work.id.to_string() + ")";
}

using shared_editions::source_id_pairs;

int depth_of(WorkKind kind) {
    switch (kind) {
    case WorkKind::Season: return 1;
    case WorkKind::Episode: return 2;
    default: return 0;
    }
}

// Parents before their children: movies and series, then seasons, then episodes, each in export order.
std::vector<const Work*> by_depth(const std::vector<Work>& works) {
    std::vector<const Work*> out;
    out.reserve(works.size());
    for (const auto& w : works) out.push_back(&w);
    std::stable_sort(out.begin(), out.end(),
                     [](const Work* a, const Work* b) { return depth_of(a->kind) < depth_of(b->kind); });
    return out;
}

Result<void> load_languages(db::Database& db, const exports::LibraryData& data) {
    for (const auto& language : data.languages) {
        if (TRY(reference_repo::language_exists(db, language.code))) continue;
        TRY(as_record("language " + language.code, reference_repo::insert_language(db, language)));
    }
    return {};
}

Result<void> load_genres(Catalog& catalog, const exports::LibraryData& data) {
    auto& db = catalog.database();
    for (const auto& genre : data.genres) {
        TRY(as_record("genre " + genre.name, catalog.save_genre(Genre{genre.id, genre.name, 0, 0})));
        for (const auto& [source, value] : source_id_pairs(genre.tmdb_id, genre.source_ids))
            TRY(reference_repo::add_genre_source_id(db, genre.id, source, value));
        for (const auto& alias : genre.aliases) {
            std::optional<reference_repo::SourcePair> pair;
            if (alias.tmdb_id) pair = reference_repo::SourcePair{"tmdb", std::to_string(*alias.tmdb_id)};
            else if (alias.source && alias.value) pair = reference_repo::SourcePair{*alias.source, *alias.value};
            TRY(reference_repo::add_genre_alias(db, genre.id, alias.name, pair));
        }
    }
    return {};
}

// In rounds: an edition waits while the exported edition it derives from is not saved yet; one
// derived from an edition outside the export is saved without it.
Result<void> load_editions(Catalog& catalog, const exports::LibraryData& data) {
    std::unordered_set<Uuid> exported;
    for (const auto& e : data.editions) exported.insert(e.id.uuid());
    std::unordered_set<Uuid> saved;
    std::vector<const Edition*> pending;
    for (const auto& e : data.editions) pending.push_back(&e);
    while (!pending.empty()) {
        std::vector<const Edition*> ready, waiting;
        for (const Edition* e : pending) {
            const auto& source = e->derived_from_id;
            const bool waits = source && !saved.contains(source->uuid()) && exported.contains(source->uuid());
            (waits ? waiting : ready).push_back(e);
        }
        if (ready.empty()) return fail(invalid("editions derived from each other in a loop"));
        for (const Edition* e : ready) {
            Edition copy = *e;
            if (copy.derived_from_id && !saved.contains(copy.derived_from_id->uuid())) copy.derived_from_id.reset();
            TRY(as_record("edition " + e->id.to_string(), catalog.save_edition(std::move(copy))));
            saved.insert(e->id.uuid());
        }
        pending = std::move(waiting);
    }
    return {};
}

Result<void> load_artworks(db::Database& db, const exports::LibraryData& data) {
    for (const auto& artwork : data.artworks) {
        const std::string label = "image " + artwork.id.to_string();
        const RootTable owner_table = artwork.owner.is_edition() ? RootTable::Edition : RootTable::Work;
        const auto live = TRY(reference_repo::is_live(db, owner_table, artwork.owner.id));
        if (!live || !*live) return fail(invalid(label + ": unknown owner"));
        if (artwork.crop && !artwork.crop->is_valid()) return fail(invalid(label + ": invalid crop"));
        if (artwork.mat && !artwork.mat->is_valid()) return fail(invalid(label + ": invalid mat"));
        TRY(db::artwork_repo::insert_artwork(db, artwork, artwork.created_at));
        if (artwork.is_primary) TRY(db::artwork_repo::set_primary(db, artwork.owner, artwork.id, artwork.updated_at));
    }
    return {};
}

template <class Snapshot, class Record>
Result<void> load_snapshot(db::Database& db, const Snapshot& snapshot, const Record& record) {
    const auto live = TRY(reference_repo::is_live(db, RootTable::Work, snapshot.work_id.uuid()));
    if (!live || !*live) return fail(invalid("imported data of unknown work " + snapshot.work_id.to_string()));
    return db::import_repo::save_snapshot(db, snapshot.work_id, record, snapshot.fetched_at);
}

// The last stages: artworks, snapshots, then what the saves could not keep (the flag that edition
// saves clear, the exported times).
Result<void> load_last(db::Database& db, const exports::LibraryData& data) {
    TRY(load_artworks(db, data));
    for (const auto& s : data.tmdb_snapshots) TRY(load_snapshot(db, s, s.movie));
    for (const auto& s : data.import_snapshots) TRY(load_snapshot(db, s, s.work));

    std::vector<WorkId> outside;
    for (const auto& w : data.works)
        if (w.outside_collection) outside.push_back(w.id);
    if (!outside.empty()) TRY(transfer_repo::restore_outside_collection(db, outside));

    for (const auto& c : data.categories)
        TRY(transfer_repo::restore_timestamps(db, RootTable::Category, c.id.uuid(), c.created_at, c.updated_at));
    for (const auto& g : data.genres)
        TRY(transfer_repo::restore_timestamps(db, RootTable::Genre, g.id.uuid(), g.created_at, g.updated_at));
    for (const auto& t : data.tags)
        TRY(transfer_repo::restore_timestamps(db, RootTable::Tag, t.id.uuid(), t.created_at, t.updated_at));
    for (const auto& w : data.works)
        TRY(transfer_repo::restore_timestamps(db, RootTable::Work, w.id.uuid(), w.created_at, w.updated_at));
    for (const auto& e : data.editions)
        TRY(transfer_repo::restore_timestamps(db, RootTable::Edition, e.id.uuid(), e.created_at, e.updated_at));
    for (const auto& a : data.artworks) TRY(transfer_repo::restore_artwork_timestamps(db, a.id, a.created_at, a.updated_at));
    for (const auto& p : data.people) TRY(transfer_repo::restore_person_timestamps(db, p.id, p.created_at, p.updated_at));
    return {};
}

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
    TRY(load_languages(db, data));
    for (auto& category : db::category_repo::tree_order(data.categories))
        TRY(as_record("category " + category.name, catalog.save_category(category)));
    TRY(load_genres(catalog, data));
    for (const auto& tag : data.tags) TRY(as_record("tag " + tag.name, catalog.save_tag(tag)));

    // Viewings and watchlist entries may name editions, which need their works first.
    const auto works = by_depth(data.works);
    for (const Work* w : works) {
        Work first = *w;
        first.viewings.clear();
        if (first.watchlist) first.watchlist->edition_id.reset();
        TRY(as_record(work_label(*w), catalog.save_work(std::move(first))));
    }
    for (const auto& person : data.people)
        for (const auto& [source, value] : source_id_pairs(person.tmdb_id, person.source_ids))
            TRY(reference_repo::add_person_source_id(db, person.id, source, value));
    TRY(load_editions(catalog, data));
    for (const Work* w : works) {
        if (w->viewings.empty() && !(w->watchlist && w->watchlist->edition_id)) continue;
        TRY(as_record(work_label(*w), catalog.save_work(*w)));
    }
    return db::with_savepoint(db, "load_library", [&] { return load_last(db, data); });
}

Result<void> import_into_empty(Catalog& catalog, const exports::LibraryData& data) {
    auto& db = catalog.database();
    const auto not_empty = [] { return invalid("the target library is not empty"); };
    const auto [works, editions] = TRY(catalog.counts());
    if (works > 0 || editions > 0) return fail(not_empty());
    if (!TRY(db::category_repo::categories(db)).empty()) return fail(not_empty());
    if (!TRY(reference_repo::genres(db)).empty()) return fail(not_empty());
    if (!TRY(reference_repo::tags(db)).empty()) return fail(not_empty());

    TRY(db.exec("BEGIN"));
    if (auto loaded = load_library(catalog, data); !loaded) {
        (void)db.exec("ROLLBACK");
        return fail(std::move(loaded).error());
    }
    TRY(db.exec("COMMIT"));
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
