#pragma once
// Deleting and merging tags and genres: the links of works and editions, their update times, and for
// genres the aliases and source identifiers that lead later imports to the kept genre. Runs inside
// the caller's savepoint; the caller checks that the ids are live and distinct before a merge.
#include <cstdint>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/domain/ids.hpp"

namespace catalog_core::db::reference_repo {

// Sets deleted_at and updated_at to now on the live row of that id; true when it changed.
Result<bool> soft_delete(Database& db, RootTable table, const Uuid& id, std::int64_t now);

// Removes a live tag from its works and editions (touching them) and soft-deletes it. A tag that is
// not live writes nothing and answers false.
Result<bool> detach_tag(Database& db, const TagId& tag, std::int64_t now);
// Drops a live genre's source identifiers and work links (touching the works) and soft-deletes it;
// its aliases stay. A genre that is not live writes nothing and answers false.
Result<bool> detach_genre(Database& db, const GenreId& genre, std::int64_t now);

// Relinks every work and edition of `merged` to `kept` and deletes `merged`: the number of works and
// editions that carried it, at most 4294967295.
Result<std::uint32_t> merge_tag(Database& db, const TagId& merged, const TagId& kept, std::int64_t now);
// Gives `kept` the works of `merged` at the same places in their genre lists, the aliases of
// `merged`, and its name with each of its source identifiers (or its bare name) as new aliases; then
// deletes `merged`. The number of works that carried it, at most 4294967295. A merged id without a
// genre row fails ("db") before any write.
Result<std::uint32_t> merge_genre(Database& db, const GenreId& merged, const GenreId& kept, std::int64_t now);

} // namespace catalog_core::db::reference_repo
