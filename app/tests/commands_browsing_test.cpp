// Browsing commands through the dispatcher: ordered identifiers, cards, facet counts and the value
// lists, as JSON text.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;

// Two works and one edition that the cases below count on: Alien is watched and owned on disc,
// Brazil is unwatched, has no edition and carries a French title. A change here shifts the
// expected cards and the facet counts.
class BrowsingCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        // The base set-up has to run first, as the save calls need the library it prepares.
        Commands::SetUp();
        save_movie(1, "Alien", R"("year":1979,"viewings":[{"id":")" + id(101) + R"(","watchedOn":"2024"}])");
        save_movie(3, "Brazil", R"("year":1985,"titles":[{"id":")" + id(31) +
                                    R"(","title":"Ailleurs","kind":"localized","languageCode":"fr"}])");
        save_edition(2, 1, R"("label":"Steelbook","store":"Shop")");
    }
};

// Replies are compared as text, so the order of the members and the absence of spaces are part of
// what is checked, not only the values.
TEST_F(BrowsingCommands, Answers) {
    const std::string alien = R"({"id":")" + id(1) +
                              R"(","kind":"movie","title":"Alien","originalTitle":"Alien","year":1979,"editionCount":1,)"
                              R"("watched":true,"liked":false,"lent":false,"outsideCollection":false,"poster":null,"matchedTitle":null})";
    struct Case {
        std::string command, args, reply;
    };
    // The title language changes the order: without one, Alien (1) comes before Brazil (3); with
    // "fr", Brazil is listed as "Ailleurs", which sorts before "Alien", so the answer is 3, 1. A
    // query may also come as an array instead of an object. Unknown identifiers such as 9 are left
    // out of the cards without an error, and a null search equals none. matchedTitle is filled
    // when the search hit a title other than the one shown: "brazil" finds "Brazil" while the card
    // reads "Ailleurs".
    const Case cases[] = {
        {"library_ids", R"({"query":{"sort":"title","descending":false,"titleLanguage":""}})",
         R"(ok [")" + id(1) + R"(",")" + id(3) + R"("])"},
        {"library_ids", R"({"query":{"sort":"title","descending":false,"titleLanguage":"fr"}})",
         R"(ok [")" + id(3) + R"(",")" + id(1) + R"("])"},
        {"library_ids", R"({"query":["brazil",{"year":null},true,""]})", R"(ok [")" + id(3) + R"("])"},
        {"library_items", R"({"ids":[")" + id(1) + R"(",")" + id(9) + R"("],"titleLanguage":""})", "ok [" + alien + "]"},
        {"library_items", R"({"ids":[")" + id(1) + R"("],"titleLanguage":"","search":null})", "ok [" + alien + "]"},
        {"library_items", R"({"ids":[")" + id(3) + R"("],"titleLanguage":"fr","search":"brazil"})",
         R"(ok [{"id":")" + id(3) +
             R"(","kind":"movie","title":"Ailleurs","originalTitle":"Brazil","year":1985,"editionCount":0,)"
             R"("watched":false,"liked":false,"lent":false,"outsideCollection":false,"poster":null,"matchedTitle":"Brazil"}])"},
        {"library_items", R"({"ids":[],"titleLanguage":""})", "ok []"},
        {"edition_ids", R"({"query":{"sort":"purchase_date","descending":true,"titleLanguage":""}})",
         R"(ok [")" + id(2) + R"("])"},
        {"edition_cards", R"({"ids":[")" + id(2) + R"("],"titleLanguage":""})",
         R"(ok [{"id":")" + id(2) + R"(","workId":")" + id(1) +
             R"(","title":"Alien","label":"Steelbook","year":1979,"medium":"Blu-ray","form":"original","country":null,)"
             R"("ownership":"owned","works":1,"cover":null,"coverMat":null,"poster":null}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;
}

