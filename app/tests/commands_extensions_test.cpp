// The extension commands through the dispatcher, over packages built here from a test plug-in that
// prepares data: the records' exact JSON, the error codes, settings and keys, installation on disk,
// and data preparation with its events and files.
#include <sqlite3.h>

#include <condition_variable>
#include <set>

#include "catalog_core/db/database.hpp"
#include "commands_test_support.hpp"
#include "extension_host/host.hpp"
#include "prepare_plugin.wasm.h"
#include "unknown_import.wasm.h"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/extensions.hpp"
#include "reelhaven/shell/extensions.hpp"

namespace {

namespace fs = std::filesystem;
namespace eh = extension_host;
namespace ec = reelhaven::commands::extension_commands;
using commands_test::in_logged_child;
using commands_test::todays_log;
using reelhaven::dispatch::Reply;
using shell_test::read_file;
using shell_test::write_file;

// A compiled module holds zero bytes, from its very first one on, so the length is given; a string
// made from the pointer alone would end at once.
const std::string kPlugin(reinterpret_cast<const char*>(prepare_plugin_wasm), prepare_plugin_wasm_len);
// A valid module that never starts: it imports what no host offers.
const std::string kNoStart(reinterpret_cast<const char*>(unknown_import_wasm), unknown_import_wasm_len);

// The choices of mode steer the test plug-in: the tests below set one to make a preparation
// succeed, fail, run on without end, answer something unreadable or report a huge count. The token
// isn't optional, so the source waits for it. Options without a label are listed with an empty
// one.
std::string films_manifest(const std::string& version = "1.0") {
    return R"({"id":"films","name":"Films","version":")" + version + R"(","api":1,
 "description":{"en":"Films on disc","fr":"Films sur disque"},"hosts":["films.example"],
 "provides":["prepare","status","check","search","details"],"storage":true,
 "settings":[
  {"key":"media","kind":"folder","label":{"en":"Media folder"}},
  {"key":"token","kind":"secret","label":{"en":"Token"},"link":"https://films.example/key"},
  {"key":"mode","kind":"choice","label":{"en":"Mode"},"options":[{"value":"ok","label":{"en":"Normal"}},
   {"value":"fail","label":{}},{"value":"spin","label":{}},{"value":"unread","label":{}},{"value":"many","label":{}}],
   "default":"ok"}],
 "source":{"name":"Film source","attribution":{"en":"Data from films.example"}}})";
}

// It provides links and neither status nor prepare, which is why those commands are refused for
// wikidata in the tests below.
const std::string kBuiltInManifest =
    R"({"id":"wikidata","name":"Wikidata","version":"1","api":1,"description":{"en":"Links"},"provides":["links"]})";

// The names in a folder, sorted, joined by spaces (as `ls` shows them).
std::string ls(const fs::path& folder) {
    // The set does the sorting, since a directory iterator gives its entries in no fixed order.
    // With the error code a missing folder becomes an empty string instead of an exception.
    std::set<std::string> names;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(folder, e)) names.insert(entry.path().filename().string());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// One column of one row of a SQLite file, through the library (opened read-only).
std::string sql_value(const fs::path& db, const std::string& query) {
    sqlite3* h = nullptr;
    std::string out = "<none>";
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, query.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        else out = std::string("<error: ") + sqlite3_errmsg(h) + ">";
        // The statement goes before the connection, because sqlite3_close refuses to close while a
        // statement is open. Finalizing a null statement does nothing, and the handle needs
        // closing even after a failed open.
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out;
}

