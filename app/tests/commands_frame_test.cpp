// The frame of the catalogue commands: argument faults with their exact texts, the error record
// with every issue of a validation and none otherwise, a body failing under the catalogue lock, writes refused
// while the library is unavailable, and the one log line per converted failure, small whatever the
// page sent, and the id lists written straight into their text.
#include <gtest/gtest.h>

#include "catalog_core/text/log_text.hpp"
#include "commands_test_support.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace {

using commands_test::Call;
using commands_test::id;
using commands_test::in_logged_child;
namespace fs = std::filesystem;

// Sends commands by name with JSON arguments through a dispatcher and checks the answers as text.
// `raw_call` keeps the success flag and the JSON text apart, while `call` joins them into one text
// that starts with `ok ` or `rejected `. The fixture adds nothing to its base, which holds the
// `dispatcher_` and `state_` that the steps of one test share, so what an earlier step saved or
// refused decides what a later one answers. The log tests do their work in a child process, check
// its exit code first, and only then read the log it left. The id list test needs neither and
// calls the writer directly.
class CommandFrame : public commands_test::Commands {};

// `work` is a well-formed id, so in the rows that use it the reading gets past the id and ends at
// the fault the row is about.
TEST_F(CommandFrame, ArgumentFaultsAreTextsNamingTheArgument) {
    save_movie(1, "Alien");
    const std::string work = id(1);
    // `reply` is the whole JSON text of the answer. An empty one marks a call that must succeed,
    // whatever it answers.
    struct Case {
        std::string command, args, reply;
    };
    // An argument fault is answered as a bare JSON string, so each expected text carries its own
    // outer quotes and escapes the inner ones. The raw literals are closed and reopened around
    // `work`, which puts the id between two quotes of the JSON. Where 2147483648 appears it is one
    // more than a signed 32-bit integer can hold, so the number is refused for its value and not
    // for its type.
    const Case cases[] = {
        // A required argument left out.
        {"delete_work", R"({})",
         R"("invalid args `id` for command `delete_work`: command delete_work missing required key id")"},
        {"collection_statistics", R"({"unused":1})", ""},
        // The first faulty argument in the declared order ends the reading.
        {"set_liked", R"({"id":"x"})",
         R"("invalid args `id` for command `set_liked`: invalid value: string \"x\", expected a UUID")"},
        {"set_liked", R"({"id":")" + work + R"("})",
         R"("invalid args `liked` for command `set_liked`: command set_liked missing required key liked")"},
        {"set_liked", R"({"id":")" + work + R"(","liked":"yes"})",
         R"("invalid args `liked` for command `set_liked`: invalid type: string \"yes\", expected a boolean")"},
        // Records: a missing field, an unknown word, a wrong type, identifiers inside.
        {"save_work", R"({"work":{"id":")" + work + R"(","kind":"movie"}})",
         R"("invalid args `work` for command `save_work`: missing field `originalTitle`")"},
        {"save_work", R"({"work":{"id":")" + work + R"(","kind":"film","originalTitle":"A"}})",
         R"("invalid args `work` for command `save_work`: unknown variant `film`, expected one of `movie`, `series`, `season`, `episode`")"},
        {"save_work", R"({"work":{"id":"nope","kind":"movie","originalTitle":"A"}})",
         R"("invalid args `work` for command `save_work`: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1")"},
        {"save_tag", R"({"tag":5})", R"("invalid args `tag` for command `save_tag`: invalid type: integer `5`, expected struct Tag")"},
        {"save_tag", R"({"tag":{"id":7,"name":"x"}})",
         R"("invalid args `tag` for command `save_tag`: invalid type: integer `7`, expected a formatted UUID string")"},
        {"add_viewing", R"({"id":")" + work + R"(","viewing":{"watchedOn":"2024"}})",
         R"("invalid args `viewing` for command `add_viewing`: missing field `id`")"},
        {"add_viewing", R"({"id":")" + work + R"(","viewing":{"id":")" + id(9) + R"(","rating":2147483648}})",
         R"("invalid args `viewing` for command `add_viewing`: invalid value: integer `2147483648`, expected i32")"},
        {"set_watchlist", R"({"id":")" + work + R"(","entry":{"editionId":null}})",
         R"("invalid args `entry` for command `set_watchlist`: missing field `addedOn`")"},
        {"set_personal_rating", R"({"id":")" + work + R"(","rating":2147483648})",
         R"("invalid args `rating` for command `set_personal_rating`: invalid value: integer `2147483648`, expected a 32-bit integer")"},
        // A change read field by field in byte order of the names: addTagIds before setCategory.
        {"bulk_update_works", R"({"ids":[],"change":{"setCategory":1,"addTagIds":"x"}})",
         R"("invalid args `change` for command `bulk_update_works`: invalid type: string \"x\", expected a sequence")"},
        {"bulk_update_works", R"({"ids":[],"change":[1]})",
         R"("invalid args `change` for command `bulk_update_works`: invalid type: integer `1`, expected a boolean")"},
        {"bulk_update_works", R"({"ids":[],"change":[true,null,[],[],[],[],{}]})",
         R"("invalid args `change` for command `bulk_update_works`: invalid length 7, expected fewer elements in array")"},
        {"bulk_update_works", R"({"ids":[],"change":null})",
         R"("invalid args `change` for command `bulk_update_works`: invalid type: null, expected struct BulkWorkChange")"},
        {"bulk_update_works", R"({"ids":[],"change":[false,"x"]})",
         R"("invalid args `change` for command `bulk_update_works`: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `x` at 1")"},
        // The queries of the library views.
        {"library_ids", R"({"query":{"sort":"title","descending":false,"titleLanguage":"","filters":null}})",
         R"("invalid args `query` for command `library_ids`: invalid type: null, expected struct LibraryFilters")"},
        {"library_ids", R"({"query":{"sort":"purchase_date","descending":false,"titleLanguage":""}})",
         R"("invalid args `query` for command `library_ids`: unknown variant `purchase_date`, expected one of `title`, `year`, `date_added`, `rating`")"},
        {"library_ids", R"({"query":{"titleLanguage":""}})",
         R"("invalid args `query` for command `library_ids`: missing field `sort`")"},
        {"library_ids", R"({"query":{"sort":"title"}})",
         R"("invalid args `query` for command `library_ids`: missing field `descending`")"},
        {"edition_ids", R"({"query":{"sort":"title","descending":true}})",
         R"("invalid args `query` for command `edition_ids`: missing field `titleLanguage`")"},
        // Diary and watchlist.
        {"watchlist", R"({"sort":"Added","titleLanguage":""})",
         R"("invalid args `sort` for command `watchlist`: unknown variant `Added`, expected one of `added`, `title`, `year`, or `runtime`")"},
        {"watchlist", R"({"sort":"added","titleLanguage":null})",
         R"("invalid args `titleLanguage` for command `watchlist`: invalid type: null, expected a string")"},
        {"diary", R"({"query":{},"titleLanguage":"","limit":-1})",
         R"("invalid args `limit` for command `diary`: invalid value: integer `-1`, expected a non-negative 32-bit integer")"},
        {"diary", R"({"query":{},"titleLanguage":"","limit":1.5})",
         R"("invalid args `limit` for command `diary`: invalid type: floating point `1.5`, expected a non-negative 32-bit integer")"},
        {"diary", R"({"query":{"year":2024},"titleLanguage":"","limit":1})",
         R"("invalid args `query` for command `diary`: invalid type: integer `2024`, expected a string")"},
        {"diary", R"({"query":{},"titleLanguage":"","after":{"id":")" + work + R"("},"limit":1})",
         R"("invalid args `after` for command `diary`: missing field `position`")"},
        {"statistics", R"({"year":2147483648,"titleLanguage":""})",
         R"("invalid args `year` for command `statistics`: invalid value: integer `2147483648`, expected a 32-bit integer")"},
    };
    for (const auto& c : cases) {
        // The arguments go in as text, so the order and spelling of the names reach the reader as
        // written in the table.
        const auto reply = raw_call(c.command, c.args);
        // An argument the command does not declare is no fault: `{"unused":1}` takes this branch,
        // and the failure message prints the answer if the call is refused after all.
        if (c.reply.empty()) {
            EXPECT_TRUE(reply.ok) << c.command << " " << c.args << ": " << reply.json;
            continue;
        }
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
        EXPECT_EQ(reply.json, c.reply) << c.command << " " << c.args;
    }
}

