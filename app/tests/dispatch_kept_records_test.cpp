// Record arguments read once: the record the dispatcher's reader made is the one the body takes.
#include <atomic>
#include <future>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reelhaven/commands/frame.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"

namespace {

using namespace reelhaven;
using dispatch::RecordChecks;
using dispatch::RecordReads;
using nlohmann::json;

const std::string kWork = "0190f2a4-7b3c-7def-8123-456789abcdef";

json work_json() {
    return json{{"id", kWork},
                {"kind", "movie"},
                {"originalTitle", "Night Train"},
                {"year", 1959},
                {"credits", json::array({json{{"id", "0190f2a4-7b3c-7def-8123-000000000001"},
                                              {"personId", "0190f2a4-7b3c-7def-8123-000000000002"},
                                              {"personName", "A. Person"},
                                              {"role", "director"}}})}};
}

struct FakeState {};

TEST(KeptRecords, TheBodyTakesTheRecordReadWhileChecking) {
    dispatch::AppHandle app;
    app.states().set(std::make_shared<FakeState>());
    dispatch::Dispatcher dispatcher{app, dispatch::DispatcherOptions{1, 1}};
    std::atomic<int> reads{0};
    dispatcher.register_record_reader("Work", [&, read = commands::kept_record_reader<catalog_core::Work>()](
                                                  const json& v) {
        ++reads;
        return read(v);
    });
    std::promise<void> ran;
    catalog_core::Work first, second;
    bool none_left = false;
    dispatcher.register_body("similar_works", [&](dispatch::CommandContext& ctx) {
        first = commands::arg<catalog_core::Work>(ctx, "work");
        none_left = ctx.args().kept("work") == nullptr;
        second = commands::arg<catalog_core::Work>(ctx, "work"); // read again from its JSON form
        ran.set_value();
        return dispatch::Outcome::null();
    });
    std::promise<dispatch::Reply> replied;
    dispatcher.dispatch({"similar_works", json{{"work", work_json()}},
                         dispatch::Responder("similar_works", [&](dispatch::Reply r) { replied.set_value(std::move(r)); })});
    auto reply = replied.get_future();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(reply.get().ok);
    EXPECT_EQ(reads.load(), 1);
    EXPECT_TRUE(none_left);
    EXPECT_EQ(first.id.to_string(), kWork);
    EXPECT_EQ(first.original_title, "Night Train");
    ASSERT_EQ(first.credits.size(), 1u);
    EXPECT_EQ(first.credits[0].person_name, "A. Person");
    EXPECT_EQ(first, second);
}

// Whatever a reader refuses is refused in the very words of the check it stands in for, and what
// is no object at all is left to the type check as before.
TEST(KeptRecords, RefusalsAreTheChecks) {
    const auto* spec = dispatch::find_command("save_work");
    ASSERT_NE(spec, nullptr);
    const RecordChecks checks{{"Work", commands::record_reader<catalog_core::Work>()}};
    const RecordReads reads{{"Work", commands::kept_record_reader<catalog_core::Work>()}};
    auto without = [](json w, const char* key) {
        w.erase(key);
        return w;
    };
    auto with = [](json w, const char* key, json value) {
        w[key] = std::move(value);
        return w;
    };
    for (const json& work : {without(work_json(), "originalTitle"), with(work_json(), "kind", "film"),
                             with(work_json(), "id", "nope"), with(work_json(), "year", "1959"), json("a work"),
                             json::array({1, 2}), json(nullptr)}) {
        SCOPED_TRACE(work.dump());
        const auto checked = dispatch::read_arguments(*spec, json{{"work", work}}, &checks);
        const auto read = dispatch::read_arguments(*spec, json{{"work", work}}, &checks, &reads);
        ASSERT_FALSE(checked.has_value());
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), checked.error());
    }
    const auto read = dispatch::read_arguments(*spec, json{{"work", work_json()}}, &checks, &reads);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_NE(read->kept("work"), nullptr);
    EXPECT_EQ(read->json("work"), work_json()); // the JSON form stays for the bodies that read it
}

} // namespace
