// Library configuration commands on the library's real "config.json": the data language chosen
// and saved once, the import configuration's issues with their paths, the poster flags, changes
// that overlap or meet a library switch, and the services of the source commands.
#include <thread>

#include <gtest/gtest.h>

#include "commands_test_support.hpp"
#include "reelhaven/commands/library_config.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace commands = reelhaven::commands;

// Fixture for the tests below: they send commands through the inherited helpers, then read
// config.json from disk again, so a reply and what was really stored are checked separately.
class LibraryConfigCommands : public commands_test::Commands {
protected:
    fs::path config_path() const { return tmp_ / "library" / "config.json"; }
    std::string file_text() const { return shell_test::read_file(config_path()); }
    json file() const { return json::parse(file_text()); }
    // The ASSERT inside leaves only this helper when it fails; the calling test records the
    // failure and runs on.
    void interface_language(catalog_core::UiLanguage language) {
        ASSERT_TRUE(state_->update_settings([&](catalog_core::AppSettings& s) -> catalog_core::Result<void> {
            s.ui_language = language;
            return {};
        }));
    }
    // Builds the arguments of set_import_config. `members` is bare JSON member text without a
    // leading comma: `"castLimit":3` gives {"import":{"language":"en-US","castLimit":3}}, and an
    // empty string gives the language alone.
    std::string import_text(const std::string& members) const {
        return R"({"import":{"language":"en-US")" + (members.empty() ? "" : "," + members) + "}}";
    }
};

// Every poster flag at its default, as one member without outer braces, so that it can be pasted
// into a larger object.
const std::string kFlags = R"("posterFlags":{"series":true,"editionCount":true,"watched":true,"lent":true})";

