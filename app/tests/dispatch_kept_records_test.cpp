// Record arguments read once: the record the dispatcher's reader made is the one the body takes.
#include <atomic>
#include <future>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"

namespace {

using namespace reelhaven;
using dispatch::RecordChecks;
using dispatch::RecordReads;
using nlohmann::json;

const std::string kWork = "0190f2a4-7b3c-7def-8123-456789abcdef";

// A work that reads without error. The credit makes the comparisons cover a nested record too, and
// the refusal cases are made from this by dropping or replacing one member.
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

// Fills the place of the shell's state; the bodies dispatched in this file take their arguments
// and do not look at it.
struct FakeState {};

// The body asks for the same argument twice. The first call must take the record kept from the
// check, and the second must fall back to the JSON form, with the counted reader having run once
// in all.
TEST(KeptRecords, TheBodyTakesTheRecordReadWhileChecking) {
    dispatch::AppHandle app;
    app.states().set(std::make_shared<FakeState>());
    dispatch::Dispatcher dispatcher{app, dispatch::DispatcherOptions{1, 1}};
    // Atomic, so the count holds whichever thread the reader runs on.
    std::atomic<int> reads{0};
    // Wraps the real reader to count its runs; the closure owns that reader through the init
    // capture.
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
        // Taking the record empties its place, so a null here shows that the first call took the
        // kept record and did not read the JSON again.
        none_left = ctx.args().kept("work") == nullptr;
        second = commands::arg<catalog_core::Work>(ctx, "work"); // read again from its JSON form
        ran.set_value();
        return dispatch::Outcome::null();
    });
    std::promise<dispatch::Reply> replied;
    dispatcher.dispatch({"similar_works", json{{"work", work_json()}},
                         dispatch::Responder("similar_works", [&](dispatch::Reply r) { replied.set_value(std::move(r)); })});
    // The future may be fetched after the dispatch: the promise holds the reply even if it was set
    // first.
    auto reply = replied.get_future();
    // The body writes the locals above through references, so they are looked at only once the
    // reply is here. Stopping on a timeout also keeps get() from blocking without end.
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(reply.get().ok);
    // One run for the check and both arg calls together: the second call reads the JSON without
    // going through the registered reader.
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
    // This test calls read_arguments directly with the command's spec, so no dispatcher or body is
    // involved.
    const auto* spec = dispatch::find_command("save_work");
    ASSERT_NE(spec, nullptr);
    // Both tables have an entry for the record type "Work": the first only judges the JSON, the
    // second also gives the record to keep.
    const RecordChecks checks{{"Work", commands::record_reader<catalog_core::Work>()}};
    const RecordReads reads{{"Work", commands::kept_record_reader<catalog_core::Work>()}};
    // Takes the work by value, so each case changes a copy of its own.
    auto without = [](json w, const char* key) {
        w.erase(key);
        return w;
    };
    auto with = [](json w, const char* key, json value) {
        w[key] = std::move(value);
        return w;
    };
    // The first four are objects with one fault each: a missing title, an unknown kind, a
    // malformed identifier and a year given as text. The last three are no objects, so they are
    // refused by their type.
    for (const json& work : {without(work_json(), "originalTitle"), with(work_json(), "kind", "film"),
                             with(work_json(), "id", "nope"), with(work_json(), "year", "1959"), json("a work"),
                             json::array({1, 2}), json(nullptr)}) {
        SCOPED_TRACE(work.dump());
        const auto checked = dispatch::read_arguments(*spec, json{{"work", work}}, &checks);
        const auto read = dispatch::read_arguments(*spec, json{{"work", work}}, &checks, &reads);
        ASSERT_FALSE(checked.has_value());
        ASSERT_FALSE(read.has_value());
        // Compares the two refusals with each other and not with fixed words, so the wording can
        // change as long as both ways share it.
        EXPECT_EQ(read.error(), checked.error());
    }
    // The counterpart to the refusals: a good work is accepted, and its record is kept under the
    // argument's name, not the type's.
    const auto read = dispatch::read_arguments(*spec, json{{"work", work_json()}}, &checks, &reads);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_NE(read->kept("work"), nullptr);
    EXPECT_EQ(read->json("work"), work_json()); // the JSON form stays for the bodies that read it
}

} // namespace

namespace {

// What save_work's body was given, or the refusal.
struct Given {
    bool ok = false;
    // The reply's JSON text; it stays empty when the call succeeds, so two successes compare
    // equal.
    std::string refusal;
    catalog_core::Work work;
    std::optional<std::vector<catalog_core::PendingImport>> imports;
    bool text_read = false; // the arguments came from the text, with no parsed form beside
};

} // namespace