// Runs the commands on a real state, dispatcher and plug-in, with a secret store held in memory.
// Replies come back through call; what a preparation reports while it runs is gathered in events_
// and read through events.
class ExtensionCommands : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // May be called again within a test to read settings.json afresh: it makes a new state over
    // the same folder and the same store, while the events gathered so far stay. The built-in
    // package carries the test plug-in's bytes under the wikidata manifest.
    void start() {
        reelhaven::shell::StateInputs in{tmp_ / "settings.json", {tmp_ / "library"}, std::nullopt, {}, store_, {},
                                         std::vector<eh::BuiltInPackage>{{kBuiltInManifest, {prepare_plugin_wasm, prepare_plugin_wasm_len}}}};
        auto state = reelhaven::shell::AppState::create(std::move(in));
        ASSERT_TRUE(state) << state.error().message();
        state_ = *state;
        app_.states().set(state_);
        reelhaven::dispatch::HostServices services;
        // Runs on whichever thread reports an event, so the list is changed under the mutex, and
        // waiting tests are woken to count again. The name is copied, as a string_view does not
        // keep its text alive.
        services.emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(name), std::move(payload));
            cv_.notify_all();
        };
        app_.set_services(std::move(services));
        reelhaven::commands::register_catalog_commands(dispatcher_);
    }

    // A package made by the zip tool from the files given.
    fs::path package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        const fs::path src = tmp_ / ("src-" + name);
        // Both leftovers have to go when a package of the same name is made again: the old source
        // files, and below the old archive, to which zip would add instead of starting anew.
        fs::remove_all(src);
        for (const auto& [f, bytes] : files) write_file(src / f, bytes);
        const fs::path file = tmp_ / (name + ".rvhx");
        fs::remove(file);
        // zip runs inside the source folder so that the archive holds plain names such as
        // manifest.json without a path; -X leaves out extra file attributes. Names and paths reach
        // the shell, so they must contain neither a quote nor, for the files, a space.
        std::string cmd = "cd '" + src.string() + "' && zip -q -X '" + file.string() + "'";
        for (const auto& [f, bytes] : files) cmd += " " + f;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return file;
    }
    fs::path films(const std::string& version = "1.0", std::optional<std::pair<std::string, std::string>> logo = {}) {
        std::vector<std::pair<std::string, std::string>> files{{"manifest.json", films_manifest(version)},
                                                               {"extension.wasm", kPlugin}};
        if (logo) files.push_back(*logo);
        return package("films-" + version, files);
    }

    std::string call(const std::string& name, const std::string& args = "{}") {
        // Turns the dispatcher's callback into a plain return value: the responder fulfils the
        // promise, and this thread waits for it. After 30 seconds without an answer the text "no
        // reply" comes back, which fails the comparison instead of blocking the run.
        std::promise<Reply> promise;
        auto future = promise.get_future();
        dispatcher_.dispatch({name, nlohmann::json::parse(args),
                              reelhaven::dispatch::Responder(name, [&](Reply r) { promise.set_value(std::move(r)); })});
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no reply";
        const auto r = future.get();
        return (r.ok ? "ok " : "rejected ") + r.json;
    }
    void ok(const std::string& name, const std::string& args = "{}") {
        const auto r = call(name, args);
        ASSERT_TRUE(r.starts_with("ok ")) << name << " " << args << ": " << r;
    }
    std::string install(const fs::path& p) { return call("extension_install", nlohmann::json{{"path", p}}.dump()); }

    // The payloads of the events of that name, once the nth of them has arrived.
    std::vector<std::string> events(const std::string& name, std::size_t at_least = 1) {
        // The list is not emptied during a test, so at_least counts from the test's beginning and
        // not from the last command. While waiting, the mutex is free for the reporting thread.
        // After 60 seconds the events present are returned, however few, so callers check the
        // number or the content.
        std::unique_lock lock(mutex_);
        auto of_name = [&] {
            std::vector<std::string> out;
            for (const auto& [n, p] : events_)
                if (n == name) out.push_back(p);
            return out;
        };
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return of_name().size() >= at_least; });
        return of_name();
    }

    fs::path films_dir() const { return tmp_ / "extensions" / "films"; }
    nlohmann::json list() {
        // Cuts the leading "ok " off the reply. The built-in comes first in the list, so a single
        // installed extension is found at index 1.
        const auto r = call("extensions_list");
        return nlohmann::json::parse(r.substr(3));
    }

    shell_test::TempDir tmp_;
    std::shared_ptr<reelhaven::shell::secrets::MemoryStore> store_ =
        std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    reelhaven::dispatch::AppHandle app_;
    reelhaven::dispatch::Dispatcher dispatcher_{app_, {2, 2}};
    std::shared_ptr<reelhaven::shell::AppState> state_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> events_;
};

const std::string kBuiltInState =
    R"({"id":"wikidata","name":"Wikidata","version":"1","description":"Links","notice":"","hosts":[],"builtIn":true,)"
    R"("problem":null,"settings":[],"storage":false,"prepares":false,"source":null,"logo":null,"enabled":true,"preparing":false})";

// Ends without the closing brace, because the two answers go on differently: extension_inspect
// closes the record here, extensions_list first adds enabled and preparing. Both arguments are
// JSON text, so a mode needs its own quotes. The default of mode is shown as its value while isSet
// stays false.
std::string films_info(const std::string& token_set = "false", const std::string& mode = "\"ok\"") {
    return R"({"id":"films","name":"Films","version":"1.0","description":"Films on disc","notice":"","hosts":["films.example"],)"
           R"("builtIn":false,"problem":null,"settings":[)"
           R"({"key":"media","kind":"folder","label":"Media folder","hint":"","link":null,"value":null,"isSet":false,"optional":false,"options":[]},)"
           R"({"key":"token","kind":"secret","label":"Token","hint":"","link":"https://films.example/key","value":null,"isSet":)" +
           token_set +
           R"(,"optional":false,"options":[]},)"
           R"({"key":"mode","kind":"choice","label":"Mode","hint":"","link":null,"value":)" +
           mode +
           R"(,"isSet":false,"optional":false,"options":[{"value":"ok","label":"Normal"},{"value":"fail","label":""},)"
           R"({"value":"spin","label":""},{"value":"unread","label":""},{"value":"many","label":""}]}],)"
           R"("storage":true,"prepares":true,"source":{"name":"Film source","searchHint":"","idPattern":null,"linkPattern":null,)"
           R"("seriesLinkPattern":null,"providers":null,"tracked":[],"attribution":"Data from films.example","attributionLink":null},"logo":null)";
}

