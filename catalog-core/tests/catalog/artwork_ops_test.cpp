// Artwork operations over a real catalogue database: the primary rules with the backdrop apart,
// roles, order, crops and mats, deletion, pictures from sources, copies between editions, and the
// lightening steps that move rows to a new image.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/artwork_ops.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "catalog_core/db/open.hpp"
#include "image_test_support.hpp"

namespace {

using namespace catalog_core;
namespace ops = catalog_core::artwork_ops;
namespace media = catalog_core::media;
using image_test::TempDir;
using R = ArtworkRole;

// Writes n at the end of a digest of zeros: image(12) has 62 zeros followed by "12". Equal numbers
// give equal digests whatever the extension, and no file stands behind them.
StoredImage image(int n, std::string ext = "jpg") {
    std::string digest(64, '0');
    const std::string tail = std::to_string(n);
    digest.replace(64 - tail.size(), tail.size(), tail);
    return {digest, std::move(ext), 1000, 1500};
}

// Gives each test its own in-memory database. Owners are inserted with plain SQL, while artworks
// go through the operations under test.
class ArtworkOps : public ::testing::Test {
protected:
    void SetUp() override {
        spdlog::set_level(spdlog::level::warn);
        auto opened = db::open_memory();
        // A fatal failure in SetUp keeps the test body from running, so db() is not reached with
        // an empty optional.
        ASSERT_TRUE(opened) << opened.error().message();
        db_.emplace(std::move(*opened));
    }

    db::Database& db() { return *db_; }

    ArtworkOwner work() {
        auto id = *WorkId::generate();
        exec("INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES (?1, 'movie', 'A film', 1, 1)",
             {id});
        return ArtworkOwner::work(id);
    }
    ArtworkOwner edition() {
        auto id = *EditionId::generate();
        exec("INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES (?1, 'DVD', 'physical', 1, 1)", {id});
        return ArtworkOwner::edition(id);
    }
    // Returns void because the ASSERT macros need it. A failure ends only this helper, and the
    // calling test goes on.
    void exec(const std::string& sql, std::initializer_list<db::Param> params) {
        auto s = db().prepare(sql);
        ASSERT_TRUE(s) << s.error().message();
        ASSERT_TRUE(s->execute(params));
    }
    // A failed query or an empty result is recorded as a failure and gives -1, so the caller's
    // comparison can still run.
    std::int64_t integer(const std::string& sql, std::initializer_list<db::Param> params) {
        auto v = db::query_one(db(), sql, params, db::int64_at_0);
        EXPECT_TRUE(v && *v) << sql;
        return v && *v ? **v : -1;
    }

    // Inserts through insert_artwork with the source "user". On failure it records the error and
    // returns a blank artwork, so later checks may fail as a consequence.
    Artwork add(const ArtworkOwner& owner, R role, int n, bool make_primary = false,
                std::optional<std::string> name = std::nullopt) {
        auto a = ops::insert_artwork(db(), owner, image(n), role, name, make_primary, "user");
        EXPECT_TRUE(a) << a.error().message();
        return a ? *a : Artwork{};
    }
    // The owner's live artworks as "role:primary" in position order.
    std::vector<std::string> shape(const ArtworkOwner& owner) {
        std::vector<std::string> out;
        auto list = ops::artworks(db(), owner);
        EXPECT_TRUE(list);
        // A primary poster followed by a backdrop reads as {"poster:primary", "backdrop"}, which
        // checks order, role and flag in one comparison.
        for (const auto& a : *list) out.push_back(std::string(enum_text(a.role)) + (a.is_primary ? ":primary" : ""));
        return out;
    }
    std::optional<ArtworkId> primary(const ArtworkOwner& owner) {
        const auto list = ops::artworks(db(), owner);
        EXPECT_TRUE(list);
        for (const auto& a : *list)
            if (a.is_primary) return a.id;
        return std::nullopt;
    }
    // Reads the column directly with no filter on deletion, so it also works for deleted rows.
    std::int64_t position(const ArtworkId& id) { return integer("SELECT position FROM artwork WHERE id = ?1", {id}); }

