#pragma once
// The values used in the catalogue for the editors' suggestion lists, kept with the connection as
// the values of each edition (its own columns, its discs, tracks and files) and of each work (cuts,
// studios), with their tallies: after this connection's writes only the editions and works they
// touched are read again. Another connection's commit, very many changes or a lost hook read
// everything afresh.
#include <cstddef>
#include <memory>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/kept/kept_rows.hpp"

namespace catalog_core::db::kept_values {

// duplicate_repo::frequent_values_of_all from the kept tallies, brought up to date first; outside a
// transaction only (the caller reads the tables inside one).
Result<duplicate_repo::ValueLists> value_lists(Database& db);

// What the lists read when made afresh: to be read ahead (kept_rows::Ahead) and taken by their next call.
kept_rows::Reading first_reading();

// The lists made from the rows of first_reading() without the catalogue lock, and kept on `db` under
// it as if its next call had made them, provided `db` is still at the state the rows were read at
// (false, nothing kept, otherwise).
Result<std::shared_ptr<void>> make_values(const std::vector<kept_rows::Rows>& rows);
Result<bool> keep_values(Database& db, std::shared_ptr<void> made, const library_cache::WriteStamp& read_at);

// The bytes kept, for the benchmarks; 0 when nothing is kept.
std::size_t memory_bytes(Database& db);

} // namespace catalog_core::db::kept_values
