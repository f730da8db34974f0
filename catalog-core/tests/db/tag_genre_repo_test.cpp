// Deleting and merging tags and genres: links, update times, counts, aliases and source ids.
#include "catalog_core/db/tag_genre_repo.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/open.hpp"
#include "db_support.hpp"
#include "sql_fixture.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using namespace sql_fixture;
namespace repo = catalog_core::db::reference_repo;

namespace {

// Runs tag and genre merges and deletions against an in-memory library, then reads the tables back
// mostly with plain SQL, so that few checks rest on the repository code itself. SetUp lays down
// the same works, editions, tags and genres for each test; the test adds its own links, makes the
// call and compares rows written as text joined with "|". The fixture's update times start at 1
// and the calls pass kNow, so kNow in updated_at marks a row the call touched and 1 a row it left
// alone.
constexpr std::int64_t kNow = 1'000'000;

// Works 1..6 (6 deleted), editions 11..13 holding works 2..4, tags 21 (m) and 22 (k), genres 31 (m)
// and 32 (k); everything updated at 1.
struct TagGenreRepo : MemoryLibrary {
    // Expects a library without these rows: the ids are fixed, so a second run on the same
    // database would insert them twice. A test that needs a new start replaces db first and then
    // calls this again.
    void SetUp() override {
        for (int n = 1; n <= 6; ++n)
            sql("INSERT INTO work (id, kind, root_id, original_title, created_at, updated_at, deleted_at) VALUES ('" +
                id(n) + "', 'movie', '" + id(n) + "', 'W" + std::to_string(n) + "', 1, 1, " + (n == 6 ? "2" : "NULL") +
                ")");
        // Edition n holds work n - 9 through item n + 100: edition 11 holds work 2 through item
        // 111. Work 1 is in no edition.
        for (int n = 11; n <= 13; ++n)
            sql("INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('" + id(n) +
                "', 'DVD', 'physical', 1, 1);"
                "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('" + id(n + 100) + "', '" + id(n) +
                "', '" + id(n - 9) + "', 0)");
        sql("INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id(21) + "', 'Merged', 1, 1), ('" + id(22) +
            "', 'Kept', 1, 1);"
            "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('" + id(31) + "', 'Sci-Fi', 1, 1), ('" + id(32) +
            "', 'Science Fiction', 1, 1)");
    }
    // Table and column names are spliced into the text because SQL parameters can stand only for
    // values. Without DISTINCT a doubled link would show up as a second row, and the ordering lets
    // callers compare against a fixed list.
    Rows links(const std::string& table, const std::string& owner, const std::string& ref) {
        return rows(db, "SELECT " + owner + ", " + ref + " FROM " + table + " ORDER BY 1, 2");
    }
    std::int64_t updated(const std::string& table, int n) {
        return integer(db, "SELECT updated_at FROM " + table + " WHERE id = ?1", {id(n)});
    }
};

} // namespace

TEST_F(TagGenreRepo, MergingTagsCountsEveryCarrierAndLeavesOneLinkEach) {
    // Work 1 carries both tags, so pointing its link from 21 to 22 would repeat a pair it already
    // has; the merge has to end with one. Work 6 is deleted but linked, and must not keep a link
    // to the merged tag.
    sql("INSERT INTO work_tag VALUES ('" + id(1) + "', '" + id(21) + "'), ('" + id(1) + "', '" + id(22) + "'), ('" +
        id(6) + "', '" + id(21) + "');"
        "INSERT INTO edition_tag VALUES ('" + id(11) + "', '" + id(21) + "'), ('" + id(12) + "', '" + id(21) + "')");
    auto count = repo::merge_tag(db, typed<TagId>(21), typed<TagId>(22), kNow);
    ASSERT_TRUE(count) << count.error().message();
    // Counts carriers of the merged tag, not links that were rewritten: work 1 counts although its
    // link to the kept tag was already there.
    EXPECT_EQ(*count, 4u) << "work 1 (which had both), deleted work 6, editions 11 and 12";

    EXPECT_EQ(links("work_tag", "work_id", "tag_id"), (Rows{id(1) + "|" + id(22), id(6) + "|" + id(22)}));
    EXPECT_EQ(links("edition_tag", "edition_id", "tag_id"), (Rows{id(11) + "|" + id(22), id(12) + "|" + id(22)}));
    for (int w : {1, 6}) EXPECT_EQ(updated("work", w), kNow) << w;
    for (int e : {11, 12}) EXPECT_EQ(updated("edition", e), kNow) << e;
    // Work 2 sits in edition 11, which was touched: the new time of an edition does not spread to
    // the works it holds.
    EXPECT_EQ(updated("work", 2), 1) << "a work without the tag is not touched";
    // The merged tag stays as a row, with its deletion and its update both at kNow. The kept tag
    // gains links but is not itself updated.
    EXPECT_EQ(rows(db, "SELECT id, deleted_at, updated_at FROM tag ORDER BY id"),
              (Rows{id(21) + "|" + std::to_string(kNow) + "|" + std::to_string(kNow), id(22) + "|NULL|1"}));
}

