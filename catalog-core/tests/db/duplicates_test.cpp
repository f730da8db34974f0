// The duplicate repository's read queries on a migrated library: title, identifier and EAN/UPC
// groups, candidate rows, merge facts, shared identifiers and frequent values.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "repo_support.hpp"

namespace {

using namespace repo_support;
namespace dup = catalog_core::db::duplicate_repo;

// Every save that names no time of its own uses this one, so those rows tie on creation time and
// an order among them must come from another key.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Each test starts on a fresh library, because GoogleTest builds a new fixture object for every
// test. The helpers write through the work and edition repositories, while the queries under test
// only read.
class DuplicatesTest : public ::testing::Test {
protected:
    Database db = library();
    // film() and holding() both draw from this counter, so ids follow the order of the calls.
    // Works saved under a number picked by hand use 90 and up, well beyond what those tests reach
    // by counting.
    int next_ = 1;
    int next_item_ = 1;

    // Builds the record in memory and writes nothing, so a caller can still change it before
    // saving. A work passed twice becomes two items with ids of their own, and an empty list gives
    // an edition that names no work.
    Edition holding(std::vector<WorkId> works, std::optional<std::string> publisher = {}) {
        Edition e;
        e.id = edition_id(next_++);
        e.medium = "Blu-ray";
        e.publisher = std::move(publisher);
        for (const auto& w : works) e.items.push_back({uid(10, next_item_++), w, std::nullopt});
        return e;
    }

    // The failure is reported with EXPECT because ASSERT needs a function returning void. The id
    // therefore comes back even when the save failed, and the test goes on to its later checks.
    WorkId save(Work w) {
        auto r = db::work_repo::save_work(db, w, kNow);
        EXPECT_TRUE(r) << r.error().message();
        return w.id;
    }
    WorkId film(const std::string& title, std::optional<std::int32_t> year,
                std::vector<ExternalId> ids = {}, std::vector<WorkTitle> titles = {}) {
        Work w = movie(work_id(next_++), title);
        w.year = year;
        w.external_ids = std::move(ids);
        w.titles = std::move(titles);
        return save(std::move(w));
    }
    // The created argument is the time handed to the repository. Tests that check an order by
    // creation time pass offsets from kNow here, so that this order can differ from the order of
    // the calls.
    EditionId edition(std::vector<WorkId> works, std::optional<std::string> ean, std::int64_t created = kNow) {
        Edition e = holding(std::move(works));
        e.ean_upc = std::move(ean);
        auto r = db::edition_repo::save(db, e, created);
        EXPECT_TRUE(r) << r.error().message();
        return e.id;
    }
    // Marks the row directly in SQL and leaves items, titles and identifiers in place, so a query
    // has to look at deleted_at itself to leave the work out. The type of the id picks the
    // overload and with it the table.
    void remove(const WorkId& id) { run_sql(db, "UPDATE work SET deleted_at = 5 WHERE id = ?1", {id}); }
    void remove(const EditionId& id) { run_sql(db, "UPDATE edition SET deleted_at = 5 WHERE id = ?1", {id}); }

