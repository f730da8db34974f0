// Running a collection import: references resolved by name, late links, the whole run in one
// transaction that a refused row or a failed COMMIT leaves as if nothing had happened.
#include <fstream>

#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "../db/db_support.hpp"
#include "collection_support.hpp"

namespace {

using namespace collection_test;

// Each helper hands the run its references as plain names or files, so that resolving them is left
// to the code under test and not done in the fixture.
struct Run : Library {
    // The names go into the row beside the work and its genre_ids and category_id stay unset here,
    // so whatever ids a test later reads from the stored work were put there by the run.
    RowWork named(Work work, std::vector<std::string> genres, std::vector<std::string> category = {}) {
        RowWork w = row_work(std::move(work));
        w.genre_names = std::move(genres);
        w.category_path = std::move(category);
        return w;
    }
    // Returns the category as the catalogue saved it, so a test can use its id as a parent or as
    // the expected match. Siblings made in one test need distinct positions passed by hand: the
    // default is 0 for every call.
    Category category(std::string name, std::optional<CategoryId> parent = std::nullopt, std::int32_t position = 0) {
        Category c;
        c.id = new_id<CategoryId>();
        c.name = std::move(name);
        c.parent_id = parent;
        c.position = position;
        auto saved = catalog.save_category(c);
        EXPECT_TRUE(saved) << saved.error().message();
        return *saved;
    }
    Genre genre(std::string name) {
        auto saved = catalog.save_genre(Genre{new_id<GenreId>(), std::move(name), 0, 0});
        EXPECT_TRUE(saved) << saved.error().message();
        return *saved;
    }
    // Writes to the same import.csv each time, so a second call in one test replaces the first
    // file. The stream is a temporary that is closed at the end of the statement, which means the
    // text is on disk before the path is returned. Binary mode keeps the line ends exactly as the
    // test wrote them.
    std::filesystem::path csv(const std::string& text) {
        auto path = dir.path() / "import.csv";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Columns are matched by position: the first entry says which field the first column of the
    // sheet fills, and so on. The currency, medium and title language are the values a row falls
    // back on, as in the tests whose sheets have just a title and a year.
    static SheetImportSettings csv_settings(std::vector<std::optional<SheetField>> columns) {
        SheetImportSettings s;
        s.columns = std::move(columns);
        s.currency = "EUR";
        s.medium = "DVD";
        s.title_language = "en";
        return s;
    }
};

// Three ways to meet a genre are mixed here: a live name, an alias, and a name first made by an
// earlier row of the same run. The accented name matters because folding ASCII letters alone would
// not bring "ÉBÈNE" and "ébène" together.
TEST_F(Run, GenreNamesMeetLiveGenresAndAliasesInAnyLetterCase) {
    const Genre ebene = genre("ébène");
    const Genre science = genre("Science Fiction");
    ASSERT_TRUE(db::reference_repo::add_genre_alias(catalog.database(), science.id, "Sci-Fi", std::nullopt));

    Work a = movie("A", 2001), b = movie("B", 2002), c = movie("C", 2003), d = movie("D", 2004);
    ASSERT_TRUE(run({row(1, {named(a, {"Ébène", "Noir"})}), row(2, {named(b, {"ÉBÈNE", "NOIR"})}),
                     row(3, {named(c, {"noir", "Sci-Fi", "Film", "SCIENCE FICTION"})}), row(4, {named(d, {"sci-fi"})})}));

    auto genres = *db::reference_repo::genres(catalog.database());
    std::vector<std::string> names;
    for (const auto& g : genres) names.push_back(g.name);
    // Strings compare by unsigned byte, so "ébène", whose first UTF-8 byte is above the ASCII
    // range, sorts after "Science Fiction". Four names remain: the two from before, and "Noir" and
    // "Film" in the spelling of the row that first used them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Film", "Noir", "Science Fiction", "ébène"}));
    // An unknown name gives a default id, so a genre that was not made shows up as a failed
    // comparison in the checks below.
    auto id_of = [&](std::string_view name) {
        for (const auto& g : genres)
            if (g.name == name) return g.id;
        return GenreId{};
    };
    EXPECT_EQ(catalog.work(a.id)->genre_ids, (std::vector<GenreId>{ebene.id, id_of("Noir")}));
    EXPECT_EQ(catalog.work(b.id)->genre_ids, (std::vector<GenreId>{ebene.id, id_of("Noir")}));
    // Row 3 gives four names but gets three genres. "Sci-Fi" leads to Science Fiction through the
    // alias, and "SCIENCE FICTION" is then the same genre again, so it is dropped. The order is
    // that of the first mention: Noir, Science Fiction, Film.
    EXPECT_EQ(catalog.work(c.id)->genre_ids, (std::vector<GenreId>{id_of("Noir"), science.id, id_of("Film")}));
    EXPECT_EQ(catalog.work(d.id)->genre_ids, (std::vector<GenreId>{science.id}));
}

// The tree starts as Films/Drama and Other/Action. A path of one name may match below the root, so
// "action" finds Other/Action. A path of two names must match from parent to child, so
// Films/Action is made new in row 2 and found again, in other letter case, by row 3.
TEST_F(Run, CategoryPathsFindOrGrowTheTree) {
    const Category films = category("Films");
    category("Drama", films.id);
    const Category other = category("Other", std::nullopt, 1);
    const Category action = category("Action", other.id);

    Work a = movie("A", 2001), b = movie("B", 2002), c = movie("C", 2003);
    ASSERT_TRUE(run({row(1, {named(a, {}, {"action"})}), row(2, {named(b, {}, {"Films", "Action"})}),
                     row(3, {named(c, {}, {"films", "ACTION"})})}));
    EXPECT_EQ(catalog.work(a.id)->category_id, action.id);
    const auto made = catalog.work(b.id)->category_id;
    ASSERT_TRUE(made);
    // Taking the existing Action for its name alone would file the film under Other, although its
    // path says Films.
    EXPECT_NE(*made, action.id);
    EXPECT_EQ(catalog.work(c.id)->category_id, made);
    const auto categories = db::category_repo::categories(catalog.database());
    ASSERT_TRUE(categories);
    for (const auto& cat : *categories) {
        if (cat.id != *made) continue;
        EXPECT_EQ(cat.parent_id, films.id);
        // Drama holds position 0 under Films, so the new category comes after it at 1.
        EXPECT_EQ(cat.position, 1);
        EXPECT_EQ(cat.name, "Action");
    }
}

// A link to another edition is kept if that edition is there at the end of the run and is dropped
// if not, without refusing the row that carries it. The second row points at the edition of the
// first, the third at an id that no row has.
TEST_F(Run, DerivedEditionsAndViewingsNameOnlyEditionsThatExist) {
    Work a = movie("A", 2001);
    auto first = row(1, {row_work(a)});
    auto second = row(2, {row_work(movie("A", 2001))});
    second.edition.derived_from_id = first.edition.id;
    auto third = row(3, {row_work(movie("A", 2001))});
    third.edition.derived_from_id = new_id<EditionId>();
    const EditionId gone = new_id<EditionId>();
    // The viewings need the id of the first row's edition, which exists once that row has been
    // built. That is why the work is changed afterwards and put back into the row below.
    a.viewings = {Viewing{new_id(), "2024-01-02", first.edition.id, std::nullopt, std::nullopt},
                  Viewing{new_id(), "2024-02-03", gone, std::nullopt, std::nullopt}};
    first.works[0].work = a;

    ASSERT_TRUE(run({first, second, third}));
    EXPECT_EQ(catalog.edition(second.edition.id)->derived_from_id, first.edition.id);
    EXPECT_EQ(catalog.edition(third.edition.id)->derived_from_id, std::nullopt);
    auto stored_work = catalog.work(a.id);
    ASSERT_TRUE(stored_work);
    ASSERT_EQ(stored_work->viewings.size(), 2u);
    EXPECT_EQ(stored_work->viewings[0].edition_id, first.edition.id);
    // The viewing itself survives with its date; just the link to the unknown edition is cleared.
    EXPECT_EQ(stored_work->viewings[1].edition_id, std::nullopt);
}

// Compares the search text of works added by a run with that of Alien, which was saved one at a
// time before it. Both ways must give the same shape, or a work would be found or missed depending
// on how it came in.
TEST_F(Run, TheRunsWorksAreSortedAndFoundByTitleAndPublisher) {
    stored(movie("Alien", 1979));
    auto first = row(1, {row_work(movie("Heat", 1995))});
    first.edition.publisher = "Warner";
    Work wire = make_work(WorkKind::Series, "The Wire");
    Work season_one = season(1, "Season One");
    season_one.parent_id = wire.id;
    RowWork tree = row_work(wire);
    // The season travels inside its series' row and its parent_id names the series, so one row
    // yields two works.
    tree.children = {season_one};
    auto second = row(2, {tree}, "DVD");
    second.edition.publisher = "HBO";

    ASSERT_TRUE(run({first, second}));
    auto& db = catalog.database();
    // The content is the title and, if known, the year on a second line. The publisher of an
    // edition reaches the work the row names, so The Wire has HBO while its season has an empty
    // column.
    EXPECT_EQ(db_support::rows(db, "SELECT w.original_title, s.content, s.publishers FROM work w"
                                   " JOIN work_search_doc d ON d.work_id = w.id JOIN work_search s ON s.rowid = d.doc_id"
                                   " ORDER BY w.original_title"),
              (std::vector<std::string>{"Alien|Alien\n1979|", "Heat|Heat\n1995|Warner", "Season One|Season One|",
                                        "The Wire|The Wire|HBO"}));
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work WHERE sort_title = ''"), 0);
    // Reading the columns back does not prove that the words were indexed, so this asks the
    // full-text index itself, in lower case and limited to the publishers column. One hit means
    // The Wire and not its season.
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work_search WHERE work_search MATCH 'publishers:hbo'"), 1);
}

TEST_F(Run, AnArtworkWhoseCropLeavesTheImageIsInsertedWithoutIt) {
    Work a = movie("A", 2001);
    // Planning and applying are separate steps, which lets the test put artworks into the finished
    // plan before it is written.
    auto planned = plan({row(1, {row_work(a)})});
    ASSERT_TRUE(planned) << planned.error().message();
    auto artwork = [&](Crop crop) {
        Artwork art;
        art.id = new_id<ArtworkId>();
        art.owner = ArtworkOwner::work(a.id);
        art.image = StoredImage{std::string(64, 'a'), "png", 40, 30};
        art.source = "user";
        art.crop = crop;
        return art;
    };
    planned->artworks = {artwork({0.5, 0.5, 0.9, 0.9}), artwork({0.1, 0.1, 0.5, 0.5})};
    ASSERT_TRUE(facade_apply(*planned));
    auto stored_art = catalog.artworks(ArtworkOwner::work(a.id));
    ASSERT_TRUE(stored_art);
    ASSERT_EQ(stored_art->size(), 2u);
    EXPECT_EQ((*stored_art)[0].crop, std::nullopt);
    EXPECT_TRUE((*stored_art)[1].crop);
}

// The first row brings a new genre and a new category besides its work, so the comparison also
// shows that references made on the way do not outlive the refusal.
TEST_F(Run, ARefusedWorkLeavesTheLibraryAsItWasAndNamesItsRow) {
    stored(movie("Already Here", 1990));
    // A TEMP trigger belongs to this connection and is not stored in the library file.
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the rest
    // of the rollback is up to the run.
    sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON work WHEN NEW.original_title = 'Refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto before = dump();
    LogCapture log;
    auto result = run({row(1, {named(movie("First", 2001), {"New Genre"}, {"New Category"})}),
                       row(2, {row_work(movie("Refused", 2002))}), row(3, {row_work(movie("Third", 2003))})});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "db");
    EXPECT_FALSE(catalog.database().in_transaction());
    EXPECT_EQ(dump(), before);
    // The number is that of the refused row, as given to row(), so the log leads to the line of
    // the sheet that has to be changed.
    EXPECT_NE(log.text().find("import stopped row=2"), std::string::npos) << log.text();
}

// Of five rows, Alien is a duplicate by default skipped and the fourth has no title. That leaves
// three editions of two new works: Heat on DVD, Heat on Blu-ray and Ran. The year "soon" is
// reported as a problem but does not cost Ran its row.
TEST_F(Run, PreviewCountsAreTheRunsAndASecondPreviewFindsEveryRow) {
    Work alien = stored(movie("Alien", 1979));
    stored_edition(alien.id, "DVD");
    auto path = csv("Title,Year,Medium,Genres\n"
                    "Alien,1979,DVD,Horror\n"
                    "Heat,1995,DVD,Crime\n"
                    "Heat,1995,Blu-ray,crime\n"
                    ",2000,DVD,\n"
                    "Ran,soon,DVD,Drama\n");
    auto input = sheet::read_import_input(path, std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    auto settings = csv_settings({SheetField::title, SheetField::year, SheetField::medium, SheetField::genres});

    auto preview = collection_import::import_sheet_preview(catalog, *input, settings);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(preview->rows, 5u);
    EXPECT_EQ(preview->new_works, 2u);
    EXPECT_EQ(preview->editions, 3u);
    ASSERT_EQ(preview->duplicates.size(), 1u);
    EXPECT_EQ(preview->duplicates[0].action, DuplicateAction::Skip);
    ASSERT_EQ(preview->skipped.size(), 1u);
    EXPECT_EQ(preview->skipped[0].reason, RowProblem::NoTitle);
    ASSERT_EQ(preview->problems.size(), 1u);
    EXPECT_EQ(preview->problems[0].value, "soon");
    // An equal second answer shows that the preview stored nothing. Had it saved Heat and Ran,
    // they would now be listed as duplicates.
    EXPECT_EQ(*collection_import::import_sheet_preview(catalog, *input, settings), *preview);

    auto result = collection_import::import_collection(catalog, *input, settings, path, dir.path() / "library");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->new_works.size(), preview->new_works);
    EXPECT_EQ(result->editions, preview->editions);
    EXPECT_EQ(result->completed_works, preview->completed_works);
    // Skipped covers both reasons: 5 rows less 3 editions leaves 2, the duplicate Alien and the
    // row without a title.
    EXPECT_EQ(result->skipped, preview->rows - preview->editions);
    EXPECT_EQ(result->backup, std::nullopt);

    auto again = collection_import::import_sheet_preview(catalog, *input, settings);
    ASSERT_TRUE(again);
    std::vector<std::pair<std::uint32_t, DuplicateAction>> actions;
    for (const auto& d : again->duplicates) actions.emplace_back(d.row, d.action);
    // Row numbers are taken relative to Alien's row, so the test does not depend on whether the
    // header is counted. Offset 3 is absent from the list below, as the row without a title has
    // nothing to be compared by.
    const std::uint32_t first = preview->duplicates[0].row;
    using A = DuplicateAction;
    EXPECT_EQ(actions, (std::vector<std::pair<std::uint32_t, A>>{
                           {first, A::Skip}, {first + 1, A::Skip}, {first + 2, A::Skip}, {first + 4, A::Skip}}));
    EXPECT_EQ(again->editions, 0u);
    EXPECT_EQ(again->new_works, 0u);

    // Two choices for one row: the later one counts. Heat on DVD is therefore added to the
    // existing work, giving one edition and one completed work, while the other rows keep their
    // default of being skipped.
    settings.choices = {{first + 1, A::NewWork}, {first + 1, A::AddToExisting}};
    auto chosen = collection_import::import_sheet_preview(catalog, *input, settings);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->duplicates[1].action, A::AddToExisting);
    EXPECT_EQ(chosen->completed_works, 1u);
    EXPECT_EQ(chosen->editions, 1u);
}