    std::optional<db::Database> db_;
};

// Expects exactly one issue. The size is asserted before the first element is read, and the whole
// issue is compared, not only its path and code.
void expect_issue(const CatalogError& e, std::string path, IssueCode code) {
    EXPECT_EQ(e.code(), "validation");
    ASSERT_EQ(e.issues().size(), 1u);
    EXPECT_EQ(e.issues()[0], Issue::error(std::move(path), code));
}

TEST_F(ArtworkOps, PrimaryRulesOfNewArtworks) {
    // `after` is the owner's complete shape once this step has run, so each step also checks that
    // earlier artworks lost or kept the flag as expected.
    struct Step {
        R role;
        bool make_primary;
        std::vector<std::string> after;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // Without being asked, only the first artwork that is no backdrop takes the primary; when
    // asked, any role shown here takes it from the current holder.
    const std::vector<Case> cases = {
        {"first poster takes the primary unasked", {{R::Poster, false, {"poster:primary"}},
                                                    {R::Poster, false, {"poster:primary", "poster"}}}},
        {"first backdrop does not", {{R::Backdrop, false, {"backdrop"}},
                                     {R::CoverFront, false, {"backdrop", "cover_front:primary"}}}},
        {"a backdrop asked for it takes it", {{R::Poster, false, {"poster:primary"}},
                                              {R::Backdrop, true, {"poster", "backdrop:primary"}}}},
        {"asked for, a later poster takes it", {{R::Poster, false, {"poster:primary"}},
                                                {R::Disc, true, {"poster", "disc:primary"}}}},
    };
    for (const auto& c : cases) {
        // The case's name chooses the owner: names with "backdrop" run on an edition, the others
        // on a work. Renaming a case can therefore change what it covers.
        const auto owner = c.name.find("backdrop") != std::string::npos ? edition() : work();
        int n = 0;
        for (const auto& step : c.steps) {
            // Counting n up gives every step a picture of its own.
            add(owner, step.role, ++n, step.make_primary);
            EXPECT_EQ(shape(owner), step.after) << c.name;
        }
    }
}

TEST_F(ArtworkOps, NewArtworkFields) {
    const auto owner = work();
    // A space, a tab and an ideographic space: a name made only of blanks, Unicode ones included,
    // is stored as null.
    const auto blank = add(owner, R::Poster, 1, false, " \t\u3000");
    EXPECT_FALSE(blank.original_name);
    EXPECT_TRUE(integer("SELECT original_name IS NULL FROM artwork WHERE id = ?1", {blank.id}));
    const auto spaced = add(owner, R::Poster, 2, false, "  cover.jpg ");
    // Blanks around a real name are kept; only the test for an empty name looks past them.
    EXPECT_EQ(spaced.original_name, "  cover.jpg ");
    EXPECT_EQ(spaced.source, "user");
    EXPECT_EQ(spaced.image, image(2));
    EXPECT_FALSE(spaced.crop);
    EXPECT_FALSE(spaced.mat);
    EXPECT_EQ(spaced.created_at, spaced.updated_at);
    EXPECT_EQ(position(blank.id), 0);
    EXPECT_EQ(position(spaced.id), 1);
    // Deleted rows count for the next position.
    ASSERT_TRUE(ops::delete_artwork(db(), spaced.id));
    // Positions 0 and 1 were used and 1 is now deleted. The new row gets 2, not the freed 1.
    EXPECT_EQ(position(add(owner, R::Poster, 3).id), 2);
}

TEST_F(ArtworkOps, NewArtworkNeedsALiveOwnerAndAStoreImage) {
    const auto gone = work();
    exec("UPDATE work SET deleted_at = 5 WHERE id = ?1", {gone.id});
    const auto absent = ArtworkOwner::edition(*EditionId::generate());
    // A deleted owner and one that never existed give the same issue, so the caller cannot tell
    // them apart by the error.
    for (const auto& owner : {gone, absent}) {
        auto a = ops::insert_artwork(db(), owner, image(1), R::Poster, std::nullopt, false, "user");
        ASSERT_FALSE(a);
        expect_issue(a.error(), "owner", IssueCode::UnknownReference);
    }
    const auto owner = work();
    // The first image has a malformed digest with a valid extension, the second a valid digest
    // with a malformed extension, so each part is checked alone.
    for (const auto& bad : {StoredImage{"../../etc/passwd", "jpg", 1, 1}, StoredImage{std::string(64, 'a'), "png/../x", 1, 1}}) {
        auto a = ops::insert_artwork(db(), owner, bad, R::Poster, std::nullopt, false, "user");
        ASSERT_FALSE(a);
        expect_issue(a.error(), "image", IssueCode::InvalidFormat);
    }
    // Every call in this test was refused, so a single row would mean that something was written
    // before the checks ended.
    EXPECT_EQ(integer("SELECT count(*) FROM artwork", {}), 0);
}

// add_user_artwork looks for the picture among the owner's live artworks before inserting. A match
// is returned as it stands, apart from the primary flag when that is asked for.
TEST_F(ArtworkOps, UserPictureTheOwnerAlreadyShows) {
    const auto owner = work();
    const auto first = add(owner, R::Poster, 1, false, "first.jpg");
    const auto second = add(owner, R::Backdrop, 2);
    // The same digest under another extension and role: the existing artwork, unchanged.
    auto same = ops::add_user_artwork(db(), owner, image(2, "png"), R::Disc, "other name", false);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->id, second.id);
    // The requested role and name are ignored for a picture already there: it stays a backdrop
    // although a disc was asked for.
    EXPECT_EQ(same->role, R::Backdrop);
    EXPECT_EQ(same->updated_at, second.updated_at);
    // The explicit request for the primary still counts on the existing artwork, and it moves the
    // flag from the poster to a backdrop.
    auto promoted = ops::add_user_artwork(db(), owner, image(2), R::Disc, std::nullopt, true);
    ASSERT_TRUE(promoted);
    EXPECT_EQ(promoted->id, second.id);
    EXPECT_TRUE(promoted->is_primary);
    EXPECT_EQ(shape(owner), (std::vector<std::string>{"poster", "backdrop:primary"}));
    // A deleted artwork with the picture does not count.
    ASSERT_TRUE(ops::delete_artwork(db(), first.id));
    auto again = ops::add_user_artwork(db(), owner, image(1), R::Poster, std::nullopt, false);
    ASSERT_TRUE(again);
    // A different id shows that the deleted row is not brought back; the picture gets a new one.
    EXPECT_NE(again->id, first.id);
    // The same picture on another owner is a new artwork there.
    const auto other = work();
    auto elsewhere = ops::add_user_artwork(db(), other, image(2), R::Poster, std::nullopt, false);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->owner, other);
}

