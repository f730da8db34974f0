// Editions: saving with the checks against the catalogue, deleting, renaming a publisher, the order
// of a work's editions, and the fingerprints of their media files.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/batch_save.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/domain/validation/normalize.hpp"
#include "catalog_core/domain/validation/rule_helpers.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

using db::RootTable;
namespace reference_repo = db::reference_repo;
namespace work_repo = db::work_repo;
namespace edition_repo = db::edition_repo;

using validation::detail::all_in;
using validation::detail::element_path;

// Checks and stores editions, and changes them through their publisher, their order or a file's
// fingerprints. A save normalises the edition in place, gathers the problems as issues, stops if
// one is an error, and only then writes. save_edition runs this in its own savepoint and reads the
// record back. The fingerprint writers load an edition, alter one file and go through
// save_edition, so the whole edition is checked again. Publisher renames and reordering skip those
// checks and write through the repository in a savepoint of their own.
Result<Issues> write_edition(Catalog& catalog, Edition& edition, SaveScope scope) {
    auto& db = catalog.database();
    validation::normalize_edition(edition);
    // Three answers are possible: no value for an id with no row, which is a new edition; false
    // for a deleted one, refused here so that a save cannot revive it; true for a live one.
    const auto state = TRY(reference_repo::is_live(db, RootTable::Edition, edition.id.uuid()));
    if (state.has_value() && !*state) return fail(CatalogError::not_found("edition", edition.id));

    Issues issues = validation::validate_edition(edition);
    // Collects instead of returning, so that one save reports the bad references together. A
    // failed database call still ends the function at once through TRY.
    auto problem = [&](std::string path) { issues.push_back(Issue::error(std::move(path), IssueCode::UnknownReference)); };

    // A box set shared with a work deleted since keeps that item as stored, so that the edition
    // stays editable; an item that newly names a work that is not live is refused.
    std::optional<std::vector<EditionItem>> stored_items;
    // The stored items are loaded at most once, and only when an item's work is not live. The
    // whole item is compared, so changing the cut on an item of a deleted work makes it differ
    // from the stored one, and it is refused as a new reference.
    auto kept_as_stored = [&](const EditionItem& item) -> Result<bool> {
        if (!state.value_or(false)) return false;
        if (!stored_items) {
            auto stored = TRY(edition_repo::load_edition(db, edition.id));
            stored_items = stored ? std::move(stored->items) : std::vector<EditionItem>{};
        }
        return std::ranges::find(*stored_items, item) != stored_items->end();
    };

    // known_cuts takes the cuts of live and kept items alike, while live_items leaves the kept
    // ones out. The loops below depend on both being complete, so they must stay after this one.
    std::unordered_set<CutId> known_cuts;
    std::vector<WorkId> live_items;
    for (std::size_t i = 0; i < edition.items.size(); ++i) {
        const auto& item = edition.items[i];
        const bool live = TRY(facade::is_live(db, RootTable::Work, item.work_id.uuid()));
        if (!live && !TRY(kept_as_stored(item))) {
            problem(element_path("items", i, "workId"));
            continue;
        }
        // Read before the live test below, so that files and discs may go on naming a cut of a
        // kept item's work.
        const auto cuts = TRY(work_repo::cut_ids(db, item.work_id));
        known_cuts.insert(cuts.begin(), cuts.end());
        if (!live) continue; // a kept item's cut was checked when it was stored
        live_items.push_back(item.work_id);
        if (item.cut_id && std::ranges::find(cuts, *item.cut_id) == cuts.end()) problem(element_path("items", i, "cutId"));
    }
    // A file may name a cut of any accepted item, whatever its position in the list. A file
    // without a cut passes.
    for (std::size_t i = 0; i < edition.files.size(); ++i) {
        const auto& cut = edition.files[i].cut_id;
        if (cut && !known_cuts.contains(*cut)) problem(element_path("files", i, "cutId"));
    }
    for (std::size_t i = 0; i < edition.discs.size(); ++i)
        if (!all_in(edition.discs[i].cut_ids, known_cuts)) problem(element_path("discs", i, "cutIds"));

    // Discs and files may list any work of the items' trees: a series' box holds its episodes.
    std::unordered_set<WorkId> works;
    // descendant_ids puts the work itself first, so a film with no children still allows its own
    // id on discs and files.
    for (const auto& work : live_items)
        for (const auto& id : TRY(catalog.descendant_ids(work))) works.insert(id);
    for (std::size_t i = 0; i < edition.discs.size(); ++i)
        if (!all_in(edition.discs[i].work_ids, works)) problem(element_path("discs", i, "workIds"));
    for (std::size_t i = 0; i < edition.files.size(); ++i)
        if (!all_in(edition.files[i].work_ids, works)) problem(element_path("files", i, "workIds"));

    if (edition.derived_from_id && !TRY(facade::is_live(db, RootTable::Edition, edition.derived_from_id->uuid())))
        problem("derivedFromId");
    // A track without a language code is accepted; only a code that is given must exist.
    for (std::size_t i = 0; i < edition.audio_tracks.size(); ++i) {
        const auto& code = edition.audio_tracks[i].language_code;
        if (code && !TRY(reference_repo::language_exists(db, *code))) problem(element_path("audioTracks", i, "languageCode"));
    }
    for (std::size_t i = 0; i < edition.subtitle_tracks.size(); ++i) {
        const auto& code = edition.subtitle_tracks[i].language_code;
        if (code && !TRY(reference_repo::language_exists(db, *code)))
            problem(element_path("subtitleTracks", i, "languageCode"));
    }
    TRY(catalog.check_tags(edition.tag_ids, issues));
    // Errors end the save here, before anything is written. Warnings pass and are returned at the
    // end for Saved.
    TRY(validation::into_result(issues));

    const std::int64_t now = db::now_ms();
    auto writes = [&]() -> Result<void> {
        // Inside a caller's transaction a new edition has no earlier rows to replace, so it is
        // inserted directly and the works it belongs to are refreshed in a separate step. An
        // existing edition, or any edition saved under a savepoint, takes the general save below.
        if (scope == SaveScope::Transaction && !state.has_value()) {
            TRY(edition_repo::insert_new_edition(db, edition, now));
            TRY(edition_repo::refresh_works(db, TRY(edition_repo::root_work_ids(db, edition.id))));
        } else {
            TRY(edition_repo::save(db, edition, now));
        }
        // A deleted work is not brought back, nor its row written.
        return work_repo::reset_outside_collection(db, live_items);
    };
    // With SaveScope::Transaction the writes run bare. The caller must already have a transaction
    // open and roll it back on failure, or a partly written edition could remain.
    TRY(scope == SaveScope::Savepoint ? db::with_savepoint(db, "save_edition", writes) : writes());
    facade::log_debug("saved edition", {{"id", edition.id.uuid()}});
    return issues;
}

