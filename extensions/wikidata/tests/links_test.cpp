// The Wikidata extension's `links` built natively over a fake guest interface: the requests it
// sends, the answers it reads and the links it gives.
#include "links.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "rvh_guest.hpp"
#include "wikidata_sites.h"

// Declared by hand because the test calls the module's exported function directly. As run() reads
// it, 0 means the output is in the fake's state and -1 means an error text is there instead.
extern "C" std::int32_t rvh_export_links();

using nlohmann::json;

namespace {

const std::string kApi = "https://api.test/w/api.php";
// The length is passed along with the pointer, so the embedded table needs no terminating zero.
const std::string kTable(reinterpret_cast<const char*>(wikidata_sites_json), wikidata_sites_json_len);

// Requests are matched as whole strings, so the parameter order here is part of what is tested.
// P345 and tt0133093 give srsearch=haswbstatement:P345=tt0133093 with the colon and equals sign
// escaped. The value goes in unescaped, so pass one that needs no escaping. A limit of 2 is enough
// to tell a single hit from an ambiguous one.
std::string search_of(const std::string& property, const std::string& value) {
    return kApi + "?action=query&list=search&srsearch=haswbstatement%3A" + property + "%3D" + value +
           "&srlimit=2&format=json";
}
std::string entity_of(const std::string& item) {
    return kApi + "?action=wbgetentities&ids=" + item + "&props=claims&format=json";
}
// Titles are json rather than strings so that a case can send a title that is a number. Starting
// from json::array() makes an empty list dump as [], where a default json would dump as null.
std::string hits(std::vector<json> titles) {
    json list = json::array();
    for (auto& t : titles) list.push_back({{"title", t}, {"ns", 0}});
    return json{{"batchcomplete", ""}, {"query", {{"search", list}}}}.dump();
}
// A null value leaves datavalue out altogether, which gives a claim that has a rank but no text.
// The type stays "string" even when a case passes an object as the value.
json claim(const std::string& rank, json value) {
    json c = {{"rank", rank}, {"mainsnak", {{"snaktype", "value"}}}};
    if (!value.is_null()) c["mainsnak"]["datavalue"] = {{"value", value}, {"type", "string"}};
    return c;
}
// Null claims drop the member, while json::object() keeps it as an empty object. The two are
// separate inputs for the reader, and the cases use both.
std::string entity(const std::string& id, json claims) {
    json e = {{"type", "item"}, {"id", id}};
    if (!claims.is_null()) e["claims"] = claims;
    return json{{"entities", {{id, e}}}}.dump();
}

struct Answer {
    int status = 200;
    std::string body;
};

// On success output is set and error stays empty; on failure it is the other way round. The urls
// are in the order sent and include those the fake answered with 404.
struct Called {
    std::optional<json> output;
    std::string error;
    std::vector<std::string> urls;
};

// Each call starts from a reset fake, so no input, configuration or error carries over from an
// earlier case. The server map is keyed by the full URL, and a configuration passed in replaces
// the default one as a whole.
Called run(const std::string& input, std::map<std::string, Answer> server,
        std::map<std::string, std::string, std::less<>> config = {{"api_url", kApi}, {"user_agent", "Reelhaven/test"}}) {
    rvh::fake::reset();
    auto& s = rvh::fake::state();
    s.input = input;
    s.config = std::move(config);
    std::vector<std::string> urls;
    s.server = [&](const std::string& url) -> rvh::HttpAnswer {
        // Recorded before the lookup, so a request the case did not foresee still appears in urls
        // although it is answered with 404 and an empty body.
        urls.push_back(url);
        auto it = server.find(url);
        if (it == server.end()) return {404, "{}", ""};
        return {it->second.status, "{}", it->second.body};
    };
    const std::int32_t rc = rvh_export_links();
    Called r;
    r.urls = urls;
    if (rc == 0) {
        // EXPECT is used because ASSERT needs a function returning void. If the output is absent,
        // value_or("null") lets the parse give a JSON null instead of reading an empty optional.
        EXPECT_TRUE(s.output);
        r.output = json::parse(s.output.value_or("null"));
    } else {
        EXPECT_EQ(rc, -1);
        r.error = s.error.value_or("<no error text>");
    }
    // The handler captures server and urls by reference and the fake's state outlives this
    // function, so it has to be dropped before those locals go.
    s.server = nullptr;
    return r;
}

// The ids keep the order given here. Several cases depend on that, for instance the one listing
// tmdb before imdb to show that the search still takes imdb.
std::string request(const std::string& kind, std::vector<std::pair<std::string, std::string>> ids) {
    json list = json::array();
    for (auto& [p, v] : ids) list.push_back({{"provider", p}, {"value", v}});
    return json{{"kind", kind}, {"ids", list}}.dump();
}

json links(std::vector<std::pair<std::string, std::string>> ids) {
    json list = json::array();
    for (auto& [p, v] : ids) list.push_back({{"provider", p}, {"value", v}});
    return {{"ids", list}};
}

// Movie and series cases share these claims, so the properties that differ by kind hold different
// values: tmdb is 603 from P4947 for a movie, while tmdb_tv is 9999 from P4983 for a series.
// Reading the wrong property shows up as a wrong number.
const json kMatrixClaims = {
    {"P345", {claim("normal", "tt0133093")}},
    {"P4947", {claim("normal", "603")}},
    {"P4983", {claim("normal", "9999")}},
    {"P12196", {claim("normal", "169")}},
    {"P4835", {claim("normal", "70")}},
    {"P1265", {claim("normal", "19776")}},
    {"P1267", {claim("normal", "223")}},
    {"P8013", {claim("normal", "movies/the-matrix-1999")}},
};

}  // namespace

