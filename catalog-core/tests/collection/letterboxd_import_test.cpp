// A Letterboxd export matched against the library, previewed and run: viewings, ratings, hearts
// and watchlist entries, the films the library lacks, and a run that stops leaving nothing behind.
#include "catalog_core/collection/letterboxd_import.hpp"
#include "collection_support.hpp"

namespace {

using namespace collection_test;
using letterboxd::LetterboxdExport;
using letterboxd::LetterboxdFilm;

// The year may be left out because an export can lack it, and matching treats a film without a
// year as different from the same title with one.
LetterboxdFilm film(std::string name, std::optional<std::int32_t> year = std::nullopt,
                    std::optional<std::string> tmdb = std::nullopt) {
    LetterboxdFilm f;
    f.name = std::move(name);
    f.year = year;
    f.tmdb = std::move(tmdb);
    return f;
}

// Preview and run take the same export and the same setting, so a test can hold what was announced
// against what was done.
struct Letterboxd : Library {
    Result<LetterboxdPreview> preview(const LetterboxdExport& e, bool create_missing = false) {
        return collection_import::letterboxd_preview(catalog, e, LetterboxdSettings{create_missing});
    }
    Result<LetterboxdReport> run(const LetterboxdExport& e, bool create_missing = false) {
        return collection_import::letterboxd_run(catalog, e, LetterboxdSettings{create_missing});
    }
    // Leaving out the date gives a viewing known to have happened on no known day. The edition and
    // the last member stay empty.
    static Viewing viewing(std::optional<std::string> date, std::optional<std::int32_t> rating = std::nullopt) {
        return Viewing{new_id(), std::move(date), std::nullopt, rating, std::nullopt};
    }
};

// Each of the eight works stands for one rule, so a wrong result points to the rule that broke.
// The preview is checked first, then the run against the preview, then the stored works, and last
// a repeat of the same export.
TEST_F(Letterboxd, DiaryWatchedRatingsAndWatchlistFollowWhatTheWorkHas) {
    const Work twice = stored(movie("Twice", 2001));
    Work seen = movie("Seen", 2002);
    seen.viewings = {viewing("2020-01-01")};
    seen = stored(seen);
    const Work unseen = stored(movie("Unseen", 2003));
    Work rated = movie("Rated", 2004);
    rated.personal_rating = 4;
    rated = stored(rated);
    const Work diary_rated = stored(movie("Diary Rated", 2005));
    const Work late = stored(movie("Late", 2006));
    Work listed = movie("Listed", 2007);
    listed.watchlist = WatchlistEntry{"2023-12-01", std::nullopt, 0};
    listed = stored(listed);
    Work liked = movie("Liked", 2008);
    liked.liked = true;
    liked = stored(liked);

    LetterboxdExport e;
    e.diary = {{film("Twice", 2001), "2024-03-03", "first", 6},
               {film("Twice", 2001), "2024-03-03", std::nullopt, std::nullopt},
               {film("Diary Rated", 2005), "2024-01-01", std::nullopt, 8},
               {film("Diary Rated", 2005), "2024-05-01", std::nullopt, 3},
               {film("Diary Rated", 2005), "2024-04-01", std::nullopt, 9},
               {film("Late", 2006), "2024-02-01", std::nullopt, std::nullopt},
               {film("Listed", 2007), "2024-02-01", std::nullopt, std::nullopt}};
    e.watched = {film("Seen", 2002), film("Unseen", 2003), film("Unseen", 2003), film("Twice", 2001)};
    e.ratings = {{film("Rated", 2004), 10}, {film("Unseen", 2003), 5}, {film("Unseen", 2003), 7}};
    e.likes = {film("Liked", 2008), film("Unseen", 2003)};
    // Late was put on the list on 2024-01-10 and watched on 2024-02-01, so it is not added. Rated
    // has no viewing at all and is added.
    e.watchlist = {{film("Late", 2006), "2024-01-10"}, {film("Rated", 2004), "2024-06-01"}};

    auto p = preview(e);
    ASSERT_TRUE(p) << p.error().message();
    // The seven viewings are the seven diary entries. Unseen adds one undated viewing although it
    // is listed twice, and Seen counts as already there because its 2020 viewing is enough.
    EXPECT_EQ(p->viewings, 7u);
    EXPECT_EQ(p->undated, 1u);
    EXPECT_EQ(p->already, 1u);
    // The one rating is that of Unseen, from the ratings list. Rated keeps its 4, and the ratings
    // that come with diary entries are not part of this number.
    EXPECT_EQ(p->ratings, 1u);
    EXPECT_EQ(p->likes, 1u);
    EXPECT_EQ(p->watchlist, 1u);
    EXPECT_EQ(p->found, 8u);
    EXPECT_EQ(p->missing, 0u);

    auto report = run(e);
    ASSERT_TRUE(report) << report.error().message();
    // The report has one figure where the preview has two: 7 dated and 1 undated make 8.
    EXPECT_EQ(report->viewings, p->viewings + p->undated);
    EXPECT_EQ(report->ratings, p->ratings);
    EXPECT_TRUE(report->created.empty());

    struct Case {
        WorkId id;
        std::size_t viewings;
        std::optional<std::int32_t> rating;
        std::optional<std::string> watchlist;
        bool liked;
    };
    const std::vector<Case> cases = {
        {twice.id, 2, 6, std::nullopt, false},        // both entries of one day; the rated one
        {seen.id, 1, std::nullopt, std::nullopt, false}, // watched only, already seen
        {unseen.id, 1, 7, std::nullopt, true},        // one undated viewing; the last rating row
        {rated.id, 0, 4, "2024-06-01", false},        // its own rating kept
        {diary_rated.id, 3, 3, std::nullopt, false},  // the latest rated entry
        {late.id, 1, std::nullopt, std::nullopt, false}, // watched after it was listed
        {listed.id, 1, std::nullopt, std::nullopt, false}, // leaves the watchlist
        {liked.id, 0, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto w = catalog.work(c.id);
        ASSERT_TRUE(w);
        SCOPED_TRACE(w->original_title);
        EXPECT_EQ(w->viewings.size(), c.viewings);
        EXPECT_EQ(w->personal_rating, c.rating);
        // Compares just the date of the entry, or its absence.
        EXPECT_EQ(w->watchlist ? std::optional(w->watchlist->added_on) : std::nullopt, c.watchlist);
        EXPECT_EQ(w->liked, c.liked);
    }

    auto second = preview(e);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->viewings + second->undated, 0u);
    EXPECT_EQ(second->already, 10u); // every diary entry, and each watched row of a seen film
    EXPECT_EQ(second->ratings + second->likes + second->watchlist, 0u);
    // Importing the same export twice is an ordinary thing to do, so the repeat must leave the
    // whole library unchanged, not merely report zero viewings.
    const auto before = dump();
    auto again = run(e);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->viewings, 0u);
    EXPECT_EQ(dump(), before);
}

