// The background sync as the page sees it: two libraries of one process syncing through a folder
// place, the status record and its events, the setup and maintenance commands, and the loop's rules
// on a clock the test moves itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include <gtest/gtest.h>
#include <vips/vips8>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalog_core/catalog/image_codec.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/sync.hpp"
#include "catalog_core/catalog/sync/place_store.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/state.hpp"
#include "commands_test_support.hpp"
#include "../../catalog-core/tests/catalog/image_test_support.hpp"
#include "shell_test_support.hpp"
#include "../../catalog-core/tests/sync/server_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace sc = reelhaven::sync_commands;
using namespace std::chrono_literals;
using reelhaven::dispatch::Reply;

using commands_test::id;

// Time moves only when the test says; waits give the loop a short real pause and return, so the
// loop checks the time again. Every wait with a new deadline marks the start of a pass.
class FakeClock final : public sc::SyncClock {
public:
    time_point now() override { return time_point(std::chrono::nanoseconds(ns_.load())); }
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                    time_point deadline) override {
        {
            std::lock_guard g(mutex_);
            if (deadline != last_deadline_) {
                last_deadline_ = deadline;
                ++passes_;
                changed_.notify_all();
            }
        }
        condition.wait_for(lock, 1ms);
    }
    void sleep_until(time_point deadline) override {
        while (now() < deadline) std::this_thread::sleep_for(1ms);
    }
    std::int64_t wall_ms() override { return sc::SyncClock::wall_ms() + wall_offset_ms.load(); }
    void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
    std::atomic<std::int64_t> wall_offset_ms{0};
    int passes() {
        std::lock_guard g(mutex_);
        return passes_;
    }
    // Waits (in real time, generously) until the loop has begun its pass number `n`.
    bool wait_for_pass(int n) {
        std::unique_lock g(mutex_);
        return changed_.wait_for(g, 20s, [&] { return passes_ >= n; });
    }

private:
    std::atomic<std::int64_t> ns_{1'000'000'000'000};
    std::mutex mutex_;
    std::condition_variable changed_;
    time_point last_deadline_{};
    int passes_ = 0;
};

// One library with its state, its handle (events recorded) and a dispatcher with every command.
struct Library {
    explicit Library(const fs::path& root) {
        reelhaven::shell::StateInputs in{root / "settings.json", {root / "library"}, std::nullopt, {}, secrets};
        auto made = reelhaven::shell::AppState::create(std::move(in));
        EXPECT_TRUE(made) << made.error().message();
        state = *made;
        app.states().set(state);
        reelhaven::dispatch::HostServices services;
        services.emit = [this](std::string_view event, std::string payload) {
            if (on_emit) on_emit();
            std::lock_guard g(mutex);
            events.emplace_back(std::string(event), std::move(payload));
        };
        app.set_services(std::move(services));
        reelhaven::commands::register_catalog_commands(dispatcher);
    }

    Reply raw(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return commands_test::dispatched(dispatcher, name, args, 30s);
    }
    nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return commands_test::ok_value(dispatcher, name, args);
    }
    std::string code(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return commands_test::failure_code(dispatcher, name, args);
    }
    void save_movie(int n, const std::string& title) {
        ok("save_work", {{"work", {{"id", id(n)}, {"kind", "movie"}, {"originalTitle", title}}}});
    }
    nlohmann::json status() { return nlohmann::json::parse(catalog_core::json::to_compact(sc::status(*state))); }
    std::vector<std::string> titles() { return commands_test::work_titles(*state); }
    // The events since the last call, names only, and their payloads by name.
    std::vector<std::string> take_events() {
        std::lock_guard g(mutex);
        std::vector<std::string> names;
        for (auto& [name, payload] : events) names.push_back(name);
        last_payloads = std::move(events);
        events.clear();
        return names;
    }

    std::shared_ptr<reelhaven::shell::secrets::MemoryStore> secrets =
        std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    reelhaven::dispatch::AppHandle app;
    reelhaven::dispatch::Dispatcher dispatcher{app, {2, 2}};
    std::shared_ptr<reelhaven::shell::AppState> state;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events, last_payloads;
    std::function<void()> on_emit; // runs on the emitting thread before the event is recorded
};

std::string jpeg(double shade) { return image_test::jpeg(image_test::solid(40, 60, {shade, 90, 200 - shade})); }

int count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

class SyncCycle : public ::testing::Test {
protected:
    nlohmann::json folder_place() const { return {{"kind", "folder"}, {"path", (tmp_ / "place").string()}}; }

    shell_test::TempDir tmp_;
    std::unique_ptr<Library> a_ = std::make_unique<Library>(tmp_ / "a");
    std::unique_ptr<Library> b_ = std::make_unique<Library>(tmp_ / "b");
};

TEST_F(SyncCycle, StatusOfALibraryThatDoesNotSyncHasItsTwelveKeysInOrder) {
    const auto status = a_->ok("set_sync_device_name", {{"name", "  Den  "}});
    std::vector<std::string> keys;
    for (auto it = status.begin(); it != status.end(); ++it) keys.push_back(it.key());
    // nlohmann::json sorts keys: the order is checked on the text.
    const auto text = a_->raw("set_sync_device_name", {{"name", "  Den  "}}).json;
    EXPECT_EQ(text, R"({"syncs":false,"place":null,"placeLabel":null,"device":null,"deviceName":"Den","sample":false,)"
                    R"("running":false,"error":null,"last":null,"report":null,"images":null,"duplicates":0})");
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_EQ(count(a_->take_events(), "sync-status"), 2);
    // Only blanks: the computer's name again.
    const auto blank = a_->ok("set_sync_device_name", {{"name", "   "}});
    EXPECT_EQ(blank["deviceName"], sc::device_name(std::nullopt));
    EXPECT_FALSE(a_->state->settings().sync_device_name.has_value());
    // A cycle of a library that does not sync records nothing and says so twice.
    a_->take_events();
    EXPECT_EQ(a_->ok("sync_now")["error"], nullptr);
    EXPECT_EQ(count(a_->take_events(), "sync-status"), 2);
}