// write_edition changes the edition through the reference, but the answer is loaded again by id so
// that it shows what the database holds.
Result<Saved<Edition>> Catalog::save_edition(Edition edition) {
    auto issues = TRY(write_edition(*this, edition, SaveScope::Savepoint));
    return Saved<Edition>{TRY(this->edition(edition.id)), std::move(issues)};
}

Result<void> Catalog::delete_edition(const EditionId& id) {
    // Checked first: the repository's side work would otherwise be written for a refused delete.
    if (!TRY(facade::is_live(db_, RootTable::Edition, id.uuid())))
        return fail(CatalogError::not_found("edition", id));
    const std::int64_t now = db::now_ms();
    return db::with_savepoint(db_, "delete_edition", [&]() -> Result<void> {
        // The failure is returned from inside the savepoint, so side writes made before the
        // repository found no row to delete are undone too.
        if (!TRY(edition_repo::soft_delete_edition(db_, id, now))) return fail(CatalogError::not_found("edition", id));
        return {};
    });
}

// Only the new name is trimmed. The old one is matched as given, so a stored name with stray
// spaces can still be addressed. A new name of nothing but spaces is refused as missing.
Result<std::uint32_t> Catalog::rename_publisher(std::string_view from, std::string_view to) {
    const std::string_view trimmed = text::trim(to);
    if (trimmed.empty()) return fail(CatalogError::validation({Issue::error("publisher", IssueCode::Required)}));
    const std::int64_t now = db::now_ms();
    const auto changed = TRY(db::with_savepoint(db_, "rename_publisher", [&]() -> Result<std::uint32_t> {
        return edition_repo::rename_publisher(db_, from, trimmed, now);
    }));
    facade::log_debug("renamed publisher", {{"from", from}, {"to", trimmed}, {"changed", changed}});
    return changed;
}

