#pragma once
// The catalogue commands as the page calls them: a library in a temporary folder, the shell's state
// over it, the dispatcher with every catalogue command registered, and calls by name with JSON text
// in and the reply's JSON text out.
#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "catalog_core/db/settings.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/state.hpp"
#include "shell_test_support.hpp"

namespace commands_test {

namespace fs = std::filesystem;
using reelhaven::dispatch::Reply;

// Stored times are the clock's; goldens show them as T.
inline std::string without_times(std::string text) {
    static const std::regex times(R"re("(createdAt|updatedAt)":\d+)re");
    return std::regex_replace(text, times, "\"$1\":T");
}

// Identifiers of the fixtures: 0190...-000N, in the order of N.
inline std::string id(int n) { return fmt::format("01900000-0000-7000-8000-{:012}", n); }

class Commands : public ::testing::Test {
protected:
    // A fresh library; `remembered` starts with a library that is gone, so it stays unavailable.
    void start(bool unavailable = false) {
        if (unavailable) {
            catalog_core::AppSettings s;
            s.libraries = {(tmp_ / "gone").string()};
            ASSERT_TRUE(catalog_core::AppSettings::save(tmp_ / "settings.json", s));
        }
        reelhaven::shell::StateInputs in{tmp_ / "settings.json", {tmp_ / "library"}, std::nullopt, {}, store_};
        auto state = reelhaven::shell::AppState::create(std::move(in));
        ASSERT_TRUE(state) << state.error().message();
        state_ = *state;
        app_.states().set(state_);
        reelhaven::commands::register_catalog_commands(dispatcher_);
    }
    void SetUp() override { start(); }

    // The reply to one call: "ok " or "rejected " followed by the JSON text, times masked.
    std::string call(const std::string& name, const std::string& args = "{}") {
        const auto reply = raw_call(name, args);
        return (reply.ok ? "ok " : "rejected ") + without_times(reply.json);
    }
    Reply raw_call(const std::string& name, const std::string& args) {
        std::promise<Reply> promise;
        auto future = promise.get_future();
        reelhaven::dispatch::CommandRequest request{
            name, nlohmann::json::parse(args),
            reelhaven::dispatch::Responder(name, [&](Reply r) { promise.set_value(std::move(r)); })};
        dispatcher_.dispatch(std::move(request));
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {false, "\"no reply\""};
        return future.get();
    }
    // The call must succeed; its JSON value.
    nlohmann::json ok(const std::string& name, const std::string& args = "{}") {
        const auto reply = raw_call(name, args);
        EXPECT_TRUE(reply.ok) << name << " " << args << ": " << reply.json;
        return nlohmann::json::parse(reply.json);
    }

    // A movie saved through the command, with the given members added to the minimal work.
    void save_movie(int n, const std::string& title, const std::string& more = "") {
        const auto work = fmt::format(R"({{"id":"{}","kind":"movie","originalTitle":"{}"{}{}}})", id(n), title,
                                      more.empty() ? "" : ",", more);
        ok("save_work", R"({"work":)" + work + "}");
    }
    void save_edition(int n, int work, const std::string& more = "") {
        const auto edition = fmt::format(
            R"({{"id":"{}","medium":"Blu-ray","nature":"physical","ownership":"owned","items":[{{"id":"{}","workId":"{}"}}]{}{}}})", id(n),
            id(n + 500), id(work), more.empty() ? "" : ",", more);
        ok("save_edition", R"({"edition":)" + edition + "}");
    }

    // Rows written straight into the open catalogue, for what no command of these tests makes.
    void sql(const std::string& script) {
        auto held = state_->lock_catalog_for_read();
        auto done = held->database().exec(script);
        ASSERT_TRUE(done) << script << ": " << done.error().message();
    }

    // The first column of each row, as text.
    std::vector<std::string> column(const std::string& query) {
        auto held = state_->lock_catalog_for_read();
        auto s = held->database().prepare(query);
        EXPECT_TRUE(s) << query << ": " << s.error().message();
        std::vector<std::string> out;
        while (s && s->step().value_or(false)) out.push_back(s->text(0).value_or("?"));
        return out;
    }

