// The embedded Wikidata module in the runtime, through the extension host, against a fake of the
// Wikidata API over TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "extension_host/host.hpp"
#include "fake_wikidata.hpp"

#include <set>
#include <sstream>

using namespace extension_host;
using nlohmann::json;

namespace {

using wikidata_test::FakeWikidata;

// The user agent is set as host configuration, and the request checks further down look for the
// same text in the header, so the two must be changed together.
std::unique_ptr<ExtensionHost> host_for(const FakeWikidata& api, bool allow = true) {
    return ExtensionHost::load(std::nullopt, {{"user_agent", "Reelhaven/0.9.0-beta.19"}},
                               wikidata_test::built_ins_for(api, allow), nullptr);
}

// Joins the links in their order as provider=value, so one string comparison covers content and
// order. No links give an empty string.
std::string ids_of(const std::vector<Link>& links) {
    std::string out;
    for (const auto& l : links) out += (out.empty() ? "" : " ") + l.provider + "=" + l.value;
    return out;
}

}  // namespace

TEST(WikidataRuntime, BuiltInIsRegistered) {
    // Loads the packages as built in, without the changes host_for makes to reach the fake, so the
    // name, version and host list are the real ones.
    auto host = ExtensionHost::load(std::nullopt, {}, built_in_packages(), nullptr);
    auto e = host->find("wikidata");
    ASSERT_TRUE(e);
    EXPECT_TRUE((*e)->built_in());
    const auto info = (*e)->info("fr");
    EXPECT_EQ(info.name, "Wikidata");
    EXPECT_EQ(info.version, "1.1.0");
    EXPECT_EQ(info.hosts, std::vector<std::string>{"www.wikidata.org"});
    EXPECT_EQ(info.description.rfind("Complète les liens", 0), 0u);
    EXPECT_FALSE(info.problem);

    // Its public host is the only one allowed: the fake is refused before any request.
    FakeWikidata api;
    ASSERT_GT(api.port, 0);
    auto kept = host_for(api, false);
    // This id finds a full set of links in the next test, so the failure here comes from the host
    // list and not from the lookup.
    auto refused = kept->call_links("wikidata", {ImportKind::Movie, {{"imdb", "tt0133093"}}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(api.take_requests().empty());
}

TEST(WikidataRuntime, AnswersFromTheFakeApi) {
    FakeWikidata api;
    ASSERT_GT(api.port, 0);
    auto host = host_for(api);
    const std::string search = "/w/api.php?action=query&list=search&srsearch=haswbstatement%3AP345%3Dtt0133093&srlimit=2&format=json";
    struct Case {
        const char* name;
        ImportKind kind;
        std::vector<Link> ids;
        // A bare "!" accepts any error text, because searching a message for an empty string
        // always succeeds.
        std::string expected;  // the links, or "!" and the error text
        // "*" accepts any path but still counts as one request. Two of them stand for a search
        // followed by an entity request, one for a lookup that ended at the search.
        std::vector<std::string> paths;  // the requests, in order
    };
    const Case cases[] = {
        {"by IMDb", ImportKind::Movie, {{"imdb", "tt0133093"}},
         "wikidata=Q83495 tmdb=603 imdb=tt0133093 tvdb=169 letterboxd=the-matrix-1999 rottentomatoes=m/the_matrix "
         "trakt=the-matrix-1999 allocine=19776 filmaffinity=161026",
         {search, "/w/api.php?action=wbgetentities&ids=Q83495&props=claims&format=json"}},
        {"a known item", ImportKind::Series, {{"wikidata", "Q23572"}, {"imdb", "tt0944947"}},
         "wikidata=Q23572 tmdb_tv=1399 imdb=tt0944947 tvdb=121361 trakt=game-of-thrones allocine=7157",
         {"/w/api.php?action=wbgetentities&ids=Q23572&props=claims&format=json"}},
        {"nothing to search", ImportKind::Series, {{"tmdb", "1399"}}, "", {}},
        {"refused by Wikidata", ImportKind::Movie, {{"imdb", "tt0000429"}}, "!Wikidata answered 429", {"*"}},
        {"redirected", ImportKind::Movie, {{"imdb", "tt0000001"}}, "wikidata=Q11424 imdb=tt0000001", {"*", "*"}},
        {"missing", ImportKind::Movie, {{"imdb", "tt0000002"}}, "", {"*", "*"}},
        {"two hits", ImportKind::Movie, {{"imdb", "tt0000014"}}, "", {"*"}},
        {"not JSON", ImportKind::Movie, {{"imdb", "tt0000012"}}, "!unexpected answer: ", {"*"}},
        {"server error", ImportKind::Movie, {{"imdb", "tt0000500"}}, "!Wikidata answered 500", {"*"}},
        {"cut body", ImportKind::Movie, {{"imdb", "tt0000011"}}, "!", {"*"}},
        {"not UTF-8", ImportKind::Movie, {{"imdb", "tt0000013"}}, "!invalid utf-8 sequence at byte 31", {"*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = host->call_links("wikidata", {c.kind, c.ids});
        if (c.expected.rfind("!", 0) == 0) {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().message().find(c.expected.substr(1)), std::string::npos) << r.error().message();
        } else {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(ids_of(*r), c.expected);
        }
        // The host and the fake are shared by all cases, so the recorded requests are taken in
        // each round; left there, they would be counted in the next case.
        const auto requests = api.take_requests();
        // Has to stop the test on a mismatch, since the loop indexes c.paths by the number of
        // requests.
        ASSERT_EQ(requests.size(), c.paths.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (c.paths[i] != "*") EXPECT_EQ(requests[i]["path"], c.paths[i]);
            EXPECT_EQ(requests[i]["userAgent"], "Reelhaven/0.9.0-beta.19");
            EXPECT_EQ(requests[i]["accept"], "application/json");
        }
    }
}

TEST(WikidataRuntime, ModuleImportsAndExports) {
    std::string dump;
    ASSERT_EQ(test_support::run({"wasm-objdump", "-x", RVH_WIKIDATA_WASM}, "/", &dump), 0);
    std::set<std::string> modules, exports;
    std::istringstream in(dump);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        // Section headings start in the first column and entries are indented. A heading such as
        // "Import[5]:" is cut at the bracket to "Import", which then holds for the lines below it.
        if (!line.empty() && line[0] != ' ') section = line.substr(0, line.find('['));
        const auto arrow = line.find(" <- ");
        // From " <- rvh.name" this takes the text between the arrow and the first dot after it,
        // "rvh". Many imports of one module collapse into one entry of the set.
        if (section == "Import" && arrow != std::string::npos)
            modules.insert(line.substr(arrow + 4, line.find('.', arrow) - arrow - 4));
        const auto to = line.find(" -> \"");
        if (section == "Export" && to != std::string::npos)
            exports.insert(line.substr(to + 5, line.rfind('"') - to - 5));
    }
    // Both sets are compared whole, so a new import module or an additional export fails the test
    // until it is listed here.
    EXPECT_EQ(modules, (std::set<std::string>{"rvh", "wasi_snapshot_preview1"}));
    EXPECT_EQ(exports, (std::set<std::string>{"memory", "links", "_initialize"}));
}

TEST(WikidataRuntime, ASlowAnswerEndsAtTheTimeLimit) {
    FakeWikidata api;  // answers the slow search after 3 s
    ASSERT_GT(api.port, 0);
    // Takes the first built-in package by position, so the Wikidata module has to stay at the
    // front of that list.
    const auto& b = built_in_packages()[0];
    // The instance is created directly, without ExtensionHost, so that the test can set its own
    // time limit. The address, the configuration and the certificate authority of the fake are
    // then given by hand.
    ModuleSpec spec;
    spec.module = Bytes(b.module.begin(), b.module.end());
    spec.allowed_hosts = {"127.0.0.1"};
    spec.configuration = {{"api_url", api.api()}, {"user_agent", "Reelhaven/test"}};
    spec.trusted_ca_file = api.ca();
    spec.wasi = false;
    // One second is well under the three the fake waits, so the limit ends the call first. Keep a
    // clear gap between the two when changing either.
    spec.time_limit = std::chrono::milliseconds(1000);
    auto instance = Instance::create(std::move(spec));
    ASSERT_TRUE(instance) << instance.error();
    // The id tt0000010 is the one the fake answers late; another id would not reach the time
    // limit.
    const std::string request = R"({"kind":"movie","ids":[{"provider":"imdb","value":"tt0000010"}]})";
    auto r = (*instance)->call("links", Bytes(request.begin(), request.end()));
    ASSERT_FALSE(r);
    // Compares the exact text, so a refused host or a failed TLS connection cannot pass for a
    // timeout.
    EXPECT_EQ(r.error(), kTimeLimitText);
}
