#pragma once
// The values used in the catalogue for the editors' suggestion lists, kept with the connection as
// the values of each edition (its own columns, its discs, tracks and files) and of each work (cuts,
// studios), with their tallies: after this connection's writes only the editions and works they
// touched are read again. Another connection's commit, very many changes or a lost hook read
// everything afresh.
#include <cstddef>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/kept_rows.hpp"

namespace catalog_core::db::kept_values {

// duplicate_repo::frequent_values_of_all from the kept tallies, brought up to date first; outside a
// transaction only (the caller reads the tables inside one).
Result<duplicate_repo::ValueLists> value_lists(Database& db);

// What the lists read when made afresh: to be read ahead (kept_rows::Ahead) and taken by their next call.
kept_rows::Reading first_reading();

// The bytes kept, for the benchmarks; 0 when nothing is kept.
std::size_t memory_bytes(Database& db);

} // namespace catalog_core::db::kept_values
