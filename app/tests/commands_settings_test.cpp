// Application settings commands on a real settings file: each setter's stored form, refusals that
// change nothing, a save that cannot write, concurrent changes, the welcome flag, the operations of
// other features and the log lines of the language and theme changes.
#include <sys/resource.h>

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "commands_test_support.hpp"
#include "reelhaven/commands/settings.hpp"
#include "reelhaven/hosts/state_bodies.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace commands = reelhaven::commands;

// Every test works on settings.json in its own tmp_ folder. file_text() is for checks that the
// bytes did not change, file() for checks on members; file() throws if the file is missing or not
// JSON.
class SettingsCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        reelhaven::hosts::register_state_bodies(dispatcher_);
    }
    fs::path settings_path() const { return tmp_ / "settings.json"; }
    std::string file_text() const { return shell_test::read_file(settings_path()); }
    json file() const { return json::parse(file_text()); }
};

// Not valid JSON without quotes, so it cannot be mistaken for a stored value, not even for a
// stored string.
constexpr const char* kAbsent = "absent";

// The rows run in order on one settings file, so a row may depend on those before it: opacity 3 is
// stored first, and setting 5, the default, then removes the member again. 0 is not the default
// and is kept; 11 and 255 are cut to 10, while -1 and 2.5 are refused before any clamping.
TEST_F(SettingsCommands, EachSetterStoresItsFormAndAnswersTheFile) {
    struct Case {
        std::string command, args, key;
        std::string stored; // the member's JSON in the file, kAbsent, or the refusal's JSON text
    };
    // The theme row expects coverFrame to be gone, because choosing a theme drops the frame choice
    // stored just before it. checkUpdates is stored for both values, unlike the switches whose
    // default leaves no member. Secondary titles lose duplicates, then keep at most two: fr, de,
    // original becomes fr, de. Twice "original" shrinks to the default and is removed, whereas an
    // empty list is a choice of its own and stays.
    const Case cases[] = {
        {"set_backdrop_opacity", R"({"percent":3})", "backdropOpacity", "3"},
        {"set_backdrop_opacity", R"({"percent":5})", "backdropOpacity", kAbsent},
        {"set_backdrop_opacity", R"({"percent":0})", "backdropOpacity", "0"},
        {"set_backdrop_opacity", R"({"percent":11})", "backdropOpacity", "10"},
        {"set_backdrop_opacity", R"({"percent":255})", "backdropOpacity", "10"},
        {"set_backdrop_opacity", R"({"percent":-1})", "backdropOpacity",
         R"("invalid args `percent` for command `set_backdrop_opacity`: invalid value: integer `-1`, expected an integer from 0 to 255")"},
        {"set_backdrop_opacity", R"({"percent":2.5})", "backdropOpacity",
         R"("invalid args `percent` for command `set_backdrop_opacity`: invalid type: floating point `2.5`, expected an integer from 0 to 255")"},
        {"set_cover_frame", R"({"frame":false})", "coverFrame", "false"},
        {"set_theme", R"({"theme":"wood"})", "coverFrame", kAbsent},
        {"set_cover_frame", R"({"frame":true})", "coverFrame", "true"},
        {"set_theme", R"({"theme":"Wood"})", "theme",
         R"("invalid args `theme` for command `set_theme`: unknown variant `Wood`, expected one of `dark`, `light`, `wood`, or `darkwood`")"},
        {"set_ui_language", R"({"language":"de"})", "uiLanguage", R"("de")"},
        {"set_ui_language", R"({"language":"es"})", "uiLanguage",
         R"("invalid args `language` for command `set_ui_language`: unknown variant `es`, expected one of `en`, `fr`, or `de`")"},
        {"set_wishlist_menu", R"({"shown":false})", "wishlistMenu", "false"},
        {"set_wishlist_menu", R"({"shown":true})", "wishlistMenu", kAbsent},
        {"set_sample_button", R"({"shown":false})", "sampleButton", "false"},
        {"set_sample_button", R"({"shown":true})", "sampleButton", kAbsent},
        {"set_check_updates", R"({"check":false})", "checkUpdates", "false"},
        {"set_check_updates", R"({"check":true})", "checkUpdates", "true"},
        {"set_title_display", R"({"display":"fr"})", "titleDisplay", R"("fr")"},
        {"set_title_display", R"({"display":"interface"})", "titleDisplay", kAbsent},
        {"set_title_display", R"({"display":3})", "titleDisplay",
         R"("invalid args `display` for command `set_title_display`: invalid type: integer `3`, expected a string")"},
        {"set_secondary_titles", R"({"titles":[]})", "secondaryTitles", "[]"},
        {"set_secondary_titles", R"({"titles":["original"]})", "secondaryTitles", kAbsent},
        {"set_secondary_titles", R"({"titles":["data","data","original"]})", "secondaryTitles", R"(["data","original"])"},
        {"set_secondary_titles", R"({"titles":["fr","de","original"]})", "secondaryTitles", R"(["fr","de"])"},
        {"set_secondary_titles", R"({"titles":["original","original"]})", "secondaryTitles", kAbsent},
        {"set_library_view", R"({"view":{"posterWidth":50,"other":1}})", "library",
         R"({"sort":"title","descending":false,"posterWidth":100,"mode":"works","editionSort":"title","editionDescending":false})"},
        {"set_library_view", R"({"view":{"posterWidth":1000,"sort":"rating","mode":"editions"}})", "library",
         R"({"sort":"rating","descending":false,"posterWidth":320,"mode":"editions","editionSort":"title","editionDescending":false})"},
        {"set_library_view", R"({"view":["year",true,200,"works","purchase_date",true]})", "library",
         R"({"sort":"year","descending":true,"posterWidth":200,"mode":"works","editionSort":"purchase_date","editionDescending":true})"},
        {"set_library_view", R"({"view":{"mode":"grid"}})", "library",
         R"("invalid args `view` for command `set_library_view`: unknown variant `grid`, expected `works` or `editions`")"},
    };
    // A library view is stored whole, with defaults for what was not given and unknown members
    // dropped. posterWidth is held between 100 and 320, so 50 becomes 100 and 1000 becomes 320.
    // The view may also come as an array, read by position in the order of the stored members.
    for (const auto& c : cases) {
        const auto before = file_text();
        const auto reply = raw_call(c.command, c.args);
        SCOPED_TRACE(c.command + " " + c.args + " -> " + reply.json);
        // Refusals are recognised by their opening words and compared as raw text, so their exact
        // wording is part of the check. The file must keep the same bytes.
        if (c.stored.starts_with("\"invalid args")) {
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.json, c.stored);
            EXPECT_EQ(file_text(), before);
            continue;
        }
        ASSERT_TRUE(reply.ok);
        const auto stored = file();
        EXPECT_EQ(json::parse(reply.json), stored);
        // The settings held in memory must agree with the file, not just the setter's answer.
        EXPECT_EQ(json::parse(raw_call("get_settings", "{}").json), stored);
        // value() with a null default turns a missing member into a plain mismatch; operator[] on
        // a const object must not be used with a missing key.
        if (c.stored == kAbsent) EXPECT_FALSE(stored.contains(c.key));
        else EXPECT_EQ(stored.value(c.key, json()), json::parse(c.stored));
    }
}

