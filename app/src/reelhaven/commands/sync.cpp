// The background sync: the loop, the cycle, the status record and the exit hook.
#include "reelhaven/commands/sync.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/catalog/sync/tidy.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/text/unicode.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::sync_commands {

namespace {

using namespace catalog_core;
namespace cs = catalog_core::sync;

const shell::logging::Target log{"reelhaven_lib::sync"};

class SteadyClock final : public SyncClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                    time_point deadline) override {
        condition.wait_until(lock, deadline);
    }
    void sleep_until(time_point deadline) override { std::this_thread::sleep_until(deadline); }
};

std::mutex clock_mutex;
std::shared_ptr<SyncClock>& clock_slot() {
    static std::shared_ptr<SyncClock> clock = std::make_shared<SteadyClock>();
    return clock;
}

std::shared_ptr<SyncClock> current_clock() {
    std::lock_guard lock(clock_mutex);
    return clock_slot();
}

// The gate of one handle, shared by every sync thread started for it. Emits hold it shared, so the
// host's close waits for those under way; `passes` counts the loop passes (each with the wait before
// it, which holds the state) and the last cycles running.
struct Gate {
    std::shared_mutex mutex;
    std::condition_variable_any idle;
    bool open = true;
    int passes = 0;
};

std::mutex gates_mutex;
std::unordered_map<const dispatch::AppHandle*, std::shared_ptr<Gate>>& gates() {
    static std::unordered_map<const dispatch::AppHandle*, std::shared_ptr<Gate>> map;
    return map;
}

// The gate of the sync thread running here. Command threads have none: the dispatcher ends them
// before the handle goes.
thread_local std::shared_ptr<Gate> thread_gate;

// Looked up by address only while the handle is alive: a gated thread keeps the gate it started with.
std::shared_ptr<Gate> gate_for(const dispatch::AppHandle& app) {
    if (thread_gate) return thread_gate;
    std::lock_guard lock(gates_mutex);
    auto& gate = gates()[&app];
    if (!gate) gate = std::make_shared<Gate>();
    return gate;
}

void send(const dispatch::AppHandle& app, std::string_view event, std::string payload) {
    Gate* gate = thread_gate.get();
    if (!gate) return app.emit(event, std::move(payload));
    std::shared_lock lock(gate->mutex);
    if (gate->open) app.emit(event, std::move(payload));
}

// A loop pass or last cycle of a gated thread: the host's close waits for it. Refused once closed.
class Pass {
public:
    Pass() : gate_(thread_gate.get()) {
        if (!gate_) return;
        std::unique_lock lock(gate_->mutex);
        if (gate_->open) {
            ++gate_->passes;
        } else {
            gate_ = nullptr;
            refused_ = true;
        }
    }
    ~Pass() {
        if (!gate_) return;
        {
            std::unique_lock lock(gate_->mutex);
            --gate_->passes;
        }
        gate_->idle.notify_all();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return !refused_; }

private:
    Gate* gate_;
    bool refused_ = false;
};

std::uint32_t capped(std::size_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

std::optional<std::string> host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0) return std::nullopt;
    name[HOST_NAME_MAX] = '\0';
    std::string text(name);
    if (text.empty()) return std::nullopt;
    return text;
}

// Is the library set up to sync, and has it changes to send: under the catalogue lock.
Result<std::pair<bool, bool>> enabled_and_pending(AppState& state, const shell::LibraryPlace& place) {
    auto held = TRY(state.lock_catalog(place));
    auto& db = held->database();
    const bool enabled = TRY(cs::is_enabled(db));
    if (!enabled) return std::pair{false, false};
    const bool pending = TRY(cs::has_local_changes(db));
    return std::pair{true, pending};
}

// A folder that went away (a disk unplugged) must read as missing, not as a place without a library.
bool folder_still_there(const SyncPlace& place) {
    const auto* folder = std::get_if<SyncPlace::Folder>(&place.value);
    std::error_code ec;
    return !folder || std::filesystem::is_directory(folder->path, ec);
}

enum class Outcome : std::uint8_t { NotSyncing, Completed };

