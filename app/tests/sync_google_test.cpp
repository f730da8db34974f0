// Google account sign-in through the commands: the browser flow against the fake Google, the
// cancel served while a sign-in waits, and what is (not) remembered when a step fails.
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/db/database.hpp"
#include "reelhaven/commands/sync.hpp"
#include "reelhaven/commands/sync_google.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/hosts/state_bodies.hpp"
#include "reelhaven/shell/secrets.hpp"
#include "reelhaven/shell/state.hpp"
#include "reelhaven/shell/sync_members.hpp"
#include "shell_test_support.hpp"
#include "../../catalog-core/tests/sync/drive_support.hpp"

namespace {

namespace sc = reelhaven::sync_commands;
namespace cs = catalog_core::sync;
using namespace std::chrono_literals;
using reelhaven::dispatch::Reply;

const cs::oauth::SignInPage kPage{"Connected", "Refused"};

std::string code_of(const catalog_core::CatalogError& e) { return std::string(e.code()); }

// A library with its state, a handle whose opener the test sets, and every command and inline body.
class GoogleCommands : public ::testing::Test {
protected:
    void SetUp() override {
        reelhaven::shell::StateInputs in{dir / "settings.json", {dir / "library"}, std::nullopt, {}, secrets};
        auto made = reelhaven::shell::AppState::create(std::move(in));
        ASSERT_TRUE(made) << made.error().message();
        state = *made;
        app.states().set(state);
        reelhaven::hosts::register_state_bodies(dispatcher);
        *reelhaven::shell::connected_memory().lock() = std::nullopt;
    }
    void TearDown() override { *reelhaven::shell::connected_memory().lock() = std::nullopt; }

    // The opener: records each address, then answers as `open` says.
    void set_opener(std::function<tl::expected<void, std::string>(std::string_view)> open) {
        reelhaven::dispatch::HostServices services;
        services.open_url = [this, open](std::string_view url) {
            {
                std::lock_guard g(mutex);
                opened.emplace_back(url);
            }
            return open(url);
        };
        app.set_services(std::move(services));
    }
    // A browser that asks the fake's authorisation page and follows its redirect to the listener.
    void browse_to_listener() {
        set_opener([this](std::string_view url) -> tl::expected<void, std::string> {
            browser = std::thread([url = std::string(url)] {
                auto agent = server_support::quick_agent();
                auto reply = cs::http::send_with_retry(*agent, "GET", url, {});
                if (!reply || !reply->location) return;
                (void)cs::http::send_with_retry(*agent, "GET", *reply->location, {});
            });
            return {};
        });
    }
    sc::GoogleService fake_service() const {
        return {drive_support::kClient, fake.hosts(), drive_support::agent_for(fake, sleeps)};
    }
    void join_browser() {
        if (browser.joinable()) browser.join();
    }
    Reply raw(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        std::promise<Reply> promise;
        auto future = promise.get_future();
        dispatcher.dispatch({name, args, reelhaven::dispatch::Responder(name, [&](Reply r) { promise.set_value(std::move(r)); })});
        if (future.wait_for(60s) != std::future_status::ready) return {false, "\"no reply\""};
        return future.get();
    }
    std::vector<std::string> addresses() {
        std::lock_guard g(mutex);
        return opened;
    }

