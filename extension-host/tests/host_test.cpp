// The registry over a temporary extensions folder, with C++ test plug-ins: loading, descriptions,
// the seven calls, the failed-start memo, the configuration and the mounted folder, the database.
#include "extension_host/host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host_plugin.wasm.h"
#include "support.hpp"
#include "traps.wasm.h"
#include "unknown_import.wasm.h"

using namespace extension_host;
using namespace test_support;

namespace {

// The length is given because a wasm module holds zero bytes, at which a constructor from a plain
// char pointer would stop.
const std::string kPlugin(reinterpret_cast<const char*>(host_plugin_wasm), host_plugin_wasm_len);
const std::string kBrokenModule(reinterpret_cast<const char*>(unknown_import_wasm), unknown_import_wasm_len);

const std::string kGood = R"({"id":"good","name":"Good","version":"2.0","api":1,
 "description":{"en":"Good films","fr":"Bons films"},"notice":{"en":"Notice"},"hosts":["example.org"],
 "provides":["search","details","find","image","links","status","check","config","files","db_execute","db_query","progress"],
 "storage":true,
 "settings":[
  {"key":"media1","kind":"folder","label":{"en":"Media"}},
  {"key":"media2","kind":"folder","label":{"en":"More"},"hint":{"en":"h","de":"H"}},
  {"key":"token","kind":"secret","label":{"en":"Token"},"link":"https://example.org/token"},
  {"key":"lang","kind":"choice","label":{"en":"Language"},"options":[{"value":"fr","label":{"en":"French","fr":"Français"}},{"value":"en","label":{"en":"English"}}],"default":"en"},
  {"key":"start","kind":"choice","label":{"en":"Start"},"options":[{"value":"ok","label":{}},{"value":"fail","label":{}}],"optional":true}],
 "source":{"name":"Good source","searchHint":{"en":"Search","fr":"Chercher"},"providers":{"movie":"gm","series":"gs"},
  "tracked":["a"],"attribution":{"fr":"Merci"},"attributionLink":"https://example.org"}})";

// provides is pasted in as a ready JSON array and id goes in unescaped. Changing this text moves
// the column that the test of broken folders expects: with the id "unreadable" the manifest is 91
// characters long, so a comma after it is at column 92.
std::string manifest_text(std::string_view id, std::string_view provides) {
    return R"({"id":")" + std::string(id) + R"(","name":"N","version":"1","api":1,"description":{"en":"D"},"provides":)" +
           std::string(provides) + "}";
}

const std::string kBuiltInManifest = manifest_text("wikidata", R"(["links","config","files"])");
// Objects of one source file are initialized from top to bottom, so this must stay below
// kBuiltInManifest.
const BuiltInPackage kBuiltIns[] = {{kBuiltInManifest, {host_plugin_wasm, host_plugin_wasm_len}}};

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A temporary extensions folder with the log events of the hosts loaded from it. The log callback
// holds this object's address, so a Folder must outlive its hosts; the tests declare it first.
// root is computed from tmp and must stay below it.
struct Folder {
    TempDir tmp;
    fs::path root = tmp.path / "extensions";
    std::vector<LogEvent> logged;

    Folder() { fs::create_directories(root); }

    void add(const std::string& dir, const std::string& manifest_text, std::optional<std::string> wasm = kPlugin,
             std::vector<std::pair<std::string, std::string>> more = {}) {
        write_file(root / dir / "manifest.json", manifest_text);
        if (wasm) write_file(root / dir / "extension.wasm", *wasm);
        for (const auto& [name, content] : more) write_file(root / dir / name, content);
    }

    std::unique_ptr<ExtensionHost> load(PluginConfig config = {{"user_agent", "Reelhaven/test"}}, bool with_folder = true) {
        return ExtensionHost::load(with_folder ? std::optional<fs::path>(root) : std::nullopt, std::move(config), kBuiltIns,
                                   [this](const LogEvent& e) { logged.push_back(e); });
    }