// save_work's arguments read from the text give the body what the parsed form gives, and a text
// that does not read is refused in the words it always was.
TEST(KeptRecords, SaveWorkReadFromTextGivesWhatTheParsedFormGives) {
    dispatch::AppHandle app;
    app.states().set(std::make_shared<FakeState>());
    dispatch::Dispatcher dispatcher{app, dispatch::DispatcherOptions{1, 1}};
    // Registers the real work commands first, which makes save_work one that reads text. Its body
    // is then replaced below by one that only notes what it was given; in the other order the real
    // body would take its place.
    commands::register_work_commands(dispatcher);
    ASSERT_TRUE(dispatcher.reads_text("save_work"));
    // Where the body writes. run points it at a new Given before each dispatch, so the one
    // registered body serves every call.
    Given* into = nullptr;
    dispatcher.register_body("save_work", [&](dispatch::CommandContext& ctx) {
        // Arguments read straight from text have no JSON form, so a null here tells the two ways
        // apart. The work is a required argument, so a parsed call that reaches the body has it.
        into->text_read = ctx.args().json("work").is_null();
        into->work = commands::arg<catalog_core::Work>(ctx, "work");
        into->imports = commands::arg<std::optional<std::vector<catalog_core::PendingImport>>>(ctx, "imports");
        return dispatch::Outcome::null();
    });
    // Sends one payload, text or parsed, and returns only after the reply, when the body has
    // finished writing. EXPECT is used because ASSERT needs a function that returns void.
    auto run = [&](dispatch::RequestPayload payload) {
        Given given;
        into = &given;
        std::promise<dispatch::Reply> replied;
        dispatcher.dispatch({"save_work", std::move(payload), dispatch::Responder("save_work", [&](dispatch::Reply r) {
                                 replied.set_value(std::move(r));
                             })});
        auto reply = replied.get_future();
        EXPECT_EQ(reply.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto r = reply.get();
        given.ok = r.ok;
        if (!r.ok) given.refusal = r.json;
        return given;
    };
    const std::string work = work_json().dump();
    // Left open after "kind", so each text below adds its own members and closes both objects with
    // two braces.
    const std::string head = R"({"work":{"id":")" + kWork + R"(","kind":"movie",)";
    const std::string import = R"({"work":{"source":"tmdb","id":"603","kind":"movie","originalTitle":"A"},"genres":[],"people":[]})";
    // The loop below picks 0 to 3 and 10 by position, so a new text belongs at the end. Besides
    // whole calls, the list tries repeated members, numbers at the edge of an integer
    // (99999999999999999999 does not fit 64 bits), a lone surrogate, a byte order mark, trailing
    // text and a cut-off object. The last one gives its length as 2 so that the zero byte stays in
    // the string.
    const std::vector<std::string> texts = {
        R"({"work":)" + work + "}",
        R"({"work":)" + work + R"(,"imports":null})",
        R"({"imports":[],"work":)" + work + "}",
        R"({"work":)" + work + R"(,"unknown":{"deep":[1,2,3]}})",
        // the last of a repeated member counts, as in the parsed form
        R"({"work":{"id":"0190f2a4-7b3c-7def-8123-000000000009","kind":"movie","originalTitle":"B"},"work":)" + work + "}",
        head + R"("originalTitle":"A","originalTitle":"C"}})",
        head + R"("originalTitle":"A","kind":"tv"}})",
        head + R"("year":1959}})",
        R"({"work":"a work"})",
        R"({"imports":[]})",
        R"({"work":)" + work + R"(,"imports":[)" + import + "]}",
        R"({"work":)" + work + R"(,"imports":[{"work":{}}]})",
        head + R"("originalTitle":"A","year":1959.5}})",
        head + R"("originalTitle":"A","year":1959.0}})",
        head + R"("originalTitle":"A","year":1e3}})",
        head + R"("originalTitle":"A","year":-0}})",
        head + R"("originalTitle":"A","year":99999999999999999999}})",
        head + R"("originalTitle":"\u00e9\ud83c\udfac\"\\"}})",
        head + R"("originalTitle":"\ud800"}})",
        "\xEF\xBB\xBF" R"({"work":)" + work + "}",
        " \n\t" R"({"work":)" + work + "} \n",
        R"({"work":)" + work + "} x",
        R"({"work":)" + work,
        std::string("{\"work\":") + work + std::string("}\0", 2),
    };
    // the work page's own calls are read from their text
    for (const auto& text : {texts[0], texts[1], texts[2], texts[3], texts[10]}) {
        SCOPED_TRACE(text);
        const Given given = run(dispatch::JsonText{text});
        EXPECT_TRUE(given.ok) << given.refusal;
        EXPECT_TRUE(given.text_read);
    }
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const Given from_text = run(dispatch::JsonText{text});
        // The parsed form decides what is expected: no text is marked as good or bad in the list,
        // the two ways only have to agree.
        auto parsed = dispatch::parse_payload(text);
        if (!parsed) {
            // the host refused such a text itself before it reached a command
            EXPECT_FALSE(from_text.ok);
            // A text that is not valid JSON must be refused with the parser's own error, in the
            // form a reply gives it.
            EXPECT_EQ(from_text.refusal, dispatch::json_text(parsed.error()));
            continue;
        }
        const Given from_tree = run(std::move(*parsed));
        EXPECT_EQ(from_text.ok, from_tree.ok);
        EXPECT_EQ(from_text.refusal, from_tree.refusal);
        // After a refusal the body may not have run, and the work and imports would be mere
        // defaults, so they are compared only when both calls succeed.
        if (from_text.ok && from_tree.ok) {
            EXPECT_EQ(from_text.work, from_tree.work);
            EXPECT_EQ(from_text.imports, from_tree.imports);
        }
    }
}