    // Groups as sets, for queries whose group order is the database's.
    template <class Id>
    static std::set<std::set<Id>> as_sets(const std::vector<std::vector<Id>>& groups) {
        // The inner sets drop repeats as well as order: {a, a, b} compares equal to {a, b}. The
        // comparison is about who is in a group, not how often.
        std::set<std::set<Id>> out;
        for (const auto& g : groups) out.insert(std::set<Id>(g.begin(), g.end()));
        return out;
    }
};

// Three groups are expected from all these works. Every other film is a near miss that fails one
// condition: the year, being live, or having a second work under the same key.
TEST_F(DuplicatesTest, TitleGroupsNeedOneKeyAndOneYearAmongLiveTopLevelWorks) {
    const auto a = film("Alien", 1979);
    const auto b = film("alien", 1979);     // same sort title, same year
    film("Alien", 1986);                    // another year
    const auto c = film("Solaris", std::nullopt);
    const auto d = film("Solaris", std::nullopt); // no year groups with no year
    const auto e = film("Stalker", 1979);
    // This film meets "Stalker" only through its alternative title, so a group key may come from
    // the title list as well as from the original title.
    const auto f = film("Der Pfad", 1979, {}, {{child_id(1), "Stalker", TitleKind::Alternative, std::nullopt, std::nullopt}});
    const auto gone = film("Heat", 1995);
    film("Heat", 1995);
    remove(gone);                            // a deleted twin leaves a group of one
    // A key held twice by one work, or by a live work and a deleted one's title, is no group.
    film("Solo", 2000, {}, {{child_id(2), "Solo", TitleKind::Localized, "en", std::nullopt}});
    // Shares the key "solo" and the year 2000 with the live film above, but is deleted at once.
    // The live film is left with only its own two uses of the key, which count as one work.
    remove(film("Other", 2000, {}, {{child_id(3), "Solo", TitleKind::Alternative, std::nullopt, std::nullopt}}));
    const auto series = save(movie(work_id(90), "Dark"));
    // The row is turned into a series before the seasons are hung below it. They share the parent
    // and the title "Season 1", so only their kind keeps them from forming a group.
    run_sql(db, "UPDATE work SET kind = 'series' WHERE id = ?1", {series});
    save(child(work_id(91), WorkKind::Season, series, "Season 1", 1));
    save(child(work_id(92), WorkKind::Season, series, "Season 1", 2)); // seasons never group

    auto groups = dup::same_title_groups(db);
    ASSERT_TRUE(groups) << groups.error().message();
    EXPECT_EQ(as_sets(*groups), (std::set<std::set<WorkId>>{{a, b}, {c, d}, {e, f}}));
}

TEST_F(DuplicatesTest, IdentifierGroupsComparedProvidersOnlyAndLiveWorksOnly) {
    // This work sits in two expected groups, with b through tmdb and with e through imdb. Groups
    // are made per provider and value and are not joined into one group of a, b and e.
    const auto a = film("One", 2000, {{"tmdb", "11", std::nullopt}, {"imdb", "tt1", std::nullopt}});
    const auto b = film("Two", 2001, {{"tmdb", "11", std::nullopt}});
    // The Q1 that c and d share under wikidata must add no second group for them; only their
    // tmdb_tv value does.
    const auto c = film("Three", 2002, {{"tmdb_tv", "7", std::nullopt}, {"wikidata", "Q1", std::nullopt}});
    const auto d = film("Four", 2003, {{"tmdb_tv", "7", std::nullopt}, {"wikidata", "Q1", std::nullopt}});
    const auto e = film("Five", 2004, {{"imdb", "tt1", std::nullopt}, {"other", "https://x", std::nullopt}});
    // Two near misses in one work: it shares an "other" value with e, a provider that is not
    // compared, and a tvdb value with a work that is deleted below.
    film("Six", 2005, {{"other", "https://x", std::nullopt}, {"tvdb", "5", std::nullopt}});
    const auto gone = film("Seven", 2006, {{"tvdb", "5", std::nullopt}});
    remove(gone);

    auto groups = dup::same_external_id_groups(db);
    ASSERT_TRUE(groups) << groups.error().message();
    std::set<std::pair<std::string, std::set<WorkId>>> got;
    // The provider stays beside the members, so a group reported under the wrong provider fails
    // even when its works are right.
    for (const auto& g : *groups) got.insert({g.provider, std::set<WorkId>(g.works.begin(), g.works.end())});
    EXPECT_EQ(got, (std::set<std::pair<std::string, std::set<WorkId>>>{
                       {"tmdb", {a, b}}, {"tmdb_tv", {c, d}}, {"imdb", {a, e}}}));

    struct Case {
        std::string provider;
        std::optional<db::DuplicateReason> reason;
    };
    // Both tmdb and tmdb_tv lead to the one reason SameTmdbId. The match is by exact case, so
    // "TMDB" gives no reason, and neither do the two providers that formed no group above.
    for (const auto& c : std::vector<Case>{{"tmdb", db::DuplicateReason::SameTmdbId},
                                           {"tmdb_tv", db::DuplicateReason::SameTmdbId},
                                           {"imdb", db::DuplicateReason::SameImdbId},
                                           {"tvdb", db::DuplicateReason::SameTvdbId},
                                           {"TMDB", std::nullopt},
                                           {"other", std::nullopt},
                                           {"wikidata", std::nullopt}})
        EXPECT_EQ(db::reason_of_provider(c.provider), c.reason) << c.provider;
}

TEST_F(DuplicatesTest, EanGroupsLeaveOutDeletedAndBlankCodes) {
    const auto w = film("Any", 2000);
    const auto a = edition({w}, "5051892001234");
    const auto b = edition({w}, "5051892001234");
    // Its only twin is deleted on the next line, so this code is held by one live edition and
    // forms no group.
    const auto c = edition({w}, "3333333333333");
    remove(edition({w}, "3333333333333"));
    // The empty, blank and missing codes each come in pairs. With a single edition of each, a
    // query that wrongly grouped on them would still pass.
    edition({w}, "");
    edition({w}, "");
    edition({w}, "   ");
    edition({w}, "   ");
    edition({w}, std::nullopt);
    edition({w}, std::nullopt);

    auto groups = dup::same_ean_groups(db);
    ASSERT_TRUE(groups) << groups.error().message();
    EXPECT_EQ(as_sets(*groups), (std::set<std::set<EditionId>>{{a, b}}));
    (void)c;
}

TEST_F(DuplicatesTest, CandidateRowsAndTheirOrder) {
    const auto late = film("Late", 2010);
    const auto none = film("No Year", std::nullopt);
    const auto early = film("Early", 1990);
    const auto gone = film("Gone", 2000);
    remove(gone);
    // The ids are neither in year order nor free of strangers: 999 was never saved. The expected
    // order must therefore come from the query, by year ascending with a missing year ahead of
    // 1990.
    const std::vector<WorkId> ids{late, none, early, gone, work_id(999)};
    auto rows = dup::works_by_ids(db, ids);
    ASSERT_TRUE(rows) << rows.error().message();
    std::vector<std::pair<WorkId, std::string>> got;
    for (const auto& r : *rows) got.emplace_back(r.id, r.original_title);
    // Works without a year first, deleted works included, unknown ids absent.
    EXPECT_EQ(got, (std::vector<std::pair<WorkId, std::string>>{
                       {none, "No Year"}, {early, "Early"}, {gone, "Gone"}, {late, "Late"}}));
    // These three members stay empty, false and 0 although every row here is a film. A reader of
    // these rows must not take them as facts about the work; merge_candidates answers the film and
    // edition questions.
    for (const auto& r : *rows) {
        EXPECT_TRUE(r.reasons.empty());
        EXPECT_FALSE(r.movie);
        EXPECT_EQ(r.editions, 0u);
    }
    // No ids is a valid request that answers an empty list rather than an error.
    auto empty = dup::works_by_ids(db, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// The same library is asked by title key and by identifier, and the two answers differ on purpose:
// the key search keeps to top-level works, while the identifier search may also return a season.
TEST_F(DuplicatesTest, SimilarWorksByKeyOrIdentifierLeaveOutTheWorkAndChildren) {
    const auto self = film("Alien", 1979, {{"imdb", "tt0078748", std::nullopt}});
    // Matches by key although its year differs from the 1979 of the work asked about. Unlike
    // same_title_groups, this search does not compare years.
    const auto twin = film("Alien", 1986);
    // Can be found both ways: by key through its alternative title, and by the imdb value it
    // shares with self.
    const auto titled = film("Le huitième passager", 1979,
                             {{"imdb", "tt0078748", std::nullopt}},
                             {{child_id(2), "Alien", TitleKind::Alternative, std::nullopt, std::nullopt}});
    const auto series = save(movie(work_id(90), "Alien"));
    run_sql(db, "UPDATE work SET kind = 'series' WHERE id = ?1", {series});
    const auto season = save(child(work_id(91), WorkKind::Season, series, "Alien", 1));
    // Gives the season the same identifier as self, so the identifier search below has a child
    // work to find.
    run_sql(db, "INSERT INTO external_id (work_id, position, provider, value) VALUES (?1, 0, 'imdb', 'tt0078748')", {season});
    const auto gone = film("Alien", 1979);
    remove(gone);

    // The key is passed in lower case while the titles are stored as "Alien", so a caller hands
    // over the normalised key and not the title as typed.
    const std::vector<std::string> keys{"alien"};
    auto by_key = dup::similar_works(db, keys, self);
    ASSERT_TRUE(by_key) << by_key.error().message();
    std::vector<WorkId> got;
    for (const auto& r : *by_key) got.push_back(r.id);
    // The series is top level and matches (no year: first); the season, the work itself and the
    // deleted one do not.
    EXPECT_EQ(got, (std::vector<WorkId>{series, titled, twin}));

    // Self holds this value too and is left out by the last argument. The series and the 1986 film
    // carry no identifier and so cannot match.
    auto by_id = dup::similar_works_by(db, "imdb", "tt0078748", self);
    ASSERT_TRUE(by_id) << by_id.error().message();
    got.clear();
    for (const auto& r : *by_id) got.push_back(r.id);
    std::vector<WorkId> expected{titled, season};
    // Sorting by WorkId states the expected order without relying on which of the two helpers
    // handed out the lower id.
    std::ranges::sort(expected);
    EXPECT_EQ(got, expected); // identifier matches may be seasons; by id

    // An empty key list matches nothing, rather than everything.
    auto none = dup::similar_works(db, {}, self);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // Looks up a child by its parent and the number it was saved with. Number 1 is the season;
    // number 2 does not exist, which is a successful answer holding no value and not an error.
    auto found = dup::candidate_work(db, series, 1);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->id, season);
    auto missing = dup::candidate_work(db, series, 2);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

TEST_F(DuplicatesTest, EditionRowsNameTheirFirstWork) {
    const auto a = film("A", 2000);
    const auto b = film("B", 2000);
    // Lists b before a, so b is the work its row must name. It is saved first but created later
    // than the next edition, which keeps saving order and creation order apart.
    const auto both = edition({b, a}, "111", kNow + 2);
    const auto first = edition({a}, "111", kNow + 1);
    // With no items there is no first work. The edition must still appear in the rows, with its
    // work_id empty, instead of being lost in a join.
    const auto empty = edition({}, "111", kNow + 3);
    const auto gone = edition({a}, "111", kNow);
    remove(gone);

    // Four editions carry the code "111". The one asked about and the deleted one are left out,
    // which leaves two.
    auto same = dup::same_ean_editions(db, "111", first);
    ASSERT_TRUE(same) << same.error().message();
    ASSERT_EQ(same->size(), 2u);
    EXPECT_EQ((*same)[0].id, both);
    EXPECT_EQ((*same)[0].work_id, b);
    EXPECT_EQ((*same)[0].medium, "Blu-ray");
    EXPECT_EQ((*same)[0].ean_upc, "111");
    // The title stays empty even though work_id is set: this query names the work by id only.
    EXPECT_FALSE((*same)[0].work_title);
    EXPECT_EQ((*same)[1].id, empty);
    EXPECT_FALSE((*same)[1].work_id);

    // An edition belongs to each work it holds, not just its first, so the one that lists b first
    // is found for a as well.
    auto of_a = dup::editions_of_work(db, a);
    ASSERT_TRUE(of_a);
    std::vector<EditionId> got;
    for (const auto& r : *of_a) got.push_back(r.id);
    EXPECT_EQ(got, (std::vector<EditionId>{first, both})); // by creation time, live only

    // The deleted edition is dropped here, whereas works_by_ids keeps deleted works. The rows also
    // come back in an order of their own and not in that of the ids passed.
    const std::vector<EditionId> ids{gone, empty, both};
    auto by_ids = dup::editions_by_ids(db, ids);
    ASSERT_TRUE(by_ids);
    got.clear();
    for (const auto& r : *by_ids) got.push_back(r.id);
    EXPECT_EQ(got, (std::vector<EditionId>{both, empty}));
}

TEST_F(DuplicatesTest, MergeFactsOfLiveWorks) {
    const auto film_a = film("A", 2000);
    const auto series = save(movie(work_id(90), "S"));
    run_sql(db, "UPDATE work SET kind = 'series' WHERE id = ?1", {series});
    const auto gone = film("Gone", 2000);
    remove(gone);
    // Two cuts of one film in one edition: one edition.
    Edition two_cuts = holding({film_a, film_a});
    // Both items name film_a, so counting items instead of editions would give 2 for this edition
    // alone and 3 in total.
    ASSERT_TRUE(db::edition_repo::save(db, two_cuts, kNow));
    edition({film_a}, std::nullopt);
    remove(edition({film_a}, std::nullopt));

    const std::vector<WorkId> ids{film_a, series, gone, work_id(999)};
    auto facts = dup::merge_candidates(db, ids);
    ASSERT_TRUE(facts) << facts.error().message();
    // The deleted work and the unknown id have no entry at all, not an entry of zeros. A caller
    // has to check for presence before reading the facts of an id.
    EXPECT_EQ(facts->size(), 2u);
    // The 2 is the two-cut edition and the plain one saved after it; the deleted third edition is
    // not counted.
    EXPECT_EQ(facts->at(film_a), (db::MergeFacts{true, 2}));
    EXPECT_EQ(facts->at(series), (db::MergeFacts{false, 0}));
}

TEST_F(DuplicatesTest, SharedIdentifierOnlyBetweenLiveWorks) {
    // Shares tvdb with b and "other" with lone. Only the first counts, which is why lone is
    // expected to share nothing although another live work holds the same link.
    const auto a = film("A", 2000, {{"tvdb", "9", std::nullopt}, {"other", "https://x", std::nullopt}});
    const auto b = film("B", 2000, {{"tvdb", "9", std::nullopt}});
    const auto lone = film("C", 2000, {{"imdb", "tt9", std::nullopt}, {"other", "https://x", std::nullopt}});
    const auto bare = film("D", 2000);
    struct Case {
        WorkId work;
        bool shared;
    };
    for (const auto& c : std::vector<Case>{{a, true}, {b, true}, {lone, false}, {bare, false}}) {
        auto r = dup::external_id_shared(db, c.work);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.shared) << c.work.to_string();
    }
    // The answer turns false on both sides. The live work has lost its only live partner, and the
    // deleted one is not shared although its former partner still lives.
    remove(b);
    for (const auto& w : {a, b}) {
        auto r = dup::external_id_shared(db, w);
        ASSERT_TRUE(r);
        EXPECT_FALSE(*r) << w.to_string();
    }
}

TEST_F(DuplicatesTest, FrequentValuesMostUsedFirstAtMostTwoHundred) {
    const auto w = film("Any", 2000);
    // ASSERT is allowed here because the lambda returns void, but a failure only leaves the lambda
    // and the test carries on.
    auto with_publisher = [&](std::optional<std::string> publisher) {
        Edition e = holding({w}, std::move(publisher));
        ASSERT_TRUE(db::edition_repo::save(db, e, kNow));
    };
    // All these numbers have four digits, so text order equals number order and the cut-off below
    // can be counted out exactly.
    for (int i = 0; i < 250; ++i) with_publisher("P" + std::to_string(1000 + i));
    for (int i = 0; i < 3; ++i) with_publisher("Zeta");
    for (int i = 0; i < 2; ++i) with_publisher("Beta");
    for (int i = 0; i < 2; ++i) with_publisher("Alpha");
    // The empty text and the missing publisher are each stored four times, once more than "Zeta".
    // If either were counted it would head the list.
    with_publisher("");
    with_publisher("");
    with_publisher("");
    with_publisher("");
    with_publisher(std::nullopt);
    with_publisher(std::nullopt);
    with_publisher(std::nullopt);
    with_publisher(std::nullopt);

    auto values = dup::frequent_values(db, dup::ValueColumn::EditionPublisher);
    ASSERT_TRUE(values) << values.error().message();
    // 253 different names are stored, 250 numbered ones and three words, so the limit really cuts.
    ASSERT_EQ(values->size(), 200u);
    // Zeta leads with three uses. Alpha and Beta tie on two and are ordered by text, although Beta
    // was written first; the names used once follow.
    EXPECT_EQ((std::vector<std::string>(values->begin(), values->begin() + 4)),
              (std::vector<std::string>{"Zeta", "Alpha", "Beta", "P1000"}));
    // Three places go to the repeated names, leaving 197 for the single ones: P1000 up to P1196.
    EXPECT_EQ(values->back(), "P1196");
    EXPECT_EQ(std::ranges::count(*values, std::string()), 0);

    // A statement that fails (here on a library without that table) answers the database error.
    ASSERT_TRUE(db.exec("DROP TABLE file_location"));
    auto broken = dup::frequent_values(db, dup::ValueColumn::LocationVolume);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code(), "db");
}

TEST_F(DuplicatesTest, AllValueListsAtOnceAnswerWhatEachColumnAnswersAlone) {
    // Each column holds "a" three times and "b" once on live rows, "gone" five times (more than any
    // live value) on rows of a deleted edition or work, an empty text and, where it may, NULL.
    const auto live_work = film("Kept", 2000);
    const auto gone_work = film("Gone", 2000);
    std::vector<EditionId> live, gone;
    // One live edition for each of the six live occurrences below and one deleted edition for each
    // of the five "gone" ones, so every occurrence can sit on an edition of its own.
    for (int i = 0; i < 6; ++i) live.push_back(edition({live_work}, std::nullopt));
    for (int i = 0; i < 5; ++i) gone.push_back(edition({live_work}, std::nullopt));
    for (const auto& e : gone) remove(e);
    remove(gone_work);

    struct Occurrence {
        bool live;
        std::optional<std::string> value;
    };
    std::vector<Occurrence> occurrences = {{true, "a"}, {true, "a"}, {true, "a"}, {true, "b"}, {true, ""},
                                           {true, std::nullopt}};
    for (int i = 0; i < 5; ++i) occurrences.push_back({false, "gone"});

    // Serves for ids and positions alike and is never reset, so rows of different tables do not
    // share an id either.
    int next_row = 1;
    // ?1 a new id, ?2 the edition, work or media file it belongs to, ?3 a position, ?4 the value.
    auto add_rows = [&](const std::string& insert, const std::string& parent) {
        std::size_t live_at = 0, gone_at = 0;
        for (const auto& o : occurrences) {
            const auto& editions = o.live ? live : gone;
            // Only the counter of the chosen side moves on. The modulo keeps the index valid if
            // the occurrences ever outnumber the editions.
            const auto edition = editions[(o.live ? live_at++ : gone_at++) % editions.size()];
            std::string owner = edition.to_string();
            if (parent == "work") owner = (o.live ? live_work : gone_work).to_string();
            if (parent == "file") {
                owner = child_id(next_row++).to_string();
                // Hash and location rows hang on a media file, so a new file is made under the
                // live or deleted edition first and becomes the owner.
                run_sql(db, "INSERT INTO media_file (id, edition_id, position) VALUES (?1, ?2, ?3)",
                        {owner, edition, next_row});
            }
            // A braced list is evaluated left to right, so a row with id number n gets position n
            // + 1, and both are new for each row. OR IGNORE skips a row whose column refuses NULL,
            // which lets one list of occurrences serve every table.
            run_sql(db, "INSERT OR IGNORE " + insert, {child_id(next_row++), owner, next_row, o.value});
        }
    };
    {
        std::size_t live_at = 0, gone_at = 0;
        for (const auto& o : occurrences) {
            const auto& id = o.live ? live[live_at++] : gone[gone_at++];
            // The values of an edition's own columns are written onto the existing rows instead of
            // inserted. Medium gets an empty text in place of NULL, and either way the occurrence
            // must not be counted.
            run_sql(db, "UPDATE edition SET medium = coalesce(?1, ''), currency = ?1, publisher = ?1, store = ?1, location = ?1"
                        " WHERE id = ?2", {o.value, id});
        }
    }
    // Here and below, ?4 fills several columns of one row, so a single insert feeds several value
    // lists with the same counts.
    add_rows("INTO disc (id, edition_id, position, medium, disc_type, region) VALUES (?1, ?2, ?3, ?4, ?4, ?4)",
             "edition");
    add_rows("INTO video_track (id, edition_id, position, resolution, codec, frame_rate, aspect_ratio, dv_profile,"
             " format_3d) VALUES (?1, ?2, ?3, ?4, ?4, ?4, ?4, ?4, ?4)",
             "edition");
    add_rows("INTO audio_track (id, edition_id, position, codec, channels, object_format)"
             " VALUES (?1, ?2, ?3, ?4, ?4, ?4)",
             "edition");
    add_rows("INTO subtitle_track (id, edition_id, position, format) VALUES (?1, ?2, ?3, ?4)", "edition");
    add_rows("INTO media_file (id, edition_id, position, container) VALUES (?1, ?2, ?3, ?4)", "edition");
    // A hash has no id or position column. The new id serves as its value, which keeps the rows
    // distinct, and the test on ?3 holds for every row and filters nothing.
    add_rows("INTO file_hash (file_id, algorithm, value) SELECT ?2, ?4, ?1 WHERE ?3 IS NOT NULL", "file");
    add_rows("INTO file_location (id, file_id, position, path, volume) VALUES (?1, ?2, ?3, 'p', ?4)", "file");
    add_rows("INTO cut (id, work_id, position, name) VALUES (?1, ?2, ?3, ?4)", "work");
    add_rows("INTO work_studio (work_id, position, name) SELECT ?2, ?3, ?4 WHERE ?1 IS NOT NULL", "work");

    auto all = dup::frequent_values_of_all(db);
    ASSERT_TRUE(all) << all.error().message();
    for (std::size_t c = 0; c < dup::kValueColumns; ++c) {
        // The cast from a running index relies on the enumerators counting up from 0 without gaps,
        // in the same order as the lists in the combined answer.
        const auto column = static_cast<dup::ValueColumn>(c);
        SCOPED_TRACE(dup::value_selection(column));
        auto alone = dup::frequent_values(db, column);
        ASSERT_TRUE(alone) << alone.error().message();
        EXPECT_EQ((*all)[c], *alone);
        // Comparing the two answers alone would accept the same mistake in both, so the expected
        // list is spelled out too: "a" with three uses, then "b", and no "gone" despite its five.
        EXPECT_EQ((*all)[c], (std::vector<std::string>{"a", "b"}));
    }

    // The statistics of an analysed library change no answer.
    ASSERT_TRUE(db.exec("ANALYZE"));
    auto analysed = dup::frequent_values_of_all(db);
    ASSERT_TRUE(analysed) << analysed.error().message();
    EXPECT_EQ(*analysed, *all);

    // One missing table fails the whole call. There is no partial answer with the other columns
    // filled in.
    ASSERT_TRUE(db.exec("DROP TABLE work_studio"));
    auto broken = dup::frequent_values_of_all(db);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code(), "db");
}