    // The fields of each event with this message, as "key=value" joined by spaces, for example
    // "path=/x error=y". Sorted, because the order of a folder listing is not fixed.
    std::vector<std::string> messages(std::string_view message) const {
        std::vector<std::string> out;
        for (const auto& e : logged) {
            if (e.message != message) continue;
            std::string line;
            for (const auto& [k, v] : e.fields) line += (line.empty() ? "" : " ") + k + "=" + v;
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Every path and file content below the folder.
    std::map<std::string, std::string> snapshot() const {
        // File contents are kept besides the paths, so a rewritten file shows up in a comparison
        // as well as a new one.
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            out[e.path().string()] = e.is_regular_file() ? read_file(e.path()) : "<dir>";
        return out;
    }
};

std::string message_of(const ExtensionError& e) { return e.message(); }

template <class T>
std::string error_of(const ExtResult<T>& r) {
    // A success becomes "<ok>", so a test that expects an error fails with a readable difference
    // and does not touch the missing error.
    return r ? std::string("<ok>") : r.error().message();
}

// Folds the three outcomes of a call into one string: a failure becomes "error: " and its message,
// an empty optional becomes "<not provided>", and an answer its bytes as text.
std::string call_text(ExtensionHost& host, std::string_view id, std::string_view export_name, std::string_view input = "") {
    auto r = host.call_export(id, export_name, bytes(input));
    if (!r) return "error: " + r.error().message();
    if (!*r) return "<not provided>";
    return str(**r);
}

}  // namespace

TEST(ExtensionHost, LoadsTheBuiltInFirstAndWarnsOfBrokenFolders) {
    Folder f;
    // With both logos present the SVG is the one shown; "pngonly" below covers the PNG alone.
    f.add("good", kGood, kPlugin, {{"logo.svg", "<svg/>"}, {"logo.png", "PNG"}});
    f.add("pngonly", manifest_text("pngonly", "[]"), kPlugin, {{"logo.png", "PNG"}});
    f.add("plain", manifest_text("plain", "[]"));
    f.add("clash", manifest_text("wikidata", "[]"));
    // Both this folder and "plain" give the id "plain", so whichever is listed second is refused
    // while the id itself is loaded once.
    f.add("twice", manifest_text("plain", "[]"));
    f.add("nowasm", manifest_text("nowasm", "[]"), std::nullopt);
    // In UTF-8 the byte E9 must be followed by continuation bytes, and "l" is not one, so the
    // manifest does not count as text.
    f.add("latin1", "{\"id\":\"x\",\"name\":\"Am\xE9lie\"}");
    f.add("unreadable", manifest_text("unreadable", "[]") + ",");
    f.add("badrule", manifest_text("Bad", "[]"));
    // The folder's files keep the package's limits.
    f.add("huge", manifest_text("huge", "[]") + std::string(262144, ' '));
    write_file(f.root / "README", "not a folder");
    const auto before = f.snapshot();

    auto host = f.load();
    std::vector<std::string> ids;
    for (const auto& info : host->list("en")) ids.push_back(info.id);
    std::vector<std::string> installed(ids.begin() + 1, ids.end());
    std::sort(installed.begin(), installed.end());
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], "wikidata");
    EXPECT_EQ(installed, (std::vector<std::string>{"good", "plain", "pngonly"}));

    const std::string at = "path=" + f.root.string() + "/";
    // "twice" or "plain" is refused, as the listing order has it.
    auto warnings = f.messages("extension not loaded");
    // Which of the two folders loses varies, so its warning is dropped from the exact comparison.
    // The count below still covers it: six listed warnings and this one make 7.
    warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                                  [&](const std::string& w) { return w.starts_with(at + "twice ") || w.starts_with(at + "plain "); }),
                   warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            at + "badrule error=the extension cannot be used: invalid extension id \"Bad\"",
                            at + "clash error=the extension cannot be used: an extension \"wikidata\" is already loaded",
                            at + "huge error=not a valid extension package: manifest.json is too large",
                            at + "latin1 error=not a valid extension package: the manifest is not text",
                            at + "nowasm error=not a valid extension package: No such file or directory",
                            at + "unreadable error=the extension cannot be used: unreadable manifest: trailing characters at line 1 column 92",
                        }));
    EXPECT_EQ(f.messages("extension not loaded").size(), 7u);

    auto good = host->find("good");
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)->logo(), "data:image/svg+xml;base64,PHN2Zy8+");
    EXPECT_EQ(host->find("pngonly").value()->logo(), "data:image/png;base64,UE5H");
    EXPECT_EQ(host->find("plain").value()->logo(), std::nullopt);
    EXPECT_EQ(error_of(host->find("nope")), "no extension \"nope\"");

    // Reading and describing change nothing in the folder.
    (void)host->list("fr");
    EXPECT_EQ(f.snapshot(), before);

    auto bare = f.load({}, false);
    ASSERT_EQ(bare->list("en").size(), 1u);
    EXPECT_TRUE(bare->list("en")[0].built_in);

    // "image" makes this a source of metadata, which needs more than this manifest has. The
    // refused built-in has no folder, so its warning carries an error but no path, and the
    // registry comes back empty.
    const std::string bad_built_in = manifest_text("x", R"(["image"])");
    const BuiltInPackage broken[] = {{bad_built_in, {}}};
    Folder g;
    auto none = ExtensionHost::load(std::nullopt, {}, broken, [&](const LogEvent& e) { g.logged.push_back(e); });
    EXPECT_TRUE(none->list("en").empty());
    EXPECT_EQ(g.messages("could not load a built-in extension"),
              (std::vector<std::string>{"error=the extension cannot be used: a source of metadata needs `source`, `search` and `details`"}));
}