// Writing into the file system fails even for root past a file-size limit of 0, so the save fails
// while the file and its folder stay as they were. Run in a child: the limit is the process's.
TEST_F(SettingsCommands, AFailedSaveAnswersIoAndChangesNothing) {
    // Gives the failed save something to preserve: a file on disk and a theme other than the one
    // tried next.
    ASSERT_TRUE(raw_call("set_theme", R"({"theme":"light"})").ok);
    const auto before = file_text();
    // The child reports through its exit code, a different number for each step, so that a failure
    // here tells which step went wrong.
    const int code = shell_test::run_in_child([&] {
        // By default this signal kills the process when a write passes the limit. Ignored, the
        // write fails with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit none = old;
        // The soft limit alone is lowered; the hard limit stays, so the old value can be put back
        // afterwards without special rights.
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) return 2;
        const auto failed = raw_call("set_theme", R"({"theme":"wood"})");
        ::setrlimit(RLIMIT_FSIZE, &old);
        if (failed.ok) return 3;
        const auto record = json::parse(failed.json);
        if (record["code"] != "io" || record["issues"] != json::array()) return 4;
        // The message must name a path under the test folder, so that a user can tell which place
        // could not be written.
        if (record["message"].get<std::string>().find(tmp_.path().string()) == std::string::npos) return 5;
        // Checked inside the child, whose memory took part in the failed save: the theme must not
        // have moved ahead of the file.
        if (json::parse(raw_call("get_settings", "{}").json)["theme"] != "light") return 6;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(file_text(), before);
    // No temporary file may be left behind by the save that failed.
    for (const auto& entry : fs::directory_iterator(tmp_.path()))
        EXPECT_EQ(entry.path().string().find(".json.tmp"), std::string::npos) << entry.path();
}

// Eight threads make twelve rounds of two saves each, 192 in all, on one record. If two saves read
// the same old record, the later one would wipe out the other's key, and the counts at the end
// would fall short.
TEST_F(SettingsCommands, ConcurrentChangesAllLand) {
    constexpr int kThreads = 8, kRounds = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Each thread has an extension of its own, so each key has one writer and must be
                // present at the end.
                const auto ext = "ext" + std::to_string(t);
                EXPECT_TRUE(commands::save_extension_setting(*state_, ext, "k" + std::to_string(i), "v",
                                                             catalog_core::SettingSecrecy::Plain));
                // Every thread writes this same member, so its final value depends on timing. The
                // test therefore compares memory with file and expects no particular number.
                EXPECT_TRUE(raw_call("set_backdrop_opacity", fmt::format(R"({{"percent":{}}})", t)).ok);
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto stored = file();
    EXPECT_EQ(json::parse(raw_call("get_settings", "{}").json), stored);
    ASSERT_EQ(stored["extensionSettings"].size(), std::size_t{kThreads});
    for (const auto& [ext, keys] : stored["extensionSettings"].items()) EXPECT_EQ(keys.size(), std::size_t{kRounds}) << ext;
}

TEST_F(SettingsCommands, WelcomeIsSavedOnceUnderTheLock) {
    // No settings file at the start: a first run.
    EXPECT_EQ(call("welcome_needed"), "ok true");
    // Asking whether the welcome is needed must not create the file.
    ASSERT_FALSE(fs::exists(settings_path()));
    ASSERT_TRUE(raw_call("set_ui_language", R"({"language":"fr"})").ok);
    // The file exists: nothing is written, whatever it holds.
    shell_test::write_file(settings_path(), R"({ "uiLanguage": "de" })");
    // The file now says de while the settings in memory still say fr, so a needless write would
    // show in the text compared below.
    EXPECT_EQ(call("finish_welcome"), "ok null");
    EXPECT_EQ(file_text(), R"({ "uiLanguage": "de" })");
    EXPECT_EQ(call("welcome_needed"), "ok false");
    // Missing: the current record is written.
    fs::remove(settings_path());
    // Finishing the welcome cleared the flag, as the answer above shows, so a first run has to be
    // set up again by hand.
    state_->first_run = true;
    EXPECT_EQ(call("finish_welcome"), "ok null");
    // fr comes from the settings in memory, set before the file was rewritten by hand; de would
    // mean that the file had been read back.
    EXPECT_EQ(file()["uiLanguage"], "fr");
    EXPECT_EQ(call("welcome_needed"), "ok false");
}

// These changes are made by calling functions directly, not through a command. The cases form one
// sequence on the same file, so moving or removing one alters what later ones should find.
TEST_F(SettingsCommands, OperationsOfOtherFeatures) {
    using catalog_core::SettingSecrecy;
    struct Case {
        std::function<commands::SettingsResult()> change;
        std::string key, stored; // the member after the change, or kAbsent
    };
    // Disabled extensions are stored in sorted order: b, then a, gives a, b. An absent path, an
    // empty device name or a setting without a value removes what was stored. When its last key
    // goes, the extension's entry goes too, and with it the whole extensionSettings member once no
    // other extension has one.
    const Case cases[] = {
        {[&] { return commands::save_mediainfo_path(*state_, "/opt/mi/mediainfo"); }, "mediainfoPath", R"("/opt/mi/mediainfo")"},
        {[&] { return commands::save_mediainfo_path(*state_, std::nullopt); }, "mediainfoPath", kAbsent},
        {[&] { return commands::save_sync_device_name(*state_, "Den"); }, "syncDeviceName", R"("Den")"},
        {[&] { return commands::save_sync_device_name(*state_, ""); }, "syncDeviceName", kAbsent},
        {[&] { return commands::save_extension_enabled(*state_, false, "b"); }, "disabledExtensions", R"(["b"])"},
        {[&] { return commands::save_extension_enabled(*state_, false, "a"); }, "disabledExtensions", R"(["a","b"])"},
        {[&] { return commands::save_extension_enabled(*state_, true, "b"); }, "disabledExtensions", R"(["a"])"},
        {[&] { return commands::save_extension_setting(*state_, "a", "x", "1", SettingSecrecy::Plain); }, "extensionSettings", R"({"a":{"x":"1"}})"},
        {[&] { return commands::save_extension_setting(*state_, "a", "y", "2", SettingSecrecy::Plain); }, "extensionSettings", R"({"a":{"x":"1","y":"2"}})"},
        {[&] { return commands::save_extension_setting(*state_, "a", "y", std::nullopt, SettingSecrecy::Plain); }, "extensionSettings", R"({"a":{"x":"1"}})"},
        {[&] { return commands::save_extension_setting(*state_, "a", "x", std::nullopt, SettingSecrecy::Plain); }, "extensionSettings", kAbsent},
        {[&] { return commands::save_extension_setting(*state_, "a", "x", "1", SettingSecrecy::Plain); }, "extensionSettings", R"({"a":{"x":"1"}})"},
        {[&] { return commands::forget_extension_settings(*state_, "a"); }, "extensionSettings", kAbsent},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto saved = cases[i].change();
        ASSERT_TRUE(saved) << saved.error().message;
        const auto stored = file();
        // The result carries the full settings after the change, and they must equal what the file
        // holds.
        EXPECT_EQ(json::parse(catalog_core::json::to_compact(*saved)), stored);
        if (cases[i].stored == kAbsent) EXPECT_FALSE(stored.contains(cases[i].key));
        else EXPECT_EQ(stored[cases[i].key], json::parse(cases[i].stored));
    }
    // Extension a was still disabled when its settings were forgotten, so that call must have
    // cleared this list as well.
    EXPECT_FALSE(file().contains("disabledExtensions")); // forgotten with the extension
    // A secret never reaches the file.
    const auto before = file_text();
    // The secrecy argument decides the outcome: the same function with Plain stored its values in
    // the cases above.
    auto secret = commands::save_extension_setting(*state_, "a", "token", "s3cret", SettingSecrecy::Secret);
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().code, "validation");
    EXPECT_EQ(file_text(), before);
}