TEST_F(DuplicatesTest, AllValueListsAtOnceStopAtTwoHundredMostUsedFirstTiesByText) {
    const auto w = film("Any", 2000);
    for (int i = 0; i < 250; ++i) {
        // Writes P1249 first and P1000 last, so a list that merely kept the order of writing would
        // fail the check on ties.
        Edition e = holding({w}, "P" + std::to_string(1249 - i)); // written in descending order
        ASSERT_TRUE(db::edition_repo::save(db, e, kNow));
    }
    // The repeated names are interleaved, so their uses do not sit next to each other in the
    // table: three for Zeta, two for Alpha.
    for (const char* twice : {"Zeta", "Alpha", "Zeta", "Alpha", "Zeta"}) {
        Edition e = holding({w}, twice);
        ASSERT_TRUE(db::edition_repo::save(db, e, kNow));
    }
    auto all = dup::frequent_values_of_all(db);
    ASSERT_TRUE(all) << all.error().message();
    const auto& publishers = (*all)[static_cast<std::size_t>(dup::ValueColumn::EditionPublisher)];
    ASSERT_EQ(publishers.size(), 200u);
    EXPECT_EQ((std::vector<std::string>(publishers.begin(), publishers.begin() + 3)),
              (std::vector<std::string>{"Zeta", "Alpha", "P1000"}));
    // Two repeated names leave 198 places for the single ones, P1000 to P1197, one more than in
    // the test with three repeated names.
    EXPECT_EQ(publishers.back(), "P1197");
}

