/*
 * Drives the sync unit writer against a fresh library database and checks both the SQL it executes
 * and the rows it leaves behind. A typical test reads a unit's rows with current, edits that copy,
 * passes it to write, which records the statements run by apply_unit_rows, and then queries the
 * tables again. The table layout is read once per test and handed to the calls that read or write
 * unit rows. The last two tests turn to restore_value, which puts back a single column, and
 * unit_title, which derives a display title. Statements are compared as literal text, so a change
 * of quoting, column order or line breaks in the writer shows up here.
 */
#include "catalog_core/catalog/sync/unit_writer.hpp"

#include <gtest/gtest.h>

#include "round_support.hpp"

namespace {

using namespace catalog_core;
using db_support::integer;
using db_support::rows;
using nlohmann::json;
using sync_fixture::open_db;
using sync_fixture::sql;
using sync_repo::UnitKind;
using sync_repo::UnitRows;
using Lines = std::vector<std::string>;
using round_support::StatementLog;

// dir stands before db because db is initialised from it, and because members are destroyed in
// reverse order, which ends the database's life before the directory's.
struct Writer : ::testing::Test {
    TempDir dir;
    db::Database db = open_db(dir);
    sync_repo::SyncSchema schema;
    void SetUp() override {
        sql(db, sync_fixture::kLibrary);
        // After this point the tests change rows but no table definitions, so one reading of the
        // schema serves the whole test.
        schema = *sync_repo::table_info(db);
    }
    // The result maps table name to row key to column values. A row key is the JSON text of the
    // key values, such as ["e1"], and the returned copy can be edited without touching the
    // database.
    UnitRows current(UnitKind kind, const std::string& id) { return *sync_repo::unit_rows(db, schema, kind, id); }
    Lines write(UnitKind kind, const std::string& id, const UnitRows& rows) {
        // The log is opened just before the apply call, so fixture SQL run earlier is not in it. A
        // failure is reported with EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        StatementLog log(db);
        auto done = sync_repo::apply_unit_rows(db, schema, kind, id, rows);
        EXPECT_TRUE(done) << done.error().message();
        return log.take();
    }
};

TEST_F(Writer, OnlyWhatDiffersIsWritten) {
    auto rows = current(UnitKind::Edition, "e1");
    EXPECT_EQ(write(UnitKind::Edition, "e1", rows), Lines{}) << "equal rows execute nothing";

    rows["edition"][R"(["e1"])"]["label"] = "Collector's box";
    // The difference is decided per row, not per column: label alone has changed, yet the
    // statement also carries medium and assigns it again.
    const Lines one = write(UnitKind::Edition, "e1", rows);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].starts_with("INSERT INTO edition (\"id\", \"label\", \"medium\"")) << one[0];
    EXPECT_NE(one[0].find("ON CONFLICT (\"id\") DO UPDATE SET \"label\" = excluded.\"label\", \"medium\" = excluded.\"medium\""),
              std::string::npos)
        << one[0];
    EXPECT_EQ(one[0].find("\"id\" = excluded"), std::string::npos) << "key columns are not assigned";
    EXPECT_EQ(db_support::text(db, "SELECT label FROM edition WHERE id = 'e1'"), "Collector's box");
    // Comparing the whole unit, not just the label, shows that the write left its other rows and
    // columns as they were.
    EXPECT_EQ(current(UnitKind::Edition, "e1"), rows);
}

