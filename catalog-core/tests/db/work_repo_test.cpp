/*
 * Checks the work repository against a database: records are built in memory, saved, and compared
 * with what loading gives back and with rows read by plain SQL. The MaximalWork fixture supplies
 * one work with its lists filled, for round trips and for finding out which rows a later save
 * writes. Smaller works serve the tests of soft deletion, the series tree, watchlist times,
 * failing input and the row readers. Editions are saved after the works they hold, since their
 * items, discs and files refer to works and cuts.
 */
#include "catalog_core/db/work_repo.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/work_index.hpp"
#include "repo_support.hpp"

using namespace catalog_core;
using namespace repo_support;
using catalog_core::db::Database;
namespace work_repo = catalog_core::db::work_repo;
namespace edition_repo = catalog_core::db::edition_repo;
using Rows = std::vector<std::string>;

namespace {

// Every list filled, both kinds of title choice, a watchlist entry with its moment.
struct MaximalWork : ::testing::Test {
    // gtest builds a new fixture for each test, so edits to the work or to the stored rows don't
    // reach another test.
    Database db = library();
    Work work;

    // Creates the rows the work points to before a test saves it; a missing genre, for one, makes
    // a save fail. No persons are added, because saving a credit creates its person.
    void SetUp() override {
        add_category(db, category_id(1), "Films");
        add_genre(db, genre_id(1), "Drama");
        add_genre(db, genre_id(2), "Comedy");
        add_tag(db, tag_id(1), "zeta");
        add_tag(db, tag_id(2), "Alpha");
        // Inserted by SQL without items, so the viewing and the watchlist entry have an edition to
        // point to while no edition holds the work.
        run_sql(db, "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES (?1, 'DVD', 'physical', 1, 1)",
                {edition_id(1)});

        Work& w = work;
        w = movie(work_id(1), "Le Fabuleux Destin d'Amélie Poulain");
        w.number = 3;
        w.original_languages = {"fr", "en"};
        w.original_language_text = "French";
        w.year = 2001;
        w.runtime_min = 122;
        w.overview = "Paris, 1997.";
        w.category_id = category_id(1);
        w.notes = "a note";
        w.certification = "PG";
        w.certification_country = "US";
        // One release has every field and the other a bare year, so full dates, partial dates and
        // nulls all have to survive the round trip.
        w.releases = {{child_id(1), "2001-04-25", "FR", ReleaseKind::Theatrical, "Paris"},
                      {child_id(2), "2001", std::nullopt, std::nullopt, std::nullopt}};
        w.air_date = "2001-04-25";
        w.trailer_url = "https://example.org/trailer";
        w.aspect_ratio = "2.39:1";
        w.countries = {"FR", "DE"};
        w.studios = {"UGC", "Victoires"};
        w.titles = {{child_id(3), "Amélie", TitleKind::Localized, "en", "US"},
                    {child_id(4), "Die fabelhafte Welt der Amélie", TitleKind::Alternative, std::nullopt, std::nullopt}};
        w.main_title = TitleChoice::title(child_id(3));
        w.secondary_titles = std::vector<TitleChoice>{TitleChoice::original(), TitleChoice::title(child_id(4))};
        w.sort_as = "Amelie";
        w.cuts = {{cut_id(1), "Theatrical", 122, std::nullopt}, {cut_id(2), "Extended", std::nullopt, "longer"}};
        w.genre_ids = {genre_id(2), genre_id(1)};
        w.credits = {{child_id(5), person_id(1), "Audrey Tautou", CreditRole::Cast, "Amélie"},
                     {child_id(6), person_id(2), "Mathieu Kassovitz", CreditRole::Cast, std::nullopt},
                     {child_id(7), person_id(3), "Jean-Pierre Jeunet", CreditRole::Director, std::nullopt}};
        // "other" may stand twice, while two entries of tmdb make a save fail.
        w.external_ids = {{"tmdb", "194", std::nullopt},
                          {"imdb", "tt0211915", "IMDb"},
                          {"other", "https://example.org/a", "fan site"},
                          {"other", "https://example.org/b", std::nullopt}};
        w.tag_ids = {tag_id(1), tag_id(2)}; // zeta, Alpha
        w.personal_rating = 9;
        w.liked = true;
        w.viewings = {{child_id(8), "2002-01-01", edition_id(1), 8, "cinema"},
                      {child_id(9), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
        w.watchlist = WatchlistEntry{"2024-05-01", edition_id(1), 1714500000000};
        w.outside_collection = true;
    }

    // Every child row of the work as stored, ids, positions and times included.
    Rows stored_children() {
        // Selecting every column lets one comparison catch a change of id, position or time.
        // Persons are read without a work filter, so one that a save adds or stamps again shows up
        // too.
        Rows out;
        const std::string id = work.id.to_string();
        for (const char* table : {"work_language", "work_release", "work_country", "work_studio", "work_title", "cut",
                                  "work_genre", "credit", "external_id", "work_tag", "viewing", "watchlist"})
            for (const auto& r : dump(db, std::string("SELECT * FROM ") + table + " WHERE work_id = ?1 ORDER BY 1, 2", {id}))
                out.push_back(std::string(table) + " " + r);
        for (const auto& r : dump(db, "SELECT * FROM person ORDER BY id")) out.push_back("person " + r);
        return out;
    }
};

} // namespace

TEST_F(MaximalWork, RoundTripsEqualExceptStoredTimesAndTagOrder) {
    save(db, work, 1000);
    Work expected = work;
    expected.created_at = 1000;
    expected.updated_at = 1000;
    expected.tag_ids = {tag_id(2), tag_id(1)}; // Alpha before zeta, whatever the case
    EXPECT_EQ(load(db, work.id), expected);
}

TEST_F(MaximalWork, ASecondIdenticalSaveKeepsEveryChildRowAndTheCreationTime) {
    save(db, work, 1000);
    const Rows first = stored_children();
    work.created_at = 5; // times in the record are never stored
    work.updated_at = 6;
    // The later time, 2000, must reach the work's updated_at alone. If the save stamped child rows
    // or persons again, the comparison with the first reading would fail.
    save(db, work, 2000);
    EXPECT_EQ(stored_children(), first);
    Work loaded = load(db, work.id);
    EXPECT_EQ(loaded.created_at, 1000);
    EXPECT_EQ(loaded.updated_at, 2000);
}

TEST_F(MaximalWork, CutsSurviveByIdAndAnEmptyListTakesTheDiscLinksWithThem) {
    save(db, work, 1000);
    // The edition refers to cuts in three places that fare differently when a cut goes: disc links
    // are rows of their own and go with it, while the item and the file stay and lose only the
    // reference.
    Edition e = edition_of(edition_id(2), {work.id});
    e.items[0].cut_id = cut_id(1);
    e.discs = {{child_id(20), "BD", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {work.id}, {cut_id(1), cut_id(2)}}};
    MediaFile f;
    f.id = child_id(21);
    f.cut_id = cut_id(2);
    e.files = {f};
    ASSERT_TRUE(edition_repo::save(db, e, 1000));

    // renamed and moved, the first cut keeps its row; the one left out goes, and so does its disc link
    work.cuts = {{cut_id(3), "Director's", 130, std::nullopt}, {cut_id(1), "Cinema", 121, std::nullopt}};
    save(db, work, 2000);
    // Cut 1 moves from position 0 to 1 under a new name, cut 3 takes position 0 and cut 2 is gone.
    // Deleting cut 1 and inserting it again would cost its disc link and the item's reference,
    // which the next checks still find.
    EXPECT_EQ(dump(db, "SELECT id, name, position FROM cut ORDER BY position"),
              (Rows{cut_id(3).to_string() + "|Director's|0", cut_id(1).to_string() + "|Cinema|1"}));
    EXPECT_EQ(dump(db, "SELECT cut_id FROM disc_cut"), Rows{cut_id(1).to_string()});
    EXPECT_EQ(dump(db, "SELECT cut_id FROM edition_item"), Rows{cut_id(1).to_string()});
    EXPECT_EQ(dump(db, "SELECT cut_id FROM media_file"), Rows{"NULL"});

    // With cut 1 gone too, the last disc link goes and the item's reference becomes null, but the
    // item row remains.
    work.cuts.clear();
    save(db, work, 3000);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM cut"), 0);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM disc_cut"), 0);
    EXPECT_EQ(dump(db, "SELECT cut_id FROM edition_item"), Rows{"NULL"});
    auto cuts = work_repo::cut_ids(db, work.id);
    ASSERT_TRUE(cuts);
    EXPECT_TRUE(cuts->empty());
}