// Without leave to create, missing films are counted and named but nothing is written. With it,
// they become works marked as outside the collection, since a diary says that a film was seen and
// not that it is owned.
TEST_F(Letterboxd, FilmsMissingFromTheLibraryAreCountedOrCreatedOutsideTheCollection) {
    LetterboxdExport e;
    // One film more than the 50 names the preview lists, so the cut shows: the count still says 53
    // while the list stops at 50.
    for (int i = 0; i < 51; ++i) e.diary.push_back({film("Missing " + std::to_string(i), 1990 + i), "2024-01-01", {}, {}});
    e.diary.push_back({film("Same", 2000), "2024-01-02", {}, {}});
    e.diary.push_back({film("same", 2000), "2024-01-03", {}, {}});
    e.diary.push_back({film("Same"), "2024-01-04", {}, {}});

    auto p = preview(e);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->missing, 53u); // "Same" (2000) twice is one film; without a year it is another
    // The 51 numbered films have one viewing each and the three entries called Same add three
    // more, which makes 54.
    EXPECT_EQ(p->missing_viewings, 54u);
    EXPECT_EQ(p->viewings, 0u);
    ASSERT_EQ(p->missing_films.size(), 50u);
    EXPECT_EQ(p->missing_films[0], "Missing 0 (1990)");
    const auto before = dump();
    auto nothing = run(e);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->created.empty());
    EXPECT_EQ(dump(), before);

    LetterboxdExport one;
    one.diary = {{film("New Film", 2011, "4242"), "2024-02-02", {}, 8}};
    auto created = run(one, true);
    ASSERT_TRUE(created) << created.error().message();
    ASSERT_EQ(created->created.size(), 1u);
    auto w = catalog.work(created->created[0]);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->outside_collection);
    EXPECT_EQ(w->viewings.size(), 1u);
    // The work is new and has no rating of its own, so the 8 of its diary entry becomes the
    // personal rating.
    EXPECT_EQ(w->personal_rating, 8);
}

