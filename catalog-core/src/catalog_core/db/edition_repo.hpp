#pragma once
// The edition repository: one Edition with its items, discs, files, tracks, tags and external ids
// written and read back whole; soft delete, publisher renaming, the editions of a work in display
// order and their reordering. Runs inside the caller's savepoint; validates nothing; times come from
// the caller. Every change refreshes the search entries of the top works concerned.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/ids.hpp"

namespace catalog_core::db::edition_repo {

// Inserts the edition (a new one after every existing one, deleted ones counted) or updates it
// (position, created_at and deleted_at kept), then rebuilds every child row under the record's ids.
Result<void> save(Database& db, const Edition& edition, std::int64_t now);

// The live edition with all its parts; none when not live.
Result<std::optional<Edition>> load_edition(Database& db, const EditionId& id);

// Marks a live edition deleted; true when one was marked. Its rows stay for the cleanup.
Result<bool> soft_delete_edition(Database& db, const EditionId& id, std::int64_t now);

// Clears every link to these editions held by viewings, watchlist entries and other editions; no
// updated_at changes.
Result<void> forget_editions(Database& db, std::span<const EditionId> ids);

// The live editions holding the work or a work of its tree, by position, creation time, id.
Result<std::vector<EditionId>> work_edition_ids(Database& db, const WorkId& id);

// Replaces the exact publisher text on every live edition; the count changed, saturating.
Result<std::uint32_t> rename_publisher(Database& db, std::string_view from, std::string_view to, std::int64_t now);

// Gives the listed editions, in this order, the positions they hold between them, sorted; an
// edition whose position stays is not touched.
Result<void> reorder(Database& db, std::span<const EditionId> ids, std::int64_t now);

// The top works of the edition's items, in no particular order.
Result<std::vector<WorkId>> root_work_ids(Database& db, const EditionId& id);

using library_repo::refresh_works;

// A new edition stored as save stores it, without refreshing the search entries of its works (a
// load of many records refreshes them once at its end).
Result<void> insert_new_edition(Database& db, const Edition& edition, std::int64_t now);

} // namespace catalog_core::db::edition_repo