TEST_F(BrowsingCommands, FacetsOfAnEmptyScopeAndTheValueLists) {
    // Lists of free values hold only what is in use, so tags are empty and mediums has one entry,
    // while fixed sets keep their zero counts. Kinds, watch states and stars count the two works;
    // ownerships, natures and forms count the single edition. Neither work was given a rating, and
    // both are counted under star value 0.
    EXPECT_EQ(call("library_facets", R"({"scope":{}})"),
              R"(ok {"productionCountries":[],"originalLanguages":[],"genres":[],"tags":[],"mediums":[{"value":"Blu-ray","count":1}],)"
              R"("countries":[],"resolutions":[],"audioLanguages":[],"objectAudioFormats":[],"subtitleLanguages":[],)"
              R"("packagings":[],"locations":[],"publishers":[],"yearMin":1979,"yearMax":1985,)"
              R"("kinds":[{"value":"movie","count":2},{"value":"series","count":0}],)"
              R"("watchStates":[{"value":"seen","count":1},{"value":"unseen","count":1}],)"
              R"("sourceStates":[{"value":"matched","count":0},{"value":"unmatched","count":2}],)"
              R"("stars":[{"value":1,"count":0},{"value":2,"count":0},{"value":3,"count":0},{"value":4,"count":0},)"
              R"({"value":5,"count":0},{"value":0,"count":2}],"watchlist":0,"liked":0,"outsideCollection":0,)"
              R"("ownerships":[{"value":"owned","count":1},{"value":"wishlist","count":0},{"value":"lent","count":0},)"
              R"({"value":"sold","count":0}],"natures":[{"value":"physical","count":1},{"value":"digital","count":0}],)"
              R"("forms":[{"value":"original","count":1},{"value":"burned_copy","count":0},{"value":"iso","count":0},)"
              R"({"value":"disc_folder","count":0},{"value":"remux","count":0},{"value":"encode","count":0}],)"
              R"("dynamicRanges":[{"value":"sdr","count":0},{"value":"hdr10","count":0},{"value":"hdr10_plus","count":0},)"
              R"({"value":"dolby_vision","count":0},{"value":"hlg","count":0}],"threeD":0,)"
              R"("contents":[{"value":"single_work","count":1},{"value":"several_works","count":0}]})");
    // A scope with empty fields and one given as an empty array must both mean the same as each
    // other.
    EXPECT_EQ(call("library_facets", R"({"scope":{"categoryIds":[],"categoryAlone":false}})"),
              call("library_facets", R"({"scope":[]})"));

    // Twenty-four lists in their order; the catalogue's own values join the common ones.
    const auto reply = raw_call("vocabulary", "{}");
    ASSERT_TRUE(reply.ok);
    std::vector<std::string> keys;
    // The keys are read from the raw text because nlohmann::json sorts object keys by default,
    // which would lose the order under test. Each hit is the closing quote of a key that is
    // followed by a list.
    for (auto p = reply.json.find("\":["); p != std::string::npos; p = reply.json.find("\":[", p + 1)) {
        // Starting at p - 1 steps over the closing quote, so rfind lands on the opening one. For
        // {"mediums":[ the closing quote is at 9 and the opening one at 1, which gives substr(2,
        // 7), "mediums".
        const auto start = reply.json.rfind('"', p - 1);
        keys.push_back(reply.json.substr(start + 1, p - start - 1));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"mediums", "physicalMediums", "digitalMediums", "discTypes", "discRegions",
                                              "resolutions", "videoCodecs", "frameRates", "aspectRatios", "dvProfiles",
                                              "formats3d", "audioCodecs", "audioChannels", "objectAudioFormats",
                                              "subtitleFormats", "containers", "hashAlgorithms", "cutNames",
                                              "currencies", "publishers", "volumes", "studios", "stores", "locations"}));
    // No common stores are added here, so the fixture's only store is the whole list.
    EXPECT_EQ(json::parse(reply.json)["stores"], json::parse(R"(["Shop"])"));
}

// Possible duplicates: similar works and editions of a record being edited, the report, merging.
class DuplicateCommands : public commands_test::Commands {};

