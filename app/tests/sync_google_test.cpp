// Google account sign-in through the commands: the browser flow against the fake Google, the
// cancel served while a sign-in waits, what is (not) remembered when a step fails, and two
// libraries syncing through the fake's Drive once a test run points the client at it.
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/db/database.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/sync.hpp"
#include "reelhaven/commands/sync_google.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/hosts/state_bodies.hpp"
#include "reelhaven/shell/secrets.hpp"
#include "reelhaven/shell/state.hpp"
#include "reelhaven/shell/sync_members.hpp"
#include "commands_test_support.hpp"
#include "shell_test_support.hpp"
#include "../../catalog-core/tests/sync/drive_support.hpp"

namespace {

namespace sc = reelhaven::sync_commands;
namespace cs = catalog_core::sync;
using namespace std::chrono_literals;
using reelhaven::dispatch::Reply;

// The two texts match the done and refused fields that the commands take in their page argument,
// so direct calls and dispatched ones describe the same page.
const cs::oauth::SignInPage kPage{"Connected", "Refused"};

std::string code_of(const catalog_core::CatalogError& e) { return std::string(e.code()); }

using commands_test::dispatched;

// A library with its state, a handle whose opener the test sets, and every command and inline body.
class GoogleCommands : public ::testing::Test {
protected:
    // Each test starts from a new settings file and library in its own temporary directory. The
    // remembered sign-in is not a member of the fixture: it is reached through a free function and
    // outlives the test, so it is cleared here and again in TearDown, or an account from one test
    // would show up in the next.
    void SetUp() override {
        // The fixture keeps its own pointer to the secret store it hands over, so a test can plant
        // a token before a command runs and look at it afterwards.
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
        // The opener belongs to the app handle, not to a single call. A test may replace it
        // halfway through, as the cancel test does when it swaps a browser that answers for one
        // that never returns.
        reelhaven::dispatch::HostServices services;
        services.open_url = [this, open](std::string_view url) {
            {
                // The lock covers only the recording and is released before the answer is worked
                // out. An address is therefore already in the list when `open` runs, even when
                // `open` then refuses.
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
            // The thread gets its own copy of the address, because the view need not outlive the
            // call. Only one thread is kept, and assigning over a std::thread that is still
            // joinable ends the process, so join_browser must run before the next sign-in through
            // this opener.
            browser = std::thread([url = std::string(url)] {
                auto agent = server_support::quick_agent();
                // The first request gets the redirect from the authorisation page, and the second
                // delivers it to the listener that the sign-in is waiting on. Without a location
                // the thread just ends and the listener hears nothing.
                auto reply = cs::http::send_with_retry(*agent, "GET", url, {});
                if (!reply || !reply->location) return;
                (void)cs::http::send_with_retry(*agent, "GET", *reply->location, {});
            });
            // Success here means only that the browser was started. The opener returns without
            // waiting for the thread, which lets the sign-in go on to wait for the redirect.
            return {};
        });
    }
    // A complete service aimed at the fake: client, hosts and HTTP agent. Tests that need an
    // incomplete one change the returned value, as the test without a client does.
    sc::GoogleService fake_service() const {
        return {drive_support::kClient, fake.hosts(), drive_support::agent_for(fake, sleeps)};
    }
    // Does nothing if no browser was started or it was already joined, so it can follow any
    // sign-in whether or not that one succeeded.
    void join_browser() {
        if (browser.joinable()) browser.join();
    }
    Reply raw(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return dispatched(dispatcher, name, args);
    }
    // Returns a copy made under the lock, so the caller can go through it without holding the
    // mutex that the opener needs.
    std::vector<std::string> addresses() {
        std::lock_guard g(mutex);
        return opened;
    }