TEST_F(ExtensionCommands, RecordsAreWrittenWithEveryKeyInOrder) {
    EXPECT_EQ(call("extensions_list"), "ok [" + kBuiltInState + "]");
    const auto p = nlohmann::json{{"path", films()}}.dump();
    EXPECT_EQ(call("extension_inspect", p), "ok {\"info\":" + films_info() + "},\"replaces\":null}");
    EXPECT_EQ(install(films()), "ok [" + kBuiltInState + "," + films_info() + ",\"enabled\":true,\"preparing\":false}]");
    EXPECT_EQ(call("extension_inspect", p), "ok {\"info\":" + films_info() + "},\"replaces\":\"1.0\"}");
    // Installing the same package again is a replacement, which the dialog announces.
    EXPECT_EQ(call("extension_status", R"({"id":"films"})"), R"(ok {"ready":false,"items":null,"preparedAt":null})");
    // The manifest names no providers, so the extension's id stands for both. Its data are not
    // ready either, but the missing token is what gets reported, as "setting".
    EXPECT_EQ(ec::sources_json(ec::list_sources(*state_)),
              R"([{"id":"films","name":"Film source","searchHint":"","idPattern":null,"linkPattern":null,"seriesLinkPattern":null,)"
              R"("movieProvider":"films","seriesProvider":"films","attribution":"Data from films.example","attributionLink":null,)"
              R"("logo":null,"ready":false,"needs":"setting"}])");
}