TEST(WikidataLinks, WhichRequestsAreSent) {
    // The item has no claims, so a case that reaches it gives just the wikidata link and the test
    // is left with the choice of requests.
    const std::string matrix = entity("Q83495", json::object());
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> urls;
        bool empty;  // answered with no link at all
    };
    // An item id is used as it stands only when well formed: Q83495 goes straight to the entity
    // request even when listed after imdb, while q83495, "Q83495 " and Q fall back to a search. A
    // search value with a hyphen or a space is passed over for the next id, and an empty one is
    // not searched. tmdb counts for movies and tmdb_tv for series, so the wrong one of the two
    // sends nothing.
    const Case cases[] = {
        {"known item", request("movie", {{"imdb", "tt0133093"}, {"wikidata", "Q83495"}}), {entity_of("Q83495")}, false},
        {"lower-case item", request("movie", {{"wikidata", "q83495"}, {"imdb", "tt0133093"}}),
         {search_of("P345", "tt0133093"), entity_of("Q83495")}, false},
        {"item with a space", request("movie", {{"wikidata", "Q83495 "}, {"imdb", "tt0133093"}}),
         {search_of("P345", "tt0133093"), entity_of("Q83495")}, false},
        {"Q alone", request("movie", {{"wikidata", "Q"}, {"imdb", "tt0133093"}}),
         {search_of("P345", "tt0133093"), entity_of("Q83495")}, false},
        {"imdb before tmdb", request("movie", {{"tmdb", "603"}, {"imdb", "tt0133093"}}),
         {search_of("P345", "tt0133093"), entity_of("Q83495")}, false},
        {"imdb with a hyphen", request("movie", {{"imdb", "tt-01"}, {"tmdb", "603"}}),
         {search_of("P4947", "603"), entity_of("Q83495")}, false},
        {"imdb with a space", request("movie", {{"imdb", "tt 01"}, {"tmdb", "603"}}),
         {search_of("P4947", "603"), entity_of("Q83495")}, false},
        {"series by tmdb_tv", request("series", {{"tmdb_tv", "1399"}}), {search_of("P4983", "1399"), entity_of("Q83495")},
         false},
        {"series with a movie tmdb", request("series", {{"tmdb", "1399"}}), {}, true},
        {"movie with tmdb_tv", request("movie", {{"tmdb_tv", "603"}}), {}, true},
        {"nothing to search", request("movie", {{"letterboxd", "the-matrix"}, {"imdb", ""}}), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entity is on offer in every case, and each search URL the case expects gets the
        // single hit Q83495. A search under another URL would get the 404 from run().
        std::map<std::string, Answer> server = {{entity_of("Q83495"), {200, matrix}}};
        for (const auto& u : c.urls)
            if (u.find("list=search") != std::string::npos) server[u] = {200, hits({"Q83495"})};
        const Called r = run(c.input, server);
        // Must stop the test on an error, since the output read below would then be an empty
        // optional.
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.urls, c.urls);
        EXPECT_EQ(*r.output, c.empty ? links({}) : links({{"wikidata", "Q83495"}}));
    }
}