// Steps 5 to 16 of a cycle; the first error ends it.
Result<std::pair<Outcome, SyncReport>> cycle_steps(const dispatch::AppHandle& app, AppState& state,
                                                   const shell::LibraryPlace& place, bool exit_mode) {
    const auto settings_now = TRY(settings(state));
    cs::SyncStanding standing;
    {
        auto held = TRY(state.lock_catalog(place));
        auto& db = held->database();
        if (!TRY(cs::is_enabled(db))) return std::pair{Outcome::NotSyncing, SyncReport{}};
        TRY(cs::note_changes(db));
        standing = TRY(cs::check_standing(db, settings_now));
    }
    auto store = TRY(open_store(state, standing.place));
    sync_files::PlaceReading incoming;
    if (!exit_mode) {
        auto read = sync_files::read_place(standing, *store);
        // A folder that goes away while it is read lists nothing: say it is missing, not empty.
        if (!read && read.error().kind() == ErrorKind::SyncNone && !folder_still_there(standing.place))
            return fail(CatalogError::with_path(ErrorKind::SyncFolderMissing,
                                                std::get<SyncPlace::Folder>(standing.place.value).path));
        incoming = TRY(std::move(read));
    }
    SyncReport report;
    cs::PlaceFiles files;
    {
        auto held = TRY(state.lock_catalog(place));
        auto& db = held->database();
        const bool rewrite_head = incoming.own_head_unreadable;
        const auto now = current_clock()->wall_ms();
        // Only the late removals are kept past the apply, which takes the reading.
        const auto late = cs::late_removals(incoming, now);
        report = TRY(cs::apply_batches_at(db, standing, std::move(incoming), settings_now, now));
        TRY(cs::note_late_removals(db, late, now));
        files = TRY(cs::pending_files(db, settings_now, rewrite_head));
    }
    if (report.received != 0) emit_changed(app);
    TRY(sync_files::put_all(files.files, *store));
    {
        auto held = TRY(state.lock_catalog(place));
        TRY(cs::mark_said(held->database(), files));
    }
    if (!exit_mode && !files.seqs.empty()) TRY(reoffer_damaged(state, place, *store));
    cs::MissingImages images;
    {
        auto held = TRY(state.lock_catalog(place));
        images = TRY(cs::missing_images(held->database(), place.image_root));
    }
    if (exit_mode) images.fetch.clear();
    if (!images.send.empty() || !images.fetch.empty()) {
        const auto moved = TRY(image_transfer(app, state, place.image_root, *store, images));
        {
            auto held = TRY(state.lock_catalog(place));
            TRY(cs::mark_images_sent(held->database(), moved.files));
        }
        report.imagesSent = moved.sent;
        report.imagesReceived = moved.received;
        report.imagesMissing = moved.missing;
        if (moved.received != 0) send(app, "sync-images", std::to_string(moved.received));
    }
    if (!exit_mode) {
        bool due = false;
        {
            auto held = TRY(state.lock_catalog(place));
            due = TRY(cs::tidy_due(held->database(), current_clock()->wall_ms()));
        }
        if (due) tidy_place(state, place, *store);
        forget_retired(state, place, *store);
        // A place left without a snapshot (by a build that forgot a device with its last one) gets one.
        TRY(keep_a_snapshot(state, place, *store, {}));
    }
    return std::pair{Outcome::Completed, std::move(report)};
}

} // namespace

std::int64_t SyncClock::wall_ms() { return db::now_unix_millis(); }

SyncClock& sync_clock() {
    // The slot keeps the clock alive for the process; tests swap it only between runs.
    std::lock_guard lock(clock_mutex);
    return *clock_slot();
}