TEST_F(SyncCycle, StatusShowsTheActivityOfTheOpenLibraryOnly) {
    const auto generation = a_->state->place().generation;
    struct Case {
        std::uint64_t generation;
        bool shown;
    };
    for (const Case& c : {Case{generation, true}, Case{generation + 1, false}}) {
        auto activity = reelhaven::shell::SyncActivity::fresh(c.generation);
        activity.error = "sync.auth";
        activity.report = catalog_core::sync::SyncReport{};
        activity.report->received = 3;
        activity.images = std::pair<std::uint32_t, std::uint32_t>{7, 4'294'967'295u};
        activity.running = true;
        *a_->state->sync_activity.lock() = activity;
        const auto status = a_->status();
        if (c.shown) {
            EXPECT_EQ(status["error"], "sync.auth");
            EXPECT_EQ(status["report"]["received"], 3);
            EXPECT_EQ(status["images"], nlohmann::json::array({7, 4'294'967'295u}));
            EXPECT_EQ(status["running"], true);
        } else {
            EXPECT_EQ(status["error"], nullptr);
            EXPECT_EQ(status["report"], nullptr);
            EXPECT_EQ(status["images"], nullptr);
            EXPECT_EQ(status["running"], false);
        }
    }
    // A cycle of the open library starts its activity afresh.
    a_->ok("sync_now");
    EXPECT_EQ(a_->state->sync_activity.lock()->generation, generation);
    EXPECT_EQ(a_->status()["error"], nullptr);
}

TEST_F(SyncCycle, DeviceNameFallsBackToTheComputer) {
    struct Case {
        std::optional<std::string> setting;
        bool computer;
    };
    for (const Case& c : {Case{"Attic", false}, Case{" \t", true}, Case{std::nullopt, true}, Case{"", true}}) {
        const auto name = sc::device_name(c.setting);
        EXPECT_FALSE(name.empty());
        if (!c.computer) EXPECT_EQ(name, *c.setting);
        else EXPECT_EQ(name, sc::device_name(std::nullopt));
    }
}

TEST_F(SyncCycle, TwoLibrariesSyncThroughAFolderPlace) {
    a_->save_movie(1, "Alpha");
    const auto created = a_->ok("sync_create", {{"place", folder_place()}});
    EXPECT_EQ(created["syncs"], true);
    EXPECT_EQ(created["place"]["kind"], "folder");
    EXPECT_TRUE(fs::exists(tmp_ / "place" / "format.json"));
    EXPECT_GE(count(a_->take_events(), "sync-status"), 1);

    b_->save_movie(2, "Beta");
    const auto joined = b_->ok("sync_join", {{"place", folder_place()}});
    ASSERT_TRUE(joined["backup"].is_string()) << joined.dump();
    EXPECT_TRUE(fs::exists(tmp_ / "b" / joined["backup"].get<std::string>())) << joined.dump();
    EXPECT_EQ(joined["status"]["syncs"], true);
    const auto joining = b_->take_events();
    ASSERT_FALSE(joining.empty());
    EXPECT_EQ(joining.front(), "sync-changed");
    EXPECT_EQ(b_->titles(), std::vector<std::string>{"Alpha"});

    // Edits on either side arrive within one cycle; an idle cycle sends no "sync-changed".
    b_->save_movie(3, "Gamma");
    b_->ok("sync_now");
    a_->take_events();
    const auto received = a_->ok("sync_now");
    EXPECT_EQ(received["report"]["received"], 1) << received.dump();
    EXPECT_EQ(received["error"], nullptr);
    EXPECT_EQ(a_->titles(), (std::vector<std::string>{"Alpha", "Gamma"}));
    const auto arrived = a_->take_events();
    EXPECT_EQ(count(arrived, "sync-changed"), 1);
    EXPECT_EQ(count(arrived, "sync-status"), 2);
    EXPECT_EQ(count(arrived, "sync-images"), 0);

    a_->save_movie(4, "Delta");
    a_->ok("sync_now");
    b_->ok("sync_now");
    EXPECT_EQ(b_->titles(), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
    b_->take_events();
    b_->ok("sync_now");
    EXPECT_EQ(count(b_->take_events(), "sync-changed"), 0);

    // Both see each other.
    const auto peers = a_->ok("sync_peers");
    EXPECT_EQ(peers.size(), 2u) << peers.dump();
    EXPECT_TRUE(a_->ok("sync_log").is_array());
}

// A place whose listing throws, as a read far past memory did: the cycle answers its error, the
// status stops running, and once the place behaves the next cycle and every sync command work.
class ThrowingPlace final : public catalog_core::sync::PlaceStore {
public:
    explicit ThrowingPlace(std::shared_ptr<catalog_core::sync::PlaceStore> inner) : inner_(std::move(inner)) {}
    catalog_core::Result<std::optional<catalog_core::sync::Bytes>> get(std::string_view key) override { return inner_->get(key); }
    catalog_core::Result<void> put(std::string_view key, std::span<const std::byte> bytes) override { return inner_->put(key, bytes); }
    catalog_core::Result<std::vector<std::string>> list(std::string_view) override { throw std::bad_alloc(); }
    catalog_core::Result<bool> exists(std::string_view key) override { return inner_->exists(key); }
    catalog_core::Result<std::vector<std::string>> list_nested(std::string_view key) override { return inner_->list_nested(key); }
    catalog_core::Result<void> remove(std::string_view key) override { return inner_->remove(key); }

private:
    std::shared_ptr<catalog_core::sync::PlaceStore> inner_;
};

TEST_F(SyncCycle, ACycleEndedByAnExceptionLeavesSyncWorking) {
    a_->save_movie(1, "Alpha");
    a_->ok("sync_create", {{"place", folder_place()}});
    a_->ok("sync_now"); // the cycle keeps the store it opened
    {
        auto slot = a_->state->sync_store.lock();
        ASSERT_TRUE(slot->has_value());
        (*slot)->store = std::make_shared<ThrowingPlace>((*slot)->store);
    }
    const auto failed = a_->ok("sync_now");
    EXPECT_EQ(failed["running"], false) << failed.dump();
    EXPECT_EQ(failed["error"], "io") << failed.dump();
    // The failure forgot the store: the next cycle opens the place afresh.
    const auto next = a_->ok("sync_now");
    EXPECT_EQ(next["running"], false) << next.dump();
    EXPECT_EQ(next["error"], nullptr) << next.dump();
    b_->ok("sync_join", {{"place", folder_place()}});
    a_->ok("sync_rejoin");
    EXPECT_EQ(a_->ok("sync_stop")["syncs"], false);
}

TEST_F(SyncCycle, JoiningAnEmptyPlaceKeepsTheLibrary) {
    a_->ok("sync_create", {{"place", folder_place()}});
    b_->save_movie(2, "Beta");
    const auto joined = b_->ok("sync_join", {{"place", folder_place()}});
    EXPECT_EQ(b_->titles(), std::vector<std::string>{"Beta"});
    b_->ok("sync_now");
    a_->ok("sync_now");
    EXPECT_EQ(a_->titles(), std::vector<std::string>{"Beta"});
}

TEST_F(SyncCycle, AFailedCreateLeavesNothingOnThePlaceAndASecondSucceeds) {
    // A file where the devices' folder should be: the snapshot goes up, the head cannot.
    fs::create_directories(tmp_ / "place");
    { std::ofstream(tmp_ / "place" / "devices") << "x"; }
    a_->save_movie(1, "Alpha");
    EXPECT_FALSE(a_->raw("sync_create", {{"place", folder_place()}}).ok);
    EXPECT_EQ(a_->status()["syncs"], false);
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(tmp_ / "place"))
        if (e.is_regular_file()) left.push_back(fs::relative(e.path(), tmp_ / "place").string());
    EXPECT_EQ(left, std::vector<std::string>{"devices"});
    fs::remove(tmp_ / "place" / "devices");
    EXPECT_EQ(a_->ok("sync_create", {{"place", folder_place()}})["syncs"], true);
    // A place that holds a library refuses a second one.
    EXPECT_EQ(b_->code("sync_create", {{"place", folder_place()}}), "sync.exists");
}

TEST_F(SyncCycle, StopEndsTheSyncAndClearsWhatTheStatusShowed) {
    a_->ok("sync_create", {{"place", folder_place()}});
    fs::rename(tmp_ / "place", tmp_ / "gone");
    const auto failed = a_->ok("sync_now");
    EXPECT_TRUE(failed["error"].is_string()) << failed.dump();
    a_->take_events();
    const auto stopped = a_->ok("sync_stop");
    EXPECT_EQ(stopped["syncs"], false);
    // Pushed as well: the page drops a reply when the end of the cycle the stop waited for came meanwhile.
    EXPECT_EQ(a_->take_events(), std::vector<std::string>{"sync-status"});
    EXPECT_EQ(nlohmann::json::parse(a_->last_payloads.back().second)["syncs"], false);
    EXPECT_EQ(stopped["error"], nullptr);
    EXPECT_EQ(stopped["report"], nullptr);
    EXPECT_EQ(a_->ok("sync_peers"), nlohmann::json::array());
    EXPECT_EQ(a_->code("sync_set_secret", {{"secret", "x"}}), "sync.off");
    // Stopping a library that does not sync succeeds too.
    EXPECT_EQ(a_->ok("sync_stop")["syncs"], false);
}

TEST_F(SyncCycle, AFolderThatWentAwayReadsAsMissingUntilItIsBack) {
    a_->ok("sync_create", {{"place", folder_place()}});
    EXPECT_EQ(a_->ok("sync_now")["error"], nullptr);
    fs::rename(tmp_ / "place", tmp_ / "gone");
    // Every cycle while it is away, the first one included, which had the place open already.
    for (int cycle = 0; cycle < 2; ++cycle) EXPECT_EQ(a_->ok("sync_now")["error"], "sync.folder_missing") << cycle;
    fs::rename(tmp_ / "gone", tmp_ / "place");
    EXPECT_EQ(a_->ok("sync_now")["error"], nullptr);
}

TEST_F(SyncCycle, ASyncAskedForDuringAnotherCycleFollowsIt) {
    a_->ok("sync_create", {{"place", folder_place()}});
    {
        std::lock_guard lock(a_->state->sync_wake.mutex);
        a_->state->sync_wake.woken = false;
    }
    // A cycle of the loop holds the sync: "Sync now" cannot run its own, but the loop is woken to
    // run one after it instead of waiting for its next pass (a minute, after a failed one).
    auto busy = a_->state->sync_busy.lock();
    EXPECT_FALSE(reelhaven::sync_commands::run_cycle(a_->app, *a_->state, false));
    std::lock_guard lock(a_->state->sync_wake.mutex);
    EXPECT_TRUE(a_->state->sync_wake.woken);
}

TEST_F(SyncCycle, StatusEventsLeaveInTheOrderTheirRecordsWereBuilt) {
    a_->ok("sync_create", {{"place", folder_place()}});
    {
        auto act = a_->state->sync_activity.lock();
        *act = reelhaven::shell::SyncActivity::fresh(a_->state->place().generation);
        act->running = true;
    }
    a_->take_events();
    // The first event is held up on its way out, after its record was built.
    std::promise<void> held_up;
    std::promise<void> let_go;
    auto going = let_go.get_future().share();
    std::atomic<bool> first{true};
    a_->on_emit = [&] {
        if (!first.exchange(false)) return;
        held_up.set_value();
        going.wait();
    };
    std::thread during([&] { sc::emit_status(a_->app, *a_->state); });
    held_up.get_future().wait();
    // The cycle ends and says so while the record of its middle is still on its way.
    a_->state->sync_activity.lock()->running = false;
    std::thread after([&] { sc::emit_status(a_->app, *a_->state); });
    // Time for the end to overtake, which it must not do: it waits for the held-up event instead.
    const auto recorded = [&] {
        std::lock_guard g(a_->mutex);
        return !a_->events.empty();
    };
    for (int i = 0; i < 100 && !recorded(); ++i) std::this_thread::sleep_for(5ms);
    let_go.set_value();
    during.join();
    after.join();
    a_->on_emit = nullptr;
    ASSERT_EQ(a_->take_events(), (std::vector<std::string>{"sync-status", "sync-status"}));
    // The page keeps the last one it hears.
    EXPECT_EQ(nlohmann::json::parse(a_->last_payloads.back().second)["running"], false);
}

TEST_F(SyncCycle, SetupRefusesTheSampleAndMaintenanceNeedsALibrary) {
    EXPECT_EQ(a_->code("sync_rejoin"), "sync.off");
    EXPECT_EQ(a_->code("sync_restore", {{"entry", 99}}), "not_found");
    EXPECT_EQ(a_->ok("sync_log"), nlohmann::json::array());
    const auto info = a_->ok("sync_inspect", {{"place", folder_place()}});
    EXPECT_EQ(info["library"], false);
    a_->ok("sync_create", {{"place", folder_place()}});
    EXPECT_EQ(b_->ok("sync_inspect", {{"place", folder_place()}})["library"], true);
    // A folder place keeps no secret: a new one is taken and nothing is stored.
    EXPECT_EQ(a_->ok("sync_set_secret", {{"secret", "s3cret"}})["syncs"], true);
    EXPECT_EQ(a_->secrets->size(), 0u);
    EXPECT_EQ(a_->ok("sync_dismiss_duplicates")["duplicates"], 0);
}

TEST_F(SyncCycle, ForgettingADeviceWaitsUntilEveryActiveDeviceAppliedItsBatches) {
    a_->ok("sync_create", {{"place", folder_place()}});
    b_->ok("sync_join", {{"place", folder_place()}});
    const std::string own = a_->status()["device"];
    const std::string other = b_->status()["device"];
    b_->save_movie(1, "Alpha");
    b_->ok("sync_now");

    struct Case {
        std::string id;
        std::string code;
    };
    std::string upper = other;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    for (const Case& c : {Case{own, "not_found"}, Case{upper, "not_found"}, Case{"../devices", "not_found"},
                          Case{other, "sync.incomplete"}})
        EXPECT_EQ(a_->code("sync_forget_device", {{"id", c.id}}), c.code) << c.id;
    EXPECT_TRUE(fs::exists(tmp_ / "place" / "devices" / other));

    a_->ok("sync_now");
    const auto left = a_->ok("sync_forget_device", {{"id", other}});
    ASSERT_EQ(left.size(), 1u) << left.dump();
    EXPECT_EQ(left[0]["id"], own);
    EXPECT_FALSE(fs::exists(tmp_ / "place" / "devices" / other));
    // The forgotten device is told so at its next cycle.
    EXPECT_EQ(b_->ok("sync_now")["error"], "sync.forgotten");
}

void sql(Library& lib, const std::string& script) {
    auto held = lib.state->lock_catalog(lib.state->place());
    ASSERT_TRUE(held) << held.error().message();
    auto done = (*held)->database().exec(script);
    ASSERT_TRUE(done) << done.error().message();
}

// A damaged stored state stops every cycle; joining again is the way out, and what was saved
// here meanwhile must still reach the other computer.
TEST_F(SyncCycle, JoiningAgainKeepsTheChangesThatHadNotSyncedAndShowsThisComputerOnce) {
    a_->save_movie(1, "Alpha");
    a_->save_movie(2, "Beta");
    a_->ok("sync_create", {{"place", folder_place()}});
    b_->ok("sync_join", {{"place", folder_place()}});
    a_->ok("sync_now");
    b_->ok("sync_now");
    const std::string former = b_->status()["device"];
    sql(*b_, "UPDATE sync_base SET state = x'00' WHERE kind = 'work' AND id = '" + id(2) + "'");
    b_->save_movie(1, "Alpha, edited");
    b_->save_movie(2, "Beta, edited");
    EXPECT_EQ(b_->ok("sync_now")["error"], "sync.format");

    const auto rejoined = b_->ok("sync_rejoin");
    EXPECT_EQ(rejoined["status"]["error"], nullptr) << rejoined.dump();
    EXPECT_EQ(rejoined["carried"], 1) << rejoined.dump();
    EXPECT_EQ(rejoined["notCarried"], 1) << rejoined.dump();
    EXPECT_EQ(b_->titles(), (std::vector<std::string>{"Alpha, edited", "Beta"}));
    a_->ok("sync_now");
    EXPECT_EQ(a_->titles(), (std::vector<std::string>{"Alpha, edited", "Beta"}));

    // The edit of the damaged unit waits in the log, to be set back from there.
    const auto log = b_->ok("sync_log");
    std::optional<std::int64_t> entry;
    for (const auto& e : log)
        if (e["lost"] == "Beta, edited" && e["restorable"] == true) entry = e["id"].get<std::int64_t>();
    ASSERT_TRUE(entry) << log.dump();
    EXPECT_EQ(b_->ok("sync_restore", {{"entry", *entry}}), true);
    b_->ok("sync_now");
    a_->ok("sync_now");
    EXPECT_EQ(a_->titles(), (std::vector<std::string>{"Alpha, edited", "Beta, edited"}));

    // One entry per computer; the former id's files go once both have applied them.
    EXPECT_EQ(b_->ok("sync_peers").size(), 2u) << b_->ok("sync_peers").dump();
    b_->ok("sync_now");
    EXPECT_FALSE(fs::exists(tmp_ / "place" / "devices" / former));
    EXPECT_EQ(a_->ok("sync_peers").size(), 2u) << a_->ok("sync_peers").dump();
}

// What is wrong with a place is said before anything is looked up or made.
TEST_F(SyncCycle, APlaceThatCannotBeOneSaysWhy) {
    // A relative folder would be made under the program's working folder.
    const auto relative = a_->raw("sync_create", {{"place", {{"kind", "folder"}, {"path", "place"}}}});
    EXPECT_FALSE(relative.ok);
    EXPECT_NE(relative.json.find("invalid args `place` for command `sync_create`"), std::string::npos) << relative.json;
    EXPECT_FALSE(fs::exists(fs::current_path() / "place" / "format.json"));
    // A file where the folder, or a folder above it, should be.
    { std::ofstream(tmp_ / "file") << "x"; }
    for (const auto& path : {tmp_ / "file", tmp_ / "file" / "place"}) {
        const nlohmann::json file = {{"kind", "folder"}, {"path", path.string()}};
        EXPECT_EQ(a_->code("sync_inspect", {{"place", file}}), "sync.not_a_folder") << path;
        EXPECT_EQ(a_->code("sync_create", {{"place", file}}), "sync.not_a_folder") << path;
        EXPECT_EQ(a_->status()["syncs"], false);
    }
    EXPECT_TRUE(fs::is_regular_file(tmp_ / "file"));
    // An address that is none is said as such, even when the credential store cannot be used.
    a_->secrets->fail_with("no keyring");
    EXPECT_EQ(a_->code("sync_inspect", {{"place", {{"kind", "webdav"}, {"url", "http://example.com/dav/"}, {"user", "u"}}}}),
              "validation");
}

// A place with a secret: Apache's WebDAV with the user "probe" and the secret "secret".
class SyncWebDav : public SyncCycle {
protected:
    void SetUp() override {
        if (!apache_.up()) RVH_NO_SERVER("apache2 with mod_dav did not start");
    }
    nlohmann::json dav_place() const { return {{"kind", "webdav"}, {"url", apache_.url() + "/"}, {"user", "probe"}}; }
    bool on_place(const std::string& name) const {
        for (const auto& e : fs::recursive_directory_iterator(apache_.files()))
            if (e.path().filename() == name) return true;
        return false;
    }

    shell_test::TempDir server_dir_;
    server_support::ApacheDav apache_{server_dir_.path()};
};

TEST_F(SyncWebDav, TwoLibrariesSyncAndTheSecretsAreStoredBeforeTheLibraryChanges) {
    a_->save_movie(1, "Alpha");
    // A credential store that cannot write: the create fails before anything syncs or is written.
    a_->secrets->fail_writes_with("the keyring is locked");
    EXPECT_EQ(a_->code("sync_create", {{"place", dav_place()}, {"secret", "secret"}}), "secrets");
    EXPECT_EQ(a_->status()["syncs"], false);
    EXPECT_FALSE(on_place("format.json"));
    a_->secrets->fail_writes_with(std::nullopt);
    const auto created = a_->ok("sync_create", {{"place", dav_place()}, {"secret", "secret"}});
    EXPECT_EQ(created["syncs"], true);
    EXPECT_EQ(a_->secrets->size(), 1u);

    // The join stores the secret before the catalogue is replaced: a failure leaves B as it was.
    b_->save_movie(2, "Beta");
    b_->secrets->fail_writes_with("the keyring is locked");
    EXPECT_EQ(b_->code("sync_join", {{"place", dav_place()}, {"secret", "secret"}}), "secrets");
    EXPECT_EQ(b_->titles(), std::vector<std::string>{"Beta"});
    EXPECT_EQ(b_->status()["syncs"], false);
    b_->secrets->fail_writes_with(std::nullopt);
    b_->take_events();
    const auto joined = b_->ok("sync_join", {{"place", dav_place()}, {"secret", "secret"}});
    EXPECT_TRUE(joined["backup"].is_string());
    EXPECT_EQ(b_->take_events().front(), "sync-changed");
    EXPECT_EQ(b_->titles(), std::vector<std::string>{"Alpha"});

    // Later cycles open the place with the stored secret.
    b_->save_movie(3, "Gamma");
    EXPECT_EQ(b_->ok("sync_now")["error"], nullptr);
    EXPECT_EQ(a_->ok("sync_now")["error"], nullptr);
    EXPECT_EQ(a_->titles(), (std::vector<std::string>{"Alpha", "Gamma"}));
    // Inspecting without a secret uses the stored one.
    EXPECT_EQ(a_->ok("sync_inspect", {{"place", dav_place()}})["library"], true);

    // A refused secret is not stored; the status keeps its state.
    EXPECT_EQ(a_->code("sync_set_secret", {{"secret", "wrong"}}), "sync.auth");
    EXPECT_EQ(a_->ok("sync_now")["error"], nullptr);
    EXPECT_EQ(a_->ok("sync_set_secret", {{"secret", "secret"}})["error"], nullptr);

    // Stopping forgets the secret.
    EXPECT_EQ(a_->ok("sync_stop")["syncs"], false);
    EXPECT_EQ(a_->secrets->size(), 0u);
}

TEST_F(SyncCycle, TwoLibrariesSyncThroughS3BehindASigningProxy) {
    shell_test::TempDir dir;
    server_support::S3Servers servers(dir.path(), "sync-bucket");
    if (!servers.up()) RVH_NO_SERVER("s3rver and its proxy did not start");
    const nlohmann::json place{{"kind", "s3"},   {"endpoint", servers.endpoint()}, {"region", ""}, {"bucket", "sync-bucket"},
                               {"prefix", "lib"}, {"accessKey", "S3RVER"},          {"pathStyle", true}};
    a_->save_movie(1, "Alpha");
    EXPECT_EQ(a_->ok("sync_create", {{"place", place}, {"secret", "S3RVER"}})["syncs"], true);
    EXPECT_EQ(a_->secrets->size(), 1u);
    // A join that fails keeps no secret.
    auto other = place;
    other["prefix"] = "other";
    EXPECT_EQ(b_->code("sync_join", {{"place", other}, {"secret", "S3RVER"}}), "sync.none");
    EXPECT_EQ(b_->code("sync_join", {{"place", place}, {"secret", "not-the-key"}}), "sync.auth");
    EXPECT_EQ(b_->secrets->size(), 0u);
    EXPECT_EQ(b_->ok("sync_join", {{"place", place}, {"secret", "S3RVER"}})["status"]["syncs"], true);
    b_->save_movie(2, "Beta");
    EXPECT_EQ(b_->ok("sync_now")["error"], nullptr);
    EXPECT_EQ(a_->ok("sync_now")["error"], nullptr);
    EXPECT_EQ(a_->titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(a_->ok("sync_peers").size(), 2u);
}

TEST(SyncSecrets, NoSecretOfTheRunReachesTheLog) {
    shell_test::TempDir dir;
    const std::string secret = "Pa55-never-logged";
    const auto place = nlohmann::json{{"kind", "folder"}, {"path", (dir / "place").string()}};
    const auto dav = nlohmann::json{{"kind", "webdav"}, {"url", "http://127.0.0.1:9/dav/"}, {"user", "u"}};
    const int rc = commands_test::in_logged_child(dir, [&](const commands_test::Call& call, reelhaven::shell::AppState&) {
        int bad = 10;
        if (!call("sync_inspect", {{"place", place}, {"secret", secret}}).ok) return bad + 1;
        if (!call("sync_create", {{"place", place}, {"secret", secret}}).ok) return bad + 2;
        if (!call("sync_set_secret", {{"secret", secret}}).ok) return bad + 3;
        // Failures are logged too: an unreachable place, a second create.
        if (call("sync_inspect", {{"place", dav}, {"secret", secret}}).ok) return bad + 4;
        if (call("sync_create", {{"place", place}, {"secret", secret}}).ok) return bad + 5;
        if (call("sync_join", {{"place", dav}, {"secret", secret}}).ok) return bad + 6;
        return 0;
    });
    ASSERT_EQ(rc, 0);
    const auto log = commands_test::todays_log(dir);
    EXPECT_EQ(commands_test::occurrences(log, "command failed"), 3) << log;
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

class SyncLoop : public SyncCycle {
protected:
    void SetUp() override { sc::set_sync_clock(clock_); }
    void TearDown() override {
        stop();
        sc::set_sync_clock(nullptr);
    }
    void start() {
        thread_ = std::thread([this] { sc::sync_loop(a_->app, a_->state, &quit_); });
    }
    void stop() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Moves time on and waits until the loop has finished the pass this allowed.
    void pass(std::chrono::nanoseconds by = sc::kPass) {
        const int before = clock_->passes();
        clock_->advance(by);
        ASSERT_TRUE(clock_->wait_for_pass(before + 1));
    }
    // The cycles among the events since the last call: each starts with a "running" status.
    int cycles() {
        a_->take_events();
        int n = 0;
        for (const auto& [name, payload] : a_->last_payloads)
            if (name == "sync-status" && nlohmann::json::parse(payload)["running"] == true) ++n;
        return n;
    }

    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

TEST_F(SyncLoop, PassesEveryFiveSecondsAndRetriesAFailingLibraryAfterAMinute) {
    a_->ok("sync_create", {{"place", folder_place()}});
    a_->take_events();
    start();
    ASSERT_TRUE(clock_->wait_for_pass(1));
    pass(); // the first pass: the status, and a cycle at once
    EXPECT_EQ(cycles(), 1);
    pass(); // nothing pending
    EXPECT_EQ(cycles(), 0);
    a_->save_movie(1, "Alpha");
    pass(); // pending changes go out at the next pass
    EXPECT_EQ(cycles(), 1);
    pass(55s); // under a minute since the last cycle, nothing pending
    EXPECT_EQ(cycles(), 0);
    pass(); // a minute since the last cycle
    EXPECT_EQ(cycles(), 1);

    // A failing library with changes pending waits for the minute or a wake-up.
    fs::rename(tmp_ / "place", tmp_ / "gone");
    a_->save_movie(2, "Beta");
    pass();
    EXPECT_EQ(cycles(), 1);
    pass();
    EXPECT_EQ(cycles(), 0);
    {
        const int before = clock_->passes();
        clock_->advance(1ns); // the next pass has a deadline of its own
        sc::wake(*a_->state);
        ASSERT_TRUE(clock_->wait_for_pass(before + 1));
    }
    EXPECT_EQ(cycles(), 1);
    pass(30s);
    EXPECT_EQ(cycles(), 0);
    fs::rename(tmp_ / "gone", tmp_ / "place");
    pass(30s); // a minute after the woken cycle
    EXPECT_EQ(cycles(), 1);
    EXPECT_EQ(a_->status()["error"], nullptr);
}

TEST_F(SyncLoop, ImagesArriveWithProgressAtMostEveryQuarterSecond) {
    a_->save_movie(1, "Alpha");
    for (int n = 0; n < 3; ++n) {
        const auto path = tmp_ / fmt::format("poster{}.jpg", n);
        shell_test::write_file(path, jpeg(10.0 + 40 * n));
        a_->ok("import_artwork", {{"owner", {{"work", id(1)}}}, {"path", path.string()}, {"role", "poster"}, {"makePrimary", n == 0}});
    }
    a_->ok("sync_create", {{"place", folder_place()}});
    ASSERT_TRUE(fs::exists(tmp_ / "place" / "images"));

    // The clock stands still: only the transfer's last count is shown.
    b_->ok("sync_join", {{"place", folder_place()}});
    b_->take_events();
    std::vector<nlohmann::json> progress;
    std::vector<std::string> images;
    for (const auto& [name, payload] : b_->last_payloads) {
        if (name == "sync-status" && !nlohmann::json::parse(payload)["images"].is_null())
            progress.push_back(nlohmann::json::parse(payload)["images"]);
        if (name == "sync-images") images.push_back(payload);
    }
    EXPECT_EQ(progress, std::vector<nlohmann::json>{nlohmann::json::array({3, 3})});
    EXPECT_EQ(images, std::vector<std::string>{"3"});
    EXPECT_EQ(b_->status()["report"]["imagesReceived"], 3);
    EXPECT_EQ(b_->status()["images"], nullptr);
    // Nothing more to fetch: no transfer, no "sync-images".
    b_->ok("sync_now");
    EXPECT_EQ(count(b_->take_events(), "sync-images"), 0);
}

TEST_F(SyncLoop, ChangesOfAPeerMoreThanAMinuteAheadWaitUntilTheClocksAgree) {
    a_->ok("sync_create", {{"place", folder_place()}});
    b_->ok("sync_join", {{"place", folder_place()}});
    b_->save_movie(1, "Alpha");
    b_->ok("sync_now");
    // Seen from A, whose clock is behind, B's change is 61 s ahead.
    clock_->wall_offset_ms = -61'000;
    EXPECT_EQ(a_->ok("sync_now")["error"], "sync.clock");
    EXPECT_TRUE(a_->titles().empty());
    clock_->wall_offset_ms = -50'000;
    EXPECT_EQ(a_->ok("sync_now")["error"], nullptr);
    EXPECT_EQ(a_->titles(), std::vector<std::string>{"Alpha"});
}

TEST_F(SyncLoop, ExitWaitsForALastCycleOnlyWhenChangesArePending) {
    std::atomic<int> exits{0};
    const auto exit_now = [&] { ++exits; };
    // Nothing syncs: exit at once.
    EXPECT_FALSE(sc::sync_before_exit(a_->app, a_->state, exit_now));
    // A syncing library with nothing pending: also at once.
    b_->ok("sync_create", {{"place", folder_place()}});
    b_->ok("sync_now");
    a_->ok("sync_join", {{"place", folder_place()}});
    a_->state->sync_stopping = false;
    EXPECT_FALSE(sc::sync_before_exit(a_->app, a_->state, exit_now));
    // Changes pending: held back until the last cycle has sent them; a second request goes at once.
    a_->state->sync_stopping = false;
    a_->save_movie(1, "Alpha");
    EXPECT_TRUE(sc::sync_before_exit(a_->app, a_->state, exit_now));
    EXPECT_FALSE(sc::sync_before_exit(a_->app, a_->state, exit_now));
    for (int i = 0; i < 2000 && exits == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(exits, 1);
    b_->ok("sync_now");
    EXPECT_EQ(b_->titles(), std::vector<std::string>{"Alpha"});
    // A cycle under way at the request is not waited for: the last cycle finds it busy.
    exits = 0;
    a_->state->sync_stopping = false;
    a_->save_movie(2, "Beta");
    {
        auto busy = a_->state->sync_busy.lock();
        EXPECT_TRUE(sc::sync_before_exit(a_->app, a_->state, exit_now));
        // Left at once, not by the hold: the clock has not moved. Only then does the hold end, so
        // that no last cycle of this request is still to run when the next request comes.
        for (int i = 0; i < 2000 && exits == 0; ++i) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(exits, 1);
        clock_->advance(16s);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(exits, 1);

    // A last cycle that cannot finish (here it waits for the open place) is given 15 s.
    exits = 0;
    a_->state->sync_stopping = false;
    a_->save_movie(3, "Gamma");
    {
        auto store = a_->state->sync_store.lock();
        EXPECT_TRUE(sc::sync_before_exit(a_->app, a_->state, exit_now));
        clock_->advance(14s);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(exits, 0);
        clock_->advance(2s);
        for (int i = 0; i < 2000 && exits == 0; ++i) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(exits, 1);
    }
    // The cycle then ends without a second exit.
    for (int i = 0; i < 2000 && a_->state->sync_activity.lock()->running; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(exits, 1);
}

TEST_F(SyncLoop, ALastCycleThatOutlivesItsHandleNoLongerReachesIt) {
    a_->ok("sync_create", {{"place", folder_place()}});
    a_->save_movie(1, "Alpha");
    const auto state = a_->state;
    std::promise<void> left;
    auto exited = left.get_future();
    {
        auto store = state->sync_store.lock(); // the last cycle waits here for the open place
        ASSERT_TRUE(sc::sync_before_exit(a_->app, state, [&left] { left.set_value(); }));
        for (int i = 0; i < 2000 && !state->sync_activity.lock()->running; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(state->sync_activity.lock()->running);
        clock_->advance(16s); // the hold runs out with the cycle still under way
        ASSERT_EQ(exited.wait_for(20s), std::future_status::ready);
        EXPECT_FALSE(sc::close_gate(a_->app, 0ms));
        a_.reset(); // the handle goes: its emit reaches freed memory if the gate let it through
    }
    // The cycle goes on to its end, which sends a status that nobody may receive now.
    bool ended = false;
    for (int i = 0; i < 4000 && !ended; ++i) {
        ended = static_cast<bool>(state->sync_busy.try_lock());
        if (!ended) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ended);
    EXPECT_FALSE(state->sync_activity.lock()->running);
    EXPECT_EQ(state->sync_activity.lock()->error, std::nullopt);
    // A handle without sync threads of its own has nothing to wait for.
    EXPECT_TRUE(sc::close_gate(b_->app, 0ms));
}

TEST_F(SyncLoop, ALoopStopsAtItsNextPassOnceItsGateIsClosed) {
    b_->ok("sync_create", {{"place", folder_place()}});
    b_->take_events();
    sc::spawn_sync_loop(b_->app);
    ASSERT_TRUE(clock_->wait_for_pass(1));
    pass(); // the first pass: the status and a cycle
    EXPECT_GT(count(b_->take_events(), "sync-status"), 0);
    EXPECT_TRUE(sc::close_gate(b_->app, 20s));
    b_->save_movie(1, "Alpha");
    b_->take_events();
    // Time goes on, changes are pending: no further pass, no event.
    clock_->advance(2 * sc::kRetry);
    sc::wake(*b_->state);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(b_->take_events().empty());
}

// The loop holds the state while it waits for its next pass. Once the host closes the gate, the loop
// lets go of it, so that the state goes with its last owner, the host: kept by the loop's thread, it
// would outlive the program's own teardown, its warm-up threads still reading while the process ends.
TEST_F(SyncLoop, AClosedGateLeavesTheStateToTheHost) {
    sc::spawn_sync_loop(b_->app);
    ASSERT_TRUE(clock_->wait_for_pass(1)); // waiting for its first pass, which time never brings
    EXPECT_TRUE(sc::close_gate(b_->app, 20s));
    const std::weak_ptr<reelhaven::shell::AppState> state = b_->state;
    b_.reset();
    EXPECT_TRUE(state.expired());
}

// A command that threw while holding the catalogue, its transaction open, leaves nothing behind:
// the loop's passes go on as before and none fails.
TEST(SyncAfterAFailedCommand, TheLoopsPassesRunAsBefore) {
    shell_test::TempDir dir;
    const int rc = shell_test::run_in_child([&] {
        if (!reelhaven::shell::logging::init(dir / "logs", reelhaven::shell::Environment())) return 2;
        auto clock = std::make_shared<FakeClock>();
        sc::set_sync_clock(clock);
        Library lib(dir / "lib");
        lib.ok("sync_create", {{"place", {{"kind", "folder"}, {"path", (dir / "place").string()}}}});
        lib.save_movie(1, "Alpha");
        try {
            auto held = lib.state->lock_catalog_for_write().value();
            if (!held->database().exec("BEGIN; DELETE FROM work")) return 10;
            throw std::runtime_error("a body failed while holding the catalogue");
        } catch (const std::runtime_error&) {
        }
        lib.save_movie(2, "Beta");
        std::atomic<bool> quit{false};
        std::thread loop([&] { sc::sync_loop(lib.app, lib.state, &quit); });
        for (int n = 1; n <= 4; ++n) {
            if (!clock->wait_for_pass(n)) return 11;
            clock->advance(sc::kPass);
        }
        quit = true;
        loop.join();
        return lib.titles() == std::vector<std::string>{"Alpha", "Beta"} ? 0 : 13;
    });
    ASSERT_EQ(rc, 0);
    const auto log = commands_test::todays_log(dir);
    EXPECT_EQ(commands_test::occurrences(log, "sync pass failed"), 0) << log;
    EXPECT_EQ(commands_test::occurrences(log, "lock poisoned"), 0) << log;
}

} // namespace