// Uses no fixture: the commands run in a child process, and the log is read from the folder after
// the child has ended.
TEST(SettingsCommandsLog, LanguageAndThemeChangesAreLogged) {
    shell_test::TempDir dir;
    const int code = commands_test::in_logged_child(dir, [&](const commands_test::Call& call, auto&) {
        int failures = 0;
        auto run = [&](const std::string& name, const std::string& args) {
            if (!call(name, json::parse(args)).ok) ++failures;
        };
        run("set_ui_language", R"({"language":"fr"})");
        run("set_theme", R"({"theme":"darkwood"})");
        run("set_theme", R"({"theme":"light"})");
        run("set_cover_frame", R"({"frame":true})");
        // Offset by ten, so that two refused commands give 12 and not a small exit code that could
        // mean something else.
        return failures == 0 ? 0 : 10 + failures;
    });
    ASSERT_EQ(code, 0);
    const auto text = commands_test::todays_log(dir);
    // The leading space and the line break pin down the level and the end of the line, so extra
    // fields after the language would fail the check.
    EXPECT_NE(text.find(" INFO reelhaven_lib::commands: UI language changed language=Fr\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" INFO reelhaven_lib::commands: theme changed theme=DarkWood\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" INFO reelhaven_lib::commands: theme changed theme=Light\n"), std::string::npos) << text;
    // The cover frame was changed in the same run, but that setter must leave no trace in the log.
    EXPECT_EQ(text.find("cover"), std::string::npos) << text;
}

} // namespace