// Deleting the primary passes the flag to the first remaining artwork of any role. This is looser
// than a change of role, which passes over backdrops when it looks for a successor.
TEST_F(ArtworkOps, DeletingHandsThePrimaryOn) {
    const auto owner = work();
    const auto poster = add(owner, R::Poster, 1);
    const auto backdrop = add(owner, R::Backdrop, 2);
    ASSERT_TRUE(ops::delete_artwork(db(), poster.id));
    EXPECT_EQ(primary(owner), backdrop.id) << "the first remaining artwork, backdrop or not";
    // The deleted row must lose the flag too, otherwise two rows of one owner would carry it.
    EXPECT_EQ(integer("SELECT is_primary FROM artwork WHERE id = ?1", {poster.id}), 0);
    ASSERT_TRUE(ops::delete_artwork(db(), backdrop.id));
    // With the last artwork gone there is no successor, and the owner has no primary.
    EXPECT_FALSE(primary(owner));
    // A deleted artwork counts as absent, so a second deletion is an error and not a silent
    // success.
    auto twice = ops::delete_artwork(db(), backdrop.id);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().code(), "not_found");
    EXPECT_EQ(twice.error().message(), "artwork " + backdrop.id.to_string() + " not found");
}

TEST_F(ArtworkOps, ChangingRoles) {
    {
        // The primary poster turns into a backdrop with another backdrop and a poster behind it.
        // The flag skips the backdrop, though it comes first, and lands on the poster.
        const auto owner = work();
        const auto a = add(owner, R::Poster, 1);
        add(owner, R::Backdrop, 2);
        const auto c = add(owner, R::Poster, 3);
        auto changed = ops::set_artwork_role(db(), a.id, R::Backdrop);
        ASSERT_TRUE(changed);
        EXPECT_FALSE(changed->is_primary);
        EXPECT_EQ(primary(owner), c.id) << "the first other artwork that is no backdrop";
    }
    {
        // A lone artwork keeps the flag when it becomes a backdrop, since giving it up would leave
        // the owner without a primary.
        const auto owner = work();
        const auto only = add(owner, R::Poster, 1);
        auto changed = ops::set_artwork_role(db(), only.id, R::Backdrop);
        ASSERT_TRUE(changed);
        EXPECT_TRUE(changed->is_primary) << "no other artwork can take it";
        // The same role again writes nothing.
        auto same = ops::set_artwork_role(db(), only.id, R::Backdrop);
        ASSERT_TRUE(same);
        // Equal times alone could be a coincidence of two quick writes, so the whole record is
        // compared as well.
        EXPECT_EQ(same->updated_at, changed->updated_at);
        EXPECT_EQ(*same, *changed);
    }
    {
        // The opposite direction: a lone backdrop starts without the flag and gains it by becoming
        // a poster.
        const auto owner = work();
        const auto backdrop = add(owner, R::Backdrop, 1);
        ASSERT_FALSE(primary(owner));
        auto changed = ops::set_artwork_role(db(), backdrop.id, R::Poster);
        ASSERT_TRUE(changed);
        EXPECT_TRUE(changed->is_primary) << "a poster takes the primary the owner lacks";
        EXPECT_EQ(changed->role, R::Poster);
    }
}

