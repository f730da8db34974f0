// Diary, watchlist and statistics commands through the dispatcher: the answers as JSON text, and the
// diary walked page by page through the commands in both directions.
#include <algorithm>

#include <gtest/gtest.h>

#include "catalog_core/kept/collection_census.hpp"
#include "commands_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;

// Builds the expected movie card as text, with the keys in the order the answers write them,
// because the comparisons are made on whole strings. The year is passed as JSON text and goes in
// without quotes; the title serves as original title too and isn't escaped, so it must hold no
// quotes.
std::string card(int n, const std::string& title, const std::string& year, int editions, bool watched) {
    return R"({"id":")" + id(n) + R"(","kind":"movie","title":")" + title + R"(","originalTitle":")" + title +
           R"(","year":)" + year + R"(,"editionCount":)" + std::to_string(editions) + R"(,"watched":)" +
           (watched ? "true" : "false") +
           R"(,"liked":false,"lent":false,"outsideCollection":false,"poster":null,"matchedTitle":null})";
}

class DiaryCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        save_movie(1, "Alien",
                   R"("year":1979,"runtimeMin":117,"viewings":[{"id":")" + id(101) +
                       R"(","watchedOn":"2024-05-10","rating":8,"notes":"Still scary"},{"id":")" + id(102) +
                       R"(","watchedOn":"2023"}])");
        // Both watchlist entries carry the same day and differ in addedAt, so the later stamp
        // decides between them: Zelig's 1717300000000 comes before Brazil's 1717200000000. Brazil
        // has no runtime, which puts it behind Zelig's 79 minutes in the runtime order.
        save_movie(3, "Brazil", R"("year":1985,"watchlist":{"addedOn":"2024-06-01","addedAt":1717200000000})");
        save_movie(4, "Zelig", R"("year":1983,"runtimeMin":79,"watchlist":{"addedOn":"2024-06-01","addedAt":1717300000000})");
        save_edition(2, 1,
                     R"("label":"Steelbook","purchaseDate":"2024-03","purchasePriceCents":1999,"currency":"EUR","store":"Shop")");
    }
};