    shell_test::TempDir dir;
    drive_support::FakeGoogle fake;
    drive_support::Sleeps sleeps;
    std::shared_ptr<reelhaven::shell::secrets::MemoryStore> secrets = std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    reelhaven::dispatch::AppHandle app;
    reelhaven::dispatch::Dispatcher dispatcher{app, {2, 2}};
    std::shared_ptr<reelhaven::shell::AppState> state;
    std::thread browser;
    std::mutex mutex;
    std::vector<std::string> opened;
};

TEST_F(GoogleCommands, TheSignInOpensTheBrowserAndBringsBackTheAccount) {
    if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
    struct Case {
        std::optional<std::string> hint;
        const char* prompt;
    };
    const Case cases[] = {{std::nullopt, "&prompt=consent+select_account"}, {"someone@example.com", "&prompt=consent&login_hint="}};
    for (const auto& c : cases) {
        browse_to_listener();
        opened.clear();
        const auto r = sc::google_connect(app, kPage, c.hint, fake_service());
        join_browser();
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->account, "someone@example.com");
        EXPECT_EQ((*r)->used, 12345u);
        EXPECT_EQ((*r)->total, std::nullopt);
        ASSERT_EQ(addresses().size(), 1u);
        EXPECT_TRUE(addresses()[0].starts_with(fake.base())) << addresses()[0];
        EXPECT_NE(addresses()[0].find(c.prompt), std::string::npos) << addresses()[0];
    }
    // A sign-in alone remembers nothing: that is the task's step after the Drive place was read.
    EXPECT_FALSE(*reelhaven::shell::connected_memory().lock());
}

TEST_F(GoogleCommands, ASignInThatCannotStartFailsBeforeOrAtTheBrowser) {
    set_opener([](std::string_view) -> tl::expected<void, std::string> { return tl::unexpected(std::string("no browser here")); });
    sc::GoogleService without = fake_service();
    without.client.reset();
    const auto none = sc::google_connect(app, kPage, std::nullopt, without);
    ASSERT_FALSE(none);
    EXPECT_EQ(code_of(none.error()), "sync.service_unavailable");
    EXPECT_TRUE(addresses().empty());

    const auto refused = sc::google_connect(app, kPage, std::nullopt, fake_service());
    ASSERT_FALSE(refused);
    EXPECT_EQ(code_of(refused.error()), "sync.unreachable");
    EXPECT_NE(refused.error().message().find("no browser here"), std::string::npos) << refused.error().message();
    EXPECT_EQ(addresses().size(), 1u);
}

TEST_F(GoogleCommands, TheCancelCommandEndsAWaitingSignInAndAnEarlierOneIsForgotten) {
    if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
    // A cancel with nothing waiting replies null and does not stop the next sign-in.
    const auto early = raw("sync_google_cancel");
    EXPECT_TRUE(early.ok);
    EXPECT_EQ(early.json, "null");
    browse_to_listener();
    const auto after = sc::google_connect(app, kPage, std::nullopt, fake_service());
    join_browser();
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_TRUE(*after);

    // A browser that never comes back: only the cancel ends the wait.
    std::promise<void> asked;
    auto shown = asked.get_future();
    set_opener([&asked](std::string_view) -> tl::expected<void, std::string> {
        asked.set_value();
        return {};
    });
    *reelhaven::shell::connected_memory().lock() = reelhaven::shell::ConnectedAccount{"earlier@example.com", "1//earlier"};
    auto waiting = std::async(std::launch::async, [&] { return sc::google_connect_task(app, *state, kPage, fake_service()); });
    ASSERT_EQ(shown.wait_for(60s), std::future_status::ready);
    const auto cancel = raw("sync_google_cancel");
    EXPECT_TRUE(cancel.ok);
    EXPECT_EQ(cancel.json, "null");
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    const auto ended = waiting.get();
    ASSERT_TRUE(ended) << ended.error().message();
    EXPECT_FALSE(*ended);
    const auto memory = *reelhaven::shell::connected_memory().lock();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->account, "earlier@example.com");
    EXPECT_EQ(memory->secret, "1//earlier");
}

TEST_F(GoogleCommands, AConnectWhoseDrivePlaceCannotBeReadRemembersNothing) {
    if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
    if (cs::drive::builtin_client()) GTEST_SKIP() << "the build has a Google client of its own";
    // The place is read with the build's client, which this build lacks: the read fails after the
    // sign-in succeeded, and the memory keeps what it held.
    *reelhaven::shell::connected_memory().lock() = reelhaven::shell::ConnectedAccount{"earlier@example.com", "1//earlier"};
    browse_to_listener();
    const auto r = sc::google_connect_task(app, *state, kPage, fake_service());
    join_browser();
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "sync.service_unavailable");
    const auto memory = *reelhaven::shell::connected_memory().lock();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->account, "earlier@example.com");
}

