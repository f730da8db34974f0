#pragma once
// Entering and leaving sync: the start of a new place, the join of one that holds a library, the
// leave, and the builders of this device's own files on the place (snapshot, head, device and
// seen files). Each operation that writes the database runs in one transaction of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/catalog/sync/hlc.hpp"
#include "catalog_core/catalog/sync/standing.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"
#include "catalog_core/catalog/sync/sync_place.hpp"

namespace catalog_core {
class Catalog;
}

namespace catalog_core::sync_repo {

// Sync's whole memory of the place; sync_log stays.
Result<void> clear_all(db::Database& db);
// Empties every synced table but the languages, and the search index, with foreign keys deferred to
// the commit; the join then clears the sync tables with `clear_all`.
Result<void> reset_for_join(db::Database& db);
// Every id of the kind's root table, rows marked deleted included.
Result<std::vector<std::string>> all_unit_ids(db::Database& db, UnitKind kind);
// In (kind, id) order.
Result<std::vector<std::vector<std::byte>>> base_states(db::Database& db);

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

using PlaceFile = std::pair<std::string, Bytes>;

// What a start or a round hands its caller to put on the place, in list order.
struct PlaceFiles {
    std::optional<std::uint64_t> snapshot_seq;
    std::vector<PlaceFile> files;
    std::vector<std::uint64_t> seqs;
    std::optional<std::string> said;
};

// This device's seen map: the "seen:" keys whose value is a decimal number.
Result<sync_files::SeenMap> own_seen(db::Database& db);

Result<PlaceFiles> start(db::Database& db, const SyncSettings& settings, const SyncPlace& place);
Result<PlaceFiles> start_at(db::Database& db, const SyncSettings& settings, const SyncPlace& place, std::int64_t now);

// How a join treats the local catalogue.
enum class JoinMode : std::uint8_t {
    Replace, // the place's library replaces every row but the languages
    Keep,    // the place's library is empty: the local rows stay and go out as the first batch
};

// How a join that replaces the catalogue writes it.
enum class JoinLoad : std::uint8_t {
    // When the library holds no row of a synced table but the languages: in a copy of the
    // database, brought in whole once complete (staged_join.hpp); otherwise in place.
    Staged,
    InPlace, // unit by unit into the catalogue, in one transaction
};

Result<void> join_from_snapshot(db::Database& db, const sync_files::Snapshot& snapshot, const SyncSettings& settings,
                                const SyncPlace& place, JoinMode mode = JoinMode::Replace);
// `over_own` joins again a library that syncs already: its own sync state is replaced inside the
// join's transaction, so that a failed join leaves it syncing as before.
Result<void> join_from_snapshot_at(db::Database& db, const sync_files::Snapshot& snapshot,
                                   const SyncSettings& settings, const SyncPlace& place, JoinMode mode,
                                   std::int64_t now, bool over_own = false, JoinLoad load = JoinLoad::Staged);
// The same, taking the snapshot's units as they are applied.
Result<void> join_from_snapshot_at(db::Database& db, sync_files::Snapshot&& snapshot, const SyncSettings& settings,
                                   const SyncPlace& place, JoinMode mode, std::int64_t now, bool over_own = false,
                                   JoinLoad load = JoinLoad::Staged);
// What a join again did with the changes the place may not have had.
struct JoinCarry {
    std::uint32_t carried = 0;     // units carried over, sent with the first batch
    std::uint32_t not_carried = 0; // units whose stored state did not read
    std::uint32_t logged = 0;      // their values put in the sync log, to be restored there
};
// The join again of a library that syncs: its unsent changes are carried over the snapshot.
Result<JoinCarry> rejoin_at(db::Database& db, const sync_files::Snapshot& snapshot, const SyncSettings& settings,
                            const SyncPlace& place, JoinMode mode, std::int64_t now);
Result<JoinCarry> rejoin_at(db::Database& db, sync_files::Snapshot&& snapshot, const SyncSettings& settings,
                            const SyncPlace& place, JoinMode mode, std::int64_t now);
// The ids this library synced under before it joined again ("retired:<id>" keys): the Computers
// list leaves them out, and their files go from the place once every active device applied them.
inline constexpr std::string_view kRetiredPrefix = "retired:";
Result<std::vector<std::string>> retired_devices(db::Database& db);
Result<void> forget_retired(db::Database& db, std::string_view device);
Result<void> leave(db::Database& db);

// True when the place's library holds no live work or edition: none in the snapshot and no head
// announcing a batch past the snapshot's seen map.
Result<bool> place_library_empty(PlaceStore& store, const sync_files::Snapshot& snapshot);
Result<bool> place_library_empty(PlaceStore& store, const sync_files::PackedSnapshot& snapshot);
// Whether the local catalogue holds any work or edition (rows marked deleted count too).
Result<bool> holds_works(db::Database& db);

// The join as the join command runs it: the newest snapshot, a safety copy of a library that holds
// works, a leave when the library syncs, then the join; an empty place keeps the local catalogue.
struct JoinOutcome {
    std::optional<std::filesystem::path> backup;
    JoinMode mode = JoinMode::Replace;
    std::optional<JoinCarry> carry; // for a library that synced already
};
// Units of a snapshot read again from its file per batch: a few MiB of states.
inline constexpr std::size_t kJoinBatch = 2048;
// The join of a snapshot kept as its file: a join built in a copy takes its units from the file
// `batch` at a time; any other decodes it whole first.
Result<void> join_from_packed_at(db::Database& db, const sync_files::PackedSnapshot& snapshot,
                                 const SyncSettings& settings, const SyncPlace& place, JoinMode mode,
                                 std::int64_t now, JoinLoad load = JoinLoad::Staged, std::size_t batch = kJoinBatch);

// What the place holds for a join, read before the catalogue is taken: the reads may be slow.
struct JoinPlan {
    sync_files::PackedSnapshot snapshot;
    JoinMode mode = JoinMode::Replace;
};
Result<JoinPlan> plan_join(PlaceStore& store);
// The join itself, from a plan: the safety copy, then the snapshot in one transaction. The plan's
// units are taken as they are applied.
Result<JoinOutcome> join_planned(Catalog& catalog, const std::filesystem::path& library, JoinPlan plan,
                                 const SyncSettings& settings, const SyncPlace& place);
Result<JoinOutcome> join_place(Catalog& catalog, const std::filesystem::path& library, PlaceStore& store,
                               const SyncSettings& settings, const SyncPlace& place);

// The snapshot file of every base state, covering this device's batches up to `seq`.
Result<PlaceFile> build_snapshot(db::Database& db, std::string_view device, std::string_view app, std::uint64_t seq);
Result<PlaceFile> build_snapshot_at(db::Database& db, std::string_view device, std::string_view app,
                                    std::uint64_t seq, std::int64_t now);
Bytes write_head(std::uint64_t seq, std::uint64_t first, std::string_view app);
Bytes write_head_at(std::uint64_t seq, std::uint64_t first, std::string_view app, std::int64_t now);
// Name, line feed, app, line feed, the seen map as compact JSON.
Result<std::string> said_text(db::Database& db, const SyncSettings& settings);

} // namespace catalog_core::sync

namespace catalog_core::sync_files {

// Appends the device file and the seen file and sets `said`.
Result<void> write_device_files(sync::PlaceFiles& files, db::Database& db, std::string_view device,
                                const sync::SyncSettings& settings);
Result<void> write_device_files_at(sync::PlaceFiles& files, db::Database& db, std::string_view device,
                                   const sync::SyncSettings& settings, std::int64_t now);

} // namespace catalog_core::sync_files