TEST(WorkRepo, TitleChoicesGoToTheirColumnTextsAndBack) {
    const Uuid t = child_id(1);
    // A null secondary_text means that the expected text is put together in the loop, because it
    // joins the id and "original" with a comma.
    struct Case {
        std::optional<TitleChoice> main;
        std::optional<std::vector<TitleChoice>> secondary;
        const char* main_text;
        const char* secondary_text;
    };
    const std::string tid = t.to_string();
    // An absent list is stored as null and an empty one as an empty text, and the two must stay
    // apart when loaded. The third case checks that the order of the choices is kept.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "NULL", "NULL"},
        {TitleChoice::original(), std::vector<TitleChoice>{}, "original", ""},
        {TitleChoice::title(t), std::vector<TitleChoice>{TitleChoice::title(t), TitleChoice::original()}, tid.c_str(),
         nullptr},
    };
    for (const auto& c : cases) {
        auto db = library();
        Work w = movie(work_id(1), "Heat");
        w.titles = {{t, "Heat FR", TitleKind::Localized, "fr", std::nullopt}};
        w.main_title = c.main;
        w.secondary_titles = c.secondary;
        save(db, w, 1);
        const std::string secondary = c.secondary_text ? c.secondary_text : tid + ",original";
        EXPECT_EQ(dump(db, "SELECT coalesce(main_title, 'NULL'), coalesce(secondary_titles, 'NULL') FROM work"),
                  Rows{std::string(c.main_text) + "|" + secondary});
        Work loaded = load(db, w.id);
        EXPECT_EQ(loaded.main_title, c.main);
        EXPECT_EQ(loaded.secondary_titles, c.secondary);
    }

    // texts written elsewhere: unreadable pieces give nothing rather than failing the load
    auto db = library();
    save(db, movie(work_id(1), "Heat"), 1);
    // "first" is neither the word "original" nor an id, so the main choice loads as none. From the
    // list only the middle piece is dropped, and the others keep their order.
    run_sql(db, "UPDATE work SET main_title = 'first', secondary_titles = ?1", {"original,not-an-id," + tid});
    Work loaded = load(db, work_id(1));
    EXPECT_EQ(loaded.main_title, std::nullopt);
    EXPECT_EQ(loaded.secondary_titles, (std::vector<TitleChoice>{TitleChoice::original(), TitleChoice::title(t)}));
}

