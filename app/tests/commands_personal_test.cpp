// Personal data commands through the dispatcher: the answers as JSON text, and the behaviour tables
// of the rating taken over from a viewing, the watchlist entry that a viewing ends, the time a work
// came onto the watchlist, and the places of viewings.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;

// Sends the commands for personal ratings, likes, viewings and watchlist entries through the
// dispatcher and checks both the replies and what stays stored. Each test saves its own works
// first, then compares either the full reply text or single fields of the parsed work. Viewing k
// of work n has the id n * 100 + k, which lets a test reach a stored viewing or add one under a
// free id. Calls inside a test can build on one another, because the library keeps what earlier
// ones saved.
class PersonalCommands : public commands_test::Commands {
protected:
    // A work with these viewings ({date or null, rating or null}) and personal rating.
    void make(int n, const std::vector<std::pair<json, json>>& viewings, json rating = nullptr, json watchlist = nullptr) {
        json w = {{"id", id(n)}, {"kind", "movie"}, {"originalTitle", "W" + std::to_string(n)}};
        // Starts as an array so that a work without viewings sends [] and not null.
        json list = json::array();
        int k = 0;
        // k counts from 1 in the order given, so three viewings of work 90 get the ids 9001, 9002
        // and 9003, whatever their dates.
        for (const auto& [on, r] : viewings) list.push_back({{"id", id(n * 100 + ++k)}, {"watchedOn", on}, {"rating", r}});
        w["viewings"] = list;
        w["personalRating"] = rating;
        w["watchlist"] = watchlist;
        ok("save_work", json{{"work", w}}.dump());
    }
    // Builds the arguments that add_viewing and update_viewing share. With a k that is already
    // stored, update_viewing replaces that viewing and add_viewing is refused as a duplicate; with
    // an unused k, add_viewing makes a new viewing and update_viewing answers not_found.
    json viewing_args(int n, int k, json on, json rating) {
        return {{"id", id(n)}, {"viewing", {{"id", id(n * 100 + k)}, {"watchedOn", on}, {"rating", rating}}}};
    }
};