TEST_F(Writer, EmptyRowsDeleteTheUnitInReverseWritingOrder) {
    // An empty map means that no row is wanted, so each stored row of e1 is surplus. The edition
    // row itself must go last, after the rows that belong to it.
    const Lines edition = write(UnitKind::Edition, "e1", {});
    ASSERT_FALSE(edition.empty());
    EXPECT_EQ(edition.front(), "DELETE FROM source_link WHERE \"id\" IS ?1");
    EXPECT_EQ(edition.back(), "DELETE FROM edition WHERE \"id\" IS ?1");
    // The number depends on what the fixture library stores for e1; giving that edition another
    // row there raises it.
    EXPECT_EQ(edition.size(), 8u) << "one statement per current row";
    EXPECT_EQ(integer(db, "SELECT count(*) FROM disc_content"), 0);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM media_file"), 0);

    // The search text is stored under a rowid, here 5, and work_search_doc is what ties that
    // number to w1. The text has to be deleted while this mapping row still exists, or the
    // subselect would find nothing and the text would stay behind.
    sql(db, "INSERT INTO work_search_doc (doc_id, work_id) VALUES (5, 'w1');"
            "INSERT INTO work_search (rowid, content, publishers) VALUES (5, 'alien', '')");
    const Lines work = write(UnitKind::Work, "w1", {});
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(work.front(), "DELETE FROM work_search\n             WHERE rowid IN (SELECT doc_id FROM work_search_doc WHERE "
                            "work_id = ?1)");
    EXPECT_EQ(integer(db, "SELECT count(*) FROM work_search"), 0);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM work WHERE id = 'w1'"), 0);

    EXPECT_EQ(write(UnitKind::Work, "w-none", {}), Lines{}) << "nothing held, nothing deleted";
}

TEST_F(Writer, TheStatementFormsOfTheEdgeCases) {
    sql(db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1);"
            "INSERT INTO work_tag (work_id, tag_id) VALUES ('w1', 't1');"
            "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g1', 'Drama', 1, 1);"
            "INSERT INTO genre_alias (genre_id, name, source, value) VALUES ('g1', 'Dráma', NULL, NULL);");
    // All columns are key columns: an existing row stays, a new one is added.
    auto work = current(UnitKind::Work, "w1");
    work["work_tag"][R"(["w1","t2"])"] = {{"work_id", "w1"}, {"tag_id", "t2"}};
    sql(db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t2', 'Heist', 1, 1)");
    // The link to t1 is equal on both sides and yields no statement, so the single one is for t2.
    // It has the upsert form because w1 already holds a row in work_tag, and with both columns in
    // the conflict target there is nothing left to assign.
    EXPECT_EQ(write(UnitKind::Work, "w1", work),
              Lines{"INSERT INTO work_tag (\"work_id\", \"tag_id\") VALUES (?1, ?2) ON CONFLICT (\"work_id\", \"tag_id\") "
                    "DO NOTHING"});

    // A table without primary key: the changed row is a new row, the old one leaves by all its
    // columns, NULL matching NULL.
    auto genre = current(UnitKind::Genre, "g1");
    auto& aliases = genre.at("genre_alias");
    // This is a copy, not a reference, because the next line destroys the row it is taken from.
    auto alias = aliases.begin()->second;
    aliases.clear();
    alias["name"] = "Drame";
    // The key of such a row is made of all four values in column order, so it has to be rebuilt
    // once the name has changed.
    aliases[sync_repo::row_key(std::vector<json>{alias["genre_id"], alias["name"], alias["source"], alias["value"]})] = alias;
    const Lines written = write(UnitKind::Genre, "g1", genre);
    ASSERT_EQ(written.size(), 2u);
    // Without a primary key there is no conflict target to name, so the NOT EXISTS test is what
    // prevents a second copy. It compares with IS because source and value are NULL here, and =
    // would never match them.
    EXPECT_EQ(written[0], "INSERT INTO genre_alias (\"genre_id\", \"name\", \"source\", \"value\") SELECT ?1, ?2, ?3, ?4\n"
                          "             WHERE NOT EXISTS (SELECT 1 FROM genre_alias WHERE \"genre_id\" IS ?1 AND \"name\" IS ?2 "
                          "AND \"source\" IS ?3 AND \"value\" IS ?4)");
    EXPECT_EQ(written[1],
              "DELETE FROM genre_alias WHERE \"genre_id\" IS ?1 AND \"name\" IS ?2 AND \"source\" IS ?3 AND \"value\" IS ?4");
    EXPECT_EQ(rows(db, "SELECT name, source FROM genre_alias"), Lines{"Drame|NULL"});

    // A merged row lacking a column keeps the stored value (or gets the default when new); a
    // column the table lacks is ignored.
    UnitRows tag{{"tag", {{R"(["t1"])", {{"id", "t1"}, {"name", "Film noir"}, {"created_at", 1}, {"updated_at", 2}, {"flavour", "dark"}}},}}};
    sql(db, "UPDATE tag SET color = '#111111' WHERE id = 't1'");
    const Lines partial = write(UnitKind::Tag, "t1", tag);
    // The column list holds what the row and the table have in common, so neither color nor
    // flavour appears. Writing color as NULL would have wiped the stored #111111.
    EXPECT_EQ(partial, Lines{"INSERT INTO tag (\"id\", \"name\", \"created_at\", \"updated_at\") VALUES (?1, ?2, ?3, ?4) "
                             "ON CONFLICT (\"id\") DO UPDATE SET \"name\" = excluded.\"name\", \"created_at\" = "
                             "excluded.\"created_at\", \"updated_at\" = excluded.\"updated_at\""});
    EXPECT_EQ(rows(db, "SELECT name, color FROM tag WHERE id = 't1'"), Lines{"Film noir|#111111"});
}