// A work without a year is the match of both films: the second film's save keeps the first's.
TEST_F(Letterboxd, TwoFilmsMatchingOneWorkBothLand) {
    const Work dune = stored(movie("Dune"));
    LetterboxdExport e;
    // The parts are split on purpose: the viewing comes from the film of 1984, the rating and the
    // heart from that of 2021. If the second save began from the work as it was before the first,
    // the viewing would be lost.
    e.diary = {{film("Dune", 1984), "2024-01-02", std::nullopt, std::nullopt}};
    e.ratings = {{film("Dune", 2021), 8}};
    e.likes = {film("Dune", 2021)};
    auto report = run(e);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(report->created.empty());
    auto w = catalog.work(dune.id);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->viewings.size(), 1u);
    EXPECT_EQ(w->viewings[0].watched_on, "2024-01-02");
    EXPECT_EQ(w->personal_rating, 8);
    EXPECT_TRUE(w->liked);
}

// Twelve films with the refusal on the tenth leave room for saves before it, and those must be
// undone as well.
TEST_F(Letterboxd, AFailingSaveLeavesTheCatalogueAsBefore) {
    LetterboxdExport e;
    for (int i = 1; i <= 12; ++i) {
        stored(movie("Film " + std::to_string(i), 2000 + i));
        e.diary.push_back({film("Film " + std::to_string(i), 2000 + i), "2024-01-01", {}, 7});
    }
    // The works exist already and the run adds viewings to them, so the trigger sits on viewing.
    // Such a row carries the id of its work and no title, hence the subquery.
    sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON viewing WHEN "
        "(SELECT original_title FROM work WHERE id = NEW.work_id) = 'Film 10' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto before = dump();
    LogCapture log;
    auto failed = run(e);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(catalog.database().in_transaction());
    EXPECT_EQ(dump(), before);
    EXPECT_NE(log.text().find("Letterboxd import stopped film=\"Film 10\""), std::string::npos) << log.text();
}

// A missing member and even an empty array read as the default, false, and an unknown member is
// passed over. A repeated member or a value that is not a boolean is refused, so that an unclear
// wish to create works is not guessed at.
TEST(LetterboxdSettingsRead, CreateMissingIsOptionalAndOnce) {
    struct Case {
        std::string text;
        std::optional<bool> create_missing; // none: refused
    };
    const std::vector<Case> cases = {
        {"{}", false},
        {"[]", false},
        {R"({"createMissing": true, "other": 1})", true},
        {R"({"createMissing": true, "createMissing": false})", std::nullopt},
        {R"({"createMissing": "yes"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = json::read_text<LetterboxdSettings>(c.text, json::ReadMode::Argument);
        // Whether the text was read at all is settled first, since the value below may be looked
        // at only when both sides have one.
        ASSERT_EQ(read.has_value(), c.create_missing.has_value());
        if (read) EXPECT_EQ(read->create_missing, *c.create_missing);
    }
}

TEST(ImportSettingsRead, RequiredMembersAndFieldWords) {
    // The members are kept without braces so that each case can put its own columns in front. Two
    // cases spell them out instead, because they have to leave one of them out.
    const std::string base = R"("dateOrder": "day_first", "currency": "EUR", "medium": "DVD", "ownership": "owned",
                                 "titleLanguage": "en")";
    struct Case {
        std::string text;
        bool read;
    };
    // The field words are exact: "title" is read and "Title" is refused. The third case lacks the
    // currency and the fourth the date order, and each is refused for it. Choices and countries
    // may be absent, but a choice that is given needs its action as well as its row.
    const std::vector<Case> cases = {
        {R"({"columns": ["title", null, "originalTitle"], )" + base + "}", true},
        {R"({"columns": ["Title"], )" + base + "}", false},
        {R"({"columns": [], "medium": "DVD", "dateOrder": "day_first", "ownership": "owned", "titleLanguage": "en"})", false},
        {R"({"columns": [], "currency": "EUR", "medium": "DVD", "ownership": "owned", "titleLanguage": "en"})", false},
        {R"({"columns": [], "choices": [{"row": 4, "action": "skip"}], "countries": {"france": "FR"}, )" + base + "}", true},
        {R"({"columns": [], "choices": [{"row": 4}], )" + base + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = json::parse_and_read<SheetImportSettings>(c.text);
        EXPECT_EQ(read.has_value(), c.read);
    }
    auto plain = json::parse_and_read<SheetImportSettings>(R"({"columns": ["title", null], )" + base + "}");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->choices.empty());
    EXPECT_TRUE(plain->countries.empty());
    EXPECT_EQ(plain->sheet, std::nullopt);
    // A null column stays in the list as an empty entry. Dropping it would shift the columns after
    // it and fill the wrong fields.
    EXPECT_EQ(plain->columns, (std::vector<std::optional<SheetField>>{SheetField::title, std::nullopt}));
}

} // namespace
