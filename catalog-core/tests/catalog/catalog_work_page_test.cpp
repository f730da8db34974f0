// The operations behind the work page: liked, rating and watchlist, viewings and the rating they set,
// deleting a work with its tree, and the details the page shows.
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/domain/json/writer.hpp"
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;

// Changes one work at a time through the catalogue and checks both the returned work and the
// stored rows. A new or changed viewing can also alter the personal rating, and a new one can end
// the watchlist entry; deleting a viewing alters neither. Deleting a series marks its tree and the
// editions left without a live work, and the details call then has to pass over what is deleted.
// Most tests save a work first and continue with the returned copy, because the calls find it by
// its id.
class WorkPage : public CatalogTest {};

// Each call makes a new id, so two viewings with the same day and rating are still different
// records, and a fresh one can stand for a viewing the work does not have.
Viewing viewing(std::optional<std::string> day, std::optional<std::int32_t> rating) {
    return {new_id(), std::move(day), std::nullopt, rating, std::nullopt};
}

TEST_F(WorkPage, ARatedViewingSetsThePersonalRatingUnlessARatedViewingIsLater) {
    struct Case {
        std::string name;
        std::vector<Viewing> before;
        Viewing added;
        std::optional<std::int32_t> expected;
    };
    // The added viewing sets the rating when no other rated viewing has a later date. A tie goes
    // to the added one, and no date ranks below any date. "2024-05" sorts before "2024-05-01"
    // because it is a prefix of it. In the case with an unrated viewing on 2024-06-01, only
    // 2024-05-01 is compared with 2024-05-02, so 8 wins.
    const std::vector<Case> cases = {
        {"later than the other", {viewing("2024-05-01", 6)}, viewing("2024-05-02", 8), 8},
        {"earlier than the other", {viewing("2024-05-01", 6)}, viewing("2024-04-30", 8), 6},
        {"the same day", {viewing("2024-05-01", 6)}, viewing("2024-05-01", 8), 8},
        {"a partial date sorts first", {viewing("2024-05", 6)}, viewing("2024-05-01", 8), 8},
        {"undated while another is dated", {viewing("2024-05-01", 6)}, viewing(std::nullopt, 8), 6},
        {"undated while the other is undated", {viewing(std::nullopt, 6)}, viewing(std::nullopt, 8), 8},
        {"an unrated later viewing plays no part", {viewing("2024-05-01", 6), viewing("2024-06-01", std::nullopt)},
         viewing("2024-05-02", 8), 8},
        {"an unrated viewing sets nothing", {viewing("2024-05-01", 6)}, viewing("2024-05-02", std::nullopt), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Work w = make_work(WorkKind::Movie, c.name);
        w.viewings = c.before;
        // The rating is stored up front and equals that of the earlier rated viewing, so an
        // expected 6 means the added viewing left it alone.
        w.personal_rating = 6;
        w = save(w);
        auto after = catalog().add_viewing(w.id, c.added);
        ASSERT_TRUE(after) << after.error().message();
        EXPECT_EQ(after->personal_rating, c.expected);
        EXPECT_EQ(after->viewings.size(), c.before.size() + 1);
        EXPECT_EQ(cli_one("SELECT coalesce(personal_rating, 'none') FROM work WHERE id = " + q(w.id)),
                  c.expected ? std::to_string(*c.expected) : "none");
    }
}

TEST_F(WorkPage, AViewingOnOrAfterTheDayOfTheWatchlistEntryTakesTheWorkOffIt) {
    struct Case {
        std::optional<std::string> day;
        bool stays;
    };
    // Only a full date counts. "2025" would sort after "2024-05-01" as text, yet the entry stays.
    // The padded date shows that spaces are trimmed before the comparison: with its leading space
    // it would sort before the entry's day and leave the work listed.
    const std::vector<Case> cases = {
        {"2024-05-01", false}, {"2024-06-30", false}, {" 2024-05-02 ", false},
        {"2024-04-30", true},  {"2024-05", true},     {"2025", true},         {std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day.value_or("no date"));
        Work w = make_work(WorkKind::Movie, "Listed");
        w.watchlist = WatchlistEntry{"2024-05-01", std::nullopt, std::nullopt};
        w = save(w);
        // The viewing has no rating, so leaving the watchlist does not depend on one.
        auto after = catalog().add_viewing(w.id, viewing(c.day, std::nullopt));
        ASSERT_TRUE(after) << after.error().message();
        EXPECT_EQ(after->watchlist.has_value(), c.stays);
        // Leaving the watchlist removes the row from its table; it is not kept with a mark.
        EXPECT_EQ(cli_int("SELECT count(*) FROM watchlist WHERE work_id = " + q(w.id)), c.stays ? 1 : 0);
    }
}

TEST_F(WorkPage, UpdatingAViewingKeepsItsPlaceAndTheRatingIgnoresItsOldVersion) {
    Work w = make_work(WorkKind::Movie, "Rewatched");
    const Viewing first = viewing("2024-01-01", 4), second = viewing("2024-02-01", 5), third = viewing("2024-03-01", 7);
    w.viewings = {first, second, third};
    w.personal_rating = 7;
    w = save(w);

    // The copy keeps the id, by which the stored viewing is found and replaced. It is still the
    // latest rated one, so the rating goes from 7 to 9.
    Viewing changed = third;
    changed.rating = 9;
    auto after = catalog().update_viewing(w.id, changed);
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_EQ(after->personal_rating, 9);
    ASSERT_EQ(after->viewings.size(), 3u);
    EXPECT_EQ(after->viewings[2], changed);

    // The third viewing, in March and rated 9 by now, is later than this one in February, so the 2
    // does not reach the personal rating.
    Viewing middle = second;
    middle.rating = 2;
    middle.notes = "worse";
    after = catalog().update_viewing(w.id, middle);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->personal_rating, 9);
    EXPECT_EQ(after->viewings[1], middle);

    // The day is that of the first viewing but the id is new: the lookup goes by id, and an
    // unknown one is refused instead of added.
    auto missing = catalog().update_viewing(w.id, viewing("2024-01-01", 1));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().entity(), "viewing");
}