void set_sync_clock(std::shared_ptr<SyncClock> clock) {
    std::lock_guard lock(clock_mutex);
    clock_slot() = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

// ---- the status

SyncStatus status(AppState& state) {
    SyncStatus out;
    const auto place = state.place();
    out.deviceName = device_name(state.settings().sync_device_name);
    out.sample = library_location::same_location(place.path, state.sample_dir() / "library");
    if (place.unavailable) return out;
    if (auto held = state.lock_catalog(place)) {
        if (auto info = cs::status((*held)->database()); info && *info) {
            out.syncs = true;
            out.place = (*info)->place;
            out.placeLabel = SyncPlace::label((*info)->place);
            out.device = (*info)->device;
            out.last = (*info)->last;
            out.duplicates = (*info)->duplicates;
        }
    }
    auto act = state.sync_activity.lock();
    if (act->generation == place.generation) {
        out.running = act->running;
        out.error = act->error;
        out.report = act->report;
        if (act->images) out.images = std::vector<std::uint32_t>{act->images->first, act->images->second};
    }
    return out;
}

void emit_status(const dispatch::AppHandle& app, AppState& state) {
    // Built and sent under one lock: a record built while a cycle ran must not leave after the one
    // the cycle's end sent, or the page would show the cycle running until the next one.
    auto in_order = state.sync_status_events.lock();
    send(app, "sync-status", json::to_compact(status(state)));
}

void emit_changed(const dispatch::AppHandle& app) { send(app, "sync-changed", "null"); }

// ---- settings

std::string device_name(const std::optional<std::string>& setting) {
    if (setting) {
        const auto trimmed = text::trim(*setting);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    const auto env = shell::Environment::from_process();
    for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
        if (auto value = env.get(name); value && !value->empty()) return *value;
    if (auto name = host_name()) return *name;
    return "Computer";
}

Result<SyncSettings> settings(AppState& state) {
    auto current = state.settings();
    if (!current.install_id) {
        current = TRY(state.update_settings([](AppSettings& s) -> Result<void> {
            TRY(s.ensure_install_id());
            return {};
        }));
    }
    return SyncSettings{*current.install_id, device_name(current.sync_device_name), std::string(kAppVersion)};
}

// ---- places, stores and secrets

std::optional<std::string> connected_secret(const SyncPlace& place) {
    const auto* drive = std::get_if<SyncPlace::GoogleDrive>(&place.value);
    if (!drive) return std::nullopt;
    auto memory = shell::connected_memory().lock();
    if (!*memory || (*memory)->account != drive->account) return std::nullopt;
    return (*memory)->secret;
}

Result<std::shared_ptr<PlaceStore>> open_current_place(AppState& state, const SyncPlace& place,
                                                       const std::optional<std::string>& secret) {
    std::optional<std::string> used = secret;
    if (!used) {
        if (const auto key = SyncPlace::secret_key(place)) {
            used = connected_secret(place);
            if (!used) used = TRY(shell::secrets::get(state.secrets(), *key));
        }
    }
    auto opened = TRY(SyncPlace::open(place, used));
    return std::shared_ptr<PlaceStore>(std::move(opened));
}


Result<std::shared_ptr<PlaceStore>> open_store(AppState& state, const SyncPlace& place) {
    auto key = SyncPlace::serialize(place);
    auto slot = state.sync_store.lock();
    if (*slot && (*slot)->key == key && folder_still_there(place)) return (*slot)->store;
    auto store = TRY(open_current_place(state, place, std::nullopt));
    *slot = shell::OpenSyncStore{std::move(key), store};
    return store;
}

void forget_store(AppState& state) { *state.sync_store.lock() = std::nullopt; }

Result<void> remember_place(AppState& state, const SyncPlace& place, const std::optional<std::string>& secret) {
    const auto key = SyncPlace::secret_key(place);
    if (!key) return {};
    const auto value = secret ? secret : connected_secret(place);
    if (!value) return {};
    TRY(shell::secrets::set(state.secrets(), *key, *value));
    if (connected_secret(place)) *shell::connected_memory().lock() = std::nullopt;
    return {};
}

void forget_secret(AppState& state, const SyncPlace& place) {
    const auto key = SyncPlace::secret_key(place);
    if (!key) return;
    if (auto removed = shell::secrets::remove(state.secrets(), *key); !removed)
        log.warn("sync secret not forgotten", {{"err", removed.error().message()}});
}

shell::NamedLock<shell::SyncActivity>::Guard activity(AppState& state) { return state.sync_activity.lock(); }

// ---- the cycle

Result<cs::ImageTransferResult> image_transfer(const dispatch::AppHandle& app, AppState& state,
                                               const std::filesystem::path& library, PlaceStore& store,
                                               const cs::MissingImages& images) {
    auto clock = current_clock();
    auto last = clock->now();
    const auto generation = state.place().generation;
    auto moved = cs::image_transfer(store, library, images, [&](std::size_t done, std::size_t total) {
        const auto now = clock->now();
        if (done != total && now - last < kProgressEvery) return;
        last = now;
        {
            auto act = state.sync_activity.lock();
            if (act->generation == generation) act->images = std::pair{capped(done), capped(total)};
        }
        emit_status(app, state);
    });
    state.sync_activity.lock()->images = std::nullopt;
    return moved;
}

void tidy_place(AppState& state, const shell::LibraryPlace& place, PlaceStore& store) {
    auto run = [&]() -> Result<cs::TidyReport> {
        cs::TidyPlan plan;
        {
            auto held = TRY(state.lock_catalog(place));
            plan = TRY(cs::prepare_tidy(held->database(), std::max<std::int64_t>(0, db::now_unix_millis())));
        }
        auto report = TRY(sync_files::tidy_place(plan, place.image_root, store, [&](std::uint64_t first) -> Result<void> {
            auto held = TRY(state.lock_catalog(place));
            return cs::commit_first(held->database(), first);
        }));
        auto held = TRY(state.lock_catalog(place));
        TRY(cs::finish_tidy(held->database(), report));
        return report;
    };
    auto done = run();
    if (!done) {
        log.warn("sync place not tidied", {{"error", done.error().message()}});
        return;
    }
    log.info("sync place tidied", {{"batches", std::to_string(done->batches)},
                                   {"snapshots", std::to_string(done->snapshots)},
                                   {"removals", std::to_string(done->removals)},
                                   {"images_deleted", std::to_string(done->images_deleted)},
                                   {"images_sent", std::to_string(done->images_sent)},
                                   {"partials", std::to_string(done->partials)}});
}

bool run_cycle(const dispatch::AppHandle& app, AppState& state, bool exit_mode) {
    // None also when poisoned: that cycle simply does not run.
    auto busy = state.sync_busy.try_lock();
    if (!busy) {
        // Another cycle or setup holds it: the one asked for now (a "Sync now" during the background
        // cycle) follows it instead of being dropped, which left a failed place waiting a minute.
        wake(state);
        return false;
    }
    const auto place = state.place();
    if (place.unavailable) return false;
    {
        auto act = state.sync_activity.lock();
        if (act->generation != place.generation) *act = shell::SyncActivity::fresh(place.generation);
        act->running = true;
    }
    emit_status(app, state);
    // An exception ends the cycle like an error: the busy lock and the status must not stay held
    // or running, or sync would stop here until a restart.
    auto outcome = [&]() -> Result<std::pair<Outcome, SyncReport>> {
        try {
            return cycle_steps(app, state, place, exit_mode);
        } catch (const std::exception& e) {
            return fail(CatalogError::io("", ErrorCause::io_message(e.what(), EIO)));
        }
    }();
    {
        auto act = state.sync_activity.lock();
        if (act->generation == place.generation) {
            act->running = false;
            if (outcome) {
                act->error = std::nullopt;
                if (outcome->first == Outcome::Completed) act->report = outcome->second;
            }
        }
        if (!outcome) {
            log.warn("sync failed", {{"error", outcome.error().message()}});
            if (act->generation == place.generation) act->error = std::string(outcome.error().code());
            forget_store(state);
        }
    }
    emit_status(app, state);
    return !outcome;
}

void wake(AppState& state) {
    {
        std::lock_guard lock(state.sync_wake.mutex);
        state.sync_wake.woken = true;
    }
    state.sync_wake.condition.notify_all();
}

// ---- the loop

void sync_loop(const dispatch::AppHandle& app, std::weak_ptr<AppState> weak, const std::atomic<bool>* quit) {
    std::optional<std::uint64_t> seen_generation;
    bool started = false; // a cycle was started since the last reset
    SyncClock::time_point last_start{};
    bool last_failed = false;
    std::string failure; // the last pass's exception, logged once
    for (;;) {
        if (quit && quit->load()) return;
        // Held over the wait too, and let go of after the state: the host's close wakes the wait and
        // waits for this, so that the state goes with the host's teardown rather than with this thread
        // once the process is ending.
        const Pass holding;
        if (!holding) return;
        auto state = weak.lock();
        if (!state) return;
        bool woken = false;
        {
            auto clock = current_clock();
            std::unique_lock lock(state->sync_wake.mutex);
            const auto deadline = clock->now() + kPass;
            while (!state->sync_wake.woken && clock->now() < deadline && !(quit && quit->load()))
                clock->wait_until(lock, state->sync_wake.condition, deadline);
            woken = std::exchange(state->sync_wake.woken, false);
        }
        if (quit && quit->load()) return;
        const Pass pass;
        if (!pass) return;
        try {
            if (state->sync_stopping.load()) continue;
            const auto place = state->place();
            if (place.unavailable) continue;
            if (seen_generation != place.generation) {
                emit_status(app, *state);
                started = false;
                last_failed = false;
                seen_generation = place.generation;
            }
            auto checked = enabled_and_pending(*state, place);
            if (!checked || !checked->first) continue;
            const auto now = current_clock()->now();
            const bool due = !started || woken || now - last_start >= kRetry || (checked->second && !last_failed);
            if (!due) continue;
            started = true;
            last_start = now;
            last_failed = run_cycle(app, *state, false);
            failure.clear();
        } catch (const std::exception& e) {
            // A poisoned lock fails every pass alike: said once, until a pass goes through again.
            if (failure != e.what()) log.warn("sync pass failed", {{"error", e.what()}});
            failure = e.what();
        }
    }
}

void spawn_sync_loop(const dispatch::AppHandle& app) {
    auto state = app.state<AppState>();
    if (!state) throw std::logic_error("the application state is not ready");
    if (!start_gated(app, "loop", [&app, weak = std::weak_ptr<AppState>(state)] { sync_loop(app, weak); }))
        log.warn("sync runs only when asked this time");
}

// ---- the exit hook

bool sync_before_exit(const dispatch::AppHandle& app, const std::shared_ptr<AppState>& state,
                      std::function<void()> exit_now) {
    if (!state || state->sync_stopping.exchange(true)) return false;
    const auto place = state->place();
    if (place.unavailable) return false;
    try {
        auto checked = enabled_and_pending(*state, place);
        if (!checked || !checked->first || !checked->second) return false;
    } catch (const std::exception& e) {
        log.warn("no last sync before the exit", {{"error", e.what()}});
        return false;
    }
    auto once = std::make_shared<std::once_flag>();
    auto leave = [once, exit_now = std::move(exit_now)] { std::call_once(*once, exit_now); };
    // The hold counts from the request, not from whenever the thread gets to run. Without it
    // nothing would end a cycle that hangs, so no hold then.
    auto clock = current_clock();
    try {
        std::thread([leave, clock, deadline = clock->now() + kExitHold] {
            try {
                clock->sleep_until(deadline);
            } catch (const std::exception& e) {
                log.warn("the exit hold ended early", {{"error", e.what()}});
            }
            leave();
        }).detach();
    } catch (const std::exception& e) {
        log.warn("no last sync before the exit", {{"error", e.what()}});
        return false;
    }
    // The state is let go of before the pass ends: the host's teardown, which waits for the pass,
    // is then the state's last owner.
    const bool started = start_gated(app, "exit", [&app, weak = std::weak_ptr<AppState>(state), leave] {
        try {
            if (const Pass pass; pass)
                if (const auto held = weak.lock()) run_cycle(app, *held, true);
        } catch (const std::exception& e) {
            log.warn("the last sync failed", {{"error", e.what()}});
        }
        leave();
    });
    if (!started) leave();
    return true;
}

// ---- the handle at exit

bool close_gate(const dispatch::AppHandle& app, std::chrono::milliseconds bound) {
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(gates_mutex);
        auto found = gates().find(&app);
        if (found == gates().end()) return true;
        gate = found->second;
        gates().erase(found); // a later handle at this address starts with a gate of its own
    }
    {
        std::unique_lock lock(gate->mutex);
        gate->open = false;
    }
    // A loop waiting for its next pass wakes to the closed gate and lets go of the state.
    if (const auto state = app.state<AppState>()) wake(*state);
    std::unique_lock lock(gate->mutex);
    return gate->idle.wait_for(lock, bound, [&] { return gate->passes == 0; });
}

void before_teardown(const dispatch::AppHandle& app, std::chrono::milliseconds bound) {
    if (close_gate(app, bound)) return;
    // A cycle still runs and would reach the handle's parts as they are freed. Cutting it off is
    // safe for the library: SQLite's journal undoes an unfinished write at the next open. The log
    // writes every event through; the rest of stdio is flushed here.
    log.warn("a sync cycle still runs at the exit: ending now");
    std::fflush(nullptr);
    std::_Exit(0);
}

bool start_gated(const dispatch::AppHandle& app, std::string_view what, std::function<void()> body) {
    try {
        std::thread([gate = gate_for(app), what = std::string(what), body = std::move(body)] {
            thread_gate = gate;
            try {
                body();
            } catch (const std::exception& e) {
                log.warn("sync thread ended by a failure", {{"thread", what}, {"error", e.what()}});
            }
            thread_gate.reset();
        }).detach();
        return true;
    } catch (const std::exception& e) {
        log.warn("sync thread not started", {{"thread", std::string(what)}, {"error", e.what()}});
        return false;
    }
}

} // namespace reelhaven::sync_commands
