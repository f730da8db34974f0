// Saving the seasons and episodes of a series at once: numbering, moves, removals, and the whole call
// undone when one child fails or one to remove is still in an edition.
#include <algorithm>

#include "catalog_support.hpp"

namespace {

using namespace catalog_test;

// Replaces the seasons and episodes of a series in one call, then reads the work table back to see
// what was kept, moved, numbered or marked as deleted. The input is the complete wanted tree: a
// listed child is saved under the place where it is listed, and a live child that is not listed is
// removed. Tests of a refused save take a snapshot of the rows first and compare it afterwards, so
// that a partial write shows up. Snapshots and trees come from the sqlite3 program, a separate
// connection that sees only what was committed.
class SeriesChildren : public CatalogTest {
protected:
    // Keeps the order of the works, so comparing the result also checks the order in which the
    // catalogue returned them.
    std::vector<WorkId> ids(const std::vector<Work>& works) {
        std::vector<WorkId> out;
        for (const auto& w : works) out.push_back(w.id);
        return out;
    }
    // Every row of the tree as "title|kind|number|parent title|deleted", by title.
    std::vector<std::string> tree(const WorkId& series) {
        // Deleted rows are not filtered out, so a removed child can be told from one that moved:
        // its last column is 1. The LEFT JOIN keeps a row even when no parent is found and shows
        // "-" in its place.
        return cli("SELECT w.original_title, w.kind, coalesce(w.number, '-'), coalesce(p.original_title, '-'), "
                   "w.deleted_at IS NOT NULL FROM work w LEFT JOIN work p ON p.id = w.parent_id "
                   "WHERE w.root_id = " + q(series) + " AND w.id != " + q(series) + " ORDER BY w.original_title");
    }
};

TEST_F(SeriesChildren, UnnumberedChildrenAreNumberedByTheirPlaceAndGivenNumbersStay) {
    const Work show = save(make_work(WorkKind::Series, "Show"));
    std::vector<SeasonInput> seasons;
    // The works are made as movies without a parent. The tree below still shows seasons and
    // episodes, because the place in the input decides both kind and parent.
    for (const char* title : {"A", "B", "C", "D"}) seasons.push_back({make_work(WorkKind::Movie, title), {}});
    seasons[2].season.number = 7;
    seasons[3].season.number = 7;
    seasons[0].episodes = {make_work(WorkKind::Movie, "A1"), make_work(WorkKind::Movie, "A2"),
                           make_work(WorkKind::Movie, "A3")};
    // A2 is second in its list but brings the number 1, the same that A1 gets from its place. A3
    // still becomes 3, since the place counts all children of the list and not just the unnumbered
    // ones.
    seasons[0].episodes[1].number = 1;

    const auto before = cli_one("SELECT updated_at FROM work WHERE id = " + q(show.id));
    auto saved = catalog().save_series_children(show.id, seasons);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(tree(show.id), (std::vector<std::string>{"A|season|1|Show|0", "A1|episode|1|A|0", "A2|episode|1|A|0",
                                                       "A3|episode|3|A|0", "B|season|2|Show|0", "C|season|7|Show|0",
                                                       "D|season|7|Show|0"}));
    // Display order: by number, then creation time, then id; equal numbers may come either way.
    std::vector<std::string> titles;
    for (const auto& w : *saved) titles.push_back(w.original_title);
    ASSERT_EQ(titles.size(), 7u);
    // A1 and A2 share number 1, and C and D share 7, so just these two pairs are sorted; the rest
    // must already be in order. The size check above keeps the iterators inside the vector.
    std::sort(titles.begin() + 1, titles.begin() + 3);
    std::sort(titles.begin() + 5, titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "A1", "A2", "A3", "B", "C", "D"}));
    // The series is only the parent in this call: its own row keeps its time of change.
    EXPECT_EQ(cli_one("SELECT updated_at FROM work WHERE id = " + q(show.id)), before);
    EXPECT_EQ(cli("SELECT DISTINCT root_id FROM work WHERE parent_id IS NOT NULL"),
              std::vector<std::string>{show.id.to_string()});
}

