// Planning a collection import against a library: which rows are left out, which duplicate the
// library, what the rows become, and how the copies' references follow.
#include "collection_support.hpp"

namespace {

using namespace collection_test;

struct Plan : Library {};

// Plans one row at a time against the same library. Planning writes nothing, so a case leaves no
// trace for the next and their order doesn't matter.
TEST_F(Plan, RowsMatchTheLibraryByIdentifierTitleYearEanAndCopy) {
    // One title with and without a year, and below it one title with two years, make the year
    // decide which namesake is taken, if one is taken at all.
    const Work alien = stored(movie("Alien"));
    const Work alien_1999 = stored(movie("Alien", 1999));
    stored(movie("Twins", 1988));
    stored(movie("Twins", 2001));
    const Work matrix = stored(movie("The Matrix", 1999, {{"tmdb", "603", std::nullopt}}));
    const Work heat = stored(movie("Heat", 1995));
    stored_edition(heat.id, "DVD", std::nullopt, "5051889004573");
    const Work ran = stored(movie("Ran", 1985));
    stored_edition(ran.id, "Blu-ray");

    // What one row brings and what the plan should make of it. The kind and the action are
    // compared when a work is designated; for a row without a duplicate they merely fill the
    // fields.
    struct Case {
        std::string name;
        Work work;
        std::string medium;
        std::optional<std::string> label;
        std::optional<std::string> ean;
        std::optional<WorkId> designated; // none: no duplicate
        DuplicateKind kind;
        DuplicateAction action;
    };
    using K = DuplicateKind;
    using A = DuplicateAction;
    // Alien of 2005 goes to the film without a year, since 1999 contradicts it. Twins without a
    // year fits 1988 and 2001 equally, so neither is chosen. The EAN finds Heat's copy although
    // title and year differ. Ran on "blu-ray" equals the stored "Blu-ray" and is skipped, but with
    // the label Criterion on the row alone it is a different copy of the same film, and is added.
    const std::vector<Case> cases = {
        {"equal year before a missing one", movie("Alien", 1999), "DVD", {}, {}, alien_1999.id, K::SameWork, A::AddToExisting},
        {"missing year when none is equal", movie("Alien", 2005), "DVD", {}, {}, alien.id, K::SameWork, A::AddToExisting},
        {"no year and two namesakes", movie("Twins"), "DVD", {}, {}, std::nullopt, K::SameWork, A::AddToExisting},
        {"shared TMDB id whatever the title", movie("Matrix", 2003, {{"tmdb", "603", std::nullopt}}), "DVD", {}, {},
         matrix.id, K::SameWork, A::AddToExisting},
        {"same EAN as another film's copy", movie("Unrelated", 2010), "DVD", {}, "5051889004573", heat.id, K::SameEdition,
         A::Skip},
        {"same medium in another case, no labels", movie("Ran", 1985), "blu-ray", {}, {}, ran.id, K::SameEdition, A::Skip},
        {"a label on one side only", movie("Ran", 1985), "blu-ray", "Criterion", {}, ran.id, K::SameWork,
         A::AddToExisting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = row(1, {row_work(c.work)}, c.medium);
        r.edition.label = c.label;
        r.edition.ean_upc = c.ean;
        auto planned = plan({r});
        ASSERT_TRUE(planned) << planned.error().message();
        const auto& report = planned->report;
        if (!c.designated) {
            EXPECT_TRUE(report.duplicates.empty());
            EXPECT_EQ(report.new_works, 1u);
            // A new work keeps the id it had in the row, so the copy's item needs no change.
            EXPECT_EQ(planned->editions.at(0).edition.items.at(0).work_id, c.work.id);
            continue;
        }
        ASSERT_EQ(report.duplicates.size(), 1u);
        const auto& d = report.duplicates[0];
        EXPECT_EQ(d.work_id, *c.designated);
        EXPECT_EQ(d.work_title, catalog.work(*c.designated)->original_title); // a movie's title alone
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.year, c.work.year);
        // A skipped row adds no edition but still counts as a row.
        EXPECT_EQ(report.editions, c.action == A::Skip ? 0u : 1u);
        EXPECT_EQ(report.rows, 1u);
        if (c.action == A::AddToExisting) {
            // The row's item pointed at the row's own work; the plan has to turn it to the
            // library's, or the copy would refer to a work that is not going to be written.
            EXPECT_EQ(planned->editions.at(0).edition.items.at(0).work_id, *c.designated);
            EXPECT_EQ(report.completed_works, 1u);
            EXPECT_EQ(report.new_works, 0u);
        }
    }
}

// A namesake of the same year that another identifier of a provider names is another film: the row
// is no duplicate of it. Identifiers of other providers, or a Letterboxd slug against a short link
// (one film has both), say nothing.
TEST_F(Plan, ANamesakeKnownAsAnotherFilmIsNoCandidate) {
    // Two providers on one film let a row contradict or confirm it through either of them.
    const Work nosferatu =
        stored(movie("Nosferatu", 1922, {{"tmdb", "653", std::nullopt}, {"imdb", "tt0013442", std::nullopt}}));
    const Work castle = stored(movie("The Haunted Castle", 1897, {{"letterboxd", "boxd.it/6Pki", std::nullopt}}));
    stored(movie("Hamlet", 1948, {{"tmdb", "11111", std::nullopt}})); // listed first, by its id
    const Work hamlet_plain = stored(movie("Hamlet", 1948));

    struct Case {
        std::string name;
        std::vector<ExternalId> ids;
        std::string title;
        std::int32_t year;
        std::optional<WorkId> designated;
    };
    // The tmdb id 999 contradicts the stored 653, so that Nosferatu is new in spite of the equal
    // title and year. A tvdb id has no counterpart on the stored film and contradicts nothing. Two
    // different short links do contradict each other. For Hamlet, 22222 rules out the film with
    // 11111, and the search must go on to the one without identifiers instead of ending at the
    // first namesake.
    const std::vector<Case> cases = {
        {"another tmdb id", {{"tmdb", "999", std::nullopt}}, "Nosferatu", 1922, std::nullopt},
        {"another imdb id", {{"imdb", "tt9999999", std::nullopt}}, "Nosferatu", 1922, std::nullopt},
        {"the same imdb id beside another tmdb id", {{"imdb", "tt0013442", std::nullopt}}, "Nosferatu", 1922,
         nosferatu.id},
        {"another provider only", {{"tvdb", "77", std::nullopt}}, "Nosferatu", 1922, nosferatu.id},
        {"no identifier", {}, "Nosferatu", 1922, nosferatu.id},
        {"another short link", {{"letterboxd", "boxd.it/3y76", std::nullopt}}, "The Haunted Castle", 1897, std::nullopt},
        {"a slug against a short link", {{"letterboxd", "the-haunted-castle", std::nullopt}}, "The Haunted Castle", 1897,
         castle.id},
        {"the namesake without identifiers instead", {{"tmdb", "22222", std::nullopt}}, "Hamlet", 1948,
         hamlet_plain.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto planned = plan({row(1, {row_work(movie(c.title, c.year, c.ids))}, "DVD")});
        ASSERT_TRUE(planned) << planned.error().message();
        const auto& report = planned->report;
        // Ruling out the namesake must leave the row in the import as a new film, not drop it.
        if (!c.designated) {
            EXPECT_TRUE(report.duplicates.empty());
            EXPECT_EQ(report.new_works, 1u);
            continue;
        }
        ASSERT_EQ(report.duplicates.size(), 1u);
        EXPECT_EQ(report.duplicates[0].work_id, *c.designated);
    }
}

// Mixes rows that are left out for a missing title or an invalid field with rows that stay, in an
// order unlike their numbers.
TEST_F(Plan, RowsWithoutTitleOrWithErrorsAreLeftOutWithTheirFields) {
    Work no_title = movie("");
    Work bad_year = movie("Bad Year", 0);
    // A second error beside the year 0, to show that the report lists both fields and doesn't stop
    // at the first.
    bad_year.runtime_min = -5;
    Work old = movie("Old Film", 1850); // a warning only
    Work good = movie("Good Film", 2001);
    auto bad_edition = row(2, {row_work(movie("Bad Copy", 2001))}, "Blu-ray");
    // The work of this row is valid; the copy's empty medium alone is enough to leave the row out.
    bad_edition.edition.medium.clear();

    sheet_import::InputRows input;
    // Row 4 has a titled season under a parent without a title, which counts as having no title.
    // The rows come as 5, 2, 1, 4, 3, 6, while the report is expected in the order of the row
    // numbers.
    input.rows = {row(5, {row_work(no_title)}), bad_edition, row(1, {row_work(bad_year)}),
                  row(4, {row_work(season(1, "Season 1"), movie(""))}), row(3, {row_work(old)}), row(6, {row_work(good)})};
    // Lists match the rows by position, not by number: the first belongs to row 5 and the last to
    // row 6. Both problems reach the report, though row 5 is left out and row 6 is imported.
    input.problems = {{CellProblem{5, "Year", "soon"}}, {}, {}, {}, {}, {CellProblem{6, "Price", "cheap"}}};
    auto planned = sheet_import::plan_rows(catalog, std::move(input), SheetImportSettings{});
    ASSERT_TRUE(planned) << planned.error().message();
    const auto& report = planned->report;

    const std::vector<SkippedRow> expected = {
        {1, "Bad Year", RowProblem::Invalid, {"year", "runtimeMin"}},
        {2, "Bad Copy", RowProblem::Invalid, {"medium"}},
        {4, std::nullopt, RowProblem::NoTitle, {}},
        {5, std::nullopt, RowProblem::NoTitle, {}},
    };
    EXPECT_EQ(report.skipped, expected);
    EXPECT_EQ(report.problems, (std::vector<CellProblem>{{5, "Year", "soon"}, {6, "Price", "cheap"}}));
    EXPECT_EQ(report.rows, 6u);
    // Rows 3 and 6 remain. With the four skipped ones they make up the six rows counted above.
    EXPECT_EQ(report.editions, 2u);
    EXPECT_EQ(report.new_works, 2u);
}

// Covers rows that meet in one planned work and the choices that change what happens to a
// duplicate of the library.
TEST_F(Plan, RowsOfOneWorkShareItAndNewWorkRowsAndChoicesKeepTheirOwn) {
    const Work tmdb_a = movie("Stalker", 1979, {{"tmdb", "1398", std::nullopt}});
    // The title differs from the row before, so only the shared tmdb id can bring the two
    // together; the imdb id is there to be carried over.
    Work tmdb_b = movie("Сталкер", 1979, {{"tmdb", "1398", std::nullopt}, {"imdb", "tt0079944", std::nullopt}});
    const Work library_film = stored(movie("Solaris", 1972));

    // The choices are out of row order, and row 4 has two of them, the later of which counts.
    auto planned = plan({row(1, {row_work(tmdb_a)}), row(2, {row_work(tmdb_b)}),
                         row(3, {row_work(movie("Solaris", 1972))}), row(4, {row_work(movie("Solaris", 1972))}),
                         row(5, {row_work(movie("Stalker", 1979, {{"tmdb", "1398", std::nullopt}}))})},
                        {{4, DuplicateAction::NewWork}, {4, DuplicateAction::Skip}, {3, DuplicateAction::NewWork},
                         {5, DuplicateAction::NewWork}});
    ASSERT_TRUE(planned) << planned.error().message();
    // Rows 1 and 2 are one new work; row 3 forces a second Solaris; row 4's later choice skips
    // it; row 5 duplicates nothing in the library, so its choice is never asked.
    ASSERT_EQ(planned->works.size(), 2u);
    const auto& stalker = planned->works[0].row_work.work;
    // The first row's work stands for the group and keeps its id. It gathers the identifiers of
    // the rows that join it: tmdb from both, imdb from the second.
    EXPECT_EQ(stalker.id, tmdb_a.id);
    EXPECT_EQ(stalker.external_ids.size(), 2u);
    EXPECT_EQ(planned->works[1].row_work.work.original_title, "Solaris");
    EXPECT_NE(planned->works[1].row_work.work.id, library_film.id);
    ASSERT_EQ(planned->editions.size(), 4u);
    // The editions belong to rows 1, 2, 3 and 5, as row 4 is skipped. Index 2 is the second
    // Solaris and is left out here; index 3 is row 5, which shares Stalker in spite of its NewWork
    // choice.
    for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(planned->editions[i].edition.items[0].work_id, tmdb_a.id) << i;
    // Rows 3 and 4 are both reported as duplicates of the stored Solaris, whatever was chosen for
    // them.
    EXPECT_EQ(planned->report.duplicates.size(), 2u);
    EXPECT_EQ(planned->report.duplicates[1].action, DuplicateAction::Skip);
}

// Two rows name a series the library has and two name one it lacks, so a season's parent is found
// once in the catalogue and once among the works being planned.
TEST_F(Plan, SeasonsGoUnderExistingOrPlannedSeries) {
    Work known = make_work(WorkKind::Series, "The Wire");
    known.year = 2002;
    known = stored(known);
    Work existing_season = season(1, "Season 1");
    existing_season.parent_id = known.id;
    existing_season = stored(existing_season);
    Work new_series = make_work(WorkKind::Series, "Deadwood");
    new_series.year = 2004;
    Work known_row = known;
    // A row read from a file can't know the library's id. With an id of its own, the series has to
    // be recognised by its other fields.
    known_row.id = new_id<WorkId>();

    auto planned = plan({row(1, {row_work(season(2, "Season 2"), known_row)}),
                         row(2, {row_work(season(1, "Season 1"), new_series)}),
                         row(3, {row_work(season(2, "Season 2"), new_series)}),
                         row(4, {row_work(season(1, "Season 1"), known_row)})});
    ASSERT_TRUE(planned) << planned.error().message();
    const auto& works = planned->works;
    // Season 2 of The Wire, then Deadwood, then Deadwood's two seasons. The series comes once and
    // before its seasons, which refer to it; row 4 adds no work because its season is stored
    // already.
    ASSERT_EQ(works.size(), 4u);
    // The season arrived with the id of the row's series as its parent and must leave with the
    // stored one.
    EXPECT_EQ(works[0].row_work.work.parent_id, known.id);
    EXPECT_EQ(works[1].row_work.work.id, new_series.id);
    EXPECT_EQ(works[2].row_work.work.parent_id, new_series.id);
    EXPECT_EQ(works[3].row_work.work.parent_id, new_series.id);
    EXPECT_EQ(planned->report.new_works, 1u); // the series; seasons are not counted
    ASSERT_EQ(planned->report.duplicates.size(), 1u);
    EXPECT_EQ(planned->report.duplicates[0].work_title, "The Wire \u2014 Season 1");
    EXPECT_EQ(planned->report.duplicates[0].work_id, existing_season.id);
    // Row 4 is the last edition, and its item points at the stored season.
    EXPECT_EQ(planned->editions.back().edition.items[0].work_id, existing_season.id);
}

// Follows the cut ids of items and discs: a row's own cut id has to give way to the one of the
// version that is kept.
TEST_F(Plan, CutsFollowTheExistingOrPlannedVersionOfTheSameName) {
    Work library_film = movie("Brazil", 1985);
    const CutId directors{new_id()};
    library_film.cuts = {Cut{directors, "Director's Cut", std::nullopt, std::nullopt}};
    library_film = stored(library_film);

    // Builds a copy of the stored film with two cuts of its own. When referenced is true, the item
    // and the disc point at the first; the second is used by nothing. The cut is returned too, so
    // that its id can be compared later.
    auto copy_of = [&](std::uint32_t number, std::string cut_name, bool referenced) {
        Work w = movie("Brazil", 1985);
        Cut cut{CutId{new_id()}, std::move(cut_name), std::nullopt, std::nullopt};
        Cut unused{CutId{new_id()}, "Unused", std::nullopt, std::nullopt};
        w.cuts = {cut, unused};
        auto r = row(number, {row_work(w)});
        if (referenced) r.edition.items[0].cut_id = cut.id;
        Disc disc;
        disc.id = new_id();
        // The second id belongs to no work of the row, so the plan has nothing to turn it into.
        disc.work_ids = {w.id, WorkId{new_id()}};
        if (referenced) disc.cut_ids = {cut.id};
        r.edition.discs = {disc};
        return std::pair{r, cut};
    };
    // Differs from the stored name in case and in the spaces around it, and still has to be found.
    auto [same_name, same_cut] = copy_of(1, "  director's CUT ", true);
    auto [new_cut_row, new_cut] = copy_of(2, "Final Cut", true);
    // Matches no cut in the library but the one row 2 is about to add, so both copies must end up
    // with row 2's id.
    auto [again, again_cut] = copy_of(3, "final cut", true);
    auto [stray, stray_cut] = copy_of(4, "Stray", false);
    const CutId foreign{new_id()};
    // An id that is none of the row's cuts. There is nothing to replace it with, and the plan is
    // expected to leave it as it is.
    stray.edition.items[0].cut_id = foreign;

    auto planned = plan({same_name, new_cut_row, again, stray});
    ASSERT_TRUE(planned) << planned.error().message();
    const auto& editions = planned->editions;
    ASSERT_EQ(editions.size(), 4u);
    EXPECT_EQ(editions[0].edition.items[0].cut_id, directors);
    EXPECT_EQ(editions[0].edition.discs[0].cut_ids, std::vector<CutId>{directors});
    // The child the disc listed is dropped, the film it went to is kept once.
    EXPECT_EQ(editions[0].edition.discs[0].work_ids, std::vector<WorkId>{library_film.id});
    EXPECT_EQ(editions[1].edition.items[0].cut_id, new_cut.id);
    EXPECT_EQ(editions[2].edition.items[0].cut_id, new_cut.id);
    EXPECT_EQ(editions[3].edition.items[0].cut_id, foreign);
    // One cut is added to the film: Final Cut, once for rows 2 and 3. Unused and Stray are
    // referenced by no copy and are not carried over.
    ASSERT_EQ(planned->cut_completions.size(), 1u);
    EXPECT_EQ(planned->cut_completions[0].work_id, library_film.id);
    EXPECT_EQ(planned->cut_completions[0].cut.name, "Final Cut");
    // The film itself is in the library, so the rows bring copies and a cut but no work.
    EXPECT_TRUE(planned->works.empty());
}

TEST_F(Plan, TwoPlansInARowAreTheSameAndWriteNothing) {
    stored(movie("Alien", 1979));
    // One row duplicates the library and one is new, so both outcomes go into the compared
    // reports. The rows are made once and copied into each call, which gives both plans the same
    // ids to start from.
    std::vector<PlannedRow> rows = {row(1, {row_work(movie("Alien", 1979))}), row(2, {row_work(movie("Aliens", 1986))})};
    const auto before = dump();
    auto first = plan(rows);
    auto second = plan(rows);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->report, second->report);
    // Comparing the full dump catches a write to any table, not just to works and editions.
    EXPECT_EQ(dump(), before);
}

} // namespace