// Needs soffice on the path. The same three rows are read once as text and once as a workbook, and
// the previews must agree: Alien is a duplicate, Heat is new, and the last row is skipped for its
// empty title.
TEST_F(Run, AWorkbookConvertedByLibreOfficePreviewsAsItsCsv) {
    stored(movie("Alien", 1979));
    auto path = csv("Title,Year,Medium,Label\nAlien,1979,DVD,\nHeat,1995,Blu-ray,Director's edition\n,1990,DVD,\n");
    // LibreOffice gets a profile of its own inside the test folder. With the user's profile, an
    // instance that is already running could take over the command and the conversion would not
    // happen here.
    const auto profile = dir.path() / "profile";
    auto r = db_support::run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless",
                              "--convert-to", "xlsx", "--outdir", dir.path().string(), path.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "import.xlsx")) << r.out;
    auto settings = csv_settings({SheetField::title, SheetField::year, SheetField::medium, SheetField::label});

    auto from_csv = sheet::read_import_input(path, std::nullopt);
    auto from_xlsx = sheet::read_import_input(dir.path() / "import.xlsx", std::nullopt);
    ASSERT_TRUE(from_csv && from_xlsx);
    auto a = collection_import::import_sheet_preview(catalog, *from_csv, settings);
    auto b = collection_import::import_sheet_preview(catalog, *from_xlsx, settings);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->rows, 3u);
    EXPECT_EQ(a->duplicates.size(), 1u);
    EXPECT_EQ(b->duplicates.size(), a->duplicates.size());
    EXPECT_EQ(b->skipped.size(), 1u);
    EXPECT_EQ(std::tie(b->rows, b->new_works, b->editions), std::tie(a->rows, a->new_works, a->editions));
}