// A new order has to name each live artwork of the owner exactly once; anything else is refused as
// a whole.
TEST_F(ArtworkOps, Reordering) {
    const auto owner = work();
    const auto a = add(owner, R::Poster, 1);
    const auto b = add(owner, R::Disc, 2);
    const auto c = add(owner, R::Other, 3);
    const auto d = add(owner, R::Other, 4);
    ASSERT_TRUE(ops::delete_artwork(db(), d.id));
    // This one is live but belongs to another work, so only its owner makes the order wrong.
    const auto foreign = add(work(), R::Poster, 5);
    struct Case {
        std::string name;
        std::vector<ArtworkId> order;
    };
    // The cases defeat simpler checks. The foreign one has the right count of three, so counting
    // is not enough; the one with a repeat names all three artworks, so comparing sets is not
    // enough.
    const std::vector<Case> refused = {
        {"one left out", {c.id, a.id}},
        {"a deleted one", {c.id, a.id, b.id, d.id}},
        {"another owner's", {c.id, a.id, foreign.id}},
        {"one twice", {c.id, a.id, b.id, a.id}},
        {"none", {}},
    };
    for (const auto& r : refused) {
        auto result = ops::reorder_artworks(db(), owner, r.order);
        ASSERT_FALSE(result) << r.name;
        expect_issue(result.error(), "artworks", IssueCode::InvalidFormat);
        // Every refused order that is not empty puts this artwork second, at position 1. Finding
        // it still at 0 shows that nothing was written.
        EXPECT_EQ(position(a.id), 0) << r.name;
    }
    const std::vector<ArtworkId> order{c.id, a.id, b.id};
    ASSERT_TRUE(ops::reorder_artworks(db(), owner, order));
    // Positions become the index in the given order, starting at 0.
    EXPECT_EQ(position(c.id), 0);
    EXPECT_EQ(position(a.id), 1);
    EXPECT_EQ(position(b.id), 2);
    // Reordering leaves the primary alone: it stays on the same artwork although another now comes
    // first.
    EXPECT_EQ(primary(owner), a.id);
}