TEST(ExtensionHost, DescribesAnExtensionInOneLanguage) {
    Folder f;
    f.add("good", kGood);
    auto host = f.load();
    // Values are stored as given: neither a missing folder nor an unknown choice is refused here.
    // info() sorts that out when it describes the settings.
    ASSERT_TRUE(host->set_settings("good", {{"media1", "/nowhere"}, {"lang", "de"}}));
    ASSERT_TRUE(host->set_secrets("good", {{"token", "s3cret"}}));

    const ExtensionInfo info = host->find("good").value()->info("fr");
    EXPECT_EQ(info.description, "Bons films");
    EXPECT_EQ(info.notice, "Notice");
    EXPECT_TRUE(info.storage);
    EXPECT_FALSE(info.prepares);
    EXPECT_FALSE(info.built_in);
    ASSERT_TRUE(info.source);
    EXPECT_EQ(info.source->search_hint, "Chercher");
    EXPECT_EQ(info.source->attribution, "Merci");
    EXPECT_EQ(info.source->providers, (Providers{"gm", "gs"}));

    struct Case {
        std::string key;
        std::optional<std::string> value;
        bool is_set;
        std::size_t options;
    };
    // In the order of the manifest, since the loop compares by index. is_set is true for the
    // stored secret alone: "media1" has a stored value and still reports false.
    const Case cases[] = {
        {"media1", "/nowhere", false, 0},  // a folder as stored, even when missing
        {"media2", std::nullopt, false, 0},  // no default for a folder
        {"token", std::nullopt, true, 0},    // a secret never shows its value
        {"lang", "en", false, 2},            // "de" is not an option: the default
        {"start", std::nullopt, false, 2},   // neither stored nor defaulted
    };
    ASSERT_EQ(info.settings.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& s = info.settings[i];
        EXPECT_EQ(s.key, cases[i].key);
        EXPECT_EQ(s.value, cases[i].value) << s.key;
        EXPECT_EQ(s.is_set, cases[i].is_set) << s.key;
        EXPECT_EQ(s.options.size(), cases[i].options) << s.key;
    }
    EXPECT_EQ(info.settings[3].options[0], (ChoiceOptionView{"fr", "Français"}));
    EXPECT_EQ(info.settings[3].options[1], (ChoiceOptionView{"en", "English"}));
    EXPECT_EQ(info.settings[1].hint, "h");
    EXPECT_EQ(host->find("good").value()->info("de").settings[1].hint, "H");
    EXPECT_EQ(info.settings[2].link, "https://example.org/token");

    ASSERT_TRUE(host->set_settings("good", {{"lang", "fr"}}));
    EXPECT_EQ(host->find("good").value()->info("en").settings[3].value, "fr");
    EXPECT_EQ(error_of(host->set_settings("nope", {})), "no extension \"nope\"");
    EXPECT_EQ(host->find("wikidata").value()->info("de").description, "D");
}