// The diary answers newest first unless asked otherwise. With limit 1 it gives the 2024 viewing
// and a cursor made of that entry's date, position and id; sent back as after, the cursor
// continues with the 2023 one. Groups and years come with the first page and are null on the next.
// For the year 2025 entries and groups are empty, while the years still count both viewings.
TEST_F(DiaryCommands, Answers) {
    const std::string alien = card(1, "Alien", "1979", 1, true);
    struct Case {
        std::string command, args, reply;
    };
    // For a single year the periods are its twelve months, with zeros where nothing happened;
    // without a year they are the years themselves. Minutes add the runtime per viewing, 2 × 117 =
    // 234 over both. The average is 8.0 because the unrated 2023 viewing is left out, and the 8
    // falls into the eighth place of the ratings, at index 7.
    const Case cases[] = {
        {"watchlist", R"({"sort":"added","titleLanguage":""})",
         R"(ok [{"workId":")" + id(4) + R"(","addedOn":"2024-06-01","edition":null},{"workId":")" + id(3) +
             R"(","addedOn":"2024-06-01","edition":null}])"},
        {"watchlist", R"({"sort":"runtime","titleLanguage":"fr"})",
         R"(ok [{"workId":")" + id(4) + R"(","addedOn":"2024-06-01","edition":null},{"workId":")" + id(3) +
             R"(","addedOn":"2024-06-01","edition":null}])"},
        {"diary", R"({"query":{},"titleLanguage":"","limit":1})",
         R"(ok {"entries":[{"viewing":{"id":")" + id(101) +
             R"(","watchedOn":"2024-05-10","editionId":null,"rating":8,"notes":"Still scary"},"work":)" + alien +
             R"(,"edition":null,"number":2}],"next":{"watchedOn":"2024-05-10","position":1,"id":")" + id(101) +
             R"("},"groups":[{"key":"2023","count":1},{"key":"2024-05","count":1}],"years":[{"key":"2023","count":1},{"key":"2024","count":1}]})"},
        {"diary",
         R"({"query":{},"titleLanguage":"","limit":5,"after":{"watchedOn":"2024-05-10","position":1,"id":")" + id(101) + R"("}})",
         R"(ok {"entries":[{"viewing":{"id":")" + id(102) +
             R"(","watchedOn":"2023","editionId":null,"rating":null,"notes":null},"work":)" + alien +
             R"(,"edition":null,"number":1}],"next":null,"groups":null,"years":null})"},
        {"diary", R"({"query":{"year":"2025"},"titleLanguage":"","limit":0})",
         R"(ok {"entries":[],"next":null,"groups":[],"years":[{"key":"2023","count":1},{"key":"2024","count":1}]})"},
        {"statistics", R"({"year":2024,"titleLanguage":""})",
         R"(ok {"years":[2024,2023],"purchases":{"editions":1,"priced":1,"totals":[{"currency":"EUR","cents":1999}],)"
         R"("averages":[{"currency":"EUR","cents":1999}],"periods":[{"period":"2024-01","editions":0,"cents":0},)"
         R"({"period":"2024-02","editions":0,"cents":0},{"period":"2024-03","editions":1,"cents":1999},)"
         R"({"period":"2024-04","editions":0,"cents":0},{"period":"2024-05","editions":0,"cents":0},)"
         R"({"period":"2024-06","editions":0,"cents":0},{"period":"2024-07","editions":0,"cents":0},)"
         R"({"period":"2024-08","editions":0,"cents":0},{"period":"2024-09","editions":0,"cents":0},)"
         R"({"period":"2024-10","editions":0,"cents":0},{"period":"2024-11","editions":0,"cents":0},)"
         R"({"period":"2024-12","editions":0,"cents":0}],"unknownMonth":0,"stores":[{"key":"Shop","count":1}]},)"
         R"("viewings":{"viewings":1,"minutes":117,"works":1,"liked":0,"firstTime":0,"rewatches":0,"undated":0,)"
         R"("unknownMonth":0,"averageRating":8.0,"ratings":[0,0,0,0,0,0,0,1,0,0],"periods":[{"period":"2024-01","count":0},)"
         R"({"period":"2024-02","count":0},{"period":"2024-03","count":0},{"period":"2024-04","count":0},)"
         R"({"period":"2024-05","count":1},{"period":"2024-06","count":0},{"period":"2024-07","count":0},)"
         R"({"period":"2024-08","count":0},{"period":"2024-09","count":0},{"period":"2024-10","count":0},)"
         R"({"period":"2024-11","count":0},{"period":"2024-12","count":0}],"mostWatched":[]}})"},
        {"statistics", R"({"titleLanguage":""})",
         R"(ok {"years":[2024,2023],"purchases":{"editions":1,"priced":1,"totals":[{"currency":"EUR","cents":1999}],)"
         R"("averages":[{"currency":"EUR","cents":1999}],"periods":[{"period":"2023","editions":0,"cents":0},)"
         R"({"period":"2024","editions":1,"cents":1999}],"unknownMonth":0,"stores":[{"key":"Shop","count":1}]},)"
         R"("viewings":{"viewings":2,"minutes":234,"works":1,"liked":0,"firstTime":1,"rewatches":1,"undated":0,)"
         R"("unknownMonth":0,"averageRating":8.0,"ratings":[0,0,0,0,0,0,0,1,0,0],"periods":[{"period":"2023","count":1},)"
         R"({"period":"2024","count":1}],"mostWatched":[{"work":)" + alien + R"(,"viewings":2}]}})"},
        {"collection_statistics", "{}",
         R"(ok {"works":1,"movies":1,"series":0,"editions":1,"physical":1,"digital":0,"discs":0,)"
         R"("ownerships":[{"key":"owned","count":1}],"mediums":[{"key":"Blu-ray","count":1}],"resolutions":[],)"
         R"("dynamicRanges":[],"objectAudio":[],"packagings":[],"slipcovers":0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;
    // The year after the largest 32-bit year does not overflow.
    EXPECT_EQ(call("statistics", R"({"year":2147483647,"titleLanguage":""})").substr(0, 22), R"(ok {"years":[2024,2023)");
    EXPECT_EQ(call("diary", R"({"query":{"year":"2147483647"},"titleLanguage":"","limit":5})").substr(0, 17),
              R"(ok {"entries":[],)");
}