    shell_test::TempDir dir;
    drive_support::FakeGoogle fake;
    drive_support::Sleeps sleeps;
    std::shared_ptr<reelhaven::shell::secrets::MemoryStore> secrets = std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    // Must stay above the dispatcher, which is built from it: members are initialised in the order
    // they are declared.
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
    // With no hint the page must offer a choice of account, so the prompt carries select_account.
    // With a hint that part is dropped and login_hint follows consent directly, which is why the
    // second text runs across both parameters.
    const Case cases[] = {{std::nullopt, "&prompt=consent+select_account"}, {"someone@example.com", "&prompt=consent&login_hint="}};
    for (const auto& c : cases) {
        browse_to_listener();
        // Emptied for each case, so the count of one below means one address per sign-in and index
        // 0 is the address of this case.
        opened.clear();
        const auto r = sc::google_connect(app, kPage, c.hint, fake_service());
        join_browser();
        ASSERT_TRUE(r) << r.error().message();
        // The result has two layers. The outer one tells whether the sign-in failed; the inner one
        // is empty when it was cancelled, so both are checked before the account is read.
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->account, "someone@example.com");
        EXPECT_EQ((*r)->used, 12345u);
        // An account without a storage limit has no total. It must come back as absent, not as
        // zero; the command in the last test shows the same thing as null.
        EXPECT_EQ((*r)->total, std::nullopt);
        ASSERT_EQ(addresses().size(), 1u);
        EXPECT_TRUE(addresses()[0].starts_with(fake.base())) << addresses()[0];
        EXPECT_NE(addresses()[0].find(c.prompt), std::string::npos) << addresses()[0];
    }
    // A sign-in alone remembers nothing: that is the task's step after the Drive place was read.
    EXPECT_FALSE(*reelhaven::shell::connected_memory().lock());
}

// There is no check that the fake is up, because neither call gets that far: the first ends at the
// absent client and the second at the opener that refuses.
TEST_F(GoogleCommands, ASignInThatCannotStartFailsBeforeOrAtTheBrowser) {
    set_opener([](std::string_view) -> tl::expected<void, std::string> { return tl::unexpected(std::string("no browser here")); });
    sc::GoogleService without = fake_service();
    without.client.reset();
    const auto none = sc::google_connect(app, kPage, std::nullopt, without);
    ASSERT_FALSE(none);
    EXPECT_EQ(code_of(none.error()), "sync.service_unavailable");
    // The missing client is noticed before the opener is called, so the user never sees a browser
    // for a sign-in that could not finish.
    EXPECT_TRUE(addresses().empty());

    const auto refused = sc::google_connect(app, kPage, std::nullopt, fake_service());
    ASSERT_FALSE(refused);
    EXPECT_EQ(code_of(refused.error()), "sync.unreachable");
    // The opener's own words have to survive inside the message, since the code alone does not
    // tell a browser that would not open from another cause.
    EXPECT_NE(refused.error().message().find("no browser here"), std::string::npos) << refused.error().message();
    // The list was not emptied between the two calls, so this one address is the second call's. It
    // was recorded even though the opener refused it.
    EXPECT_EQ(addresses().size(), 1u);
}