// Arrays stand for records by position, so the order of the fields is part of what the page may
// rely on. Moving a field would change what an array means while the named form went on working.
TEST_F(CommandFrame, RecordsAlsoReadFromArraysAndRepeatedNamesKeepTheLast) {
    // A category as its six values in order, and a query as its first four.
    auto accepted = [&](const std::string& command, const std::string& args) {
        // Only the reading of the arguments is judged here. The command may still succeed or be
        // rejected afterwards, since the check looks for nothing but the words `invalid args`.
        const auto reply = raw_call(command, args);
        EXPECT_EQ(reply.json.find("invalid args"), std::string::npos) << command << ": " << reply.json;
    };
    accepted("save_category", R"({"category":[")" + id(3) + R"(","Films",null,0,0,0]})");
    accepted("library_ids", R"({"query":["x","title",false,"en"]})");
    // The sort word may also come as an object with that word as its only key and null as its
    // value: `{"year":null}` is read where `"title"` stands elsewhere.
    accepted("library_ids", R"({"query":{"sort":{"year":null},"descending":false,"titleLanguage":"","mode":"works"}})");
    // The page's JSON text is read whole: a repeated name keeps its last value.
    save_movie(1, "Alien");
    // Taken alone, the first `id` would end in the fault `expected a UUID`, as in the table of
    // faults above. The call succeeds only because the second value has replaced it before the
    // argument is read.
    EXPECT_EQ(call("set_liked", R"({"id":"x","id":")" + id(1) + R"(","liked":true})").substr(0, 3), "ok ");
    // An empty change reads as an empty object.
    EXPECT_EQ(call("bulk_update_works", R"({"ids":[")" + id(1) + R"("],"change":[]})"), "ok 0");
    // Both spellings of an empty change answer 0 although the list names a saved work, so an id in
    // the list does not count by itself.
    EXPECT_EQ(call("bulk_update_works", R"({"ids":[")" + id(1) + R"("],"change":{}})"), "ok 0");
    // A diary query as an array, a cursor as an array.
    EXPECT_EQ(call("diary", R"({"query":[null,"2024",true],"titleLanguage":"","limit":1,"after":[null,0,")" + id(9) +
                                R"("]})")
                  .find("invalid args"),
              std::string::npos);
}

