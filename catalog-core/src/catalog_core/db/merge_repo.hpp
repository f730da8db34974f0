#pragma once
// Merging one work into another: everything the user owns or recorded about the merged work moves
// to the kept one, the kept work fills its empty personal fields from it, and the merged work is
// soft-deleted. Runs inside the caller's savepoint and checks nothing; the catalogue checks first.
#include <cstdint>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"

namespace catalog_core::db::duplicate_repo {

// The per-work lists whose positions a merge appends to.
enum class PositionTable : std::uint8_t { Cut, Viewing, Artwork, ExternalId };

// One more than the work's largest position in the table (deleted artwork included), or 0.
Result<std::int64_t> next_position(Database& db, const WorkId& work, PositionTable table);

// Moves the cuts (one of a name the kept work has, ASCII case ignored, folds into it), edition items
// (an edition holding both keeps the kept work's item; item positions stay dense from 0), disc and
// file contents, viewings (after the kept work's), the watchlist entry (the kept work's wins),
// artwork (the kept work's live primary wins), tags, external identifiers of providers the kept work
// lacks ("other" never) and import snapshots of `gone` to `kept`; fills the kept work's rating,
// category and sort override where empty, keeps liked when either is and outside the collection
// only when both are, joins differing notes with an empty line; then soft-deletes `gone` and
// refreshes the kept work's sort keys and search entry. The first failing statement ends the call.
Result<void> merge_work(Database& db, const WorkId& kept, const WorkId& gone, std::int64_t now);

} // namespace catalog_core::db::duplicate_repo