TEST_F(ExtensionCommands, EachErrorCodeWithItsMessage) {
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    write_file(tmp_ / "not-a-package.rvhx", "plain text");
    // Installing does not start the module: this one goes in and fails as extension.unavailable
    // when its status is asked. The no-module package below, whose module isn't one at all, is
    // refused already at inspection.
    const auto broken = package("broken", {{"manifest.json", R"({"id":"broken","name":"B","version":"1","api":1,"description":{"en":"B"},"provides":["status"]})"},
                                           {"extension.wasm", kNoStart}});
    ok("extension_install", nlohmann::json{{"path", broken}}.dump());
    const auto no_module = package("no-module", {{"manifest.json", R"({"id":"junk","name":"J","version":"1","api":1,"description":{"en":"J"},"provides":["status"]})"},
                                                 {"extension.wasm", "not a module"}});
    const auto as_built_in = package("as-built-in", {{"manifest.json", kBuiltInManifest}, {"extension.wasm", kPlugin}});
    struct Case {
        std::string command, args, code, message;
    };
    // The order of the checks shows in the codes. A blank secret for an unknown extension is
    // answered with extension.unknown, so the lookup precedes the check for emptiness. The token
    // can't be set as an ordinary setting, which would put it into settings.json. A line break in
    // a key appears escaped in the message, and the refused key "bad-key-77" is replaced by dots.
    const Case cases[] = {
        {"extension_inspect", nlohmann::json{{"path", tmp_ / "not-a-package.rvhx"}}.dump(), "extension.package", ""},
        {"extension_inspect", nlohmann::json{{"path", no_module}}.dump(), "extension.package", ""},
        {"extension_install", nlohmann::json{{"path", no_module}}.dump(), "extension.package", ""},
        {"extension_install", nlohmann::json{{"path", as_built_in}}.dump(), "extension.built_in", R"(\"wikidata\" is built into the app)"},
        {"extension_inspect", nlohmann::json{{"path", as_built_in}}.dump(), "extension.built_in", R"(\"wikidata\" is built into the app)"},
        {"extension_uninstall", R"({"id":"wikidata"})", "extension.built_in", R"(\"wikidata\" is built into the app)"},
        {"extension_uninstall", R"({"id":"nope"})", "extension.unknown", R"(no extension \"nope\")"},
        {"extension_status", R"({"id":"wikidata"})", "extension.unknown", R"(the extension does not provide \"status\")"},
        {"extension_status", R"({"id":"broken"})", "extension.unavailable", ""},
        {"set_extension_setting", R"({"id":"films","key":"token","value":"x"})", "extension.refused", R"(films has no setting \"token\" taking that value)"},
        {"set_extension_setting", R"({"id":"films","key":"mode","value":"zzz"})", "extension.refused", R"(films has no setting \"mode\" taking that value)"},
        {"set_extension_setting", R"({"id":"nope","key":"a\nb","value":null})", "extension.refused", R"(nope has no setting \"a\\nb\" taking that value)"},
        {"extension_secret_set", R"({"id":"nope","key":"token","value":"  "})", "extension.unknown", R"(nope has no secret \"token\")"},
        {"extension_secret_set", R"({"id":"films","key":"mode","value":"k"})", "extension.unknown", R"(films has no secret \"mode\")"},
        {"extension_secret_set", R"({"id":"films","key":"token","value":" \n\t "})", "extension.refused", "an empty secret"},
        {"extension_secret_set", R"({"id":"films","key":"token","value":"bad-key-77"})", "extension.refused", "the key ••• is not known"},
        {"extension_secret_remove", R"({"id":"films","key":"media"})", "extension.unknown", R"(films has no secret \"media\")"},
    };
    for (const auto& c : cases) {
        const auto r = call(c.command, c.args);
        SCOPED_TRACE(c.command + " " + c.args + " → " + r);
        EXPECT_TRUE(r.starts_with(R"(rejected {"code":")" + c.code + R"(","message":")"));
        if (!c.message.empty()) {
            EXPECT_EQ(r, R"(rejected {"code":")" + c.code + R"(","message":")" + c.message + R"(","issues":[]})");
        }
    }
    EXPECT_EQ(store_->size(), 0u);
    EXPECT_TRUE(fs::exists(films_dir() / "manifest.json")); // nothing refused changed the folder
}

TEST_F(ExtensionCommands, SettingsAndTheFileKeepTheirPlace) {
    // The file starts out with the libraries alone, and start() runs again to read it, so the
    // places of the keys checked below are those the commands gave them.
    write_file(tmp_ / "settings.json", nlohmann::json{{"libraries", {(tmp_ / "library").string()}}}.dump());
    start();
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    // An id that isn't installed is taken and kept. Films, turned off and then on twice, must
    // leave no trace, so the saved list holds ghost alone.
    ok("set_extension_enabled", R"({"id":"ghost","enabled":false})");
    ok("set_extension_enabled", R"({"id":"films","enabled":false})");
    ok("set_extension_enabled", R"({"id":"films","enabled":true})");
    ok("set_extension_enabled", R"({"id":"films","enabled":true})");
    ok("set_extension_setting", R"({"id":"films","key":"media","value":"/films"})");
    ok("set_extension_setting", R"({"id":"films","key":"mode","value":"many"})");
    ok("set_extension_setting", R"({"id":"films","key":"mode","value":null})");
    // ordered_json keeps the keys as they stand in the file; the plain json type sorts them by
    // name and would hide their places.
    const auto saved = nlohmann::ordered_json::parse(read_file(tmp_ / "settings.json"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : saved.items()) keys.push_back(k);
    const auto at = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    EXPECT_EQ(at("disabledExtensions"), at("libraries") + 1);
    EXPECT_EQ(at("extensionSettings"), at("disabledExtensions") + 1);
    EXPECT_EQ(at("installId"), at("disabledExtensions") + 2);
    EXPECT_EQ(saved["disabledExtensions"].dump(), R"(["ghost"])");
    // Setting mode to null took its entry out again, so media alone is saved and the list falls
    // back to the manifest's default, "ok".
    EXPECT_EQ(saved["extensionSettings"].dump(), R"({"films":{"media":"/films"}})");
    const auto films = list()[1];
    EXPECT_EQ(films["settings"][0]["value"], "/films");
    EXPECT_EQ(films["settings"][2]["value"], "ok"); // the default again
    EXPECT_EQ(films["enabled"], true);

    // A turned-off source leaves the list of sources, not the list of extensions.
    ok("set_extension_enabled", R"({"id":"films","enabled":false})");
    EXPECT_TRUE(ec::list_sources(*state_).empty());
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(ExtensionCommands, KeysLiveInTheStoreUnderIdColonKey) {
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    ok("extension_secret_set", R"({"id":"films","key":"token","value":"  good-key \n"})");
    EXPECT_TRUE(store_->contains("Reelhaven", "films:token"));
    EXPECT_EQ(**reelhaven::shell::secrets::get(*store_, "films:token"), "good-key");
    // Just isSet tells that a key exists; value stays null, so the key itself isn't in the list.
    // Both sides pass through the same JSON type, which makes the line break in the expected text
    // irrelevant.
    EXPECT_EQ(list()[1]["settings"][1].dump(), nlohmann::json::parse(R"({"key":"token","kind":"secret","label":"Token","hint":"",
        "link":"https://films.example/key","value":null,"isSet":true,"optional":false,"options":[]})").dump());
    EXPECT_EQ(read_file(tmp_ / "settings.json").find("good-key"), std::string::npos);
    // The key makes the source need its data now, no longer a setting.
    EXPECT_EQ(ec::list_sources(*state_).at(0).needs, std::optional<std::string>("preparation"));

    // A refused key leaves the stored one; a failing store stores nothing and says why.
    EXPECT_TRUE(call("extension_secret_set", R"({"id":"films","key":"token","value":"bad-one"})").starts_with("rejected"));
    EXPECT_EQ(**reelhaven::shell::secrets::get(*store_, "films:token"), "good-key");
    // From here the store refuses writes. The new key gets past the plug-in and fails at the
    // store, and the old one must survive that.
    store_->fail_writes_with("the keyring is locked");
    EXPECT_EQ(call("extension_secret_set", R"({"id":"films","key":"token","value":"other"})"),
              R"(rejected {"code":"secrets","message":"the keyring is locked","issues":[]})");
    store_->fail_writes_with(std::nullopt);
    EXPECT_EQ(**reelhaven::shell::secrets::get(*store_, "films:token"), "good-key");

    // Replacing keeps the key; uninstalling deletes it; a new package under that id finds none.
    ok("extension_install", nlohmann::json{{"path", films("2.0")}}.dump());
    EXPECT_EQ(list()[1]["settings"][1]["isSet"], true);
    ok("extension_uninstall", R"({"id":"films"})");
    EXPECT_EQ(store_->size(), 0u);
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    EXPECT_EQ(list()[1]["settings"][1]["isSet"], false);
    ok("extension_secret_remove", R"({"id":"films","key":"token"})"); // never stored: still fine
}

TEST_F(ExtensionCommands, WhatASourceNeeds) {
    // The module can't start, so asking for its status fails, and the source is listed as needing
    // its data instead of being dropped. The manifest names its providers, om and os, which
    // replace the id used otherwise.
    const auto opt = package("opt", {{"manifest.json", R"({"id":"opt","name":"Opt","version":"1","api":1,"description":{"en":"O"},
        "provides":["status","search","details","prepare"],"storage":true,
        "settings":[{"key":"token","kind":"secret","label":{"en":"Key"},"optional":true}],
        "source":{"name":"Opt source","searchHint":{"en":"Search","de":"Suchen"},"providers":{"movie":"om","series":"os"}}})"},
                                     {"extension.wasm", kNoStart}});
    ok("extension_install", nlohmann::json{{"path", opt}}.dump());
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    // An optional key asks for nothing; a status that fails asks for the data.
    auto sources = ec::list_sources(*state_);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].id, "opt");
    EXPECT_EQ(sources[0].needs, std::optional<std::string>("preparation"));
    EXPECT_EQ(sources[0].movie_provider + " " + sources[0].series_provider, "om os");
    EXPECT_EQ(sources[0].search_hint, "Search");
    EXPECT_EQ(sources[1].needs, std::optional<std::string>("setting"));
    // The language takes effect in the running state: the hint changes to German at the next
    // listing, without a new start.
    ok("set_ui_language", R"({"language":"de"})");
    EXPECT_EQ(ec::list_sources(*state_).at(0).search_hint, "Suchen");
    EXPECT_EQ(list()[2]["description"], "Films on disc"); // no German text: the English one
}