TEST(ExtensionHost, TheSevenCallsAndTheirMissingExports) {
    Folder f;
    f.add("good", kGood);
    f.add("minimal", manifest_text("minimal", R"(["config"])"));
    auto host = f.load();

    // The second hit carries an unknown member "future", which must not spoil the answer.
    auto hits = host->call_search("good", {"x", 2001, ImportKind::Movie, "fr-FR", "fr"});
    ASSERT_TRUE(hits) << message_of(hits.error());
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0], (SearchHit{"1", "A", "B", 2001, std::nullopt, std::nullopt}));
    // Column 23 is the closing brace of the object in [{"id":"1","title":"A"}], the point at which
    // the field is known to be missing.
    EXPECT_EQ(error_of(host->call_search("good", {"bad", std::nullopt, ImportKind::Movie, "", ""})),
              "unexpected answer from the extension: missing field `originalTitle` at line 1 column 23");

    auto details = host->call_details("good", {"7", ImportKind::Series, "en-US", {}, std::nullopt, "en"});
    ASSERT_TRUE(details) << message_of(details.error());
    EXPECT_EQ(details->kind, ImportKind::Series);
    EXPECT_EQ(details->fields, (std::vector<catalog_core::ImportField>{catalog_core::ImportField::Year,
                                                                       catalog_core::ImportField::Seasons}));
    // The kind is compared with its case: "movie" would pass, "Movie" does not. Column 24 is its
    // closing quote.
    EXPECT_EQ(error_of(host->call_details("good", {"bad", ImportKind::Movie, "", {}, std::nullopt, ""})),
              "unexpected answer from the extension: unknown variant `Movie`, expected `movie` or `series` at line 1 column 24");

    // An id is passed on with its spaces, but one of nothing but white space counts as not found,
    // just like an answer without an id.
    EXPECT_EQ(host->call_find("good", {ImportKind::Movie, {{"imdb", "tt1"}}, "en"}).value(), " x1 ");
    EXPECT_EQ(host->call_find("good", {ImportKind::Movie, {{"imdb", "blank"}}, "en"}).value(), std::nullopt);
    EXPECT_EQ(host->call_find("good", {ImportKind::Movie, {{"imdb", "none"}}, "en"}).value(), std::nullopt);

    auto image = host->call_image("good", {"r"});
    ASSERT_TRUE(image);
    // The length 9 keeps the zero byte at the end of the literal. After those bytes comes the
    // request as the plug-in received it, so the test checks input and raw output at once.
    EXPECT_EQ(str(*image), std::string("\x89PNG\r\n\x1a\n\0", 9) + R"({"reference":"r"})");

    EXPECT_EQ(host->call_links("good", {ImportKind::Movie, {}}).value(), (std::vector<Link>{{"wikidata", "Q1"}}));
    EXPECT_EQ(host->call_status("good").value(), (Status{true, 3, std::nullopt}));
    // The plug-in answers "not read", which is no JSON: a check succeeds by its return code, and
    // the output need not be readable.
    EXPECT_TRUE(host->call_check("good", {{{"token", "fine"}}, "en"}));
    auto refused = host->call_check("good", {{{"token", "bad"}}, "en"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ExtensionErrorKind::Failed);
    EXPECT_EQ(refused.error().message(), "the token is refused");

    struct Missing {
        std::string what;
        std::string outcome;
    };
    // For these five a missing export is an error. The two after the loop are optional: find
    // answers that nothing was found, and check accepts even the token "bad", as nobody looks at
    // it.
    const Missing missing[] = {
        {"search", error_of(host->call_search("minimal", {}))},
        {"details", error_of(host->call_details("minimal", {}))},
        {"image", error_of(host->call_image("minimal", {}))},
        {"links", error_of(host->call_links("minimal", {}))},
        {"status", error_of(host->call_status("minimal"))},
    };
    for (const auto& m : missing) EXPECT_EQ(m.outcome, "the extension does not provide \"" + m.what + "\"");
    EXPECT_EQ(host->call_find("minimal", {}).value(), std::nullopt);
    EXPECT_TRUE(host->call_check("minimal", {{{"token", "bad"}}, "en"}));
    EXPECT_EQ(error_of(host->call_links("nope", {})), "no extension \"nope\"");
    EXPECT_EQ(call_text(*host, "minimal", "config", "user_agent"), "Reelhaven/test");
}