// Works 1 and 3 share an external identifier, works 1 and 2 share a title with years one apart,
// and editions 4 and 5 share a bar code across two works. Each kind of match can therefore be told
// from the others.
TEST_F(DuplicateCommands, SimilarRecordsTheReportAndMerging) {
    save_movie(1, "Alien", R"("year":1979,"externalIds":[{"provider":"tmdb","value":"348"}])");
    save_movie(2, "Alien", R"("year":1980)");
    save_movie(3, "The Alien", R"("year":1985,"externalIds":[{"provider":"tmdb","value":"348"}])");
    save_edition(4, 1, R"("eanUpc":"5051889012345")");
    save_edition(5, 2, R"("eanUpc":"5051889012345","label":"Box")");
    // reasons is pasted in as ready JSON, quotes included, so one argument can carry several
    // reasons.
    auto candidate = [](int n, const std::string& title, int year, const std::string& reasons, int editions) {
        return R"({"id":")" + id(n) + R"(","originalTitle":")" + title + R"(","year":)" + std::to_string(year) +
               R"(,"reasons":[)" + reasons + R"(],"movie":true,"editions":)" + std::to_string(editions) + "}";
    };
    // label is ready JSON too, which lets it be null or a quoted string. The fixed work title
    // holds before and after the merge, as works 1 and 2 are both called Alien.
    auto edition = [](int n, int work, const std::string& label) {
        return R"({"id":")" + id(n) + R"(","workId":")" + id(work) + R"(","workTitle":"Alien","label":)" + label +
               R"(,"medium":"Blu-ray","eanUpc":"5051889012345"})";
    };
    struct Case {
        std::string command, args, reply;
    };
    // Candidates with both reasons come first, then the shared identifier, then the title alone:
    // 1, 3, 2. Identifiers and bar codes made of blanks match nothing. An edition is not reported
    // as similar to itself, so asking for 4 returns only 5. The report is stricter than the
    // search: work 2 shares the title but not the year and stays out of it. Naming the kept work
    // among the gone ones is refused. After 2 is merged into 1, the edition count of work 1 goes
    // from 1 to 2 and edition 5 points to work 1.
    const Case cases[] = {
        // The work as edited, not stored: a blank-padded identifier and a year one off still match.
        {"similar_works",
         R"({"work":{"id":")" + id(9) +
             R"(","kind":"movie","originalTitle":"alien","year":1979,"externalIds":[{"provider":"tmdb","value":" 348 "}]}})",
         "ok [" + candidate(1, "Alien", 1979, R"("same_tmdb_id","same_title")", 1) + "," +
             candidate(3, "The Alien", 1985, R"("same_tmdb_id")", 0) + "," +
             candidate(2, "Alien", 1980, R"("same_title")", 1) + "]"},
        {"similar_works",
         R"({"work":{"id":")" + id(9) + R"(","kind":"movie","originalTitle":"Zardoz","externalIds":[{"provider":"tmdb","value":"  "}]}})",
         "ok []"},
        {"similar_editions",
         R"({"edition":{"id":")" + id(4) +
             R"(","medium":"DVD","nature":"physical","ownership":"owned","eanUpc":" 5051889012345 ","items":[]}})",
         "ok [" + edition(5, 2, R"("Box")") + "]"},
        {"similar_editions",
         R"({"edition":{"id":")" + id(8) + R"(","medium":"DVD","nature":"physical","ownership":"owned","eanUpc":"   ","items":[]}})",
         "ok []"},
        {"duplicate_report", "{}",
         R"(ok {"works":[[)" + candidate(1, "Alien", 1979, R"("same_tmdb_id")", 1) + "," +
             candidate(3, "The Alien", 1985, R"("same_tmdb_id")", 0) + R"(]],"editions":[[)" + edition(4, 1, "null") +
             "," + edition(5, 2, R"("Box")") + "]]}"},
        {"merge_works", R"({"kept":")" + id(1) + R"(","gone":[")" + id(1) + R"("]})",
         R"(rejected {"code":"work.merge_movies","message":"only live movies can be merged","issues":[]})"},
        {"merge_works", R"({"kept":")" + id(1) + R"(","gone":[")" + id(2) + R"("]})", "ok null"},
        // The gone work's edition now holds the kept one.
        {"duplicate_report", "{}",
         R"(ok {"works":[[)" + candidate(1, "Alien", 1979, R"("same_tmdb_id")", 2) + "," +
             candidate(3, "The Alien", 1985, R"("same_tmdb_id")", 0) + R"(]],"editions":[[)" + edition(4, 1, "null") +
             "," + edition(5, 1, R"("Box")") + "]]}"},
    };
    // The cases share one library and run in order. The last report depends on the merge before
    // it, so moving or removing a case can change later replies.
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;
}

} // namespace
