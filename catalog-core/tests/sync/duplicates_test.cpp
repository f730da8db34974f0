/*
 * Checks how sync recognises an incoming unit as something the library already has, hands links
 * and child rows to the survivor of a merge, and finds and repairs references whose target is
 * gone. The lookups run over tables of cases, while the other tests write rows by SQL, call the
 * function and read the tables back. Incoming data is a UnitRows: table name, then row key, then
 * column values. The fixture builds a new database for each test, so changes never carry over.
 */
#include "catalog_core/catalog/sync/duplicates.hpp"

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "sync_fixture.hpp"

namespace {

using namespace catalog_core;
using db_support::rows;
using nlohmann::json;
using sync_fixture::open_db;
using sync_fixture::sql;
using sync_repo::UnitKind;
using sync_repo::UnitRows;
using Lines = std::vector<std::string>;

struct Duplicates : ::testing::Test {
    TempDir dir;
    db::Database db = open_db(dir);
    // Read from the open database, so the order of these members matters: dir, then db, then
    // schema.
    sync_repo::SyncSchema schema = *sync_repo::table_info(db);
    void SetUp() override {
        sql(db, sync_fixture::kLibrary);
        // The removed rows are decoys: t0 is spelled exactly 'Noir' but has deleted_at 9, and the
        // removed genre g0 holds the source id 99.
        sql(db, "INSERT INTO tag (id, name, created_at, updated_at, deleted_at) VALUES ('t2', 'NOIR', 1, 1, NULL),"
                "('t3', 'Caper', 1, 1, NULL), ('t0', 'Noir', 1, 1, 9), ('t4', 'Heist', 1, 1, NULL);"
                "INSERT INTO genre (id, name, created_at, updated_at, deleted_at) VALUES ('g1', 'Drama', 1, 1, NULL),"
                "('g0', 'Old', 1, 1, 9);"
                "INSERT INTO genre_source_id (genre_id, source, value) VALUES ('g1', 'tmdb', '18'), ('g0', 'tmdb', '99');"
                "INSERT INTO genre_alias (genre_id, name, source, value) VALUES ('g1', 'Drame', NULL, 'drame');"
                "INSERT INTO person (id, name, created_at, updated_at) VALUES ('p1', 'Al Pacino', 1, 1);"
                "INSERT INTO person_source_id (person_id, source, value) VALUES ('p1', 'tmdb', '1158');");
    }
};

// Builds a row key, the primary key as a JSON array: t2 gives ["t2"]. Tables with a longer key
// list more parts, as in ["g9","tmdb"]. Nothing is escaped, so ids must not contain quotes.
std::string root(const std::string& id) { return "[\"" + id + "\"]"; }

TEST_F(Duplicates, TheLocalUnitThatIsTheSameThing) {
    struct Case {
        const char* what;
        UnitKind kind;
        std::string id;
        UnitRows rows;
        std::optional<std::string> found;
    };
    // Incoming t9 'Noir' must find t2 'NOIR', because case is ignored and the exact match t0 is
    // removed. Genre g9 with tmdb 18 finds g1 whatever its name, but with tmdb 99 it finds
    // nothing, since the holder g0 is removed. The alias case needs null to equal null, which a
    // plain SQL = would not give.
    const Case cases[] = {
        {"a live tag of the name in another case", UnitKind::Tag, "t9",
         {{"tag", {{root("t9"), {{"id", "t9"}, {"name", "Noir"}, {"deleted_at", nullptr}}}}}}, "t2"},
        {"an incoming removed tag is never a duplicate", UnitKind::Tag, "t9",
         {{"tag", {{root("t9"), {{"id", "t9"}, {"name", "Noir"}, {"deleted_at", 5}}}}}}, std::nullopt},
        {"no root row", UnitKind::Tag, "t9", {{"tag", {{root("t8"), {{"id", "t8"}, {"name", "Noir"}}}}}}, std::nullopt},
        {"itself", UnitKind::Tag, "t4", {{"tag", {{root("t4"), {{"id", "t4"}, {"name", "Heist"}}}}}}, std::nullopt},
        {"a genre by source id", UnitKind::Genre, "g9",
         {{"genre", {{root("g9"), {{"id", "g9"}, {"name", "Drame"}}}}},
          {"genre_source_id", {{R"(["g9","tmdb"])", {{"genre_id", "g9"}, {"source", "tmdb"}, {"value", "18"}}}}}},
         "g1"},
        {"a source id held by a removed genre", UnitKind::Genre, "g9",
         {{"genre", {{root("g9"), {{"id", "g9"}, {"name", "Other"}}}}},
          {"genre_source_id", {{R"(["g9","tmdb"])", {{"genre_id", "g9"}, {"source", "tmdb"}, {"value", "99"}}}}}},
         std::nullopt},
        {"an alias without source matches one without source", UnitKind::Genre, "g9",
         {{"genre", {{root("g9"), {{"id", "g9"}, {"name", "Other"}}}}},
          {"genre_alias", {{R"(["g9","x",null,"drame"])", {{"genre_id", "g9"}, {"name", "x"}, {"source", nullptr}, {"value", "drame"}}}}}},
         "g1"},
        {"a person never matches by name", UnitKind::Person, "p9",
         {{"person", {{root("p9"), {{"id", "p9"}, {"name", "Al Pacino"}}}}}}, std::nullopt},
        {"a person by source id", UnitKind::Person, "p9",
         {{"person", {{root("p9"), {{"id", "p9"}, {"name", "A. Pacino"}}}}},
          {"person_source_id", {{R"(["p9","tmdb"])", {{"person_id", "p9"}, {"source", "tmdb"}, {"value", "1158"}}}}}},
         "p1"},
        {"other kinds have no duplicates", UnitKind::Category, "c9",
         {{"category", {{root("c9"), {{"id", "c9"}, {"name", "Noir"}}}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = sync_repo::duplicate_of(db, c.kind, c.id, c.rows);
        // There are two layers here: the outer result says whether the lookup worked, the inner
        // optional whether a duplicate was found.
        ASSERT_TRUE(found) << c.what << ": " << found.error().message();
        EXPECT_EQ(*found, c.found) << c.what;
    }
}

TEST_F(Duplicates, AnotherPrimaryArtwork) {
    // The work and the edition have one primary picture each. They are different owners, so the
    // two do not compete.
    sql(db, "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position, created_at, updated_at)"
            " VALUES ('a1', 'w1', 'poster', 'ab', 'jpg', 1, 1, 1, 0, 1, 1);"
            "INSERT INTO artwork (id, edition_id, role, sha256, ext, width, height, is_primary, position, created_at, updated_at)"
            " VALUES ('a2', 'e1', 'cover_front', 'ab', 'jpg', 1, 1, 1, 0, 1, 1);");
    struct Case {
        const char* what;
        sync_repo::ValueMap row;
        std::optional<std::string> found;
    };
    // Incoming a9 takes the place of a1 on w1 and of a2 on e1; when it names both owners, the work
    // decides and a1 is found. It competes only while it is live and its is_primary is the integer
    // 1, so 0, 1.0 and a set deleted_at all give nothing.
    const Case cases[] = {
        {"the work's primary", {{"id", "a9"}, {"work_id", "w1"}, {"is_primary", 1}}, "a1"},
        {"the edition's primary", {{"id", "a9"}, {"edition_id", "e1"}, {"is_primary", 1}}, "a2"},
        {"work first", {{"id", "a9"}, {"work_id", "w1"}, {"edition_id", "e1"}, {"is_primary", 1}}, "a1"},
        {"not primary", {{"id", "a9"}, {"work_id", "w1"}, {"is_primary", 0}}, std::nullopt},
        {"1.0 is not the integer 1", {{"id", "a9"}, {"work_id", "w1"}, {"is_primary", 1.0}}, std::nullopt},
        {"removed", {{"id", "a9"}, {"work_id", "w1"}, {"is_primary", 1}, {"deleted_at", 3}}, std::nullopt},
        {"itself", {{"id", "a1"}, {"work_id", "w1"}, {"is_primary", 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string id = c.row.at("id").get<std::string>();
        auto found = sync_repo::other_primary_artwork(db, id, {{"artwork", {{root(id), c.row}}}});
        ASSERT_TRUE(found) << c.what << ": " << found.error().message();
        EXPECT_EQ(*found, c.found) << c.what;
    }
}

TEST_F(Duplicates, AMergedAwayTagHandsOverItsLinks) {
    // w1 has the old tag alone, while w2 has both, so moving its link from t3 to t2 meets a row
    // that is already there.
    sql(db, "INSERT INTO work_tag (work_id, tag_id) VALUES ('w1', 't3'), ('w2', 't3'), ('w2', 't2');"
            "INSERT INTO edition_tag (edition_id, tag_id) VALUES ('e1', 't3');");
    ASSERT_TRUE(sync_repo::repoint_references(db, schema, UnitKind::Tag, "t3", "t2"));
    // The link of w1 now names t2, and w2 ends with one row instead of a clash or a leftover t3.
    EXPECT_EQ(rows(db, "SELECT work_id, tag_id FROM work_tag ORDER BY 1, 2"), (Lines{"w1|t2", "w2|t2"}));
    EXPECT_EQ(rows(db, "SELECT edition_id, tag_id FROM edition_tag"), Lines{"e1|t2"});
    // A tag has no child tables: nothing to adopt.
    ASSERT_TRUE(sync_repo::adopt_child_rows(db, schema, UnitKind::Tag, "t2", {{"tag", {{root("t3"), {{"id", "t3"}}}}}}));
}

TEST_F(Duplicates, ASurvivingGenreAdoptsTheChildRows) {
    // The rows of the genre that was merged away come from memory. g7 is not in the database, so
    // adoption cannot read them there.
    const UnitRows gone{
        {"genre", {{root("g7"), {{"id", "g7"}}}}},
        {"genre_alias", {{R"(["g7","Drama film","tmdb","x"])", {{"genre_id", "g7"}, {"name", "Drama film"}, {"source", "tmdb"}, {"value", "x"}}}}},
        {"genre_source_id",
         {{R"(["g7","imdb"])", {{"genre_id", "g7"}, {"source", "imdb"}, {"value", "drama"}}},
          {R"(["g7","tmdb"])", {{"genre_id", "g7"}, {"source", "tmdb"}, {"value", "18"}}}}},
    };
    ASSERT_TRUE(sync_repo::adopt_child_rows(db, schema, UnitKind::Genre, "g1", gone));
    // The imdb id moves over with g1 in place of g7. The tmdb id 18 is already held by g1 and
    // stays a single row, and the row of g0 is left alone.
    EXPECT_EQ(rows(db, "SELECT genre_id, source, value FROM genre_source_id ORDER BY 2, 1"),
              (Lines{"g1|imdb|drama", "g0|tmdb|99", "g1|tmdb|18"}));
    EXPECT_EQ(rows(db, "SELECT genre_id, name FROM genre_alias ORDER BY 2"), (Lines{"g1|Drama film", "g1|Drame"}));
    EXPECT_EQ(rows(db, "SELECT count(*) FROM genre WHERE id = 'g7'"), Lines{"0"}) << "the root is not adopted";
}

TEST_F(Duplicates, DanglingReferencesAreFoundAndRepairedByTheirAction) {
    // With enforcement on, SQLite would refuse the inserts below, whose parents do not exist.
    ASSERT_TRUE(db.exec("PRAGMA foreign_keys = OFF"));
    EXPECT_TRUE(sync_repo::orphan_rows(db, schema)->empty()) << "a consistent library has none";
    sql(db, "INSERT INTO edition_item (id, edition_id, work_id, cut_id, position) VALUES ('i1', 'e1', 'w1', 'cut-gone', 0);"
            "INSERT INTO work_tag (work_id, tag_id) VALUES ('w1', 'tag-gone');"
            "INSERT INTO credit (id, work_id, person_id, role, position) VALUES ('cr1', 'work-gone', 'p1', 'cast', 0);"
            "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('file-gone', 'md5', 'x');");
    const auto orphans = sync_repo::orphan_rows(db, schema);
    ASSERT_TRUE(orphans) << orphans.error().message();
    struct Want {
        std::string table;
        std::string from;
        std::string on_delete;
        // True for a link to the unit the row itself belongs to: a credit is part of its work,
        // whereas a work_tag row merely names its tag.
        bool own_link;
        // Empty when the missing parent is no unit of its own, as with a cut or a file.
        std::optional<UnitKind> parent;
    };
    // The loop compares by position, so the order in which orphans are reported is checked too.
    const Want want[] = {
        {"credit", "work_id", "CASCADE", true, UnitKind::Work},
        {"work_tag", "tag_id", "NO ACTION", false, UnitKind::Tag},
        {"edition_item", "cut_id", "SET NULL", false, std::nullopt},
        {"file_hash", "file_id", "CASCADE", false, std::nullopt},
    };
    // Must stop the test on a mismatch, or the loop would index past the end of the orphans.
    ASSERT_EQ(orphans->size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const auto& o = (*orphans)[i];
        EXPECT_EQ(o.table, want[i].table);
        EXPECT_EQ(o.from, want[i].from) << o.table;
        EXPECT_EQ(o.on_delete, want[i].on_delete) << o.table;
        EXPECT_EQ(o.own_link, want[i].own_link) << o.table;
        EXPECT_EQ(o.parent_kind, want[i].parent) << o.table;
    }
    // The repair follows on_delete: SET NULL clears the column and keeps the row, CASCADE deletes
    // the row. The work_tag row is deleted as well, though its action is NO ACTION.
    for (const auto& o : *orphans) ASSERT_TRUE(sync_repo::fix_orphan_row(db, schema, o)) << o.table;
    // quote() turns an SQL NULL into the text NULL, so it can be told from an empty value.
    EXPECT_EQ(rows(db, "SELECT id, quote(cut_id) FROM edition_item"), Lines{"i1|NULL"}) << "SET NULL keeps the row";
    EXPECT_EQ(rows(db, "SELECT count(*) FROM work_tag"), Lines{"0"});
    EXPECT_EQ(rows(db, "SELECT count(*) FROM credit"), Lines{"0"});
    // The library's own sha1 row must survive; the md5 row with the missing file goes.
    EXPECT_EQ(rows(db, "SELECT algorithm FROM file_hash"), Lines{"sha1"});
    EXPECT_TRUE(sync_repo::orphan_rows(db, schema)->empty());
}

// The narrowed search finds a dangling reference only through a write that can have made it: a
// row of a written unit, a row naming a written unit, a row reached through a written parent id.
TEST_F(Duplicates, TheNarrowedSearchFindsWhatTheWritesCanHaveLeft) {
    ASSERT_TRUE(db.exec("PRAGMA foreign_keys = OFF"));
    sql(db, "INSERT INTO edition_item (id, edition_id, work_id, cut_id, position) VALUES ('i1', 'e1', 'w1', 'cut-gone', 0);"
            "INSERT INTO work_tag (work_id, tag_id) VALUES ('w1', 'tag-gone');"
            "INSERT INTO credit (id, work_id, person_id, role, position) VALUES ('cr1', 'work-gone', 'p1', 'cast', 0);"
            "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('file-gone', 'md5', 'x');");
    // The missing file leads to no edition, so this hash can be tied to e1 only by the rows handed
    // over with the write.
    const UnitRows hash_rows{{"file_hash", {{R"(["file-gone","md5"])", {{"file_id", "file-gone"}, {"algorithm", "md5"}, {"value", "x"}}}}}};
    const std::string item = "edition_item.cut_id=cut-gone", tag = "work_tag.tag_id=tag-gone",
                      credit = "credit.work_id=work-gone", hash = "file_hash.file_id=file-gone";
    struct Case {
        const char* what;
        std::function<void(sync_repo::WrittenRows&)> write;
        // The expected references as table.column=value. A set, because the order does not matter
        // here.
        std::set<std::string> found;
    };
    // Writing w1 finds its tag link but not the edition item that also names w1, since that item's
    // missing parent is a cut. Writing p1 finds nothing: the credit names p1, but what it lacks is
    // its work. Once rows have left the cut table, the item is found without its edition being
    // written.
    const Case cases[] = {
        {"nothing written", [](auto&) {}, {}},
        {"an unrelated work", [](auto& w) { w.add(UnitKind::Work, "w2"); }, {}},
        {"the work holding the tag link", [](auto& w) { w.add(UnitKind::Work, "w1"); }, {tag}},
        {"the tag it names", [](auto& w) { w.add(UnitKind::Tag, "tag-gone"); }, {tag}},
        {"the work its credit belongs to", [](auto& w) { w.add(UnitKind::Work, "work-gone"); }, {credit}},
        {"the person of that credit", [](auto& w) { w.add(UnitKind::Person, "p1"); }, {}},
        {"the edition, without the hash row", [](auto& w) { w.add(UnitKind::Edition, "e1"); }, {item}},
        {"the edition with the hash row", [&](auto& w) { w.add(UnitKind::Edition, "e1", hash_rows); }, {item, hash}},
        {"a table rows left", [](auto& w) { w.removed_from.insert("cut"); }, {item}},
        {"a join", [](auto& w) { w.everything = true; }, {item, tag, credit, hash}},
    };
    for (const auto& c : cases) {
        // Starts empty for each case, so one case's writes cannot widen the search of the next.
        sync_repo::WrittenRows written;
        c.write(written);
        const auto orphans = sync_repo::orphan_rows_near(db, schema, written);
        ASSERT_TRUE(orphans) << c.what << ": " << orphans.error().message();
        std::set<std::string> found;
        for (const auto& o : *orphans) found.insert(o.table + "." + o.from + "=" + o.value.get<std::string>());
        EXPECT_EQ(found, c.found) << c.what;
        // The set would swallow a row reported twice, for instance by two routes to it, so the
        // sizes are compared as well.
        EXPECT_EQ(found.size(), orphans->size()) << c.what << ": a row is reported once";
    }
}

} // namespace