// One work passes through the commands in turn, so each expected text carries the results of the
// calls before it. Comparing whole replies also pins the order of the fields and that unset ones
// are written as null or []. createdAt and updatedAt stand as T because they differ from run to
// run, while addedAt keeps the number that was sent.
TEST_F(PersonalCommands, AnswersTheWholeWorkAsStored) {
    save_movie(1, "Alien");
    const std::string tail = R"(,"overview":null,"categoryId":null,"notes":null,"certification":null,)"
                             R"("certificationCountry":null,"releases":[],"airDate":null,"trailerUrl":null,"aspectRatio":null,)"
                             R"("countries":[],"studios":[],"titles":[],"mainTitle":null,"secondaryTitles":null,"sortAs":null,)"
                             R"("cuts":[],"genreIds":[],"credits":[],"externalIds":[],"tagIds":[],)";
    const std::string head = R"(ok {"id":")" + id(1) +
                             R"(","kind":"movie","parentId":null,"number":null,"originalTitle":"Alien","originalLanguages":[],)"
                             R"("originalLanguageText":null,"year":null,"runtimeMin":null)" +
                             tail;
    EXPECT_EQ(call("set_liked", R"({"id":")" + id(1) + R"(","liked":true})"),
              head + R"("personalRating":null,"liked":true,"viewings":[],"watchlist":null,"outsideCollection":false,"createdAt":T,"updatedAt":T})");
    EXPECT_EQ(call("set_personal_rating", R"({"id":")" + id(1) + R"(","rating":7})"),
              head + R"("personalRating":7,"liked":true,"viewings":[],"watchlist":null,"outsideCollection":false,"createdAt":T,"updatedAt":T})");
    // The new viewing is the only rated one, so its 9 replaces the personal rating of 7 set just
    // before.
    EXPECT_EQ(call("add_viewing", R"({"id":")" + id(1) + R"(","viewing":{"id":")" + id(2) +
                                      R"(","watchedOn":"2024-05","rating":9,"notes":"Again"}})"),
              head + R"("personalRating":9,"liked":true,"viewings":[{"id":")" + id(2) +
                  R"(","watchedOn":"2024-05","editionId":null,"rating":9,"notes":"Again"}],"watchlist":null,"outsideCollection":false,"createdAt":T,"updatedAt":T})");
    EXPECT_EQ(call("update_viewing", R"({"id":")" + id(1) + R"(","viewing":{"id":")" + id(2) +
                                         R"(","watchedOn":" 2024-05-02 ","rating":9,"notes":"  "}})"),
              head + R"("personalRating":9,"liked":true,"viewings":[{"id":")" + id(2) +
                  R"(","watchedOn":"2024-05-02","editionId":null,"rating":9,"notes":null}],"watchlist":null,"outsideCollection":false,"createdAt":T,"updatedAt":T})")
        << "trimmed, and blank notes become none";
    // Puts the month and the notes back, since the replies below expect them in the viewing.
    ok("update_viewing", R"({"id":")" + id(1) + R"(","viewing":{"id":")" + id(2) +
                             R"(","watchedOn":"2024-05","rating":9,"notes":"Again"}})");
    // The entry is sent without an editionId and comes back with null there. The viewing already
    // stored does not keep the work off the watchlist.
    EXPECT_EQ(call("set_watchlist", R"({"id":")" + id(1) + R"(","entry":{"addedOn":"2024-06-01","addedAt":1718000000000}})"),
              head + R"("personalRating":9,"liked":true,"viewings":[{"id":")" + id(2) +
                  R"(","watchedOn":"2024-05","editionId":null,"rating":9,"notes":"Again"}],)"
                  R"("watchlist":{"addedOn":"2024-06-01","editionId":null,"addedAt":1718000000000},"outsideCollection":false,"createdAt":T,"updatedAt":T})");
    // The viewing is named here by its id alone, not by an object. The watchlist entry stays as
    // well.
    EXPECT_EQ(call("delete_viewing", R"({"id":")" + id(1) + R"(","viewing":")" + id(2) + R"("})"),
              head + R"("personalRating":9,"liked":true,"viewings":[],)"
                  R"("watchlist":{"addedOn":"2024-06-01","editionId":null,"addedAt":1718000000000},"outsideCollection":false,"createdAt":T,"updatedAt":T})")
        << "deleting a viewing leaves the rating";
    // Null and a missing rating clear it alike.
    for (const std::string cleared : {R"(,"rating":null)", ""}) {
        // Sets a rating anew in each round, so that the second form has something to clear too.
        ok("set_personal_rating", R"({"id":")" + id(1) + R"(","rating":4})");
        // The fragment goes between the closing quote of the id and the brace, giving a "rating"
        // of null in the first round and no such key in the second.
        EXPECT_TRUE(ok("set_personal_rating", R"({"id":")" + id(1) + "\"" + cleared + "}")["personalRating"].is_null());
    }
}

TEST_F(PersonalCommands, FailuresAnswerTheRecord) {
    save_movie(1, "Alien");
    // Its rating of 5 also becomes the personal rating, which the checks at the end look for.
    ok("add_viewing", viewing_args(1, 1, "2024-01-01", 5).dump());
    struct Case {
        std::string command;
        json args;
        std::string reply;
    };
    // All cases run against the same work with its one stored viewing. As each is refused, that
    // state holds for the next one, and the viewing being added is reported as viewings[1], behind
    // the stored viewings[0]. The ids in the not_found messages follow from the numbering: viewing
    // 7 of work 1 is id(107).
    const Case cases[] = {
        {"set_personal_rating", {{"id", id(1)}, {"rating", 0}},
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"personalRating\", code: OutOfRange, severity: Error }]","issues":[{"path":"personalRating","code":"out_of_range","severity":"error"}]})"},
        {"set_personal_rating", {{"id", id(1)}, {"rating", 11}},
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"personalRating\", code: OutOfRange, severity: Error }]","issues":[{"path":"personalRating","code":"out_of_range","severity":"error"}]})"},
        {"add_viewing", viewing_args(1, 1, "2024-02-02", nullptr),
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"viewings[1].id\", code: Duplicate, severity: Error }]","issues":[{"path":"viewings[1].id","code":"duplicate","severity":"error"}]})"},
        {"add_viewing", viewing_args(1, 2, "2024-13", 11),
         // The latest rating would become the personal one: all three findings.
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"personalRating\", code: OutOfRange, severity: Error }, Issue { path: \"viewings[1].watchedOn\", code: InvalidFormat, severity: Error }, Issue { path: \"viewings[1].rating\", code: OutOfRange, severity: Error }]","issues":[{"path":"personalRating","code":"out_of_range","severity":"error"},{"path":"viewings[1].watchedOn","code":"invalid_format","severity":"error"},{"path":"viewings[1].rating","code":"out_of_range","severity":"error"}]})"},
        {"set_watchlist", {{"id", id(1)}, {"entry", {{"addedOn", "2024-06"}}}},
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"watchlist.addedOn\", code: InvalidFormat, severity: Error }]","issues":[{"path":"watchlist.addedOn","code":"invalid_format","severity":"error"}]})"},
        {"update_viewing", viewing_args(1, 7, nullptr, nullptr),
         R"(rejected {"code":"not_found","message":"viewing 01900000-0000-7000-8000-000000000107 not found","issues":[]})"},
        {"delete_viewing", {{"id", id(1)}, {"viewing", id(107)}},
         R"(rejected {"code":"not_found","message":"viewing 01900000-0000-7000-8000-000000000107 not found","issues":[]})"},
        {"set_liked", {{"id", id(9)}, {"liked", true}},
         R"(rejected {"code":"not_found","message":"work 01900000-0000-7000-8000-000000000009 not found","issues":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args.dump()), c.reply) << c.command << " " << c.args;
    // Nothing of the refused changes is stored.
    const auto w = ok("work_details", json{{"id", id(1)}}.dump())["work"];
    // One viewing, the rating 5 and no watchlist entry are the state before the table ran.
    EXPECT_EQ(w["viewings"].size(), 1u);
    EXPECT_EQ(w["personalRating"], 5);
    EXPECT_TRUE(w["watchlist"].is_null());
}

