// The facet counts of the filter panel: the fixed rows, the two strategies and their counting units,
// and deleted records, which count in neither.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library_support.hpp"

namespace {

using namespace library_support;
using db::FacetScope;
using db::library_repo::FacetCount;
using db::library_repo::library_facets;
using db::library_repo::LibraryFacets;

using Counts = std::vector<std::pair<std::string, std::uint32_t>>;

// Rows are taken by value, so sorting leaves the caller's facets alone. Ordering by the value text
// makes a comparison independent of the order library_facets returns, and the binary search in the
// last test needs that order too.
Counts counts(std::vector<FacetCount> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    Counts out;
    for (const auto& r : rows) out.emplace_back(r.value, r.count);
    return out;
}

class LibraryFacetsTest : public LibraryFixture {
protected:
    // A failed call is reported through EXPECT, because ASSERT cannot be used in a function that
    // returns a value. The test then goes on with an empty LibraryFacets, so later mismatches may
    // only follow from the first message.
    LibraryFacets facets(const FacetScope& scope = {}) {
        auto r = library_facets(db, scope);
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : LibraryFacets{};
    }
    // Gives a movie that is not saved yet, so a test can still change its fields before calling
    // save. The number fixes both the id and the title, and without a category the film belongs to
    // the uncategorized scope.
    Work film(int n, std::optional<CategoryId> category = {}) {
        Work w = movie(work_id(n), "Film " + std::to_string(n));
        w.category_id = category;
        return w;
    }
};

TEST_F(LibraryFacetsTest, AnEmptyLibraryHasEveryFixedRowAtZero) {
    // The whole JSON text is compared, so the order of the keys and of the fixed rows counts as
    // well as the numbers. Other tests index these rows by position: kinds[0] is movie,
    // watch_states[0] is seen, and stars[5] is the unrated row, because value 0 comes after the
    // five star values.
    const std::string zeros =
        R"({"productionCountries":[],"originalLanguages":[],"genres":[],"tags":[],"mediums":[],"countries":[],)"
        R"("resolutions":[],"audioLanguages":[],"objectAudioFormats":[],"subtitleLanguages":[],"packagings":[],)"
        R"("locations":[],"publishers":[],"yearMin":null,"yearMax":null,)"
        R"("kinds":[{"value":"movie","count":0},{"value":"series","count":0}],)"
        R"("watchStates":[{"value":"seen","count":0},{"value":"unseen","count":0}],)"
        R"("sourceStates":[{"value":"matched","count":0},{"value":"unmatched","count":0}],)"
        R"("stars":[{"value":1,"count":0},{"value":2,"count":0},{"value":3,"count":0},{"value":4,"count":0},)"
        R"({"value":5,"count":0},{"value":0,"count":0}],"watchlist":0,"liked":0,"outsideCollection":0,)"
        R"("ownerships":[{"value":"owned","count":0},{"value":"wishlist","count":0},{"value":"lent","count":0},)"
        R"({"value":"sold","count":0}],"natures":[{"value":"physical","count":0},{"value":"digital","count":0}],)"
        R"("forms":[{"value":"original","count":0},{"value":"burned_copy","count":0},{"value":"iso","count":0},)"
        R"({"value":"disc_folder","count":0},{"value":"remux","count":0},{"value":"encode","count":0}],)"
        R"("dynamicRanges":[{"value":"sdr","count":0},{"value":"hdr10","count":0},{"value":"hdr10_plus","count":0},)"
        R"({"value":"dolby_vision","count":0},{"value":"hlg","count":0}],"threeD":0,)"
        R"("contents":[{"value":"single_work","count":0},{"value":"several_works","count":0}]})";
    EXPECT_EQ(json::to_compact(facets()), zeros);
    add_category(db, category_id(1), "Films");
    // The scope's fields are, in order, the category ids, a flag that stays false in these tests,
    // uncategorized, and the outside switch. A category without works must give the same fixed
    // rows as an empty library.
    EXPECT_EQ(json::to_compact(facets({{category_id(1)}, false, false, false})), zeros);
    EXPECT_EQ(json::to_compact(facets({{}, false, true, true})), zeros);
}

TEST_F(LibraryFacetsTest, StarsViewingsAndTheOutsideSwitch) {
    // Stars are half the rating, rounded down, but at least one: 1, 2 and 3 give one star, 4 gives
    // two, 9 gives four and 10 gives five. No rating counts under 0.
    const std::optional<std::int32_t> ratings[] = {1, 2, 3, 4, 9, 10, std::nullopt};
    for (int i = 0; i < 7; ++i) {
        Work w = film(i + 1);
        w.personal_rating = ratings[i];
        w.year = 1990 + i;
        // Only the seventh film is outside. It is also the unrated one and the one from 1996, so
        // the switch shows in the movie count, the unrated row and the latest year at once.
        w.outside_collection = i == 6;
        save(w);
    }
    // The series is the oldest work, so year_min shows that series take part in the year range. It
    // has no rating and fills the unrated row while the seventh film is left out.
    Work series = film(10);
    series.kind = WorkKind::Series;
    series.year = 1980;
    save(series);
    Work episode = child(work_id(11), WorkKind::Episode, work_id(10), "Pilot", 1);
    episode.viewings = {{child_id(1), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    save(child(work_id(12), WorkKind::Season, work_id(10), "Season", 1));
    // The episode was built under the series and is moved under the season here, after the season
    // has been saved. Its viewing therefore sits two levels below the root work.
    episode.parent_id = work_id(12);
    save(episode);

    const auto inside = facets();
    EXPECT_EQ(json::to_compact(inside.stars),
              R"([{"value":1,"count":3},{"value":2,"count":1},{"value":3,"count":0},{"value":4,"count":1},)"
              R"({"value":5,"count":1},{"value":0,"count":1}])")
        << "ratings 1 to 3 are one star, 10 five; the series is unrated";
    EXPECT_EQ(inside.watch_states[0].count, 0u) << "a viewing of an episode is not one of its series";
    EXPECT_EQ(inside.kinds[0].count, 6u);
    EXPECT_EQ(inside.year_min, 1980);
    EXPECT_EQ(inside.year_max, 1995);
    EXPECT_EQ(inside.outside_collection, 1u);

    // With the switch on, the seventh film joins: movies go from 6 to 7, the unrated row from 1 to
    // 2, and the latest year from 1995 to 1996.
    const auto all = facets({{}, false, false, true});
    EXPECT_EQ(all.kinds[0].count, 7u);
    EXPECT_EQ(all.stars[5].count, 2u);
    EXPECT_EQ(all.year_max, 1996);
    EXPECT_EQ(all.outside_collection, 1u) << "counted whatever the switch";
}

TEST_F(LibraryFacetsTest, ContentsCountLiveRootWorks) {
    Work film1 = film(1);
    film1.cuts = {{cut_id(1), "Theatrical", std::nullopt, std::nullopt}, {cut_id(2), "Director's", std::nullopt, std::nullopt}};
    save(film1);
    save(film(2));
    save(film(3));
    Work series = film(4);
    series.kind = WorkKind::Series;
    save(series);
    save(child(work_id(5), WorkKind::Season, work_id(4), "Season", 1));
    save(child(work_id(6), WorkKind::Episode, work_id(5), "One", 1));
    save(child(work_id(7), WorkKind::Episode, work_id(5), "Two", 2));

    Edition cuts;
    // Both items name the same film with different cuts. Counting items would call this edition
    // several works, while counting distinct root works gives one. The edition brings its own
    // items, so the list of works passed to save_edition is empty.
    cuts.items = {{uid(10, 90), work_id(1), cut_id(1)}, {uid(10, 91), work_id(1), cut_id(2)}};
    save_edition(1, {}, 2000, cuts);
    // The two episodes share the series as their root, so this edition is also a single work.
    // Edition 3 holds two separate films and is the one that counts as several.
    save_edition(2, {work_id(6), work_id(7)});
    save_edition(3, {work_id(1), work_id(2)});
    save_edition(4, {work_id(2), work_id(3)});
    // Edition 4 was saved with two live films and loses one only now. That leaves three single
    // editions (1, 2 and 4) and one with several works (3).
    ASSERT_TRUE(db::work_repo::soft_delete_work(db, work_id(3), 3000));

    // No work here has a category, so the default scope and the uncategorized one cover the same
    // works and must agree, although they are asked for differently.
    for (const FacetScope& scope : {FacetScope{}, FacetScope{{}, false, true, false}}) {
        const auto f = facets(scope);
        EXPECT_EQ(json::to_compact(f.contents), R"([{"value":"single_work","count":3},{"value":"several_works","count":1}])")
            << "two cuts of one film, two episodes of one series and a pair whose second film is deleted are single";
    }
}

TEST_F(LibraryFacetsTest, DeletedRecordsCountInNeitherStrategy) {
    add_genre(db, genre_id(1), "Drama");
    add_genre(db, genre_id(2), "Noir");
    add_tag(db, tag_id(1), "Gift");
    Work live = film(1);
    live.genre_ids = {genre_id(1)};
    live.countries = {"FR"};
    save(live);
    Work gone = film(2);
    // The deleted film shares one genre with the live one and adds another. If it were counted,
    // Drama would show 2 and Noir would appear as an extra row.
    gone.genre_ids = {genre_id(1), genre_id(2)};
    gone.countries = {"IT"};
    gone.tag_ids = {tag_id(1)};
    save(gone);
    ASSERT_TRUE(db::work_repo::soft_delete_work(db, work_id(2), 3000));

    Edition dvd;
    dvd.medium = "DVD";
    dvd.packaging = Packaging::Steelbook;
    VideoTrack v;
    v.id = child_id(1);
    v.resolution = "576i";
    v.is3d = true;
    dvd.video_tracks = {v};
    dvd.tag_ids = {tag_id(1)};
    // This edition belongs to the live film, so only its own deletion can keep it out. Its medium,
    // packaging, resolution, 3D track and tag occur on no live edition, so each of them would show
    // up in its facet.
    const auto old = save_edition(1, {work_id(1)}, 2000, dvd);
    ASSERT_TRUE(db::edition_repo::soft_delete_edition(db, old, 3000));
    Edition bluray;
    // Only the packaging is set here. The two Blu-ray editions expected below therefore include
    // this one through the default medium.
    bluray.packaging = Packaging::KeepCase;
    save_edition(2, {work_id(1)}, 2000, bluray);
    // a packaging text that names no value: left out of the packagings only
    Edition odd;
    odd.medium = "Blu-ray";
    save_edition(3, {work_id(1)}, 2000, odd);
    // The packaging is written with SQL after the save, since the Packaging type has no value for
    // such a text. The edition still counts among the two Blu-rays and the two owned ones.
    run_sql(db, "UPDATE edition SET packaging = 'jewel case' WHERE id = ?1", {edition_id(3)});

    for (const FacetScope& scope : {FacetScope{}, FacetScope{{}, false, true, false}}) {
        const auto f = facets(scope);
        EXPECT_EQ(counts(f.genres), (Counts{{genre_id(1).to_string(), 1}})) << "a deleted work's genres do not count";
        EXPECT_EQ(counts(f.production_countries), (Counts{{"FR", 1}}));
        EXPECT_TRUE(f.tags.empty()) << "neither the deleted work's tag nor the deleted edition's";
        EXPECT_EQ(counts(f.mediums), (Counts{{"Blu-ray", 2}})) << "the deleted edition's DVD is not listed";
        EXPECT_EQ(counts(f.packagings), (Counts{{"keep_case", 1}}));
        EXPECT_TRUE(f.resolutions.empty());
        EXPECT_EQ(f.three_d, 0u);
        // Row 0 is sdr. The deleted edition's track has no HDR flag and would land here, while the
        // live editions have no video track at all.
        EXPECT_EQ(f.dynamic_ranges[0].count, 0u);
        EXPECT_EQ(f.ownerships[0].count, 2u);
    }
}

TEST_F(LibraryFacetsTest, ScopedCallsSeeOnlyTheirOwnScope) {
    add_category(db, category_id(1), "One");
    add_category(db, category_id(2), "Two");
    add_genre(db, genre_id(1), "Drama");
    Work a = film(1, category_id(1));
    a.genre_ids = {genre_id(1)};
    save(a);
    save(film(2, category_id(2)));
    save(film(3, category_id(2)));
    Work outside = film(4, category_id(2));
    outside.outside_collection = true;
    save(outside);
    save(film(5));

    // The calls share one connection and its temporary table, so their order matters: category
    // One, with the only genre, comes first, and anything left of it would show in the genres of
    // category Two.
    EXPECT_EQ(facets({{category_id(1)}, false, false, false}).kinds[0].count, 1u);
    const auto two = facets({{category_id(2)}, false, false, false});
    EXPECT_EQ(two.kinds[0].count, 2u);
    EXPECT_TRUE(two.genres.empty()) << "the previous scope's works are gone";
    EXPECT_EQ(two.outside_collection, 1u);
    EXPECT_EQ(facets({{category_id(2)}, false, false, true}).kinds[0].count, 3u);
    EXPECT_EQ(facets({{}, false, true, false}).kinds[0].count, 1u) << "uncategorized alone is a scope";
    // The table holds only film 5, the single uncategorized work of the last call. Rows kept from
    // earlier scopes would raise the count.
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM temp.facet_work"), 1);
}

// A library of more values than 16 bits number: the kept counts of a library of few values follow
// the writes that bring 72,000 new ones (in batches small enough to be followed rather than counted
// afresh), and the writes after them, as a count afresh gives them.
TEST_F(LibraryFacetsTest, CountsFollowWritesThatBringMoreValuesThanSixteenBitsNumber) {
    const std::string first = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    add_tag(db, TagId(*Uuid::try_parse(first)), "First");
    save(film(1));
    save(film(2));
    // Both films carry the first tag and no later write touches those links, so its count must
    // stay 2 in every case.
    run_sql(db, "INSERT INTO work_tag (work_id, tag_id) SELECT id, ?1 FROM work", {first});
    // Eight batches and the first tag make 64,001 values, still below 65,536. The ninth brings
    // 72,001, so the step past 16 bits happens inside a batch that is followed.
    constexpr int kBatch = 8000, kBatches = 9;
    run_sql(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(kBatch * kBatches) +
                    ") INSERT INTO tag (id, name, created_at, updated_at) "
                    "SELECT printf('%08x-0000-7000-8000-000000000000', i), 'Tag ' || i, 1, 1 FROM n");
    // Must spell an id exactly as the SQL printf does, or the lookups below would find nothing.
    const auto tag = [](int n) { return fmt::format("{:08x}-0000-7000-8000-000000000000", n); };
    const std::string one = "(SELECT id FROM work ORDER BY id LIMIT 1)";
    // Gives the end of a SELECT over the tags k * 8000 + 1 to (k + 1) * 8000, so batch 8 covers
    // 64,001 to 72,000. It starts after the column list so that the INSERT can put a work id
    // before it and the DELETE can use it alone.
    const auto batch = [&](int k) {
        return fmt::format(" printf('%08x-0000-7000-8000-000000000000', i) FROM (WITH RECURSIVE n(i) AS "
                           "(SELECT {} UNION ALL SELECT i + 1 FROM n WHERE i < {}) SELECT i FROM n)",
                           k * kBatch + 1, (k + 1) * kBatch);
    };
    struct Case {
        std::string write;
        std::size_t values;
        std::uint32_t last; // the count of the last tag
    };
    // The first case writes nothing: it has the small library counted before any batch arrives.
    std::vector<Case> cases = {{"", 1, 0}};
    for (int k = 0; k < kBatches; ++k)
        cases.push_back({"INSERT INTO work_tag (work_id, tag_id) SELECT " + one + "," + batch(k),
                         1 + static_cast<std::size_t>((k + 1) * kBatch), k + 1 == kBatches ? 1u : 0u});
    // a list written again, then lists read again, once the numbers are wide
    cases.push_back({"INSERT INTO work_tag (work_id, tag_id) VALUES ((SELECT id FROM work ORDER BY id LIMIT 1 OFFSET 1), '" +
                         tag(kBatch * kBatches) + "')",
                     1 + kBatch * kBatches, 2});
    // Removes the ninth batch from one film. Left are the first tag, the 64,000 tags of the
    // earlier batches and tag 72,000, which the other film still holds: 64,002 values, the last
    // with a count of 1.
    cases.push_back({"DELETE FROM work_tag WHERE work_id = " + one + " AND tag_id IN (SELECT" + batch(kBatches - 1) + ")",
                     2 + kBatch * (kBatches - 1), 1});
    // Each case builds on the writes before it, so the expected numbers hold only in this order,
    // with facets read after every write.
    for (const auto& c : cases) {
        if (!c.write.empty()) run_sql(db, c.write);
        const auto f = facets();
        const auto tags = counts(f.tags);
        ASSERT_EQ(tags.size(), c.values) << c.write;
        const auto count_of = [&](const std::string& id) {
            // The search relies on counts having sorted the rows. A pair with count 0 sorts no
            // later than the real row of the same id, so lower_bound lands on that row if it
            // exists. A missing tag gives 0.
            const auto at = std::lower_bound(tags.begin(), tags.end(), std::pair<std::string, std::uint32_t>{id, 0});
            return at == tags.end() || at->first != id ? 0u : at->second;
        };
        EXPECT_EQ(count_of(first), 2u) << c.write;
        EXPECT_EQ(count_of(tag(kBatch * kBatches)), c.last) << c.write;
        EXPECT_EQ(count_of(tag(1)), c.values > 1 ? 1u : 0u) << c.write;
        EXPECT_EQ(f.kinds[0].count, 2u) << c.write;
    }
}

} // namespace
