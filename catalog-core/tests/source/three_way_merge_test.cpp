// The three-way merge: its rule table, the precedence of sources, the second pass, seasons, the
// pending imports and the written answer.
#include <algorithm>
#include <functional>

#include "merge_support.hpp"

using namespace merge_test;
using F = ImportField;

namespace {

// Adds nothing to MemoryCatalog. It gives these tests a suite name of their own over that
// fixture's database and catalogue.
class ThreeWayMerge : public MemoryCatalog {};

// Keeps "no value" apart from an empty text in the case tables. A null pointer must be caught
// here, since building a std::string from one is undefined.
std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

// Each row runs one source against one draft. The title agrees everywhere and only the overview
// may differ, so a row yields one difference or none. The two results are checked beside it: the
// local result takes the source's value only when that overrides nothing of the user's, while the
// remote result follows the source wherever it differs from the base.
TEST_F(ThreeWayMerge, RuleTable) {
    struct Case {
        const char* name;
        // Needed besides the base text, because a null base text also describes a base that exists
        // with an empty overview. The last row relies on this: with an empty base, local B and
        // remote C conflict, yet bothChanged stays false.
        bool has_base;
        const char* base;
        const char* local;
        const char* remote;
        // The difference as written, or "" for none; then the overview of each result.
        std::string diff;
        // What the two merged works should hold afterwards, not what goes in. For base A, local A,
        // remote C both become C; for base A, local B, remote C they stay apart as B and C.
        const char* in_local;
        const char* in_remote;
    };
    // Two rows expect no difference at all. " A " against "A" counts as equal, so surrounding
    // spaces are no change. With base A, local B and remote A the source has not moved, and the
    // user's B stands even in the remote result.
    const std::vector<Case> cases = {
        {"equal", false, nullptr, "A", " A ", "", "A", "A"},
        {"no base, local empty", false, nullptr, nullptr, "C",
         R"({"field":"overview","local":"","remote":"C","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})",
         "C", "C"},
        {"no base, local set", false, nullptr, "A", "C",
         R"({"field":"overview","local":"A","remote":"C","conflict":true,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})",
         "A", "C"},
        // A source without a value never preselects erasing the user's.
        {"no base, source without value", false, nullptr, "A", nullptr,
         R"({"field":"overview","local":"A","remote":"","conflict":true,"bothChanged":false,"useRemote":false,"sources":["tmdb"]})",
         "A", nullptr},
        {"remote equals base", true, "A", "B", "A", "", "B", "B"},
        {"local equals base", true, "A", "A", "C",
         R"({"field":"overview","local":"A","remote":"C","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})",
         "C", "C"},
        {"both changed", true, "A", "B", "C",
         R"({"field":"overview","local":"B","remote":"C","conflict":true,"bothChanged":true,"useRemote":false,"sources":["tmdb"]})",
         "B", "C"},
        {"both changed from an empty base", true, nullptr, "B", "C",
         R"({"field":"overview","local":"B","remote":"C","conflict":true,"bothChanged":false,"useRemote":false,"sources":["tmdb"]})",
         "B", "C"},
    };
    for (const auto& c : cases) {
        Work d = draft("Alien");
        d.overview = opt(c.local);
        auto r = record("Alien");
        r.overview = opt(c.remote);
        std::optional<ImportedWork> base;
        if (c.has_base) {
            base = record("Alien");
            base->overview = opt(c.base);
        }
        // The source is said to supply the overview alone. Otherwise its external ids, which the
        // draft lacks, would add a difference of their own to each row.
        const auto m = merge(d, {input(r, base, std::vector<F>{F::Overview})});
        const auto lines = diff_lines(m);
        // The whole list is compared, so a surplus difference fails the row just as a missing one
        // does.
        EXPECT_EQ(lines, c.diff.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.diff}) << c.name;
        EXPECT_EQ(m.local.overview, opt(c.in_local)) << c.name;
        EXPECT_EQ(m.remote.overview, opt(c.in_remote)) << c.name;
        EXPECT_EQ(m.has_base, c.has_base) << c.name;
        ASSERT_EQ(m.imports.size(), 1u);
        EXPECT_EQ(m.imports[0].work, r) << c.name; // one source: never cleared
    }
}

