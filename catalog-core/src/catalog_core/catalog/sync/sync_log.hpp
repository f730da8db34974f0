#pragma once
// The sync log as the settings view shows it, and the restore of a value that lost a conflict:
// written back into its row, so that the next change scan stamps it newer than the winner.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/sync_repo.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::sync_repo {

Result<std::vector<LogRow>> log_entries(db::Database& db, std::int64_t limit);
Result<std::optional<LogRow>> log_entry(db::Database& db, std::int64_t id);
Result<void> set_log_detail(db::Database& db, std::int64_t id, const nlohmann::json& detail);

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

struct SyncLogEntry {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string event;
    std::string kind;
    std::optional<std::string> title;
    std::optional<std::string> field;
    std::optional<std::string> kept;
    std::optional<std::string> lost;
    bool restorable = false;
    bool restored = false;
    friend bool operator==(const SyncLogEntry&, const SyncLogEntry&) = default;
};

constexpr auto describe(For<SyncLogEntry>) {
    using json::field;
    using E = SyncLogEntry;
    return json::record<E>("SyncLogEntry", field<&E::id>("id"), field<&E::at>("at"), field<&E::event>("event"),
                           field<&E::kind>("kind"), field<&E::title>("title"), field<&E::field>("field"),
                           field<&E::kept>("kept"), field<&E::lost>("lost"), field<&E::restorable>("restorable"),
                           field<&E::restored>("restored"));
}

inline constexpr std::int64_t kLogShown = 100;

// The newest entries first.
Result<std::vector<SyncLogEntry>> log(db::Database& db);
// True when the lost value was written back; false when there is nothing to restore.
Result<bool> restore(db::Database& db, std::int64_t entry);
std::optional<std::string> unit_display(const nlohmann::json& value);
bool is_internal_column(std::string_view name);

} // namespace catalog_core::sync