TEST_F(TagGenreRepo, MergingAGenreGivesItsPlaceAliasesAndSourceIdsToTheKeptOne) {
    // Work 1 has the merged genre at place 2 with nothing at 1; work 2 has the merged genre at 0
    // ahead of the kept one at 1. The two works cover replacing a link and dropping one.
    sql("INSERT INTO genre (id, name, created_at, updated_at) VALUES ('" + id(33) + "', 'Earlier', 1, 1);"
        "INSERT INTO work_genre VALUES ('" + id(1) + "', '" + id(33) + "', 0), ('" + id(1) + "', '" + id(31) + "', 2), ('" +
        id(2) + "', '" + id(31) + "', 0), ('" + id(2) + "', '" + id(32) + "', 1);"
        "INSERT INTO genre_source_id VALUES ('" + id(31) + "', 'tmdb', '878'), ('" + id(31) + "', 'ext', 'sf');"
        "INSERT INTO genre_alias (genre_id, name, source, value) VALUES ('" + id(31) + "', 'SF', 'tmdb', '999')");
    auto count = repo::merge_genre(db, typed<GenreId>(31), typed<GenreId>(32), kNow);
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(*count, 2u);

    // Places are not renumbered: work 1 still jumps from 0 to 2, and work 2 starts at 1 once its
    // link at 0 is gone.
    EXPECT_EQ(rows(db, "SELECT work_id, genre_id, position FROM work_genre ORDER BY work_id, position"),
              (Rows{id(1) + "|" + id(33) + "|0", id(1) + "|" + id(32) + "|2", id(2) + "|" + id(32) + "|1"}))
        << "work 1 gets the kept genre at the merged one's place; work 2 keeps its own";
    // Each source id of the merged genre becomes an alias under that genre's name, so 878 and sf
    // both read Sci-Fi. The alias it already had moves over with its own name, SF.
    EXPECT_EQ(rows(db, "SELECT genre_id, name, source, value FROM genre_alias ORDER BY source, value"),
              (Rows{id(32) + "|Sci-Fi|ext|sf", id(32) + "|Sci-Fi|tmdb|878", id(32) + "|SF|tmdb|999"}));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM genre_source_id"), 0);
    EXPECT_EQ(integer(db, "SELECT deleted_at FROM genre WHERE id = ?1", {id(31)}), kNow);
    EXPECT_EQ(updated("work", 1), kNow);
    EXPECT_EQ(updated("work", 3), 1);

    // No genre or alias is called "anything", so the answer can come only from the pair tmdb and
    // 878, which by now exists only as an alias.
    auto found = repo::genres_for_source(db, "tmdb", "878", "anything");
    // Two layers: the result must hold no error, and the optional inside it must hold a genre.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->id, typed<GenreId>(32));
}

TEST_F(TagGenreRepo, AGenreWithoutSourceIdsLeavesItsBareName) {
    // setup runs on top of the fixture, and aliases is the whole alias table expected after the
    // merge, sorted by name.
    struct Case {
        std::string setup;
        Rows aliases;
    };
    const std::vector<Case> cases = {
        {"", {id(32) + "|Sci-Fi|NULL|NULL"}},
        // Its only source pair is already an alias elsewhere: still the bare name.
        {"INSERT INTO genre_source_id VALUES ('" + id(31) + "', 'tmdb', '878');"
         "INSERT INTO genre_alias (genre_id, name, source, value) VALUES ('" + id(32) + "', 'Old', 'tmdb', '878')",
         {id(32) + "|Old|tmdb|878", id(32) + "|Sci-Fi|NULL|NULL"}},
    };
    for (const auto& c : cases) {
        // Each case needs its own library: the merge before it has deleted genre 31 and left
        // aliases behind.
        db = std::move(*open_memory());
        SetUp();
        sql(c.setup);
        ASSERT_TRUE(repo::merge_genre(db, typed<GenreId>(31), typed<GenreId>(32), kNow));
        // In the second case the pair tmdb and 878 stays with the alias Old. Sci-Fi would be lost
        // if the merge merely skipped the taken pair, so it is kept with no source at all.
        EXPECT_EQ(rows(db, "SELECT genre_id, name, source, value FROM genre_alias ORDER BY name"), c.aliases) << c.setup;
    }
}

TEST_F(TagGenreRepo, MergingAGenreThatHasNoRowFailsBeforeAnyWrite) {
    // Gives the kept genre a carrier, so that the works include one the merge could wrongly touch
    // before it notices that genre 39 is missing.
    sql("INSERT INTO work_genre VALUES ('" + id(1) + "', '" + id(32) + "', 0)");
    const auto before = rows(db, "SELECT * FROM work");
    auto r = repo::merge_genre(db, typed<GenreId>(39), typed<GenreId>(32), kNow);
    ASSERT_FALSE(r);
    // A merge treats a missing genre as an error, whereas a deletion of a missing tag answers
    // false.
    EXPECT_EQ(r.error().code(), "db");
    EXPECT_EQ(rows(db, "SELECT * FROM work"), before);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM genre_alias"), 0);
}