// Each work starts with a personal rating of 3, so an expected 3 means the new viewing left it
// alone, and another value means its own rating was taken over.
TEST_F(PersonalCommands, TheRatingOfTheLatestRatedViewing) {
    struct Case {
        std::string name;
        std::vector<std::pair<json, json>> before; // {date, rating}
        json date, rating;                         // the new viewing
        json expected;
    };
    // A rating is taken over when no other rated viewing has a later date. A tie counts for the
    // new viewing, as the same day and the undated cases show. Undated comes before every date,
    // and a year comes before its own months: a new "2024-05" beats "2024" and gives 8, while a
    // new "2024" loses to "2024-05" and leaves 3.
    const std::vector<Case> cases = {
        {"an earlier viewing", {{"2024-02-02", 6}}, "2023-01-01", 8, 3},
        {"the same day", {{"2024-02-02", 6}}, "2024-02-02", 8, 8},
        {"a later viewing", {{"2024-02-02", 6}}, "2024-02-03", 8, 8},
        {"undated after a dated one", {{"2024-02-02", 6}}, nullptr, 8, 3},
        {"undated among undated ones", {{nullptr, 6}, {nullptr, 4}}, nullptr, 8, 8},
        {"dated after undated ones", {{nullptr, 6}}, "2020", 8, 8},
        {"unrated viewings do not count", {{"2030-01-01", nullptr}}, "2024", 8, 8},
        {"no rating changes nothing", {{"2020", 6}}, "2024", nullptr, 3},
        {"a year before its months", {{"2024", 6}}, "2024-05", 8, 8},
        {"its months after a year", {{"2024-05", 6}}, "2024", 8, 3},
        {"the first viewing", {}, "2024", 2, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        make(n, c.before, 3);
        // 50 keeps the new id clear of those that make gave out: work 5 has 501 and 502 already,
        // and the new viewing becomes 550.
        const auto w = ok("add_viewing", viewing_args(n, 50, c.date, c.rating).dump());
        EXPECT_EQ(w["personalRating"], c.expected) << c.name;
        // The viewing is stored even where its rating is not taken over.
        EXPECT_EQ(w["viewings"].size(), c.before.size() + 1) << c.name;
    }

    // Replacing a viewing looks only at the others; the list stays in date order, undated first.
    make(90, {{"2024-01-01", 6}, {"2023", 4}, {nullptr, 2}}, 6);
    // Viewing 9002 moves from 2023 to 2025, past the 2024-01-01 of 9001, so its 9 replaces the
    // personal rating of 6.
    auto w = ok("update_viewing", viewing_args(90, 2, "2025", 9).dump());
    EXPECT_EQ(w["personalRating"], 9);
    // Now 9002 falls behind 9001 again. Its 1 is not taken over, and the personal rating is not
    // worked out afresh either: that would give the 6 of 9001 instead of 9.
    w = ok("update_viewing", viewing_args(90, 2, "2022", 1).dump());
    EXPECT_EQ(w["personalRating"], 9) << "an older date leaves the rating";
    std::vector<std::string> order;
    for (const auto& v : w["viewings"]) order.push_back(v["id"]);
    // They were saved as 9001, 9002, 9003 and come back as undated, 2022, 2024-01-01.
    EXPECT_EQ(order, (std::vector<std::string>{id(9003), id(9002), id(9001)}));
    EXPECT_EQ(w["viewings"][1]["watchedOn"], "2022");
    EXPECT_EQ(w["viewings"][1]["rating"], 1);
}

TEST_F(PersonalCommands, AViewingOnOrAfterTheDayAddedEndsTheWatchlistEntry) {
    struct Case {
        json watched_on;
        // True where the entry is still there after the viewing was added.
        bool stays;
    };
    // The entry was added on 2024-05-10. Only viewings with a full date on or after that day end
    // it here. A bare year or month does not, not even the later "2025", and neither does an
    // undated viewing.
    const Case cases[] = {
        {"2024-05-10", false}, {"2024-05-11", false}, {"2025", true},
        {"2024-05-09", true},  {"2024-05", true},     {nullptr, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        // Each case needs a work of its own, because an entry that one viewing ended would be
        // missing for the next.
        make(n, {}, nullptr, {{"addedOn", "2024-05-10"}, {"addedAt", 5}});
        const auto w = ok("add_viewing", viewing_args(n, 1, c.watched_on, nullptr).dump());
        EXPECT_EQ(!w["watchlist"].is_null(), c.stays) << c.watched_on;
    }
    // Replacing a viewing never ends it.
    make(50, {{"2024-01-01", nullptr}}, nullptr, {{"addedOn", "2024-05-10"}});
    // 2024-12-31 is a full date after the day added, so the same date on a new viewing would have
    // ended the entry.
    const auto w = ok("update_viewing", viewing_args(50, 1, "2024-12-31", nullptr).dump());
    EXPECT_FALSE(w["watchlist"].is_null());
}

TEST_F(PersonalCommands, TheTimeAWorkCameOntoTheWatchlistIsKept) {
    save_movie(1, "Alien");
    const std::string edition = id(2);
    // Saved up front so that the entry can name an existing edition.
    save_edition(2, 1);
    // Tells two ways of clearing apart: a JSON null is sent as "entry": null, while an empty
    // optional leaves the key out of the arguments.
    auto entry = [&](std::optional<json> value) {
        json args = {{"id", id(1)}};
        if (value) args["entry"] = *value;
        return ok("set_watchlist", args.dump())["watchlist"];
    };
    const json first = entry(json{{"addedOn", "2024-01-01"}, {"addedAt", 111}});
    EXPECT_EQ(first, json::parse(R"({"addedOn":"2024-01-01","editionId":null,"addedAt":111})"));
    // The day and the edition are replaced, but the 222 is passed over: as long as the work stays
    // on the watchlist, the first time of 111 holds.
    const json changed = entry(json{{"addedOn", "2024-02-02"}, {"addedAt", 222}, {"editionId", edition}});
    EXPECT_EQ(changed, json::parse(R"({"addedOn":"2024-02-02","editionId":")" + edition + R"(","addedAt":111})"));
    // Leaving out the edition clears it, whereas leaving out the time keeps 111.
    EXPECT_EQ(entry(json{{"addedOn", "2024-03-03"}}),
              json::parse(R"({"addedOn":"2024-03-03","editionId":null,"addedAt":111})"));
    // Taking the work off also drops the 111, which is why the save further down gets a new time.
    EXPECT_TRUE(entry(json(nullptr)).is_null());
    EXPECT_TRUE(entry(std::nullopt).is_null()) << "absent takes it off again";
    // Back on without a time: the time of that save.
    const auto before = catalog_core::db::now_ms();
    const json again = entry(json{{"addedOn", "2024-04-04"}});
    ASSERT_TRUE(again["addedAt"].is_number_integer());
    EXPECT_GE(again["addedAt"].get<std::int64_t>(), before);
}

} // namespace