TEST_F(SeriesChildren, ASeasonLeftOutGoesWithItsEpisodesExceptThoseMovedUnderAnotherSeason) {
    const Tree t = series("Show", 2, 2);
    // Season 2 keeps its first episode and takes the first episode of season 1; season 1 is left out.
    Work moved = t.episodes[0][0];
    // Without a number the moved episode is numbered by its new place: it was 1 in season 1 and
    // becomes 2 as the second entry of season 2.
    moved.number.reset();
    std::vector<SeasonInput> seasons = {{t.seasons[1], {t.episodes[1][0], moved}}};
    // The rows of the setup get their times before this pause, so the lower bound checked below
    // cannot be met by a time left over from them.
    tick();
    const auto before = db::now_ms();
    auto saved = catalog().save_series_children(t.series.id, seasons);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(ids(*saved), (std::vector<WorkId>{t.seasons[1].id, t.episodes[1][0].id, t.episodes[0][0].id}));
    // Removed rows keep their parent and number. S2E2 still has number 2 under season 2, beside
    // the moved S1E1 that now has the same number.
    EXPECT_EQ(tree(t.series.id), (std::vector<std::string>{"Show S1|season|1|Show|1", "Show S1E1|episode|2|Show S2|0",
                                                           "Show S1E2|episode|2|Show S1|1", "Show S2|season|2|Show|0",
                                                           "Show S2E1|episode|1|Show S2|0",
                                                           "Show S2E2|episode|2|Show S2|1"}));
    for (const auto* removed : {&t.seasons[0], &t.episodes[0][1], &t.episodes[1][1]}) {
        const auto row = cli_one("SELECT deleted_at, updated_at FROM work WHERE id = " + q(removed->id));
        const auto at = row.substr(0, row.find('|'));
        // Both columns must hold the same time: the text before the '|' has to come again after
        // it.
        EXPECT_EQ(row, at + "|" + at);
        EXPECT_GE(std::stoll(at), before);
    }
}

TEST_F(SeriesChildren, AChildStillInAnEditionStopsTheWholeCall) {
    const Tree t = series("Show", 2, 2);
    save(make_edition({t.episodes[0][1].id}));
    const auto rows_before = cli("SELECT id, parent_id, number, updated_at, deleted_at FROM work ORDER BY id");

    // Season 1 is left out; its second episode is in an edition. The new season must not stay either.
    Work fresh = make_work(WorkKind::Season, "New season");
    // Season 2 is listed without episodes, so S2E1 and S2E2 are to go as well. Neither is in an
    // edition, which leaves S1E2 as the one work the error can name.
    std::vector<SeasonInput> seasons = {{t.seasons[1], {}}, {fresh, {}}};
    auto saved = catalog().save_series_children(t.series.id, seasons);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code(), "work.in_use");
    EXPECT_EQ(saved.error().message(), "Show S1E2 is listed in an edition");
    EXPECT_EQ(cli("SELECT id, parent_id, number, updated_at, deleted_at FROM work ORDER BY id"), rows_before);
    EXPECT_FALSE(db().in_transaction());

    // An empty list asks for the removal of all children, so it runs into the same edition.
    auto emptied = catalog().save_series_children(t.series.id, {});
    ASSERT_FALSE(emptied);
    EXPECT_EQ(emptied.error().code(), "work.in_use");
    EXPECT_EQ(cli("SELECT id, parent_id, number, updated_at, deleted_at FROM work ORDER BY id"), rows_before);
}