TEST_F(LibraryConfigCommands, TheFirstReadChoosesAndSavesTheDataLanguage) {
    using catalog_core::UiLanguage;
    struct Case {
        UiLanguage ui;
        std::string file_before; // empty: no config.json
        std::string language, titles;
    };
    // Without a file the title languages are en-US plus that of the interface, and an English
    // interface gets fr-FR as the second. A titleLanguages list already in the file stays as it
    // is, even where the chosen language is missing from it: German with ["fr-FR"] saves de-DE and
    // keeps ["fr-FR"].
    const Case cases[] = {
        {UiLanguage::En, "", "en-US", R"(["en-US","fr-FR"])"},
        {UiLanguage::Fr, "", "fr-FR", R"(["en-US","fr-FR"])"},
        {UiLanguage::De, "", "de-DE", R"(["en-US","de-DE"])"},
        {UiLanguage::De, R"({"import":{"titleLanguages":["fr-FR"]}})", "de-DE", R"(["fr-FR"])"},
        {UiLanguage::De, R"({"import":{"titleLanguages":["fr-FR","en-US"]}})", "de-DE", R"(["fr-FR","en-US"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + c.file_before);
        // Each case has to be a first read: the language saved by the case before would otherwise
        // be kept. Removing a file that does not exist is no error here.
        fs::remove(config_path());
        if (!c.file_before.empty()) shell_test::write_file(config_path(), c.file_before);
        interface_language(c.ui);
        const auto expected = R"({"import":{"language":")" + c.language + R"(","titleLanguages":)" + c.titles +
                              R"(,"castLimit":10,"profiles":[],"links":[],"completeLinks":true},)" + kFlags + "}";
        // The reply is compared as text, which also fixes the order of its members; the file is
        // compared as parsed JSON, where layout and order do not count.
        EXPECT_EQ(call("get_library_config"), "ok " + expected);
        EXPECT_EQ(file(), json::parse(expected));
    }
    // A language already chosen is kept and nothing is written.
    interface_language(UiLanguage::Fr);
    // The last case left de-DE in the file, so a French interface would show up here if the choice
    // were made again.
    const auto before = file_text();
    // An artificial time stamp reveals even a write of identical bytes, which comparing the text
    // alone would miss.
    fs::last_write_time(config_path(), fs::file_time_type{});
    EXPECT_EQ(ok("get_library_config")["import"]["language"], "de-DE");
    EXPECT_EQ(fs::last_write_time(config_path()), fs::file_time_type{});
    EXPECT_EQ(file_text(), before);
}

TEST_F(LibraryConfigCommands, ImportConfigurationIssuesWithTheirPaths) {
    // Creates config.json, so that there is a text the refused changes can be compared with.
    ok("get_library_config");
    const auto before = file_text();
    const std::string p = R"("id":"p","name":"P",)";
    struct Case {
        std::string import, issues;
    };
    // A malformed language is reported on the whole import part, while profiles and links get an
    // indexed path. One source is too few, and a repeated one is reported on the list. A first
    // naming source "c" fails because the profile lists only a and b. Sites are compared without
    // surrounding blanks: " tmdb" and "tmdb " are the same site, so the later one, links[2], is
    // the duplicate, whatever its `complete` says.
    const Case cases[] = {
        {R"({"language":"fr"})", R"([{"path":"import","code":"invalid_format","severity":"error"}])"},
        {R"({"language":"FR-fr"})", R"([{"path":"import","code":"invalid_format","severity":"error"}])"},
        {R"({"titleLanguages":["en-US","de"]})", R"([{"path":"import","code":"invalid_format","severity":"error"}])"},
        {R"({"profiles":[{)" + p + R"("sources":["tmdb"]}]})",
         R"([{"path":"profiles[0].sources","code":"out_of_range","severity":"error"}])"},
        {R"({"profiles":[{)" + p + R"("sources":["tmdb","imdb","tmdb"]}]})",
         R"([{"path":"profiles[0].sources","code":"duplicate","severity":"error"}])"},
        {R"({"profiles":[{)" + p + R"("sources":["a","b"],"firsts":[{"field":"externalIds","source":"a"},{"field":"year","source":"c"}]}]})",
         R"([{"path":"profiles[0].firsts[0].field","code":"duplicate","severity":"error"},{"path":"profiles[0].firsts[1].source","code":"unknown_reference","severity":"error"}])"},
        {R"({"profiles":[{"id":"p","name":" ","sources":["a","b"]},{"id":"p","name":"Q","sources":["a","b"]}]})",
         R"([{"path":"profiles[0].name","code":"required","severity":"error"},{"path":"profiles[1].id","code":"duplicate","severity":"error"}])"},
        {R"({"links":[{"site":" ","complete":true},{"site":" tmdb","complete":true},{"site":"tmdb ","complete":false}]})",
         R"([{"path":"links[0].site","code":"required","severity":"error"},{"path":"links[2].site","code":"duplicate","severity":"error"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.import);
        const auto reply = raw_call("set_import_config", R"({"import":)" + c.import + "}");
        ASSERT_FALSE(reply.ok);
        const auto record = json::parse(reply.json);
        EXPECT_EQ(record["code"], "validation");
        EXPECT_EQ(record["issues"], json::parse(c.issues));
        // A refused change must not touch the file, not even to write it again in another layout.
        EXPECT_EQ(file_text(), before);
    }
    // Shapes the frame refuses before anything is loaded.
    EXPECT_EQ(call("set_import_config", R"({"import":{"profiles":[{"id":"p","name":"P","kind":"anime","sources":[]}]}})"),
              R"(rejected "invalid args `import` for command `set_import_config`: unknown variant `anime`, expected one of `movie`, `series`, `both`")");
    // rfind with position 0 is a prefix test: only the start of the message is fixed, not its
    // wording about the number.
    EXPECT_EQ(call("set_import_config", R"({"import":{"castLimit":-1}})").rfind("rejected \"invalid args `import`", 0), 0u);
    EXPECT_EQ(file_text(), before);
    // Null is a language not chosen yet, stored as such; the poster flags stay.
    ASSERT_TRUE(raw_call("set_poster_flags", R"({"flags":{"lent":false}})").ok);
    const auto saved = ok("set_import_config", R"({"import":{"language":null,"castLimit":null}})");
    // The reply is the whole stored configuration, not just the part that was sent.
    EXPECT_EQ(saved, file());
    EXPECT_EQ(saved["import"]["language"], nullptr);
    EXPECT_EQ(saved["import"]["castLimit"], nullptr);
    EXPECT_EQ(saved["posterFlags"]["lent"], false);
}

TEST_F(LibraryConfigCommands, PosterFlagsKeepTheImportPart) {
    ok("set_import_config", import_text(R"("castLimit":3,"links":[{"site":"imdb","complete":false}])"));
    const auto import_part = file()["import"];
    // The flags are replaced as a set, not merged: a flag left out becomes true, whatever was
    // stored before.
    EXPECT_EQ(ok("set_poster_flags", R"({"flags":{"lent":false}})")["posterFlags"],
              json::parse(R"({"series":true,"editionCount":true,"watched":true,"lent":false})"));
    // An array fills the flags in the order series, editionCount, watched, lent. Two values leave
    // the last two at true, so the lent=false of the call before is gone.
    EXPECT_EQ(ok("set_poster_flags", R"({"flags":[false,false]})")["posterFlags"],
              json::parse(R"({"series":false,"editionCount":false,"watched":true,"lent":true})"));
    EXPECT_EQ(ok("set_poster_flags", R"({"flags":{}})")["posterFlags"],
              json::parse(R"({"series":true,"editionCount":true,"watched":true,"lent":true})"));
    EXPECT_EQ(file()["import"], import_part);
}

TEST_F(LibraryConfigCommands, OverlappingChangesBothLand) {
    ok("get_library_config");
    // Both values differ from those of the round before, so a lost update is visible. In round 3
    // the limit is 4 and lent is false; if the flags were saved over an older copy of the file,
    // the limit would still read 3.
    for (int round = 0; round < 20; ++round) {
        const std::string limit = std::to_string(round + 1);
        const bool lent = round % 2 == 0;
        std::thread imports([&] { EXPECT_TRUE(raw_call("set_import_config", import_text(R"("castLimit":)" + limit)).ok); });
        std::thread flags([&] {
            EXPECT_TRUE(raw_call("set_poster_flags", std::string(R"({"flags":{"lent":)") + (lent ? "true" : "false") + "}}").ok);
        });
        // Both threads use this round's locals by reference, and the file may be read only after
        // both changes have ended.
        imports.join();
        flags.join();
        const auto stored = file();
        ASSERT_EQ(stored["import"]["castLimit"], round + 1) << round;
        ASSERT_EQ(stored["posterFlags"]["lent"], lent) << round;
    }
}

// The library is switched while the change waits for the configuration lock: the change still lands
// in the library it was asked for, and the library opened meanwhile is left alone.
TEST_F(LibraryConfigCommands, ALibrarySwitchCannotRedirectAChange) {
    ok("get_library_config");
    const fs::path first = tmp_ / "library", second = tmp_ / "second";
    // `holding` reports that the lock is taken, `release` lets it go. Together they keep the
    // change waiting for as long as the switch needs.
    std::promise<void> release;
    std::promise<void> holding;
    std::thread holder([&] {
        (void)catalog_core::LibraryConfig::update(first, [&](catalog_core::LibraryConfig&) -> catalog_core::Result<void> {
            holding.set_value();
            release.get_future().wait();
            return {};
        });
    });
    // Without this wait the change could get the lock first and finish before the switch.
    holding.get_future().wait();
    // launch::async forces a thread of its own; a deferred call would not start before get(),
    // after the switch.
    auto change = std::async(std::launch::async, [&] { return raw_call("set_poster_flags", R"({"flags":{"watched":false}})"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the command has taken its folder and waits
    {
        // The scope ends the catalogue lock before the change is allowed to continue.
        auto catalog = catalog_core::Catalog::open(second);
        ASSERT_TRUE(catalog);
        auto held = state_->lock_catalog_for_read();
        state_->set_place(held, std::move(*catalog), second);
    }
    release.set_value();
    holder.join();
    ASSERT_TRUE(change.get().ok);
    // file() reads the first library, where the change belongs. The second must have no
    // config.json at all, since opening a library does not create one.
    EXPECT_EQ(file()["posterFlags"]["watched"], false);
    EXPECT_FALSE(fs::exists(second / "config.json"));
}

TEST_F(LibraryConfigCommands, ServicesOfTheSourceCommands) {
    interface_language(catalog_core::UiLanguage::De);
    // The language is absent and castLimit is an explicit null: the first has to be chosen, the
    // second has to stay null instead of becoming the default of 10.
    shell_test::write_file(config_path(), R"({"import":{"castLimit":null}})");
    auto options = commands::library_config::import_config(*state_);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->language, "de-DE");
    EXPECT_EQ(options->cast_limit, std::nullopt);
    // Language tags arrive split at the hyphen, so "en-US" becomes {"en", "US"}.
    const std::vector<std::pair<std::string, std::string>> pairs{{"en", "US"}, {"de", "DE"}};
    EXPECT_EQ(options->title_languages, pairs);
    // Reading the options through the service saves the chosen language too, just as
    // get_library_config does.
    EXPECT_EQ(file()["import"]["language"], "de-DE");

    auto source = commands::extension_source::open(*state_, "org.example.films");
    ASSERT_FALSE(source);
    EXPECT_EQ(reelhaven::dispatch::to_json(source.error()),
              R"({"code":"source.unknown","message":"no source of metadata org.example.films","issues":[]})");

    // The merge is passed as JSON text and placed in the answer as an object, not as a quoted
    // string. Outcomes keep their order, and a missing id or message is written as null.
    EXPECT_EQ(commands::profile_merge_answer(R"({"m":1})", {{"tmdb", commands::ProfileSourceState::Used, "603", std::nullopt},
                                                            {"imdb", commands::ProfileSourceState::NotFound, std::nullopt, "none"},
                                                            {"x", commands::ProfileSourceState::Unavailable, std::nullopt, std::nullopt}}),
              R"({"merge":{"m":1},"outcomes":[{"source":"tmdb","state":"used","id":"603","message":null},)"
              R"({"source":"imdb","state":"notFound","id":null,"message":"none"},)"
              R"({"source":"x","state":"unavailable","id":null,"message":null}]})");
}

TEST_F(LibraryConfigCommands, UnavailableLibrary) {
    start(true);
    // The arguments are well formed, so the refusal can only come from the library that is not
    // open.
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"get_library_config", "{}"}, {"set_import_config", R"({"import":{}})"}, {"set_poster_flags", R"({"flags":{}})"}})
        EXPECT_EQ(call(name, args), R"(rejected {"code":"library.unavailable","message":"no library is open","issues":[]})") << name;
    EXPECT_FALSE(commands::library_config::import_config(*state_));
}

} // namespace