// One refused save has to report three issues in one answer: a blank title, a year of 1800 and a
// rating of 0. The year is only a warning, yet it is listed with the errors once the save is
// refused.
TEST_F(CommandFrame, ValidationAnswersEveryIssueAndOtherFailuresNone) {
    struct Case {
        std::string command, args, reply;
    };
    // The same issue appears in two spellings: `OutOfRange` and `Error` inside the message,
    // `out_of_range` and `error` in the `issues` array. The other failures keep the `issues` key
    // with an empty array, so a page can read it without asking whether it is there.
    const Case cases[] = {
        {"save_work", R"({"work":{"id":")" + id(1) + R"(","kind":"movie","originalTitle":" ","year":1800,"personalRating":0}})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"originalTitle\", code: Required, severity: Error }, Issue { path: \"year\", code: OutOfRange, severity: Warning }, Issue { path: \"personalRating\", code: OutOfRange, severity: Error }]","issues":[{"path":"originalTitle","code":"required","severity":"error"},{"path":"year","code":"out_of_range","severity":"warning"},{"path":"personalRating","code":"out_of_range","severity":"error"}]})"},
        {"delete_work", R"({"id":")" + id(1) + R"("})",
         R"(rejected {"code":"not_found","message":"work 01900000-0000-7000-8000-000000000001 not found","issues":[]})"},
        {"delete_edition", R"({"id":")" + id(2) + R"("})",
         R"(rejected {"code":"not_found","message":"edition 01900000-0000-7000-8000-000000000002 not found","issues":[]})"},
        {"work_details", R"({"id":")" + id(1) + R"("})",
         R"(rejected {"code":"not_found","message":"work 01900000-0000-7000-8000-000000000001 not found","issues":[]})"},
    };
    // The order matters: the first row tries to save work 1 and is refused, so the later rows that
    // delete it and ask for its details must find no such work.
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command;
    // Nothing was written by the refused save.
    EXPECT_NE(call("collection_statistics").find(R"({"works":0,)"), std::string::npos);
}

