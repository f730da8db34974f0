// The program's command line, the opener's address rule, the user's region, and the small commands
// the dispatcher answers itself against a real application state.
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reelhaven/hosts/bodies.hpp"
#include "reelhaven/hosts/opener.hpp"
#include "reelhaven/hosts/run.hpp"
#include "reelhaven/hosts/state_bodies.hpp"
#include "reelhaven/shell/secrets.hpp"
#include "reelhaven/shell/state.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven;
using nlohmann::json;
namespace fs = std::filesystem;

// Each case gives the arguments without the program name and the fields expected from them.
// Refused cases leave the later fields at their defaults, because nothing is read from a failed
// result.
TEST(CommandLine, Arguments) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool serve = false;
        std::optional<std::uint16_t> port = std::nullopt;
        std::optional<std::string> library = std::nullopt;
    };
    // Giving a port turns serving on even without --serve, as the 65535 case shows. Ports run from
    // 1 to 65535, so 0 and 65536 are refused, and so is "80x", where a number is followed by
    // something else. An option that needs a value fails when the value is missing, and --library
    // also when it is empty.
    const Case cases[] = {
        {{}, true},
        {{"--serve"}, true, true},
        {{"--serve", "--port", "8123"}, true, true, 8123},
        {{"--port", "65535"}, true, true, 65535},
        {{"--serve", "--library", "/tmp/lib"}, true, true, std::nullopt, "/tmp/lib"},
        {{"--port", "0"}, false},
        {{"--port", "65536"}, false},
        {{"--port", "80x"}, false},
        {{"--port"}, false},
        {{"--library"}, false},
        {{"--library", ""}, false},
        {{"--serv"}, false},
    };
    for (const auto& c : cases) {
        // The program name goes first, where argv[0] would be, so the parser sees the same layout
        // as in main.
        std::vector<std::string> storage{"reelhaven"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of storage, which must not grow or be reassigned
        // from here on, or they would dangle.
        for (auto& a : storage) argv.push_back(a.data());
        auto cli = hosts::parse_command_line(argv);
        ASSERT_EQ(cli.has_value(), c.ok) << testing::PrintToString(c.args);
        if (!cli) continue;
        EXPECT_EQ(cli->serve, c.serve);
        EXPECT_EQ(cli->port, c.port);
        EXPECT_EQ(cli->library, c.library);
        // The complete list is kept, program name included and in the original order.
        EXPECT_EQ(cli->arguments, storage);
    }
}

