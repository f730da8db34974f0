/*
 * Gathers a library's records from the database into one LibraryData, names the image files that
 * go with them and counts what the result holds. An export runs the steps in order: load_catalog
 * fills the lists, images_at_hand drops artworks whose original can't be opened, and summarize
 * counts what is left. Reading an export back for inspection uses summarize alone. The LibraryData
 * is the only state the steps share, and images_at_hand changes it in place, so the document has
 * to be written after that step. A failing read ends the load with its error, not with a partial
 * result.
 */
#include "catalog_core/export/library_data.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/db/work_repo.hpp"

namespace catalog_core::exports {

namespace {

// Takes one to five lowercase ASCII letters that also name an image type. "JPG" or "a/b" fails the
// letter test, so an extension can't bring a slash or a second dot into an entry name.
bool is_entry_extension(std::string_view ext) {
    if (ext.empty() || ext.size() > 5) return false;
    return std::all_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
           is_image_extension(ext);
}

// The minimum is taken as std::size_t, before the cast, so a large count saturates instead of
// wrapping: 3,000,000,000 gives 2,147,483,647.
std::int32_t capped(std::size_t n) {
    return static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
}

template <class Id, class Record>
std::unordered_set<Id> ids_of(const std::vector<Record>& records) {
    std::unordered_set<Id> out;
    for (const auto& r : records) out.insert(r.id);
    return out;
}

// A deleted work may still name labels and editions deleted with it; the export names only what it
// carries, or its own import would refuse it.
void keep_exported_references(LibraryData& data) {
    // Only deleted works are pruned below, so without them the id sets need not be built.
    if (data.deleted_works.empty()) return;
    const auto genres = ids_of<GenreId>(data.genres);
    const auto tags = ids_of<TagId>(data.tags);
    const auto categories = ids_of<CategoryId>(data.categories);
    const auto editions = ids_of<EditionId>(data.editions);
    for (auto& deleted : data.deleted_works) {
        Work& w = deleted.work;
        std::erase_if(w.genre_ids, [&](const GenreId& id) { return !genres.contains(id); });
        std::erase_if(w.tag_ids, [&](const TagId& id) { return !tags.contains(id); });
        if (w.category_id && !categories.contains(*w.category_id)) w.category_id.reset();
        // A viewing stays even when its edition is not carried; it only loses the edition id. The
        // watchlist entry below is treated the same way.
        for (auto& v : w.viewings)
            if (v.edition_id && !editions.contains(*v.edition_id)) v.edition_id.reset();
        if (w.watchlist && w.watchlist->edition_id && !editions.contains(*w.watchlist->edition_id))
            w.watchlist->edition_id.reset();
    }
}

} // namespace

Result<LibraryData> load_catalog(Catalog& catalog) { return load_catalog(catalog.database()); }

// The JSON export ends its snapshot's read right after this returns, so whatever the document
// needs from the database has to be read here.
Result<LibraryData> load_catalog(db::Database& db) {
    LibraryData data;

    auto genre_ids = TRY(genre_source_ids(db));
    auto person_ids = TRY(person_source_ids(db));

    std::unordered_map<Uuid, std::vector<GenreAlias>> aliases;
    for (auto& row : TRY(db::reference_repo::genre_aliases(db))) {
        // The key is taken first because the next line moves the row away.
        const Uuid genre = row.genre_id.uuid();
        aliases[genre].push_back(GenreAlias::from_row(std::move(row)));
    }

    for (const auto& id : TRY(db::transfer_repo::work_ids(db))) {
        auto work = TRY(db::work_repo::load_work(db, id));
        // An id that was just listed but doesn't load fails the whole load; skipping it would give
        // a document that silently lacks a record.
        if (!work) return fail(CatalogError::not_found("work", id));
        data.works.push_back(std::move(*work));
    }
    for (const auto& id : TRY(db::transfer_repo::edition_ids(db))) {
        auto edition = TRY(db::edition_repo::load_edition(db, id));
        if (!edition) return fail(CatalogError::not_found("edition", id));
        data.editions.push_back(std::move(*edition));
    }
    for (const auto& work : data.works) {
        auto artworks = TRY(db::artwork_repo::list_artworks(db, ArtworkOwner::work(work.id)));
        std::move(artworks.begin(), artworks.end(), std::back_inserter(data.artworks));
    }
    for (const auto& edition : data.editions) {
        auto artworks = TRY(db::artwork_repo::list_artworks(db, ArtworkOwner::edition(edition.id)));
        std::move(artworks.begin(), artworks.end(), std::back_inserter(data.artworks));
    }

    for (auto& snapshot : TRY(db::transfer_repo::import_snapshots<ImportedWork>(db))) {
        // A snapshot goes into exactly one of two lists: tmdb_snapshots when that form can hold it
        // whole, import_snapshots otherwise.
        if (TmdbSnapshot::keeps_whole(snapshot.work)) {
            data.tmdb_snapshots.push_back({snapshot.work_id, snapshot.fetched_at, std::move(snapshot.work)});
        } else {
            data.import_snapshots.push_back({snapshot.work_id, snapshot.fetched_at, std::move(snapshot.work)});
        }
    }

    for (auto& language : TRY(db::reference_repo::languages(db)))
        if (language.is_custom) data.languages.push_back(std::move(language));
    data.categories = TRY(db::category_repo::categories(db));

    for (auto& genre : TRY(db::reference_repo::genres(db))) {
        ExportedGenre g{genre.id, std::move(genre.name), std::nullopt, {}, genre.created_at, genre.updated_at, {}};
        fill_ids(genre_ids, genre.id.uuid(), g.tmdb_id, g.source_ids);
        // A genre without aliases keeps the empty list it was built with.
        if (auto it = aliases.find(genre.id.uuid()); it != aliases.end()) g.aliases = std::move(it->second);
        data.genres.push_back(std::move(g));
    }
    data.tags = TRY(db::reference_repo::tags(db));
    for (auto& person : TRY(db::transfer_repo::credited_people(db))) {
        ExportedPerson p{person.id, std::move(person.name), std::nullopt, {}, person.created_at, person.updated_at};
        fill_ids(person_ids, person.id.uuid(), p.tmdb_id, p.source_ids);
        data.people.push_back(std::move(p));
    }

    for (const auto& place : TRY(db::transfer_repo::edition_positions(db)))
        data.edition_positions.push_back({place.edition_id, place.position});
    for (const auto& deleted : TRY(db::transfer_repo::named_deleted_works(db))) {
        auto work = TRY(db::work_repo::load_work_deleted_too(db, deleted.work_id));
        if (!work) return fail(CatalogError::not_found("work", deleted.work_id));
        data.deleted_works.push_back({deleted.deleted_at, std::move(*work)});
    }
    // A deleted series carried as a season's parent keeps its pictures, as a backup keeps them.
    for (const auto& deleted : data.deleted_works) {
        auto artworks = TRY(db::artwork_repo::list_artworks(db, ArtworkOwner::work(deleted.work.id)));
        std::move(artworks.begin(), artworks.end(), std::back_inserter(data.artworks));
    }
    // Has to come after the genres, tags, categories and editions are loaded: ids are checked
    // against those lists, and one still empty would strip valid references from the deleted
    // works.
    keep_exported_references(data);
    return data;
}

Result<std::string> image_entry_name(std::string_view sha256, std::string_view ext) {
    // Both parts are checked before the name is built, so the digest prefix and the path are made
    // from validated text only. A digest starting "ab12" with "jpg" becomes "images/ab/ab12….jpg".
    if (!is_image_digest(sha256) || !is_entry_extension(ext)) {
        std::string text = "invalid image name ";
        text += sha256;
        text += '.';
        text += ext;
        return fail(CatalogError::with_text(ErrorKind::InvalidExport, std::move(text)));
    }
    std::string name = "images/";
    name += sha256.substr(0, 2);
    name += '/';
    name += sha256;
    name += '.';
    name += ext;
    return name;
}

Result<std::map<std::string, ImageEntry>> image_entries(const LibraryData& data) {
    std::map<std::string, ImageEntry> out;
    for (const auto& artwork : data.artworks) {
        auto name = TRY(image_entry_name(artwork.image.sha256, artwork.image.ext));
        // Artworks that share an image give the same name, and try_emplace keeps the first, so the
        // file is stored once. The map also fixes the order in which images are copied: by name.
        out.try_emplace(std::move(name), ImageEntry{artwork.image.sha256, artwork.image.ext});
    }
    return out;
}

Result<ImagesAtHand> images_at_hand(const std::filesystem::path& library, LibraryData& data) {
    ImagesAtHand out;
    for (auto& [name, image] : TRY(image_entries(data))) {
        // Opened and closed again: the copy opens it once more after the document is written.
        if (TRY(media::open_original_to_copy(library, image.sha256, image.ext))) out.present.emplace(name, std::move(image));
        else out.left_out.push_back(name);
    }
    // Nothing is missing, so the artworks stay untouched.
    if (out.left_out.empty()) return out;
    // Moving artworks out while names can still fail is no risk here: image_entries has already
    // built the same name for each of them.
    std::vector<Artwork> kept;
    for (auto& artwork : data.artworks)
        if (out.present.contains(TRY(image_entry_name(artwork.image.sha256, artwork.image.ext))))
            kept.push_back(std::move(artwork));
    data.artworks = std::move(kept);
    return out;
}

ExportSummary summarize(const LibraryData& data, std::string_view app_version, std::int64_t exported_at) {
    // The views point into data, which outlives the set. Digests are counted without their
    // extension, so one digest under two extensions is two entries but one image here.
    std::set<std::string_view> digests;
    for (const auto& artwork : data.artworks) digests.insert(artwork.image.sha256);
    // A record given twice is one in the library: what is counted is what an import holds.
    std::set<WorkId> works;
    // Works with a parent are not counted: a series with three seasons adds 1, not 4. Deleted
    // works are in a list of their own and don't count either.
    for (const auto& w : data.works)
        if (!w.parent_id) works.insert(w.id);
    std::set<EditionId> editions;
    for (const auto& e : data.editions) editions.insert(e.id);
    return ExportSummary{std::string(app_version), exported_at, capped(works.size()), capped(editions.size()),
                         capped(digests.size())};
}

} // namespace catalog_core::exports
