// The warming of a library just opened: what the warmed memory answers equals what a connection
// that kept nothing answers, whatever was written between the pieces, and a library closed or
// switched while it warms is left cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "commands_test_support.hpp"
#include "reelhaven/shell/warm_up.hpp"

namespace {

using commands_test::id;
using nlohmann::json;
namespace fs = std::filesystem;
namespace warm_up = reelhaven::shell::warm_up;

// The questions the warming asks, as the page asks them.
const std::pair<const char*, const char*> kQuestions[] = {
    {"library_ids", R"({"query":{"sort":"title","descending":false,"titleLanguage":"en"}})"},
    {"collection_statistics", "{}"},
    {"statistics", R"({"year":null,"titleLanguage":"en"})"},
    {"reference_data", "{}"},
    {"edition_ids", R"({"query":{"sort":"title","descending":false,"titleLanguage":"en"}})"},
    {"library_facets", R"({"scope":{}})"},
    {"library_ids", R"({"query":{"sort":"year","descending":true,"titleLanguage":"en","search":"movie"}})"},
};

// A state of its own over the fixture's library, with its own dispatcher.
struct OtherState {
    std::shared_ptr<reelhaven::shell::AppState> state;
    reelhaven::dispatch::AppHandle app;
    std::unique_ptr<reelhaven::dispatch::Dispatcher> dispatcher;

    std::string answer(const std::string& name, const std::string& args) {
        const auto reply = commands_test::dispatched(*dispatcher, name, json::parse(args));
        return (reply.ok ? "ok " : "rejected ") + commands_test::without_times(reply.json);
    }
    std::vector<std::string> answers() {
        std::vector<std::string> out;
        for (const auto& [name, args] : kQuestions) out.push_back(answer(name, args));
        return out;
    }
};

class WarmUp : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        for (int n = 1; n <= 8; ++n) {
            save_movie(n, "Movie " + std::to_string(9 - n),
                       fmt::format(R"("year":{},"viewings":[{{"id":"{}","watchedOn":"2024-0{}"}}])", 1970 + n, id(100 + n), 1 + n % 9));
            save_edition(10 + n, n, n % 2 ? R"("label":"Steelbook")" : R"("store":"Shop")");
        }
    }
    void TearDown() override { warm_up::testing::overrides() = {}; }

    // A state opened on the library; warmed when `warm`, `before_piece` called before each piece.
    std::unique_ptr<OtherState> open(bool warm, std::function<void(std::string_view)> before_piece = {}) {
        auto& o = warm_up::testing::overrides();
        o = {};
        if (warm) {
            o.from_works = 1;
            o.from_bytes = 0;
            o.quiet = std::chrono::milliseconds(0);
            o.before_piece = std::move(before_piece);
        }
        auto made = reelhaven::shell::AppState::create({tmp_ / "settings.json", {tmp_ / "library"}, std::nullopt, {}, store_});
        o = {};
        EXPECT_TRUE(made) << made.error().message();
        auto other = std::make_unique<OtherState>();
        other->state = *made;
        other->app.states().set(other->state);
        other->dispatcher = std::make_unique<reelhaven::dispatch::Dispatcher>(other->app, reelhaven::dispatch::DispatcherOptions{2, 2});
        reelhaven::commands::register_catalog_commands(*other->dispatcher);
        return other;
    }
};