namespace {

TEST(LibraryConfigCommandsLog, ChangesAndTheUnknownSourceAreLogged) {
    shell_test::TempDir dir;
    const int code = commands_test::in_logged_child(dir, [&](const commands_test::Call& call, auto& state) {
        // Unexpected replies are counted and handed back through the return value, which the test
        // then checks against 0.
        int failures = 0;
        auto run = [&](const std::string& name, const std::string& args, bool ok) {
            if (call(name, json::parse(args)).ok != ok) ++failures;
        };
        run("get_library_config", "{}", true);
        run("get_library_config", "{}", true); // the language is chosen once
        run("set_poster_flags", R"({"flags":{"lent":false}})", true);
        run("set_import_config", R"({"import":{"language":"de-DE","castLimit":4}})", true);
        run("set_import_config", R"({"import":{"language":"de"}})", false);
        // 4 means that the unknown source was opened; wrong replies give 10 plus their number, so
        // two of them return 12.
        if (reelhaven::commands::extension_source::open(state, "org.example.none")) return 4;
        return failures == 0 ? 0 : 10 + failures;
    });
    ASSERT_EQ(code, 0);
    const auto text = commands_test::todays_log(dir);
    auto count = [&](const std::string& needle) { return commands_test::occurrences(text, needle); };
    // The exact counts also prove silence: two reads log the language once, and the refused "de"
    // adds a validation line but no second import change. The castLimit needle contains a
    // backslash because the configuration is logged as a quoted string with its inner quotes
    // escaped.
    const std::pair<std::string, int> lines[] = {
        {" INFO reelhaven_lib::commands: data language set language=en-US", 1},
        {" INFO reelhaven_lib::commands: poster flags changed config.poster_flags=", 1},
        {" INFO reelhaven_lib::commands: import configuration changed config.import=", 1},
        {"\"castLimit\\\":4", 1},
        {" INFO reelhaven_lib::commands: validation failed", 1},
        {" WARN reelhaven_lib::commands: unknown source of metadata source=org.example.none", 1},
    };
    for (const auto& [line, n] : lines) EXPECT_EQ(count(line), n) << line << "\n" << text;
}

} // namespace