// Compares text only and needs no database, hence no fixture. The match is exact, line breaks
// included.
TEST(ValueSelections, EachReachJoinsUpToALiveRowWithFixedNames) {
    struct Case {
        dup::ValueColumn column;
        std::string selection;
    };
    // The cases cover each distance to the row that carries deleted_at: the edition itself, one
    // join up from a disc or file, two from a hash or location, and the work for cuts and studios.
    // The text starts after SELECT, which its user has to put in front.
    const std::vector<Case> cases = {
        {dup::ValueColumn::EditionMedium, "e.medium AS value FROM edition e WHERE e.deleted_at IS NULL"},
        {dup::ValueColumn::DiscType,
         "d.disc_type AS value FROM disc d\nJOIN edition e ON e.id = d.edition_id WHERE e.deleted_at IS NULL"},
        {dup::ValueColumn::FileContainer,
         "f.container AS value FROM media_file f\nJOIN edition e ON e.id = f.edition_id WHERE e.deleted_at IS NULL"},
        {dup::ValueColumn::HashAlgorithm, "h.algorithm AS value FROM file_hash h\nJOIN media_file f ON f.id = h.file_id\n"
                                         "JOIN edition e ON e.id = f.edition_id WHERE e.deleted_at IS NULL"},
        {dup::ValueColumn::LocationVolume, "l.volume AS value FROM file_location l\nJOIN media_file f ON f.id = l.file_id\n"
                                          "JOIN edition e ON e.id = f.edition_id WHERE e.deleted_at IS NULL"},
        {dup::ValueColumn::CutName,
         "c.name AS value FROM cut c JOIN work w ON w.id = c.work_id WHERE w.deleted_at IS NULL"},
        {dup::ValueColumn::StudioName,
         "s.name AS value FROM work_studio s JOIN work w ON w.id = s.work_id WHERE w.deleted_at IS NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        EXPECT_EQ(dup::value_selection(c.column), c.selection);
    }
}

TEST_F(DuplicatesTest, ReportRecordsWriteTheirJsonForms) {
    db::DuplicateReport report;
    db::WorkCandidate w{work_id(1), "Alien", std::nullopt, {db::DuplicateReason::SameImdbId, db::DuplicateReason::SameTitle},
                        true, 2};
    db::EditionCandidate e{edition_id(2), std::nullopt, std::nullopt, "Steelbook", "Blu-ray", "123"};
    // Each list holds groups, and each group holds records, so a single candidate appears inside
    // two pairs of brackets in the JSON.
    report.works = {{w}};
    report.editions = {{e}};
    // Missing values are written as null and not left out, and the reasons keep the order they
    // have in the record. The comparison is on the whole text, so the order of the members counts
    // as well.
    EXPECT_EQ(json::to_compact(report),
              "{\"works\":[[{\"id\":\"" + work_id(1).to_string() +
                  "\",\"originalTitle\":\"Alien\",\"year\":null,\"reasons\":[\"same_imdb_id\",\"same_title\"],"
                  "\"movie\":true,\"editions\":2}]],\"editions\":[[{\"id\":\"" +
                  edition_id(2).to_string() +
                  "\",\"workId\":null,\"workTitle\":null,\"label\":\"Steelbook\",\"medium\":\"Blu-ray\",\"eanUpc\":\"123\"}]]}");
    EXPECT_EQ(json::to_compact(db::DuplicateAction::AddToExisting), "\"add_to_existing\"");
    EXPECT_EQ(json::to_compact(db::DuplicateKind::SameEdition), "\"same_edition\"");
}

} // namespace
