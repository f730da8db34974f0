#pragma once
// The daily tidy of the place in three steps: forgetting old removals in the base (database),
// deleting what no device needs any more and sending the images the place lacks (place only), and
// recording the new first batch and the unused images (database).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/sync/image_transfer.hpp"
#include "catalog_core/catalog/sync/place_reading.hpp"
#include "catalog_core/catalog/sync/state.hpp"

namespace catalog_core::sync_repo {

struct BaseEntry {
    std::string kind;
    std::string id;
    std::vector<std::byte> state;
};
Result<std::vector<BaseEntry>> all_base(db::Database& db);
// Without a state the row goes.
Result<void> update_base(db::Database& db, std::string_view kind, std::string_view id,
                         const std::optional<std::vector<std::byte>>& state);

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

inline constexpr std::int64_t kTidyEveryMs = 86'400'000;
// A removal whose clock lies this much before its arrival was made offline long ago.
inline constexpr std::int64_t kLateRemovalMs = 86'400'000;
// A put's temporary file this old belongs to a put that was cut short: nobody finishes it.
inline constexpr std::int64_t kStalePartialMs = 86'400'000;

struct TidyPlan {
    std::string device;
    std::vector<ImageFile> images;
    std::uint64_t snapshot_seq = 0;
    std::uint64_t first = 1;
    std::map<std::string, std::int64_t> unused;
    std::int64_t now = 0;
    std::uint32_t removals = 0;
};

struct TidyReport {
    std::uint64_t first = 1;
    std::map<std::string, std::int64_t> unused;
    std::uint32_t batches = 0;
    std::uint32_t snapshots = 0;
    std::uint32_t removals = 0;
    std::uint32_t images_deleted = 0;
    std::uint32_t images_sent = 0;
    std::uint32_t partials = 0;
};

// Removals older than `bound` leave the state; a removed root row takes the whole unit.
bool drop_removed_before(UnitState& state, std::uint64_t bound);

Result<bool> tidy_due(db::Database& db, std::int64_t now);
Result<TidyPlan> prepare_tidy(db::Database& db, std::int64_t now);
Result<void> finish_tidy(db::Database& db, const TidyReport& report);
// The `first` key alone, in a transaction of its own: the tidy's hook before batches are deleted.
Result<void> commit_first(db::Database& db, std::uint64_t first);

// After an apply: removals that arrived more than a day after their clock get their arrival noted
// ("removed:<kind>:<id>"), so that the tidy keeps them 90 days from arrival too.
Result<void> note_late_removals(db::Database& db, const sync_files::PlaceReading& reading, std::int64_t now);
// The units of a reading that carry a removal made more than a day before now.
sync_files::PlaceReading late_removals(const sync_files::PlaceReading& reading, std::int64_t now);

} // namespace catalog_core::sync

namespace catalog_core::sync_files {

std::optional<std::uint64_t> parse_batch_name(std::string_view name);
// Keeps the new first batch number in the database; called before any batch file is deleted.
using CommitFirst = std::function<Result<void>(std::uint64_t)>;
Result<sync::TidyReport> tidy_place(const sync::TidyPlan& plan, const std::filesystem::path& library, PlaceStore& store,
                                    const CommitFirst& commit_first = {});
Result<void> tidy_images(const sync::TidyPlan& plan, const std::filesystem::path& library, PlaceStore& store,
                         sync::TidyReport& report);

} // namespace catalog_core::sync_files