// Putting an artwork forward works by role: a backdrop moves to the front of the order, while a
// poster takes the primary and stays where it is.
TEST_F(ArtworkOps, PuttingForward) {
    const auto owner = work();
    const auto poster = add(owner, R::Poster, 1);
    const auto second = add(owner, R::Poster, 2);
    const auto backdrop = add(owner, R::Backdrop, 3);
    // Positions start at 0, 1 and 2. The backdrop goes to -1, then to -2 and -3, so it moves down
    // again even when it already is in front. Positions may therefore be negative.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(ops::promote_artwork(db(), backdrop.id));
        EXPECT_EQ(position(backdrop.id), -i);
    }
    // Being first in the order does not make the backdrop the primary.
    EXPECT_EQ(primary(owner), poster.id);
    ASSERT_TRUE(ops::promote_artwork(db(), second.id));
    EXPECT_EQ(primary(owner), second.id);
    // The poster gained the flag without moving from position 1.
    EXPECT_EQ(position(second.id), 1);
    // The explicit choice takes any role, a backdrop included.
    ASSERT_TRUE(ops::set_primary_artwork(db(), backdrop.id));
    EXPECT_EQ(primary(owner), backdrop.id);
    // The database has one owner with artworks here, so a count over the whole table checks that
    // the flag is held once.
    EXPECT_EQ(integer("SELECT count(*) FROM artwork WHERE is_primary = 1", {}), 1);
    // Every row whose flag was cleared was touched with the same time.
    EXPECT_EQ(integer("SELECT updated_at FROM artwork WHERE id = ?1", {second.id}),
              integer("SELECT updated_at FROM artwork WHERE id = ?1", {backdrop.id}));
}

TEST_F(ArtworkOps, Mats) {
    const auto owner = work();
    const auto a = add(owner, R::Poster, 1);
    // Widths 0 and 21 are out of range, while 20 is accepted further down. The colours fail on
    // upper-case digits and on having five digits in place of six.
    for (const auto& bad : {Mat{0, std::nullopt}, Mat{21, std::nullopt}, Mat{5, "#ABCDEF"}, Mat{5, "#abcde"}}) {
        auto r = ops::set_artwork_mat(db(), a.id, bad);
        ASSERT_FALSE(r);
        expect_issue(r.error(), "mat", IssueCode::OutOfRange);
    }
    // Checked before the artwork is looked up.
    auto unknown = ops::set_artwork_mat(db(), *ArtworkId::generate(), Mat{0, std::nullopt});
    ASSERT_FALSE(unknown);
    // The id is unknown as well, so a lookup made first would have answered "not_found".
    EXPECT_EQ(unknown.error().code(), "validation");

    auto plain = ops::set_artwork_mat(db(), a.id, Mat{5, std::nullopt});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->mat, (Mat{5, std::nullopt}));
    // A mat without a colour is stored with a null colour, which keeps it distinct from having no
    // mat.
    EXPECT_EQ(integer("SELECT mat_color IS NULL FROM artwork WHERE id = ?1", {a.id}), 1);
    auto coloured = ops::set_artwork_mat(db(), a.id, Mat{20, "#a0b1c2"});
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->mat, (Mat{20, "#a0b1c2"}));
    // Passing no mat clears both columns, so no colour is left behind without a width.
    auto none = ops::set_artwork_mat(db(), a.id, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->mat);
    EXPECT_EQ(integer("SELECT mat_width IS NULL AND mat_color IS NULL FROM artwork WHERE id = ?1", {a.id}), 1);
}

TEST_F(ArtworkOps, Crops) {
    const auto owner = work();
    const auto a = add(owner, R::Poster, 1);
    // A millionth past the edge is allowed (0.5 + 0.500001 sums to just above 1.000001 in binary).
    auto edge = ops::set_artwork_crop(db(), a.id, Crop{0, 0.5, 1.000001, 0.5});
    // The crop starts at 0 and is 1.000001 wide, so its right edge lies exactly on the tolerance.
    // It is also stored as given and not trimmed to 1, as the next check shows.
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->crop, (Crop{0, 0.5, 1.000001, 0.5}));
    // One fault each: a right edge at 0.5 + 0.6 = 1.1, a negative left edge, and a width of zero.
    for (const auto& bad : {Crop{0.5, 0, 0.6, 1}, Crop{-0.1, 0, 0.5, 0.5}, Crop{0, 0, 0, 1}}) {
        auto r = ops::set_artwork_crop(db(), a.id, bad);
        ASSERT_FALSE(r);
        expect_issue(r.error(), "crop", IssueCode::OutOfRange);
    }
    auto none = ops::set_artwork_crop(db(), a.id, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->crop);
    // All four columns are cleared together, since a crop is only meaningful as a whole.
    EXPECT_EQ(integer("SELECT crop_x IS NULL AND crop_y IS NULL AND crop_w IS NULL AND crop_h IS NULL FROM artwork"
                      " WHERE id = ?1",
                      {a.id}),
              1);
}