TEST_F(SeriesChildren, AFailingChildNamesItsPlaceAndUndoesTheChildrenSavedBeforeIt) {
    const Tree t = series("Show", 1, 1);
    const auto rows_before = cli("SELECT id, original_title, updated_at, deleted_at FROM work ORDER BY id");
    // A valid change placed before the failing child: the new title must not remain once the
    // second season's episode is refused.
    Work renamed = t.seasons[0];
    renamed.original_title = "Renamed first season";
    Work bad_episode = make_work(WorkKind::Episode, "");
    // No tag row has this id. With the empty title it gives one child two issues, which are
    // reported together; the indexes in their paths count from zero.
    bad_episode.tag_ids = {new_id<TagId>()};
    std::vector<SeasonInput> seasons = {{renamed, {t.episodes[0][0]}},
                                        {make_work(WorkKind::Season, "Second"), {bad_episode}}};
    auto saved = catalog().save_series_children(t.series.id, seasons);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code(), "validation");
    EXPECT_EQ(path_codes(saved.error().issues()),
              (PathCodes{{"seasons[1].episodes[0].originalTitle", "required"},
                         {"seasons[1].episodes[0].tagIds[0]", "unknown_reference"}}));
    EXPECT_EQ(cli("SELECT id, original_title, updated_at, deleted_at FROM work ORDER BY id"), rows_before);

    Work bad_season = make_work(WorkKind::Season, "Bad");
    bad_season.year = -1;
    // The first season is now listed without its episode, so a partial write would also show as a
    // deletion time on S1E1.
    saved = catalog().save_series_children(t.series.id, {{t.seasons[0], {}}, {bad_season, {}}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(path_codes(saved.error().issues()), (PathCodes{{"seasons[1].year", "out_of_range"}}));
    EXPECT_EQ(cli("SELECT id, original_title, updated_at, deleted_at FROM work ORDER BY id"), rows_before);
}

TEST_F(SeriesChildren, AWorkListedUnderItselfIsRefused) {
    const Tree t = series("Show", 1, 1);
    // Kind and parent are in the snapshot because a save under a listed place sets both.
    const auto rows_before = cli("SELECT id, kind, parent_id, updated_at FROM work ORDER BY id");
    // The series as its own season, and a season as its own episode.
    auto saved = catalog().save_series_children(t.series.id, {{t.series, {}}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(path_codes(saved.error().issues()), (PathCodes{{"seasons[0].parentId", "unknown_reference"}}));
    saved = catalog().save_series_children(t.series.id, {{t.seasons[0], {t.seasons[0]}}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(path_codes(saved.error().issues()), (PathCodes{{"seasons[0].episodes[0].parentId", "unknown_reference"}}));
    EXPECT_EQ(cli("SELECT id, kind, parent_id, updated_at FROM work ORDER BY id"), rows_before);
}

TEST_F(SeriesChildren, RefusedBeforeAnyTransactionWhenTheSeriesIsMissingOrNoSeries) {
    const Work film = movie("Film");
    auto not_series = catalog().save_series_children(film.id, {});
    ASSERT_FALSE(not_series);
    // The path has no "seasons[...]" prefix, since the work passed as the series is at fault and
    // not a child.
    EXPECT_EQ(not_series.error().issues(), (Issues{Issue::error("kind", IssueCode::Inconsistent)}));

    const Tree t = series("Gone", 1, 0);
    ASSERT_TRUE(catalog().delete_work(t.series.id));
    // A deleted series and an id that was never saved get the same answer.
    for (const WorkId& id : {t.series.id, new_id<WorkId>()}) {
        auto missing = catalog().save_series_children(id, {});
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "work " + id.to_string() + " not found");
    }
    EXPECT_FALSE(db().in_transaction());
}

TEST_F(SeriesChildren, AnEmptyListRemovesEveryChildAndAListedWorkOfAnotherSeriesMovesIn) {
    const Tree first = series("First", 1, 2);
    const Tree second = series("Second", 1, 1);
    auto saved = catalog().save_series_children(first.series.id, {});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_TRUE(saved->empty());
    // The one live row left is the series itself.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work WHERE root_id = " + q(first.series.id) + " AND deleted_at IS NULL"), 1);

    saved = catalog().save_series_children(first.series.id, {{second.seasons[0], second.episodes[0]}});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(ids(*saved), (std::vector<WorkId>{second.seasons[0].id, second.episodes[0][0].id}));
    std::vector<std::string> tree_ids = {first.series.id.to_string(), second.seasons[0].id.to_string(),
                                         second.episodes[0][0].id.to_string()};
    // The query sorts by id, while this vector was filled in tree order.
    std::sort(tree_ids.begin(), tree_ids.end());
    EXPECT_EQ(cli("SELECT id FROM work WHERE root_id = " + q(first.series.id) + " AND deleted_at IS NULL ORDER BY id"),
              tree_ids);

    // Removed children are neither listed nor counted again.
    auto children = catalog().work_children(second.series.id);
    ASSERT_TRUE(children);
    EXPECT_TRUE(children->empty());
    auto descendants = catalog().descendant_ids(second.series.id);
    ASSERT_TRUE(descendants);
    // The list starts with the work asked for, so a series without live children still gives one
    // id.
    EXPECT_EQ(*descendants, std::vector<WorkId>{second.series.id});
}

TEST_F(SeriesChildren, DescendantsComeLevelByLevel) {
    const Tree t = series("Show", 2, 2);
    auto descendants = catalog().descendant_ids(t.series.id);
    ASSERT_TRUE(descendants);
    // Both seasons come before the first episode, unlike the result of a save, where each season
    // is followed by its own episodes.
    EXPECT_EQ(*descendants, (std::vector<WorkId>{t.series.id, t.seasons[0].id, t.seasons[1].id, t.episodes[0][0].id,
                                                 t.episodes[0][1].id, t.episodes[1][0].id, t.episodes[1][1].id}));
    auto children = catalog().work_children(t.seasons[1].id);
    ASSERT_TRUE(children);
    EXPECT_EQ(ids(*children), (std::vector<WorkId>{t.episodes[1][0].id, t.episodes[1][1].id}));
}

} // namespace