// Every kind of write, on the warming connection or another one, just before each piece (or after
// the last): the warmed answers equal those of a connection that kept nothing.
TEST_F(WarmUp, AnswersAsAColdConnectionWhateverIsWrittenMeanwhile) {
    struct Write {
        const char* name;
        std::function<void(OtherState&, int)> run;
    };
    const auto on = [](OtherState& s, const std::string& name, const std::string& args) {
        EXPECT_EQ(s.answer(name, args).substr(0, 3), "ok ") << name << " " << args;
    };
    int deleted = 0;
    const Write writes[] = {
        {"a movie with an edition added",
         [&](OtherState& s, int n) {
             on(s, "save_work", fmt::format(R"({{"work":{{"id":"{}","kind":"movie","originalTitle":"Added {}","year":2001}}}})", id(n), n));
             on(s, "save_edition",
                fmt::format(R"({{"edition":{{"id":"{}","medium":"DVD","nature":"physical","ownership":"owned","items":[{{"id":"{}","workId":"{}"}}],"label":"Box {}"}}}})",
                            id(n + 1), id(n + 2), id(n), n));
         }},
        {"an edition deleted",
         [&](OtherState& s, int) { on(s, "delete_edition", json{{"id", id(11 + deleted++)}}.dump()); }},
        // On another connection: the warmed memory must notice its commit.
        {"a movie added elsewhere",
         [&](OtherState&, int n) {
             save_movie(n, "Elsewhere " + std::to_string(n), R"("year":1999)");
             save_edition(n + 1, n, R"("label":"Other")");
         }},
        {"a title changed by SQL",
         [&](OtherState& s, int n) {
             auto held = s.state->lock_catalog_for_read();
             ASSERT_TRUE(held->database().exec(fmt::format("UPDATE work SET original_title = 'Changed {}' WHERE id = '{}'", n, id(1 + n % 6))));
         }},
    };
    // one edition deleted per point of each mode: two more than the fixture's eight
    for (int e = 19; e <= 20; ++e) save_edition(e, e - 18, R"("label":"Spare")");
    int n = 1000;
    // The library left in editions mode: its first piece is the edition order, read ahead as the
    // works order is.
    for (const auto mode : {catalog_core::LibraryMode::Works, catalog_core::LibraryMode::Editions})
    for (const auto& write : writes) {
        catalog_core::AppSettings settings;
        settings.library.mode = mode;
        ASSERT_TRUE(catalog_core::AppSettings::save(tmp_ / "settings.json", settings));
        const std::vector<std::string> points = {mode == catalog_core::LibraryMode::Works ? "works order" : "edition order",
                                                 "search entries", "value lists", "census and statistics", ""};
        for (const auto& point : points) {
            SCOPED_TRACE(std::string(write.name) + " before " + (point.empty() ? "nothing (after the last)" : point));
            n += 10;
            std::vector<std::string> seen;
            OtherState* warming = nullptr;
            std::promise<void> ready;
            auto ready_seen = ready.get_future().share();
            auto warm = open(true, [&](std::string_view piece) {
                ready_seen.wait();
                seen.emplace_back(piece);
                if (piece == point) write.run(*warming, n);
            });
            warming = warm.get();
            ready.set_value();
            warm->state->wait_warmed();
            if (point.empty()) write.run(*warm, n);
            EXPECT_EQ(seen, std::vector<std::string>(points.begin(), points.end() - 1));
            auto cold = open(false);
            EXPECT_EQ(warm->answers(), cold->answers());
        }
    }
}

// The state goes away, or another library is opened, while a piece is about to run: nothing more
// of the old library is asked, and the new one is warmed and answers as a cold one.
TEST_F(WarmUp, StopsWhenTheLibraryGoesAwayOrIsSwitched) {
    const fs::path other = tmp_ / "other";
    ok("create_library", json{{"parent", tmp_.path().string()}, {"name", "other"}}.dump());
    ok("open_library", json{{"path", (tmp_ / "library").string()}}.dump());

    for (const char* point : {"works order", "value lists", "census and statistics"}) {
        SCOPED_TRACE(point);
        std::mutex m;
        std::vector<std::string> seen;
        std::promise<void> reached;
        std::atomic<bool> told{false};
        std::promise<void> go_on;
        auto go = go_on.get_future().share();
        auto warm = open(true, [&](std::string_view piece) {
            {
                std::lock_guard lock(m);
                seen.emplace_back(piece);
            }
            if (piece == point && !told.exchange(true)) {
                reached.set_value();
                go.wait();
            }
        });
        reached.get_future().wait();
        // Released while the worker waits before its piece: the state's end waits for the worker.
        auto* state = warm->state.get();
        std::thread end([&] {
            warm->app.states().clear();
            warm->dispatcher.reset();
            warm->state.reset();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        go_on.set_value();
        end.join();
        (void)state;
        std::lock_guard lock(m);
        EXPECT_EQ(seen.back(), point);
    }

    // Switched while warming: the other library's answers are its own.
    std::promise<void> reached;
    std::atomic<bool> told{false};
    std::promise<void> go_on;
    auto go = go_on.get_future().share();
    auto warm = open(true, [&](std::string_view piece) {
        if (piece == "census and statistics" && !told.exchange(true)) {
            reached.set_value();
            go.wait();
        }
    });
    reached.get_future().wait();
    std::thread opener([&] { EXPECT_EQ(warm->answer("open_library", json{{"path", other.string()}}.dump()).substr(0, 3), "ok "); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    go_on.set_value();
    opener.join();
    warm->state->wait_warmed();
    const auto answers = warm->answers();
    EXPECT_EQ(answers[0], "ok []");
    EXPECT_EQ(answers[4], "ok []");
}

} // namespace