TEST_F(WorkPage, DeletingViewingsLeavesTheRatingAndTheWatchlist) {
    Work w = make_work(WorkKind::Movie, "Once");
    const Viewing only = viewing("2024-01-01", 8);
    w.viewings = {only};
    w.personal_rating = 8;
    // The entry is dated after the viewing. Both it and the rating must outlast the deletion,
    // although no viewing is left that the 8 could come from.
    w.watchlist = WatchlistEntry{"2024-02-01", std::nullopt, std::nullopt};
    w = save(w);
    auto after = catalog().delete_viewing(w.id, only.id);
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_TRUE(after->viewings.empty());
    EXPECT_EQ(after->personal_rating, 8);
    EXPECT_TRUE(after->watchlist.has_value());

    auto again = catalog().delete_viewing(w.id, only.id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "viewing " + only.id.to_string() + " not found");
}

TEST_F(WorkPage, PersonalDataGoesThroughEveryCheckOfTheSave) {
    const Work w = movie("Plain");
    const Work other = movie("Other");
    // This edition exists but holds only the other work, so using it for the first work must fail
    // as if it were unknown.
    const Edition foreign = save(make_edition({other.id}));
    const Edition own = save(make_edition({w.id}));

    // Lets the clock pass the time of the first save; without it the strict comparison of the two
    // times could fail within one millisecond.
    tick();
    auto liked = catalog().set_liked(w.id, true);
    ASSERT_TRUE(liked);
    EXPECT_TRUE(liked->liked);
    EXPECT_GT(liked->updated_at, w.updated_at);
    EXPECT_EQ(cli_one("SELECT liked, updated_at FROM work WHERE id = " + q(w.id)),
              "1|" + std::to_string(liked->updated_at));

    auto rated = catalog().set_personal_rating(w.id, 11);
    ASSERT_FALSE(rated);
    EXPECT_EQ(rated.error().issues(), (Issues{Issue::error("personalRating", IssueCode::OutOfRange)}));
    rated = catalog().set_personal_rating(w.id, std::nullopt);
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->personal_rating, std::nullopt);

    auto listed = catalog().set_watchlist(w.id, WatchlistEntry{"2024-03-01", foreign.id, std::nullopt});
    ASSERT_FALSE(listed);
    EXPECT_EQ(path_codes(listed.error().issues()), (PathCodes{{"watchlist.editionId", "unknown_reference"}}));
    // The same call passes with an edition that holds the work, and the given time 1234 is stored
    // as it is.
    listed = catalog().set_watchlist(w.id, WatchlistEntry{"2024-03-01", own.id, 1234});
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(cli_one("SELECT added_on, edition_id, added_at FROM watchlist WHERE work_id = " + q(w.id)),
              "2024-03-01|" + own.id.to_string() + "|1234");
    ASSERT_TRUE(catalog().set_watchlist(w.id, std::nullopt));
    EXPECT_EQ(cli_int("SELECT count(*) FROM watchlist"), 0);

    Viewing seen = viewing("2024-04-01", std::nullopt);
    seen.edition_id = foreign.id;
    auto viewed = catalog().add_viewing(w.id, seen);
    ASSERT_FALSE(viewed);
    // The refused viewing is reported by its place in the work's list, which is 0 as the work has
    // no other.
    EXPECT_EQ(path_codes(viewed.error().issues()), (PathCodes{{"viewings[0].editionId", "unknown_reference"}}));

    // The viewing still names the wrong edition, yet the answer is "not_found": a missing work is
    // reported ahead of problems in the viewing.
    for (auto r : {catalog().set_liked(new_id<WorkId>(), true), catalog().add_viewing(new_id<WorkId>(), seen)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), "not_found");
    }
}