// A row of a table the unit held nothing in is written with a plain insert; one that is there after
// all, the unit's rows being told empty or the row another unit's, ends as the upsert leaves it:
// updated in place, the columns the unit does not name kept.
TEST_F(Writer, RowsNewToTheUnitArePlainInsertsAndOneThereAfterAllIsUpserted) {
    // Builds a unit of one tag row without a color, which lets the test below see whether a stored
    // color survives. The key is assembled by hand and works for ids that need no JSON escaping.
    const auto tag = [](const std::string& id, const std::string& name) {
        return UnitRows{{"tag", {{"[\"" + id + "\"]", {{"id", id}, {"name", name}, {"created_at", 1}, {"updated_at", 2}}}}}};
    };
    const std::string insert = "INSERT INTO tag (\"id\", \"name\", \"created_at\", \"updated_at\") VALUES (?1, ?2, ?3, ?4)";
    EXPECT_EQ(write(UnitKind::Tag, "t9", tag("t9", "Heist")), Lines{insert});
    EXPECT_EQ(rows(db, "SELECT name FROM tag WHERE id = 't9'"), Lines{"Heist"});

    sql(db, "INSERT INTO tag (id, name, color, created_at, updated_at) VALUES ('t1', 'Noir', '#111111', 1, 1)");
    // The log is opened by hand because write calls apply_unit_rows, while this case needs the
    // variant that is told the current rows.
    StatementLog log(db);
    // The empty last argument claims that the unit holds nothing, although t1 was stored just
    // above. The writer therefore tries the plain insert, meets the existing key and follows with
    // the upsert, and both attempts are logged.
    auto done = sync_repo::apply_unit_rows_over(db, schema, UnitKind::Tag, "t1", tag("t1", "Film noir"), {});
    ASSERT_TRUE(done) << done.error().message();
    const Lines written = log.take();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], insert);
    EXPECT_NE(written[1].find("ON CONFLICT (\"id\") DO UPDATE"), std::string::npos) << written[1];
    EXPECT_EQ(rows(db, "SELECT name, color, updated_at FROM tag WHERE id = 't1'"), Lines{"Film noir|#111111|2"});
    EXPECT_EQ(integer(db, "SELECT count(*) FROM tag WHERE id = 't1'"), 1);
}

// Links are keyed by their position and unique per provider: a link removed elsewhere shifts the
// later ones down, and writing position 0 first would collide with the row still at position 1.
TEST_F(Writer, LinksThatShiftPositionLeaveBeforeTheyAreWritten) {
    sql(db, "INSERT INTO external_id (work_id, position, provider, value) VALUES ('w1', 0, 'tmdb', '348'),"
            "('w1', 1, 'imdb', 'tt0078748'), ('w1', 2, 'other', 'https://example.org/alien');"
            "INSERT INTO edition_external_id (edition_id, position, provider, value) VALUES ('e1', 0, 'ean', '1'),"
            "('e1', 1, 'asin', 'B1')");
    struct Case {
        UnitKind kind;
        std::string id;
        std::string table;
        std::string owner;
        std::vector<std::pair<std::string, std::string>> links; // provider, value by position
    };
    // For w1, imdb moves from position 1 to 0 and other from 2 to 1. Deleting just the surplus row
    // at position 2 first would not be enough, since imdb would still occupy position 1 when it is
    // written at 0.
    const Case cases[] = {
        {UnitKind::Work, "w1", "external_id", "work_id", {{"imdb", "tt0078748"}, {"other", "https://example.org/alien"}}},
        {UnitKind::Edition, "e1", "edition_external_id", "edition_id", {{"asin", "B1"}}},
    };
    for (const auto& c : cases) {
        // Starting from the stored rows keeps the unit's other tables equal; a map holding the
        // links alone would ask for the rest of the unit to be deleted.
        auto rows_now = current(c.kind, c.id);
        auto& links = rows_now[c.table];
        links.clear();
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            // label is given as null, not left out, because the final comparison is with rows read
            // back from the table, which carry that column too.
            sync_repo::ValueMap row{{c.owner, c.id},
                                    {"position", static_cast<std::int64_t>(i)},
                                    {"provider", c.links[i].first},
                                    {"value", c.links[i].second},
                                    {"label", nullptr}};
            links[sync_repo::row_key(std::vector<json>{json(c.id), json(static_cast<std::int64_t>(i))})] = row;
        }
        auto done = sync_repo::apply_unit_rows(db, schema, c.kind, c.id, rows_now);
        ASSERT_TRUE(done) << c.table << ": " << done.error().message();
        EXPECT_EQ(current(c.kind, c.id), rows_now) << c.table;
    }
}