TEST(ExtensionHost, AFailedStartIsRememberedAndWarnedOnce) {
    Folder f;
    f.add("broken", manifest_text("broken", R"(["links"])"), kBrokenModule);
    f.add("good", kGood);
    auto host = f.load();

    const std::string first = error_of(host->call_links("broken", {}));
    EXPECT_TRUE(first.starts_with("the extension cannot be used: the module does not start: ")) << first;
    // The memo gives back the very same text, and the two calls leave one warning together.
    EXPECT_EQ(error_of(host->call_links("broken", {})), first);
    EXPECT_EQ(f.messages("extension unavailable").size(), 1u);
    EXPECT_EQ(host->find("broken").value()->info("en").problem, first.substr(std::string("the extension cannot be used: ").size()));
    // The others answer all the same.
    EXPECT_TRUE(host->call_links("good", {}));

    // Storing settings clears the memo, even when nothing changes: the next call tries the start
    // again, fails again and warns a second time.
    ASSERT_TRUE(host->set_settings("broken", {}));
    EXPECT_EQ(error_of(host->call_links("broken", {})), first);
    EXPECT_EQ(f.messages("extension unavailable").size(), 2u);

    // A start that fails, then one that succeeds: the problem shows until then.
    ASSERT_TRUE(host->set_settings("good", {{"start", "fail"}}));
    // This setting makes an initializer of the plug-in trap, so the failure comes from the start
    // and not from the export.
    EXPECT_TRUE(error_of(host->call_links("good", {})).starts_with("the extension cannot be used: the module does not start: "));
    ASSERT_TRUE(host->set_settings("good", {{"start", "ok"}}));
    // New settings alone do not start the module, so the old problem still stands; the successful
    // call below clears it.
    EXPECT_TRUE(host->find("good").value()->info("en").problem.has_value());
    EXPECT_TRUE(host->call_links("good", {}));
    EXPECT_EQ(host->find("good").value()->info("en").problem, std::nullopt);
    EXPECT_EQ(f.messages("extension unavailable").size(), 3u);
}