// A body that throws while it holds the catalogue with a write half done answers its own failure
// with the cause; what it wrote is rolled back and every later command runs, pool commands too.
TEST_F(CommandFrame, ABodyThatThrowsUnderTheCatalogueFailsAloneAndIsRolledBack) {
    // The one row the throwing body deletes. Its title is looked for again at the end, which is
    // how the rollback shows.
    save_movie(1, "Alien");
    using reelhaven::dispatch::CommandContext;
    using reelhaven::dispatch::Outcome;
    // The body leaves by exception with the transaction open and the catalogue still held, so
    // everything that has to be undone is left to the unwinding and to the code that calls the
    // body.
    const auto throwing = [this](CommandContext&) -> Outcome {
        auto held = state_->lock_catalog_for_write().value();
        // If the statements fail, the body answers a plain text instead of throwing, and the
        // expected failure records below do not match. The test therefore cannot pass without a
        // write really having been started.
        if (!held->database().exec("BEGIN; DELETE FROM work")) return Outcome::text("no transaction");
        throw std::bad_alloc();
    };
    // The same body stands behind two commands because the failure code depends on the command:
    // `internal` for the first, `network` for the second, with the cause `std::bad_alloc` in both
    // messages.
    dispatcher_.register_body("duplicate_report", throwing);      // run as a call
    dispatcher_.register_body("mediainfo_status", throwing);      // run on the pool
    // A pool command that only reads, to show the pool takes the catalogue again.
    dispatcher_.register_body("set_mediainfo_path", [this](CommandContext&) -> Outcome {
        // Takes the catalogue for reading after two bodies have thrown while holding it for
        // writing. A hold that was never given back would stop it here.
        auto held = state_->lock_catalog_for_read();
        return Outcome::value(nlohmann::json(held->counts().value().first));
    });
    // The second throwing call is a check on the first as well: it has to take the catalogue for
    // writing and begin a transaction of its own. Were its `BEGIN` refused because of one left
    // open, the answer would be `no transaction`.
    EXPECT_EQ(call("duplicate_report"),
              R"(rejected {"code":"internal","message":"command duplicate_report failed: std::bad_alloc","issues":[]})");
    EXPECT_EQ(call("mediainfo_status"),
              R"(rejected {"code":"network","message":"network error: std::bad_alloc","issues":[]})");
    // The 1 is the number of works counted after both deletions, so the saved work is there again.
    // With the deletion kept it would be 0.
    EXPECT_EQ(call("set_mediainfo_path", R"({"path":null})"), "ok 1");
    EXPECT_EQ(call("work_details", R"({"id":")" + id(1) + R"("})").substr(0, 3), "ok ");
    // A write through the ordinary path comes after the read, because a transaction left behind
    // could let reads pass and still disturb the next write.
    EXPECT_EQ(call("set_liked", R"({"id":")" + id(1) + R"(","liked":true})").substr(0, 3), "ok ");
    EXPECT_EQ(commands_test::work_titles(*state_), std::vector<std::string>{"Alien"});
}

TEST_F(CommandFrame, NothingToAnswerIsNull) {
    save_movie(1, "Alien");
    // The command has no value to return, and the page still gets valid JSON: the text `null`
    // after the `ok ` prefix, not an empty answer.
    EXPECT_EQ(call("delete_work", R"({"id":")" + id(1) + R"("})"), "ok null");
}

TEST_F(CommandFrame, AStateOfAnotherKindIsNotManaged) {
    // A handle and dispatcher of their own, apart from the fixture's, so that the catalogue state
    // prepared there cannot be found. The handle is declared first and so outlives the dispatcher
    // built on it.
    reelhaven::dispatch::AppHandle other;
    // Some state is present, but of type `int`. The lookup has to go by type, and a state of the
    // wrong kind must count as none.
    other.states().set(std::make_shared<int>(1));
    reelhaven::dispatch::Dispatcher d(other, {1, 1});
    reelhaven::commands::register_catalog_commands(d);
    std::promise<reelhaven::dispatch::Reply> promise;
    // The id is valid, so the missing state is the only thing left to refuse. The answer comes
    // through the responder's callback, which hands it to the promise.
    d.dispatch({"delete_work", nlohmann::json{{"id", id(1)}},
                reelhaven::dispatch::Responder("delete_work", [&](auto r) { promise.set_value(std::move(r)); })});
    // `get()` waits until the responder has been called, so the answer may come from another
    // thread. A command that never answered would hang here and not fail. The text is a bare
    // string like the argument faults, not an error record with a code.
    EXPECT_EQ(promise.get_future().get().json,
              R"("state not managed for field `state` on command `delete_work`. You must call `.manage()` before using this command")");
}

