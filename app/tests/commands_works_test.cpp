// The work commands through the dispatcher by name: argument JSON in, the exact JSON text out.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace {

using commands_test::id;

// The members of a work between "runtimeMin" and "tagIds" while they hold their defaults.
const std::string kPlain =
    R"("overview":null,"categoryId":null,"notes":null,"certification":null,"certificationCountry":null,)"
    R"("releases":[],"airDate":null,"trailerUrl":null,"aspectRatio":null,"countries":[],"studios":[],"titles":[],)"
    R"("mainTitle":null,"secondaryTitles":null,"sortAs":null,"cuts":[],"genreIds":[],"credits":[],"externalIds":[],)";
// From "personalRating" to the end, with no personal data.
const std::string kUnwatched =
    R"("personalRating":null,"liked":false,"viewings":[],"watchlist":null,"outsideCollection":false,)"
    R"("createdAt":T,"updatedAt":T})";

// The opening of a work up to the comma after "runtimeMin", so that kPlain can follow directly.
// Kind and title are put between quotes as they are, so a title must need no JSON escaping.
// Parent, number, year and runtime go in as raw JSON: "null", a bare number, or text that brings
// its own quotes.
std::string head(int n, const std::string& kind, const std::string& parent, const std::string& number,
                 const std::string& title, const std::string& year, const std::string& runtime) {
    return R"({"id":")" + id(n) + R"(","kind":")" + kind + R"(","parentId":)" + parent + R"(,"number":)" + number +
           R"(,"originalTitle":")" + title + R"(","originalLanguages":[],"originalLanguageText":null,"year":)" + year +
           R"(,"runtimeMin":)" + runtime + ",";
}

// A whole work as a reply prints it; kUnwatched closes the object that head opens. The tests
// compare text and not parsed JSON, so the pieces must keep the reply's member order. The times
// read T, which matches only replies masked by call().
std::string work(int n, const std::string& kind, const std::string& parent, const std::string& number,
                 const std::string& title, const std::string& year = "null", const std::string& runtime = "null",
                 const std::string& tags = "[]") {
    return head(n, kind, parent, number, title, year, runtime) + kPlain + R"("tagIds":)" + tags + "," + kUnwatched;
}

// An identifier with its JSON quotes, as head needs for a parent; an unquoted one would break the
// JSON.
std::string quoted(int n) { return "\"" + id(n) + "\""; }

// The inherited SetUp opens a fresh library for each test, so both tests can use the same
// identifiers.
class WorkCommands : public commands_test::Commands {};

