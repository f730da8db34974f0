// The works listing: sort orders and their tie-breaks, titles in a language, the full-text search,
// works outside the collection; the cards with their posters and matched titles; and the plans of
// the statements, which must not walk the title table row by row.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_support.hpp"

namespace {

using namespace library_support;
using db::library_repo::library_items;
using db::library_repo::LibraryItem;

// Year and rating stay empty unless given; the sort cases use that to see where works without a
// value go.
Work film(int n, const std::string& title, std::optional<std::int32_t> year = {}, std::optional<std::int32_t> rating = {}) {
    Work w = movie(work_id(n), title);
    w.year = year;
    w.personal_rating = rating;
    return w;
}

// Both helpers work on the database of the base fixture: one reads cards through the code under
// test, the other writes image rows directly.
class LibraryListing : public LibraryFixture {
protected:
    std::vector<LibraryItem> cards(std::vector<WorkId> ids, std::optional<std::string> search = {},
                                   std::string language = "en") {
        // A failed query is reported as a test failure here and then gives an empty list. The
        // message is only built on failure, when there is an error to read.
        auto r = library_items(db, ids, language, search);
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : std::vector<LibraryItem>{};
    }
    // Plain SQL makes states such as a deleted or secondary image easy to set up. The single crop
    // number serves as both x and y with a fixed width and height of 0.5, so 0.25 gives (0.25,
    // 0.25, 0.5, 0.5); without it all four columns are NULL.
    void artwork(int n, std::optional<WorkId> work, std::optional<EditionId> edition, const std::string& sha,
                 bool primary = true, std::optional<double> crop = {}, bool deleted = false) {
        run_sql(db,
                "INSERT INTO artwork (id, work_id, edition_id, role, sha256, ext, width, height, crop_x, crop_y, crop_w,"
                " crop_h, is_primary, position, created_at, updated_at, deleted_at)"
                " VALUES (?1, ?2, ?3, 'poster', ?4, 'jpg', 10, 10, ?5, ?5, ?6, ?6, ?7, 0, 1, 1, ?8)",
                {uid(11, n), work, edition, sha, crop, crop ? std::optional<double>(0.5) : std::nullopt, primary,
                 deleted ? std::optional<std::int64_t>(9) : std::nullopt});
    }
};

TEST_F(LibraryListing, SortOrdersWithTheirTieBreaks) {
    save(film(1, "Alpha", 2000, 8), 1001);
    save(film(2, "Bravo"), 1002);
    save(film(3, "Charlie", 1990, 8), 1002);
    // Shares its year with Alpha and has the earliest time, while the sort title moves it to the
    // end of the alphabet. An order that used the visible title would still look right for Title
    // but not here, because "Delta" must come after "Charlie" through "zzz" in every tie as well.
    Work delta = film(4, "Delta", 2000, 3);
    delta.sort_as = "Zzz";
    save(delta, 1000);

    struct Case {
        LibrarySort sort;
        bool descending;
        Names expected;
    };
    // Missing values go last in both directions, so descending is not simply the ascending list
    // turned round. Ties in rating and year stay in ascending title order either way: Alpha
    // precedes Charlie at rating 8 in both. A tie in the date added follows the direction instead,
    // with Bravo and Charlie swapping places.
    const Case cases[] = {
        {LibrarySort::Title, false, {"Alpha", "Bravo", "Charlie", "Delta"}}, // Delta files as "zzz"
        {LibrarySort::Title, true, {"Delta", "Charlie", "Bravo", "Alpha"}},
        {LibrarySort::Rating, true, {"Alpha", "Charlie", "Delta", "Bravo"}}, // unrated last, ties by title
        {LibrarySort::Rating, false, {"Delta", "Alpha", "Charlie", "Bravo"}},
        {LibrarySort::Year, true, {"Alpha", "Delta", "Charlie", "Bravo"}}, // no year last
        {LibrarySort::Year, false, {"Charlie", "Alpha", "Delta", "Bravo"}},
        {LibrarySort::DateAdded, true, {"Charlie", "Bravo", "Alpha", "Delta"}}, // same time: id descending
        {LibrarySort::DateAdded, false, {"Delta", "Alpha", "Bravo", "Charlie"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(query(c.sort, c.descending)), c.expected)
            << enum_text(c.sort) << (c.descending ? " descending" : "");
}

TEST_F(LibraryListing, TitlesInTheLanguageAskedAndTheMainTitle) {
    Work w = film(1, "Original");
    w.titles = {{child_id(1), "Zeta", TitleKind::Localized, "de", std::nullopt},
                {child_id(2), "Aardvark", TitleKind::Localized, "fr", std::nullopt}};
    // Picks the German title as the main one. The French "Aardvark" is there to be ignored, even
    // when French is asked for.
    w.main_title = TitleChoice::title(child_id(1));
    save(w);
    Work v = film(2, "Middle");
    v.titles = {{child_id(3), "Zulu", TitleKind::Localized, "fr", std::nullopt}};
    save(v);

    // The first work always sorts as "Zeta". The second sorts as "Middle" in two of the languages
    // and comes first, but as "Zulu" in French and comes second. The listing names works by
    // original title, so the cards are needed to see which title was shown.
    for (const std::string language : {"", "fr", "en"}) {
        LibraryQuery q = query();
        q.title_language = language;
        // The main title row wins over every language ("" included); Middle is Zulu in French only.
        EXPECT_EQ(listed(q), language == "fr" ? (Names{"Original", "Middle"}) : (Names{"Middle", "Original"})) << language;
        EXPECT_EQ(cards({work_id(1)}, {}, language)[0].title, "Zeta") << language;
        EXPECT_EQ(cards({work_id(2)}, {}, language)[0].title, language == "fr" ? "Zulu" : "Middle") << language;
    }
}

TEST_F(LibraryListing, SearchFindsPrefixesWithoutAccentsAndBringsInOutsideWorks) {
    save(film(1, "Le Fabuleux Destin d'Amélie Poulain", 2001));
    save(film(2, "Amen", 2002));
    save(film(3, "Camembert"));
    Work outside = film(4, "Amélie au pays", 2005);
    // Such a work is hidden from a plain listing and appears only through a search or the filter,
    // after the works of the collection.
    outside.outside_collection = true;
    save(outside);
    Work published = film(5, "Untitled");
    save(published);
    Edition e;
    // Gives "Untitled" a match that is not in any of its titles, which proves that publishers are
    // searched too.
    e.publisher = "Ameland Pictures";
    save_edition(1, {work_id(5)}, 2000, e);

    struct Case {
        std::string search;
        Names expected;
    };
    // Camembert contains "ame" but does not begin with it, so it is absent from the first case.
    // With several words each must match: "poul" rules out "Amélie au pays". Text without any word
    // falls back to the plain listing, which is why the outside work is missing from the last
    // case.
    const Case cases[] = {
        {"ame", {"Amen", "Le Fabuleux Destin d'Amélie Poulain", "Untitled", "Amélie au pays"}},
        {"AMÉL", {"Le Fabuleux Destin d'Amélie Poulain", "Untitled", "Amélie au pays"}}, // and a publisher
        {"amélie poul", {"Le Fabuleux Destin d'Amélie Poulain"}},
        {"melie", {}},       // a word must begin with the text typed
        {"2001", {"Le Fabuleux Destin d'Amélie Poulain"}},
        {"a", {"Amen", "Le Fabuleux Destin d'Amélie Poulain", "Untitled", "Amélie au pays"}},
        {"\"ame\" OR camembert", {}}, // quotes and operators are only separators; every word must match
        {"  - ' ", {"Amen", "Camembert", "Le Fabuleux Destin d'Amélie Poulain", "Untitled"}}, // no word: no search
    };
    for (const auto& c : cases) EXPECT_EQ(listed(searching(c.search)), c.expected) << c.search;

    LibraryFilters with_outside;
    with_outside.outside_collection = true;
    EXPECT_EQ(listed(with_outside), (Names{"Amen", "Camembert", "Le Fabuleux Destin d'Amélie Poulain", "Untitled",
                                          "Amélie au pays"}))
        << "works outside the collection come after the others";
}

TEST_F(LibraryListing, CardsCountEditionsViewingsAndLending) {
    Work series = film(1, "Series");
    series.kind = WorkKind::Series;
    save(series);
    save(child(work_id(2), WorkKind::Season, work_id(1), "Season 1", 1));
    Work episode = child(work_id(3), WorkKind::Episode, work_id(2), "Pilot", 1);
    // A viewing with nothing but its id is enough to count as watched.
    episode.viewings = {{child_id(1), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    save(episode);
    Work watched = film(4, "Watched", 1999);
    watched.viewings = {{child_id(2), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    watched.liked = true;
    save(watched);
    Edition lent;
    lent.ownership = Ownership::Lent;
    save_edition(1, {work_id(3)});
    // Tied to both the season and the episode, so the series reaches it by two routes but must
    // count it once. With the first edition that makes 2; the third, tied to the series itself, is
    // deleted and must not raise it to 3. Being lent also carries up to the series from here.
    save_edition(2, {work_id(2), work_id(3)}, 2000, lent);
    const auto gone = save_edition(3, {work_id(1)});
    ASSERT_TRUE(db::edition_repo::soft_delete_edition(db, gone, 3000));

    // Cards come back in the order of the ids asked for, so after the unknown id is dropped the
    // repeated one is at index 2.
    const auto got = cards({work_id(1), work_id(4), work_id(99), work_id(1)});
    ASSERT_EQ(got.size(), 3u) << "an unknown id gives no card, a repeated one two";
    EXPECT_EQ(got[0].edition_count, 2);
    EXPECT_TRUE(got[0].lent);
    EXPECT_FALSE(got[0].watched) << "a viewing of an episode is not one of the series";
    EXPECT_EQ(got[1].edition_count, 0);
    EXPECT_TRUE(got[1].watched);
    EXPECT_TRUE(got[1].liked);
    EXPECT_EQ(got[2].id, work_id(1));
    // An empty list of ids must give an empty result and not a failed statement.
    EXPECT_TRUE(cards({}).empty());

    // The whole text is compared, so the names, their order and the explicit null for a missing
    // poster or matched title are all fixed for whoever reads this JSON.
    EXPECT_EQ(json::to_compact(got[1]),
              R"({"id":")" + work_id(4).to_string() +
                  R"(","kind":"movie","title":"Watched","originalTitle":"Watched","year":1999,"editionCount":0,)"
                  R"("watched":true,"liked":true,"lent":false,"outsideCollection":false,"poster":null,"matchedTitle":null})");
}

TEST_F(LibraryListing, PosterFromTheWorkElseItsFirstEditionWithOne) {
    save(film(1, "Own"));
    save(film(2, "Through editions"));
    save(film(3, "Cropped"));
    artwork(1, work_id(1), std::nullopt, "own");
    // Belongs to the same work but is not primary, so it must not be picked.
    artwork(2, work_id(1), std::nullopt, "old", false);
    const auto first = save_edition(1, {work_id(2)});
    const auto second = save_edition(2, {work_id(2)});
    const auto third = save_edition(3, {work_id(2)});
    // The only image of the first edition is deleted. The search has to move on to the second
    // edition and stop there, before the third.
    artwork(3, std::nullopt, first, "deleted", true, std::nullopt, true);
    artwork(4, std::nullopt, second, "second");
    artwork(5, std::nullopt, third, "third");
    artwork(6, work_id(3), std::nullopt, "crop", true, 0.25);

    const auto got = cards({work_id(1), work_id(2), work_id(3)});
    ASSERT_EQ(got.size(), 3u);
    ASSERT_TRUE(got[0].poster);
    EXPECT_EQ(got[0].poster->sha256, "own");
    EXPECT_FALSE(got[0].poster->crop);
    ASSERT_TRUE(got[1].poster);
    EXPECT_EQ(got[1].poster->sha256, "second") << "editions without a live primary image are passed over";
    ASSERT_TRUE(got[2].poster && got[2].poster->crop);
    EXPECT_EQ(*got[2].poster->crop, (Crop{0.25, 0.25, 0.5, 0.5}));
    EXPECT_EQ(json::to_compact(*got[0].poster), R"({"sha256":"own","ext":"jpg","crop":null})");
}

TEST_F(LibraryListing, MatchedTitlesDuringASearch) {
    save(film(1, "Alien", 1979));
    Work eight = film(2, "Eight");
    eight.titles = {{child_id(1), "Huit", TitleKind::Localized, "fr", std::nullopt},
                    {child_id(2), "Acht", TitleKind::Localized, "de", std::nullopt}};
    save(eight);
    Work shown = film(3, "Ocho");
    shown.titles = {{child_id(3), "Otto", TitleKind::Localized, "en", std::nullopt}};
    save(shown);

    struct Case {
        std::optional<std::string> search;
        WorkId id;
        std::optional<std::string> matched;
    };
    // A matched title is given only when the search hit a title other than the one on the card, so
    // "eig" gives none and "hui" gives "Huit". The search never drops a card: "zzz" matches
    // nothing, yet the card is still returned.
    const Case cases[] = {
        {"alien 1979", work_id(1), std::nullopt}, // the number matches the year
        {"hui", work_id(2), "Huit"},
        {"eig", work_id(2), std::nullopt},
        {"ach", work_id(2), "Acht"},
        {"   ", work_id(2), std::nullopt}, // blank: no matched titles at all
        {std::nullopt, work_id(2), std::nullopt},
        {"och", work_id(3), "Ocho"}, // shown as Otto in English: the original title matched
        {"zzz", work_id(3), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = cards({c.id}, c.search);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].matched_title, c.matched) << c.search.value_or("(none)");
    }
}

// Every statement the connection prepares, as SQLite reports it.
class Recorder {
public:
    // SQLite keeps the address of this object and one trace callback per connection. The recorder
    // must therefore stay in place, end before the database does, and not overlap with another on
    // the same connection.
    explicit Recorder(Database& db) : db_(db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &Recorder::note, this); }
    ~Recorder() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    std::vector<std::string> statements;

private:
    // Static because SQLite calls it through a plain C function pointer; the object comes back as
    // the context argument. For a profile event the third argument is the statement.
    static int note(unsigned, void* self, void* statement, void*) {
        auto* r = static_cast<Recorder*>(self);
        // This is the text with its placeholders, not the bound values, so it can be prepared
        // again later. It belongs to the statement and is copied for that reason.
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // The plans are read on the same connection while the recorder is still active. Recording
        // those statements would grow the list during the loop over it and invalidate its
        // iterators.
        if (sql && std::string_view(sql).rfind("EXPLAIN", 0) != 0) r->statements.emplace_back(sql);
        return 0;
    }
    Database& db_;
};

// One row of EXPLAIN QUERY PLAN, taken from columns 0, 1 and 3. Rows with the same parent are
// steps of the same query level.
struct PlanRow {
    int id = 0;
    int parent = 0;
    std::string detail;
};

// The title table is read as `work_title` or under the alias `t`; a derived table that the tag
// condition also names `t` is scanned beside its own CO-ROUTINE or MATERIALIZE row.
std::vector<std::string> title_scans(Database& db, const std::string& sql) {
    std::vector<PlanRow> rows;
    // The placeholders are left unbound, which SQLite treats as NULL; that is enough to get a
    // plan.
    auto s = db.prepare_uncached("EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(s) << sql;
    if (!s) return {};
    while (*s->step()) rows.push_back({static_cast<int>(*s->int64(0)), static_cast<int>(*s->int64(1)), *s->text(3)});
    std::vector<std::string> out;
    for (const auto& r : rows) {
        // The alias needs the exact text or a space after it, or a scan of any table whose name
        // starts with "t" would count. A SCAN that uses an index counts too, as it still walks all
        // entries; a SEARCH does not.
        const bool title = r.detail.rfind("SCAN work_title", 0) == 0 || r.detail == "SCAN t" ||
                           r.detail.rfind("SCAN t ", 0) == 0;
        if (!title) continue;
        // All rows are collected first because this looks through the siblings, wherever they
        // stand in the plan.
        const bool derived = std::any_of(rows.begin(), rows.end(), [&](const PlanRow& o) {
            return o.parent == r.parent && (o.detail == "CO-ROUTINE t" || o.detail == "MATERIALIZE t");
        });
        if (!derived) out.push_back(r.detail);
    }
    return out;
}

TEST_F(LibraryListing, NoStatementScansTheTitleTableRowByRow) {
    save(film(1, "Alpha"));
    // Created after the save, so that only the reading statements below are recorded.
    Recorder recorder(db);
    for (auto sort : {LibrarySort::Title, LibrarySort::Year, LibrarySort::Rating, LibrarySort::DateAdded}) {
        LibraryQuery q = query(sort);
        // The ownership and tag filters add their conditions to the statement, so the plans are
        // checked with those in place as well.
        q.filters.ownerships = {Ownership::Owned};
        q.filters.tag_ids = {tag_id(1)};
        listed(q);
        listed(searching("alp"));
    }
    cards({work_id(1)}, "zzz");
    ASSERT_TRUE(db::library_repo::library_facets(db, {}));
    ASSERT_TRUE(db::library_repo::library_facets(db, {{category_id(1)}, false, true, false}));
    // Without this the loop below would pass on an empty list if the trace stopped reporting.
    ASSERT_GT(recorder.statements.size(), 20u);

    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // offending plan rows beside the SQL.
    for (const auto& sql : recorder.statements) EXPECT_EQ(title_scans(db, sql), std::vector<std::string>{}) << sql;
}

} // namespace
