#pragma once
// The background sync of the open library: the loop that decides when to sync, one cycle in its
// fixed order of engine and place steps, the status record the page shows, the opened place kept
// between cycles with its secret, and the last cycle when the application exits.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog_core/catalog/sync/image_transfer.hpp"
#include "catalog_core/catalog/sync/standing.hpp"
#include "catalog_core/catalog/sync/sync_place.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "reelhaven/dispatch/app_handle.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/state.hpp"

namespace catalog_core::sync {
struct SyncInfo;
}

namespace reelhaven::sync_commands {

using catalog_core::Result;
using catalog_core::sync::PlaceStore;
using catalog_core::sync::SyncPlace;
using catalog_core::sync::SyncReport;
using catalog_core::sync::SyncSettings;
using shell::AppState;

inline constexpr std::string_view kAppVersion = "0.9.0-beta.19";
inline constexpr auto kPass = std::chrono::seconds(5);
inline constexpr auto kRetry = std::chrono::seconds(60);
inline constexpr auto kProgressEvery = std::chrono::milliseconds(250);
inline constexpr auto kExitHold = std::chrono::seconds(15);
inline constexpr auto kTeardownWait = std::chrono::milliseconds(2000);

// Every fixed wait of the sync reads this clock, so that tests can move time themselves.
class SyncClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~SyncClock() = default;
    virtual time_point now() = 0;
    // Waits on the condition at most until the deadline; may return early (the caller checks).
    virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                            time_point deadline) = 0;
    virtual void sleep_until(time_point deadline) = 0;
    // Milliseconds since the Unix epoch: the time against which arriving changes are judged.
    virtual std::int64_t wall_ms();
};

// The steady clock unless a test installed another.
SyncClock& sync_clock();
void set_sync_clock(std::shared_ptr<SyncClock> clock); // null restores the steady clock

// The status record of the open library's sync; built anew for every answer and event.
struct SyncStatus {
    bool syncs = false;
    std::optional<SyncPlace> place;
    std::optional<std::string> placeLabel;
    std::optional<std::string> device;
    std::string deviceName;
    bool sample = false;
    bool running = false;
    std::optional<std::string> error;
    std::optional<std::int64_t> last;
    std::optional<SyncReport> report;
    std::optional<std::vector<std::uint32_t>> images; // [done, total]
    std::uint32_t duplicates = 0;
    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

constexpr auto describe(catalog_core::For<SyncStatus>) {
    using catalog_core::json::field;
    using S = SyncStatus;
    return catalog_core::json::record<S>(
        "SyncStatus", field<&S::syncs>("syncs"), field<&S::place>("place"), field<&S::placeLabel>("placeLabel"),
        field<&S::device>("device"), field<&S::deviceName>("deviceName"), field<&S::sample>("sample"),
        field<&S::running>("running"), field<&S::error>("error"), field<&S::last>("last"),
        field<&S::report>("report"), field<&S::images>("images"), field<&S::duplicates>("duplicates"));
}

// ---- the status and the events
SyncStatus status(AppState& state);
void emit_status(const dispatch::AppHandle& app, AppState& state);
void emit_changed(const dispatch::AppHandle& app);

// ---- settings and the device name
// The setting when it holds more than blanks, else COMPUTERNAME, HOSTNAME, the host's name, "Computer".
std::string device_name(const std::optional<std::string>& setting);
// Makes and saves the install id on first need; a failed save fails the call and keeps nothing.
Result<SyncSettings> settings(AppState& state);

// ---- places, stores and secrets
// The connected memory's secret for a Drive place of the remembered account.
std::optional<std::string> connected_secret(const SyncPlace& place);
// The given secret, else the connected memory's, else the credential store's.
Result<std::shared_ptr<PlaceStore>> open_current_place(AppState& state, const SyncPlace& place,
                                                       const std::optional<std::string>& secret);
// The cached store when it belongs to this place, else the place opened and cached.
Result<std::shared_ptr<PlaceStore>> open_store(AppState& state, const SyncPlace& place);
void forget_store(AppState& state);
Result<void> remember_place(AppState& state, const SyncPlace& place, const std::optional<std::string>& secret);
void forget_secret(AppState& state, const SyncPlace& place);
shell::NamedLock<shell::SyncActivity>::Guard activity(AppState& state);

// ---- the cycle and the loop
// True when the cycle failed; false also when it did not run (busy, or the library unavailable).
bool run_cycle(const dispatch::AppHandle& app, AppState& state, bool exit_mode);
Result<catalog_core::sync::ImageTransferResult> image_transfer(const dispatch::AppHandle& app, AppState& state,
                                                               const std::filesystem::path& library,
                                                               PlaceStore& store,
                                                               const catalog_core::sync::MissingImages& images);
void tidy_place(AppState& state, const shell::LibraryPlace& place, PlaceStore& store);
// A device's batches go with its files, so none may go while an active device (this one too) has
// not applied all that the device's head announces; a missing seen entry counts 0.
Result<void> check_applied(AppState& state, const shell::LibraryPlace& place, PlaceStore& store,
                           const catalog_core::sync::SyncInfo& info, std::string_view device);
// The files of this library's former ids on the place, once every active device applied them.
void forget_retired(AppState& state, const shell::LibraryPlace& place, PlaceStore& store);
// Puts a snapshot of this device when the place holds none but those of the devices `going`: a
// place without one can take no joining device.
Result<void> keep_a_snapshot(AppState& state, const shell::LibraryPlace& place, PlaceStore& store,
                             std::span<const std::string> going);
// Puts a snapshot when one of this device's batches that another device still needs does not read
// back from the place.
Result<void> reoffer_damaged(AppState& state, const shell::LibraryPlace& place, PlaceStore& store);
void wake(AppState& state);

// The loop's thread; `quit` ends it at its next pass (tests), the process's loop never quits.
void sync_loop(const dispatch::AppHandle& app, std::weak_ptr<AppState> state, const std::atomic<bool>* quit = nullptr);
// Starts the loop for the state the handle holds, for the rest of the process.
void spawn_sync_loop(const dispatch::AppHandle& app);

// The exit hook: true when the exit must wait for a last cycle. `exit_now` is called, from another
// thread, when that cycle ends or the hold runs out; a second request answers false at once.
bool sync_before_exit(const dispatch::AppHandle& app, const std::shared_ptr<AppState>& state,
                      std::function<void()> exit_now);

// ---- the handle at exit
// The sync's own threads reach the handle only through a gate of that handle, taken while it is
// surely alive. `close_gate` shuts it: emits under way end first, later ones are dropped and no
// new pass or last cycle starts. True when no pass is under way by `bound`, false otherwise.
bool close_gate(const dispatch::AppHandle& app, std::chrono::milliseconds bound);
// Called by the hosts before the handle is torn down: closes the gate and, when a pass still runs
// after `bound`, ends the process at once rather than free what that pass still reaches.
void before_teardown(const dispatch::AppHandle& app, std::chrono::milliseconds bound = kTeardownWait);
// Starts a detached thread whose emits pass the handle's gate; a throw in `body` is logged. False
// when no thread could be started.
bool start_gated(const dispatch::AppHandle& app, std::string_view what, std::function<void()> body);

void register_sync_commands(dispatch::Dispatcher& d);
void register_sync_setup_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::sync_commands