TEST(ExtensionSecrets, AccountsOfDifferentPairsNeverMeet) {
    EXPECT_EQ(reelhaven::shell::extensions::secret_account("a-b", "c"), "a-b:c");
    // Joined with a hyphen, both pairs would give "a-b-c". The colon keeps them apart as "a-b:c"
    // and "a:b-c".
    EXPECT_NE(reelhaven::shell::extensions::secret_account("a-b", "c"), reelhaven::shell::extensions::secret_account("a", "b-c"));
}

TEST(ExtensionSecrets, AnEchoedKeyReachesNeitherAnswerNorLog) {
    shell_test::TempDir dir;
    write_file(dir / "extensions" / "films" / "manifest.json", films_manifest());
    write_file(dir / "extensions" / "films" / "extension.wasm", kPlugin);
    // The child answers through its exit code: 10 when the refusal names the key as dots, 20 when
    // the command succeeded, the key showed or the dots were missing.
    const int code = in_logged_child(dir, [](const commands_test::Call& call, reelhaven::shell::AppState&) {
        const auto r = call("extension_secret_set", {{"id", "films"}, {"key", "token"}, {"value", "bad-Zq81x"}});
        if (r.ok || r.json.find("Zq81x") != std::string::npos || r.json.find("•••") == std::string::npos) return 20;
        return 10;
    });
    ASSERT_EQ(code, 10);
    const auto log = todays_log(dir);
    EXPECT_EQ(log.find("Zq81x"), std::string::npos) << log;
    // Without this line the check before would also pass on a log that says nothing of the
    // refusal.
    EXPECT_NE(log.find("refusing •••"), std::string::npos) << log;
}