TEST(WorkRepo, TheWatchlistMomentStaysTheFirstOne) {
    auto db = library();
    run_sql(db, "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES (?1, 'DVD', 'physical', 1, 1)",
            {edition_id(1)});
    Work w = movie(work_id(1), "Heat");
    w.watchlist = WatchlistEntry{"2024-01-01", std::nullopt, std::nullopt};
    // The clock is read on both sides of the save and the stored moment must lie between the two
    // readings, which the save's own time, 5, would not.
    const std::int64_t before = db::now_ms();
    save(db, w, 5); // the clock, not the save's time
    const std::int64_t added = db_support::integer(db, "SELECT added_at FROM watchlist");
    EXPECT_GE(added, before);
    EXPECT_LE(added, db::now_ms());

    // Date and edition are replaced, but the 42 in the record is ignored in favour of the moment
    // already stored.
    w.watchlist = WatchlistEntry{"2024-02-02", edition_id(1), 42};
    save(db, w, 6);
    EXPECT_EQ(dump(db, "SELECT added_on, edition_id, added_at FROM watchlist"),
              Rows{"2024-02-02|" + edition_id(1).to_string() + "|" + std::to_string(added)});

    w.watchlist.reset();
    save(db, w, 7);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM watchlist"), 0);
}

TEST(WorkRepo, ACreditCreatesItsPersonButNeverRenamesOne) {
    auto db = library();
    // Person 1 exists before the save and keeps its name and times although the credit says "Bob".
    // Person 2 is unknown, so it is created with the credit's name and the save's time, 10.
    add_person(db, person_id(1), "Robert De Niro");
    Work w = movie(work_id(1), "Heat");
    w.credits = {{child_id(1), person_id(1), "Bob", CreditRole::Cast, std::nullopt},
                 {child_id(2), person_id(2), "Al Pacino", CreditRole::Cast, std::nullopt}};
    save(db, w, 10);
    EXPECT_EQ(dump(db, "SELECT name, created_at, updated_at FROM person ORDER BY id"),
              (Rows{"Robert De Niro|1|1", "Al Pacino|10|10"}));
    Work loaded = load(db, w.id);
    ASSERT_EQ(loaded.credits.size(), 2u);
    EXPECT_EQ(loaded.credits[0].person_name, "Robert De Niro");

    // the name is read at load time: a later rename shows at once
    run_sql(db, "UPDATE person SET name = 'Alfredo' WHERE id = ?1", {person_id(2)});
    EXPECT_EQ(load(db, w.id).credits[1].person_name, "Alfredo");
}

TEST(WorkRepo, ABrokenInputFailsWithTheDatabaseError) {
    struct Case {
        const char* what;
        void (*change)(Work&);
    };
    // Each change breaks one rule and leaves the rest of the record alone. Work 9 is saved
    // beforehand, so the movie with a parent fails because of its kind and not because the parent
    // is missing.
    const Case cases[] = {
        {"a language twice", [](Work& w) { w.original_languages = {"en", "en"}; }},
        {"an unknown language", [](Work& w) { w.original_languages = {"xx"}; }},
        {"two ids of one provider", [](Work& w) { w.external_ids = {{"tmdb", "1", {}}, {"tmdb", "2", {}}}; }},
        {"a movie with a parent", [](Work& w) { w.parent_id = work_id(9); }},
        {"a missing genre", [](Work& w) { w.genre_ids = {genre_id(7)}; }},
        {"a rating of 11", [](Work& w) { w.personal_rating = 11; }},
    };
    for (const auto& c : cases) {
        auto db = library();
        save(db, movie(work_id(9), "Parent"), 1);
        Work w = movie(work_id(1), "Heat");
        c.change(w);
        // A save writes the work and its lists in turn, so a late failure could leave earlier rows
        // behind. The savepoint rolls them back, and the count stays at 1 for the parent saved
        // before.
        auto r = db::with_savepoint(db, "save_work", [&] { return work_repo::save_work(db, w, 2); });
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code(), "db") << c.what;
        EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work"), 1) << c.what << ": the savepoint undoes it all";
    }
}