// A run lets go of the kept listing's watch on writes (so that its journals may stay in memory);
// the listing made before it must still show the run's works, and follow later edits again.
TEST_F(Run, AListingMadeBeforeARunShowsItsWorksAndFollowsLaterEdits) {
    Work alien = stored(movie("Alien", 1979));
    auto& db = catalog.database();
    // Keeps the order in which library_ids gives the works and looks up each title by itself, so
    // the checks cover the order of the listing as well as its members.
    const auto titles = [&] {
        std::vector<std::string> out;
        auto ids = db::library_repo::library_ids(db, db::LibraryQuery{});
        EXPECT_TRUE(ids) << ids.error().message();
        for (const auto& id : ids.value_or(std::vector<WorkId>{}))
            out.push_back(db_support::rows(db, "SELECT original_title FROM work WHERE id = '" + id.to_string() + "'").at(0));
        return out;
    };
    // This call comes before the import on purpose: it makes the listing that the run then has to
    // bring up to date.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alien"}));

    auto path = csv("Title,Year\nHeat,1995\nRan,1985\n");
    auto input = sheet::read_import_input(path, std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    auto result = collection_import::import_collection(catalog, *input, csv_settings({SheetField::title, SheetField::year}),
                                                       path, dir.path() / "library");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alien", "Heat", "Ran"}));

    // The new title moves the work from first to last place, so a listing that missed this edit
    // would show both the old name and the old order.
    alien.original_title = "Zulu";
    ASSERT_TRUE(catalog.save_work(alien));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Heat", "Ran", "Zulu"}));
}

// Here each row is accepted and the failure comes at the very end, a different path from that of a
// refused row.
TEST_F(Run, AFailedCommitRollsBackAndTheNextImportRuns) {
    auto path = csv("Title,Year\nHeat,1995\nRan,1985\n");
    auto input = sheet::read_import_input(path, std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    auto settings = csv_settings({SheetField::title, SheetField::year});
    const auto before = dump();

    // A dangling reference checked only at COMMIT makes the COMMIT itself fail.
    sql("CREATE TEMP TABLE anchor (id TEXT PRIMARY KEY)");
    // A deferred foreign key lets the insert through and is checked at COMMIT. The anchor table
    // stays empty, so each id the trigger writes is a violation by then.
    sql("CREATE TEMP TABLE dangling (ref TEXT REFERENCES anchor (id) DEFERRABLE INITIALLY DEFERRED)");
    sql("CREATE TEMP TRIGGER dangle AFTER INSERT ON main.work BEGIN INSERT INTO dangling VALUES (NEW.id); END");
    LogCapture log;
    auto failed = collection_import::import_collection(catalog, *input, settings, path, dir.path() / "library");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "db");
    // No single row is to blame, so the message that names a row must not appear.
    EXPECT_EQ(log.text().find("import stopped"), std::string::npos) << log.text();
    // SQLite keeps the transaction open when COMMIT fails on a deferred key. Without an explicit
    // rollback the next import could not begin its own.
    EXPECT_FALSE(catalog.database().in_transaction());
    EXPECT_EQ(dump(), before);

    sql("DROP TRIGGER dangle");
    auto result = collection_import::import_collection(catalog, *input, settings, path, dir.path() / "library");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->new_works.size(), 2u);
    // Two works, from the second attempt alone: the failed one added none to the count.
    EXPECT_EQ(catalog.counts()->first, 2);
}

} // namespace
