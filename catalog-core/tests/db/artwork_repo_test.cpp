// Artwork rows: positions after every earlier row, one live primary per owner, the stored images in
// use and the move to a re-encoded file.
#include "catalog_core/db/artwork_repo.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_support.hpp"
#include "sql_fixture.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using namespace sql_fixture;
namespace repo = catalog_core::db::artwork_repo;

namespace {

// Goes through the fixture's id(n) text, so a Uuid built here and a row written by raw SQL with
// the same number name the same thing.
Uuid uuid(int n) { return *Uuid::try_parse(id(n)); }

// One letter repeated 64 times has the length of a SHA-256 in hex, so a single character is enough
// to tell stored images apart.
std::string digest(char c) { return std::string(64, c); }

// The numbers must match the rows that SetUp inserts: works 1 and 2, edition 10. Artworks use 21
// and up, so no id stands for two things.
const ArtworkOwner kWork = ArtworkOwner::work(WorkId(uuid(1)));
const ArtworkOwner kOtherWork = ArtworkOwner::work(WorkId(uuid(2)));
const ArtworkOwner kEdition = ArtworkOwner::edition(EditionId(uuid(10)));

// Leaves is_primary, the times, crop, mat and original name at their defaults; a test that needs
// them sets them on the result before inserting.
Artwork artwork(int n, const ArtworkOwner& owner, char image = 'a', ArtworkRole role = ArtworkRole::Poster) {
    Artwork a;
    a.id = ArtworkId(uuid(n));
    a.owner = owner;
    a.role = role;
    a.image = {digest(image), "jpg", 600, 900};
    a.source = "user";
    return a;
}

struct ArtworkRepo : MemoryLibrary {
    void SetUp() override {
        // Each work is its own root, and all three owners exist before any artwork refers to them.
        sql("INSERT INTO work (id, kind, root_id, original_title, created_at, updated_at) VALUES ('" + id(1) +
            "', 'movie', '" + id(1) + "', 'A', 1, 1), ('" + id(2) + "', 'movie', '" + id(2) + "', 'B', 1, 1);"
            "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('" + id(10) +
            "', 'DVD', 'physical', 1, 1)");
    }
    // A failed assertion here leaves only this helper, and the calling test goes on. The default
    // time 100 lies below the times the tests pass later, so updated_at shows which call last
    // touched a row.
    void insert(const Artwork& a, std::int64_t now = 100) {
        auto r = repo::insert_artwork(db, a, now);
        ASSERT_TRUE(r) << r.error().message();
    }
    // Reads the table directly, deleted rows included, and orders by id, so index 1 is artwork 22
    // whatever its position.
    Rows state() { return rows(db, "SELECT id, position, is_primary, updated_at, deleted_at FROM artwork ORDER BY id"); }
    // Builds one line as state() returns it: row(22, 1, 1, 300) gives the id followed by
    // "|1|1|300|NULL".
    std::string row(int n, int position, int primary, std::int64_t updated, const char* deleted = "NULL") {
        return id(n) + "|" + std::to_string(position) + "|" + std::to_string(primary) + "|" + std::to_string(updated) + "|" +
               deleted;
    }
};

} // namespace

// Artworks 21 to 23 take positions 0, 1 and 2 and are then deleted. Number 25 still gets 3:
// counting live rows alone would give it 0, the position artwork 21 still holds.
TEST_F(ArtworkRepo, PositionsFollowEveryRowOfTheOwnerDeletedOnesIncluded) {
    insert(artwork(21, kWork));
    insert(artwork(22, kWork));
    insert(artwork(23, kWork));
    insert(artwork(24, kEdition)); // another owner counts apart
    sql("UPDATE artwork SET deleted_at = 5 WHERE work_id = '" + id(1) + "'");
    insert(artwork(25, kWork));
    insert(artwork(26, kOtherWork));
    EXPECT_EQ(rows(db, "SELECT id, position FROM artwork ORDER BY id"),
              (Rows{id(21) + "|0", id(22) + "|1", id(23) + "|2", id(24) + "|0", id(25) + "|3", id(26) + "|0"}));
}