TEST(WorkRepo, SoftDeleteTakesTheEditionsHeldAloneAndLeavesBoxSets) {
    auto db = library();
    save(db, movie(work_id(1), "Alone"), 1);
    save(db, movie(work_id(2), "Companion"), 1);
    ASSERT_TRUE(edition_repo::save(db, edition_of(edition_id(1), {work_id(1)}), 1));
    ASSERT_TRUE(edition_repo::save(db, edition_of(edition_id(2), {work_id(1), work_id(2)}), 1));

    auto first = work_repo::soft_delete_work(db, work_id(1), 50);
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);
    // Edition 1 held nothing but the deleted work and takes the time 50 in both columns. The box
    // set isn't touched: its updated_at is still 1 and both its items remain, the deleted work's
    // included.
    EXPECT_EQ(dump(db, "SELECT id, coalesce(deleted_at, 'live'), updated_at FROM edition ORDER BY id"),
              (Rows{edition_id(1).to_string() + "|50|50", edition_id(2).to_string() + "|live|1"}));
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM edition_item WHERE edition_id = ?1", {edition_id(2)}), 2);
    // Deleting again isn't an error: the call succeeds and its value, false, says that there was
    // nothing left to delete.
    auto again = work_repo::soft_delete_work(db, work_id(1), 60);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    // The result keeps three outcomes apart: an error, success without a work, and success with
    // one. A deleted work gives the second.
    auto loaded = work_repo::load_work(db, work_id(1));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value());
    EXPECT_EQ(*work_repo::has_live_editions(db, work_id(1)), true); // the box set
    EXPECT_EQ(*work_repo::has_live_editions(db, work_id(2)), true);
}

TEST(WorkRepo, ChildrenComeNumberedFirstAndDeletedOnesStayOut) {
    auto db = library();
    save(db, movie(work_id(1), "Series"), 1);
    run_sql(db, "UPDATE work SET kind = 'series' WHERE id = ?1", {work_id(1)});
    // The seasons are saved in another order than the expected one. The deleted one has number 0,
    // which would put it first if deleted works weren't left out.
    save(db, child(work_id(2), WorkKind::Season, work_id(1), "Two", 2), 10);
    save(db, child(work_id(3), WorkKind::Season, work_id(1), "One", 1), 20);
    save(db, child(work_id(4), WorkKind::Season, work_id(1), "Specials"), 30);
    save(db, child(work_id(5), WorkKind::Season, work_id(1), "Gone", 0), 40);
    ASSERT_TRUE(work_repo::soft_delete_work(db, work_id(5), 50));
    save(db, child(work_id(6), WorkKind::Episode, work_id(3), "Pilot", 1), 60);

    auto children = work_repo::child_ids(db, work_id(1));
    ASSERT_TRUE(children);
    EXPECT_EQ(*children, (std::vector<WorkId>{work_id(3), work_id(2), work_id(4)}));
    auto all = work_repo::descendant_ids(db, work_id(1));
    ASSERT_TRUE(all);
    // The walk starts with the work itself and goes level by level: all three seasons come before
    // the episode, though it belongs to the first of them.
    EXPECT_EQ(*all, (std::vector<WorkId>{work_id(1), work_id(3), work_id(2), work_id(4), work_id(6)}));
}

TEST(WorkRepo, AWorkTakesItsParentsRoot) {
    auto db = library();
    Work series = movie(work_id(1), "Series");
    series.kind = WorkKind::Series;
    save(db, series, 1);
    save(db, child(work_id(2), WorkKind::Season, work_id(1), "S1", 1), 1);
    save(db, child(work_id(3), WorkKind::Episode, work_id(2), "E1", 1), 1);
    save(db, movie(work_id(4), "Movie"), 1);
    // A top work is its own root. The episode gets the series as root, not the season that is its
    // direct parent.
    EXPECT_EQ(dump(db, "SELECT root_id FROM work ORDER BY id"),
              (Rows{work_id(1).to_string(), work_id(1).to_string(), work_id(1).to_string(), work_id(4).to_string()}));
}