Result<void> Catalog::reorder_editions(const WorkId& work_id, std::span<const EditionId> order) {
    const auto current = TRY(edition_repo::work_edition_ids(db_, work_id));
    const std::unordered_set<EditionId> listed(order.begin(), order.end());
    // Equal sizes alone would let a repeat through. With current A, B, C, the order A, A, B has
    // three entries but two distinct ids and fails; A, B, D has three distinct ids but lacks C and
    // fails.
    const bool permutation = order.size() == current.size() && listed.size() == order.size() &&
                             std::ranges::all_of(current, [&](const EditionId& id) { return listed.contains(id); });
    if (!permutation) return fail(CatalogError::validation({Issue::error("order", IssueCode::Inconsistent)}));
    const std::int64_t now = db::now_ms();
    return db::with_savepoint(db_, "reorder_editions", [&]() { return edition_repo::reorder(db_, order, now); });
}

// ---- fingerprints

namespace {

// The pointer leads into edition.files, so it is valid only until that list changes or the edition
// is moved away.
MediaFile* find_file(Edition& edition, const Uuid& file_id) {
    auto it = std::ranges::find(edition.files, file_id, &MediaFile::id);
    return it == edition.files.end() ? nullptr : &*it;
}

} // namespace

Result<HashCheck> Catalog::set_file_hash(const EditionId& edition_id, const Uuid& file_id, FileHash hash) {
    auto edition = TRY(edition_repo::load_edition(db_, edition_id));
    if (!edition) return fail(CatalogError::not_found("edition", edition_id));
    MediaFile* file = find_file(*edition, file_id);
    if (!file) return fail(CatalogError::not_found("file", file_id));

    HashCheck check{hash.algorithm, text::to_lower(hash.value), HashCheckStatus::Added, std::nullopt};
    // The algorithm name must match exactly, while the values are compared in lower case: a stored
    // "AB12" verifies against a computed "ab12".
    auto stored = std::ranges::find(file->hashes, hash.algorithm, &FileHash::algorithm);
    if (stored != file->hashes.end()) {
        std::string value = text::to_lower(stored->value);
        if (value == check.value) {
            check.check = HashCheckStatus::Verified;
        } else {
            check.check = HashCheckStatus::Mismatch;
            check.stored = std::move(value);
        }
        // A verified or differing fingerprint returns without a write. The stored value stays
        // until replace_file_hash is called.
        return check;
    }
    file->hashes.push_back({hash.algorithm, check.value});
    // Added is reported only once this save succeeds. An error anywhere in the edition, even one
    // unrelated to the file, fails the call and the fingerprint is not kept.
    TRY(save_edition(std::move(*edition)));
    return check;
}

Result<std::vector<std::string>> Catalog::file_location_paths(const EditionId& edition_id, const Uuid& file_id) {
    auto edition = TRY(edition_repo::load_edition(db_, edition_id));
    if (!edition) return fail(CatalogError::not_found("edition", edition_id));
    MediaFile* file = find_file(*edition, file_id);
    if (!file) return fail(CatalogError::not_found("file", file_id));
    std::vector<std::string> out;
    // A file without locations gives an empty list, not an error.
    for (const auto& location : file->locations) out.push_back(location.path);
    return out;
}

Result<void> Catalog::replace_file_hash(const EditionId& edition_id, const Uuid& file_id, FileHash hash) {
    auto edition = TRY(edition_repo::load_edition(db_, edition_id));
    if (!edition) return fail(CatalogError::not_found("edition", edition_id));
    MediaFile* file = find_file(*edition, file_id);
    if (!file) return fail(CatalogError::not_found("file", file_id));
    // Removes each entry of the algorithm, duplicates included, so that the push below leaves
    // exactly one. It must come first, because the push moves the algorithm name out of hash.
    std::erase_if(file->hashes, [&](const FileHash& h) { return h.algorithm == hash.algorithm; });
    file->hashes.push_back({std::move(hash.algorithm), text::to_lower(hash.value)});
    TRY(save_edition(std::move(*edition)));
    return {};
}

} // namespace catalog_core