// Copies are added behind the target's own artworks, with the crop and the primary flag of the
// source.
TEST_F(ArtworkOps, CopyingBetweenEditions) {
    const auto from = edition();
    const auto to = edition();
    add(from, R::CoverFront, 1);
    const auto second = add(from, R::CoverBack, 2);
    auto cropped = ops::set_artwork_crop(db(), second.id, Crop{0, 0, 0.5, 0.5});
    ASSERT_TRUE(cropped);
    // Makes the second of the three source artworks the primary, so a copy that merely flagged the
    // first one would be noticed.
    ASSERT_TRUE(ops::set_primary_artwork(db(), second.id));
    add(from, R::Disc, 3);
    const auto own = add(to, R::Poster, 9);
    // The target starts with a primary of its own, which the copied one has to replace.
    ASSERT_TRUE(own.is_primary);

    auto copied = ops::copy_edition_artworks(db(), EditionId(from.id), EditionId(to.id));
    ASSERT_TRUE(copied) << copied.error().message();
    // The result is the target's full list, its own artwork and the three copies, not only what
    // was added.
    ASSERT_EQ(copied->size(), 4u);
    EXPECT_EQ(shape(to), (std::vector<std::string>{"poster", "cover_front", "cover_back:primary", "disc"}));
    // Index 2 is the copy of the second source artwork: index 0 is the target's own poster and
    // index 1 the first copy.
    const auto& copy = (*copied)[2];
    EXPECT_NE(copy.id, second.id);
    EXPECT_EQ(copy.crop, cropped->crop);
    EXPECT_EQ(copy.image, second.image);
    EXPECT_EQ(copy.owner, to);
    // The source keeps its order and its primary, although the flag was copied.
    EXPECT_EQ(shape(from), (std::vector<std::string>{"cover_front", "cover_back:primary", "disc"}));

    auto twice = ops::copy_edition_artworks(db(), EditionId(from.id), EditionId(to.id));
    ASSERT_TRUE(twice);
    // Four artworks and three further copies make seven: pictures the target already has are
    // copied again, unlike with add_user_artwork.
    EXPECT_EQ(twice->size(), 7u);

    const auto gone = edition();
    exec("UPDATE edition SET deleted_at = 3 WHERE id = ?1", {gone.id});
    auto refused = ops::copy_edition_artworks(db(), EditionId(from.id), EditionId(gone.id));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "edition " + gone.id.to_string() + " not found");
}

TEST_F(ArtworkOps, PicturesFromSources) {
    const auto owner = work();
    const auto poster = add(owner, R::Poster, 1);
    auto backdrop = ops::import_source_artwork(db(), owner, image(2), R::Backdrop, "tmdb", "/abc.jpg", false);
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->source, "tmdb");
    // The reference within the source is kept as the original name, and find_source_artwork
    // matches on it together with the source.
    EXPECT_EQ(backdrop->original_name, "/abc.jpg");
    EXPECT_FALSE(backdrop->is_primary);

    auto found = ops::find_source_artwork(db(), owner, "tmdb", "/abc.jpg");
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)->id, backdrop->id);
    // Each pair differs in one respect: the case of the source, the case of the reference, or the
    // source itself. Both values are compared exactly.
    for (const auto& [source, reference] : std::vector<std::pair<std::string, std::string>>{
             {"TMDB", "/abc.jpg"}, {"tmdb", "/ABC.jpg"}, {"user", "/abc.jpg"}}) {
        auto none = ops::find_source_artwork(db(), owner, source, reference);
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none) << source << " " << reference;
    }

    // A picture the owner already shows is put forward, not added again.
    const auto before = shape(owner).size();
    auto again = ops::import_source_artwork(db(), owner, image(1), R::Poster, "tmdb", "/p.jpg", true);
    ASSERT_TRUE(again);
    // The match goes by the picture. The poster came from the user under no reference, yet it is
    // returned in place of a new TMDB artwork.
    EXPECT_EQ(again->id, poster.id);
    EXPECT_EQ(shape(owner).size(), before);
    auto moved = ops::import_source_artwork(db(), owner, image(2), R::Backdrop, "tmdb", "/abc.jpg", true);
    ASSERT_TRUE(moved);
    // The backdrop moves ahead of the poster, but the primary stays where it was, as with
    // promote_artwork.
    EXPECT_LT(position(backdrop->id), position(poster.id));
    EXPECT_EQ(primary(owner), poster.id);

    // A new poster from a source takes the primary only when the owner has none.
    const auto bare = work();
    auto first = ops::import_source_artwork(db(), bare, image(3), R::Poster, "tmdb", "/q.jpg", false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_primary);
}