TEST(Opener, OnlyWebAddresses) {
    struct Case {
        std::string url;
        bool openable;
    };
    const Case cases[] = {
        {"https://www.wikidata.org/wiki/Q42", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/", false},
        {"Http://example.org", false},
        {"https://", true},
        {"http://", true},
        {"https:/example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n", false},
        {" https://example.org", false},
        {"ftp://example.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hosts::is_openable_url(c.url), c.openable) << c.url;
    // open_url applies the same rule itself, so a caller that skips is_openable_url still gets an
    // error. Folders have to be absolute and exist.
    EXPECT_FALSE(hosts::open_url("file:///etc/passwd").has_value());
    EXPECT_FALSE(hosts::open_folder("relative/folder").has_value());
    EXPECT_FALSE(hosts::open_folder("/no/such/folder/anywhere").has_value());
}

TEST(Region, TerritoryOfLocale) {
    struct Case {
        std::string locale;
        std::optional<std::string> region;
    };
    // The region is the part after "_" or "-", with the encoding and modifier cut off:
    // "fr_CA.UTF-8@euro" gives "CA". It counts only as exactly two upper-case letters, so "419",
    // "gb", "G1" and "ABC" give nothing, nor do names without such a part, like "C" or "en".
    const Case cases[] = {
        {"fr_CA.UTF-8@euro", "CA"}, {"de_DE", "DE"},  {"fr_FR.UTF-8", "FR"},    {"es_419.UTF-8", std::nullopt},
        {"es_419", std::nullopt},   {"en_gb.utf8", std::nullopt}, {"C", std::nullopt}, {"POSIX", std::nullopt},
        {"en", std::nullopt},       {"C.UTF-8", std::nullopt},    {"pt-BR", "BR"},     {"xx_a", std::nullopt},
        {"xx_ABCD", std::nullopt},  {"en_G1", std::nullopt},      {"xx_ABC", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hosts::territory_of(c.locale), c.region) << c.locale;
}

// Save prompts start in the documents folder, or the home folder while there is none.
TEST(SaveFolder, DocumentsThenHome) {
    // A null value means that the variable was not set before, and it is then removed rather than
    // set to an empty text.
    const auto restore = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the setenv calls below.
    const std::optional<std::string> home_was = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    const std::optional<std::string> config_was =
        std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    // The process id keeps test programs running side by side apart. Anything left under the same
    // name by an earlier run is removed first.
    const auto dir = std::filesystem::temp_directory_path() / ("rvh-save-folder-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
    // home exists but has no Documents folder yet, so the home folder itself is the answer.
    EXPECT_EQ(hosts::save_folder(), dir / "home");
    std::filesystem::create_directories(dir / "home" / "Documents");
    EXPECT_EQ(hosts::save_folder(), dir / "home" / "Documents");
    std::filesystem::create_directories(dir / "home" / ".config");
    std::filesystem::create_directories(dir / "home" / "Dokumente");
    // Now Documents and Dokumente both exist, and the entry in user-dirs.dirs has to win over the
    // fixed name. $HOME inside the entry is replaced by the home folder.
    shell_test::write_file(dir / "home" / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(hosts::save_folder(), dir / "home" / "Dokumente");
    ::setenv("HOME", "relative/home", 1);
    // A relative home would depend on where the program was started, so it counts as none, just
    // like the unset variable below.
    EXPECT_EQ(hosts::save_folder(), std::nullopt);
    ::unsetenv("HOME");
    EXPECT_EQ(hosts::save_folder(), std::nullopt);
    // The environment belongs to the whole process, so tests that run later need the old values
    // back.
    restore("HOME", home_was ? home_was->c_str() : nullptr);
    restore("XDG_CONFIG_HOME", config_was ? config_was->c_str() : nullptr);
    std::filesystem::remove_all(dir);
}

class InlineBodies : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the state and the dispatcher below are gone before the
    // folder holding their files.
    shell_test::TempDir tmp;
    dispatch::AppHandle app;
    dispatch::Dispatcher dispatcher{app, {2, 2}};
    std::shared_ptr<shell::AppState> state;

    fs::path settings_path() const { return tmp / "config" / "settings.json"; }

    // Done here and not in a constructor because ASSERT_TRUE leaves the function with a return,
    // which a constructor does not allow. The settings file and the library folder both lie in the
    // temporary folder, so the user's own are not touched.
    void SetUp() override {
        shell::StateInputs in{settings_path(), {tmp / "data" / "library"}, std::nullopt, shell::Environment{},
                              std::make_shared<shell::secrets::MemoryStore>()};
        auto made = shell::AppState::create(std::move(in));
        ASSERT_TRUE(made) << made.error().message();
        // The test and the application share this one object, so a test can see directly what a
        // command changed, as with sample_cancel.
        state = *made;
        app.states().set(state);
        hosts::register_state_bodies(dispatcher);
    }

    // Sends one command and blocks until its reply. The lambda refers to the local promise, which
    // stays alive because get() does not return before the reply has been delivered.
    dispatch::Reply call(std::string name, json args = json::object()) {
        std::promise<dispatch::Reply> done;
        auto answer = done.get_future();
        dispatcher.dispatch({name, std::move(args), dispatch::Responder(name, [&](dispatch::Reply r) {
                                 done.set_value(std::move(r));
                             })});
        return answer.get();
    }
    // Read anew on each call, so it shows what is stored on disk and not what the state holds in
    // memory. It throws if the file is missing or is not JSON.
    json file() const { return json::parse(shell_test::read_file(settings_path())); }
};

TEST_F(InlineBodies, SettingsAreStoredOnlyAwayFromTheirDefaults) {
    auto kept = call("set_keep_original_images", {{"keep", true}});
    ASSERT_TRUE(kept.ok) << kept.json;
    EXPECT_EQ(json::parse(kept.json)["keepOriginalImages"], true);
    EXPECT_EQ(file()["keepOriginalImages"], true);
    ASSERT_TRUE(call("set_keep_original_images", {{"keep", false}}).ok);
    // false is the default of this setting, so setting it removes the member instead of writing
    // false. subcategoriesInParent below is the reverse case: its default is true, and only false
    // is stored.
    EXPECT_FALSE(file().contains("keepOriginalImages"));

    ASSERT_TRUE(call("set_subcategories_in_parent", {{"shown", false}}).ok);
    EXPECT_EQ(file()["subcategoriesInParent"], false);
    auto shown = call("set_subcategories_in_parent", {{"shown", true}});
    ASSERT_TRUE(shown.ok);
    EXPECT_FALSE(file().contains("subcategoriesInParent"));
    // A setter answers with the complete settings, the same value that get_settings gives, so the
    // caller need not ask again.
    EXPECT_EQ(json::parse(call("get_settings").json), json::parse(shown.json));

    auto refused = call("set_keep_original_images", {{"keep", "yes"}});
    EXPECT_FALSE(refused.ok);
    // rfind with start position 0 can match only at the very beginning, which makes this a test
    // for the prefix.
    EXPECT_EQ(json::parse(refused.json).get<std::string>().rfind("invalid args `keep`", 0), 0u);
}

TEST_F(InlineBodies, FailedSaveKeepsTheSettings) {
    // The starting value must differ from the default: after a failed save, true can then come
    // only from the settings kept in memory.
    ASSERT_TRUE(call("set_keep_original_images", {{"keep", true}}).ok);
    // A folder where the file's temporary copy would go makes the save fail.
    fs::remove(settings_path());
    fs::create_directories(settings_path());
    auto failed = call("set_keep_original_images", {{"keep", false}});
    EXPECT_FALSE(failed.ok);
    auto record = json::parse(failed.json);
    EXPECT_TRUE(record.is_object()) << failed.json;
    // false was asked for but could not be saved, so the old value still applies. Memory and disk
    // would otherwise disagree until the next start.
    EXPECT_EQ(json::parse(call("get_settings").json)["keepOriginalImages"], true);
}

TEST_F(InlineBodies, SampleFlagsAndStatus) {
    EXPECT_FALSE(state->sample_cancel.load());
    auto cancelled = call("cancel_sample_download");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.json, "null");
    EXPECT_TRUE(state->sample_cancel.load());

    // "installed" is the installed release's record: it needs both the library and a readable
    // installed.json.
    EXPECT_EQ(json::parse(call("sample_status").json), json({{"open", false}, {"installed", nullptr}, {"available", false}}));
    shell_test::write_file(state->sample_dir() / "library" / "catalog.db");
    EXPECT_EQ(json::parse(call("sample_status").json), json({{"open", false}, {"installed", nullptr}, {"available", false}}));
    // An ordered object, because the reply is compared as text below: dump() then gives the
    // members in the order written here, where a plain json would sort them by name.
    const nlohmann::ordered_json release{{"file", "reelhaven-sample-1.zip"}, {"size", 10}, {"sha256", std::string(64, 'a')},
                       {"schemaVersion", 43}, {"appVersion", "0.9.0"}, {"createdAt", 5}, {"works", 1}, {"editions", 2}};
    shell_test::write_file(state->sample_dir() / "installed.json", release.dump(2));
    // The file was written with indentation and comes back compact, with its members in the same
    // order.
    EXPECT_EQ(call("sample_status").json, R"({"open":false,"installed":)" + release.dump() + R"(,"available":false})");
    // A damaged record counts as not installed; the command still answers instead of failing.
    shell_test::write_file(state->sample_dir() / "installed.json", "{not json");
    EXPECT_EQ(json::parse(call("sample_status").json)["installed"], nullptr);

    auto suggestions = call("sync_suggestions");
    EXPECT_TRUE(suggestions.ok);
    EXPECT_TRUE(json::parse(suggestions.json).is_array());
}

} // namespace

namespace {

// The platform bodies over an opener that fails, and the refusals made before it is asked.
TEST(PlatformBodies, OpenerFailuresAnswerOpen) {
    using namespace reelhaven;
    shell_test::TempDir tmp;
    dispatch::AppHandle app;
    // Lists each address and folder the opener is asked for, in order. Declared before the two
    // lambdas, which write to it by reference.
    std::vector<std::string> asked;
    dispatch::HostServices services;
    services.open_url = [&](std::string_view url) -> tl::expected<void, std::string> {
        asked.emplace_back(url);
        return tl::unexpected(std::string("no browser"));
    };
    services.open_folder = [&](const fs::path& folder) -> tl::expected<void, std::string> {
        asked.push_back(folder.string());
        return tl::unexpected(std::string("no file manager"));
    };
    app.set_services(services);
    dispatch::Dispatcher dispatcher{app, {1, 1}};
    fs::create_directories(tmp / "logs");
    hosts::register_platform_bodies(dispatcher, {tmp / "logs"});
    // Folds success and payload into one string, so that each case compares a single text.
    // Fetching the future after dispatch works as well, since the promise keeps a value that was
    // set earlier.
    auto call = [&](const std::string& name, json args) {
        std::promise<dispatch::Reply> done;
        dispatcher.dispatch({name, std::move(args), dispatch::Responder(name, [&](dispatch::Reply r) { done.set_value(std::move(r)); })});
        auto r = done.get_future().get();
        return (r.ok ? "ok " : "rejected ") + r.json;
    };
    struct Case {
        std::string name;
        json args;
        std::string reply;
    };
    // Compared in full, order of members included. The message carries the issue in a notation of
    // its own, while the "issues" list has the form meant for programs: "InvalidFormat" in one is
    // "invalid_format" in the other.
    const std::string refused =
        R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"url\", code: InvalidFormat, severity: Error }]","issues":[{"path":"url","code":"invalid_format","severity":"error"}]})";
    // An opener's own failure is passed on with the code "open" and its text unchanged. An
    // upper-case scheme or a leading blank gives "validation" instead, because the address rule is
    // applied before the opener is asked.
    const Case cases[] = {
        {"open_web_link", {{"url", "https://example.org"}}, R"(rejected {"code":"open","message":"no browser","issues":[]})"},
        {"open_web_link", {{"url", "HTTPS://x"}}, refused},
        {"open_web_link", {{"url", " http://x"}}, refused},
        {"reveal_log", json::object(), R"(rejected {"code":"open","message":"no file manager","issues":[]})"},
        {"log_frontend_error", {{"message", "boom"}}, "ok null"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.reply) << c.name << " " << c.args;
    // The refused addresses never reached the opener; the empty log folder opened as a folder.
    EXPECT_EQ(asked, (std::vector<std::string>{"https://example.org", (tmp / "logs").string()}));

    dispatch::Dispatcher unplaced{app, {1, 1}};
    // Registered without a log folder. reveal_log must then answer with a message of its own
    // instead of passing an empty path to the opener.
    hosts::register_platform_bodies(unplaced, {});
    std::promise<dispatch::Reply> done;
    unplaced.dispatch({"reveal_log", json::object(), dispatch::Responder("reveal_log", [&](dispatch::Reply r) { done.set_value(std::move(r)); })});
    EXPECT_EQ(done.get_future().get().json, R"({"code":"open","message":"the folder of the log files is unknown","issues":[]})");
}

} // namespace
