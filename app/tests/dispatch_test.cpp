// The command table, the exact matching of names, the argument readers and the dispatcher's
// promise of exactly one reply on every path.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reelhaven/dispatch/commands_ts.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"

namespace {

using namespace reelhaven::dispatch;
using nlohmann::json;

// State type that exists only for these tests. The 41 has no meaning beyond being recognisable:
// StateMustBeRegisteredFirst reads it back through ctx.state<FakeState>(), so a reply carrying 41
// shows that the body reached the registered object.
struct FakeState {
    int value = 41;
};

// Sends one request and waits for its single reply.
struct Call {
    std::promise<Reply> promise;
    // Must stay declared after promise: members are initialised in declaration order, and this one
    // calls get_future() on it. A promise gives out its future only once, so it is fetched here
    // and kept.
    std::future<Reply> future = promise.get_future();
    // Counted apart from the promise, so that a test can also show that no reply has come yet.
    // Atomic because the reply may arrive on a pool thread.
    std::atomic<int> replies{0};

    // Builds a request whose Responder reports back into this Call. The lambda captures this, so
    // the Call has to stay at its address and outlive the reply. name is needed twice, for the
    // request and for the Responder, and is therefore copied rather than moved.
    CommandRequest request(std::string name, RequestPayload payload = json::object()) {
        return {name, std::move(payload), Responder(name, [this](Reply r) {
                    // Raised before the promise is fulfilled: whoever is woken by the future then
                    // sees the new count. In the other order, run() could read 0 after the reply
                    // had already arrived.
                    ++replies;
                    promise.set_value(std::move(r));
                })};
    }
    // A reply that takes longer than ten seconds is recorded as a failure. get() empties the
    // future, so wait() works once per Call.
    Reply wait() {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }
};

// The whole round trip for tests that need only the answer: build, dispatch, wait, check the
// count. The Call lives on this stack frame, which is sound because wait() returns only after the
// reply. A second reply would find the promise already fulfilled, and set_value would throw.
Reply run(Dispatcher& d, std::string name, RequestPayload payload = json::object()) {
    Call call;
    d.dispatch(call.request(std::move(name), std::move(payload)));
    auto reply = call.wait();
    EXPECT_EQ(call.replies.load(), 1);
    return reply;
}

// Replies are JSON text, so a plain message arrives in quotes. This unwraps a string, turning
// "\"Command x not found\"" into its bare words, and hands back any other value, such as an error
// record, as the raw JSON. Text that is not JSON makes parse throw and fails the test.
std::string text_of(const Reply& r) {
    auto v = json::parse(r.json);
    return v.is_string() ? v.get<std::string>() : r.json;
}

TEST(CommandTable, CountsAndNameLengths) {
    auto table = command_table();
    ASSERT_EQ(table.size(), 151u);
    int calls = 0, tasks = 0, pools = 0, inline_bodies = 0;
    std::map<std::size_t, int> per_length;
    for (const auto& c : table) {
        // Each comparison is a bool and adds 0 or 1. The three sums checked below, 40 + 72 + 39,
        // make 151, the size of the table, so every command has one of these three ways of
        // running.
        calls += c.runs == Runs::Call;
        tasks += c.runs == Runs::Task;
        pools += c.runs == Runs::Pool;
        inline_bodies += c.inline_body;
        ++per_length[c.name.size()];
        // Comparing addresses rather than names shows that the lookup gives back the table's own
        // entry. If two entries shared a name, at least one of them would fail here.
        EXPECT_EQ(find_command(c.name), &c) << c.name;
    }
    // sync_status and set_sync_device_name wait for the catalogue lock, so they never run on the
    // thread that dispatches.
    EXPECT_EQ(calls, 40);
    EXPECT_EQ(tasks, 72);
    EXPECT_EQ(pools, 39);
    EXPECT_EQ(inline_bodies, 7);
    // The map is ordered by length, so its first and last keys are the shortest and longest names:
    // "diary" has 5 letters and "set_subcategories_in_parent" has 27. A new command outside this
    // span, or of a length listed as empty below, changes these numbers.
    EXPECT_EQ(per_length.begin()->first, 5u);
    EXPECT_EQ(per_length.rbegin()->first, 27u);
    // count() is used because operator[] would insert the missing length and add an entry to the
    // map that the last loop walks.
    for (std::size_t n : {6u, 25u, 26u}) EXPECT_EQ(per_length.count(n), 0u) << n;
    EXPECT_EQ(per_length[14], 20);
    // No more than 20 names may share a length. Length 14 already stands at that limit, so another
    // 14-letter command fails both this check and the one above.
    for (const auto& [n, count] : per_length) EXPECT_LE(count, 20) << n;
}

TEST(CommandTable, MatchingIsExact) {
    struct Case {
        std::string name;
        bool found;
    };
    // Near misses around real names: other case, a trailing blank, one letter too few or too many.
    // The last name is built with an explicit length of 11, ten letters plus the NUL; built from
    // the literal alone it would end at the NUL and match "delete_tag".
    const Case cases[] = {
        {"get_settings", true},
        {"Get_settings", false},
        {"get_settings ", false},
        {"get_setting", false},
        {"", false},
        {"set_subcategories_in_parent", true},
        {"set_subcategories_in_parentx", false},
        {"plugin:dialog|open", false},
        {"diary", true},
        {"diar", false},
        {std::string("delete_tag\0", 11), false},
    };
    for (const auto& c : cases) EXPECT_EQ(find_command(c.name) != nullptr, c.found) << '"' << c.name << '"';
}

TEST(Arguments, ReadersAcceptAndRefuse) {
    // The canonical spelling of a UUID. The cases below also pass the same digits in upper case
    // without hyphens, which must be accepted as well.
    const std::string id = "0190f2a4-7b3c-7def-8123-456789abcdef";
    struct Case {
        std::string command;
        json payload;
        std::string error; // empty: accepted
    };
    // Number limits are tested on both sides: percent takes 0 to 255, limit goes up to 4294967295
    // (2^32 - 1) and rating up to 2147483647 (2^31 - 1), each refusing the next number. Members
    // the command does not know are ignored, as "extra" shows. In the last case both arguments are
    // bad, and the error names id.
    const Case cases[] = {
        {"delete_tag", {{"id", id}}, ""},
        {"delete_tag", {{"id", "0190F2A47B3C7DEF8123456789ABCDEF"}}, ""},
        {"delete_tag", {{"id", "not-a-uuid"}}, "invalid args `id` for command `delete_tag`: invalid value"},
        {"delete_tag", {{"id", 5}}, "invalid args `id` for command `delete_tag`: invalid type: integer `5`"},
        {"delete_tag", json::object(), "invalid args `id` for command `delete_tag`: command delete_tag missing required key id"},
        {"delete_tag", {{"id", nullptr}}, "invalid type: null, expected a UUID"},
        {"delete_tag", {{"id", id}, {"extra", true}}, ""},
        {"import_json", {{"path", "/tmp/x.zip"}}, ""},
        {"import_json", {{"path", 1}}, "invalid args `path` for command `import_json`"},
        {"import_json", {{"path", std::string("/tmp/a\0b", 8)}}, "NUL"},
        // A relative path would land wherever the program was started.
        {"create_backup", {{"path", "-1"}}, "invalid args `path` for command `create_backup`: invalid value: string \"-1\", expected an absolute path"},
        {"export_json", {{"path", "library.zip"}}, "string \"library.zip\", expected an absolute path"},
        {"export_diary", {{"path", "./diary.csv"}, {"year", nullptr}}, "expected an absolute path"},
        {"import_sheet_read", {{"path", ""}}, "invalid args `path` for command `import_sheet_read`: invalid value: string \"\""},
        {"import_sheet_read", {{"path", "/tmp/a.csv"}, {"images", "IMAGES"}}, "invalid args `images`"},
        {"import_sheet_read", {{"path", "/tmp/a.csv"}, {"images", nullptr}}, ""},
        {"forget_library", {{"path", "an old entry"}}, ""},
        // The media and library commands answer relative paths in their own terms.
        {"is_disc_folder", {{"path", "bd"}}, ""},
        {"create_library", {{"parent", "relative/parent"}, {"name", "x"}}, ""},
        {"set_cover_frame", {{"frame", true}}, ""},
        {"set_cover_frame", {{"frame", "true"}}, "invalid type: string \"true\", expected a boolean"},
        {"set_backdrop_opacity", {{"percent", 255}}, ""},
        {"set_backdrop_opacity", {{"percent", 0}}, ""},
        {"set_backdrop_opacity", {{"percent", 256}}, "invalid args `percent` for command `set_backdrop_opacity`: invalid value: integer `256`"},
        {"set_backdrop_opacity", {{"percent", -1}}, "invalid value: integer `-1`"},
        {"diary", {{"query", json::object()}, {"titleLanguage", "en"}, {"limit", 50}}, ""},
        {"diary", {{"query", json::object()}, {"titleLanguage", "en"}, {"limit", -1}}, "invalid args `limit` for command `diary`"},
        {"diary", {{"query", json::object()}, {"titleLanguage", "en"}, {"limit", 1.5}}, "invalid type: floating point `1.5`"},
        {"diary", {{"query", json::object()}, {"titleLanguage", "en"}, {"limit", 4294967295u}}, ""},
        {"diary", {{"query", json::object()}, {"titleLanguage", "en"}, {"limit", 4294967296u}}, "invalid value"},
        {"diary", {{"query", json::object()}, {"titleLanguage", "en"}, {"after", nullptr}, {"limit", 1}}, ""},
        {"set_personal_rating", {{"id", id}, {"rating", 2147483647}}, ""},
        {"set_personal_rating", {{"id", id}, {"rating", 2147483648u}}, "invalid args `rating`"},
        {"set_personal_rating", {{"id", id}, {"rating", nullptr}}, ""},
        {"set_personal_rating", {{"id", id}}, ""},
        {"sync_restore", {{"entry", 12}}, ""},
        {"sync_restore", {{"entry", "12"}}, "invalid args `entry` for command `sync_restore`: invalid type: string \"12\""},
        {"merge_works", {{"kept", id}, {"gone", json::array({id})}}, ""},
        {"merge_works", {{"kept", id}, {"gone", id}}, "invalid args `gone` for command `merge_works`: invalid type: string"},
        {"merge_works", {{"kept", id}, {"gone", json::array({id, "x"})}}, "element 1: invalid value"},
        {"source_search", {{"source", "wikidata"}, {"query", "Alien"}, {"kind", "tv"}}, ""},
        {"source_search", {{"source", "wikidata"}, {"query", "Alien"}, {"kind", "film"}}, "unknown variant `film`, expected `movie` or `series`"},
        {"source_search", {{"source", "wikidata"}, {"query", "Alien"}, {"kind", "movie"}, {"year", nullptr}}, ""},
        {"set_theme", {{"theme", "darkwood"}}, ""},
        {"set_theme", {{"theme", "neon"}}, "unknown variant `neon`, expected one of `dark`, `light`, `wood`, or `darkwood`"},
        {"set_library_view", {{"view", json::array()}}, "expected a `LibraryView` object"},
        {"set_title_display", {{"display", "pt-BR"}}, ""},
        {"set_liked", {{"id", "bad"}, {"liked", "x"}}, "invalid args `id`"},
    };
    for (const auto& c : cases) {
        // The argument rules come from the table entry, so no dispatcher or registered body takes
        // part. A misspelt command in a case stops the test here instead of dereferencing null
        // below.
        const auto* spec = find_command(c.command);
        ASSERT_NE(spec, nullptr) << c.command;
        auto args = read_arguments(*spec, c.payload);
        if (c.error.empty()) {
            // The streamed message is evaluated only if the expectation fails, which is why
            // error() may be named here although an accepted payload has no error.
            EXPECT_TRUE(args.has_value()) << c.command << " " << c.payload.dump() << ": " << args.error();
        } else {
            ASSERT_FALSE(args.has_value()) << c.command << " " << c.payload.dump();
            // A substring is enough, so a case can give the full message or just the part that
            // matters to it, such as "NUL" for a path with a NUL inside.
            EXPECT_NE(args.error().find(c.error), std::string::npos) << args.error();
        }
    }
}

TEST(Arguments, ValuesAreNormalised) {
    // Returns the arguments by moving them out of the result. The payload is the lambda's own
    // parameter and is gone by the time the tests look at the values. The command must be a known
    // one, since the lookup is dereferenced unchecked.
    auto read = [](std::string_view command, json payload) {
        auto args = read_arguments(*find_command(command), payload);
        EXPECT_TRUE(args.has_value());
        return std::move(*args);
    };
    // Braces and upper-case digits are accepted on input, but the body sees one spelling only:
    // lower case with hyphens. Bodies can therefore compare ids as text.
    auto tag = read("delete_tag", {{"id", "{0190F2A4-7B3C-7DEF-8123-456789ABCDEF}"}});
    EXPECT_EQ(tag.text("id"), "0190f2a4-7b3c-7def-8123-456789abcdef");
    auto search = read("source_search", {{"source", "s"}, {"query", "q"}, {"kind", "tv"}});
    // "tv" is accepted as another spelling of "series" and is replaced while reading, so a body
    // has to know only the one word.
    EXPECT_EQ(search.text("kind"), "series");
    EXPECT_FALSE(search.present("year"));
    // Null and a missing member read alike for an optional argument.
    auto left_out = read("library_items", {{"ids", json::array()}, {"titleLanguage", "en"}});
    auto given_null = read("library_items", {{"ids", json::array()}, {"titleLanguage", "en"}, {"search", nullptr}});
    EXPECT_EQ(left_out.json("search"), given_null.json("search"));
    // A left-out argument yields nullopt rather than an empty string, so a body can tell "not
    // given" from "given as empty text".
    EXPECT_EQ(left_out.optional_text("search"), std::nullopt);
}

TEST(Arguments, RawPayloadRefusesJsonKeys) {
    // A body of raw bytes together with one header, owner. delete_tag wants its id from JSON,
    // which such a payload cannot supply, so the refusal has to name the argument and say that raw
    // bytes came.
    RawPayload raw{"bytes", {{"owner", "{}"}}};
    auto args = read_arguments(*find_command("delete_tag"), raw);
    ASSERT_FALSE(args.has_value());
    EXPECT_NE(args.error().find("invalid args `id` for command `delete_tag`"), std::string::npos);
    EXPECT_NE(args.error().find("raw bytes"), std::string::npos);
    // Header names are found whatever their case: stored as "owner", asked for as "OWNER".
    EXPECT_EQ(raw.header("OWNER"), std::optional<std::string_view>("{}"));
    // The one raw command reads no JSON keys at all.
    EXPECT_TRUE(read_arguments(*find_command("import_artwork_bytes"), raw).has_value());
}

TEST(Arguments, SecretsNeverEchoTheirValue) {
    // Every argument that carries a password or key is marked in the table.
    for (const auto& c : command_table())
        for (const auto& a : c.args()) {
            // Equality is checked in both directions: a secret left unmarked fails, and so does an
            // ordinary argument marked without need. A new secret under another key has to be
            // added to this condition as well as to the table.
            const bool carries_secret = a.key == "secret" || (c.name == "extension_secret_set" && a.key == "value");
            EXPECT_EQ(a.secret, carries_secret) << c.name << " " << a.key;
        }
    // Contains the digits 827364, which the number cases below also use. It is placed inside an
    // array for sync_join, to show that the contents of a sequence are not repeated either.
    const std::string secret = "hunter2-827364";
    struct Case {
        std::string command;
        json payload;
        std::string error;
    };
    // Each value has the wrong type, because that is when an ordinary argument's error would quote
    // it. For a secret the message keeps the type and drops the value: "invalid type: integer",
    // not "integer `827364`".
    const Case cases[] = {
        {"sync_set_secret", {{"secret", 827364}}, "invalid args `secret` for command `sync_set_secret`: invalid type: integer, expected a string"},
        {"sync_set_secret", {{"secret", true}}, "invalid type: boolean, expected a string"},
        {"sync_set_secret", {{"secret", 8273.64}}, "invalid type: floating point, expected a string"},
        {"sync_create", {{"place", json::object()}, {"secret", 827364}}, "invalid args `secret` for command `sync_create`: invalid type: integer"},
        {"sync_join", {{"place", json::object()}, {"secret", json::array({secret})}}, "invalid args `secret` for command `sync_join`: invalid type: a sequence"},
        {"sync_inspect", {{"place", json::object()}, {"secret", 827364}}, "invalid args `secret` for command `sync_inspect`"},
        {"extension_secret_set", {{"id", "x"}, {"key", "token"}, {"value", 827364}}, "invalid args `value` for command `extension_secret_set`: invalid type: integer, expected a string"},
    };
    for (const auto& c : cases) {
        auto args = read_arguments(*find_command(c.command), c.payload);
        ASSERT_FALSE(args.has_value()) << c.command;
        EXPECT_NE(args.error().find(c.error), std::string::npos) << args.error();
        // The exact wording above would still pass if the value were appended after it, so its
        // absence is checked separately. 8273.64 needs a search of its own because the dot breaks
        // up the digits.
        EXPECT_EQ(args.error().find("827364"), std::string::npos) << args.error();
        EXPECT_EQ(args.error().find("8273.64"), std::string::npos) << args.error();
        EXPECT_EQ(args.error().find(secret), std::string::npos) << args.error();
    }
    // An argument that is no secret still names the faulty value.
    auto setting = read_arguments(*find_command("set_extension_setting"), json{{"id", "x"}, {"key", "k"}, {"value", 827364}});
    ASSERT_FALSE(setting.has_value());
    EXPECT_NE(setting.error().find("integer `827364`"), std::string::npos) << setting.error();
}

TEST(Arguments, PayloadTextIsBoundedAndReadWhole) {
    // For example nested(3) gives {"zz":[[]]}: one object and two arrays. depth must be at least
    // 1, since depth - 1 is an unsigned length.
    const auto nested = [](std::size_t depth) {
        // `depth` levels in all: the object and depth - 1 arrays under a member nobody reads.
        return R"({"zz":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    const std::string deep = "invalid args: the request body nests deeper than 128 levels";
    const std::string malformed = "invalid args: the request body is not valid JSON";
    struct Case {
        std::string text;
        std::string error; // empty: read
    };
    // The limit is 128 levels: nested(128) is read, while one more array, inside or around it, is
    // refused. Brackets within a string do not count as levels. After a complete value nothing
    // further may follow, not even a NUL, so text that a C string would cut short is malformed
    // here.
    const Case cases[] = {
        {nested(128), ""},
        {nested(129), deep},
        {nested(10'000), deep},
        {nested(1'000'000), deep},
        {"[" + nested(128) + "]", deep},
        {std::string(129, '[') + "x", deep},  // refused at the limit, before the fault further on
        {std::string(100'000, '['), deep},    // never closed
        {R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", ""},
        {R"({"id":1})", ""},
        {std::string(R"({"id":1})") + '\0', malformed},
        {std::string(R"({"id":1})") + '\0' + "{junk", malformed},
        {std::string(R"({"id":"a)") + '\0' + R"("})", malformed},
        {std::string("\0", 1), malformed},
        {R"({"id":1} x)", malformed},
        {R"({"id":1}{})", malformed},
        {"{", malformed},
        {"", malformed},
    };
    for (const auto& c : cases) {
        auto parsed = parse_payload(c.text);
        // Some cases are up to two million characters long, so a failure message shows only the
        // first 40.
        const auto shown = c.text.substr(0, 40);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.has_value()) << shown << ": " << parsed.error();
        } else {
            ASSERT_FALSE(parsed.has_value()) << shown;
            // Compared whole, unlike the argument errors: the text carries no detail of the input,
            // so it is the same for each kind of failure.
            EXPECT_EQ(parsed.error(), c.error) << shown;
        }
    }
    // The value read is whole: members in order, the last of a repeated name kept.
    EXPECT_EQ(parse_payload(R"({"b":[1,{"c":null}],"a":"x","a":"y"})").value(),
              json::parse(R"({"a":"y","b":[1,{"c":null}]})"));
}

// Each test gets a fresh fixture, so bodies, record checks and states registered in one test are
// unknown to the next.
class DispatcherTest : public ::testing::Test {
protected:
    AppHandle app;
    // Declared after app because its constructor takes app, and destroyed before it for the same
    // reason. Both pools are limited to two threads, enough to show that one failing job does not
    // stop the others.
    Dispatcher dispatcher{app, DispatcherOptions{2, 2}};
};

TEST_F(DispatcherTest, UnknownAndUnregisteredCommands) {
    auto unknown = run(dispatcher, "Get_settings");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(text_of(unknown), "Command Get_settings not found");

    auto empty = run(dispatcher, "");
    // The two blanks are intended: the empty name stands between them.
    EXPECT_EQ(text_of(empty), "Command  not found");

    // invoke leaves an unknown request unanswered for the host.
    Call call;
    auto request = call.request("nope_nope");
    // invoke returns false for a name it does not know and leaves the Responder untouched, whereas
    // dispatch answers such a request itself. A host can thus try its own commands first or supply
    // its own message.
    EXPECT_FALSE(dispatcher.invoke(request));
    EXPECT_EQ(call.replies.load(), 0);
    EXPECT_TRUE(request.reply.pending());
    // Answered by hand. A Responder destroyed while still pending would send its own rejection
    // instead.
    request.reply.reject(json_text("host answer"));

    // file_exists is in the table but has no body in this test. That is a different failure from
    // an unknown name: the arguments are valid, and the answer is a record with a code rather than
    // a plain string.
    auto missing_body = run(dispatcher, "file_exists", json{{"path", "/tmp"}});
    EXPECT_FALSE(missing_body.ok);
    auto record = json::parse(missing_body.json);
    EXPECT_EQ(record["code"], "command.unavailable");
    EXPECT_EQ(record["issues"], json::array());
}

TEST_F(DispatcherTest, StateMustBeRegisteredFirst) {
    // Registering a body that needs a state is allowed before the state exists; the lack shows
    // only when the command runs. The reply must then name both the state and the command.
    dispatcher.register_body("get_settings", [](CommandContext& ctx) {
        return Outcome::value(json{{"value", ctx.state<FakeState>()->value}});
    });
    auto before = run(dispatcher, "get_settings");
    EXPECT_FALSE(before.ok);
    EXPECT_NE(text_of(before).find("state"), std::string::npos);
    EXPECT_NE(text_of(before).find("get_settings"), std::string::npos);

    // The dispatcher was built before this call and still finds the state, so states are looked up
    // for each command and not fixed at construction.
    app.states().set(std::make_shared<FakeState>());
    auto after = run(dispatcher, "get_settings");
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(json::parse(after.json)["value"], 41);
}

TEST_F(DispatcherTest, ArgumentFailureStopsBeforeTheBody) {
    // Counts the runs of the body. Atomic because a body may run on another thread than the one
    // that checks the count.
    std::atomic<int> ran{0};
    dispatcher.register_body("set_backdrop_opacity", [&](CommandContext&) {
        ++ran;
        return Outcome::null();
    });
    app.states().set(std::make_shared<FakeState>());
    // 256 is one above the range of percent. The refusal must come from reading the arguments,
    // with the count still at 0; the accepted 255 below then raises it to 1.
    auto refused = run(dispatcher, "set_backdrop_opacity", json{{"percent", 256}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(text_of(refused).starts_with("invalid args `percent`"));
    EXPECT_EQ(ran.load(), 0);
    auto accepted = run(dispatcher, "set_backdrop_opacity", json{{"percent", 255}});
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.json, "null");
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(DispatcherTest, CallsRunInlineTasksElsewhere) {
    const auto caller = std::this_thread::get_id();
    // Both start as "no thread", a value that differs from the caller's id. They need no lock:
    // each is written before the reply is sent and read after the reply has arrived.
    std::thread::id call_thread, task_thread;
    dispatcher.register_body("is_disc_folder", [&](CommandContext&) {
        call_thread = std::this_thread::get_id();
        return Outcome::value(json(false));
    });
    dispatcher.register_body("file_exists", [&](CommandContext&) {
        task_thread = std::this_thread::get_id();
        return Outcome::value(json(true));
    });
    // run() would hide the difference, since it waits for the reply. Using the Call directly
    // allows a look at the future before anything has waited.
    Call call;
    dispatcher.dispatch(call.request("is_disc_folder", json{{"path", "/"}}));
    // A call has replied before the dispatcher returns.
    EXPECT_EQ(call.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(call_thread, caller);
    EXPECT_TRUE(run(dispatcher, "file_exists", json{{"path", "/"}}).ok);
    EXPECT_NE(task_thread, caller);
}

// A caller that waits for the answer on its own thread runs a task there; pool work still goes to
// its pool, and the refusals and abnormal ends answer as they do from dispatch.
TEST_F(DispatcherTest, ACallerThatWaitsRunsTasksOnItsOwnThread) {
    app.states().set(std::make_shared<FakeState>());
    const auto caller = std::this_thread::get_id();
    std::thread::id task_thread, pool_thread;
    dispatcher.register_body("file_exists", [&](CommandContext& ctx) {
        task_thread = std::this_thread::get_id();
        if (ctx.args().text("path") == "/fails") throw std::runtime_error("disk gone");
        return Outcome::value(json(true));
    });
    dispatcher.register_body("mediainfo_status", [&](CommandContext&) {
        pool_thread = std::this_thread::get_id();
        return Outcome::value(json{{"available", false}});
    });
    // The answer field is compared as a beginning, so it may be a full reply or the start of an
    // error message. The field called here tells whether the reply must already be there when
    // dispatch_here returns.
    struct Case {
        std::string name;
        json payload;
        bool ok;
        std::string answer; // the reply's text, or the start of a failure's
        bool here;          // answered before dispatch_here returned, on the caller's thread
    };
    const std::vector<Case> cases = {
        {"file_exists", {{"path", "/"}}, true, "true", true},
        {"file_exists", {{"path", "/fails"}}, false, "command file_exists failed: disk gone", true},
        {"file_exists", json::object(), false, "invalid args `path`", true},
        {"nope_nope", json::object(), false, "Command nope_nope not found", true},
        {"mediainfo_status", json::object(), true, R"({"available":false})", false},
    };
    for (const auto& c : cases) {
        // Cleared in each round; otherwise an id left by an earlier case could satisfy the check
        // although the body did not run this time.
        task_thread = pool_thread = {};
        Call call;
        dispatcher.dispatch_here(call.request(c.name, c.payload));
        if (c.here) EXPECT_EQ(call.future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.name;
        const auto reply = call.wait();
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        std::string text = text_of(reply);
        // A failure comes either as a plain string or as a record. For a record only its message
        // is compared, which lets both kinds share one column of the table.
        if (!reply.ok && json::parse(reply.json).is_object()) text = json::parse(reply.json)["message"];
        EXPECT_TRUE(text.starts_with(c.answer)) << c.name << ": " << text;
        // Without a path the arguments are refused and the body does not run, so there is no
        // thread to compare. For "/fails" the thread is noted before the throw, so that case is
        // checked as well.
        if (c.name == "file_exists" && c.payload.contains("path")) EXPECT_EQ(task_thread, caller) << c.name;
        if (c.name == "mediainfo_status") EXPECT_NE(pool_thread, caller);
    }
}

TEST_F(DispatcherTest, AbnormalEndsAnswerAndOthersKeepRunning) {
    app.states().set(std::make_shared<FakeState>());
    // The return type has to be written out: a lambda that only throws would be deduced to return
    // void, not Outcome.
    dispatcher.register_body("letterboxd_preview", [](CommandContext&) -> Outcome { throw std::runtime_error("boom"); });
    dispatcher.register_body("extension_status", [](CommandContext&) -> Outcome { throw std::runtime_error("trap"); });
    // An int is no std::exception and has no what(). The dispatcher must catch it all the same,
    // and answers "unknown failure" in place of a message.
    dispatcher.register_body("delete_tag", [](CommandContext&) -> Outcome { throw 7; });
    dispatcher.register_body("file_exists", [](CommandContext&) { return Outcome::value(json(true)); });

    struct Case {
        std::string command;
        json payload;
        std::string code;
        std::string message;
    };
    // The code depends on the command and not on the exception: a runtime_error becomes "network"
    // for letterboxd_preview but "extension.failed" for extension_status. delete_tag gets the
    // general "internal", with its own name in the message.
    const Case cases[] = {
        {"letterboxd_preview", {{"path", "/x"}, {"settings", json::object()}}, "network", "network error: boom"},
        {"extension_status", {{"id", "wikidata"}}, "extension.failed", "extension failed: trap"},
        {"delete_tag", {{"id", "0190f2a4-7b3c-7def-8123-456789abcdef"}}, "internal", "command delete_tag failed: unknown failure"},
    };
    for (const auto& c : cases) {
        auto reply = run(dispatcher, c.command, c.payload);
        EXPECT_FALSE(reply.ok);
        auto record = json::parse(reply.json);
        EXPECT_EQ(record["code"], c.code) << c.command;
        EXPECT_EQ(record["message"], c.message) << c.command;
    }
    // The pools survived: the next command answers.
    EXPECT_TRUE(run(dispatcher, "file_exists", json{{"path", "/"}}).ok);
}

TEST_F(DispatcherTest, CatalogErrorsBecomeTheRecord) {
    app.states().set(std::make_shared<FakeState>());
    dispatcher.register_body("save_tag", [](CommandContext& ctx) {
        // The body returns the catalogue's error as an Outcome instead of throwing. One issue goes
        // in, and its path, code and severity must come out under "issues".
        return Outcome::error(ctx.spec().name,
                              catalog_core::CatalogError::validation(
                                  {catalog_core::Issue::error("name", catalog_core::IssueCode::Required)}));
    });
    auto reply = run(dispatcher, "save_tag", json{{"tag", json::object()}});
    EXPECT_FALSE(reply.ok);
    auto record = json::parse(reply.json);
    EXPECT_EQ(record["code"], "validation");
    EXPECT_FALSE(record["message"].get<std::string>().empty());
    EXPECT_EQ(record["issues"], json::parse(R"([{"path":"name","code":"required","severity":"error"}])"));
    // The parsed record cannot show the order of members, because json sorts them by name.
    // Searching the raw text at position 0 checks that code is written first and message second.
    EXPECT_EQ(reply.json.find("{\"code\":\"validation\",\"message\":"), 0u);
}

TEST_F(DispatcherTest, RecordChecksRunInTheReader) {
    // The check is registered under a record type's name, not under a command. Returning nullopt
    // accepts the value; a returned text becomes the end of the argument error, as the "missing
    // field `x`" below shows.
    dispatcher.register_record_check("Crop", [](const json& v) -> std::optional<std::string> {
        if (!v.contains("x")) return "missing field `x`";
        return std::nullopt;
    });
    app.states().set(std::make_shared<FakeState>());
    std::atomic<int> ran{0};
    dispatcher.register_body("set_artwork_crop", [&](CommandContext&) {
        ++ran;
        return Outcome::null();
    });
    const std::string id = "0190f2a4-7b3c-7def-8123-456789abcdef";
    auto bad = run(dispatcher, "set_artwork_crop", json{{"id", id}, {"crop", json::object()}});
    EXPECT_EQ(text_of(bad), "invalid args `crop` for command `set_artwork_crop`: missing field `x`");
    // A null crop means the optional argument is absent, and the check is not asked about it. If
    // it were, null has no member x and would be refused.
    EXPECT_TRUE(run(dispatcher, "set_artwork_crop", json{{"id", id}, {"crop", nullptr}}).ok);
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(DispatcherTest, RegistrationOnlyForKnownNames) {
    // register_body returns false for a name that is not in the table, so a misspelt registration
    // can be noticed at start instead of at the first call.
    EXPECT_FALSE(dispatcher.register_body("not_a_command", [](CommandContext&) { return Outcome::null(); }));
    EXPECT_TRUE(dispatcher.register_body("sync_google_cancel", [](CommandContext&) { return Outcome::null(); }));
    EXPECT_TRUE(dispatcher.has_body("sync_google_cancel"));
}

TEST(Responder, AnswersExactlyOnce) {
    std::vector<Reply> got;
    {
        // The second resolve is ignored, and so is the destructor at the end of the block, because
        // the first answer has settled the request. got must therefore hold "1" alone.
        Responder r("x", [&](Reply reply) { got.push_back(std::move(reply)); });
        r.resolve("1");
        r.resolve("2");
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].json, "1");

    got.clear();
    { Responder dropped("save_work", [&](Reply reply) { got.push_back(std::move(reply)); }); }
    // Dropping an unanswered Responder sends a rejection that names the command, so a caller is
    // not left waiting when a body loses its request.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].ok);
    EXPECT_EQ(json::parse(got[0].json), "the command save_work ended without an answer");

    got.clear();
    {
        Responder a("a", [&](Reply reply) { got.push_back(std::move(reply)); });
        // Moving passes on the duty to answer. Were the emptied a still pending, its destructor
        // would add a second reply to the one sent by b.
        Responder b = std::move(a);
        b.resolve("null");
    }
    EXPECT_EQ(got.size(), 1u);
}

// A gate the pool's jobs wait at until it opens, counting who came.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int arrived = 0;
    // Reports the arrival, then blocks until the gate is open. notify_all is needed because one
    // condition variable serves both kinds of waiter: jobs waiting for the opening and the test
    // waiting for arrivals. A job that comes after release() goes straight through, since the
    // condition is checked before waiting.
    void pass() {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    // Returns false if fewer than n jobs came within ten seconds, so a stuck pool fails the test
    // instead of hanging it.
    bool wait_for_arrivals(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= n; });
    }
    int count() {
        std::lock_guard lock(m);
        return arrived;
    }
    // The gate is not closed again; later arrivals pass without waiting.
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

// Until `pred` holds, looking now and then for at most ten seconds.
template <class Pred>
bool eventually(Pred pred) {
    // 2000 rounds of 5 ms make the ten seconds. pred is asked once more after the loop, so it
    // should be something that stays true once it has become true.
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pred();
}

TEST(Pool, GrowsToItsLimitUnderLoadAndLetsIdleThreadsGo) {
    // At most three threads, each leaving after 20 ms without work. The short time keeps the wait
    // for an empty pool brief.
    Pool pool(3, std::chrono::milliseconds(20));
    EXPECT_EQ(pool.threads(), 0u); // nothing started before there is work
    Gate gate;
    std::atomic<int> done{0};
    // Each job blocks at the gate, so no thread becomes free while the ten are posted. The pool
    // has to start its second and third thread, and must stop there.
    for (int i = 0; i < 10; ++i)
        pool.post([&] {
            gate.pass();
            ++done;
        });
    EXPECT_EQ(pool.threads(), 3u);
    ASSERT_TRUE(gate.wait_for_arrivals(3));
    EXPECT_EQ(gate.count(), 3); // the other seven wait for a thread
    gate.release();
    ASSERT_TRUE(eventually([&] { return done == 10; }));
    // Threads leave by themselves once idle, with no call from outside. The exact moment is not
    // fixed, hence the repeated looking.
    ASSERT_TRUE(eventually([&] { return pool.threads() == 0; }));
    // Started again by the next job.
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Pool, ShutdownRunsWhatItTookAndDropsWhatCameAfter) {
    // With a single thread the jobs run one after another in the order posted, so the vector needs
    // no lock.
    Pool pool(1);
    Gate gate;
    std::vector<int> order;
    // Holds the only thread at the gate, so that the four jobs posted next are still queued when
    // shutdown is called.
    pool.post([&] { gate.pass(); });
    for (int i = 0; i < 4; ++i)
        pool.post([&, i] {
            order.push_back(i);
            // posted by a job, the pool stopping or not: still run
            if (i == 3) pool.post([&] { order.push_back(4); });
        });
    ASSERT_TRUE(gate.wait_for_arrivals(1));
    // Runs on its own thread because shutdown waits for the jobs taken on, and the first is stuck
    // until the gate opens. Called directly here it would block before release() was reached.
    std::thread stopping([&] { pool.shutdown(); });
    gate.release();
    stopping.join();
    // The 4 comes from the job that job 3 posted, so work added by a running job is still carried
    // out. Reading the vector is safe after the join.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(pool.threads(), 0u);
    // Dropped unrun, and destroyed: what it holds is let go.
    auto held = std::make_shared<int>(0);
    pool.post([held] { ++*held; });
    // The count is back to 1, so the lambda and its copy of the pointer are destroyed; *held still
    // being 0 shows that it did not run.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(*held, 0);
}

TEST(DispatcherPools, TaskThreadsLeaveWhenIdle) {
    AppHandle quiet_app;
    quiet_app.states().set(std::make_shared<FakeState>());
    // The third option is the idle time, 20 ms here, so that the test can watch the task threads
    // leave.
    Dispatcher quiet{quiet_app, DispatcherOptions{2, 2, std::chrono::milliseconds(20)}};
    Gate gate;
    ASSERT_TRUE(quiet.register_body("delete_tag", [&](CommandContext&) {
        gate.pass();
        return Outcome::null();
    }));
    // Held by pointer because each Responder keeps the address of its Call. Growing a vector of
    // the objects themselves would move them, which a Call, with its atomic member, cannot do
    // anyway.
    std::vector<std::unique_ptr<Call>> calls;
    for (int i = 0; i < 5; ++i) {
        calls.push_back(std::make_unique<Call>());
        quiet.dispatch(calls.back()->request("delete_tag", json{{"id", "0190f2a4-7b3c-7def-8123-456789abcdef"}}));
    }
    // Five commands are waiting for two threads: two reach the gate and three stay queued until it
    // opens.
    ASSERT_TRUE(gate.wait_for_arrivals(2));
    EXPECT_EQ(quiet.task_pool().threads(), 2u);
    gate.release();
    for (auto& c : calls) EXPECT_TRUE(c->wait().ok);
    EXPECT_TRUE(eventually([&] { return quiet.task_pool().threads() == 0; }));
    EXPECT_EQ(quiet.blocking_pool().threads(), 0u); // never needed
}

TEST(GeneratedCommands, FrontEndCopyIsCurrent) {
    const std::string path = std::string(RVH_SOURCE_DIR) + "/frontend/src/lib/commands.generated.ts";
    // Opened as binary so that line endings are compared as they are stored.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: build the target commands_ts";
    std::stringstream text;
    text << in.rdbuf();
    // A plain comparison inside EXPECT_TRUE: EXPECT_EQ would print both complete texts on a
    // mismatch, where the message below says all that is needed.
    EXPECT_TRUE(text.str() == render_commands_ts())
        << path << " is stale: build the target commands_ts and commit the file";
}

} // namespace
