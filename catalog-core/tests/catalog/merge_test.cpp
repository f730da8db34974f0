// Merging movies: the refusals, what moves to the kept work and how it lands there, repeats in the
// list of merged works, all-or-nothing across several works, and the library read back by the
// sqlite3 program: no cut link into another work, every edition still led by an item at 0.
#include <sqlite3.h>

#include "catalog_support.hpp"

namespace {

using namespace catalog_test;

// Fixture for the merge tests. Works are set up through the catalog, with direct SQL on db() for
// rows a normal save would not leave in the wanted state. Results are then mostly read with cli,
// cli_one and cli_int, so an expectation is met by what is stored in the tables and not by what a
// catalog call returns.
class Merge : public CatalogTest {
protected:
    // Hands the Result back unjudged, for a test that expects the merge to fail; tests that need
    // it to succeed go through merged.
    Result<void> merge(const Work& kept, std::vector<WorkId> gone) { return catalog().merge_works(kept.id, gone); }
    // The ASSERT leaves this helper and not the test that called it, so after a failed merge the
    // caller's own expectations still run and will usually fail as well.
    void merged(const Work& kept, std::vector<WorkId> gone) {
        auto r = merge(kept, std::move(gone));
        ASSERT_TRUE(r) << r.error().message();
    }
    // Written into the row as given: saving would trim them.
    Work with_notes(std::string title, std::optional<std::string> notes) {
        // The work is saved without notes and the row is changed afterwards, so the returned Work
        // does not carry the notes; read them back with notes_of.
        Work w = save(make_work(WorkKind::Movie, std::move(title)));
        auto s = db().prepare_uncached("UPDATE work SET notes = ?2 WHERE id = ?1");
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void and this one returns the work.
        EXPECT_TRUE(s);
        EXPECT_TRUE(s->execute({w.id, notes}));
        return w;
    }
    // A null note comes back as the text NULL, which keeps it apart from an empty string; a
    // question mark means the query gave no value.
    std::string notes_of(const Work& w) {
        return db_support::text(db(), "SELECT coalesce(notes, 'NULL') FROM work WHERE id = ?1", {w.id}).value_or("?");
    }
    // Deletion here is a mark on the row: deleted_at is set and the row stays, so a merged work
    // can still be asked for by its id.
    bool deleted(const Work& w) { return cli_one("SELECT deleted_at IS NOT NULL FROM work WHERE id = " + q(w.id)) == "1"; }

    // Inserts the artwork row directly, so a test can pick the primary flag, the position and the
    // deleted state. The hash is the same 64 letters for each row, and rows are told apart by flag
    // and position.
    void artwork(const Work& w, bool primary, int position, bool deleted = false) {
        auto s = db().prepare_uncached(
            "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position, created_at,"
            " updated_at, deleted_at) VALUES (?1, ?2, 'poster', ?3, 'jpg', 10, 15, ?4, ?5, 1, 1, ?6)");
        ASSERT_TRUE(s);
        // Both arms of the conditional are wrapped in db::Param because an integer and a nullptr
        // have no common type for the operator to yield.
        auto done = s->execute({new_id(), w.id, std::string(64, 'a'), primary, position,
                                deleted ? db::Param(std::int64_t{2}) : db::Param(nullptr)});
        ASSERT_TRUE(done) << done.error().message();
    }