// Replaces the usual start with one that leaves no library open. The base `SetUp` is not called,
// so `start` runs only with the value given here.
class UnavailableLibrary : public commands_test::Commands {
protected:
    void SetUp() override { start(true); }
};

TEST_F(UnavailableLibrary, WritesAreRefusedAndReadsSeeTheEmptyStandIn) {
    // Stops the test if a library is open after all, since the refusals below would then say
    // nothing. An empty optional also differs from the expected one.
    ASSERT_EQ(state_->place().unavailable, std::optional<std::string>("library.missing"));
    // One text serves all the writes in the table, so the refusal must not depend on the command
    // or its arguments. It also has to come before the lookup: deleting an id that does not exist
    // would otherwise answer `not_found`.
    const std::string refused = R"(rejected {"code":"library.unavailable","message":"no library is open","issues":[]})";
    const std::string w = id(1);
    // The arguments are complete and well formed, because an argument fault would be answered
    // before the library is asked for. `bulk_update_works` has an empty id list and an empty
    // change, and is refused even with nothing to write.
    const std::pair<std::string, std::string> writes[] = {
        {"save_work", R"({"work":{"id":")" + w + R"(","kind":"movie","originalTitle":"A"}})"},
        {"delete_work", R"({"id":")" + w + R"("})"},
        {"save_series_children", R"({"seriesId":")" + w + R"(","seasons":[]})"},
        {"bulk_update_works", R"({"ids":[],"change":{}})"},
        {"set_liked", R"({"id":")" + w + R"(","liked":true})"},
        {"set_personal_rating", R"({"id":")" + w + R"(","rating":4})"},
        {"set_watchlist", R"({"id":")" + w + R"("})"},
        {"add_viewing", R"({"id":")" + w + R"(","viewing":{"id":")" + id(2) + R"("}})"},
        {"update_viewing", R"({"id":")" + w + R"(","viewing":{"id":")" + id(2) + R"("}})"},
        {"delete_viewing", R"({"id":")" + w + R"(","viewing":")" + id(2) + R"("})"},
        {"save_edition", R"({"edition":{"id":")" + id(3) + R"(","medium":"DVD","nature":"physical","ownership":"owned","items":[]}})"},
        {"delete_edition", R"({"id":")" + id(3) + R"("})"},
        {"reorder_editions", R"({"workId":")" + w + R"(","order":[]})"},
        {"rename_publisher", R"({"from":"A","to":"B"})"},
        {"merge_works", R"({"kept":")" + w + R"(","gone":[")" + id(2) + R"("]})"},
        {"save_category", R"({"category":{"id":")" + id(4) + R"(","name":"C"}})"},
        {"save_tag", R"({"tag":{"id":")" + id(4) + R"(","name":"T"}})"},
        {"save_genre", R"({"genre":{"id":")" + id(4) + R"(","name":"G"}})"},
        {"delete_category", R"({"id":")" + id(4) + R"("})"},
        {"delete_tag", R"({"id":")" + id(4) + R"("})"},
        {"delete_genre", R"({"id":")" + id(4) + R"("})"},
        {"merge_tags", R"({"from":")" + id(4) + R"(","into":")" + id(5) + R"("})"},
        {"merge_genres", R"({"from":")" + id(4) + R"(","into":")" + id(5) + R"("})"},
    };
    for (const auto& [command, args] : writes) {
        // Tells a misspelt or unregistered command apart from one that answers wrongly.
        ASSERT_TRUE(dispatcher_.has_body(command)) << command;
        EXPECT_EQ(call(command, args), refused) << command;
    }
    // Reads are answered from an empty catalogue and not refused: each gives its usual shape with
    // nothing in it, so a page needs no special case to show them.
    EXPECT_EQ(call("reference_usage"), R"(ok {"categories":{},"genres":{},"tags":{}})");
    EXPECT_EQ(call("search_people", R"({"query":""})"), "ok []");
    EXPECT_EQ(call("duplicate_report"), R"(ok {"works":[],"editions":[]})");
}

