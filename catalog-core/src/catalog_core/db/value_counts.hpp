#pragma once
// The uses of each value of the suggestion lists' columns, kept in the table value_count by
// triggers on every table they read, so that the lists are read from a few hundred rows instead of
// every edition, disc, track and file. The table is derived: never synced nor exported, counted
// afresh whenever its triggers are made again (after migrations, which run without them, after the
// bulk loads of the JSON import and the staged sync join, or when they were missing or different).
// The counts follow the rules of duplicate_repo::value_tallies: a row's values count while its
// edition (or work) is not deleted; a row that names no such edition at all counts.
//
// Every write through SQL keeps them, foreign-key cascades included. Rows removed by a REPLACE
// conflict resolution fire no trigger without recursive triggers: the code writes these tables
// with UPSERTs, never with REPLACE.
#include <string>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/duplicates_repo.hpp"

namespace catalog_core::db::value_counts {

// A trigger or view of the counts, as sqlite_master holds it.
struct TriggerSql {
    std::string type; // "trigger" or "view"
    std::string name;
    std::string sql;
    bool operator==(const TriggerSql&) const = default;
    auto operator<=>(const TriggerSql&) const = default;
};

// The triggers the counts need, by name.
std::vector<TriggerSql> wanted_triggers();

// Makes the triggers when the stored ones differ from wanted_triggers(), and then counts every
// value afresh, in one savepoint. Run at every opening, after the migrations.
Result<void> install(Database& db);

// Counts every value afresh.
Result<void> recount(Database& db);

// Drops the triggers while very many rows go in, each row's statement then running none of them;
// install() makes them again and counts afresh once the rows are in (or the next opening does).
Result<void> pause(Database& db);

// duplicate_repo::frequent_values_of_all from the kept counts.
Result<duplicate_repo::ValueLists> value_lists(Database& db);

// duplicate_repo::value_tallies from the kept counts, for checks.
Result<duplicate_repo::ValueTallies> counted(Database& db);

} // namespace catalog_core::db::value_counts