    shell_test::TempDir tmp_;
    std::shared_ptr<reelhaven::shell::secrets::MemoryStore> store_ =
        std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    reelhaven::dispatch::AppHandle app_;
    reelhaven::dispatch::Dispatcher dispatcher_{app_, {2, 2}};
    std::shared_ptr<reelhaven::shell::AppState> state_;
};

using Call = std::function<Reply(const std::string& name, const nlohmann::json& args)>;

// Logging is installed once per process, so calls that must be logged run in a child of their own:
// `calls(call, state)` with logging installed in dir/logs and the real state and commands. The
// child's exit code: below 10 for a failed set-up, otherwise calls' own.
inline int in_logged_child(const shell_test::TempDir& dir,
                           const std::function<int(const Call&, reelhaven::shell::AppState&)>& calls) {
    return shell_test::run_in_child([&] {
        namespace logging = reelhaven::shell::logging;
        if (!logging::init(dir / "logs", reelhaven::shell::Environment())) return 2;
        auto store = std::make_shared<reelhaven::shell::secrets::MemoryStore>();
        auto state = reelhaven::shell::AppState::create({dir / "settings.json", {dir / "library"}, std::nullopt, {}, store});
        if (!state) return 3;
        reelhaven::dispatch::AppHandle app;
        app.states().set(*state);
        reelhaven::dispatch::Dispatcher d(app, {1, 1});
        reelhaven::commands::register_catalog_commands(d);
        return calls([&](const std::string& name, const nlohmann::json& args) {
            std::promise<Reply> reply;
            d.dispatch({name, args, reelhaven::dispatch::Responder(name, [&](auto r) { reply.set_value(std::move(r)); })});
            return reply.get_future().get();
        }, **state);
    });
}

// The text of today's log file in dir/logs.
inline std::string todays_log(const shell_test::TempDir& dir) {
    return shell_test::read_file(dir / "logs" /
                                 reelhaven::shell::logging::file_name_for(std::chrono::system_clock::now()));
}

// How many times `needle` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// ---- calls with JSON values, for tests that hold a dispatcher of their own

// The reply of one command sent through the dispatcher, waited for `wait` at most.
inline Reply dispatched(reelhaven::dispatch::Dispatcher& dispatcher, const std::string& name, const nlohmann::json& args,
                        std::chrono::seconds wait = std::chrono::seconds(60)) {
    std::promise<Reply> promise;
    auto future = promise.get_future();
    dispatcher.dispatch({name, args, reelhaven::dispatch::Responder(name, [&](Reply r) { promise.set_value(std::move(r)); })});
    if (future.wait_for(wait) != std::future_status::ready) return {false, "\"no reply\""};
    return future.get();
}

// The call must succeed; its JSON value.
inline nlohmann::json ok_value(reelhaven::dispatch::Dispatcher& dispatcher, const std::string& name, const nlohmann::json& args) {
    const auto reply = dispatched(dispatcher, name, args);
    EXPECT_TRUE(reply.ok) << name << " " << args.dump() << ": " << reply.json;
    return nlohmann::json::parse(reply.json);
}

// The call must fail; its error code.
inline std::string failure_code(reelhaven::dispatch::Dispatcher& dispatcher, const std::string& name, const nlohmann::json& args) {
    const auto reply = dispatched(dispatcher, name, args);
    EXPECT_FALSE(reply.ok) << name << ": " << reply.json;
    return nlohmann::json::parse(reply.json).value("code", "");
}

// The original titles of the library's works, in order.
inline std::vector<std::string> work_titles(reelhaven::shell::AppState& state) {
    auto held = state.lock_catalog_for_read();
    auto s = held->database().prepare("SELECT original_title FROM work ORDER BY original_title");
    std::vector<std::string> out;
    while (s && s->step().value_or(false)) out.push_back(s->text(0).value_or("?"));
    return out;
}

} // namespace commands_test