// Logging is installed once per process, so the calls run in a child of their own.
TEST(CommandFrameLog, EachFailureIsLoggedOnceAtItsLevel) {
    shell_test::TempDir dir;
    const auto logs = dir / "logs";
    // The child reports by exit code, with a number of its own for each check, so a failure in the
    // parent shows which step went wrong. 0 means that all of them passed.
    const int code = shell_test::run_in_child([&] {
        namespace logging = reelhaven::shell::logging;
        // Must come before the first conversion, or the failures would have no log file to go to.
        if (!logging::init(logs, reelhaven::shell::Environment())) return 2;
        auto invalid = catalog_core::CatalogError::validation(
            {catalog_core::Issue::error("originalTitle", catalog_core::IssueCode::Required)});
        // Converting the error is also what logs it. Each error is converted once, so each may
        // leave one line.
        auto record = reelhaven::commands::from_error(invalid);
        if (record.issues.size() != 1) return 3;
        auto missing = reelhaven::commands::from_error(catalog_core::CatalogError::not_found("work", std::string("w1")));
        if (!missing.issues.empty() || missing.code != "not_found") return 4;
        return 0;
    });
    // Comes before the log is read, because a child that stopped early may have left only part of
    // the lines.
    ASSERT_EQ(code, 0);
    const auto text = commands_test::todays_log(dir);
    auto count = [&](const std::string& needle) { return commands_test::occurrences(text, needle); };
    // A validation failure is the user's input and goes out as INFO, while the missing work is
    // logged as ERROR.
    EXPECT_EQ(count(" INFO reelhaven_lib::commands: validation failed error="), 1) << text;
    // The message has to name the kind of thing that is missing: `work w1 not found`, not `w1 not
    // found`. The quote after `error=` keeps the longer text from matching this shorter one.
    EXPECT_EQ(count(" ERROR reelhaven_lib::commands: command failed error=\"w1 not found\""), 0) << text;
    EXPECT_EQ(count(" ERROR reelhaven_lib::commands: command failed error=\"work w1 not found\""), 1) << text;
    // The two lines counted above are all that this target may log: 1 + 1 = 2. A failure logged
    // twice, at whatever level, would raise the number.
    EXPECT_EQ(count("reelhaven_lib::commands"), 2) << text;
}