    // Every link to a cut names a cut of the same work (items) or of a work of the same edition
    // (discs, files); every edition with items has them at 0, 1, 2, ...
    void expect_sound_library() {
        EXPECT_EQ(cli("PRAGMA foreign_key_check"), (std::vector<std::string>{}));
        // The inner join drops items without a cut, so an item that names no cut passes.
        EXPECT_EQ(cli_int("SELECT count(*) FROM edition_item i JOIN cut c ON c.id = i.cut_id WHERE c.work_id != i.work_id"), 0);
        // A file has no work of its own, so its cut is checked through the edition: the cut's work
        // must be among the edition's items. A file left on a cut of the merged work fails here
        // once that work's item has gone from the edition.
        EXPECT_EQ(cli_int("SELECT count(*) FROM media_file f JOIN cut c ON c.id = f.cut_id"
                          " WHERE NOT EXISTS (SELECT 1 FROM edition_item i WHERE i.edition_id = f.edition_id"
                          " AND i.work_id = c.work_id)"),
                  0);
        EXPECT_EQ(cli_int("SELECT count(*) FROM disc_cut dc JOIN disc d ON d.id = dc.disc_id JOIN cut c ON c.id = dc.cut_id"
                          " WHERE NOT EXISTS (SELECT 1 FROM edition_item i WHERE i.edition_id = d.edition_id"
                          " AND i.work_id = c.work_id)"),
                  0);
        // For n items the lowest position must be 0 and the highest n - 1. Items at 1 and 2 fail
        // on the low end; items at 0 and 2 fail on the high end, since 2 is not 1. An edition
        // without items forms no group and is not judged.
        EXPECT_EQ(cli_int("SELECT count(*) FROM (SELECT edition_id, min(position) AS low, max(position) AS high,"
                          " count(*) AS n FROM edition_item GROUP BY edition_id)"
                          " WHERE low != 0 OR high != n - 1"),
                  0);
    }
};

TEST_F(Merge, OnlyLiveMoviesCanBeMergedAndARefusalWritesNothing) {
    const auto kept = movie("Kept");
    const auto other = movie("Other");
    const auto gone_movie = movie("Gone");
    ASSERT_TRUE(catalog().delete_work(gone_movie.id));
    const auto show = series("Show", 1, 1);
    struct Case {
        std::string label;
        WorkId kept;
        std::vector<WorkId> gone;
    };
    // The series case lists a good movie ahead of the series, so one bad entry has to refuse the
    // whole list. The last two cases turn it round: the merged work is fine and the kept one is
    // not. A list holding just the kept work counts as nothing to merge.
    const std::vector<Case> cases = {
        {"nothing to merge", kept.id, {}},
        {"the kept work itself", kept.id, {kept.id}},
        {"the kept work twice", kept.id, {kept.id, kept.id}},
        {"a series", kept.id, {other.id, show.series.id}},
        {"a season", kept.id, {show.seasons[0].id}},
        {"an episode", kept.id, {show.episodes[0][0].id}},
        {"a deleted movie", kept.id, {gone_movie.id}},
        {"an unknown work", kept.id, {new_id<WorkId>()}},
        {"a deleted kept work", gone_movie.id, {other.id}},
        {"a series kept", show.series.id, {other.id}},
    };
    // Taken after the setup has been saved, so the comparison after the loop covers the refused
    // calls alone.
    const auto before = writes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = catalog().merge_works(c.kept, c.gone);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), "work.merge_movies");
        EXPECT_EQ(r.error().message(), "only live movies can be merged");
    }
    EXPECT_EQ(writes(), before);
    // This movie was named as the work to merge in three of the refused calls, so it would be the
    // first to show a partial merge.
    EXPECT_FALSE(deleted(other));
}