TEST_F(ExtensionCommands, InstallReplaceAndUninstallOnDisk) {
    const auto svg = std::make_pair(std::string("logo.svg"), std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    const auto png = std::make_pair(std::string("logo.png"), std::string("\x89PNG\r\n\x1a\n", 8));
    ok("extension_install", nlohmann::json{{"path", films("1.0", svg)}}.dump());
    EXPECT_EQ(ls(films_dir()), "extension.wasm logo.svg manifest.json");
    EXPECT_EQ(read_file(films_dir() / "manifest.json"), films_manifest("1.0"));
    const auto other = package("other", {{"manifest.json", R"({"id":"other","name":"O","version":"1","api":1,"description":{"en":"O"},"provides":[]})"},
                                         {"extension.wasm", kPlugin}});
    ok("extension_install", nlohmann::json{{"path", other}}.dump());
    ok("extension_prepare", R"({"id":"films"})");
    ASSERT_EQ(events("extension-finished").size(), 1u);
    EXPECT_EQ(ls(films_dir() / "data"), "storage.db");

    ok("extension_install", nlohmann::json{{"path", films("2.0", png)}}.dump());
    // Replacing exchanges the package's own files: the old logo.svg is gone, logo.png is new, and
    // the data folder stays with its three films.
    EXPECT_EQ(ls(films_dir()), "data extension.wasm logo.png manifest.json");
    EXPECT_EQ(sql_value(films_dir() / "data" / "storage.db", "SELECT count(*) FROM films"), "3");
    std::vector<std::string> order;
    for (const auto& e : list()) order.push_back(e["id"].get<std::string>() + " " + e["version"].get<std::string>());
    // The replaced extension moves behind other, which was installed between the two versions of
    // films.
    EXPECT_EQ(order, (std::vector<std::string>{"wikidata 1", "other 1", "films 2.0"}));
    EXPECT_EQ(ls(tmp_ / "extensions"), "films other");

    ok("extension_uninstall", R"({"id":"films"})");
    EXPECT_EQ(ls(tmp_ / "extensions"), "other");
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(ExtensionCommands, AnInstallationEndedBetweenItsRenamesIsCompletedAtTheNextStart) {
    ok("extension_install", nlohmann::json{{"path", films("1.0")}}.dump());
    const auto v2 = films("2.0", std::make_pair(std::string("logo.svg"), std::string("<svg/>")));
    // The installation runs in a child process, because the hook ends the process on the spot.
    // std::_Exit runs no destructors, so nothing gets the chance to tidy up, as in a sudden end.
    // Returning 1 instead of 42 would mean that the hook's step was not reached.
    const int code = shell_test::run_in_child([&] {
        eh::testing::set_install_hook([](std::string_view step) {
            if (step == "rename extension.wasm") std::_Exit(42); // manifest and logo still waiting
        });
        auto host = eh::ExtensionHost::load(tmp_ / "extensions", {});
        (void)host->install(v2, "en");
        return 1;
    });
    ASSERT_EQ(code, 42);
    // The new module is already in place, while the logo and the manifest still wait as .tmp files
    // beside the old manifest. install.pending is there too; the load below finishes the renames
    // and removes it.
    EXPECT_EQ(ls(films_dir()), "extension.wasm install.pending logo.svg.tmp manifest.json manifest.json.tmp");
    // Without the program's built-ins: only the folder's extensions are listed.
    auto host = eh::ExtensionHost::load(tmp_ / "extensions", {}, {});
    const auto listed = host->list("en");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].version, "2.0");
    EXPECT_EQ(ls(films_dir()), "extension.wasm logo.svg manifest.json");
}

