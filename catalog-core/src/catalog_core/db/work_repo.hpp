#pragma once
// The work repository: one Work with every child row written in one pass and read back whole, the
// soft delete of a work with the editions only it holds, and the small questions the catalogue asks
// before it saves. Runs inside the caller's savepoint; validates nothing; times come from the caller.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core::db::work_repo {

// Writes the work row (created_at only on the first save) and replaces every child list; cuts and
// the watchlist row keep their identity. When the work moves to another tree, its whole subtree
// follows to the new root and both roots' search entries are refreshed.
Result<void> save_work(Database& db, const Work& work, std::int64_t now);

// The live work with all its lists in saved order (tags in name order); none when not live.
Result<std::optional<Work>> load_work(Database& db, const WorkId& id);
// The same for a deleted work too (an export carries the deleted parents that live works hang below).
Result<std::optional<Work>> load_work_deleted_too(Database& db, const WorkId& id);

// Marks the work deleted, with the editions that hold no other live work; true when a live work was
// marked. Its children are left to the caller.
Result<bool> soft_delete_work(Database& db, const WorkId& id, std::int64_t now);

// True when a live edition has an item of this very work (children not counted).
Result<bool> has_live_editions(Database& db, const WorkId& id);

// Removes the rows that list the work as the content of a disc or a file.
Result<void> delete_contents(Database& db, const WorkId& id);

// Puts the top works of these works back into the collection; no updated_at changes.
Result<void> reset_outside_collection(Database& db, std::span<const WorkId> ids);

// Every cut of the work, in no particular order.
Result<std::vector<CutId>> cut_ids(Database& db, const WorkId& id);

// The live children in display order: numbered ones by number, then the others; ties by creation
// time, then id.
Result<std::vector<WorkId>> child_ids(Database& db, const WorkId& id);

// The work itself first, then its live descendants level by level, each level in child_ids order.
// A parent cycle (damaged or synced data) ends the walk instead of looping.
Result<std::vector<WorkId>> descendant_ids(Database& db, const WorkId& id);

// The work a cut belongs to, whatever the state of the work.
Result<std::optional<WorkId>> cut_work(Database& db, const CutId& id);

// Whose external identifiers: a work's (external_id) or an edition's (edition_external_id).
enum class ExternalIdOwner { Work, Edition };

Result<std::vector<ExternalId>> load_external_ids(Database& db, ExternalIdOwner owner, const Uuid& owner_id);
// Inserts at positions 0, 1, 2, ...; the caller deletes the owner's earlier rows first.
Result<void> insert_external_ids(Database& db, ExternalIdOwner owner, const Uuid& owner_id,
                                 std::span<const ExternalId> ids);

// A work new to the catalogue (its parent already written), stored as save_work stores it, sort
// keys included, but without its search entry: a load of many works writes every entry once at its
// end (library_repo::index_new_works).
Result<void> insert_new_work(Database& db, const Work& work, std::int64_t now);

} // namespace catalog_core::db::work_repo