TEST(ExtensionHost, ConfigurationOrderAndTheMountedFolder) {
    Folder f;
    f.add("good", kGood);
    const fs::path media = f.tmp.path / "media";
    write_file(media / "marker.txt", "from media");
    auto host = f.load({{"user_agent", "Reelhaven/test"}, {"setting:token", "from the host"}, {"setting:lang", "host"}});

    // Secrets are given for a choice and a folder too, to show the order: "token" replaces the
    // host's "from the host", while a setting or the manifest's default beats the secret for
    // "lang".
    ASSERT_TRUE(host->set_secrets("good", {{"token", "secret"}, {"lang", "secret lang"}, {"media1", "s"}}));
    struct Case {
        TextMap settings;
        std::map<std::string, std::string> config;  // key -> value seen by the plug-in
        std::string files;
    };
    // Traced for "lang": the host says "host", the secrets "secret lang", the settings "de", and
    // the plug-in sees "de"; without a setting it sees the default "en". The folder mounted is the
    // first folder setting with a stored value, in manifest order: a missing "media1" is not
    // replaced by a good "media2", and a plain file mounts nothing. The secret "s" for "media1"
    // does not count as such a value.
    const Case cases[] = {
        {{{"lang", "de"}},
         {{"user_agent", "Reelhaven/test"}, {"setting:token", "secret"}, {"setting:lang", "de"}, {"setting:media1", "s"},
          {"setting:start", "<none>"}, {"setting:media2", "<none>"}},
         "no files"},
        {{{"media2", media.string()}}, {{"setting:lang", "en"}}, "from media"},
        {{{"media1", (f.tmp.path / "gone").string()}, {"media2", media.string()}}, {}, "no files"},
        {{{"media1", media.string()}, {"media2", "/"}}, {}, "from media"},
        {{{"media1", (media / "marker.txt").string()}}, {}, "no files"},
    };
    for (const auto& c : cases) {
        // set_settings replaces the whole map, so nothing of an earlier row is left: "lang" is
        // back to "en" in the second one.
        ASSERT_TRUE(host->set_settings("good", c.settings));
        for (const auto& [key, value] : c.config) EXPECT_EQ(call_text(*host, "good", "config", key), value) << key;
        EXPECT_EQ(call_text(*host, "good", "files"), c.files);
    }

    // The built-in extension runs without WASI, so without a folder.
    auto builtin = host->find("wikidata").value();
    EXPECT_FALSE(builtin->module_spec(nullptr).wasi);
    EXPECT_EQ(call_text(*host, "wikidata", "files"), "no files");
    EXPECT_TRUE(host->find("good").value()->module_spec(nullptr).wasi);
    // An ordinary call has a time limit. A preparation has none, but gets a page limit of its own.
    EXPECT_EQ(host->find("good").value()->module_spec(nullptr).time_limit, kCallTimeLimit);
    PrepareContext prep{nullptr, {}};
    EXPECT_EQ(host->find("good").value()->module_spec(&prep).time_limit, std::nullopt);
    EXPECT_EQ(host->find("good").value()->module_spec(&prep).page_limit, kPreparationPageLimit);
}

