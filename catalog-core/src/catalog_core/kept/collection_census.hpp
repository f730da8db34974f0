#pragma once
// The census of the collection kept with the connection as one small entry per edition (what the
// edition adds to each count) and the state of the works its items belong to, so that after this
// connection's writes only the editions they touched are read again; the answer is summed from the
// entries. Another connection's commit, very many changes, or a hook that was lost make it afresh.
#include <memory>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/stats_repo.hpp"
#include "catalog_core/kept/kept_rows.hpp"

namespace catalog_core::db::stats_repo {

// The census from the kept entries, brought up to date first; outside a transaction only (the
// caller counts in SQL inside one).
Result<CollectionStatistics> kept_census(Database& db);

// What the census reads when made afresh (the statistics of all years along), and the statistics
// of `year`: to be read ahead (kept_rows::Ahead).
kept_rows::Reading census_reading();
kept_rows::Reading statistics_reading(std::optional<std::int32_t> year);

// The census made from the rows of census_reading() (taken out) without the catalogue lock, and
// kept on `db` under it as if its next call had made it, with the statistics made of the rows read
// along, provided `db` is still at the state the rows were read at (false, nothing kept, otherwise).
Result<std::shared_ptr<void>> make_census(std::vector<kept_rows::Rows>& rows);
Result<bool> keep_census(Database& db, std::shared_ptr<void> made, const library_cache::WriteStamp& read_at);

// The statistics of `year` made of the rows of statistics_reading(year), without the catalogue
// lock; kept on `db` under it as if its next call had made them, provided `db` is still at the
// state the rows were read at (nothing kept otherwise).
Result<Statistics<WorkId>> statistics_of(std::optional<std::int32_t> year, const std::vector<kept_rows::Rows>& rows);
Result<void> keep_statistics(Database& db, std::optional<std::int32_t> year, Statistics<WorkId> answer,
                             const library_cache::WriteStamp& read_at);

// The statistics of all years made on a thread of their own from the rows of
// statistics_reading(std::nullopt), read under the catalogue lock at the state `db` is in now, and
// kept for the next call on `db` at that state, which waits for them.
Result<void> keep_statistics_made(Database& db, std::vector<kept_rows::Rows> rows);

// The bytes the kept entries hold, for the benchmarks; 0 when none are kept.
std::size_t census_memory_bytes(Database& db);

} // namespace catalog_core::db::stats_repo