TEST_F(Merge, NotesJoinOnceEvenWhenTheMergedWorkIsNamedTwice) {
    struct Case {
        std::optional<std::string> kept, gone;
        std::string expected;
    };
    // Expected joining: a blank line between two notes, and no separator when one side is null,
    // empty or just spaces. Notes are compared without their outer spaces, so " Same " and "Same"
    // count as equal, yet the kept text stays as stored, spaces included. Two nulls stay null and
    // do not become an empty string.
    const std::vector<Case> cases = {
        {"Good.", "Seen twice.", "Good.\n\nSeen twice."},
        {" Same ", "Same", " Same "},
        {"Kept", "  ", "Kept"},
        {"Kept", std::nullopt, "Kept"},
        {std::nullopt, "Gone", "Gone"},
        {"", "Gone", "Gone"},
        {std::nullopt, std::nullopt, "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each round makes a fresh pair of works, so notes joined in one round cannot leak into
        // the next although the titles repeat.
        const auto kept = with_notes("Kept", c.kept);
        const auto gone = with_notes("Gone", c.gone);
        // The kept work's id is tolerated here because another movie is in the list; the refusal
        // test shows that alone it is an error. Were repeats not dropped, the later mentions of
        // the merged work would name a movie that is already deleted.
        merged(kept, {gone.id, gone.id, kept.id, gone.id});
        EXPECT_EQ(notes_of(kept), c.expected);
        EXPECT_TRUE(deleted(gone));
        EXPECT_FALSE(deleted(kept));
    }
    // Two merged works: their notes in the order given.
    const auto kept = with_notes("Kept", "K");
    const auto first = with_notes("First", "F");
    const auto second = with_notes("Second", "S");
    // The first mention of a work sets its place: second, first, second is treated as second,
    // first, giving K, S, F.
    merged(kept, {second.id, first.id, second.id});
    EXPECT_EQ(notes_of(kept), "K\n\nS\n\nF");
}

TEST_F(Merge, PersonalFieldsFillWhatTheKeptWorkLacks) {
    const CategoryId drama = category("Drama"), comedy = category("Comedy");
    struct Case {
        std::string label;
        Work kept, gone;
        std::string expected; // rating|liked|outside|category|sort_as
    };
    auto work = [](std::optional<std::int32_t> rating, bool liked, bool outside, std::optional<CategoryId> cat,
                   std::optional<std::string> sort_as) {
        Work w = make_work(WorkKind::Movie, "W");
        w.personal_rating = rating;
        w.liked = liked;
        w.outside_collection = outside;
        w.category_id = cat;
        w.sort_as = std::move(sort_as);
        return w;
    };
    // Rating, category and sort title come from the merged work where the kept one has none: 8
    // stays over 3, while a missing rating becomes 3. Liked is true if either work is liked.
    // Outside the collection stays true just when both are outside, so one owned copy is enough to
    // give 0.
    const std::vector<Case> cases = {
        {"kept has everything", work(8, false, false, drama, "K"), work(3, true, true, comedy, "G"),
         "8|1|0|" + drama.to_string() + "|K"},
        {"kept has nothing", work(std::nullopt, false, true, std::nullopt, std::nullopt), work(3, true, false, comedy, "G"),
         "3|1|0|" + comedy.to_string() + "|G"},
        {"both outside the collection", work(std::nullopt, true, true, std::nullopt, std::nullopt),
         work(std::nullopt, false, true, std::nullopt, std::nullopt), "NULL|1|1|NULL|NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto kept = save(c.kept);
        const auto gone = save(c.gone);
        // Stands between the saves and the merge because the last check wants updated_at strictly
        // greater than the value from the save.
        tick();
        merged(kept, {gone.id});
        // In SQL, joining text with a NULL makes the whole result NULL, so the nullable columns go
        // through coalesce; otherwise one missing field would hide all the others.
        EXPECT_EQ(cli_one("SELECT coalesce(personal_rating, 'NULL') || '|' || liked || '|' || outside_collection || '|' ||"
                          " coalesce(category_id, 'NULL') || '|' || coalesce(sort_as, 'NULL') FROM work WHERE id = " +
                          q(kept.id)),
                  c.expected);
        EXPECT_GT(cli_int("SELECT updated_at FROM work WHERE id = " + q(kept.id)), kept.updated_at);
    }
}

TEST_F(Merge, CutsFoldByNameAndEditionsKeepOneItemLedFromPositionZero) {
    Work kept = make_work(WorkKind::Movie, "Blade Runner");
    // The cut ids are made up front so that the checks can tell which cut row survived, which the
    // names alone would not show.
    const CutId final_cut = new_id<CutId>();
    kept.cuts = {{final_cut, "Final Cut", std::nullopt, std::nullopt}};
    kept = save(kept);
    Work gone = make_work(WorkKind::Movie, "Blade Runner (1982)");
    const CutId gone_final = new_id<CutId>(), theatrical = new_id<CutId>();
    // The first name differs from the kept work's cut in letter case alone and should fold into
    // it; the second has no counterpart and should move across.
    gone.cuts = {{gone_final, "FINAL CUT", std::nullopt, std::nullopt}, {theatrical, "Theatrical", std::nullopt, std::nullopt}};
    gone = save(gone);
    const auto extra = movie("Bonus film");

    // A box set with the gone work first: its item leaves, the kept work's must lead.
    Edition both = make_edition({gone.id, kept.id, extra.id});
    // This item points to a cut that is about to disappear. Since the kept work already has an
    // item in the box set, the merged work's item is dropped and the two others close up from
    // positions 1 and 2 to 0 and 1.
    both.items[0].cut_id = gone_final;
    both = save(both);
    // Only the gone work, with a disc and a file of each of its cuts.
    Edition only = make_edition({gone.id});
    only.items[0].cut_id = theatrical;
    Disc disc;
    disc.id = new_id();
    // One cut that folds and one that moves, on the same disc: after the merge the first link must
    // name the kept cut, the second must be unchanged, and their order must hold.
    disc.cut_ids = {gone_final, theatrical};
    only.discs = {disc};
    MediaFile file;
    file.id = new_id();
    // The file names the folded cut, so the merge has to point it at the kept cut.
    file.cut_id = gone_final;
    only.files = {file};
    only = save(only);

    merged(kept, {gone.id});
    expect_sound_library();
    // The case twin folded into the kept cut; the other cut moved with its id to the end.
    EXPECT_EQ(cli("SELECT id, name, position FROM cut WHERE work_id = " + q(kept.id) + " ORDER BY position"),
              (std::vector<std::string>{final_cut.to_string() + "|Final Cut|0", theatrical.to_string() + "|Theatrical|1"}));
    EXPECT_EQ(cli_int("SELECT count(*) FROM cut WHERE id = " + q(gone_final)), 0);
    EXPECT_EQ(cli("SELECT work_id, position FROM edition_item WHERE edition_id = " + q(both.id) + " ORDER BY position"),
              (std::vector<std::string>{kept.id.to_string() + "|0", extra.id.to_string() + "|1"}));
    // Here the kept work has no item yet, so the existing item changes its work and keeps its cut
    // id, which is still right because that cut moved along with its id.
    EXPECT_EQ(cli("SELECT work_id || '|' || coalesce(cut_id, 'NULL') FROM edition_item WHERE edition_id = " + q(only.id)),
              (std::vector<std::string>{kept.id.to_string() + "|" + theatrical.to_string()}));
    // No filter is needed, as the test saves a single disc.
    EXPECT_EQ(cli("SELECT cut_id FROM disc_cut ORDER BY position"),
              (std::vector<std::string>{final_cut.to_string(), theatrical.to_string()}));
    EXPECT_EQ(cli_one("SELECT cut_id FROM media_file WHERE id = " + q(file.id)), final_cut.to_string());
    // Both editions are live and listed under the kept work.
    auto editions = catalog().work_details(kept.id);
    ASSERT_TRUE(editions) << editions.error().message();
    EXPECT_EQ(editions->editions.size(), 2u);
    EXPECT_EQ(cli_int("SELECT count(*) FROM edition WHERE deleted_at IS NULL"), 2);
}

TEST_F(Merge, ViewingsWatchlistArtworkTagsAndIdentifiersMoveOrYield) {
    const TagId seen = tag("Seen"), owned = tag("Owned");
    Work kept = make_work(WorkKind::Movie, "Kept");
    // The merged work's viewings are appended in their own order and not sorted in by date: 2019
    // lands at position 2, after 2020 and 2021.
    kept.viewings = {{new_id(), "2020-01-01", std::nullopt, std::nullopt, std::nullopt},
                     {new_id(), "2021-01-01", std::nullopt, std::nullopt, std::nullopt}};
    // Both works are on the watchlist, and the kept work's entry wins even though the other was
    // added earlier. The check reads the whole table, so it also shows that the other entry is
    // gone.
    kept.watchlist = WatchlistEntry{"2024-01-01", std::nullopt, std::nullopt};
    kept.external_ids = {{"imdb", "tt0000001", std::nullopt}};
    kept.tag_ids = {seen};
    kept = save(kept);
    Work gone = make_work(WorkKind::Movie, "Gone");
    const Uuid v1 = new_id(), v2 = new_id();
    gone.viewings = {{v1, "2019-01-01", std::nullopt, std::nullopt, std::nullopt},
                     {v2, "2022-01-01", std::nullopt, std::nullopt, std::nullopt}};
    gone.watchlist = WatchlistEntry{"2023-05-05", std::nullopt, std::nullopt};
    gone.external_ids = {{"imdb", "tt0000002", std::nullopt},
                         {"tmdb", "42", std::nullopt},
                         {"other", "https://example.org/gone", std::nullopt}};
    gone.tag_ids = {seen, owned};
    gone = save(gone);
    // Both works have a live primary image. The kept one stays primary, and the merged one moves
    // to position 1 without the flag. The deleted image moves as well, to position 2, and stays
    // deleted.
    artwork(kept, /*primary=*/true, 0);
    artwork(gone, /*primary=*/true, 0);
    artwork(gone, /*primary=*/false, 1, /*deleted=*/true);

    merged(kept, {gone.id});
    EXPECT_EQ(cli("SELECT watched_on, position FROM viewing WHERE work_id = " + q(kept.id) + " ORDER BY position"),
              (std::vector<std::string>{"2020-01-01|0", "2021-01-01|1", "2019-01-01|2", "2022-01-01|3"}));
    EXPECT_EQ(cli("SELECT work_id, added_on FROM watchlist"), (std::vector<std::string>{kept.id.to_string() + "|2024-01-01"}));
    EXPECT_EQ(cli("SELECT is_primary, position, deleted_at IS NOT NULL FROM artwork WHERE work_id = " + q(kept.id) +
                  " ORDER BY position"),
              (std::vector<std::string>{"1|0|0", "0|1|0", "0|2|1"}));
    // One tag is shared by both works and must be stored once: two rows, not three.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work_tag WHERE work_id = " + q(kept.id)), 2);
    // The kept work's own IMDb id stays; the TMDB id comes over; "other" links never do.
    EXPECT_EQ(cli("SELECT provider, value, position FROM external_id WHERE work_id = " + q(kept.id) + " ORDER BY position"),
              (std::vector<std::string>{"imdb|tt0000001|0", "tmdb|42|1"}));
    expect_sound_library();

    // Without a live primary of its own, the kept work takes the merged one's; a lone watchlist
    // entry becomes the kept work's.
    const auto bare = movie("Bare");
    Work pictured = make_work(WorkKind::Movie, "Pictured");
    pictured.watchlist = WatchlistEntry{"2022-02-02", std::nullopt, std::nullopt};
    pictured = save(pictured);
    // A deleted image does not count as a primary but still holds position 0, so the image that
    // moves over becomes primary at position 1.
    artwork(bare, /*primary=*/true, 0, /*deleted=*/true);
    artwork(pictured, /*primary=*/true, 0);
    merged(bare, {pictured.id});
    EXPECT_EQ(cli("SELECT is_primary, position FROM artwork WHERE work_id = " + q(bare.id) +
                  " AND deleted_at IS NULL"),
              (std::vector<std::string>{"1|1"}));
    EXPECT_EQ(cli_one("SELECT added_on FROM watchlist WHERE work_id = " + q(bare.id)), "2022-02-02");
}

TEST_F(Merge, AFailureWhileMergingTheSecondWorkUndoesTheFirst) {
    const auto kept = with_notes("Kept", "K");
    const auto first = with_notes("First", "F");
    const auto second = with_notes("Second", "S");
    Edition e = make_edition({first.id});
    e = save(e);
    // Makes the second work's deletion fail after the first work has been handled. ABORT undoes
    // just the failing statement and leaves an open transaction open, so the first work comes back
    // only if the merge itself rolls back. The trigger is temporary and therefore lives in this
    // connection alone, which is why the table is named with its main schema.
    ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER refuse_second BEFORE UPDATE OF deleted_at ON main.work"
                          " WHEN NEW.id = " + q(second.id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto r = merge(kept, {first.id, second.id});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "db");
    ASSERT_TRUE(db().exec("DROP TRIGGER temp.refuse_second"));
    EXPECT_EQ(notes_of(kept), "K");
    EXPECT_FALSE(deleted(first));
    EXPECT_FALSE(deleted(second));
    EXPECT_EQ(cli_one("SELECT work_id FROM edition_item WHERE edition_id = " + q(e.id)), first.id.to_string());
    // A transaction left open would hold up later writes, including the repeated merge below.
    EXPECT_FALSE(db().in_transaction());

    // The same call goes through once nothing refuses it.
    merged(kept, {first.id, second.id});
    EXPECT_EQ(notes_of(kept), "K\n\nF\n\nS");
}

TEST_F(Merge, TheKeptWorkIsFoundUnderTheMergedTitleAndTheMergedWorkNoMore) {
    const auto kept = movie("Nosferatu");
    Work gone = make_work(WorkKind::Movie, "Nosferatu, eine Symphonie des Grauens");
    Edition e = make_edition({});
    gone = save(gone);
    // The edition starts empty and gets its item here, which leaves its publisher as the new text
    // the kept work can gain from the merge.
    e.items = {{new_id(), gone.id, std::nullopt}};
    e.publisher = "Masters of Cinema";
    e = save(e);
    merged(kept, {gone.id});
    // The kept work's full-text entry now carries the publisher of the edition it gained.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
                      " WHERE d.work_id = " + q(kept.id) + " AND work_search MATCH 'publishers:masters'"),
              1);
    // Both titles contain the searched word, so the filter on the work id is what shows that the
    // merged work's own entry is gone.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
                      " WHERE d.work_id = " + q(gone.id) + " AND work_search MATCH 'nosferatu'"),
              0);
}

} // namespace
