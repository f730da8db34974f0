#pragma once
// The incoming half of a round: the batches of other devices merged unit by unit into the local
// catalogue in one transaction, with conflicts logged, same-name duplicates folded together, one
// primary artwork and one external id per provider kept, and the round's own batch written.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/duplicates.hpp"
#include "catalog_core/catalog/sync/hlc.hpp"
#include "catalog_core/catalog/sync/place_reading.hpp"
#include "catalog_core/catalog/sync/standing.hpp"
#include "catalog_core/catalog/sync/state.hpp"

namespace catalog_core::sync_repo {

// Keeps the newest 1000 entries.
Result<void> log(db::Database& db, std::int64_t at, std::string_view event, UnitKind kind, std::string_view unit,
                 const nlohmann::json& detail);
// The works whose sort keys and search entry a change of the unit touches.
Result<std::vector<std::string>> affected_works(db::Database& db, UnitKind kind, std::string_view id);
Result<void> clear_primary(db::Database& db, std::string_view artwork);

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

// A same-name duplicate folded into its survivor.
struct MergeRecord {
    std::string from;
    std::string into;
    UnitRows rows; // of the unit that disappears
    UnitKind kind = UnitKind::Tag;
};

// A session with what an apply collects for its finishing step.
struct ApplySession : SyncSession {
    explicit ApplySession(SyncSession session) : SyncSession(std::move(session)) {}

    std::vector<MergeRecord> merges;
    std::vector<std::string> duplicate_candidates;
    SyncReport report;
    std::set<std::string> touched_works;
    sync_repo::WrittenRows written; // every write of the apply's own goes here
    BaseBuffer bases;               // the bases the units apply stores
    // While set, a unit without a base has no rows in the tables, but for the languages (a join
    // that emptied them sets it): its rows are written without being read first. A unit whose rows
    // name another unit, or none, clears it.
    bool rows_follow_bases = false;
    // Whether works written are asked whether they share an external id with another
    // (`duplicate_candidates`): a round lists them, a join does not.
    bool gathers_duplicates = true;
};

// The time is `db::now_ms` unless given.
Result<SyncReport> apply_batches(db::Database& db, const SyncStanding& standing, sync_files::PlaceReading reading,
                                 const SyncSettings& settings);
Result<SyncReport> apply_batches_at(db::Database& db, const SyncStanding& standing, sync_files::PlaceReading reading,
                                    const SyncSettings& settings, std::int64_t now);
// Inside a write transaction with deferred foreign keys; finish_apply follows the last unit.
Result<void> apply_unit(ApplySession& session, UnitState incoming);
Result<std::vector<std::string>> read_duplicates(db::Database& db);
nlohmann::json conflict_detail(const MergeConflict& conflict);
// Whether every row of the unit's own tables, live or not, names the unit itself.
bool names_only_itself(const UnitState& unit);

} // namespace catalog_core::sync