// ---- the store side: real files in a library folder

class ArtworkImages : public ArtworkOps {
protected:
    // Each test gets its own fixture object and with it its own TempDir, next to its own database.
    TempDir lib_;
    const std::filesystem::path& library() { return lib_.path(); }

    // Puts real bytes in the store and returns the image under the digest computed from them,
    // unlike image(), which names no file.
    StoredImage store(const std::string& bytes) {
        auto s = media::store_image(library(), bytes);
        EXPECT_TRUE(s) << s.error().message();
        return s ? *s : StoredImage{};
    }
    // Attaches an image that is already in the store, without a name and without asking for the
    // primary.
    Artwork use(const ArtworkOwner& owner, const StoredImage& img, R role) {
        auto a = ops::insert_artwork(db(), owner, img, role, std::nullopt, false, "user");
        EXPECT_TRUE(a) << a.error().message();
        return a ? *a : Artwork{};
    }
};

TEST_F(ArtworkImages, LighteningCandidatesAndTheirReplacement) {
    using namespace image_test;
    const auto owner = work();
    const auto heavy_bytes = png(noise(1200, 1800), 0);
    const auto heavy = store(heavy_bytes);
    const auto light = store(jpeg(solid(100, 150, {10, 20, 30}), 80));
    const auto poster = use(owner, heavy, R::Poster);
    const auto disc = use(work(), heavy, R::Disc);
    use(owner, light, R::Backdrop);
    // The second row of the heavy image is deleted. It must not add its role to the candidate, yet
    // it has to follow the image when that is replaced.
    ASSERT_TRUE(ops::delete_artwork(db(), disc.id));
    // An artwork row whose original is gone, and one with a digest that names no file.
    use(owner, image(77), R::Other);
    use(owner, image(78), R::Other);
    // The row is inserted under a valid digest and changed by SQL afterwards, because
    // insert_artwork refuses such a digest.
    exec("UPDATE artwork SET sha256 = '../../x' WHERE sha256 = ?1", {image(78).sha256});

    auto candidates = ops::stored_images(db(), library());
    ASSERT_TRUE(candidates) << candidates.error().message();
    // Only the large noise image is offered. The small JPEG, the missing file and the malformed
    // digest are passed over, and none of them makes the call fail.
    ASSERT_EQ(candidates->size(), 1u);
    const auto& candidate = candidates->front();
    EXPECT_EQ(candidate.sha256, heavy.sha256);
    // The disc role is absent because the only disc row is deleted.
    EXPECT_EQ(candidate.roles, std::vector<R>{R::Poster});
    EXPECT_EQ(candidate.size_bytes, heavy_bytes.size());

    // Makes a thumbnail of the old image first, so that the check at the end has something that
    // must have been removed.
    ASSERT_TRUE(media::thumbnail(library(), {heavy.sha256, "png", 320, media::ThumbnailCrop::automatic()}));
    auto lighter = media::lighten_image(library(), candidate);
    // The outer value tells whether lightening worked, the inner one whether it produced a lighter
    // image.
    ASSERT_TRUE(lighter && *lighter);
    const StoredImage made = **lighter;
    EXPECT_EQ(made.ext, "jpg");

    auto same = ops::replace_stored_image(db(), library(), candidate, heavy);
    ASSERT_TRUE(same);
    // Replacing an image by itself is declined with false and is no error. It has to leave the
    // rows and the file alone, since the real replacement follows.
    EXPECT_FALSE(*same);

    auto replaced = ops::replace_stored_image(db(), library(), candidate, made);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_TRUE(*replaced);
    // Every row of the old image, the deleted one too, names the new one.
    EXPECT_EQ(integer("SELECT count(*) FROM artwork WHERE sha256 = ?1", {heavy.sha256}), 0);
    EXPECT_EQ(integer("SELECT count(*) FROM artwork WHERE sha256 = ?1 AND ext = 'jpg' AND width = 1000 AND height = 1500",
                      {made.sha256}),
              2);
    // The live row reports the new digest, extension and size together; a changed digest with the
    // old "png" would point at a file that does not exist.
    EXPECT_EQ(ops::live_artwork(db(), poster.id)->image, made);
    EXPECT_FALSE(std::filesystem::exists(*media::original_path(library(), heavy.sha256, "png")));
    for (const auto& f : files_under(media::thumbs_folder(library())))
        EXPECT_EQ(f.find(heavy.sha256), std::string::npos) << f;
}

