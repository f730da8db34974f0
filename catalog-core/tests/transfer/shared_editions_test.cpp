// Edition packages planned as import rows: new ids everywhere with references rewired, people and
// genres resolved against the catalogue and across packages, tags and categories as names.
#include <gtest/gtest.h>

#include "../catalog/catalog_support.hpp"
#include "catalog_core/transfer/shared_editions.hpp"

namespace {

using namespace catalog_core;
using catalog_test::make_edition;
using catalog_test::make_work;
using catalog_test::new_id;
using shared_editions::SharedPackage;

// gtest builds a new fixture object for each test, so each test starts from its own in-memory
// catalogue and does not see rows inserted by another.
struct Plan : ::testing::Test {
    Catalog catalog = *Catalog::open_in_memory();

    // ASSERT_TRUE inside a helper returns from the helper alone. After a failed statement the test
    // body goes on, and the printed SQL tells which insert was refused.
    void sql(const std::string& text) { ASSERT_TRUE(catalog.database().exec(text)) << text; }

    // The id is new on each call, so two genres made with the same name have nothing but the name
    // or a tmdb number to join them.
    static exports::ExportedGenre genre(std::string name, std::optional<std::int32_t> tmdb = std::nullopt) {
        exports::ExportedGenre g;
        g.id = new_id<GenreId>();
        g.name = std::move(name);
        g.tmdb_id = tmdb;
        return g;
    }
    static exports::ExportedPerson person(std::string name, std::optional<std::int32_t> tmdb = std::nullopt,
                                          std::map<std::string, std::string> ids = {}) {
        exports::ExportedPerson p;
        p.id = new_id<PersonId>();
        p.name = std::move(name);
        p.tmdb_id = tmdb;
        p.source_ids = std::move(ids);
        return p;
    }
    // The credit has an id of its own but points at the person by the id used in the package,
    // which is the link the plan must rewire.
    static Credit credit(const exports::ExportedPerson& p) { return Credit{new_id(), p.id, p.name, CreditRole::Cast, {}}; }
    // Lists other than works and editions stay empty until a test fills them. An id used by a work
    // but not added to its list is therefore unknown to the package.
    static SharedPackage package_of(std::vector<Work> works, Edition edition, bool personal = false) {
        SharedPackage p;
        p.data.works = std::move(works);
        p.data.editions = {std::move(edition)};
        p.personal = personal;
        return p;
    }
};

TEST_F(Plan, PeopleAndGenresResolveAgainstTheCatalogueAndAcrossPackages) {
    const std::string drama = new_id<GenreId>().to_string(), ann = new_id<PersonId>().to_string();
    // No tmdb number is stored for this genre, so the packaged "drama" with number 18 can be
    // matched by name alone, ignoring case. Ann is the opposite case: her stored and packaged
    // names differ, and the pair tmdb/7 joins them.
    sql("INSERT INTO genre (id, name, created_at, updated_at) VALUES ('" + drama + "', 'Drama', 1, 1)");
    sql("INSERT INTO person (id, name, created_at, updated_at) VALUES ('" + ann + "', 'Ann Known', 1, 1)");
    sql("INSERT INTO person_source_id (person_id, source, value) VALUES ('" + ann + "', 'tmdb', '7')");

    auto thriller = genre("  Thriller "), known_drama = genre("drama", 18), thriller_b = genre("THRILLER");
    auto p_ann = person("Ann K.", 7), p_bob = person("Bob New"), p_cy = person("Cy New", 9, {{"imdb", "nm1"}, {"allocine", "a1"}});
    Work a = make_work(WorkKind::Movie, "A");
    // Four ids go in: thriller twice, the known drama, and one that no genre of the package has.
    // The plan keeps the repeat once, at its first place, and drops the unknown id without an
    // error.
    a.genre_ids = {thriller.id, known_drama.id, thriller.id, new_id<GenreId>()};
    a.credits = {credit(p_ann), credit(p_bob), credit(p_cy)};
    auto first = package_of({a}, make_edition({a.id}));
    first.data.genres = {thriller, known_drama};
    first.data.people = {p_ann, p_bob, p_cy};
    Work b = make_work(WorkKind::Movie, "B");
    b.genre_ids = {thriller_b.id};
    b.credits = {credit(p_bob)};
    auto second = package_of({b}, make_edition({b.id}));
    second.data.genres = {thriller_b};
    second.data.people = {p_bob};

    auto plan = shared_editions::plan_import(catalog, {first, second}, Ownership::Owned);
    ASSERT_TRUE(plan) << plan.error().message();
    // Three packaged genres give one new row. Drama exists already, and "  Thriller " and
    // "THRILLER" are equal once trimmed and compared without case. The row takes the trimmed
    // spelling from the first package.
    ASSERT_EQ(plan->new_genres.size(), 1u);
    EXPECT_EQ(plan->new_genres[0].name, "Thriller");
    const Work& wa = plan->rows[0].works[0].work;
    const Work& wb = plan->rows[1].works[0].work;
    EXPECT_EQ(wa.genre_ids, (std::vector<GenreId>{plan->new_genres[0].id, *GenreId::try_parse(drama)}));
    EXPECT_EQ(wb.genre_ids, std::vector<GenreId>{plan->new_genres[0].id});
    EXPECT_EQ(wa.credits[0].person_id.to_string(), ann);             // found by its tmdb id
    EXPECT_EQ(wa.credits[1].person_id, wb.credits[0].person_id);     // one package person, one id
    EXPECT_NE(wa.credits[1].person_id, p_bob.id);
    using PSI = shared_editions::PersonSourceId;
    const PersonId cy = wa.credits[2].person_id;
    // Ann adds no row because tmdb/7 is in the catalogue already, and Bob has no source ids. For
    // Cy the tmdb number comes first, then the map entries in key order, so allocine precedes imdb
    // although it was written second.
    EXPECT_EQ(plan->person_source_ids,
              (std::vector<PSI>{{cy, "tmdb", "9"}, {cy, "allocine", "a1"}, {cy, "imdb", "nm1"}}));
    // A negative number is turned into text like any other, and a "tmdb" key in the map does not
    // replace it: both pairs are returned, the number first.
    EXPECT_EQ(shared_editions::source_id_pairs(-3, {{"tmdb", "x"}, {"b", "2"}}),
              (std::vector<std::pair<std::string, std::string>>{{"tmdb", "-3"}, {"b", "2"}, {"tmdb", "x"}}));
}

TEST_F(Plan, RecordsGetNewIdsAndTheirReferencesFollow) {
    // The box below holds just the season. Its row must still bring the series above it as parent
    // and the episode below it as child.
    Work series = make_work(WorkKind::Series, "S");
    Work season = make_work(WorkKind::Season, "S1", series.id);
    Work episode = make_work(WorkKind::Episode, "E1", season.id);
    Work movie = make_work(WorkKind::Movie, "M");
    Cut cut;
    cut.id = new_id<CutId>();
    movie.cuts = {cut};
    WorkTitle title;
    title.id = new_id();
    movie.titles = {title};
    // The main title refers to a title by id, so it has to change together with the title's new id
    // or the choice would point at nothing.
    movie.main_title = TitleChoice::title(title.id);
    Tag shelf{new_id<TagId>(), "Shelf", {}, 0, 0};
    movie.tag_ids = {shelf.id, new_id<TagId>()};
    Category root{new_id<CategoryId>(), "Root", {}, 0, 0, 0};
    Category sub{new_id<CategoryId>(), "Sub", root.id, 0, 0, 0};
    // The work names the lowest category alone. "Root" reaches the path through the parent link,
    // and the package lists sub before root, so the order of the list cannot be relied on.
    movie.category_id = sub.id;

    Edition other = make_edition({movie.id});
    // The first viewing refers to an edition that another package brings, the second to one that
    // no package has. Both viewings survive, but the second loses its edition link.
    Viewing inside{new_id(), "2024", other.id, {}, {}};
    Viewing outside{new_id(), "2024", new_id<EditionId>(), {}, {}};
    movie.viewings = {inside, outside};

    Edition box = make_edition({season.id, movie.id, movie.id});
    box.items[1].cut_id = cut.id;
    box.tag_ids = {shelf.id};
    box.ownership = Ownership::Lent;
    Disc disc;
    disc.id = new_id();
    // The second work id is not in the package. On a disc such an id is dropped, whereas an
    // edition item with an unknown work makes the whole plan fail.
    disc.work_ids = {movie.id, new_id<WorkId>()};
    box.discs = {disc};
    MediaFile file;
    file.id = new_id();
    file.disc_id = disc.id;
    file.work_ids = {season.id};
    box.files = {file};
    VideoTrack track;
    track.id = new_id();
    track.media_file_id = file.id;
    box.video_tracks = {track};
    // This points forward, to an edition carried by the second package. A pass that knew just the
    // packages before the current one could not give it the right new id.
    box.derived_from_id = other.id;

    auto art = [](ArtworkOwner owner) {
        Artwork a;
        a.id = new_id<ArtworkId>();
        a.owner = owner;
        // A value other than zero, so that the check for 0 further down proves the plan resets the
        // time.
        a.created_at = 5;
        return a;
    };
    std::vector<Work> works{series, season, episode, movie};
    auto first = package_of(works, box);
    first.data.tags = {shelf};
    first.data.categories = {sub, root};
    first.data.artworks = {art(ArtworkOwner::work(series.id)), art(ArtworkOwner::work(episode.id)),
                           art(ArtworkOwner::work(movie.id)), art(ArtworkOwner::edition(box.id))};
    auto second = package_of({movie}, other, true);
    second.data.editions[0].ownership = Ownership::Lent;
    auto third = package_of({movie}, other); // the same edition again

    // Wishlist differs from the Lent set on the packaged editions, so the ownership checks can
    // tell the import's choice from the sender's value.
    auto plan = shared_editions::plan_import(catalog, {first, second, third}, Ownership::Wishlist);
    ASSERT_TRUE(plan) << plan.error().message();
    // The package of an edition that the second package carries already is passed over: two rows
    // of one edition would be written as one, holding the artworks of both.
    ASSERT_EQ(plan->rows.size(), 2u);
    EXPECT_EQ(plan->repeated, 1u);
    const auto& row = plan->rows[0];
    // Row numbers count from 1, while the vector index starts at 0.
    EXPECT_EQ(row.row, 1u);
    // There is one entry per edition item, repeats included: season, movie, movie.
    ASSERT_EQ(row.works.size(), 3u);
    const auto& s1 = row.works[0];
    ASSERT_TRUE(s1.parent);
    EXPECT_EQ(s1.parent->original_title, "S");
    EXPECT_EQ(s1.work.parent_id, s1.parent->id);
    ASSERT_EQ(s1.children.size(), 1u);
    EXPECT_EQ(s1.children[0].parent_id, s1.work.id);
    ASSERT_EQ(s1.artworks.size(), 2u); // the series' and the episode's
    EXPECT_EQ(s1.artworks[0].owner, ArtworkOwner::work(s1.parent->id));
    EXPECT_EQ(s1.artworks[1].owner, ArtworkOwner::work(s1.children[0].id));
    EXPECT_EQ(s1.artworks[0].created_at, 0);

    const auto& m = row.works[1];
    EXPECT_NE(m.work.id, movie.id);
    EXPECT_EQ(m.tags, std::vector<std::string>{"Shelf"});
    EXPECT_EQ(m.category_path, (std::vector<std::string>{"Root", "Sub"}));
    // Names replace the ids of tags and categories, so the ids are cleared. They belong to the
    // sender's package and mean nothing in this catalogue.
    EXPECT_TRUE(m.work.tag_ids.empty());
    EXPECT_FALSE(m.work.category_id);
    EXPECT_NE(m.work.titles[0].id, title.id);
    EXPECT_EQ(m.work.main_title, TitleChoice::title(m.work.titles[0].id));
    EXPECT_EQ(m.work.viewings[0].edition_id, plan->rows[1].edition.id);
    EXPECT_FALSE(m.work.viewings[1].edition_id);
    ASSERT_EQ(m.artworks.size(), 1u);
    const auto& again = row.works[2]; // the same work a second time brings nothing twice
    EXPECT_EQ(again.work.id, m.work.id);
    EXPECT_TRUE(again.artworks.empty());
    EXPECT_EQ(again.tags, m.tags);

    const Edition& e = row.edition;
    EXPECT_EQ(e.items[0].work_id, s1.work.id);
    EXPECT_EQ(e.items[1].cut_id, m.work.cuts[0].id);
    EXPECT_EQ(e.discs[0].work_ids, std::vector<WorkId>{m.work.id});
    EXPECT_EQ(e.files[0].disc_id, e.discs[0].id);
    EXPECT_EQ(e.files[0].work_ids, std::vector<WorkId>{s1.work.id});
    EXPECT_EQ(e.video_tracks[0].media_file_id, e.files[0].id);
    EXPECT_EQ(e.derived_from_id, plan->rows[1].edition.id);
    EXPECT_EQ(row.edition_tags, std::vector<std::string>{"Shelf"});
    EXPECT_TRUE(e.tag_ids.empty());
    EXPECT_EQ(e.ownership, Ownership::Wishlist); // not personal: the import's choice
    ASSERT_EQ(row.edition_artworks.size(), 1u);
    EXPECT_EQ(row.edition_artworks[0].owner, ArtworkOwner::edition(e.id));
    EXPECT_EQ(plan->rows[1].edition.ownership, Ownership::Lent); // personal: the sender's
}

TEST_F(Plan, EditionsWithoutItemsOrWithUnknownWorks) {
    Work w = make_work(WorkKind::Movie, "W");
    Edition empty = make_edition({});
    // An edition without items is accepted. The package still carries W, but works come into a row
    // through the items, so the row has none.
    auto plan = shared_editions::plan_import(catalog, {package_of({w}, empty)}, Ownership::Owned);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->rows[0].works.empty());