TEST_F(GoogleCommands, TheCancelCommandEndsAWaitingSignInAndAnEarlierOneIsForgotten) {
    if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
    // A cancel with nothing waiting replies null and does not stop the next sign-in.
    const auto early = raw("sync_google_cancel");
    EXPECT_TRUE(early.ok);
    EXPECT_EQ(early.json, "null");
    // If the early cancel were kept as a pending flag, this sign-in would end at once with an
    // empty result and the check on its inner value would fail.
    browse_to_listener();
    const auto after = sc::google_connect(app, kPage, std::nullopt, fake_service());
    join_browser();
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_TRUE(*after);

    // A browser that never comes back: only the cancel ends the wait.
    std::promise<void> asked;
    // Tells the test that the sign-in has reached the browser. Without this wait the cancel could
    // arrive while nothing was waiting, be forgotten as the first half shows, and leave the
    // sign-in with nobody to end it.
    auto shown = asked.get_future();
    set_opener([&asked](std::string_view) -> tl::expected<void, std::string> {
        // A promise can be set only once, so this opener serves exactly one sign-in; a second
        // address would make it throw.
        asked.set_value();
        return {};
    });
    *reelhaven::shell::connected_memory().lock() = reelhaven::shell::ConnectedAccount{"earlier@example.com", "1//earlier"};
    // The call blocks until it is cancelled, so it needs a thread of its own while the test thread
    // sends the cancel.
    auto waiting = std::async(std::launch::async, [&] { return sc::google_connect_task(app, *state, kPage, fake_service()); });
    ASSERT_EQ(shown.wait_for(60s), std::future_status::ready);
    const auto cancel = raw("sync_google_cancel");
    EXPECT_TRUE(cancel.ok);
    EXPECT_EQ(cancel.json, "null");
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    const auto ended = waiting.get();
    ASSERT_TRUE(ended) << ended.error().message();
    // A cancel is not an error: the task succeeds with an empty value, and the caller has to tell
    // that apart from a connected account.
    EXPECT_FALSE(*ended);
    // Copies the remembered account out. The lock is a temporary that ends with this statement, so
    // the checks below run without holding it. The earlier account must still be there because a
    // cancelled sign-in replaces nothing.
    const auto memory = *reelhaven::shell::connected_memory().lock();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->account, "earlier@example.com");
    EXPECT_EQ(memory->secret, "1//earlier");
}

TEST_F(GoogleCommands, AConnectWhoseDrivePlaceCannotBeReadRemembersNothing) {
    if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
    // With a client in the build the Drive read would not fail for want of one, and the expected
    // code would no longer follow.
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
    // This opener would accept an address, so an empty list at the end proves that none was asked
    // for, not that one was refused.
    set_opener([](std::string_view) -> tl::expected<void, std::string> { return {}; });
    // Reconnect asks the library first: one that does not sync never opens a browser.
    const auto off = sc::google_reconnect_task(app, *state, kPage, fake_service());
    ASSERT_FALSE(off);
    EXPECT_EQ(code_of(off.error()), "sync.off");
    EXPECT_TRUE(addresses().empty());

    const nlohmann::json page = {{"page", {{"done", "Connected"}, {"refused", "Refused"}}}};
    // Checked only in a build without a client. With one, the command would get past this point
    // and start a real sign-in.
    if (!cs::drive::builtin_client()) {
        const auto connect = raw("sync_google_connect", page);
        EXPECT_FALSE(connect.ok);
        EXPECT_EQ(nlohmann::json::parse(connect.json).value("code", ""), "sync.service_unavailable") << connect.json;
    }
    // Needs no such condition: whether the library syncs is asked before the client is, so the
    // code is sync.off in either kind of build.
    const auto reconnect = raw("sync_google_reconnect", page);
    EXPECT_FALSE(reconnect.ok);
    EXPECT_EQ(nlohmann::json::parse(reconnect.json).value("code", ""), "sync.off") << reconnect.json;
    EXPECT_FALSE(raw("sync_google_connect", {{"page", {{"done", "Connected"}}}}).ok);
    EXPECT_TRUE(addresses().empty());
}

