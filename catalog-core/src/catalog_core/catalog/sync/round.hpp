#pragma once
// The bookkeeping around one round: the files this device owes the place after an apply, putting
// them, marking them said once all are there, the status of a library's sync, and one whole round
// at engine level in the cycle's order (without the catalogue lock, which is the caller's).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/place_reading.hpp"

namespace catalog_core::sync_repo {

Result<void> delete_outbox(db::Database& db, std::uint64_t seq);

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

struct SyncInfo {
    std::string device;
    SyncPlace place;
    std::optional<std::int64_t> last;
    std::uint32_t duplicates = 0;
    friend bool operator==(const SyncInfo&, const SyncInfo&) = default;
};

constexpr auto describe(For<SyncInfo>) {
    using json::field;
    return json::record<SyncInfo>("SyncInfo", field<&SyncInfo::device>("device"), field<&SyncInfo::place>("place"),
                                  field<&SyncInfo::last>("last"), field<&SyncInfo::duplicates>("duplicates"));
}

// Device files are rewritten at least this often.
inline constexpr std::int64_t kSaidEveryMs = 600'000;
// A snapshot every this many batches.
inline constexpr std::uint64_t kSnapshotEvery = 50;

// `rewrite_head`: this device's head on the place did not read, so a fresh one goes out.
Result<PlaceFiles> pending_files(db::Database& db, const SyncSettings& settings, bool rewrite_head = false);
Result<PlaceFiles> pending_files_at(db::Database& db, const SyncSettings& settings, bool rewrite_head,
                                    std::int64_t now);
// A snapshot of this device alone, for a place that would otherwise hold none a joining device
// can start from; marked said like the other files.
Result<PlaceFiles> own_snapshot_files(db::Database& db, const SyncSettings& settings);
Result<void> mark_said(db::Database& db, const PlaceFiles& files);
Result<void> mark_said_at(db::Database& db, const PlaceFiles& files, std::int64_t now);
Result<std::optional<SyncInfo>> status(db::Database& db);
Result<void> dismiss_duplicates(db::Database& db);

// One round as the cycle runs it, up to the image step: scan, standing, read, apply, files, put,
// mark. The first error ends it; nothing later runs.
Result<SyncReport> run_round(db::Database& db, PlaceStore& store, const SyncSettings& settings);
Result<SyncReport> run_round_at(db::Database& db, PlaceStore& store, const SyncSettings& settings,
                                std::int64_t now);

} // namespace catalog_core::sync

namespace catalog_core::sync_files {

// Whether the place lists a snapshot of a device other than those in `going`.
Result<bool> has_snapshot_besides(PlaceStore& store, std::span<const std::string> going);
// The first of this device's batches after `after` and up to `seq` that some other device has not
// applied yet and that does not read back whole from the place (cut short by a cloud client,
// replaced by something else); none when every one reads. At most the newest `kSnapshotEvery`
// batches are looked at.
Result<std::optional<std::uint64_t>> first_damaged_batch(PlaceStore& store, std::string_view device,
                                                         std::uint64_t after, std::uint64_t seq);
// In list order; the first error ends it.
Result<void> put_all(std::span<const sync::PlaceFile> files, PlaceStore& store);

} // namespace catalog_core::sync_files
