/*
 * Exercises the sync repository layer against SQLite databases built for each test. The row tests
 * first read the schema with table_info, then hand it to unit_rows or UnitRowsReader, which gather
 * the rows of one unit from every table that belongs to it. Rows come back as table name, then
 * key, then column values, where the key is the JSON array text of the key columns. unit_rows is
 * the reference that both ways of using the reader are compared with. The remaining tests cover
 * the conversion of values between SQLite and JSON, and the state, pending, outbox and log tables.
 */
#include "catalog_core/catalog/sync/sync_repo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "catalog_core/domain/json/writer.hpp"
#include "sync_fixture.hpp"

namespace {

using catalog_core::db::Database;
using nlohmann::json;
using sync_fixture::open_db;
using sync_fixture::sql;
namespace sync_repo = catalog_core::sync_repo;
using sync_repo::SqlValue;
using sync_repo::UnitKind;
using Bytes = std::vector<std::byte>;

// std::byte takes no plain int in an initializer list, so each value is cast. The cast keeps the
// low eight bits, so the values belong in 0..255.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// The map is ordered by its key text, so the result is in byte order without a sort of its own.
std::vector<std::string> keys_of(const std::map<std::string, sync_repo::ValueMap>& rows) {
    std::vector<std::string> out;
    for (const auto& [k, v] : rows) out.push_back(k);
    return out;
}

TEST(UnitRows, AnEditionWithItsDiscsFilesAndTheirRows) {
    TempDir dir;
    auto db = open_db(dir);
    sql(db, sync_fixture::kLibrary);
    // Position 10 stands beside position 2 to show how keys are ordered. Edition e2 gets a disc
    // holding w1, a work that is also on a disc of e1, so a reader that went from the work back to
    // its discs would wrongly bring in d9.
    sql(db, "INSERT INTO edition_external_id (edition_id, position, provider, value) VALUES ('e1', 10, 'a', '1'), "
            "('e1', 2, 'b', '2');"
            "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e2', 'DVD', 'physical', 1, 1);"
            "INSERT INTO disc (id, edition_id, position) VALUES ('d9', 'e2', 0);"
            "INSERT INTO disc_content (disc_id, work_id, position) VALUES ('d9', 'w1', 0);");
    const auto schema = *sync_repo::table_info(db);
    auto rows = sync_repo::unit_rows(db, schema, UnitKind::Edition, "e1");
    ASSERT_TRUE(rows) << rows.error().message();
    std::map<std::string, std::vector<std::string>> keys;
    // Only the keys are kept here, so the first comparison shows which rows belong to the unit;
    // the values of chosen rows are checked further down.
    for (const auto& [table, table_rows] : *rows) keys[table] = keys_of(table_rows);
    // The whole map is compared, so a table without rows for e1 must be absent rather than present
    // and empty. No work table is expected either, although the disc_content rows name w1 and w2.
    // The key with position 10 comes before the one with 2 because keys compare as text, and '1'
    // sorts before '2'.
    const std::map<std::string, std::vector<std::string>> want = {
        {"disc", {R"(["d1"])", R"(["d2"])"}},
        {"disc_content", {R"(["d1","w1"])", R"(["d2","w2"])"}},
        {"edition", {R"(["e1"])"}},
        {"edition_external_id", {R"(["e1",10])", R"(["e1",2])"}},
        {"file_hash", {R"(["f1","sha1"])"}},
        {"media_file", {R"(["f1"])"}},
        {"source_link", {R"(["s1"])"}},
    };
    EXPECT_EQ(keys, want);
    const auto& file = rows->at("media_file").at(R"(["f1"])");
    // A row carries every column of its table; those that are NULL are present as JSON null and
    // not left out.
    EXPECT_EQ(file.size(), schema.tables.at("media_file").columns.size());
    // The size needs more than 32 bits, so this also shows that large integers come through whole.
    EXPECT_EQ(catalog_core::json::to_text(json(file)),
              R"({"container":null,"current_name":null,"cut_id":null,"disc_id":null,"edition_id":"e1","id":"f1",)"
              R"("notes":null,"original_name":null,"position":0,"release_name":null,"role":"main","size_bytes":4700000000})");
    EXPECT_EQ(rows->at("disc_content").at(R"(["d1","w1"])"),
              (sync_repo::ValueMap{{"disc_id", "d1"}, {"position", 0}, {"work_id", "w1"}}));
    EXPECT_EQ(sync_repo::root_row(UnitKind::Edition, "e1", *rows)->at("medium"), "DVD");
    // root_row looks only in the rows it is given: e2 exists in the database, but these rows were
    // read for e1.
    EXPECT_EQ(sync_repo::root_row(UnitKind::Edition, "e2", *rows), std::nullopt);

    // Removed for good: nothing; a tombstone still reads whole.
    EXPECT_TRUE(sync_repo::unit_rows(db, schema, UnitKind::Edition, "gone")->empty());
    sql(db, "UPDATE work SET deleted_at = 9 WHERE id = 'w1'");
    auto work = *sync_repo::unit_rows(db, schema, UnitKind::Work, "w1");
    EXPECT_EQ(work.at("work").at(R"(["w1"])").at("deleted_at"), 9);
}

TEST(UnitRows, AGenreAliasWithoutKeyIsNamedByAllItsColumns) {
    TempDir dir;
    auto db = open_db(dir);
    // Both alias rows are identical, which the table accepts because it has no primary key.
    sql(db, "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g1', 'Drama', 1, 1);"
            "INSERT INTO genre_alias (genre_id, name) VALUES ('g1', 'Drame'), ('g1', 'Drame');");
    const auto schema = *sync_repo::table_info(db);
    const auto& alias = schema.tables.at("genre_alias");
    EXPECT_FALSE(alias.has_primary_key);
    // Without a primary key all columns together form the key, so a key may contain nulls.
    EXPECT_EQ(alias.key, (std::vector<std::string>{"genre_id", "name", "source", "value"}));
    auto rows = *sync_repo::unit_rows(db, schema, UnitKind::Genre, "g1");
    // The two identical rows have the same key text and so collapse into one entry; the source and
    // value columns, never set, show up as null in it.
    EXPECT_EQ(keys_of(rows.at("genre_alias")), std::vector<std::string>{R"(["g1","Drame",null,null])"});
}

// Returns the first column of each row in the order of the query, so a caller that relies on the
// order must put ORDER BY in it.
std::vector<std::string> texts(Database& db, const std::string& query) {
    std::vector<std::string> out;
    auto s = *db.prepare_uncached(query);
    while (*s.step()) out.push_back(*s.text(0));
    return out;
}

// Each id is read three ways: alone through unit_rows, through a reader's rows(), and through a
// second reader's copy(). rows() has to answer ids in whatever order they come, repeats and
// unknown ids included, while copy() only serves ids that ascend. Foreign keys are switched off
// while the rows without a parent go in, since SQLite would refuse them otherwise.
TEST(UnitRowsReader, GivesEachUnitWhatReadingItAloneGives) {
    TempDir dir;
    auto db = open_db(dir);
    sql(db, sync_fixture::kLibrary);
    sql(db, sync_fixture::many_units(30));
    // Rows that name no unit, between and after the units that are there.
    sql(db, "PRAGMA foreign_keys = OFF;"
            "INSERT INTO work_title (id, work_id, title, kind, position) VALUES ('tx', 'w0015', 'Orphan', 'alternative', 0),"
            " ('ty', 'zz', 'Orphan', 'alternative', 0);"
            "INSERT INTO disc_content (disc_id, work_id, position) VALUES ('dmissing', 'w001', 0);"
            "INSERT INTO media_file (id, edition_id, position) VALUES ('fz', 'e0005', 0);"
            "PRAGMA foreign_keys = ON;");
    // The values the tables hold beside plain texts and integers: text that is not UTF-8, empty
    // text, reals.
    sql(db, "UPDATE work SET notes = CAST(x'61ff62' AS TEXT) WHERE id = 'w005'; UPDATE work SET notes = '' WHERE id = 'w007';"
            "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, crop_x, crop_y, crop_w, crop_h, position,"
            " created_at, updated_at) SELECT 'a' || id, id, 'poster', printf('%064d', 0), 'jpg', 10, 20, 1.0 / 3, 0.0, 0.5, 1e300,"
            " 0, 1, 1 FROM work;");
    const auto schema = *sync_repo::table_info(db);
    auto works = texts(db, "SELECT id FROM work ORDER BY id");
    auto editions = texts(db, "SELECT id FROM edition ORDER BY id");
    // Adds ids to a list and sorts the result by bytes, or the reverse of that. An id that is
    // already in the list is not dropped, so it ends up twice in a row.
    const auto with = [](std::vector<std::string> ids, std::initializer_list<const char*> more, bool reversed = false) {
        ids.insert(ids.end(), more.begin(), more.end());
        std::sort(ids.begin(), ids.end());
        if (reversed) std::reverse(ids.begin(), ids.end());
        return ids;
    };
    struct Case {
        const char* name;
        UnitKind kind;
        std::vector<std::string> ids; // in the order asked
    };
    // The empty id sorts before all others, so the first case starts with a unit that is not
    // there. In the backwards case copy() serves just the first id, as each later one is smaller.
    // In the mixed case it serves w010, refuses w002, serves w011, refuses Wz ('W' sorts before
    // 'w'), serves é1 (its first byte lies above ASCII) and refuses wa.
    const Case cases[] = {
        {"works in order, with ids of no work between", UnitKind::Work, with(works, {"", "w0015", "zz", "zzz"})},
        {"works backwards", UnitKind::Work, with(works, {}, true)},
        {"editions, one asked twice", UnitKind::Edition, with(editions, {"e001", "e0005", "dmissing"})},
        {"a few works out of order", UnitKind::Work, {"w010", "w002", "w011", "Wz", "é1", "wa"}},
        {"languages", UnitKind::Language, texts(db, "SELECT code FROM language ORDER BY code")},
        {"artwork", UnitKind::Artwork, texts(db, "SELECT id FROM artwork ORDER BY id")},
    };
    for (const auto& c : cases) {
        auto reader = sync_repo::UnitRowsReader::open(db, schema, c.kind);
        ASSERT_TRUE(reader) << c.name << ": " << reader.error().message();
        // A second reader copies the rows out instead, as far as the ids ascend.
        auto copier = sync_repo::UnitRowsReader::open(db, schema, c.kind);
        ASSERT_TRUE(copier);
        std::size_t found = 0;
        std::optional<std::string> last;
        for (const auto& id : c.ids) {
            const auto alone = *sync_repo::unit_rows(db, schema, c.kind, id);
            auto rows = reader->rows(id);
            ASSERT_TRUE(rows) << c.name << " " << id << ": " << rows.error().message();
            EXPECT_EQ(*rows, alone) << c.name << ": " << id;
            // Counts the ids that really have rows, for the check after the loop.
            found += !alone.empty();
            sync_repo::CopiedRows copied;
            auto copied_now = copier->copy(id, copied);
            ASSERT_TRUE(copied_now) << c.name << " " << id;
            // copy() reports false, not an error, when the id is not greater than the last one it
            // served. An equal id is refused as well, which the edition asked twice brings about.
            EXPECT_EQ(*copied_now, !last || id > *last) << c.name << ": " << id;
            if (*copied_now) {
                EXPECT_EQ(copied.rows(), alone) << c.name << ": " << id;
                EXPECT_EQ(copied.empty(), alone.empty()) << c.name << ": " << id;
                // Moves on only when a copy was served, even if the unit had no rows. A refused id
                // leaves it alone: after w010 and the refused w002, w011 is still measured against
                // w010.
                last = id;
            }
        }
        // Keeps a case from passing on empty results alone: more than half of its ids must have
        // rows. With six ids that means at least four.
        EXPECT_GT(found, c.ids.size() / 2) << c.name;
    }
}

TEST(TableInfo, KeysAndReferencesAsTheDatabaseReportsThem) {
    TempDir dir;
    auto db = open_db(dir);
    const auto schema = *sync_repo::table_info(db);
    // Pins the number of tables, so a table added to or dropped from the schema has to be
    // reflected here.
    EXPECT_EQ(schema.tables.size(), 39u);
    struct Case {
        const char* table;
        std::vector<std::string> key;
    };
    // Keys are compared as vectors, so the order of the columns within a composite key counts too.
    const Case cases[] = {
        {"language", {"code"}},           {"language_variant", {"code"}},      {"watchlist", {"work_id"}},
        {"work", {"id"}},                 {"external_id", {"work_id", "position"}}, {"disc_content", {"disc_id", "work_id"}},
        {"file_hash", {"file_id", "algorithm"}}, {"genre_source_id", {"genre_id", "source"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schema.tables.at(c.table).key, c.key) << c.table;
        EXPECT_TRUE(schema.tables.at(c.table).has_primary_key) << c.table;
    }
    // Starts as false, so the test also fails when no reference from media_file.cut_id is reported
    // at all.
    bool cut_set_null = false;
    for (const auto& fk : schema.foreign_keys)
        if (fk.child == "media_file" && fk.from == "cut_id") {
            cut_set_null = fk.table == "cut" && fk.to == "id" && fk.on_delete == "SET NULL";
        }
    EXPECT_TRUE(cut_set_null);
    // Checks the order of the list and not just its content: the reference of language_variant
    // comes first.
    EXPECT_EQ(schema.foreign_keys.front().child, "language_variant");
}

// Takes one SQL value to JSON and back. SQLite owns the column value and keeps it only while the
// statement stays on its row, so both conversions finish before the statement goes out of scope.
SqlValue round_trip(Database& db, const std::string& expression) {
    auto s = db.prepare_uncached("SELECT " + expression);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(s && *s->step()) << expression;
    return sync_repo::json_to_sql(sync_repo::sql_to_json(sqlite3_column_value(s->handle(), 0)));
}

TEST(SqlJson, ReadingSqlValues) {
    auto db = *Database::open_in_memory();
    struct Case {
        std::string expression;
        std::string json_text;
    };
    // A real keeps its ".0", so 1.0 does not turn into an integer on the way. 9e999 is beyond the
    // range of a double and becomes an infinity, which JSON cannot express, hence null. Blobs
    // become an object with lower-case hex, even when empty, and a byte that is not valid UTF-8 is
    // replaced by U+FFFD.
    const Case cases[] = {
        {"NULL", "null"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1.0", "1.0"},
        {"0.1", "0.1"},
        {"9e999", "null"},
        {"-9e999", "null"},
        {"x'00ff'", R"({"blob":"00ff"})"},
        {"x''", R"({"blob":""})"},
        {"'a\"/é'", R"("a\"/é")"},
        {"CAST(x'61ff62' AS TEXT)", "\"a\xEF\xBF\xBD" "b\""},
    };
    for (const auto& c : cases) {
        auto s = db.prepare_uncached("SELECT " + c.expression);
        ASSERT_TRUE(s && *s->step()) << c.expression;
        EXPECT_EQ(catalog_core::json::to_text(sync_repo::sql_to_json(sqlite3_column_value(s->handle(), 0))), c.json_text)
            << c.expression;
    }
    // SQLite turns a bound NaN into NULL, so only the infinities reach the reader.
    EXPECT_EQ(round_trip(db, "x'00ff'"), SqlValue{bytes({0x00, 0xFF})});
}

TEST(SqlJson, BindingJsonValues) {
    struct Case {
        std::string json_text;
        SqlValue want;
    };
    // 9223372036854775808 is one more than a signed 64-bit integer holds, so it is bound as a
    // real. Blob text is taken two characters at a time: a pair that yields no number is skipped,
    // as "-1", " 1" and "zz" are before "12", and an odd last character is dropped, so "abc" gives
    // only AB. An object counts as a blob only if "blob" is its sole member and holds text; other
    // objects, and arrays, are bound as their JSON text.
    const Case cases[] = {
        {"null", {}},
        {"true", {std::int64_t{1}}},
        {"false", {std::int64_t{0}}},
        {"-1", {std::int64_t{-1}}},
        {"9223372036854775807", {std::numeric_limits<std::int64_t>::max()}},
        {"9223372036854775808", {9223372036854775808.0}},
        {"-9223372036854775808", {std::numeric_limits<std::int64_t>::min()}},
        {"1.5", {1.5}},
        {R"("x")", {std::string("x")}},
        {R"({"blob":"00ff"})", {bytes({0x00, 0xFF})}},
        {R"({"blob":"0a0B"})", {bytes({0x0A, 0x0B})}},
        {R"({"blob":"0G1"})", {Bytes{}}},
        {R"({"blob":"+f+A"})", {bytes({0x0F, 0x0A})}},
        {R"({"blob":"-1 1zz12"})", {bytes({0x12})}},
        {R"({"blob":"abc"})", {bytes({0xAB})}},
        {R"({"blob":"00","x":1})", {std::string(R"({"blob":"00","x":1})")}},
        {R"({"blob":7})", {std::string(R"({"blob":7})")}},
        {R"([1,"a"])", {std::string(R"([1,"a"])")}},
    };
    for (const auto& c : cases) EXPECT_EQ(sync_repo::json_to_sql(json::parse(c.json_text)), c.want) << c.json_text;
}

TEST(SqlJson, BoundValuesReachTheDatabase) {
    auto db = *Database::open_in_memory();
    // An ANY column in a STRICT table stores values without converting them, so typeof() below
    // shows exactly what was bound.
    ASSERT_TRUE(db.exec("CREATE TABLE t (v ANY) STRICT"));
    // The result has one value for each column name, in the order of the names; a name the row
    // lacks gives NULL.
    const auto values = sync_repo::row_params(std::vector<std::string>{"b", "n", "missing"},
                                              sync_repo::ValueMap{{"b", json::parse(R"({"blob":"00ff"})")}, {"n", 2}});
    ASSERT_EQ(values.size(), 3u);
    for (const auto& v : values) {
        auto s = *db.prepare("INSERT INTO t (v) VALUES (?1)");
        ASSERT_TRUE(s.execute({v.param()}));
    }
    EXPECT_EQ(db_support::rows(db, "SELECT typeof(v) || ':' || quote(v) FROM t ORDER BY rowid"),
              (std::vector<std::string>{"blob:X'00FF'", "integer:2", "null:NULL"}));
}

TEST(KeyStore, StatesPrefixesAndNotes) {
    TempDir dir;
    auto db = open_db(dir);
    EXPECT_EQ(*sync_repo::state(db, "never"), std::nullopt);
    // The neighbours are chosen to catch a loose comparison: "seenx" and "see" nearly match
    // "seen:", and the underscore in "s_en:a" would match any character in a LIKE pattern.
    for (auto [k, v] : {std::pair{"seen:b", "2"}, {"seen:a", "1"}, {"seen:", "0"}, {"seenx", "9"}, {"see", "8"}, {"s_en:a", "7"}})
        ASSERT_TRUE(sync_repo::set_state(db, k, v));
    // Setting an existing key replaces its value, so "seen:a" reads 3 from here on.
    ASSERT_TRUE(sync_repo::set_state(db, "seen:a", "3"));
    EXPECT_EQ(*sync_repo::state(db, "seen:a"), "3");
    // The prefix is cut off the returned keys, which leaves an empty key for the entry named
    // exactly "seen:".
    EXPECT_EQ(*sync_repo::state_prefix(db, "seen:"),
              (std::map<std::string, std::string>{{"", "0"}, {"a", "3"}, {"b", "2"}}));
    // A prefix is compared exactly, never as a pattern.
    EXPECT_EQ(*sync_repo::state_prefix(db, "s_en:"), (std::map<std::string, std::string>{{"a", "7"}}));
    ASSERT_TRUE(sync_repo::delete_state_prefix(db, "seen:"));
    EXPECT_EQ(db_support::rows(db, "SELECT key FROM sync_state ORDER BY key"), (std::vector<std::string>{"s_en:a", "see", "seenx"}));

    // Noting a unit twice keeps one row with the later time, which is why w1 is expected at 6 and
    // only once.
    ASSERT_TRUE(sync_repo::note_unit(db, UnitKind::Work, "w1", 5));
    ASSERT_TRUE(sync_repo::note_unit(db, UnitKind::Work, "w1", 6));
    // No UnitKind goes with 'film'. Its rows are left out when changed and pending units are read,
    // but its log row is still returned, without a kind. The outbox rows go in with the higher seq
    // first to show that reading sorts them.
    sql(db, "INSERT INTO sync_unit (kind, id, changed_at) VALUES ('film', 'x', 1), ('artwork', 'a', 2);"
            "INSERT INTO sync_pending (kind, id, before) VALUES ('work', 'w1', NULL), ('film', 'x', '{}'), ('tag', 't', '{}');"
            "INSERT INTO sync_log (at, event, kind, unit, detail) VALUES (1, 'lost', 'film', 'x', 'not json'),"
            " (2, 'merged', 'work', 'w1', '{\"into\":\"w2\"}');"
            "INSERT INTO sync_outbox (seq, data) VALUES (2, x'01'), (1, x'00');");
    EXPECT_EQ(*sync_repo::changed_units(db), (std::vector<sync_repo::ChangedUnit>{{UnitKind::Artwork, "a", 2}, {UnitKind::Work, "w1", 6}}));
    EXPECT_EQ(*sync_repo::pending_units(db), (std::vector<sync_repo::UnitName>{{UnitKind::Tag, "t"}, {UnitKind::Work, "w1"}}));
    // The outer optional tells whether the unit is pending and the inner one whether it had an
    // earlier state. std::in_place fills the outer one with an empty inner one; a plain nullopt
    // would mean "not pending", as for the id "none" below.
    EXPECT_EQ(*sync_repo::pending_before(db, UnitKind::Work, "w1"), std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
    EXPECT_EQ(*sync_repo::pending_before(db, UnitKind::Tag, "t"), std::optional<std::optional<std::string>>("{}"));
    EXPECT_EQ(*sync_repo::pending_before(db, UnitKind::Tag, "none"), std::nullopt);
    const auto outbox = *sync_repo::outbox(db);
    ASSERT_EQ(outbox.size(), 2u);
    EXPECT_EQ(outbox[0].seq, 1);
    EXPECT_EQ(outbox[1].data, bytes({1}));
    const auto log = *sync_repo::log_rows(db);
    // Log rows come newest first, so index 0 is the merge at time 2. Detail that does not parse as
    // JSON reads as null and does not fail the whole call.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, std::nullopt);
    EXPECT_TRUE(log[1].detail.is_null());
    EXPECT_EQ(log[0].kind, UnitKind::Work);
    EXPECT_EQ(log[0].detail, json::parse(R"({"into":"w2"})"));
}

} // namespace
