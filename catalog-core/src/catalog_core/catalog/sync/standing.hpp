#pragma once
// What a round may do and what it did: the standing taken from the sync state before the place is
// read, the report shown afterwards, and the small questions the background sync asks.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/sync/sync_place.hpp"
#include "catalog_core/db/database.hpp"

namespace catalog_core::sync {

// Handed in by the application.
struct SyncSettings {
    std::string install; // this installation's id
    std::string name;    // the device name other devices show
    std::string app;     // the program's version text
};

struct SyncStanding {
    std::string device;
    std::string library;
    SyncPlace place;
    std::uint64_t seq = 0;
    std::map<std::string, std::uint64_t> seen;
    bool has_said = false;
    friend bool operator==(const SyncStanding&, const SyncStanding&) = default;
};

struct SyncReport {
    std::uint32_t received = 0;
    std::uint32_t sent = 0;
    std::uint32_t conflicts = 0;
    std::uint32_t merged = 0;
    std::uint32_t imagesSent = 0;
    std::uint32_t imagesReceived = 0;
    std::uint32_t imagesMissing = 0;
    std::vector<std::string> newer;
    std::uint32_t arriving = 0;
    // Files of other devices passed over this round, each with its computer and what was wrong.
    std::vector<std::string> skipped;
    friend bool operator==(const SyncReport&, const SyncReport&) = default;
};

constexpr auto describe(For<SyncReport>) {
    using json::field;
    using R = SyncReport;
    return json::record<R>("SyncReport", field<&R::received>("received"), field<&R::sent>("sent"),
                           field<&R::conflicts>("conflicts"), field<&R::merged>("merged"),
                           field<&R::imagesSent>("imagesSent"), field<&R::imagesReceived>("imagesReceived"),
                           field<&R::imagesMissing>("imagesMissing"), field<&R::newer>("newer"),
                           field<&R::arriving>("arriving"), field<&R::skipped>("skipped"));
}

// Ninety days in milliseconds: a device away longer must join again.
inline constexpr std::int64_t kMaxAbsenceMs = 7'776'000'000;

// An optional "+" and digits within 64 bits; anything else is 0.
std::uint64_t parse_state_number(std::string_view text);
// The same for a sync state key; a missing key is 0.
Result<std::uint64_t> state_number(db::Database& db, std::string_view key);
// The time is `db::now_ms` unless given.
Result<SyncStanding> check_standing(db::Database& db, const SyncSettings& settings);
Result<SyncStanding> check_standing_at(db::Database& db, const SyncSettings& settings, std::int64_t now);
Result<bool> is_enabled(db::Database& db);
Result<bool> has_local_changes(db::Database& db);
// A version-7 UUID in its 36-character lower-case form.
std::string new_uuid_text();

} // namespace catalog_core::sync