TEST(WorkRepo, ReparentingMovesTheWholeSubtreeToTheNewRoot) {
    auto db = library();
    for (int s : {1, 2}) {
        Work series = movie(work_id(s), "Series " + std::to_string(s));
        series.kind = WorkKind::Series;
        save(db, series, 1);
    }
    Work season = child(work_id(10), WorkKind::Season, work_id(1), "Season", 1);
    save(db, season, 1);
    save(db, child(work_id(11), WorkKind::Episode, work_id(10), "E1", 1), 1);
    save(db, child(work_id(12), WorkKind::Episode, work_id(10), "E2", 2), 1);
    // Setting the mark by SQL leaves root_id as it was, so the later move has to find this episode
    // although it is deleted.
    run_sql(db, "UPDATE work SET deleted_at = 5 WHERE id = ?1", {work_id(12)});
    ASSERT_TRUE(edition_repo::save(db, edition_of(edition_id(1), {work_id(11)}, "Criterion"), 1));

    // Reads the search entry of the top work, which is where the publishers of a whole tree are
    // kept.
    auto publishers = [&](int series) {
        return db_support::text(db,
                                "SELECT s.publishers FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
                                " WHERE d.work_id = ?1",
                                {work_id(series)});
    };
    EXPECT_EQ(publishers(1), "Criterion");
    EXPECT_EQ(publishers(2), "");

    // Only the season is saved, yet the roots of the works below it and the publishers of both
    // series have to follow.
    season.parent_id = work_id(2);
    save(db, season, 2);
    // deleted episodes follow too: a revived one must not come back under the old series
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work WHERE root_id = ?1", {work_id(2)}), 4);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work WHERE root_id = ?1", {work_id(1)}), 1);
    EXPECT_EQ(publishers(1), "");
    EXPECT_EQ(publishers(2), "Criterion");
    auto editions = edition_repo::work_edition_ids(db, work_id(2));
    ASSERT_TRUE(editions);
    EXPECT_EQ(*editions, std::vector<EditionId>{edition_id(1)});
}

TEST(WorkRepo, AParentCycleEndsTheWalks) {
    auto db = library();
    Work series = movie(work_id(1), "Series");
    series.kind = WorkKind::Series;
    save(db, series, 1);
    Work season = child(work_id(2), WorkKind::Season, work_id(1), "Season", 1);
    save(db, season, 1);
    save(db, child(work_id(3), WorkKind::Episode, work_id(2), "Episode", 1), 1);

    // damaged data: the season hangs under its own episode
    season.parent_id = work_id(3);
    // Season and episode are now each other's parent, so a walk that stopped only at a parentless
    // work would never end. The save must return, and the stored roots stay at work 1.
    save(db, season, 2);
    EXPECT_EQ(dump(db, "SELECT root_id FROM work ORDER BY id"),
              (Rows{work_id(1).to_string(), work_id(1).to_string(), work_id(1).to_string()}));
    auto below = work_repo::descendant_ids(db, work_id(2));
    ASSERT_TRUE(below);
    // Each work is listed once, although the season is now also a child of its own episode.
    EXPECT_EQ(*below, (std::vector<WorkId>{work_id(2), work_id(3)}));
}

TEST(WorkRepo, OutsideCollectionIsResetOnTheTopWorksOnly) {
    auto db = library();
    Work series = movie(work_id(1), "Series");
    series.kind = WorkKind::Series;
    series.outside_collection = true;
    save(db, series, 1);
    Work season = child(work_id(2), WorkKind::Season, work_id(1), "Season", 1);
    season.outside_collection = true;
    save(db, season, 1);
    Work other = movie(work_id(3), "Other");
    other.outside_collection = true;
    save(db, other, 1);

    // The season is passed in, but the flag cleared is that of its top work, the series. The
    // season's own flag and the unrelated movie's stay set, and updated_at stays 1 on all three.
    const std::vector<WorkId> ids{work_id(2)};
    ASSERT_TRUE(work_repo::reset_outside_collection(db, ids));
    EXPECT_EQ(dump(db, "SELECT outside_collection, updated_at FROM work ORDER BY id"), (Rows{"0|1", "1|1", "1|1"}));
}

TEST(WorkRepo, SmallQuestions) {
    auto db = library();
    Work w = movie(work_id(1), "Heat");
    w.cuts = {{cut_id(1), "Cinema", std::nullopt, std::nullopt}, {cut_id(2), "Long", std::nullopt, std::nullopt}};
    save(db, w, 1);
    auto cuts = work_repo::cut_ids(db, w.id);
    ASSERT_TRUE(cuts);
    std::sort(cuts->begin(), cuts->end());
    EXPECT_EQ(*cuts, (std::vector<CutId>{cut_id(1), cut_id(2)}));
    EXPECT_EQ(*work_repo::cut_work(db, cut_id(2)), w.id);
    // The star unwraps the result and leaves an optional work id, so an unknown cut is an empty
    // answer and not an error.
    EXPECT_EQ(*work_repo::cut_work(db, cut_id(9)), std::nullopt);
    EXPECT_EQ(*work_repo::has_live_editions(db, w.id), false);

    Edition e = edition_of(edition_id(1), {w.id});
    // Both the disc and the file name the work, so each of the two content tables has a row for
    // delete_contents to remove.
    e.discs = {{child_id(1), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {w.id}, {}}};
    MediaFile f;
    f.id = child_id(2);
    f.work_ids = {w.id};
    e.files = {f};
    ASSERT_TRUE(edition_repo::save(db, e, 1));
    EXPECT_EQ(*work_repo::has_live_editions(db, w.id), true);
    ASSERT_TRUE(work_repo::delete_contents(db, w.id));
    EXPECT_EQ(db_support::integer(db, "SELECT (SELECT count(*) FROM disc_content) + (SELECT count(*) FROM file_content)"), 0);
    ASSERT_TRUE(edition_repo::soft_delete_edition(db, edition_id(1), 2));
    EXPECT_EQ(*work_repo::has_live_editions(db, w.id), false);
}