TEST(ExtensionHost, APlugInUsesItsDatabaseThroughTheHostFunctions) {
    Folder f;
    f.add("good", kGood);
    // Lists the database exports but not "storage", so the host functions are there and answer
    // with an error.
    f.add("nodb", manifest_text("nodb", R"(["db_query","db_execute"])"));
    auto host = f.load();
    EXPECT_FALSE(fs::exists(f.root / "good" / "data"));
    EXPECT_EQ(call_text(*host, "good", "db_execute", R"j({"sql":"CREATE TABLE t(x, y)"})j"), R"({"changed":0,"rows":[],"error":null})");
    EXPECT_EQ(call_text(*host, "good", "db_execute", R"j({"sql":"INSERT INTO t VALUES (?, ?)","rows":[[1,"a"],[2.5,null]]})j"),
              R"({"changed":2,"rows":[],"error":null})");
    EXPECT_EQ(call_text(*host, "good", "db_query", R"({"sql":"SELECT x, y FROM t WHERE x > ?","params":[0]})"),
              R"({"changed":0,"rows":[[1,"a"],[2.5,null]],"error":null})");
    // A refused statement is reported inside the answer, so the call itself succeeds and the
    // plug-in can read the error.
    EXPECT_EQ(call_text(*host, "good", "db_query", R"({"sql":"PRAGMA journal_mode"})"),
              R"({"changed":0,"rows":[],"error":"not authorized"})");
    EXPECT_TRUE(fs::exists(f.root / "good" / "data" / "storage.db"));
    // An unreadable payload fails the plug-in's call, which the instance survives.
    const std::string bad = call_text(*host, "good", "db_query", R"({"sql":1})");
    EXPECT_TRUE(bad.starts_with("error: rvh_db_query: invalid type: integer `1`, expected a string")) << bad;
    EXPECT_EQ(call_text(*host, "good", "db_query", R"j({"sql":"SELECT count(*) FROM t"})j"), R"({"changed":0,"rows":[[2]],"error":null})");
    EXPECT_EQ(call_text(*host, "good", "progress", R"({"done":1,"total":2})"), "reported");

    EXPECT_EQ(call_text(*host, "nodb", "db_query", R"({"sql":"SELECT 1"})"),
              R"({"changed":0,"rows":[],"error":"this extension keeps no database"})");
    EXPECT_EQ(call_text(*host, "nodb", "db_execute", R"({"sql":"SELECT 1"})"),
              R"({"changed":0,"rows":[],"error":"this extension keeps no database"})");
    EXPECT_FALSE(fs::exists(f.root / "nodb" / "data"));

    // A preparation's storage and progress sink.
    auto good = host->find("good").value();
    std::vector<Progress> seen;
    // The storage points at a file of its own, "storage.next.db", so statements of this instance
    // leave "storage.db" alone. The sink writes to seen, so seen and prep are declared before the
    // instance that uses them.
    PrepareContext prep{std::make_shared<ExtensionStorage>(f.root / "good" / "data" / "storage.next.db", true),
                        [&](const Progress& p) { seen.push_back(p); }};
    auto inst = good->start(&prep);
    ASSERT_TRUE(inst) << inst.error();
    auto answer = (*inst)->call("db_execute", bytes(R"j({"sql":"CREATE TABLE n(x)"})j"));
    EXPECT_EQ(str(answer.value()), R"({"changed":0,"rows":[],"error":null})");
    (void)(*inst)->call("progress", bytes(R"({"done":2,"total":2,"step":"s"})"));
    EXPECT_EQ(seen, (std::vector<Progress>{{2, 2, "s"}}));
    EXPECT_TRUE(fs::exists(f.root / "good" / "data" / "storage.next.db"));
}

TEST(ExtensionHost, MaskingGoesBeforeTheCutAndAKeyCutInTwoShowsNoneOfItsBytes) {
    const std::string key = "SECRETKEY-1234567890";
    struct Case {
        std::string text;
        std::size_t cap;
        std::string kept;
    };
    // The mask "•••" is 9 bytes in UTF-8. In the first row the masked text has 11 bytes and the
    // cap 8 falls inside the mask, which is kept whole, so the result may be longer than the cap.
    // In the third row the cut falls just before the mask and drops it. In the fourth the cut
    // leaves "abcdefSE", whose end is how the key begins, so "SE" is masked; the sixth is the same
    // text uncut at exactly 8 bytes and stays as it is.
    const Case cases[] = {
        {"ab" + key, 8, "ab•••"},                      // masked first: the mask stands for the whole key
        {"x" + key + "yz", 6, "x•••"},                 // and the cut never goes through it
        {"abcdefgh" + key, 8, "abcdefgh"},             // nothing of it is left
        {"abcdef" + key.substr(0, 5), 8, "abcdef•••"}, // a key's first bytes at a cut are masked
        {"abcdefgS-no-key", 8, "abcdefg•••"},          // one byte that could begin it, too
        {"abcdefSE", 8, "abcdefSE"},                   // nothing is cut: nothing is hidden
        {"short text", 64, "short text"},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_and_cut(c.text, {key, "k"}, c.cap), c.kept) << c.text;
}