// Records that do not read are refused as arguments, naming the argument, never as a fault.
TEST_F(GoogleCommands, APlaceOrPageThatDoesNotReadIsRefusedAsAnArgument) {
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* key;
    };
    // The records fail in different ways: a kind that is not known, a place with nothing but its
    // kind, a number where text belongs, and a page lacking one of its two texts.
    const Case cases[] = {
        {"sync_inspect", {{"place", {{"kind", "webdav"}, {"url", "https://nas.example/dav"}}}}, "place"},
        {"sync_inspect", {{"place", {{"kind", "ftp"}}}}, "place"},
        {"sync_join", {{"place", {{"kind", "folder"}}}}, "place"},
        {"sync_create", {{"place", {{"kind", "s3"}, {"endpoint", 3}}}}, "place"},
        {"sync_google_connect", {{"page", {{"done", "Connected"}}}}, "page"},
        {"sync_google_reconnect", {{"page", {{"done", 1}, {"refused", "No"}}}}, "page"},
    };
    for (const auto& c : cases) {
        const auto reply = raw(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        // An argument refusal is a bare JSON string, while a failure of the command's work is an
        // object with a code, as the previous test reads it. Front-end code can tell them apart by
        // that shape.
        const auto body = nlohmann::json::parse(reply.json);
        EXPECT_NE(body.dump().find(std::string("invalid args `") + c.key + "` for command `" + c.command + "`"), std::string::npos)
            << reply.json;
        // The dispatcher's refusal of an argument is its text, not a failure of the command's work.
        EXPECT_TRUE(body.is_string()) << reply.json;
    }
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
    // The first two accounts differ from the one that signs in, the second by a single letter at
    // the end. The third differs only in case, so it passes the comparison. The hints show the
    // account sent as the library spells it, with @ encoded as %40 and the capitals kept.
    const Case cases[] = {
        {"other@example.com", "sync.other_account", "login_hint=other%40example.com"},
        {"someone@example.con", "sync.other_account", "login_hint=someone%40example.con"},
        {"SomeOne@Example.COM", "sync.service_unavailable", "login_hint=SomeOne%40Example.COM"},
    };
    for (const auto& c : cases) {
        const cs::SyncPlace place{cs::SyncPlace::GoogleDrive{c.account}};
        {
            // The catalog is held only inside this block and let go before the reconnect, which
            // has to consult the library itself.
            auto held = state->lock_catalog(state->place());
            ASSERT_TRUE(held);
            auto& db = (*held)->database();
            // Clears the place that the previous case started. On the first pass the library does
            // not sync yet, and leaving must succeed then too.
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
        // The planted token must survive both outcomes: the refusal of another account, and a
        // failure after the account had already matched. A read error counts as no token here and
        // so fails the check as well.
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
    // The last two pairs catch folding done by flipping bit 0x20 without checking for a letter.
    // The bytes 0x89 and 0xa9 differ by just that bit, and so do [ (0x5b) and { (0x7b), yet
    // neither pair may match. The trailing space shows that nothing is trimmed.
    const Case cases[] = {
        {"Someone@Example.com", "someone@example.com", true},
        {"someone@example.com", "someone@example.co", false},
        {"someone@example.com", "someone@example.com ", false},
        {"\xc3\x89lise@example.com", "\xc3\xa9lise@example.com", false}, // only A to Z fold
        {"a[b@example.com", "a{b@example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sc::same_account(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Environment variables of the process for one test, unset again when it goes.
class ScopedEnv {
public:
    explicit ScopedEnv(std::vector<std::pair<std::string, std::string>> vars) : vars_(std::move(vars)) {
        // The final 1 makes setenv replace a value that is already set, so the test's own values
        // win over the surrounding environment.
        for (const auto& [name, value] : vars_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A copy would unset the variables when it went away, while the first object was still meant
    // to hold them.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : vars_) ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::string>> vars_;
};

TEST(GoogleTestService, OnlyAFakeOnThisMachineIsTaken) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        // Three outcomes: none when no variable is set, true when a service is built, and false
        // when one was asked for but refused with an error. A refusal must stay distinct from not
        // asking, so that a mistyped setting is reported.
        std::optional<bool> taken; // none: not asked for
        std::vector<std::string> hosts;
    };
    const std::string id = drive_support::kClient.id;
    const std::string secret = drive_support::kClient.secret;
    const auto with_hosts = [&](std::string hosts) {
        return Env{{"RVH_TEST_GOOGLE_CLIENT_ID", id}, {"RVH_TEST_GOOGLE_CLIENT_SECRET", secret}, {"RVH_TEST_GOOGLE_HOSTS", hosts}};
    };
    const std::string one = "http://127.0.0.1:8123";
    // One host stands for all four roles; four are taken in order, and extra spaces between them
    // do not matter. Two are refused. The address must be a literal loopback one:
    // 127.0.0.1.example.com merely begins like it, 127.1 is a short form, and localhost is a name.
    // A single outside host among four spoils the whole list.
    const Case cases[] = {
        {{}, std::nullopt, {}},
        {with_hosts(one), true, {one, one, one, one}},
        {with_hosts(" https://127.0.0.1:1  https://127.10.0.2:2 http://127.0.0.1:3 https://[::1]:4 "), true,
         {"https://127.0.0.1:1", "https://127.10.0.2:2", "http://127.0.0.1:3", "https://[::1]:4"}},
        {with_hosts("https://oauth2.googleapis.com"), false, {}},
        {with_hosts("https://127.0.0.1.example.com"), false, {}},
        {with_hosts("https://localhost:1"), false, {}},
        {with_hosts("https://127.0.0.256:1"), false, {}},
        {with_hosts("https://127.1:1"), false, {}},
        {with_hosts("https://[::2]:1"), false, {}},
        {with_hosts("https://someone@127.0.0.1:1"), false, {}},
        {with_hosts("http://127.0.0.1:1/path"), false, {}},
        {with_hosts("http://127.0.0.2:1"), false, {}}, // plain http goes to 127.0.0.1 only
        {with_hosts(one + " " + one), false, {}},
        {with_hosts(one + " " + one + " " + one + " https://www.googleapis.com"), false, {}},
        {with_hosts(""), false, {}},
        {{{"RVH_TEST_GOOGLE_HOSTS", one}}, false, {}},
        {{{"RVH_TEST_GOOGLE_CLIENT_ID", id}, {"RVH_TEST_GOOGLE_CLIENT_SECRET", ""}, {"RVH_TEST_GOOGLE_HOSTS", one}}, false, {}},
    };
    for (const auto& c : cases) {
        const auto label = nlohmann::json(c.env).dump();
        // The lookup is passed in, so the cases read from a map and never touch the process
        // environment.
        const auto got = cs::drive::test_service([&](std::string_view name) -> std::optional<std::string> {
            const auto it = c.env.find(std::string(name));
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        ASSERT_EQ(got.has_value(), c.taken.has_value()) << label;
        if (!got) continue;
        ASSERT_EQ(got->has_value(), *c.taken) << label << ": " << (got->has_value() ? "" : got->error());
        if (!*c.taken) {
            // The error text may be shown or logged, so it must not repeat the client secret.
            EXPECT_EQ(got->error().find(secret), std::string::npos) << got->error();
            continue;
        }
        const auto& h = (*got)->hosts;
        EXPECT_EQ((std::vector<std::string>{h.auth, h.token, h.api, h.upload}), c.hosts) << label;
        EXPECT_EQ(h.scope, drive_support::kScope);
        EXPECT_EQ((*got)->client.id, id);
        EXPECT_EQ((*got)->client.secret, secret);
    }
}

// One library with every command; its browser asks the fake's authorisation page and follows the
// redirect to the sign-in listener, and each address it was asked to open is kept.
struct DriveLibrary {
    // Each library has its own directory, secret store and dispatcher, so two can live in one
    // process like two machines. The remembered sign-in is the exception: both share it, so one
    // library's connect must be used up before the other's begins.
    explicit DriveLibrary(const std::filesystem::path& root) {
        reelhaven::shell::StateInputs in{root / "settings.json", {root / "library"}, std::nullopt, {}, secrets};
        auto made = reelhaven::shell::AppState::create(std::move(in));
        EXPECT_TRUE(made) << made.error().message();
        state = *made;
        app.states().set(state);
        reelhaven::dispatch::HostServices services;
        services.open_url = [this](std::string_view url) -> tl::expected<void, std::string> {
            // The lock guards both lists. Every address gets a new thread, since one library signs
            // in several times in a test and nothing joins the threads in between.
            std::lock_guard g(mutex);
            opened.emplace_back(url);
            browsers.emplace_back([url = std::string(url)] {
                auto agent = server_support::quick_agent();
                auto reply = cs::http::send_with_retry(*agent, "GET", url, {});
                if (reply && reply->location) (void)cs::http::send_with_retry(*agent, "GET", *reply->location, {});
            });
            return {};
        };
        app.set_services(std::move(services));
        reelhaven::hosts::register_state_bodies(dispatcher);
        reelhaven::commands::register_catalog_commands(dispatcher);
    }
    ~DriveLibrary() {
        // Destroying a std::thread that is still joinable ends the process, so every browser is
        // waited for before the members go.
        for (auto& b : browsers) b.join();
    }
    Reply raw(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return dispatched(dispatcher, name, args);
    }
    nlohmann::json ok(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return commands_test::ok_value(dispatcher, name, args);
    }
    std::string code(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
        return commands_test::failure_code(dispatcher, name, args);
    }
    void save_movie(int n, const std::string& title) {
        ok("save_work", {{"work", {{"id", commands_test::id(n)}, {"kind", "movie"}, {"originalTitle", title}}}});
    }
    // The expected lists below are in title order, not in the order of saving: Delta is saved
    // after Gamma but stands before it.
    std::vector<std::string> titles() { return commands_test::work_titles(*state); }
    std::optional<std::string> stored(const std::string& key) { return reelhaven::shell::secrets::get(*secrets, key).value_or(std::nullopt); }
    std::string last_opened() {
        std::lock_guard g(mutex);
        return opened.empty() ? std::string() : opened.back();
    }

    std::shared_ptr<reelhaven::shell::secrets::MemoryStore> secrets = std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    reelhaven::dispatch::AppHandle app;
    std::shared_ptr<reelhaven::shell::AppState> state;
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<std::thread> browsers;
    reelhaven::dispatch::Dispatcher dispatcher{app, {2, 2}}; // last: its workers end before the rest goes
};

TEST(GoogleDriveSync, TwoLibrariesSyncThroughTheAccountsDriveAndOnlyItsOwnAccountReconnects) {
    drive_support::FakeGoogle fake;
    if (!fake.up()) RVH_NO_SERVER("python3 is needed for the fake Google");
    // Declared before the libraries, so it is destroyed after them and the variables stay set
    // while their workers run. The single host serves all four roles.
    ScopedEnv env({{"RVH_TEST_GOOGLE_CLIENT_ID", drive_support::kClient.id},
                   {"RVH_TEST_GOOGLE_CLIENT_SECRET", drive_support::kClient.secret},
                   {"RVH_TEST_GOOGLE_HOSTS", fake.base()}});
    // The commands take no service argument; they reach the fake only because the test settings
    // now supply the build's client. If this failed, the steps below would have nothing to sign in
    // with.
    ASSERT_TRUE(cs::drive::builtin_client());
    *reelhaven::shell::connected_memory().lock() = std::nullopt;
    shell_test::TempDir dir;
    DriveLibrary a(dir.path() / "a");
    DriveLibrary b(dir.path() / "b");
    const nlohmann::json page = {{"page", {{"done", "Connected"}, {"refused", "Refused"}}}};
    const nlohmann::json place = {{"kind", "gdrive"}, {"account", "someone@example.com"}};
    const std::string key = "sync-gdrive:someone@example.com";

    // The connect answers the account and its Drive; the token waits in memory for the create.
    const auto connected = a.ok("sync_google_connect", page);
    EXPECT_EQ(connected["folder"]["place"], place) << connected.dump();
    EXPECT_EQ(connected["folder"]["label"], "someone@example.com");
    EXPECT_EQ(connected["folder"]["library"], false);
    EXPECT_EQ(connected["used"], 12345);
    EXPECT_EQ(connected["total"], nullptr);
    EXPECT_TRUE(*reelhaven::shell::connected_memory().lock());
    // The connect writes no secret: until a library really uses the place, the token exists only
    // in memory.
    EXPECT_EQ(a.secrets->size(), 0u);

    a.save_movie(1, "Alpha");
    const auto created = a.ok("sync_create", {{"place", place}});
    EXPECT_EQ(created["syncs"], true);
    EXPECT_EQ(created["place"], place);
    const auto first_token = a.stored(key);
    ASSERT_TRUE(first_token);
    // The create moved the token into the secret store and emptied the memory, so a later create
    // cannot pick up a token that was already used.
    EXPECT_FALSE(*reelhaven::shell::connected_memory().lock());
    const auto files = fake.files();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const nlohmann::json& f) { return f["name"] == "format.json"; }))
        << files.dump();

    // A second library signs in to the same account, finds the library there and joins it.
    b.save_movie(2, "Beta");
    const auto found = b.ok("sync_google_connect", page);
    // The Drive now holds what the first library created, and that library is the one peer found
    // there.
    EXPECT_EQ(found["folder"]["library"], true) << found.dump();
    EXPECT_EQ(found["folder"]["peers"].size(), 1u) << found.dump();
    const auto joined = b.ok("sync_join", {{"place", place}});
    EXPECT_EQ(joined["status"]["syncs"], true) << joined.dump();
    EXPECT_TRUE(joined["backup"].is_string()) << joined.dump();
    EXPECT_TRUE(b.stored(key));
    // Joining takes over the shared library's content: Beta, saved locally before the join, is
    // gone from the list, which is why the join also answers with a backup.
    EXPECT_EQ(b.titles(), std::vector<std::string>{"Alpha"});

    // Edits go both ways through the Drive.
    b.save_movie(3, "Gamma");
    // The order matters: the editing library syncs first to put its change on the Drive, and the
    // other one syncs afterwards to fetch it.
    EXPECT_EQ(b.ok("sync_now")["error"], nullptr);
    const auto received = a.ok("sync_now");
    EXPECT_EQ(received["error"], nullptr) << received.dump();
    EXPECT_EQ(a.titles(), (std::vector<std::string>{"Alpha", "Gamma"}));
    a.save_movie(4, "Delta");
    EXPECT_EQ(a.ok("sync_now")["error"], nullptr);
    EXPECT_EQ(b.ok("sync_now")["error"], nullptr);
    EXPECT_EQ(b.titles(), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
    // The count includes the library that asks, so two libraries give two peers.
    EXPECT_EQ(a.ok("sync_peers").size(), 2u);

    // The same account signing in again gives the library's place its new token.
    const auto reconnected = a.ok("sync_google_reconnect", page);
    EXPECT_EQ(reconnected["syncs"], true) << reconnected.dump();
    EXPECT_EQ(reconnected["error"], nullptr) << reconnected.dump();
    EXPECT_NE(a.last_opened().find("login_hint=someone%40example.com"), std::string::npos) << a.last_opened();
    const auto second_token = a.stored(key);
    ASSERT_TRUE(second_token);
    // A different token under the same key shows that the reconnect replaced the stored one. The
    // sync of Epsilon that follows proves the new token works.
    EXPECT_NE(second_token, first_token);
    EXPECT_FALSE(*reelhaven::shell::connected_memory().lock());
    a.save_movie(5, "Epsilon");
    EXPECT_EQ(a.ok("sync_now")["error"], nullptr);

    // Another account is refused and the stored token stays.
    fake.control({{"email", "other@example.com"}});
    EXPECT_EQ(a.code("sync_google_reconnect", page), "sync.other_account");
    EXPECT_EQ(a.stored(key), second_token);
    EXPECT_EQ(a.ok("sync_now")["error"], nullptr);
    EXPECT_EQ(b.ok("sync_now")["error"], nullptr);
    // Epsilon arrives here, so the refused reconnect disturbed neither library's syncing.
    EXPECT_EQ(b.titles(), (std::vector<std::string>{"Alpha", "Delta", "Epsilon", "Gamma"}));
    *reelhaven::shell::connected_memory().lock() = std::nullopt;
}

} // namespace