TEST_F(ExtensionCommands, PreparationSwapsTheDatabaseAndReportsOnce) {
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    const fs::path data = films_dir() / "data";
    // A hot journal of an older file must not roll the new one back.
    write_file(data / "storage.db-journal", std::string(512, '\x01'));
    EXPECT_EQ(call("extension_prepare", R"({"id":"films"})"), "ok null");
    const auto finished = events("extension-finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], R"({"id":"films","status":{"ready":true,"items":3,"preparedAt":1700000000000},"error":null,"message":null})");
    const auto progress = events("extension-progress");
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), R"({"id":"films","done":1,"total":1000,"step":"films"})");
    EXPECT_EQ(progress.back(), R"({"id":"films","done":1000,"total":1000,"step":"films"})");
    // After the swap one file is left: the journal written above is gone, and no storage.next.db
    // stands beside the new database.
    EXPECT_EQ(ls(data), "storage.db");
    EXPECT_EQ(sql_value(data / "storage.db", "SELECT count(*) FROM films"), "3");
    const auto request = nlohmann::json::parse(sql_value(data / "storage.db", "SELECT text FROM request"));
    EXPECT_EQ(request["languages"].dump(), R"(["en-US","fr-FR"])"); // the data language, then the titles'

    EXPECT_EQ(request["uiLanguage"], "en");
    EXPECT_GT(request["now"].get<std::int64_t>(), 1'700'000'000'000);
    EXPECT_EQ(call("extension_status", R"({"id":"films"})"), R"(ok {"ready":true,"items":3,"preparedAt":null})");
    ok("extension_secret_set", R"({"id":"films","key":"token","value":"k"})");
    EXPECT_EQ(ec::list_sources(*state_).at(0).needs, std::nullopt);
}

TEST_F(ExtensionCommands, FailedRunsLeaveTheDataAsItWas) {
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    ok("extension_prepare", R"({"id":"films"})");
    events("extension-finished", 1);
    const fs::path db = films_dir() / "data" / "storage.db";
    const std::string before = read_file(db);
    struct Case {
        std::string mode, finished;
        bool next_left;
    };
    // After a failure reported by the plug-in no storage.next.db remains; after an answer that
    // can't be read it does. The second message is given as its beginning, which is why
    // starts_with is used.
    const Case cases[] = {
        {"fail", R"({"id":"films","status":null,"error":"extension.failed","message":"the folder holds no films"})", false},
        {"unread", R"({"id":"films","status":null,"error":"extension.failed","message":"unexpected answer from the extension: missing field `ready`)", true},
    };
    // One preparation has finished already, and the counter goes up with each further run: fail
    // ends second, unread third, many fourth. Waiting for that number keeps an earlier event from
    // being taken for the new one.
    std::size_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ok("set_extension_setting", R"({"id":"films","key":"mode","value":")" + c.mode + "\"}");
        ok("extension_prepare", R"({"id":"films"})");
        const auto got = events("extension-finished", ++n).back();
        EXPECT_TRUE(got.starts_with(c.finished)) << got;
        EXPECT_EQ(read_file(db), before);
        EXPECT_EQ(fs::exists(db.parent_path() / "storage.next.db"), c.next_left);
    }
    ok("set_extension_setting", R"({"id":"films","key":"mode","value":"many"})");
    ok("extension_prepare", R"({"id":"films"})");
    EXPECT_EQ(events("extension-finished", ++n).back(),
              R"({"id":"films","status":{"ready":true,"items":4294967295,"preparedAt":1700000000000},"error":null,"message":null})");
    // An id that can't be prepared is still answered with ok; the refusal follows as a finished
    // event, with the codes the other commands use.
    ok("extension_prepare", R"({"id":"nope"})");
    EXPECT_EQ(events("extension-finished", ++n).back(),
              R"({"id":"nope","status":null,"error":"extension.unknown","message":"no extension \"nope\""})");
    ok("extension_prepare", R"({"id":"wikidata"})");
    EXPECT_EQ(events("extension-finished", ++n).back(),
              R"({"id":"wikidata","status":null,"error":"extension.unknown","message":"the extension does not provide \"prepare\""})");
}

// At the exit a run under way is stopped and its thread waited for, before the handle it reports to goes.
TEST_F(ExtensionCommands, TheExitStopsARunAndWaitsForItsThread) {
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    ok("set_extension_setting", R"({"id":"films","key":"mode","value":"spin"})");
    // The number of owners before the run is the measure for the last check: a job that still held
    // the state would raise it.
    const auto owners = state_.use_count();
    ok("extension_prepare", R"({"id":"films"})");
    events("extension-progress", 1); // the call runs
    // With no time to wait, the answer is false, as the spinning run has not ended yet. The second
    // call gives it up to 20 seconds to stop, and is true once the run is over.
    EXPECT_FALSE(reelhaven::commands::end_jobs(*state_, std::chrono::milliseconds(0)));
    EXPECT_TRUE(reelhaven::commands::end_jobs(*state_, std::chrono::seconds(20)));
    EXPECT_EQ(events("extension-finished").back(), R"({"id":"films","status":null,"error":"cancelled","message":null})");
    EXPECT_EQ(state_.use_count(), owners);
}