// The caller's is_primary and times are overruled on insert: true becomes false, and 5 becomes the
// 300 passed as now. All other fields must come back equal, crop and mat included.
TEST_F(ArtworkRepo, ANewArtworkIsNeverPrimaryAndTakesTheTimeGiven) {
    Artwork a = artwork(21, kEdition, 'b', ArtworkRole::CoverFront);
    a.is_primary = true;
    a.created_at = a.updated_at = 5;
    a.original_name = "front.jpg";
    a.crop = Crop{0.1, 0.2, 0.5, 0.25};
    a.mat = Mat{12, "#a0b1c2"};
    a.source = "tmdb";
    insert(a, 300);
    auto listed = repo::list_artworks(db, kEdition);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    Artwork expected = a;
    expected.is_primary = false;
    expected.created_at = expected.updated_at = 300;
    EXPECT_EQ(listed->front(), expected);
    // The star unwraps the Result; the value inside is an optional, so having no primary is an
    // ordinary answer and not an error.
    EXPECT_EQ(*repo::primary_artwork_id(db, kEdition), std::nullopt);

    Artwork plain = artwork(22, kEdition);
    plain.mat = Mat{3, std::nullopt};
    insert(plain, 301);
    // The absent crop, colour and file name are stored as NULL, while the mat width 3 is kept
    // without a colour.
    EXPECT_EQ(rows(db, "SELECT crop_x, mat_width, mat_color, original_name FROM artwork WHERE id = ?1", {id(22)}),
              Rows{"NULL|3|NULL|NULL"});
    EXPECT_EQ(repo::list_artworks(db, kEdition)->back().mat, plain.mat) << "a mat without colour reads back as white";
}

// Setting a primary clears the owner's former one in the same call, and both rows take the time of
// that call.
TEST_F(ArtworkRepo, ExactlyOneLivePrimaryPerOwner) {
    insert(artwork(21, kWork));
    insert(artwork(22, kWork));
    insert(artwork(23, kOtherWork));
    ASSERT_TRUE(repo::set_primary(db, kWork, ArtworkId(uuid(21)), 200));
    ASSERT_TRUE(repo::set_primary(db, kOtherWork, ArtworkId(uuid(23)), 200));
    ASSERT_TRUE(repo::set_primary(db, kWork, ArtworkId(uuid(22)), 300));
    // Artwork 21 carries 300, not 200, because losing the flag to 22 counts as a change. Artwork
    // 23 stays at 200: another owner's primary is left alone.
    EXPECT_EQ(state(), (Rows{row(21, 0, 0, 300), row(22, 1, 1, 300), row(23, 0, 1, 200)}));
    EXPECT_EQ(*repo::primary_artwork_id(db, kWork), ArtworkId(uuid(22)));

    // Again: still primary, touched once more.
    ASSERT_TRUE(repo::set_primary(db, kWork, ArtworkId(uuid(22)), 400));
    EXPECT_EQ(state()[1], row(22, 1, 1, 400));

    // Another owner's artwork, or a deleted one, cannot become this owner's primary: the others
    // are cleared and nothing is set.
    ASSERT_TRUE(repo::set_primary(db, kWork, ArtworkId(uuid(23)), 500));
    // Only 22 moves to 500. Artwork 21 was not primary, so the clearing does not touch its time,
    // and 23 stays primary of its own work.
    EXPECT_EQ(state(), (Rows{row(21, 0, 0, 300), row(22, 1, 0, 500), row(23, 0, 1, 200)}));
    sql("UPDATE artwork SET deleted_at = 9 WHERE id = '" + id(21) + "'");
    ASSERT_TRUE(repo::set_primary(db, kWork, ArtworkId(uuid(21)), 600));
    // The one that remains is 23, of the other work.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM artwork WHERE is_primary = 1"), 1);
    EXPECT_EQ(*repo::primary_artwork_id(db, kWork), std::nullopt);

    // The schema refuses a second live primary written past the repository.
    ASSERT_TRUE(repo::set_primary(db, kWork, ArtworkId(uuid(22)), 700));
    // Artwork 21 is still deleted when it gets the flag; it is clearing deleted_at that would put
    // it beside 22 as a second live primary.
    auto second = db.exec("UPDATE artwork SET is_primary = 1 WHERE id = '" + id(21) + "'; UPDATE artwork SET"
                          " deleted_at = NULL WHERE id = '" + id(21) + "'");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code(), "db");
}