// The page asks for the census and the statistics of all years at once, in either order: asked
// first, the statistics make the census along, and its next answer is the one kept; a year's
// statistics make none.
TEST_F(DiaryCommands, TheStatisticsOfAllYearsMakeTheCensusAlong) {
    // The census counts as kept once it occupies memory in the open database. The catalogue is
    // locked for reading just inside this lambda, so the lock is gone again before the next
    // command runs.
    const auto census_kept = [&] {
        auto held = state_->lock_catalog_for_read();
        return catalog_core::db::stats_repo::census_memory_bytes(held->database()) > 0;
    };
    // The year's statistics have to go first: after the call for all years the census would
    // already be there, and the check that a single year makes none would mean nothing.
    ASSERT_EQ(call("statistics", R"({"year":2024,"titleLanguage":""})").substr(0, 3), "ok ");
    EXPECT_FALSE(census_kept());
    ASSERT_EQ(call("statistics", R"({"titleLanguage":""})").substr(0, 3), "ok ");
    EXPECT_TRUE(census_kept());
    EXPECT_EQ(call("collection_statistics", "{}"),
              R"(ok {"works":1,"movies":1,"series":0,"editions":1,"physical":1,"digital":0,"discs":0,)"
              R"("ownerships":[{"key":"owned","count":1}],"mediums":[{"key":"Blu-ray","count":1}],"resolutions":[],)"
              R"("dynamicRanges":[],"objectAudio":[],"packagings":[],"slipcovers":0})");
}

TEST_F(DiaryCommands, PagesWalkedThroughTheCommands) {
    // Twelve more viewings over three works: dates repeat, some undated.
    const char* dates[] = {"2020", nullptr, "2021-02", "2021-02", "2021-02-03", nullptr,
                           "2022", "2022-12-31", "2021-02", "2019", "2024-05-10", nullptr};
    int k = 0;
    for (const char* on : dates) {
        // The viewings go to the works 1, 3 and 4 in turn. That spreads "2021-02" over k = 2, 3
        // and 8, so works 4, 1 and 4: equal dates occur both within one work and across two.
        const int work = (k % 3 == 0) ? 1 : (k % 3 == 1) ? 3 : 4;
        json v = {{"id", id(300 + k)}, {"watchedOn", on ? json(on) : json(nullptr)}};
        ok("add_viewing", json{{"id", id(work)}, {"viewing", v}}.dump());
        ++k;
    }
    // The reference: every viewing with its work's stored position, in the diary's ascending order.
    struct Row {
        std::optional<std::string> on;
        std::int64_t position;
        std::string id;
    };
    std::vector<Row> reference;
    for (int work : {1, 3, 4}) {
        // The position is taken from the place in the work's own list, so the reference is built
        // without asking the diary, the command under test.
        const auto viewings = ok("work_details", json{{"id", id(work)}}.dump())["work"]["viewings"];
        for (std::size_t p = 0; p < viewings.size(); ++p) {
            const auto& v = viewings[p];
            reference.push_back({v["watchedOn"].is_null() ? std::nullopt : std::optional<std::string>(v["watchedOn"]),
                                 static_cast<std::int64_t>(p), v["id"]});
        }
    }
    std::sort(reference.begin(), reference.end(), [](const Row& a, const Row& b) {
        // Undated viewings come first. Once this line is passed both dates are present or both
        // absent, and two absent ones are equal, so the next line reads the dates just when both
        // sides have one.
        if (a.on.has_value() != b.on.has_value()) return !a.on.has_value();
        // Dates compare as text, so a shorter one precedes the longer ones it begins: "2021-02"
        // before "2021-02-03", "2022" before "2022-12-31".
        if (a.on != b.on) return *a.on < *b.on;
        if (a.position != b.position) return a.position < b.position;
        return a.id < b.id;
    });
    std::vector<std::string> ascending;
    for (const auto& r : reference) ascending.push_back(r.id);
    const std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    const auto n = ascending.size();
    ASSERT_EQ(n, 14u);

    for (bool up : {true, false}) {
        // The limits sit around the total of 14: 13 leaves one entry for a second page, 14 fills a
        // page exactly, and 15 asks for more than there is. With limit 1 the cursor also has to
        // work between entries of the same date.
        for (std::size_t limit : {std::size_t{0}, std::size_t{1}, n - 1, n, n + 1}) {
            std::vector<std::string> seen;
            json after = nullptr;
            // The cap ends the walk if the cursor does not become null; a walk with limit 1 needs
            // about fourteen pages, well below 40.
            for (int pages = 0; pages < 40; ++pages) {
                const auto page = ok("diary", json{{"query", {{"ascending", up}}},
                                                   {"titleLanguage", ""},
                                                   {"after", after},
                                                   {"limit", limit}}
                                                  .dump());
                // Groups belong to the page asked without a cursor, so they are null exactly when
                // after was sent.
                EXPECT_EQ(page["groups"].is_null(), !after.is_null());
                for (const auto& e : page["entries"]) seen.push_back(e["viewing"]["id"]);
                if (page["next"].is_null()) break;
                after = page["next"];
            }
            if (limit == 0) EXPECT_TRUE(seen.empty());
            else EXPECT_EQ(seen, up ? ascending : descending) << "ascending " << up << ", limit " << limit;
        }
    }
}

} // namespace