TEST_F(WorkCommands, SaveAnswersTheStoredWorkAndItsWarnings) {
    // The whole argument object, and the whole reply including the "ok " or "rejected " that
    // call() puts in front.
    struct Case {
        std::string args, reply;
    };
    const Case cases[] = {
        // Trimmed on the way in; "imports" left out.
        {R"({"work":{"id":")" + id(1) + R"(","kind":"movie","originalTitle":"  Alien ","year":1979,"runtimeMin":117}})",
         R"(ok {"value":)" + work(1, "movie", "null", "null", "Alien", "1979", "117") + R"(,"warnings":[]})"},
        // "imports" null is the empty list; a year before cinema is only a warning.
        {R"({"work":{"id":")" + id(3) + R"(","kind":"movie","originalTitle":"Metropolis","year":1800},"imports":null})",
         R"(ok {"value":)" + work(3, "movie", "null", "null", "Metropolis", "1800") +
             R"(,"warnings":[{"path":"year","code":"out_of_range","severity":"warning"}]})"},
        {R"({"work":{"id":")" + id(4) + R"(","kind":"movie","originalTitle":"Brazil"},"imports":[]})",
         R"(ok {"value":)" + work(4, "movie", "null", "null", "Brazil") + R"(,"warnings":[]})"},
        {R"({"work":{"id":")" + id(5) + R"(","kind":"movie","originalTitle":""}})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"originalTitle\", code: Required, severity: Error }]","issues":[{"path":"originalTitle","code":"required","severity":"error"}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("save_work", c.args), c.reply) << c.args;
    // The 28 characters are "rejected " (9) and the brace with the code member (19), so the
    // message is not compared. Work 5 is the one refused above for its empty title.
    EXPECT_EQ(call("work_details", R"({"id":")" + id(5) + R"("})").substr(0, 28), R"(rejected {"code":"not_found")")
        << "nothing of a refused save is stored";
}

// The steps share one library and build on each other: movie 1 with edition 2, then series 10 with
// season 11 and episode 12. The deletes come last because the bulk changes still need work 10.
TEST_F(WorkCommands, DetailsSeriesBulkChangesAndDeletes) {
    save_movie(1, "Alien", R"("year":1979)");
    save_edition(2, 1);
    // save_movie writes "kind":"movie" first and appends this second "kind" to the same object.
    // The JSON parser keeps the last of a repeated member, so work 10 is stored as a series.
    save_movie(10, "Twin Peaks", R"("kind":"series")");

    // Seasons and episodes: kind, parent and number set by their place in the list.
    const std::string season = work(11, "season", quoted(10), "1", "Season 1");
    // The episode hangs from season 11, not from series 10.
    const std::string pilot = work(12, "episode", quoted(11), "1", "Pilot");
    // Both children are sent as "movie" with no parent or number, yet the reply shows a season and
    // an episode, each numbered 1. The reply is one flat list, the season followed by its episode.
    EXPECT_EQ(call("save_series_children",
                   R"({"seriesId":")" + id(10) + R"(","seasons":[{"season":{"id":")" + id(11) +
                       R"(","kind":"movie","originalTitle":"Season 1"},"episodes":[{"id":")" + id(12) +
                       R"(","kind":"movie","originalTitle":"Pilot"}]}]})"),
              "ok [" + season + "," + pilot + "]");
    // Work 1 is a movie, so it cannot be given seasons; it is refused even though the list is
    // empty.
    EXPECT_EQ(call("save_series_children", R"({"seriesId":")" + id(1) + R"(","seasons":[]})"),
              R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"kind\", code: Inconsistent, severity: Error }]","issues":[{"path":"kind","code":"inconsistent","severity":"error"}]})");

    // The children cover both levels in one flat list, so the pilot is there although its parent
    // is the season.
    EXPECT_EQ(call("work_details", R"({"id":")" + id(10) + R"("})"),
              R"(ok {"work":)" + work(10, "series", "null", "null", "Twin Peaks") + R"(,"children":[)" + season + "," +
                  pilot + R"(],"editions":[],"others":[],"artworks":[]})");
    // Pins every default of an edition saved with few members. The item's identifier is 502
    // because save_edition adds 500 to the edition's number.
    EXPECT_EQ(call("work_details", R"({"id":")" + id(1) + R"("})"),
              R"(ok {"work":)" + work(1, "movie", "null", "null", "Alien", "1979") +
                  R"(,"children":[],"editions":[{"id":")" + id(2) +
                  R"(","label":null,"medium":"Blu-ray","nature":"physical","form":"original","ownership":"owned",)"
                  R"("lentTo":null,"lentOn":null,"publisher":null,"country":null,"releaseDate":null,"eanUpc":null,)"
                  R"("derivedFromId":null,"bonusText":null,"notes":null,"purchaseDate":null,"purchasePriceCents":null,)"
                  R"("currency":null,"store":null,"packaging":null,"slipcover":false,"copyNumber":null,"condition":null,)"
                  R"("location":null,"onShelf":true,"items":[{"id":")" +
                  id(502) + R"(","workId":")" + id(1) +
                  R"(","cutId":null}],"discs":[],"files":[],"videoTracks":[],"audioTracks":[],"subtitleTracks":[],)"
                  R"("tagIds":[],"externalIds":[],"createdAt":T,"updatedAt":T}],"others":[],"artworks":[]})");

    // A bulk change counts the works it changed; a second time nothing changes.
    sql("INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id(20) + "', 'Cult', 1, 1)");
    const std::string bulk = R"({"ids":[")" + id(1) + R"(",")" + id(10) + R"("],"change":{"addTagIds":[")" + id(20) + R"("]}})";
    EXPECT_EQ(call("bulk_update_works", bulk), "ok 2");
    // Both works carry the tag by now, so adding it again changes neither.
    EXPECT_EQ(call("bulk_update_works", bulk), "ok 0");
    // Here the change is an array, its members told by position. Work 1 already has the tag, and
    // adding it again would answer 0 as above, so the 1 shows that the last place takes the tag
    // off.
    EXPECT_EQ(call("bulk_update_works", R"({"ids":[")" + id(1) + R"("],"change":[false,null,[],[")" + id(20) + R"("]]})"),
              "ok 1");
    // An unknown work is refused even when the change is empty, instead of being counted as 0.
    EXPECT_EQ(call("bulk_update_works", R"({"ids":[")" + id(99) + R"("],"change":{}})"),
              R"(rejected {"code":"not_found","message":"work 01900000-0000-7000-8000-000000000099 not found","issues":[]})");

    // Deleting the series takes its children; a second delete finds nothing.
    EXPECT_EQ(call("delete_work", R"({"id":")" + id(10) + R"("})"), "ok null");
    EXPECT_EQ(call("delete_work", R"({"id":")" + id(10) + R"("})"),
              R"(rejected {"code":"not_found","message":"work 01900000-0000-7000-8000-000000000010 not found","issues":[]})");
    // The episode is two levels below the deleted series, so this shows that the delete reaches
    // through the season.
    EXPECT_EQ(call("work_details", R"({"id":")" + id(12) + R"("})"),
              R"(rejected {"code":"not_found","message":"work 01900000-0000-7000-8000-000000000012 not found","issues":[]})");
}

} // namespace
