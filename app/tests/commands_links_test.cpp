// The command extension_links and the links bridge over the built-in Wikidata module, pointed at a
// fake of the Wikidata API: what reaches the extension, what comes back, and the turned-off check.
#include <future>

#include "commands_test_support.hpp"
#include "extension_host/host.hpp"
#include "fake_wikidata.hpp"
#include "prepare_plugin.wasm.h"
#include "reelhaven/commands/extension_links.hpp"
#include "reelhaven/shell/extensions.hpp"

namespace {

namespace eh = extension_host;
namespace ec = reelhaven::commands::extension_commands;
using catalog_core::ImportedId;
using catalog_core::ImportKind;
using nlohmann::json;
using reelhaven::dispatch::Reply;

// An extension without `links`, beside the built-in.
const std::string kNoLinksManifest =
    R"({"id":"films","name":"Films","version":"1","api":1,"description":{"en":"Films"},"provides":["status"]})";

// Fixture that sends commands through a real dispatcher to an app state holding two extensions:
// wikidata, which talks to the fake server, and films, which has no links.
class LinksCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(api_.port, 0);
        auto built_ins = wikidata_test::built_ins_for(api_);
        // The films package needs some module to load, so it borrows the prepare plugin's; what
        // matters here is that its manifest provides only status.
        built_ins.push_back({kNoLinksManifest, {prepare_plugin_wasm, prepare_plugin_wasm_len}});
        reelhaven::shell::StateInputs in{tmp_ / "settings.json", {tmp_ / "library"}, std::nullopt, {}, store_, {},
                                         std::move(built_ins)};
        auto state = reelhaven::shell::AppState::create(std::move(in));
        ASSERT_TRUE(state) << state.error().message();
        state_ = *state;
        app_.states().set(state_);
        reelhaven::commands::register_catalog_commands(dispatcher_);
    }

    // Sends one command, waits for its reply and flattens it to text: "ok " or "rejected ", then
    // the JSON. Tests can so compare outcome and body in one step.
    std::string call(const std::string& name, const json& args) {
        std::promise<Reply> promise;
        auto future = promise.get_future();
        dispatcher_.dispatch({name, args,
                              reelhaven::dispatch::Responder(name, [&](Reply r) { promise.set_value(std::move(r)); })});
        // The limit turns a command that never answers into a failed comparison instead of a test
        // run that hangs.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no reply";
        const auto r = future.get();
        return (r.ok ? "ok " : "rejected ") + r.json;
    }
    // A failed ASSERT here ends only this helper; the calling test is marked failed but runs on.
    void turn(const std::string& id, bool enabled) {
        const auto r = call("set_extension_enabled", {{"id", id}, {"enabled", enabled}});
        ASSERT_TRUE(r.starts_with("ok ")) << r;
    }
    // Taking the requests also empties the fake's list, so each call gives just the paths asked
    // for since the one before. The tests rely on this to tie requests to a step.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : api_.take_requests()) out.push_back(r["path"]);
        return out;
    }

    // Members are destroyed in reverse order, so the fake server and the folder outlive the state
    // and the dispatcher that use them. app_ must also stay above dispatcher_, which is built from
    // it.
    wikidata_test::FakeWikidata api_;
    shell_test::TempDir tmp_;
    std::shared_ptr<reelhaven::shell::secrets::MemoryStore> store_ =
        std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    reelhaven::dispatch::AppHandle app_;
    reelhaven::dispatch::Dispatcher dispatcher_{app_, {2, 2}};
    std::shared_ptr<reelhaven::shell::AppState> state_;
};

const std::string kSearch = "/w/api.php?action=query&list=search&srsearch=haswbstatement%3A";

// The statement comes already encoded: "P4983%3D1399" stands for P4983=1399. Paths are compared
// whole, so a changed parameter or parameter order fails the tests.
std::string search(const std::string& statement) { return kSearch + statement + "&srlimit=2&format=json"; }
// The second request of a lookup, for the item that the search found.
std::string entity(const std::string& item) {
    return "/w/api.php?action=wbgetentities&ids=" + item + "&props=claims&format=json";
}

} // namespace

