// The filter conditions: the texts and parameters the builder gives, and what they select in a
// small library.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/db/shelf_repo.hpp"
#include "library_support.hpp"

namespace {

using namespace library_support;
using db::filters::FilterClause;
using db::filters::FilterParam;
using db::filters::where_clause;
using db::filters::work_conditions;

// Line breaks inside the multi-line fragments are any whitespace; compare with single blanks.
std::string flat(std::string s) {
    // Each line break becomes a blank and a run of blanks shrinks to one, so "a\n   b" gives "a
    // b". A blank at the start or end stays, and tabs are not touched.
    std::string out;
    for (char c : s) {
        if (c == '\n') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}
// Works entry by entry and keeps order and number, so the comparisons also fix which condition
// comes first.
std::vector<std::string> flat(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(flat(s));
    return out;
}

// Switching the outside works on removes the default condition w.outside_collection = 0, which
// leaves the condition under test alone in the list.
LibraryFilters outside(LibraryFilters f) {
    f.outside_collection = true;
    return f;
}

// The expected parameters contain these texts as they stand, so an id parsed from them has to
// print back in the same lower-case form.
const std::string kTag = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
const std::string kCategory = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

TEST(LibraryFilterConditions, TextsAndParametersOfTheEdgeCases) {
    LibraryFilters uncategorized;
    uncategorized.uncategorized = true;
    LibraryFilters category_or_none = uncategorized;
    category_or_none.category_ids = {CategoryId(*Uuid::try_parse(kCategory))};
    // With category_alone the ids go straight into the IN list. Without it, sub-categories are
    // followed as well, which the selection tests below check.
    category_or_none.category_alone = true;
    LibraryFilters marker_only;
    // The "*" is a marker and not a code: it asks for works that have an original language text.
    // It is taken out of the bound list, so alone it needs no parameter, and next to "fr" only
    // ["fr"] is bound.
    marker_only.original_languages = {"*"};
    LibraryFilters code_and_marker;
    code_and_marker.original_languages = {"fr", "*"};
    LibraryFilters tag_twice;
    // A work must have all listed tags, which is checked by comparing a count with :f0. The UNION
    // yields each tag once per work, so the repeated id must be counted once: with :f0 = 2 no work
    // could match.
    tag_twice.tag_ids = {TagId(*Uuid::try_parse(kTag)), TagId(*Uuid::try_parse(kTag))};
    LibraryFilters movies_since;
    movies_since.kinds = {WorkKind::Movie};
    movies_since.year_from = 1990;
    LibraryFilters stars;
    // The 0 selects unrated works. In SQLite, max(1, NULL) is NULL, which COALESCE turns into 0,
    // while a rating of 1 gives max(1, 0) = 1. The list is bound in the order given, as [5,0].
    stars.stars = {5, 0};

    struct Case {
        const char* name;
        LibraryFilters filters;
        std::vector<std::string> work;
        std::vector<FilterParam> params;
    };
    // Parameters are numbered in the order the conditions take them, and a field that is not set
    // uses no number. The tag condition uses :f1 twice, which a named parameter allows with a
    // single binding. A change of wording in the builder fails here even if the same works are
    // selected.
    const Case cases[] = {
        {"default", {}, {"w.outside_collection = 0"}, {}},
        {"outside too", outside({}), {}, {}},
        {"uncategorized", outside(uncategorized), {"(w.category_id IS NULL)"}, {}},
        {"category alone or none",
         outside(category_or_none),
         {"(w.category_id IN (SELECT value FROM json_each(:f0)) OR w.category_id IS NULL)"},
         {{":f0", "[\"" + kCategory + "\"]"}}},
        {"marker only", outside(marker_only), {"(w.original_language_text IS NOT NULL)"}, {}},
        {"code and marker",
         outside(code_and_marker),
         {"(w.id IN (SELECT l.work_id FROM work_language l WHERE l.language_code IN"
          " (SELECT value FROM json_each(:f0))) OR w.original_language_text IS NOT NULL)"},
         {{":f0", std::string(R"(["fr"])")}}},
        {"the same tag twice",
         outside(tag_twice),
         {"w.id IN (SELECT t.work_id FROM ( SELECT work_id, tag_id FROM work_tag WHERE tag_id IN"
          " (SELECT value FROM json_each(:f1)) UNION SELECT iw.root_id, et.tag_id FROM edition_tag et"
          " JOIN edition e ON e.id = et.edition_id AND e.deleted_at IS NULL JOIN edition_item i ON i.edition_id = e.id"
          " JOIN work iw ON iw.id = i.work_id WHERE et.tag_id IN (SELECT value FROM json_each(:f1))"
          " ) t GROUP BY t.work_id HAVING count(*) = :f0)"},
         {{":f0", std::int64_t{1}}, {":f1", "[\"" + kTag + "\"]"}}},
        {"movies since 1990",
         movies_since,
         {"w.outside_collection = 0", "w.kind IN (SELECT value FROM json_each(:f0))", "w.year >= :f1"},
         {{":f0", std::string(R"(["movie"])")}, {":f1", std::int64_t{1990}}}},
        {"stars",
         outside(stars),
         {"COALESCE(max(1, w.personal_rating / 2), 0) IN (SELECT value FROM json_each(:f0))"},
         {{":f0", std::string("[5,0]")}}},
    };
    for (const auto& c : cases) {
        const FilterClause clause = where_clause(c.filters);
        // Only the builder's side is flattened, so the expected texts must already be written with
        // single blanks.
        EXPECT_EQ(flat(clause.work_conditions), c.work) << c.name;
        EXPECT_TRUE(clause.edition_conditions.empty()) << c.name;
        EXPECT_EQ(clause.params, c.params) << c.name;
        // with no edition field the works-mode form adds nothing
        EXPECT_EQ(work_conditions(c.filters).conditions, clause.work_conditions) << c.name;
    }
}

TEST(LibraryFilterConditions, EditionFieldsBecomeOneWorkCondition) {
    // One field about ownership and one about tracks are enough to show the joining: both
    // conditions must end up inside the same subquery. Two separate subqueries would also accept a
    // work that has a lent edition and a different 2160p one.
    LibraryFilters f;
    f.ownerships = {Ownership::Lent};
    f.resolutions = {"2160p"};
    const FilterClause clause = where_clause(f);
    EXPECT_EQ(flat(clause.edition_conditions),
              (std::vector<std::string>{"e.ownership IN (SELECT value FROM json_each(:f0))",
                                        "e.id IN (SELECT edition_id FROM video_track WHERE resolution IN"
                                        " (SELECT value FROM json_each(:f1)))"}));
    const auto works = work_conditions(f);
    // Stops the test here if the number is wrong, since the entries are read by index next.
    ASSERT_EQ(works.conditions.size(), 2u);
    EXPECT_EQ(works.conditions[0], "w.outside_collection = 0");
    // The expected text is put together from the edition conditions themselves, so this checks the
    // wrapping only. Selecting root_id makes an edition of an episode count for its series.
    EXPECT_EQ(flat(works.conditions[1]),
              "w.id IN (SELECT iw.root_id FROM edition_item i JOIN edition e ON e.id = i.edition_id"
              " JOIN work iw ON iw.id = i.work_id WHERE e.deleted_at IS NULL AND " +
                  flat(clause.edition_conditions[0]) + " AND " + flat(clause.edition_conditions[1]) + ")");
    // Wrapping must leave the parameter names alone, since the inner conditions still refer to :f0
    // and :f1.
    EXPECT_EQ(works.params, clause.params);
}

// The statement text depends on which fields are set, never on the values: a value is only ever a
// bound parameter, whatever it holds.
TEST(LibraryFilterConditions, ValuesNeverReachTheStatementText) {
    // The quote and bracket would end a literal and the dashes would hide the rest of the
    // statement, if the value were ever pasted into the text.
    const std::string hostile = "x'); DROP TABLE work; --";
    LibraryFilters a;
    a.mediums = {hostile};
    a.production_countries = {"FR"};
    a.original_languages = {"fr"};
    // Lists travel as one JSON text, so quotes and backslashes must be escaped for json_each to
    // read the same names back.
    a.publishers = {"\"quoted\"", "back\\slash"};
    a.stars = {3};
    a.year_to = 2000;
    // Starting from a copy sets the same fields in both. Only values and list lengths differ, and
    // one medium or three give the same text because a list is a single bound parameter. Neither
    // language list holds "*", which would add a condition.
    LibraryFilters b = a;
    b.mediums = {"DVD", "Blu-ray", "UHD"};
    b.production_countries = {"DE", "US"};
    b.original_languages = {"de", "it", "en"};
    b.publishers = {"Arrow"};
    b.stars = {1, 2, 4};
    b.year_to = -5;
    const FilterClause ca = where_clause(a), cb = where_clause(b);
    EXPECT_EQ(ca.work_conditions, cb.work_conditions);
    EXPECT_EQ(ca.edition_conditions, cb.edition_conditions);
    for (const auto& c : ca.edition_conditions) EXPECT_EQ(c.find("DROP"), std::string::npos) << c;

    auto db = library();
    LibraryQuery q = query();
    q.filters = a;
    // Comparing texts does not show that they run, so the first set of filters is also run against
    // a database. No work was saved, so the answer is empty, and the table must still exist
    // afterwards.
    auto ids = db::library_repo::library_ids(db, q);
    ASSERT_TRUE(ids) << ids.error().message();
    EXPECT_TRUE(ids->empty());
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'work'"), 1);
}

class LibraryFilterSelection : public LibraryFixture {};

TEST_F(LibraryFilterSelection, WorkFields) {
    // The three films differ in each tested field: this one has no rating, year, viewing or
    // import. Three has rating 3, year 1990 and an import; Four has rating 4, year 2000 and a
    // viewing.
    Work unrated = movie(work_id(1), "Unrated");
    Work three = movie(work_id(2), "Three");
    three.personal_rating = 3;
    three.year = 1990;
    Work four = movie(work_id(3), "Four");
    four.personal_rating = 4;
    four.year = 2000;
    four.viewings = {{child_id(1), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    for (const auto& w : {unrated, three, four}) save(w);
    // A row in import_snapshot is what makes a work matched, so Three is the only matched film.
    run_sql(db, "INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES (?1, 'tmdb', 1, '{}')",
            {work_id(2)});

    struct Case {
        const char* name;
        LibraryFilters filters;
        Names expected;
    };
    LibraryFilters both_watch;
    // Naming both states must restrict nothing, just like naming none. The same goes for the two
    // source states below.
    both_watch.watch_states = {WatchState::Seen, WatchState::Unseen};
    LibraryFilters seen;
    seen.watch_states = {WatchState::Seen};
    LibraryFilters both_source;
    both_source.source_states = {SourceState::Unmatched, SourceState::Matched};
    LibraryFilters unmatched;
    unmatched.source_states = {SourceState::Unmatched};
    LibraryFilters no_stars;
    no_stars.stars = {0};
    LibraryFilters one_star;
    one_star.stars = {1};
    LibraryFilters negative;
    // The star expression gives 0 to 5, so a negative value selects nothing and is not an error.
    negative.stars = {-1};
    LibraryFilters crossed;
    // The bounds are applied as given and not swapped: no year is both at least 2000 and at most
    // 1990.
    crossed.year_from = 2000;
    crossed.year_to = 1990;
    LibraryFilters since;
    // The bound lies below every year here, yet it still drops Unrated, because comparing a
    // missing year with a number is never true in SQL.
    since.year_from = -5;
    const Case cases[] = {
        {"both watch states", both_watch, {"Four", "Three", "Unrated"}},
        {"seen", seen, {"Four"}},
        {"both source states", both_source, {"Four", "Three", "Unrated"}},
        {"unmatched", unmatched, {"Four", "Unrated"}},
        {"stars 0", no_stars, {"Unrated"}},
        {"stars 1: ratings 1 to 3", one_star, {"Three"}},
        {"negative stars", negative, {}},
        {"from after to", crossed, {}},
        {"a year bound leaves out works without a year", since, {"Four", "Three"}},
    };
    for (const auto& c : cases) EXPECT_EQ(listed(c.filters), c.expected) << c.name;
}

TEST_F(LibraryFilterSelection, CategoriesDescendThroughLiveSubcategoriesOnly) {
    // films: top, sub (under top), under-gone (under a deleted category under top), gone (the deleted one)
    const char* names[] = {"Top", "Sub", "Gone", "Under gone"};
    // Parents are given as category numbers starting at 1, with 0 for none. Each parent has a
    // lower number than its children, so the loop has inserted it before it is referred to.
    const int parents[] = {0, 1, 1, 3};
    for (int i = 0; i < 4; ++i) {
        run_sql(db,
                "INSERT INTO category (id, name, parent_id, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, 1, 1, ?4)",
                {category_id(i + 1), names[i], parents[i] ? std::optional<std::string>(category_id(parents[i]).to_string()) : std::nullopt,
                 i == 2 ? std::optional<std::int64_t>(5) : std::nullopt});
        // Each film carries the name of its category, so the listed titles tell directly which
        // categories were reached.
        Work w = movie(work_id(i + 1), names[i]);
        w.category_id = category_id(i + 1);
        save(w);
    }
    save(movie(work_id(9), "None"));

    LibraryFilters tree;
    // From Top the search reaches Sub but stops at the deleted Gone. Under gone is live itself,
    // yet it is left out because the only way to it leads through a deleted category.
    tree.category_ids = {category_id(1)};
    LibraryFilters alone = tree;
    alone.category_alone = true;
    LibraryFilters deleted;
    // Being deleted matters only for categories found on the way down, not for one named in the
    // filter.
    deleted.category_ids = {category_id(3)};
    LibraryFilters or_none = alone;
    or_none.uncategorized = true;
    EXPECT_EQ(listed(tree), (Names{"Sub", "Top"}));
    EXPECT_EQ(listed(alone), (Names{"Top"}));
    EXPECT_EQ(listed(deleted), (Names{"Gone", "Under gone"}))
        << "a deleted category that is listed still names its works and its live sub-categories";
    EXPECT_EQ(listed(or_none), (Names{"None", "Top"}));
}

TEST_F(LibraryFilterSelection, EditionFieldsHoldOnOneLiveEdition) {
    save(movie(work_id(1), "Split"));
    save(movie(work_id(2), "Whole"));
    // The only edition of the series will hang on an episode two levels down, so the series can be
    // listed only through its root id.
    Work series = movie(work_id(3), "Series");
    series.kind = WorkKind::Series;
    save(series);
    save(child(work_id(4), WorkKind::Season, work_id(3), "Season 1", 1));
    save(child(work_id(5), WorkKind::Episode, work_id(4), "Pilot", 1));
    save(movie(work_id(6), "Only deleted"));
    save(movie(work_id(7), "Bare"));

    // The id set here is a placeholder: each edition below gives its track an id of its own, since
    // the editions are partly copies of one another and would otherwise share it.
    auto video = [](const char* resolution) {
        VideoTrack t;
        t.id = Uuid::try_parse("0190a1b2-c3d4-7e5f-8a9b-000000000000").value();
        t.resolution = resolution;
        return t;
    };
    Edition digital_hd;
    digital_hd.nature = EditionNature::Digital;
    digital_hd.video_tracks = {video("1080p")};
    digital_hd.video_tracks[0].id = child_id(1);
    Edition physical_uhd;
    // Together with the edition above this makes the case of Split: one edition is digital, the
    // other is 2160p, and neither is both.
    physical_uhd.video_tracks = {video("2160p")};
    physical_uhd.video_tracks[0].id = child_id(2);
    Edition digital_uhd = digital_hd;
    digital_uhd.video_tracks = {video("2160p")};
    digital_uhd.video_tracks[0].id = child_id(3);
    Edition episode_uhd = digital_uhd;
    episode_uhd.video_tracks[0].id = child_id(4);
    // Meets the nature, resolution and tag filters alike, so its deletion is the only reason for
    // Only deleted to be missing from the results.
    Edition deleted_uhd = digital_uhd;
    deleted_uhd.video_tracks[0].id = child_id(5);
    deleted_uhd.tag_ids = {tag_id(1)};
    add_tag(db, tag_id(1), "Gift");
    save_edition(1, {work_id(1)}, 2000, digital_hd);
    save_edition(2, {work_id(1)}, 2000, physical_uhd);
    save_edition(3, {work_id(2)}, 2000, digital_uhd);
    save_edition(4, {work_id(5)}, 2000, episode_uhd);
    const auto gone = save_edition(5, {work_id(6)}, 2000, deleted_uhd);
    // Bare has an edition without any track, which separates "no video track" from "a track
    // without HDR" in the sdr check.
    save_edition(6, {work_id(7)}, 2000, {});
    ASSERT_TRUE(db::edition_repo::soft_delete_edition(db, gone, 3000));

    LibraryFilters digital_2160;
    digital_2160.natures = {EditionNature::Digital};
    digital_2160.resolutions = {"2160p"};
    EXPECT_EQ(listed(digital_2160), (Names{"Series", "Whole"}))
        << "Split has both only on different editions; the series through its episode; never a deleted edition";
    // The tracks saved here have no HDR flag, which is what makes them sdr. Split therefore
    // matches through either of its editions and must still be listed once.
    LibraryFilters sdr;
    sdr.dynamic_ranges = {DynamicRange::Sdr};
    EXPECT_EQ(listed(sdr), (Names{"Series", "Split", "Whole"})) << "an edition without video tracks is not sdr";
    LibraryFilters tagged;
    tagged.tag_ids = {tag_id(1)};
    EXPECT_TRUE(listed(tagged).empty()) << "a tag on a deleted edition does not count";
}

// The editions list builds its statement from the same conditions: every field must fit it too.
TEST_F(LibraryFilterSelection, TheEditionsListTakesEveryField) {
    add_tag(db, tag_id(1), "Gift");
    add_genre(db, genre_id(1), "Drama");
    Work kept = movie(work_id(1), "Kept");
    kept.genre_ids = {genre_id(1)};
    kept.tag_ids = {tag_id(1)};
    kept.year = 1999;
    save(kept);
    save(movie(work_id(2), "Other"));
    Edition uhd;
    VideoTrack v;
    v.id = child_id(1);
    v.resolution = "2160p";
    v.hdr10 = true;
    uhd.video_tracks = {v};
    // Edition 1 meets both the work and the edition fields. Edition 2 has the right film but no
    // track, and edition 3 has the right track on the wrong film, so each half of the filter is
    // needed to leave edition 1 alone.
    save_edition(1, {work_id(1)}, 2000, uhd);
    save_edition(2, {work_id(1)});
    // The same edition is saved a second time, so its track needs a new id.
    uhd.video_tracks[0].id = child_id(2);
    save_edition(3, {work_id(2)}, 2000, uhd);

    // A failed statement also returns an empty list. Where an empty result is expected, it is the
    // EXPECT in here that tells failure from a filter that selects nothing.
    auto editions = [&](const LibraryFilters& f) {
        db::EditionQuery q;
        q.title_language = "en";
        q.filters = f;
        auto ids = db::shelf_repo::edition_ids(db, q);
        EXPECT_TRUE(ids) << ids.error().message();
        return ids ? *ids : std::vector<EditionId>{};
    };
    LibraryFilters f;
    f.resolutions = {"2160p"};
    f.genre_ids = {genre_id(1)};
    f.tag_ids = {tag_id(1)};
    f.year_from = 1990;
    f.dynamic_ranges = {DynamicRange::Hdr10};
    EXPECT_EQ(editions(f), (std::vector<EditionId>{edition_id(1)}));

    // Every field at once: the statement prepares and binds, whatever it selects.
    auto all = json::parse(R"([["movie"], [")" + category_id(1).to_string() + R"("], false, true, [")" +
                           genre_id(1).to_string() + R"("], ["FR"], ["fr", "*"], [")" + tag_id(1).to_string() +
                           R"("], 1990, 2000, ["seen"], ["unmatched"], [4, 0], ["owned"], ["physical"], ["remux"],
        ["Blu-ray"], ["DE"], ["2160p"], ["sdr", "hlg"], true, ["en"], ["Atmos"], ["fr"], ["steelbook"], ["A1"],
        ["Arrow"], ["single_work"], true, true, true])");
    ASSERT_TRUE(all);
    // The filters are read from a JSON array by position, without names, so the values above must
    // follow the order of the fields.
    auto every = json::read<LibraryFilters>(*all);
    ASSERT_TRUE(every) << every.error().message;
    // Nothing can match, since the filters ask for seen works and no film here has a viewing. What
    // counts is that the statement runs with all conditions joined, here for editions and in the
    // next line for works.
    EXPECT_TRUE(editions(*every).empty());
    EXPECT_TRUE(listed(*every).empty());
}

} // namespace