// The commands' own events, logged after a success only, beside the frame's failure lines.
TEST(CommandFrameLog, CommandEventsAfterSuccess) {
    shell_test::TempDir dir;
    const int code = in_logged_child(dir, [&](const Call& call, auto&) {
        int failures = 0;
        // Counts a wrong outcome and goes on, so one run shows how many steps differ: two of them
        // give exit code 12.
        auto run = [&](const std::string& name, const std::string& args, bool ok) {
            if (call(name, nlohmann::json::parse(args)).ok != ok) ++failures;
        };
        // The calls build on each other. The edition holds the work and brings publisher `P`, the
        // rename needs that publisher, and the second deletion fails because the first one
        // succeeded.
        const std::string w = id(1), e = id(2);
        run("save_work", R"({"work":{"id":")" + w + R"(","kind":"movie","originalTitle":"A"}})", true);
        run("save_edition", R"({"edition":{"id":")" + e + R"(","medium":"DVD","nature":"physical","ownership":"owned","publisher":"P","items":[{"id":")" + id(3) + R"(","workId":")" + w + R"("}]}})", true);
        run("rename_publisher", R"({"from":"P","to":"Q"})", true);
        // A name of blanks is refused as a validation failure. It supplies the one INFO failure
        // line and must not add a second `publisher renamed`.
        run("rename_publisher", R"({"from":"P","to":"  "})", false);
        run("delete_edition", R"({"id":")" + e + R"("})", true);
        run("delete_edition", R"({"id":")" + e + R"("})", false);
        run("save_tag", R"({"tag":{"id":")" + id(4) + R"(","name":"a"}})", true);
        run("save_tag", R"({"tag":{"id":")" + id(5) + R"(","name":"b"}})", true);
        // No work carries either tag, so the merge succeeds with nothing to move and is still
        // logged, as `moved=0`. The genres below follow the same path.
        run("merge_tags", R"({"from":")" + id(4) + R"(","into":")" + id(5) + R"("})", true);
        run("save_genre", R"({"genre":{"id":")" + id(6) + R"(","name":"a"}})", true);
        run("save_genre", R"({"genre":{"id":")" + id(7) + R"(","name":"b"}})", true);
        run("merge_genres", R"({"from":")" + id(6) + R"(","into":")" + id(7) + R"("})", true);
        run("delete_work", R"({"id":")" + w + R"("})", true);
        run("delete_work", "{}", false); // refused by the dispatcher: nothing of the frame's
        return failures == 0 ? 0 : 10 + failures;
    });
    ASSERT_EQ(code, 0);
    const auto text = commands_test::todays_log(dir);
    auto count = [&](const std::string& needle) { return commands_test::occurrences(text, needle); };
    // The last row is the sum of the seven before it, one line each. It shows that the saves log
    // nothing under this target, and neither does the `delete_work` call without an id, which
    // never reaches the body.
    const std::pair<std::string, int> lines[] = {
        {" INFO reelhaven_lib::commands: publisher renamed changed=1", 1},
        {" INFO reelhaven_lib::commands: validation failed error=", 1},
        {" INFO reelhaven_lib::commands: edition deleted id=" + id(2), 1},
        {" ERROR reelhaven_lib::commands: command failed error=\"edition " + id(2) + " not found\"", 1},
        {" INFO reelhaven_lib::commands: tags merged moved=0", 1},
        {" INFO reelhaven_lib::commands: genres merged works=0", 1},
        {" INFO reelhaven_lib::commands: work deleted id=" + id(1), 1},
        {"reelhaven_lib::commands", 7},
    };
    for (const auto& [line, n] : lines) EXPECT_EQ(count(line), n) << line << "\n" << text;
}