TEST_F(TagGenreRepo, DeletingUnlinksTouchesAndAnswersWhetherALiveRowWasDeleted) {
    // The tag hangs on work 1 and edition 11 and the genre on work 2, so each new update time
    // below can be traced to one deletion.
    sql("INSERT INTO work_tag VALUES ('" + id(1) + "', '" + id(21) + "');"
        "INSERT INTO edition_tag VALUES ('" + id(11) + "', '" + id(21) + "');"
        "INSERT INTO work_genre VALUES ('" + id(2) + "', '" + id(31) + "', 0);"
        "INSERT INTO genre_source_id VALUES ('" + id(31) + "', 'tmdb', '878');"
        "INSERT INTO genre_alias (genre_id, name) VALUES ('" + id(31) + "', 'SF')");
    EXPECT_EQ(*repo::detach_tag(db, typed<TagId>(21), kNow), true);
    // Counts cannot be negative, so a sum of 0 means that both tables are empty.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM work_tag") + integer(db, "SELECT count(*) FROM edition_tag"), 0);
    EXPECT_EQ(updated("work", 1), kNow);
    EXPECT_EQ(updated("edition", 11), kNow);

    EXPECT_EQ(*repo::detach_genre(db, typed<GenreId>(31), kNow), true);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM work_genre") + integer(db, "SELECT count(*) FROM genre_source_id"), 0);
    EXPECT_EQ(updated("work", 2), kNow);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM genre_alias"), 1) << "aliases stay until the cleanup";
    // The alias row is still there, but its genre is deleted, so the lookup succeeds with an empty
    // optional instead of failing.
    EXPECT_EQ(*repo::genre_by_name(db, "SF"), std::nullopt) << "but lead nowhere";

    // The second deletion finds nothing live and changes nothing, its first deletion time included.
    EXPECT_EQ(*repo::detach_tag(db, typed<TagId>(21), kNow + 5), false);
    // The later time, kNow + 5, would show in deleted_at if a repeated deletion wrote its time
    // again.
    EXPECT_EQ(*repo::detach_genre(db, typed<GenreId>(31), kNow + 5), false);
    EXPECT_EQ(integer(db, "SELECT deleted_at FROM tag WHERE id = ?1", {id(21)}), kNow);
    EXPECT_EQ(*repo::detach_tag(db, typed<TagId>(29), kNow), false) << "no such tag";
}

TEST_F(TagGenreRepo, DeletingATagOrGenreThatIsNotLiveWritesNothing) {
    // Links that reached deleted rows (through sync, say) stay as they are: the caller answers
    // "not_found" and keeps whatever was written, so nothing may be.
    sql("UPDATE tag SET deleted_at = 7 WHERE id = '" + id(21) + "';"
        "UPDATE genre SET deleted_at = 7 WHERE id = '" + id(31) + "';"
        "INSERT INTO work_tag VALUES ('" + id(1) + "', '" + id(21) + "');"
        "INSERT INTO edition_tag VALUES ('" + id(11) + "', '" + id(21) + "');"
        "INSERT INTO work_genre VALUES ('" + id(2) + "', '" + id(31) + "', 0);"
        "INSERT INTO genre_source_id VALUES ('" + id(31) + "', 'tmdb', '878')");
    // Folds the tables into one text. In SQL, joining with NULL gives NULL, so group_concat is
    // used only on tables the fixture fills, and the link tables, which may be empty, are counted
    // instead.
    const std::string everything =
        "SELECT (SELECT group_concat(id || updated_at) FROM work) || (SELECT group_concat(id || updated_at) FROM edition)"
        " || (SELECT count(*) FROM work_tag) || (SELECT count(*) FROM edition_tag) || (SELECT count(*) FROM work_genre)"
        " || (SELECT count(*) FROM genre_source_id) || (SELECT group_concat(id || updated_at) FROM tag)"
        " || (SELECT group_concat(id || updated_at) FROM genre)";
    const auto before = text(db, everything);
    // SQLite adds to this counter for every row inserted, updated or deleted on the connection,
    // even when an update stores the value already there. It therefore catches writes that the
    // text comparison cannot see.
    const auto changes_before = sqlite3_total_changes(db.handle());
    EXPECT_EQ(*repo::detach_tag(db, typed<TagId>(21), kNow), false);
    EXPECT_EQ(*repo::detach_genre(db, typed<GenreId>(31), kNow), false);
    EXPECT_EQ(text(db, everything), before);
    EXPECT_EQ(sqlite3_total_changes(db.handle()), changes_before);
}
