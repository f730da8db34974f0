/*
 * Supplies the ordered steps that write an export's records into a catalogue database.
 * load_library runs them as a sequence: references first, then works by depth without their links
 * to editions, person sources, editions with sources ahead of what derives from them, the works
 * that need a second save, and load_last. The steps share no state beyond the database: each
 * relies on rows written by earlier ones, and undoing a partial load is left to the caller's
 * transaction. A record that cannot be accepted comes back as an InvalidExport error carrying a
 * label for it.
 */
#include "catalog_core/transfer/load_stages.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/import_snapshot_repo.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/transfer/shared_editions.hpp"

namespace catalog_core::transfer::stages {

namespace reference_repo = db::reference_repo;
namespace transfer_repo = db::transfer_repo;
namespace library_repo = db::library_repo;
using db::RootTable;
using shared_editions::source_id_pairs;

CatalogError invalid(std::string text) { return CatalogError::with_text(ErrorKind::InvalidExport, std::move(text)); }

// Turns a failed save into a refusal of the export that names the record. Only kinds that blame
// the record are rewritten; any other error passes through unchanged, so its kind and cause still
// reach the caller.
CatalogError labelled(std::string_view label, CatalogError error) {
    switch (error.kind()) {
    case ErrorKind::NotFound:
    case ErrorKind::WorkHasChildren: return invalid(std::string(label) + ": " + error.message());
    case ErrorKind::Validation: {
        std::string reasons;
        for (const auto& issue : error.issues()) {
            // Issues below Error severity are left out of the text. Two errors read as "label:
            // path (code), path (code)".
            if (issue.severity != Severity::Error) continue;
            if (!reasons.empty()) reasons += ", ";
            reasons += issue.path + " (" + std::string(issue_code_text(issue.code)) + ")";
        }
        return invalid(std::string(label) + ": " + reasons);
    }
    default: return error;
    }
}

// The identifier is included because two works may share a title.
std::string work_label(const Work& work) {
    return "work " + work.original_title + " (" + work.id.to_string() + ")";
}

namespace {

// A work's rank in the saving order: a season goes before its episodes, and every other kind
// before both.
int depth_of(WorkKind kind) {
    switch (kind) {
    case WorkKind::Season: return 1;
    case WorkKind::Episode: return 2;
    default: return 0;
    }
}

Result<void> load_languages(db::Database& db, const exports::LibraryData& data) {
    for (const auto& language : data.languages) {
        // A code already in the database keeps its row, and a code repeated in the export is
        // inserted only once.
        if (TRY(reference_repo::language_exists(db, language.code))) continue;
        TRY(as_record("language " + language.code, reference_repo::insert_language(db, language)));
    }
    return {};
}

Result<void> load_genres(Catalog& catalog, const exports::LibraryData& data) {
    auto& db = catalog.database();
    for (const auto& genre : data.genres) {
        // The genre's row comes first because the source ids and aliases below refer to its id.
        TRY(as_record("genre " + genre.name, catalog.save_genre(Genre{genre.id, genre.name, 0, 0})));
        for (const auto& [source, value] : source_id_pairs(genre.tmdb_id, genre.source_ids))
            TRY(reference_repo::add_genre_source_id(db, genre.id, source, value));
        for (const auto& alias : genre.aliases) {
            // A tmdb_id takes precedence: 18 gives the pair {"tmdb", "18"}, whatever source and
            // value hold. With only one of source and value present, the alias is stored with no
            // pair.
            std::optional<reference_repo::SourcePair> pair;
            if (alias.tmdb_id) pair = reference_repo::SourcePair{"tmdb", std::to_string(*alias.tmdb_id)};
            else if (alias.source && alias.value) pair = reference_repo::SourcePair{*alias.source, *alias.value};
            TRY(reference_repo::add_genre_alias(db, genre.id, alias.name, pair));
        }
    }
    return {};
}

Result<void> load_artworks(db::Database& db, const exports::LibraryData& data) {
    for (const auto& artwork : data.artworks) {
        const std::string label = "image " + artwork.id.to_string();
        const RootTable owner_table = artwork.owner.is_edition() ? RootTable::Edition : RootTable::Work;
        // An empty answer and a false one are both refused. Works the export lists as deleted
        // still pass, since load_last marks them deleted only after the images are in.
        const auto live = TRY(reference_repo::is_live(db, owner_table, artwork.owner.id));
        if (!live || !*live) return fail(invalid(label + ": unknown owner"));
        if (artwork.crop && !artwork.crop->is_valid()) return fail(invalid(label + ": invalid crop"));
        if (artwork.mat && !artwork.mat->is_valid()) return fail(invalid(label + ": invalid mat"));
        TRY(db::artwork_repo::insert_artwork(db, artwork, artwork.created_at));
        if (artwork.is_primary) TRY(db::artwork_repo::set_primary(db, artwork.owner, artwork.id, artwork.updated_at));
    }
    return {};
}

// Serves both snapshot lists, which share work_id and fetched_at but keep their payload under
// different names, so the caller passes the payload separately.
template <class Snapshot, class Record>
Result<void> load_snapshot(db::Database& db, const Snapshot& snapshot, const Record& record) {
    const auto live = TRY(reference_repo::is_live(db, RootTable::Work, snapshot.work_id.uuid()));
    if (!live || !*live) return fail(invalid("imported data of unknown work " + snapshot.work_id.to_string()));
    return db::import_repo::save_snapshot(db, snapshot.work_id, record, snapshot.fetched_at);
}

} // namespace

// Needs every work and edition saved already, because images and snapshots are checked against
// live rows. Deletions therefore have to stay after both.
Result<void> load_last(db::Database& db, const exports::LibraryData& data) {
    TRY(load_artworks(db, data));
    for (const auto& s : data.tmdb_snapshots) TRY(load_snapshot(db, s, s.movie));
    for (const auto& s : data.import_snapshots) TRY(load_snapshot(db, s, s.work));

    // Live and deleted works are gathered together, as both were saved and both may carry the
    // flag.
    std::vector<WorkId> outside;
    for (const auto& w : data.works)
        if (w.outside_collection) outside.push_back(w.id);
    for (const auto& deleted : data.deleted_works)
        if (deleted.work.outside_collection) outside.push_back(deleted.work.id);
    if (!outside.empty()) TRY(transfer_repo::restore_outside_collection(db, outside));

    // Editions were saved with sources first, which need not be their listed order, so the
    // positions are written explicitly from the export.
    std::vector<transfer_repo::EditionPosition> positions;
    positions.reserve(data.edition_positions.size());
    for (const auto& place : data.edition_positions) positions.push_back({place.edition_id, place.position});
    TRY(transfer_repo::restore_edition_positions(db, positions));

    using transfer_repo::TimedTable;
    const auto restore = [&](TimedTable table, const auto& records, auto&& id_of) -> Result<void> {
        std::vector<transfer_repo::RecordTimes> times;
        times.reserve(records.size());
        for (const auto& r : records) times.push_back({id_of(r), r.created_at, r.updated_at});
        return transfer_repo::restore_all_timestamps(db, table, times);
    };
    const auto uuid = [](const auto& r) { return r.id.uuid(); };
    TRY(restore(TimedTable::Category, data.categories, uuid));
    TRY(restore(TimedTable::Genre, data.genres, uuid));
    TRY(restore(TimedTable::Tag, data.tags, uuid));
    TRY(restore(TimedTable::Work, data.works, uuid));
    if (!data.deleted_works.empty()) {
        // Saved live so that what names them could be; deleted again, as they were.
        std::vector<transfer_repo::DeletedWork> deleted;
        std::vector<transfer_repo::RecordTimes> times;
        std::vector<WorkId> ids;
        for (const auto& w : data.deleted_works) {
            deleted.push_back({w.work.id, w.deleted_at});
            times.push_back({w.work.id.uuid(), w.work.created_at, w.work.updated_at});
            ids.push_back(w.work.id);
        }
        TRY(transfer_repo::restore_all_timestamps(db, TimedTable::Work, times));
        TRY(transfer_repo::restore_deleted(db, deleted));
        // Refreshed after the times and deletions are restored, so that it works from the rows as
        // they finally stand.
        TRY(library_repo::refresh_works(db, ids));
    }
    TRY(restore(TimedTable::Edition, data.editions, uuid));
    TRY(restore(TimedTable::Artwork, data.artworks, uuid));
    TRY(restore(TimedTable::Person, data.people, uuid));
    return {};
}

namespace {

// The sort is stable, so works of equal depth keep the order they came in: episode, season A,
// season B becomes season A, season B, episode.
void sort_by_depth(std::vector<const Work*>& works) {
    std::stable_sort(works.begin(), works.end(),
                     [](const Work* a, const Work* b) { return depth_of(a->kind) < depth_of(b->kind); });
}

} // namespace

std::vector<const Work*> by_depth(const std::vector<Work>& works) {
    std::vector<const Work*> out;
    out.reserve(works.size());
    for (const auto& w : works) out.push_back(&w);
    sort_by_depth(out);
    return out;
}

// Within one depth, deleted works come before the others. The pointers lead into `data`, which
// must outlive the result.
std::vector<const Work*> by_depth(const exports::LibraryData& data) {
    std::vector<const Work*> out;
    out.reserve(data.deleted_works.size() + data.works.size());
    for (const auto& deleted : data.deleted_works) out.push_back(&deleted.work);
    for (const auto& w : data.works) out.push_back(&w);
    sort_by_depth(out);
    return out;
}

// The form for the first save, when no edition exists yet. The watchlist entry stays and loses
// only its edition.
Work without_edition_links(const Work& work) {
    Work first = work;
    first.viewings.clear();
    if (first.watchlist) first.watchlist->edition_id.reset();
    return first;
}

// Any viewing counts, even one that names no edition: without_edition_links dropped them all, so
// only the second save writes them.
bool names_editions_later(const Work& work) {
    return !work.viewings.empty() || (work.watchlist && work.watchlist->edition_id);
}

// Works in rounds, each taking the editions whose source is already placed. If A derives from B
// and B from C, the rounds give C, then B, then A. If A and B derive from each other, neither is
// ever ready: `loops` is set and `editions` holds only what was placed before.
EditionOrder edition_order(const std::vector<Edition>& editions) {
    std::unordered_set<Uuid> exported;
    for (const auto& e : editions) exported.insert(e.id.uuid());
    std::unordered_set<Uuid> saved;
    std::vector<const Edition*> pending;
    for (const auto& e : editions) pending.push_back(&e);
    EditionOrder out;
    out.editions.reserve(editions.size());
    while (!pending.empty()) {
        std::vector<const Edition*> ready, waiting;
        for (const Edition* e : pending) {
            const auto& source = e->derived_from_id;
            // A source absent from the export is not waited for, as it would never be placed.
            const bool waits = source && !saved.contains(source->uuid()) && exported.contains(source->uuid());
            (waits ? waiting : ready).push_back(e);
        }
        // Each round that goes on places at least one edition, so the loop ends.
        if (ready.empty()) {
            out.loops = true;
            break;
        }
        for (const Edition* e : ready) {
            // False only when the source is not in the export; as_saved then drops the link and
            // the edition is saved without a source.
            const bool keeps = !e->derived_from_id || saved.contains(e->derived_from_id->uuid());
            out.editions.push_back({e, keeps});
            saved.insert(e->id.uuid());
        }
        pending = std::move(waiting);
    }
    return out;
}

Edition as_saved(const OrderedEdition& ordered) {
    Edition copy = *ordered.edition;
    if (!ordered.keeps_source) copy.derived_from_id.reset();
    return copy;
}

CatalogError edition_loop() { return invalid("editions derived from each other in a loop"); }

// Comes before the works are saved, so that the records they refer to already exist.
Result<void> load_references(Catalog& catalog, const exports::LibraryData& data) {
    auto& db = catalog.database();
    TRY(load_languages(db, data));
    for (auto& category : db::category_repo::tree_order(data.categories))
        TRY(as_record("category " + category.name, catalog.save_category(category)));
    TRY(load_genres(catalog, data));
    for (const auto& tag : data.tags) TRY(as_record("tag " + tag.name, catalog.save_tag(tag)));
    return {};
}

// No step here creates person rows, so they must exist by now; load_library calls this after the
// first save of the works.
Result<void> load_person_sources(db::Database& db, const exports::LibraryData& data) {
    for (const auto& person : data.people)
        for (const auto& [source, value] : source_id_pairs(person.tmdb_id, person.source_ids))
            TRY(reference_repo::add_person_source_id(db, person.id, source, value));
    return {};
}

} // namespace catalog_core::transfer::stages