TEST(WikidataLinks, SearchAndEntityAnswers) {
    const std::string search = search_of("P345", "tt0133093");
    const std::string movie = request("movie", {{"imdb", "tt0133093"}});
    struct Case {
        const char* name;
        std::string input;
        std::map<std::string, Answer> server;
        // links({}) is an object with an empty ids array, not null, so "no link found" and "the
        // call failed" stay distinct.
        json expected;  // null when the call fails
        std::string error;
    };
    // Builds the two answers of a normal lookup, a search with one hit and then the given entity
    // body, for cases where only the entity matters.
    const auto found = [&](std::string body, std::string item = "Q83495") {
        return std::map<std::string, Answer>{{search, {200, hits({item})}}, {entity_of(item), {200, std::move(body)}}};
    };
    // An ambiguous search, a title that is no item id and a missing entity are answered with no
    // link, while a wrong status or a wrong shape is an error. For a redirect the id inside the
    // entity counts, not the key asked for. Among several entities the keys sort as text, Q1, Q10,
    // Q9; the first two are missing, so Q9 is taken. In the UTF-8 case 31 bytes up to and
    // including the Q come before the bad one, hence byte 31 counted from zero.
    const Case cases[] = {
        {"two hits", movie, {{search, {200, hits({"Q1", "Q2"})}}}, links({}), ""},
        {"no hit", movie, {{search, {200, hits({})}}}, links({}), ""},
        {"a title that is no item", movie, {{search, {200, hits({"Property:P31"})}}}, links({}), ""},
        {"a title that is no text", movie, {{search, {200, hits({31})}}}, links({}), ""},
        {"no query", movie, {{search, {200, R"({"batchcomplete":""})"}}}, nullptr, "unexpected answer: no results"},
        {"search not an array", movie, {{search, {200, R"({"query":{"search":{}}})"}}}, nullptr,
         "unexpected answer: no results"},
        {"no entities", movie, found(R"({"success":1})"), nullptr, "unexpected answer: no entities"},
        {"missing entity", movie, found(R"({"entities":{"Q83495":{"id":"Q83495","missing":""}}})"), links({}), ""},
        {"entity without an item id", movie, found(R"({"entities":{"Q83495":{"id":"L5"}}})"), links({}), ""},
        {"entity without claims", movie, found(entity("Q83495", nullptr)), links({{"wikidata", "Q83495"}}), ""},
        {"redirected entity", movie, found(R"({"entities":{"Q83495":{"id":"Q11424","claims":{}}}})"),
         links({{"wikidata", "Q11424"}}), ""},
        {"first entity by key, the missing skipped", movie,
         found(R"({"entities":{"Q9":{"id":"Q9"},"Q10":{"id":"Q10","missing":""},"Q1":{"id":"Q1","missing":""}}})"),
         links({{"wikidata", "Q9"}}), ""},
        {"status 429", movie, {{search, {429, "slow down"}}}, nullptr, "Wikidata answered 429"},
        {"status 503 on the entity", movie, {{search, {200, hits({"Q83495"})}}, {entity_of("Q83495"), {503, ""}}},
         nullptr, "Wikidata answered 503"},
        {"cut body", movie, {{search, {200, R"({"query":{"search":[{"tit)"}}}, nullptr, ""},
        {"not JSON", movie, {{search, {200, "<html>busy</html>"}}}, nullptr, ""},
        {"not UTF-8", movie, {{search, {200, "{\"query\":{\"search\":[{\"title\":\"Q\xff\"}]}}"}}}, nullptr,
         "invalid utf-8 sequence at byte 31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Called r = run(c.input, c.server);
        if (c.expected.is_null()) {
            ASSERT_FALSE(r.output);
            // An empty error in a failing case stands for a JSON syntax error. The reader words
            // the rest of that message, so just the prefix and the presence of a position are
            // checked.
            if (!c.error.empty()) {
                EXPECT_EQ(r.error, c.error);
            } else {
                EXPECT_EQ(r.error.rfind("unexpected answer: ", 0), 0u) << r.error;
                EXPECT_NE(r.error.find("line 1, column"), std::string::npos) << r.error;
            }
        } else {
            EXPECT_EQ(r.error, "");
            ASSERT_TRUE(r.output);
            EXPECT_EQ(*r.output, c.expected);
        }
    }
}

TEST(WikidataLinks, ClaimsGiveTheLinks) {
    struct Case {
        const char* name;
        const char* kind;
        json claims;
        std::vector<std::pair<std::string, std::string>> expected;  // after the wikidata link
    };
    // Within a property a preferred claim beats a normal one wherever it stands, and deprecated or
    // unranked claims do not count. A claim whose value is no text is passed over, so a normal one
    // can still win. Trimming covers Unicode spaces, and a value left empty gives no link. The
    // trakt value must start with movies/ or shows/ to match the kind, and that prefix is removed.
    // In the last two cases tmdb (P4947) comes before imdb (P345), so the links do not follow the
    // sorted keys of the claims.
    const Case cases[] = {
        {"preferred over an earlier normal", "movie", {{"P6127", {claim("normal", "A"), claim("preferred", "B")}}},
         {{"letterboxd", "B"}}},
        {"deprecated never counts", "movie", {{"P6127", {claim("deprecated", "A"), claim("normal", "B")}}},
         {{"letterboxd", "B"}}},
        {"only deprecated", "movie", {{"P6127", {claim("deprecated", "A")}}}, {}},
        {"preferred without text", "movie", {{"P6127", {claim("preferred", nullptr), claim("normal", "C")}}},
         {{"letterboxd", "C"}}},
        {"structured value", "movie", {{"P6127", {claim("preferred", {{"amount", "+1"}}), claim("normal", "D")}}},
         {{"letterboxd", "D"}}},
        {"claims not an array", "movie", {{"P6127", {{"rank", "normal"}}}}, {}},
        {"no rank", "movie", {{"P6127", {{{"mainsnak", {{"datavalue", {{"value", "E"}}}}}}}}}, {}},
        {"trimmed", "movie", {{"P6127", {claim("normal", " \u00a0the-matrix\t\u3000")}}}, {{"letterboxd", "the-matrix"}}},
        {"white space only", "movie", {{"P6127", {claim("normal", " \u2003\n")}}}, {}},
        {"trakt movie", "movie", {{"P8013", {claim("normal", "movies/the-matrix-1999")}}},
         {{"trakt", "the-matrix-1999"}}},
        {"trakt movie on a series", "series", {{"P8013", {claim("normal", "movies/the-matrix-1999")}}}, {}},
        {"trakt show", "series", {{"P8013", {claim("normal", "shows/game-of-thrones")}}}, {{"trakt", "game-of-thrones"}}},
        {"trakt prefix alone", "movie", {{"P8013", {claim("normal", "movies/")}}}, {}},
        {"trakt without prefix", "movie", {{"P8013", {claim("normal", "the-matrix-1999")}}}, {}},
        {"claims of other properties, of any shape, around one of the table", "movie",
         {{"P1000", {{"a", {1, {{"b", {nullptr, true, 2.5}}}}}}},
          {"P31", {claim("normal", "Q11424"), {{"rank", "normal"}, {"claims", {{"P6127", "nested"}}}}}},
          {"P6127", {claim("normal", "kept")}},
          {"P999", "text"},
          {"P9999", {}}},
         {{"letterboxd", "kept"}}},
        {"movie properties", "movie", kMatrixClaims,
         {{"tmdb", "603"}, {"imdb", "tt0133093"}, {"tvdb", "169"}, {"trakt", "the-matrix-1999"}, {"allocine", "19776"}}},
        {"series properties", "series", kMatrixClaims,
         {{"tmdb_tv", "9999"}, {"imdb", "tt0133093"}, {"tvdb", "70"}, {"allocine", "223"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a well-formed item id skips the search, so the entity is the one answer needed.
        const Called r = run(request(c.kind, {{"wikidata", "Q83495"}}),
                          {{entity_of("Q83495"), {200, entity("Q83495", c.claims)}}});
        ASSERT_EQ(r.error, "");
        auto expected = c.expected;
        // The item's own link comes first in every answer, so it is added here rather than
        // repeated in each case.
        expected.insert(expected.begin(), {"wikidata", "Q83495"});
        EXPECT_EQ(*r.output, links(expected));
    }
}

TEST(WikidataLinks, RequestRecordAndConfiguration) {
    const std::string input = request("movie", {{"imdb", "tt0133093"}});
    // The defaults: the public API and the bare product name.
    rvh::fake::reset();
    // The state is set up by hand because run() would put in its own configuration, and because
    // the raw request record is needed. With no configuration set, the defaults apply.
    auto& s = rvh::fake::state();
    s.input = input;
    // An empty search result ends the lookup after one request, which the size check below counts
    // on.
    s.server = [](const std::string&) { return rvh::HttpAnswer{200, "{}", hits({})}; };
    ASSERT_EQ(rvh_export_links(), 0);
    ASSERT_EQ(s.requests.size(), 1u);
    // Compared as parsed JSON, so the order of members in the record does not matter, but an extra
    // or absent header does.
    const json record = json::parse(s.requests[0]);
    EXPECT_EQ(record, json::parse(R"({"url":"https://www.wikidata.org/w/api.php?action=query&list=search&srsearch=haswbstatement%3AP345%3Dtt0133093&srlimit=2&format=json",
        "headers":{"User-Agent":"Reelhaven","Accept":"application/json"}})"));
    s.server = nullptr;

    // \xc3 opens a two-byte UTF-8 sequence that never continues, so the value is not valid text.
    // The call has to fail before any request is sent.
    const Called bad = run(input, {}, {{"api_url", kApi}, {"user_agent", "Reel\xc3"}});
    EXPECT_EQ(bad.error, "Config value is not a valid string");
    EXPECT_TRUE(bad.urls.empty());
}

TEST(WikidataLinks, RefusedRequests) {
    struct Case {
        std::string input;
        std::string needle;  // in the reader's message
    };
    const Case cases[] = {
        {"{\"kind\":\"movie\",", "line 1, column 17"},
        {"{\"kind\":\"movie\",\n\"ids\":[{\"provider\":\"imdb\"}]}", "line 2"},
        {R"({"ids":[]})", "kind"},
        {R"({"kind":"episode","ids":[]})", "kind"},
        {R"({"kind":"movie"})", "ids"},
        {R"({"kind":"movie","ids":{}})", "ids"},
        {R"({"kind":"movie","ids":[{"provider":"imdb","value":7}]})", "value"},
        {"[]", "line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Called r = run(c.input, {});
        EXPECT_FALSE(r.output);
        EXPECT_NE(r.error.find(c.needle), std::string::npos) << r.error;
        EXPECT_TRUE(r.urls.empty());
    }
    // Other members are ignored.
    const Called extra = run(R"({"kind":"movie","ids":[{"provider":"x","value":"1","label":null}],"more":1})", {});
    EXPECT_EQ(*extra.output, links({}));
}

TEST(WikidataLinks, MappingsOfTheTable) {
    const auto movie = wikidata::mappings(kTable, false);
    const auto series = wikidata::mappings(kTable, true);
    ASSERT_TRUE(movie.value && series.value);
    ASSERT_EQ(movie.value->size(), 43u);
    ASSERT_EQ(series.value->size(), 43u);
    std::vector<std::pair<wikidata::Mapping, wikidata::Mapping>> differ;
    // Pairing by index works because each entry of the table gives one mapping for both kinds. An
    // entry dropped for series would shift all later pairs. When the table grows, this bound and
    // the two sizes above change together.
    for (std::size_t i = 0; i < 43; ++i)
        if (!((*movie.value)[i] == (*series.value)[i])) differ.emplace_back((*movie.value)[i], (*series.value)[i]);
    const std::vector<std::pair<wikidata::Mapping, wikidata::Mapping>> expected = {
        {{"tmdb", "P4947"}, {"tmdb_tv", "P4983"}},
        {{"tvdb", "P12196"}, {"tvdb", "P4835"}},
        {{"allocine", "P1265"}, {"allocine", "P1267"}},
    };
    EXPECT_EQ(differ, expected);
    // The wikidata link is made from the entity's id, so a mapping for it would give the link
    // twice.
    for (const auto& m : *movie.value) EXPECT_NE(m.code, "wikidata");

    // A small table: the first pair of a code wins; a series entry without a property yields nothing.
    const std::string table = R"([{"code":"a","property":"P1"},{"code":"a","property":"P2"},
        {"code":"b","property":"P3","series":{"code":"b_tv"}},{"code":"c","property":null},{"code":"d","property":"P4","series":{"url":"x"}}])";
    // Both a entries are kept, since duplicates are not settled at this stage. b is dropped
    // because its series part names a code but no property, and it does not fall back to P3. c has
    // a null property. The series part of d has just a url, so d keeps P4.
    EXPECT_EQ(*wikidata::mappings(table, true).value, (std::vector<wikidata::Mapping>{{"a", "P1"}, {"a", "P2"}, {"d", "P4"}}));
    // Here the duplicate is settled: P1 and P2 both have a value for a, and the earlier table
    // entry gives "one".
    const auto first = wikidata::links_from_entity(
        entity("Q1", {{"P1", {claim("normal", "one")}}, {"P2", {claim("normal", "two")}}}), false, table);
    EXPECT_EQ(*first.value, (std::vector<wikidata::Link>{{"wikidata", "Q1"}, {"a", "one"}}));

    // Cut JSON, an object in place of the array and an entry without a code: each fails the whole
    // call, even though the entity itself is readable.
    for (const char* broken : {"[{\"code\":", "{}", "[{\"property\":\"P1\"}]"}) {
        const auto r = wikidata::links_from_entity(entity("Q1", json::object()), false, broken);
        EXPECT_FALSE(r.value);
        EXPECT_EQ(r.error.rfind("sites.json is wrong: ", 0), 0u) << r.error;
    }
}