// ---- deleting a work

TEST_F(WorkPage, DeletingASeriesTakesItsTreeAndTheEditionsOnlyItHeld) {
    const Tree show = series("Show", 2, 2);
    const Work film = movie("Film");
    // The three editions differ in what remains after the deletion: this one holds a single
    // episode, the next also holds a film outside the tree, and the last holds the series itself
    // with an episode on its disc.
    const Edition only_episode = save(make_edition({show.episodes[0][0].id}));
    const Edition shared = save(make_edition({show.episodes[1][1].id, film.id}));
    Edition with_disc = make_edition({show.series.id});
    with_disc.discs = {Disc{new_id(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            {show.episodes[1][0].id}, {}}};
    with_disc = save(with_disc);

    ASSERT_TRUE(catalog().delete_work(show.series.id));
    // The time on the series row is the reference for the rest: the whole tree and both deleted
    // editions must carry exactly this value, so the deletion uses one time throughout.
    const auto t = cli_one("SELECT deleted_at FROM work WHERE id = " + q(show.series.id));
    EXPECT_EQ(cli("SELECT DISTINCT deleted_at, updated_at FROM work WHERE root_id = " + q(show.series.id)),
              std::vector<std::string>{t + "|" + t});
    // One series, two seasons and four episodes make 7. The rows stay in the table and keep their
    // root, so a deletion can still be seen there.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work WHERE root_id = " + q(show.series.id)), 7);
    EXPECT_EQ(cli("SELECT id, deleted_at FROM edition ORDER BY position"),
              (std::vector<std::string>{only_episode.id.to_string() + "|" + t, shared.id.to_string() + "|NULL",
                                        with_disc.id.to_string() + "|" + t}));
    // Disc contents are really removed, unlike works and editions, which are only marked.
    EXPECT_EQ(cli_int("SELECT count(*) FROM disc_content"), 0);
    // The box set keeps its item of the deleted episode.
    EXPECT_EQ(cli_int("SELECT count(*) FROM edition_item WHERE edition_id = " + q(shared.id)), 2);
}

TEST_F(WorkPage, DeletingAWorkThatIsNotLiveWritesNothing) {
    const Tree show = series("Half gone", 1, 1);
    // Only the series row went (older or synced data): its season and episode are still live.
    ASSERT_TRUE(db().exec("UPDATE work SET deleted_at = 5 WHERE id = " + q(show.series.id)));
    // Taken after the direct UPDATE, so that the setup is not counted as a write of the refused
    // calls.
    const auto before = writes();
    for (const WorkId& id : {show.series.id, new_id<WorkId>()}) {
        auto deleted = catalog().delete_work(id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message(), "work " + id.to_string() + " not found");
    }
    EXPECT_EQ(writes(), before);
    // The season and the episode are still live: a series already marked as deleted is refused
    // before its tree is touched.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work WHERE deleted_at IS NULL"), 2);
}

// ---- the work page

TEST_F(WorkPage, DetailsListTheOtherWorksOfTheEditionsWithTheirAncestorsOnce) {
    const Tree show = series("Show", 1, 3);
    const auto& ep = show.episodes[0];
    const Edition box = save(make_edition({ep[0].id, ep[1].id, ep[2].id}));

    auto details = catalog().work_details(ep[0].id);
    ASSERT_TRUE(details) << details.error().message();
    EXPECT_EQ(details->work.id, ep[0].id);
    EXPECT_TRUE(details->children.empty());
    ASSERT_EQ(details->editions.size(), 1u);
    EXPECT_EQ(details->editions[0].id, box.id);
    std::vector<WorkId> others;
    for (const auto& w : details->others) others.push_back(w.id);
    // Each other work of the edition is followed by its ancestors, nearest first. The second
    // episode brings in the season and the series; the third adds only itself, since both are
    // already listed. The work on the page is left out.
    EXPECT_EQ(others, (std::vector<WorkId>{ep[1].id, show.seasons[0].id, show.series.id, ep[2].id}));

    auto of_series = catalog().work_details(show.series.id);
    ASSERT_TRUE(of_series);
    std::vector<WorkId> children;
    for (const auto& w : of_series->children) children.push_back(w.id);
    // For a series the children are the whole tree below it. The box set holds three of its
    // episodes but is listed once, and no others remain because its works all belong to the tree.
    EXPECT_EQ(children, (std::vector<WorkId>{show.seasons[0].id, ep[0].id, ep[1].id, ep[2].id}));
    EXPECT_EQ(of_series->editions.size(), 1u);
    EXPECT_TRUE(of_series->others.empty());

    // A season is not treated like a series: its episodes are not listed as children, and the box
    // set that holds them does not appear.
    auto of_season = catalog().work_details(show.seasons[0].id);
    ASSERT_TRUE(of_season);
    EXPECT_TRUE(of_season->children.empty());
    EXPECT_TRUE(of_season->editions.empty());

    const std::string text = json::to_compact(*of_season);
    const std::vector<std::string> keys = {"{\"work\":", ",\"children\":[]", ",\"editions\":[]", ",\"others\":[]",
                                           ",\"artworks\":[]}"};
    // Each search starts where the last key was found, so the keys must appear in this order and
    // not just be present.
    std::size_t at = 0;
    for (const auto& key : keys) {
        const auto found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
}

TEST_F(WorkPage, DetailsSkipAnItemWhoseWorkIsDeletedInASharedBoxSet) {
    const Work kept = movie("Kept");
    const Work gone = movie("Gone");
    // The deleted film comes first in the box set, so its item has to be skipped and not end the
    // listing. The edition itself stays because the other film is live.
    const Edition box = save(make_edition({gone.id, kept.id}));
    ASSERT_TRUE(catalog().delete_work(gone.id));
    auto details = catalog().work_details(kept.id);
    ASSERT_TRUE(details) << details.error().message();
    ASSERT_EQ(details->editions.size(), 1u);
    EXPECT_EQ(details->editions[0].id, box.id);
    EXPECT_TRUE(details->others.empty());

    // The row is still in the table, but a deleted work has no page.
    auto of_gone = catalog().work_details(gone.id);
    ASSERT_FALSE(of_gone);
    EXPECT_EQ(of_gone.error().message(), "work " + gone.id.to_string() + " not found");
}

TEST_F(WorkPage, DetailsListTheWorksArtworkThenEachEditionsInOrder) {
    const Work film = movie("Film");
    const Edition first = save(make_edition({film.id}));
    const Edition second = save(make_edition({film.id}));
    // Writes the artwork straight through the repository. All entries get the same image and
    // source, so they differ only in id, owner and role.
    auto art = [&](ArtworkOwner owner, ArtworkRole role) {
        Artwork a;
        a.id = new_id<ArtworkId>();
        a.owner = owner;
        a.role = role;
        a.image = {std::string(64, 'b'), "jpg", 10, 15};
        a.source = "user";
        EXPECT_TRUE(db::artwork_repo::insert_artwork(db(), a, 1));
        return a.id;
    };
    // Artworks are inserted with owners mixed and the second edition first, so the expected order
    // cannot simply be the order of insertion.
    const auto e2 = art(ArtworkOwner::edition(second.id), ArtworkRole::CoverFront);
    const auto w1 = art(ArtworkOwner::work(film.id), ArtworkRole::Poster);
    const auto e1 = art(ArtworkOwner::edition(first.id), ArtworkRole::CoverFront);
    const auto w2 = art(ArtworkOwner::work(film.id), ArtworkRole::Backdrop);

    auto details = catalog().work_details(film.id);
    ASSERT_TRUE(details) << details.error().message();
    std::vector<ArtworkId> ids;
    for (const auto& a : details->artworks) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<ArtworkId>{w1, w2, e1, e2}));

    // Without any edition the work's own artwork must still be found.
    const Work alone = movie("Alone");
    const auto own = art(ArtworkOwner::work(alone.id), ArtworkRole::Poster);
    details = catalog().work_details(alone.id);
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->editions.empty());
    EXPECT_TRUE(details->others.empty());
    ASSERT_EQ(details->artworks.size(), 1u);
    EXPECT_EQ(details->artworks[0].id, own);
}

} // namespace