// The readers work on any row with the right column names, so stored texts that the schema's checks
// would refuse can be tried too.
TEST(WorkRows, ColumnsDecodeByTheSharedRules) {
    auto db = library();
    const std::string id = child_id(1).to_string();
    // The reader gets the statement standing on its first row and finishes before the lambda
    // returns, while the statement still exists.
    auto read = [&](const std::string& sql, auto reader) {
        auto s = db.prepare_uncached(sql);
        EXPECT_TRUE(s) << s.error().message();
        EXPECT_TRUE(*s->step());
        return reader(*s);
    };
    // The kind is pasted in as SQL, so NULL is passed bare and a text brings its own quotes.
    auto release = [&](const std::string& kind) {
        return read("SELECT '" + id + "' AS id, '2001' AS released_on, NULL AS country, " + kind + " AS kind, NULL AS note",
                    work_repo::release_from_row);
    };
    auto no_kind = release("NULL");
    // A null kind is a valid absent value, whereas an unknown code fails the row and is named in
    // the message.
    ASSERT_TRUE(no_kind);
    EXPECT_EQ(no_kind->kind, std::nullopt);
    auto bogus = release("'festival'");
    ASSERT_FALSE(bogus);
    EXPECT_EQ(bogus.error().code(), "db");
    EXPECT_EQ(bogus.error().message(), "database error: unknown ReleaseKind code: festival");

    struct Case {
        std::string runtime;
        bool ok;
    };
    // 2147483647 is the largest signed 32-bit value; one more must be refused, not wrapped round
    // to a negative runtime. Null means no runtime, and a text is an error.
    for (const Case& c : {Case{"2147483647", true}, Case{"2147483648", false}, Case{"NULL", true}, Case{"'long'", false}}) {
        auto cut = read("SELECT '" + id + "' AS id, 'Cut' AS name, " + c.runtime + " AS runtime_min, NULL AS notes",
                        work_repo::cut_from_row);
        EXPECT_EQ(cut.has_value(), c.ok) << c.runtime;
    }
    auto bad_id = read("SELECT 'not-a-uuid' AS id, 'Cut' AS name, NULL AS runtime_min, NULL AS notes", work_repo::cut_from_row);
    ASSERT_FALSE(bad_id);
    EXPECT_NE(bad_id.error().message().find("UUID parsing failed"), std::string::npos);
    auto role = read("SELECT '" + id + "' AS id, '" + id + "' AS person_id, 'X' AS person_name, 'actor' AS role, NULL AS character",
                     work_repo::credit_from_row);
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error().message(), "database error: unknown CreditRole code: actor");
    // The query has no language column, and the reader reports it by name instead of taking it as
    // null.
    auto missing = read("SELECT '" + id + "' AS id, 'T' AS title, 'localized' AS kind", work_repo::title_from_row);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "database error: Invalid column name: language_code");
}

TEST(WorkRepo, ExternalIdsServeWorksAndEditionsInSavedOrder) {
    auto db = library();
    save(db, movie(work_id(1), "Heat"), 1);
    ASSERT_TRUE(edition_repo::save(db, edition_of(edition_id(1), {work_id(1)}), 1));
    // Two "other" entries stand around the imdb one, so sorting by provider or by value would give
    // another order than the saved one.
    const std::vector<ExternalId> ids{{"other", "b", std::nullopt}, {"imdb", "tt1", "x"}, {"other", "a", std::nullopt}};
    using Owner = work_repo::ExternalIdOwner;
    // Both kinds of owner go through the same calls with a plain uuid, and the enum says whether
    // it belongs to a work or an edition.
    for (auto [owner, id] : {std::pair{Owner::Work, work_id(1).uuid()}, std::pair{Owner::Edition, edition_id(1).uuid()}}) {
        auto none = work_repo::load_external_ids(db, owner, id);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());
        ASSERT_TRUE(work_repo::insert_external_ids(db, owner, id, ids));
        EXPECT_EQ(*work_repo::load_external_ids(db, owner, id), ids);
    }
    EXPECT_EQ(dump(db, "SELECT position, provider FROM edition_external_id"), (Rows{"0|other", "1|imdb", "2|other"}));
}