// An empty list of inputs is an error and not a merge that returns the draft unchanged.
TEST_F(ThreeWayMerge, NothingToMerge) {
    const auto g = genres();
    auto r = source_merge::three_way_merge(draft("x"), {}, {}, {}, MergeContext{g, catalog()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "source.failed");
    EXPECT_EQ(r.error().message(), "nothing to merge");
}

// A lookup that fails ends the merge with the database's error; no partial answer.
TEST_F(ThreeWayMerge, FailedLookupEndsTheMerge) {
    // Pairs a table with the one value on the record whose lookup needs that table.
    struct Case {
        const char* table;
        std::function<void(ImportedWork&)> set;
    };
    const std::vector<Case> cases = {
        {"genre_source_id", [](ImportedWork& r) { r.genres = {{std::string("1"), "Drama"}}; }},
        {"person_source_id", [](ImportedWork& r) { r.credits = {{std::nullopt, "Al", CreditRole::Cast, std::nullopt}}; }},
    };
    for (const auto& c : cases) {
        // Set up again by hand, so that the second case does not start from the database in which
        // the first dropped its table.
        SetUp();
        auto r = record("Alien");
        c.set(r);
        exec(db(), std::string("DROP TABLE ") + c.table, {});
        const auto g = genres();
        // Called directly and not through the merge() helper, which hands back the finished
        // result: here the error itself is wanted.
        auto m = source_merge::three_way_merge(draft("Alien"), {input(r)}, {}, {}, MergeContext{g, catalog()});
        ASSERT_FALSE(m) << c.table;
        EXPECT_EQ(m.error().code(), "db") << c.table;
        // The message has to name the dropped table. This shows that the intended lookup failed,
        // and not some other statement with the same "db" code.
        EXPECT_NE(m.error().message().find(c.table), std::string::npos) << m.error().message();
    }
}

// The first source has studios but no year or overview; the second has those but no title, and its
// own studios come too late. What the second fills must be credited to it, both in the differences
// and in the snapshots.
TEST_F(ThreeWayMerge, LaterSourceFillsWhatTheFirstLeftEmpty) {
    Work d = draft("Alien");
    auto first = record("Alien", "ext.a", "1");
    auto second = record("", "ext.b", "2");
    second.year = 1979;
    second.overview = "Space.";
    second.studios = {"Fox"};
    first.studios = {"Brandywine"};
    const auto m = merge(d, {input(first), input(second)});
    EXPECT_EQ(m.local.year, 1979);
    EXPECT_EQ(m.remote.year, 1979);
    EXPECT_EQ(m.local.studios, std::vector<std::string>{"Brandywine"}); // the first source had some
    // One text per difference, the field followed by its sources, so that a single comparison
    // covers both the order and who supplied what.
    std::vector<std::string> fields_sources;
    for (const auto& diff : m.diffs) {
        std::string s(enum_text(diff.field));
        for (const auto& src : diff.sources) s += " " + src;
        fields_sources.push_back(s);
    }
    // First pass in field order (original title equal), then the second pass; external ids are
    // the first's from the first pass, the second fills its own provider.
    const std::vector<std::string> expected = {"studios ext.a", "externalIds ext.a ext.b", "year ext.b",
                                               "overview ext.b"};
    EXPECT_EQ(fields_sources, expected);
    // Third in the order just checked. The draft had no year, so taking 1979 loses nothing: no
    // conflict, and the source's value is preselected.
    const auto& year = m.diffs[2];
    EXPECT_EQ(year.local, "");
    EXPECT_EQ(year.remote, "1979");
    EXPECT_FALSE(year.conflict);
    EXPECT_TRUE(year.use_remote);
    // Each snapshot keeps only what its source gave.
    ASSERT_EQ(m.imports.size(), 2u);
    // The year filled in by the second source must not look like something the first one said. In
    // the same way the second's "Fox" is cleared below, because the studios came from the first.
    EXPECT_EQ(m.imports[0].work.year, std::nullopt);
    EXPECT_EQ(m.imports[0].work.original_title, "Alien");
    EXPECT_EQ(m.imports[1].work.year, 1979);
    EXPECT_EQ(m.imports[1].work.original_title, "");
    EXPECT_TRUE(m.imports[1].work.studios.empty());
    EXPECT_EQ(m.imports[1].work.id, "2"); // ids are never cleared
}

// Both sources give a title and a credit, and only the second gives a runtime. The title and
// credits therefore show which source came first for a field, and the runtime shows whether the
// second was allowed to supply anything beyond the title.
TEST_F(ThreeWayMerge, PrecedenceAndSuppliedFields) {
    Work d = draft("");
    auto a = record("From A", "ext.a", "1");
    a.credits = {{std::nullopt, "Ann", CreditRole::Cast, std::nullopt}};
    auto b = record("From B", "ext.b", "2");
    b.credits = {{std::nullopt, "Bob", CreditRole::Cast, std::nullopt}};
    b.runtime_min = 117;
    struct Case {
        const char* name;
        std::vector<FieldFirst> firsts;
        // No list means that the source supplies every field; an empty list means that it supplies
        // none.
        std::optional<std::vector<F>> b_fields;
        std::string title;
        std::vector<std::string> credits;
        std::optional<std::int32_t> runtime;
    };
    // Precedence holds per field, and the earlier entry for a field wins: ext.b before ext.a gives
    // "From B", while the credits stay with Ann. It cannot bring in a field the source does not
    // supply, so ext.b put first for credits still leaves Ann when only its title is supplied.
    const std::vector<Case> cases = {
        {"input order", {}, std::nullopt, "From A", {"Ann"}, 117},
        {"precedence of an absent source", {{F::OriginalTitle, "ext.zz"}}, std::nullopt, "From A", {"Ann"}, 117},
        {"precedence for one field", {{F::OriginalTitle, "ext.b"}, {F::OriginalTitle, "ext.a"}}, std::nullopt,
         "From B", {"Ann"}, 117},
        {"credits not supplied", {{F::Credits, "ext.b"}}, std::vector<F>{F::OriginalTitle}, "From A", {"Ann"},
         std::nullopt},
        {"nothing supplied", {}, std::vector<F>{}, "From A", {"Ann"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = merge(d, {input(a), input(b, std::nullopt, c.b_fields)}, c.firsts);
        EXPECT_EQ(m.remote.original_title, c.title) << c.name;
        std::vector<std::string> names;
        for (const auto& cr : m.remote.credits) names.push_back(cr.person_name);
        EXPECT_EQ(names, c.credits) << c.name;
        EXPECT_EQ(m.remote.runtime_min, c.runtime) << c.name;
    }
}

// The first input alone decides has_base, but each source is still compared with its own base. The
// draft's 1980 equals the second source's base, so the user has not touched the year and the
// source's 1979 is taken.
TEST_F(ThreeWayMerge, HasBaseFollowsTheFirstInput) {
    Work d = draft("Alien");
    d.year = 1980;
    auto a = record("Alien", "ext.a", "1");
    auto b = record("Alien", "ext.b", "2");
    b.year = 1979;
    auto b_base = b;
    b_base.year = 1980;
    const auto m = merge(d, {input(a), input(b, b_base)});
    EXPECT_FALSE(m.has_base);
    // Against its own base the second source fills the year it had given.
    EXPECT_EQ(m.local.year, 1979);
    EXPECT_TRUE(merge(d, {input(b, b_base), input(a)}).has_base);
}

// The draft starts as a numbered episode with a parent. Merging a series record into it must
// change the kind and drop both parent and number, which a series does not have.
TEST_F(ThreeWayMerge, SeriesSeasonsAndTheOrderOfDifferences) {
    Work d = draft("Lost");
    d.kind = WorkKind::Episode;
    d.number = 4;
    d.parent_id = new_id<WorkId>();
    d.titles = {title("Perdus", "fr", "CA")};
    auto a = record("Lost", "ext.a", "1");
    a.kind = ImportKind::Series;
    a.year = 2004;
    a.seasons = {{1, "Season 1", std::string("2004-09-22"), std::nullopt,
                  {{1, "Pilot", std::nullopt, std::nullopt, std::nullopt}, {2, "Two", std::nullopt, std::nullopt, 42}}}};
    auto b = record("Lost", "ext.b", "2");
    b.titles = {{"de", "DE", "Verschollen"}};
    b.overview = "Island.";
    MergeInput ia = input(a), ib = input(b);
    ia.posters = {{"ext.a", "p1", "https://p1", std::nullopt, 1, 1}};
    ia.backdrops = {{"ext.a", "b1", "https://b1", std::nullopt, 1, 1}};
    ib.posters = {{"ext.b", "p2", "https://p2", std::nullopt, 1, 1}};
    const auto m = merge(d, {std::move(ia), std::move(ib)}, {}, {{"fr", "CA"}, {"de", "DE"}});
    EXPECT_EQ(m.local.kind, WorkKind::Series);
    EXPECT_EQ(m.local.parent_id, std::nullopt);
    EXPECT_EQ(m.local.number, std::nullopt);
    std::vector<std::string> order;
    // The remote text is included because it shows the second pass adding to a difference the
    // first pass made: the external ids list both sources in one entry.
    for (const auto& diff : m.diffs) order.push_back(std::string(enum_text(diff.field)) + " " + diff.remote);
    // The first pass in field order, the seasons, then what the second pass alone found; the
    // second pass also extends the first pass's titles and ids.
    const std::vector<std::string> expected = {"year 2004", "titles de-DE: Verschollen, fr-CA: Perdus",
                                               "externalIds ext.a 1 \u00B7 ext.b 2", "seasons 1|2|3|0|0",
                                               "overview Island."};
    EXPECT_EQ(order, expected);
    const auto& titles = m.diffs[1];
    EXPECT_TRUE(titles.conflict);
    EXPECT_FALSE(titles.use_remote); // the first source has no titles
    EXPECT_EQ(titles.sources, (std::vector<std::string>{"ext.a", "ext.b"}));
    const auto& seasons = m.diffs[3];
    EXPECT_EQ(seasons.local, "0|0");
    EXPECT_TRUE(seasons.use_remote);
    EXPECT_EQ(seasons.sources, std::vector<std::string>{"ext.a"});
    ASSERT_EQ(m.seasons.size(), 1u);
    // The proposed season hangs on the draft's own id, although the draft itself was not saved.
    EXPECT_EQ(m.seasons[0].season.parent_id, d.id);
    EXPECT_EQ(m.seasons[0].episodes.size(), 2u);
    // The remote result took the first source's (empty) titles; the German title is new in both
    // results, with its own id in each.
    ASSERT_EQ(m.local.titles.size(), 2u);
    // One title fewer than in the local result: the user's French title is missing here, which is
    // why the titles count as a conflict and are not preselected.
    ASSERT_EQ(m.remote.titles.size(), 1u);
    EXPECT_EQ(m.local.titles[1].title, "Verschollen");
    EXPECT_EQ(m.remote.titles[0].title, "Verschollen");
    EXPECT_NE(m.local.titles[1].id, m.remote.titles[0].id);
    std::vector<std::string> images;
    // Images are gathered from every source in input order, with no choice between the sources: p1
    // and p2 both stay.
    for (const auto& p : m.images.posters) images.push_back(p.reference);
    for (const auto& p : m.images.backdrops) images.push_back(p.reference);
    EXPECT_EQ(images, (std::vector<std::string>{"p1", "p2", "b1"}));
}

TEST_F(ThreeWayMerge, SeasonsOnlyInConflictProposeNothing) {
    // A season stored with a title the user changed, the source changing it too.
    Work series = draft("Lost");
    series.kind = WorkKind::Series;
    // Saved before its season, which refers to it by parent_id. The merge reads the stored season
    // from this catalogue.
    auto saved = catalog().save_work(series);
    ASSERT_TRUE(saved) << saved.error().message();
    Work s1 = draft("Mine");
    s1.kind = WorkKind::Season;
    s1.parent_id = series.id;
    s1.number = 1;
    ASSERT_TRUE(catalog().save_work(s1));
    auto r = record("Lost");
    r.kind = ImportKind::Series;
    r.seasons = {{1, "Theirs", std::nullopt, std::nullopt, {}}};
    // Differs from the record only in the season's title. That makes Old, Mine and Theirs three
    // different values, a conflict the merge must leave to the user.
    auto base = r;
    base.seasons[0].title = "Old";
    const auto m = merge(saved->value, {input(r, base)});
    EXPECT_TRUE(m.seasons.empty());
    // An empty season list is not enough: there must be no difference for the seasons either, as
    // it would offer nothing to accept.
    EXPECT_TRUE(std::none_of(m.diffs.begin(), m.diffs.end(), [](const MergeDiff& x) { return x.field == F::Seasons; }));
}

TEST_F(ThreeWayMerge, AnswerWritesEveryMemberInOrder) {
    Work d = draft("Alien");
    auto r = record("Alien");
    const auto m = merge(d, {input(r)});
    const auto text = m.write_json();
    // Each search starts where the previous key was found, so a key written too early is not
    // found. Once one search fails, the later ones start from npos and fail too.
    std::vector<std::size_t> at;
    for (const char* k : {"{\"local\":", ",\"remote\":", ",\"diffs\":", ",\"imports\":", ",\"images\":",
                          ",\"seasons\":", ",\"hasBase\":"})
        at.push_back(text.find(k, at.empty() ? 0 : at.back()));
    EXPECT_EQ(at[0], 0u);
    EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0);
    EXPECT_TRUE(text.ends_with(R"("images":{"posters":[],"backdrops":[]},"seasons":[],"hasBase":false})"));
    // A default difference still writes every member, with empty texts, false flags and an empty
    // source list.
    EXPECT_EQ(MergeDiff{}.write_json(),
              R"({"field":"originalTitle","local":"","remote":"","conflict":false,"bothChanged":false,"useRemote":false,"sources":[]})");
}

} // namespace