// A page can send a text or a change of any size; each log line of it stays small.
TEST(CommandFrameLog, HugeTextsAndIssueListsAreCutInTheLog) {
    shell_test::TempDir dir;
    const std::string huge(5'000'000, 'N');
    constexpr std::size_t kTags = 40'000;
    const int code = in_logged_child(dir, [&](const Call& run, auto&) {
        const std::string w = id(1);
        if (!run("save_work", {{"work", {{"id", w}, {"kind", "movie"}, {"originalTitle", "A"}}}}).ok) return 14;
        // The braces decide the JSON shape: the inner pair makes the item an object, and the pair
        // around it makes `items` an array with that one object. With one pair fewer, `items`
        // would itself be an object.
        nlohmann::json edition = {{"id", id(2)}, {"medium", "DVD"}, {"nature", "physical"}, {"ownership", "owned"},
                                  {"publisher", "P"}, {"items", {{{"id", id(3)}, {"workId", w}}}}};
        if (!run("save_edition", {{"edition", edition}}).ok) return 15;
        // The huge name is accepted and the command succeeds, so the shortening concerns the log
        // line and not the size of the argument.
        if (!run("rename_publisher", {{"from", "P"}, {"to", huge}}).ok) return 16;
        nlohmann::json tags = nlohmann::json::array();
        // Ids from 100000 upwards stay clear of the few used above, and no tag was saved under any
        // of them. Each one therefore gives an issue of its own, from `tagIds[0]` to
        // `tagIds[39999]`.
        for (std::size_t i = 0; i < kTags; ++i) tags.push_back(id(100'000 + static_cast<int>(i)));
        auto refused = run("save_work", {{"work", {{"id", w}, {"kind", "movie"}, {"originalTitle", "A"}, {"tagIds", tags}}}});
        // The page still receives every issue.
        if (refused.ok || nlohmann::json::parse(refused.json)["issues"].size() != kTags) return 17;
        return 0;
    });
    ASSERT_EQ(code, 0);
    const auto text = commands_test::todays_log(dir);
    std::size_t longest = 0;
    // Walks the log line by line and keeps the greatest length, newline not counted: for
    // `ab\nabcd\n` it is first 2, then 4. Text after the last newline is not measured.
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        longest = std::max(longest, end - from);
    // The bound is tied to the limit constant, so it follows a change of it. The factor leaves
    // room for what a line holds besides the shortened text.
    EXPECT_LT(longest, 3 * catalog_core::text::kLogTextLimit);
    // The line is rebuilt whole: as many `N` as the limit allows, then the number left out, which
    // is 5000000 less the limit. The name is plain ASCII, so bytes and characters count the same.
    // `changed=1` shows that the fields after a cut text are still written.
    const std::string renamed = "DEBUG catalog_core::catalog: renamed publisher from=\"P\" to=\"" +
                                std::string(catalog_core::text::kLogTextLimit, 'N') + "… (" +
                                std::to_string(huge.size() - catalog_core::text::kLogTextLimit) + " more)\" changed=1\n";
    EXPECT_NE(text.find(renamed), std::string::npos);
    // The error is logged as a quoted text, so the quotes around the path appear with a backslash
    // in the log. The C++ literal needs three backslashes before the quote to say that.
    const std::string validation = " INFO reelhaven_lib::commands: validation failed error=\"validation failed: [Issue { path: \\\"tagIds[0]\\\"";
    const auto line = text.find(validation);
    ASSERT_NE(line, std::string::npos) << text.substr(0, 2000);
    // Takes just this line, from the match up to its newline, so the checks below cannot be met by
    // text from other lines.
    const auto failed = text.substr(line, text.find('\n', line) - line);
    // The list is cut by issues and not in the middle of one: indexes 0 to 19 are the 20 shown,
    // and 40000 - 20 = 39980 is the number given at the end. The closing bracket and quote come
    // after it, so the shortened text remains well formed.
    EXPECT_NE(failed.find("tagIds[19]"), std::string::npos) << failed;
    EXPECT_EQ(failed.find("tagIds[20]"), std::string::npos) << failed;
    EXPECT_TRUE(failed.ends_with("severity: Error }, … (39980 more)]\"")) << failed;
}

// The id lists a listing answers are written without the generic writer: the same bytes, whatever
// the count, and the ids in their order, the nil id and the highest included.
TEST(IdsText, IsTheCompactWritersText) {
    using catalog_core::Uuid;
    using catalog_core::WorkId;
    // The result of the parse is used without a check, so only well-formed literals may be passed.
    auto work = [](const char* text) { return WorkId(*Uuid::parse(text)); };
    std::vector<WorkId> many;
    for (int i = 0; i < 2'000; ++i) many.push_back(*WorkId::generate());
    // The nil id comes after the generated ones, so the list is not in ascending order and a
    // writer that sorted its ids would give a different text.
    many.push_back(WorkId(Uuid{}));
    many.push_back(work("ffffffff-ffff-ffff-ffff-ffffffffffff"));
    const std::vector<std::vector<WorkId>> cases = {
        {},
        {work("0190f2a4-7b3c-7def-8123-456789abcdef")},
        {work("00000000-0000-0000-0000-000000000001"), work("0190f2a4-7b3c-7def-8123-456789abcdef")},
        many,
    };
    // The text is held against the generic writer, against a length worked out by hand, and
    // against the ids read back from it, so an error shared by both writers would still have to
    // pass the other two.
    for (const auto& ids : cases) {
        const auto text = reelhaven::commands::ids_text(std::span<const WorkId>(ids));
        EXPECT_EQ(text, catalog_core::json::to_compact(ids)) << ids.size() << " ids";
        // An id takes 36 characters and two quotes, n ids take n - 1 commas, and the brackets add
        // 2: 38n + (n - 1) + 2 = 39n + 1. One id gives 40, two give 79, and the long list of 2002
        // gives 78079. The empty list is `[]`, where the formula would say 1, so it is a case of
        // its own.
        EXPECT_EQ(text.size(), ids.empty() ? 2 : 39 * ids.size() + 1) << ids.size() << " ids";
        const auto back = catalog_core::json::read_text<std::vector<WorkId>>(text);
        // Stops before the result is dereferenced if the text could not be read back.
        ASSERT_TRUE(back) << ids.size() << " ids";
        EXPECT_EQ(*back, ids);
    }
}

} // namespace