    Edition lost = make_edition({w.id});
    auto refused = shared_editions::plan_import(catalog, {package_of({}, lost)}, Ownership::Owned);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "export.invalid");
    EXPECT_EQ(refused.error().message(),
              "invalid export: edition " + lost.id.to_string() + ": unknown work " + w.id.to_string());
}

TEST(CategoryNames, PathsAndLookups) {
    const Category top{new_id<CategoryId>(), "Films", {}, 0, 0, 0};
    const Category sub{new_id<CategoryId>(), "Noir", top.id, 0, 0, 0};
    const Category orphan{new_id<CategoryId>(), "Alone", new_id<CategoryId>(), 0, 0, 0};
    Category loop_a{new_id<CategoryId>(), "A", {}, 0, 0, 0}, loop_b{new_id<CategoryId>(), "B", loop_a.id, 0, 0, 0};
    // The ring can be closed only now, because loop_b needed the id of loop_a first.
    loop_a.parent_id = loop_b.id;
    const std::vector<Category> all{sub, top, orphan};
    EXPECT_EQ(category_path(all, sub.id), (std::vector<std::string>{"Films", "Noir"}));
    // The parent of this category is not in the list, so the path starts at the category itself
    // instead of failing.
    EXPECT_EQ(category_path(all, orphan.id), std::vector<std::string>{"Alone"});
    EXPECT_TRUE(category_path(all, new_id<CategoryId>()).empty());
    // Following parents must stop at a category already visited. Two steps, A and B, are the whole
    // ring; without that stop the walk would not end.
    EXPECT_EQ(category_path({loop_a, loop_b}, loop_a.id).size(), 2u);
    EXPECT_EQ(category_by_path(all, {"noir"}), sub.id); // no top level of that name: any level
    EXPECT_EQ(category_by_path(all, {"FILMS", "NOIR"}), sub.id);
    // Order matters: "Noir" can be found at any level as a first name, but it has no child
    // "Films".
    EXPECT_FALSE(category_by_path(all, {"Noir", "Films"}));
    EXPECT_FALSE(category_by_path(all, {}));
    // Case is ignored beyond ASCII, yet accents still count, as the next check shows.
    EXPECT_TRUE(eq_ignore_case("ÉTÉ", "été"));
    EXPECT_FALSE(eq_ignore_case("ete", "été"));
}

} // namespace