TEST_F(LinksCommands, Answers) {
    // The reply takes one of three forms: a code with an optional piece of the message, a
    // rejection as JSON, or the full text of a success.
    struct Case {
        const char* name;
        json args;
        std::string reply;
        std::vector<std::string> paths;
    };
    // A lookup that succeeds costs two requests, the search and then the entity. A refused search
    // stops after the first, and with no ids or no usable extension nothing is sent.
    const Case cases[] = {
        // An untrimmed IMDb value is passed over by the extension: the TMDB one of a series is used.
        {"series, values as given, labels dropped",
         {{"id", "wikidata"}, {"series", true},
          {"ids", {{{"provider", "imdb"}, {"value", " tt0944947"}, {"label", "mine"}},
                   {{"provider", "tmdb_tv"}, {"value", "1399"}, {"label", nullptr}}}}},
         R"(ok [{"provider":"wikidata","value":"Q23572","label":null},{"provider":"tmdb_tv","value":"1399","label":null},)"
         R"({"provider":"imdb","value":"tt0944947","label":null},{"provider":"tvdb","value":"121361","label":null},)"
         R"({"provider":"trakt","value":"game-of-thrones","label":null},{"provider":"allocine","value":"7157","label":null}])",
         {search("P4983%3D1399"), entity("Q23572")}},
        {"movie", {{"id", "wikidata"}, {"series", false}, {"ids", {{{"provider", "tmdb"}, {"value", "603"}}}}},
         R"(ok [{"provider":"wikidata","value":"Q83495","label":null},{"provider":"tmdb","value":"603","label":null},)"
         R"({"provider":"imdb","value":"tt0133093","label":null},{"provider":"tvdb","value":"169","label":null},)"
         R"({"provider":"letterboxd","value":"the-matrix-1999","label":null},{"provider":"rottentomatoes","value":"m/the_matrix","label":null},)"
         R"({"provider":"trakt","value":"the-matrix-1999","label":null},{"provider":"allocine","value":"19776","label":null},)"
         R"({"provider":"filmaffinity","value":"161026","label":null}])",
         {search("P4947%3D603"), entity("Q83495")}},
        {"nothing to search", {{"id", "wikidata"}, {"series", false}, {"ids", json::array()}}, "ok []", {}},
        {"not installed", {{"id", "nothere"}, {"series", false}, {"ids", json::array()}},
         R"(rejected {"code":"extension.unknown","message":"No extension \"nothere\" is installed.","issues":[]})", {}},
        {"no links export", {{"id", "films"}, {"series", false}, {"ids", json::array()}}, "rejected extension.unknown", {}},
        {"refused by Wikidata", {{"id", "wikidata"}, {"series", false}, {"ids", {{{"provider", "imdb"}, {"value", "tt0000429"}}}}},
         "rejected extension.failed Wikidata answered 429", {search("P345%3Dtt0000429")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string r = call("extension_links", c.args);
        if (c.reply.starts_with("rejected extension.")) {
            // The 9 characters of "rejected " are cut off. "extension.failed Wikidata answered
            // 429" then splits at its first space into the code and the text to find in the
            // message; "extension.unknown" has no space and is all code.
            const auto parts = c.reply.substr(9);
            const auto code = parts.substr(0, parts.find(' '));
            // Checked before the cut below, since substr(9) throws on a shorter reply such as "ok
            // []".
            ASSERT_TRUE(r.starts_with("rejected ")) << r;
            const json error = json::parse(r.substr(9));
            EXPECT_EQ(error["code"], code);
            if (parts.find(' ') != std::string::npos)
                EXPECT_NE(error["message"].get<std::string>().find(parts.substr(parts.find(' ') + 1)), std::string::npos) << r;
        } else if (c.reply.starts_with("rejected {")) {
            // Only the codes are compared, so the wording of the message is free to change.
            EXPECT_EQ(json::parse(r.substr(9))["code"], json::parse(c.reply.substr(9))["code"]) << r;
        } else {
            // An exact text match also fixes the order of the links and of the keys in each.
            EXPECT_EQ(r, c.reply);
        }
        // Checked in every case, which also clears the list for the next one.
        EXPECT_EQ(paths(), c.paths);
    }
}

// The check for a turned-off extension comes before the one for an installed extension and before
// any request.
TEST_F(LinksCommands, TurnedOffBeforeAnythingElse) {
    turn("wikidata", false);
    const json ids = {{{"provider", "imdb"}, {"value", "tt0133093"}}};
    EXPECT_EQ(call("extension_links", {{"id", "wikidata"}, {"series", false}, {"ids", ids}}),
              R"(rejected {"code":"extension.disabled","message":"wikidata is turned off","issues":[]})");
    EXPECT_TRUE(paths().empty());
    // Listed as turned off without being installed: still "turned off".
    turn("nothere", false);
    EXPECT_EQ(call("extension_links", {{"id", "nothere"}, {"series", false}, {"ids", ids}}),
              R"(rejected {"code":"extension.disabled","message":"nothere is turned off","issues":[]})");
    turn("wikidata", true);
    // Turning it on again works at once, on the same state.
    EXPECT_TRUE(call("extension_links", {{"id", "wikidata"}, {"series", false}, {"ids", ids}}).starts_with("ok [{"));
    EXPECT_EQ(paths().size(), 2u);
}

// A bridge keeps the setting it found when it was made. Both are built first and the extension is
// turned off last, so the second one must still work against the current setting.
TEST_F(LinksCommands, BridgeReadsItsFlagOnce) {
    const std::vector<ImportedId> ids{{"imdb", "tt0133093"}};
    turn("wikidata", false);
    const auto off = ec::links_bridge(*state_);
    turn("wikidata", true);
    const auto on = ec::links_bridge(*state_);
    turn("wikidata", false);

    // Turned off, the bridge gives an empty success, where the command would reject with
    // extension.disabled.
    auto none = off->bridge_links(ImportKind::Movie, ids);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(paths().empty());

    auto found = on->bridge_links(ImportKind::Series, {{"tmdb_tv", "1399"}});
    ASSERT_TRUE(found) << found.error().message();
    // Guards the two index reads below.
    ASSERT_GE(found->size(), 2u);
    EXPECT_EQ((*found)[0], (ImportedId{"wikidata", "Q23572"}));
    EXPECT_EQ((*found)[1], (ImportedId{"tmdb_tv", "1399"}));
    EXPECT_EQ(paths(), (std::vector<std::string>{search("P4983%3D1399"), entity("Q23572")}));

    // A refusal by Wikidata comes out of the bridge as source.failed, not as the extension.failed
    // that the command gives.
    auto failed = on->bridge_links(ImportKind::Movie, {{"imdb", "tt0000503"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "source.failed");
    EXPECT_NE(failed.error().message().find("Wikidata answered 503"), std::string::npos) << failed.error().message();
}

TEST(LinksTestEndpoint, OnlyAnHttpsAddressRedirectsTheBuiltIn) {
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> host;  // the only host then allowed; none: no override
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"http://127.0.0.1:8080/w/api.php", std::nullopt},
        {"https://", std::nullopt},
        {"https://127.0.0.1:8443/w/api.php", "127.0.0.1"},
        {"https://localhost/api", "localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.value_or("<none>"));
        // Stands in for the lookup of the variables. Each return has the same optional type,
        // because the lambda's return type is deduced.
        const auto built_ins = reelhaven::shell::extensions::test_built_ins([&](std::string_view name) {
            if (name == "RVH_TEST_WIKIDATA_URL") return c.url;
            if (name == "RVH_TEST_CA_FILE") return std::optional<std::string>("/tmp/ca.pem");
            return std::optional<std::string>();
        });
        ASSERT_EQ(built_ins.has_value(), c.host.has_value());
        if (!built_ins) continue;
        ASSERT_EQ(built_ins->size(), 1u);
        const auto& b = (*built_ins)[0];
        const json manifest = json::parse(b.manifest);
        EXPECT_EQ(manifest["id"], "wikidata");
        EXPECT_EQ(manifest["hosts"], json::array({*c.host}));
        EXPECT_EQ(b.configuration, (std::vector<std::pair<std::string, std::string>>{{"api_url", *c.url}}));
        EXPECT_EQ(b.trusted_ca_file, "/tmp/ca.pem");
        // The module has the size of the one built in; the override shows in the manifest's hosts,
        // the configuration and the CA file.
        EXPECT_EQ(b.module.size(), eh::built_in_packages()[0].module.size());
    }
}