// The candidate describes an earlier moment. Before it moves rows, the replacement has to look
// again at the new file and at the roles in use, and answers false when either no longer fits.
TEST_F(ArtworkImages, ReplacementRechecksTheStoreAndTheRows) {
    using namespace image_test;
    const auto owner = work();
    const auto heavy = store(png(noise(1200, 1800), 0));
    use(owner, heavy, R::Poster);
    // The candidate is built by hand with the poster as its only role, which lets the test change
    // the rows behind its back.
    const media::LightenCandidate candidate{heavy.sha256, "png", heavy.width, heavy.height, {R::Poster}, 1};
    const auto made = **media::lighten_image(library(), candidate);
    const auto made_path = *media::original_path(library(), made.sha256, made.ext);

    // Cleanup took the new file before the rows named it.
    const auto kept = read(made_path);
    std::filesystem::remove(made_path);
    auto skipped = ops::replace_stored_image(db(), library(), candidate, made);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(*skipped);
    // The row still names the old image. Moving it would have left the artwork pointing at a file
    // that is gone.
    EXPECT_EQ(integer("SELECT count(*) FROM artwork WHERE sha256 = ?1", {heavy.sha256}), 1);
    // With the file restored, only the added backdrop can cause the second refusal.
    ASSERT_TRUE(media::write_file(made_path, kept));

    // A backdrop joined meanwhile: a 1000 × 1500 picture would be too small for it.
    use(work(), heavy, R::Backdrop);
    auto too_small = ops::replace_stored_image(db(), library(), candidate, made);
    ASSERT_TRUE(too_small);
    EXPECT_FALSE(*too_small);
    // The old original must survive a refusal, because both rows still depend on it.
    EXPECT_TRUE(std::filesystem::exists(*media::original_path(library(), heavy.sha256, "png")));
}

// An import stores the bytes of an image that lightening then replaces and removes, before the
// import attaches it: the attach writes the original again.
TEST_F(ArtworkImages, AttachAfterLighteningRemovedTheOriginal) {
    using namespace image_test;
    const auto owner = work();
    const auto bytes = png(noise(1200, 1800), 0);
    auto imported = media::import_image_bytes(library(), bytes, R::Poster, false);
    ASSERT_TRUE(imported);
    use(owner, imported->image, R::Poster);

    // Describes the imported image itself, with its real size, so the replacement removes exactly
    // the file that the pending import relies on.
    const media::LightenCandidate candidate{imported->image.sha256, "png", 1200, 1800, {R::Poster}, bytes.size()};
    const auto made = **media::lighten_image(library(), candidate);
    ASSERT_TRUE(*ops::replace_stored_image(db(), library(), candidate, made));
    // Confirms the starting point: if the original were still there, the last check would pass
    // without attach_user_image writing anything.
    ASSERT_FALSE(std::filesystem::exists(*media::original_path(library(), imported->image.sha256, "png")));

    // A separate owner with no artworks stands for the import that attaches its image late.
    const auto late = edition();
    auto attached = ops::attach_user_image(db(), library(), late, *imported, R::CoverFront, "scan.png", true);
    ASSERT_TRUE(attached) << attached.error().message();
    // The new artwork names the image as imported, not the lighter one that the poster's row has
    // moved to.
    EXPECT_EQ(attached->image, imported->image);
    // Comparing the bytes shows that the original itself was written back from the import's data
    // and not some converted picture.
    EXPECT_EQ(read(*media::original_path(library(), imported->image.sha256, "png")), bytes);
}

} // namespace