// Position -1 puts 23 ahead of 21, which neither the ids nor the insertion order would do.
TEST_F(ArtworkRepo, ListsLiveArtworksByPosition) {
    insert(artwork(21, kWork));
    insert(artwork(22, kWork));
    insert(artwork(23, kWork));
    sql("UPDATE artwork SET position = -1 WHERE id = '" + id(23) + "'; UPDATE artwork SET deleted_at = 5 WHERE id = '" +
        id(22) + "'");
    std::vector<ArtworkId> ids;
    const auto listed = repo::list_artworks(db, kWork);
    ASSERT_TRUE(listed);
    for (const auto& a : *listed) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<ArtworkId>{ArtworkId(uuid(23)), ArtworkId(uuid(21))}));
    EXPECT_TRUE(repo::list_artworks(db, kEdition)->empty());
}

// Three live rows share file 'c' across two owners, with CoverFront twice, and give one entry with
// two roles. File 'b' has only a deleted use and is left out.
TEST_F(ArtworkRepo, StoredImagesGroupTheRolesOfOneFile) {
    insert(artwork(21, kWork, 'c', ArtworkRole::Poster));
    insert(artwork(22, kEdition, 'c', ArtworkRole::CoverFront));
    insert(artwork(23, kEdition, 'c', ArtworkRole::CoverFront));
    insert(artwork(24, kOtherWork, 'a', ArtworkRole::Backdrop));
    insert(artwork(25, kOtherWork, 'b', ArtworkRole::Disc));
    sql("UPDATE artwork SET deleted_at = 5 WHERE id = '" + id(25) + "'");
    auto images = repo::stored_images(db);
    ASSERT_TRUE(images) << images.error().message();
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ((*images)[0], (repo::StoredImageUse{digest('a'), "jpg", 600, 900, {ArtworkRole::Backdrop}}));
    EXPECT_EQ((*images)[1].sha256, digest('c'));
    // The order of roles within an entry is not part of what is checked, so a copy is sorted
    // before comparing.
    auto roles = (*images)[1].roles;
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles, (std::vector<ArtworkRole>{ArtworkRole::Poster, ArtworkRole::CoverFront}));
}

TEST_F(ArtworkRepo, ReplacingAnImageRewritesDeletedUsesToo) {
    insert(artwork(21, kWork, 'a'));
    insert(artwork(22, kEdition, 'a'));
    insert(artwork(23, kOtherWork, 'b'));
    sql("UPDATE artwork SET deleted_at = 5 WHERE id = '" + id(22) + "'");
    const StoredImage lighter{digest('d'), "webp", 400, 600};
    EXPECT_EQ(*repo::replace_image(db, digest('a'), lighter), 2);
    // replace_image takes no time from the caller. The rows were inserted at 100, so updated_at
    // above 1000 marks those it rewrote.
    EXPECT_EQ(rows(db, "SELECT id, sha256 = ?1, ext, width, height, updated_at > 1000 FROM artwork ORDER BY id",
                   {digest('d')}),
              (Rows{id(21) + "|1|webp|400|600|1", id(22) + "|1|webp|400|600|1", id(23) + "|0|jpg|600|900|0"}));
    // A digest that no row uses gives a count of 0, not an error.
    EXPECT_EQ(*repo::replace_image(db, digest('e'), lighter), 0);
}

TEST_F(ArtworkRepo, TheOwnerColumnComesFromTheKind) {
    EXPECT_EQ(repo::owner_column(kWork).column, "work_id");
    EXPECT_EQ(repo::owner_column(kEdition).column, "edition_id");
    EXPECT_EQ(repo::owner_column(kEdition).id, id(10));
}