TEST_F(ExtensionCommands, StoppingARunAndTheBusyRefusals) {
    ok("extension_install", nlohmann::json{{"path", films()}}.dump());
    ok("extension_prepare", R"({"id":"films"})");
    events("extension-finished", 1);
    const fs::path db = films_dir() / "data" / "storage.db";
    const std::string before = read_file(db);
    ok("set_extension_setting", R"({"id":"films","key":"mode","value":"spin"})");
    // In spin mode the run does not end by itself, so it is still under way for the second
    // command, the list, and the refused installation and removal below.
    EXPECT_EQ(call("extension_prepare", R"({"id":"films"})"), "ok null");
    EXPECT_EQ(call("extension_prepare", R"({"id":"films"})"), "ok null"); // the same run
    EXPECT_EQ(list()[1]["preparing"], true);
    events("extension-progress", 1 + events("extension-progress").size()); // the call runs
    EXPECT_EQ(install(films()), R"(rejected {"code":"extension.busy","message":"films is preparing its data","issues":[]})");
    EXPECT_EQ(call("extension_uninstall", R"({"id":"films"})"),
              R"(rejected {"code":"extension.busy","message":"films is preparing its data","issues":[]})");
    EXPECT_EQ(call("extension_cancel", R"({"id":"films"})"), "ok null");
    EXPECT_EQ(events("extension-finished", 2).back(), R"({"id":"films","status":null,"error":"cancelled","message":null})");
    EXPECT_EQ(read_file(db), before);
    // Unlike the unreadable answer, a cancelled run leaves no storage.next.db behind.
    EXPECT_FALSE(fs::exists(db.parent_path() / "storage.next.db"));
    EXPECT_EQ(call("extension_cancel", R"({"id":"films"})"), "ok null");

    // One more run ends second: the doubled command made no run of its own.
    ok("set_extension_setting", R"({"id":"films","key":"mode","value":"ok"})");
    ok("extension_prepare", R"({"id":"films"})");
    const auto finished = events("extension-finished", 3);
    EXPECT_EQ(finished.size(), 3u);
    EXPECT_TRUE(finished.back().find(R"("error":null)") != std::string::npos);
    EXPECT_EQ(list()[1]["preparing"], false);
}

TEST(ExtensionProgress, OneEventAQuarterSecondBesidesTheFirstAndTheLast) {
    using namespace std::chrono;
    // The gate reads its time from this variable, so the test moves the clock itself and does not
    // have to wait.
    auto now = steady_clock::time_point{} + hours(1);
    ec::ProgressGate gate([&] { return now; });
    int passed = 0;
    // The reports take 1,000 × 240 µs = 240 ms together, less than the quarter second. So just the
    // first passes, and the last because there done equals total.
    for (std::uint64_t i = 1; i <= 1000; ++i) {
        now += microseconds(240); // 1,000 reports within 240 ms
        passed += gate.pass({i, 1000, "s"});
    }
    EXPECT_EQ(passed, 2);
    now += milliseconds(250);
    EXPECT_TRUE(gate.pass({1, 1000, "s"}));
    EXPECT_FALSE(gate.pass({2, 1000, "s"}));
}

TEST(ExtensionTime, MillisecondsSinceTheEpochClamped) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        std::int64_t millis;
    };
    // -1 s with 999,999,999 ns lies one nanosecond before the epoch and gives 0. Parts of a
    // millisecond are cut off, not rounded: 1.999999999 s becomes 1999. In the fifth case the
    // seconds alone still fit, as 9223372036854775000, but the 999 ms push the sum past the
    // maximum of 9223372036854775807, so it is held there; in the last one the multiplication by
    // 1000 is already too much.
    const Case cases[] = {
        {-1, 999'999'999, 0},
        {0, 0, 0},
        {1, 999'999'999, 1999},
        {1'700'000'000, 123'456'789, 1'700'000'000'123},
        {std::numeric_limits<std::int64_t>::max() / 1000, 999'000'000, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::max(), 0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog_core::db::unix_millis(c.seconds, c.nanos), c.millis) << c.seconds;
    EXPECT_GT(catalog_core::db::now_unix_millis(), 1'700'000'000'000);
}

TEST(ExtensionLanguages, DataLanguageFirstThenEachTitleLanguageOnce) {
    reelhaven::commands::SourceOptions o;
    o.language = "en-US";
    // en-US is the data language and also among the titles' languages; it is kept in first place
    // and not repeated, and fr-FR and de-DE follow in their given order.
    o.title_languages = {{"fr", "FR"}, {"en", "US"}, {"de", "DE"}};
    EXPECT_EQ(ec::preparation_languages(o), (std::vector<std::string>{"en-US", "fr-FR", "de-DE"}));
}

} // namespace