TEST(ExtensionHost, AKeyAcrossTheCutOfAPlugInsErrorAndLogIsMasked) {
    Folder f;
    f.add("echo", manifest_text("echo", R"(["echo_fail"])"));
    auto host = f.load();
    const std::string key = "SECRETKEY-1234567890";
    ASSERT_TRUE(host->set_secrets("echo", {{"key", key}}));
    // The plug-in's error and its log line both say what it was given, past the 4,096 bytes kept.
    const std::string said = std::string(4068, 'A') + R"({"settings":{"key":")" + key + R"("}})";
    // The 4,068 letters and the 20 characters before the key make 4,088 bytes, so the cut at 4,096
    // would leave the 8 bytes "SECRETKE". Masked first, the text ends with the whole mask, one
    // byte past the limit.
    const std::string error = call_text(*host, "echo", "echo_fail", said);
    EXPECT_EQ(error.find("SECRETKE"), std::string::npos) << error.substr(error.size() - 40);
    EXPECT_TRUE(error.ends_with(R"({"settings":{"key":"•••)")) << error.substr(error.size() - 40);

    // The log of the spec is replaced to catch the lines, while its other members stay as the host
    // set them.
    auto spec = host->find("echo").value()->module_spec(nullptr);
    std::vector<std::string> lines;
    spec.log = [&](LogLevel, std::string_view line) { lines.emplace_back(line); };
    auto inst = Instance::create(std::move(spec));
    ASSERT_TRUE(inst) << inst.error();
    // The key starts 14, 3 and 1 bytes before the cut at 4,096, so a part of that length would be
    // left over without masking.
    for (std::size_t at : {std::size_t{4068 + 14}, std::size_t{4096 - 3}, std::size_t{4096 - 1}}) {
        lines.clear();
        const std::string text = std::string(at, 'A') + key;
        auto answer = (*inst)->call("echo_fail", bytes(text));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().find("SECR"), std::string::npos) << at;
        EXPECT_EQ(answer.error().find(key.substr(0, 3), at - 10), std::string::npos) << at;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find(key.substr(0, 3), at - 10), std::string::npos) << at;
    }
}

TEST(ExtensionHost, SecretsAreMaskedInWhatThePlugInSaysNeverInTheHostsWording) {
    Folder f;
    f.add("echo", manifest_text("echo", R"(["echo_fail"])"));
    f.add("traps", manifest_text("traps", R"(["recurse","code"])"),
          std::string(reinterpret_cast<const char*>(traps_wasm), traps_wasm_len));
    auto host = f.load();
    // The one-letter secret is not masked: "q=k" and "no key here" keep their k, as blanking a
    // single letter would make ordinary text unreadable.
    ASSERT_TRUE(host->set_secrets("echo", {{"token", "s3cr3tkey"}, {"short", "k"}}));
    struct Case {
        std::string said;    // by the plug-in
        std::string masked;  // as the error shows it
    };
    // Masking works inside a longer word, so "s3cr3tkeyZ" becomes the mask and Z, and each
    // occurrence gets a mask of its own: two keys in a row give six dots.
    const Case cases[] = {
        {"https://example.org/?api_key=s3cr3tkeyZ&q=k", "https://example.org/?api_key=•••Z&q=k"},
        {"s3cr3tkeys3cr3tkey", "••••••"},
        {"no key here", "no key here"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call_text(*host, "echo", "echo_fail", c.said), "error: " + c.masked);
        EXPECT_EQ(host->find("echo").value()->module_spec(nullptr).mask(c.said), c.masked);
    }
    // A key under test is masked as well.
    auto pending = host->call_export("echo", "echo_fail", bytes("try newkey42"), {"newkey42"});
    EXPECT_EQ(error_of(pending), "try •••");

    // The host's and the runtime's own texts keep every letter, whatever the keys.
    for (const char* key : {"k", "stack", "the call"}) {
        // Each key occurs in at least one of the two messages: "stack" and "k" in the first, "the
        // call" in the second. Masking the finished message and not just the plug-in's words would
        // damage them.
        ASSERT_TRUE(host->set_secrets("traps", {{"token", key}}));
        EXPECT_EQ(call_text(*host, "traps", "recurse"), "error: call stack exhausted") << key;
        EXPECT_EQ(call_text(*host, "traps", "code"), "error: the call failed with the code 7") << key;
    }
}