TEST_F(GoogleCommands, TheCommandsAnswerWithoutABrowserWhenNothingCanBeSignedIn) {
    set_opener([](std::string_view) -> tl::expected<void, std::string> { return {}; });
    // Reconnect asks the library first: one that does not sync never opens a browser.
    const auto off = sc::google_reconnect_task(app, *state, kPage, fake_service());
    ASSERT_FALSE(off);
    EXPECT_EQ(code_of(off.error()), "sync.off");
    EXPECT_TRUE(addresses().empty());

    const nlohmann::json page = {{"page", {{"done", "Connected"}, {"refused", "Refused"}}}};
    if (!cs::drive::builtin_client()) {
        const auto connect = raw("sync_google_connect", page);
        EXPECT_FALSE(connect.ok);
        EXPECT_EQ(nlohmann::json::parse(connect.json).value("code", ""), "sync.service_unavailable") << connect.json;
    }
    const auto reconnect = raw("sync_google_reconnect", page);
    EXPECT_FALSE(reconnect.ok);
    EXPECT_EQ(nlohmann::json::parse(reconnect.json).value("code", ""), "sync.off") << reconnect.json;
    EXPECT_FALSE(raw("sync_google_connect", {{"page", {{"done", "Connected"}}}}).ok);
    EXPECT_TRUE(addresses().empty());
}

TEST_F(GoogleCommands, AReconnectKeepsTheStoredTokenUnlessTheSameAccountSignedIn) {
    if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
    if (cs::drive::builtin_client()) GTEST_SKIP() << "the build has a Google client of its own";
    // The fake signs in someone@example.com whatever the hint; the library's place names the account.
    struct Case {
        const char* account;
        const char* code; // the same account gets past the comparison and fails at the build's missing client
        const char* hint;
    };
    const Case cases[] = {
        {"other@example.com", "sync.other_account", "login_hint=other%40example.com"},
        {"someone@example.con", "sync.other_account", "login_hint=someone%40example.con"},
        {"SomeOne@Example.COM", "sync.service_unavailable", "login_hint=SomeOne%40Example.COM"},
    };
    for (const auto& c : cases) {
        const cs::SyncPlace place{cs::SyncPlace::GoogleDrive{c.account}};
        {
            auto held = state->lock_catalog(state->place());
            ASSERT_TRUE(held);
            auto& db = (*held)->database();
            ASSERT_TRUE(cs::leave(db));
            const auto settings = sc::settings(*state);
            ASSERT_TRUE(settings);
            ASSERT_TRUE(cs::start(db, *settings, place)) << c.account;
        }
        const auto key = *cs::SyncPlace::secret_key(place);
        ASSERT_TRUE(reelhaven::shell::secrets::set(*secrets, key, "1//stored"));
        browse_to_listener();
        opened.clear();
        const auto r = sc::google_reconnect_task(app, *state, kPage, fake_service());
        join_browser();
        ASSERT_FALSE(r) << c.account;
        EXPECT_EQ(code_of(r.error()), c.code) << c.account;
        ASSERT_EQ(addresses().size(), 1u) << c.account;
        EXPECT_NE(addresses()[0].find(std::string("&prompt=consent&") + c.hint), std::string::npos) << addresses()[0];
        EXPECT_EQ(reelhaven::shell::secrets::get(*secrets, key).value_or(std::nullopt), "1//stored") << c.account;
        EXPECT_FALSE(*reelhaven::shell::connected_memory().lock()) << c.account;
    }
}

TEST(GoogleAccount, AccountsCompareWithoutRegardToAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Someone@Example.com", "someone@example.com", true},
        {"someone@example.com", "someone@example.co", false},
        {"someone@example.com", "someone@example.com ", false},
        {"\xc3\x89lise@example.com", "\xc3\xa9lise@example.com", false}, // only A to Z fold
        {"a[b@example.com", "a{b@example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sc::same_account(c.a, c.b), c.same) << c.a << " / " << c.b;
}

} // namespace