TEST_F(Writer, RestoringOneValue) {
    struct Case {
        std::string table;
        std::string key;
        std::string column;
        json value;
        bool changed;
    };
    const Case cases[] = {
        {"edition", R"(["e1"])", "label", "Restored", true},
        {"edition", R"(["e1","x"])", "label", "Restored", false},   // a key of the wrong length
        {"edition", R"(["e9"])", "label", "Restored", false},       // a row that is gone
        {"edition", R"(["e1"])", "no_such_column", 1, false},
        {"edition", "not json", "label", "Restored", false},
        {"sync_state", R"(["device"])", "value", "x", false},       // not a synced table
        {"file_hash", R"(["f1","sha1"])", "value", "def", true},    // a key of two columns
    };
    // A value that has no place to go is not an error: the call succeeds and returns false. The
    // ASSERT checks the first part, the EXPECT the second.
    for (const auto& c : cases) {
        auto changed = sync_repo::restore_value(db, schema, c.table, c.key, c.column, c.value);
        ASSERT_TRUE(changed) << c.table << c.key << ": " << changed.error().message();
        EXPECT_EQ(*changed, c.changed) << c.table << " " << c.key << " " << c.column;
    }
    EXPECT_EQ(rows(db, "SELECT label FROM edition"), Lines{"Restored"});
    EXPECT_EQ(rows(db, "SELECT value FROM file_hash"), Lines{"def"});
}

TEST_F(Writer, TheTitleOfAUnit) {
    // i2 is inserted first but has the higher position. Going by insertion order would title e1
    // after w2, Heat, instead of w1, Alien.
    sql(db, "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i2', 'e1', 'w2', 2), ('i1', 'e1', 'w1', 1);"
            "INSERT INTO edition (id, label, medium, nature, created_at, updated_at) VALUES ('e2', 'Box', 'DVD', 'physical', 1, 1);"
            "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1);"
            "INSERT INTO artwork (id, edition_id, role, sha256, ext, width, height, position, created_at, updated_at)"
            "  VALUES ('a1', 'e1', 'cover_front', 'ab', 'jpg', 1, 1, 0, 1, 1);");
    struct Case {
        UnitKind kind;
        std::string id;
        std::optional<std::string> title;
    };
    // An edition with items takes the title of its first work plus its medium, while e2 has no
    // items and shows its label. An artwork borrows the work title of its edition without the
    // medium, and an id that is not stored gives an empty optional, not an error.
    const Case cases[] = {
        {UnitKind::Work, "w2", "Heat"},
        {UnitKind::Edition, "e1", "Alien \u2014 DVD"},
        {UnitKind::Edition, "e2", "Box"},
        {UnitKind::Artwork, "a1", "Alien"},
        {UnitKind::Tag, "t1", "Noir"},
        {UnitKind::Tag, "t9", std::nullopt},
    };
    for (const auto& c : cases) {
        auto title = sync_repo::unit_title(db, c.kind, c.id);
        ASSERT_TRUE(title) << c.id << ": " << title.error().message();
        EXPECT_EQ(*title, c.title) << c.id;
    }
}

} // namespace