// A save writes a list again only when it changed: an unchanged work writes none of them, and an
// edit of one list (a value, its order, a null, one row fewer) rewrites that list alone.
TEST_F(MaximalWork, ASaveRewritesOnlyTheListsThatChanged) {
    save(db, work, 1000);
    const std::vector<std::string> tables = {"work_language", "work_release", "work_country", "work_studio",
                                             "work_title",    "work_genre",   "viewing"};
    // Temporary triggers note the table name at each insert and delete. They are created after the
    // first save, so the rows of that save aren't counted.
    std::string triggers = "CREATE TEMP TABLE written (what TEXT);";
    for (const auto& t : tables)
        triggers += "CREATE TEMP TRIGGER " + t + "_in AFTER INSERT ON main." + t + " BEGIN INSERT INTO written VALUES ('" +
                    t + "'); END; CREATE TEMP TRIGGER " + t + "_out AFTER DELETE ON main." + t +
                    " BEGIN INSERT INTO written VALUES ('" + t + "'); END;";
    ASSERT_TRUE(db.exec(triggers));
    struct Case {
        std::string name;
        std::function<void(Work&)> edit;
        std::vector<std::string> written;
    };
    // The edits add up: each case starts from the work as the earlier ones left it, and its last
    // field names the tables that this one edit may write.
    const std::vector<Case> cases = {
        {"unchanged", [](Work&) {}, {}},
        {"languages swapped", [](Work& w) { std::swap(w.original_languages[0], w.original_languages[1]); }, {"work_language"}},
        {"a release's note", [](Work& w) { w.releases[0].note = "Lyon"; }, {"work_release"}},
        {"a release's kind gone", [](Work& w) { w.releases[0].kind = std::nullopt; }, {"work_release"}},
        {"a country fewer", [](Work& w) { w.countries.pop_back(); }, {"work_country"}},
        {"a studio more", [](Work& w) { w.studios.push_back("Canal+"); }, {"work_studio"}},
        {"a title's region", [](Work& w) { w.titles[0].region = "GB"; }, {"work_title"}},
        {"genres swapped", [](Work& w) { std::swap(w.genre_ids[0], w.genre_ids[1]); }, {"work_genre"}},
        {"a viewing's rating", [](Work& w) { w.viewings[0].rating = 7; }, {"viewing"}},
        {"a viewing's edition gone", [](Work& w) { w.viewings[0].edition_id = std::nullopt; }, {"viewing"}},
        {"all studios gone", [](Work& w) { w.studios.clear(); }, {"work_studio"}},
    };
    for (const auto& c : cases) {
        run_sql(db, "DELETE FROM written");
        c.edit(work);
        save(db, work, 2000);
        const Work loaded = load(db, work.id);
        // std::tie holds references, so both works must live until the comparison is done. The
        // seven lists are those behind the seven watched tables.
        const auto lists = [](const Work& w) {
            return std::tie(w.original_languages, w.releases, w.countries, w.studios, w.titles, w.genre_ids, w.viewings);
        };
        EXPECT_TRUE(lists(loaded) == lists(work)) << c.name;
        // A rewritten list notes its table once for each row, hence the DISTINCT. An emptied list
        // shows through its deletes alone.
        EXPECT_EQ(dump(db, "SELECT DISTINCT what FROM written ORDER BY what"), Rows(c.written.begin(), c.written.end()))
            << c.name;
    }
}

TEST_F(MaximalWork, ASaveRewritesOnlyTheCreditsThatChanged) {
    save(db, work, 1000);
    // What a save writes to the credit table, row by row.
    ASSERT_TRUE(db.exec("CREATE TEMP TABLE written (what TEXT); CREATE TEMP TRIGGER credit_in AFTER INSERT ON credit"
                " BEGIN INSERT INTO written VALUES ('insert ' || new.id); END; CREATE TEMP TRIGGER credit_out"
                " AFTER DELETE ON credit BEGIN INSERT INTO written VALUES ('delete ' || old.id); END;"
                " CREATE TEMP TRIGGER credit_change AFTER UPDATE ON credit"
                " BEGIN INSERT INTO written VALUES ('update ' || new.id); END"));
    struct Case {
        std::string name;
        std::function<void(std::vector<Credit>&)> edit;
        std::vector<int> deleted; // children ids
        std::vector<int> inserted;
    };
    // These edits add up too. A swap costs both rows, because each gets a new position. Removing
    // the first of 6, 5, 7 moves the other two up, so all three are deleted and 5 and 7 inserted;
    // adding at the end moves nothing and inserts 10 alone.
    const std::vector<Case> cases = {
        {"unchanged", [](auto&) {}, {}, {}},
        {"a character", [](auto& c) { c[1].character = "Nino"; }, {6}, {6}},
        {"a role", [](auto& c) { c[2].role = CreditRole::Writer; }, {7}, {7}},
        {"another person", [](auto& c) { c[0].person_id = person_id(4), c[0].person_name = "Yolande"; }, {5}, {5}},
        {"two swapped", [](auto& c) { std::swap(c[0], c[1]); }, {5, 6}, {6, 5}},
        {"one removed", [](auto& c) { c.erase(c.begin()); }, {5, 6, 7}, {5, 7}},
        {"one added", [](auto& c) { c.push_back({child_id(10), person_id(5), "Dominique Pinon", CreditRole::Cast, "Joseph"}); },
         {}, {10}},
        {"all removed", [](auto& c) { c.clear(); }, {5, 7, 10}, {}},
    };
    for (const auto& c : cases) {
        run_sql(db, "DELETE FROM written");
        c.edit(work.credits);
        save(db, work, 2000);
        EXPECT_EQ(load(db, work.id).credits, work.credits) << c.name;
        // Both sides are sorted as text, so the order in which the save handles the rows doesn't
        // matter.
        Rows expected;
        for (int n : c.deleted) expected.push_back("delete " + child_id(n).to_string());
        for (int n : c.inserted) expected.push_back("insert " + child_id(n).to_string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dump(db, "SELECT what FROM written ORDER BY what"), expected) << c.name;
        // the search document follows the names, and stays when they stay
        const bool named = std::any_of(work.credits.begin(), work.credits.end(),
                                       [](const Credit& k) { return k.person_name == "Yolande"; });
        EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work_search WHERE work_search MATCH 'Yolande'"), named ? 1 : 0)
            << c.name;
    }
}

// A save refreshes the work's sort keys and search entry only when something they are made of was
// written: after each save they are what a refresh of their own would make them, and a save that
// changed none of it leaves them untouched (a key spoilt on purpose stays spoilt).
TEST_F(MaximalWork, ASaveRefreshesTheKeysAndEntryOnlyWhenTheirSourcesChange) {
    save(db, work, 1000);
    const std::string id = work.id.to_string();
    // The work's own keys make up the first row, with sort_title in front. The loop below relies
    // on this to look for the spoilt key and to leave that row out.
    const auto keys = [&] {
        Rows out = dump(db, "SELECT sort_title, sort_as_key FROM work WHERE id = ?1", {id});
        for (const auto& r : dump(db, "SELECT id, sort_title FROM work_title WHERE work_id = ?1 ORDER BY position", {id}))
            out.push_back(r);
        for (const auto& r : dump(db,
                                  "SELECT s.content, s.publishers FROM work_search s"
                                  " JOIN work_search_doc d ON d.doc_id = s.rowid WHERE d.work_id = ?1",
                                  {id}))
            out.push_back(r);
        return out;
    };
    struct Case {
        std::string name;
        std::function<void(Work&)> edit;
        bool refreshed;
    };
    // The edits add up here as well. Personal data, tags, genres and external ids are part of
    // neither the keys nor the entry. The first language counts because the article dropped from a
    // sort-as depends on it, and it brings a refresh even though no sort-as is set by then.
    const std::vector<Case> cases = {
        {"unchanged", [](Work&) {}, false},
        {"personal data only", [](Work& w) { w.personal_rating = 4, w.liked = false, w.viewings.pop_back(); }, false},
        {"a tag, a genre, an external id", [](Work& w) { w.tag_ids.pop_back(), w.genre_ids.pop_back(), w.external_ids.pop_back(); }, false},
        {"the original title", [](Work& w) { w.original_title = "Le Fabuleux Destin"; }, true},
        {"the year", [](Work& w) { w.year = 2002; }, true},
        {"no year", [](Work& w) { w.year = std::nullopt; }, true},
        {"the sort-as", [](Work& w) { w.sort_as = "Destin"; }, true},
        {"no sort-as", [](Work& w) { w.sort_as = std::nullopt; }, true},
        {"the first language", [](Work& w) { std::swap(w.original_languages[0], w.original_languages[1]); }, true},
        {"a title's text", [](Work& w) { w.titles[1].title = "Die Welt der Amelie"; }, true},
        {"a title's language", [](Work& w) { w.titles[0].language_code = "de"; }, true},
        {"a studio", [](Work& w) { w.studios.push_back("Canal+"); }, true},
        {"a credit's person", [](Work& w) { w.credits[0].person_id = person_id(4), w.credits[0].person_name = "Yolande"; }, true},
        {"a credit fewer", [](Work& w) { w.credits.pop_back(); }, true},
    };
    for (const auto& c : cases) {
        // No refresh would produce this text, so a key that still starts with it after the save
        // shows that the refresh was skipped.
        run_sql(db, "UPDATE work SET sort_title = 'spoilt' WHERE id = ?1", {id});
        c.edit(work);
        save(db, work, 2000);
        const Rows after = keys();
        EXPECT_EQ(after.front().starts_with("spoilt"), !c.refreshed) << c.name;
        // This refresh supplies the values to compare with. It has to come after the first
        // reading, or it would hide what the save itself did.
        ASSERT_TRUE(db::library_repo::refresh_work(db, work.id)) << c.name;
        const Rows refreshed = keys();
        // After a refreshing save the two readings agree in full. Otherwise the first row of the
        // earlier reading still holds the spoilt key, so it is left out and the title keys and the
        // search entry must agree.
        if (c.refreshed) EXPECT_EQ(after, refreshed) << c.name;
        else EXPECT_EQ(Rows(after.begin() + 1, after.end()), Rows(refreshed.begin() + 1, refreshed.end())) << c.name;
    }
}
