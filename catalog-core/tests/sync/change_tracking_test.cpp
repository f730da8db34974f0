/*
 * Exercises the triggers that note changed sync units, both as stored text and by their effects.
 * Opening a library database installs or repairs the triggers; once sync_state holds a device row,
 * a write to a watched table replaces the owning unit's row in sync_unit, stamped in milliseconds
 * since the Unix epoch. The first tests compare sqlite_master with wanted_triggers() after fresh,
 * repeated, repairing and failing opens. The later ones load a small library, plant the device row
 * by hand and read the notes back, and the last checks how UNIT_TABLES groups tables by unit kind.
 */
#include "catalog_core/db/change_tracking.hpp"

#include <gtest/gtest.h>

#include "sync_fixture.hpp"

namespace {

using catalog_core::db::Database;
using db_support::integer;
using db_support::rows;
using db_support::run;
using sync_fixture::open_db;
using sync_fixture::sql;
using Rows = std::vector<std::string>;
namespace sync_repo = catalog_core::sync_repo;

// The triggers other than the values' counts' ones, which the change tracking leaves alone.
constexpr const char* kNotCounts = " AND name NOT LIKE 'value\\_count\\_%' ESCAPE '\\'";
// Sorted by name in SQLite's byte order, so comparing this with wanted_names() also requires
// wanted_triggers() to come in that order.
Rows trigger_names(Database& db) {
    return rows(db, std::string("SELECT name FROM sqlite_master WHERE type = 'trigger'") + kNotCounts + " ORDER BY name");
}

Rows wanted_names() {
    Rows out;
    for (const auto& t : sync_repo::wanted_triggers()) out.push_back(t.name);
    return out;
}

TEST(ChangeTriggers, AFreshDatabaseHoldsExactlyTheWantedTriggers) {
    TempDir dir;
    { auto db = open_db(dir); }
    const auto file = (dir.path() / "catalog.db").string();
    // The sqlite3 program reads the file from outside once the first connection has gone out of
    // scope, so this checks what was stored on disk.
    auto count = run({"sqlite3", file,
                      std::string("SELECT count(*), count(DISTINCT tbl_name) FROM sqlite_master WHERE type = 'trigger'") +
                          kNotCounts});
    ASSERT_EQ(count.status, 0) << count.out;
    // 117 is 39 tables times three triggers: insert, update and delete.
    EXPECT_EQ(count.out, "117|39\n");
    auto names = run({"sqlite3", file, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name = 'sync_work_title_upd'"});
    EXPECT_EQ(names.out, "sync_work_title_upd\n");

    auto db = open_db(dir);
    EXPECT_EQ(trigger_names(db), wanted_names());
}

TEST(ChangeTriggers, TheTextOfOneTrigger) {
    for (const auto& t : sync_repo::wanted_triggers()) {
        if (t.name != "sync_disc_content_upd") continue;
        // The UNION of the NEW and OLD parents notes both editions when a row moves between discs,
        // and folds them into one when they are equal. A parent that is not found gives NULL and
        // is filtered out. Deleting before inserting leaves a single note with the newest time.
        // 2440587.5 is the Julian day of the Unix epoch, and 86400000 turns days into
        // milliseconds.
        EXPECT_EQ(t.sql,
                  "CREATE TRIGGER sync_disc_content_upd AFTER UPDATE ON disc_content\n"
                  "WHEN EXISTS (SELECT 1 FROM sync_state WHERE key = 'device')\n"
                  "BEGIN\n"
                  "  DELETE FROM sync_unit WHERE kind = 'edition' AND id IN (SELECT r FROM (SELECT (SELECT edition_id "
                  "FROM disc WHERE id = NEW.disc_id) AS r UNION SELECT (SELECT edition_id FROM disc WHERE id = "
                  "OLD.disc_id) AS r));\n"
                  "  INSERT INTO sync_unit (kind, id, changed_at)\n"
                  "  SELECT 'edition', r, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER) FROM (SELECT "
                  "(SELECT edition_id FROM disc WHERE id = NEW.disc_id) AS r UNION SELECT (SELECT edition_id FROM disc "
                  "WHERE id = OLD.disc_id) AS r) WHERE r IS NOT NULL;\n"
                  "END");
        return;
    }
    FAIL() << "no update trigger for disc_content";
}

TEST(ChangeTriggers, ASecondOpenWritesNothing) {
    TempDir dir;
    { auto db = open_db(dir); }
    auto watcher = *Database::open_file(dir.path() / "catalog.db");
    const auto before = integer(watcher, "PRAGMA data_version");
    {
        auto db = open_db(dir);
        EXPECT_EQ(trigger_names(db).size(), 117u);
    }
    EXPECT_EQ(integer(watcher, "PRAGMA data_version"), before);
}

TEST(ChangeTriggers, AlteredMissingAndExtraTriggersAreRepairedAndOthersLeftAlone) {
    TempDir dir;
    {
        auto db = open_db(dir);
        // One trigger goes missing, one is altered and two unwanted ones get the sync_ prefix, one
        // of them with a quote and a space that a DROP must quote properly. syncXtag lacks the
        // underscore and would match only if LIKE took '_' as a wildcard. The count is 117 - 2
        // dropped + 4 created = 119.
        sql(db, "DROP TRIGGER sync_work_ins; DROP TRIGGER sync_tag_upd;"
                "CREATE TRIGGER sync_tag_upd AFTER UPDATE ON tag BEGIN SELECT 1; END;"
                "CREATE TRIGGER sync_old_table_del AFTER DELETE ON work BEGIN SELECT 1; END;"
                "CREATE TRIGGER syncXtag AFTER DELETE ON tag BEGIN SELECT 1; END;"
                "CREATE TRIGGER \"sync_odd\"\" name\" AFTER DELETE ON tag BEGIN SELECT 1; END;");
        EXPECT_EQ(trigger_names(db).size(), 119u);
    }
    auto watcher = *Database::open_file(dir.path() / "catalog.db");
    const auto before = integer(watcher, "PRAGMA data_version");
    auto db = open_db(dir);
    EXPECT_NE(integer(watcher, "PRAGMA data_version"), before);
    auto want = wanted_names();
    // 'X' sorts before '_', so the survivor belongs ahead of the sync_ names; upper_bound finds
    // that place and keeps the list in the order trigger_names() returns.
    want.insert(std::upper_bound(want.begin(), want.end(), "syncXtag"), "syncXtag");
    EXPECT_EQ(trigger_names(db), want);
    std::map<std::string, std::string> wanted_sql;
    for (const auto& t : sync_repo::wanted_triggers()) wanted_sql[t.name] = t.sql;
    // char(1) separates name from text because it occurs in neither. A trigger that is not wanted
    // looks up an empty text in wanted_sql, so it fails the comparison instead of passing unseen.
    for (const auto& r : rows(db, "SELECT name || char(1) || sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'sync\\_%' ESCAPE '\\'")) {
        const auto cut = r.find('\1');
        EXPECT_EQ(r.substr(cut + 1), wanted_sql[r.substr(0, cut)]) << r.substr(0, cut);
    }
}

TEST(ChangeTriggers, AFailedRepairFailsTheOpenAndLeavesTheTriggers) {
    TempDir dir;
    {
        auto db = open_db(dir);
        // A stored trigger on a listed table that is gone makes the regeneration fail.
        sql(db, "PRAGMA foreign_keys = OFF; DROP TRIGGER sync_watchlist_ins; DROP TABLE watchlist;");
    }
    // sync_watchlist_ins is wanted but absent, and creating it fails without its table; that error
    // has to reach the caller of open().
    auto r = catalog_core::db::open(dir.path() / "catalog.db");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "db");
    // open_file() repairs nothing, so it shows what the failed open left behind: 117 less the
    // trigger dropped by hand and the two that went with the table is 114.
    auto db = *Database::open_file(dir.path() / "catalog.db");
    EXPECT_EQ(integer(db, std::string("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'") + kNotCounts), 114);
}

std::int64_t changed_at(Database& db, const std::string& kind, const std::string& id) {
    return integer(db, "SELECT changed_at FROM sync_unit WHERE kind = ?1 AND id = ?2", {kind, id});
}

TEST(ChangeTriggers, NothingIsNotedWithoutADevice) {
    TempDir dir;
    auto db = open_db(dir);
    sql(db, sync_fixture::kLibrary);
    // These writes fire the triggers, but their WHEN clause finds no 'device' row in sync_state.
    sql(db, "UPDATE work SET original_title = 'Aliens' WHERE id = 'w1'; DELETE FROM file_hash;");
    EXPECT_EQ(integer(db, "SELECT count(*) FROM sync_unit"), 0);
}

TEST(ChangeTriggers, WritesNoteTheirUnitsAtTheWallClock) {
    TempDir dir;
    auto db = open_db(dir);
    sql(db, sync_fixture::kLibrary);
    sql(db, "INSERT INTO sync_state (key, value) VALUES ('device', '0123456789ab')");
    struct Case {
        const char* what;
        const char* sql;
        Rows noted;
    };
    // The cases run in order on one database and build on each other: the first inserts t1 under
    // w1, the second moves it to w2, and so the last one, which deletes it, notes w2 and not w1.
    // Setting a code to itself is still noted, since the triggers do not compare values.
    const Case cases[] = {
        {"a title inserted", "INSERT INTO work_title (id, work_id, title, kind, position) VALUES ('t1', 'w1', 'A', 'localized', 0)",
         {"work|w1"}},
        {"a title moved to another work", "UPDATE work_title SET work_id = 'w2' WHERE id = 't1'", {"work|w1", "work|w2"}},
        {"a file hash deleted", "DELETE FROM file_hash WHERE file_id = 'f1'", {"edition|e1"}},
        {"a disc's content through its disc", "UPDATE disc_content SET position = 3 WHERE disc_id = 'd2'", {"edition|e1"}},
        {"a language by its code", "UPDATE language SET code = code WHERE code = 'fr'", {"language|fr"}},
        {"a root row deleted after its references",
         "DELETE FROM work_title; DELETE FROM disc_content WHERE disc_id = 'd2'; DELETE FROM work WHERE id = 'w2'",
         {"edition|e1", "work|w2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql(db, "DELETE FROM sync_unit");
        const auto before = catalog_core::db::now_ms();
        sql(db, c.sql);
        const auto after = catalog_core::db::now_ms();
        EXPECT_EQ(rows(db, "SELECT kind || '|' || id FROM sync_unit ORDER BY kind, id"), c.noted);
        for (const auto& r : rows(db, "SELECT typeof(changed_at) || ' ' || changed_at FROM sync_unit")) {
            ASSERT_EQ(r.substr(0, 8), "integer ");
            const auto at = std::stoll(r.substr(8));
            // The trigger's time passes through a floating-point day number and is rounded, so it
            // may fall a millisecond outside the two clock readings.
            EXPECT_GE(at, before - 1);
            EXPECT_LE(at, after + 1);
        }
    }
}

TEST(ChangeTriggers, ASecondChangeKeepsOneNoteWithTheLaterTime) {
    TempDir dir;
    auto db = open_db(dir);
    sql(db, sync_fixture::kLibrary);
    sql(db, "INSERT INTO sync_state (key, value) VALUES ('device', '0123456789ab')");
    sql(db, "UPDATE sync_unit SET changed_at = 0");
    // A note planted with time 5 stands for an earlier change; the trigger must replace it, not
    // add a second row or keep the old time.
    sql(db, "INSERT INTO sync_unit (kind, id, changed_at) VALUES ('work', 'w1', 5)");
    sql(db, "UPDATE work SET original_title = 'Aliens' WHERE id = 'w1'");
    EXPECT_EQ(integer(db, "SELECT count(*) FROM sync_unit WHERE kind = 'work' AND id = 'w1'"), 1);
    EXPECT_GT(changed_at(db, "work", "w1"), 5);
}

TEST(ChangeTriggers, TheClockExpressionAgreesWithTheSystemClock) {
    auto db = *Database::open_in_memory();
    EXPECT_TRUE(sync_repo::check_clock_expression(db));
}

TEST(UnitTables, KindsStandTogetherRootFirstInIndexOrder) {
    std::size_t kind = 0;
    for (std::size_t i = 0; i < sync_repo::UNIT_TABLES.size(); ++i) {
        const auto& t = sync_repo::UNIT_TABLES[i];
        const bool first_of_kind = i == 0 || sync_repo::UNIT_TABLES[i - 1].kind != t.kind;
        if (first_of_kind) {
            // The expected number rises by one at each change of kind, so a kind that is out of
            // enum order, or split into two groups, breaks the match.
            EXPECT_EQ(static_cast<std::size_t>(t.kind), i == 0 ? 0 : ++kind) << t.table;
            EXPECT_EQ(t.link, sync_repo::Link::Root) << t.table;
            EXPECT_EQ(t.table, sync_repo::kind_name(t.kind));
        } else {
            EXPECT_NE(t.link, sync_repo::Link::Root) << t.table;
        }
    }
    // Counting from 0, a last value of 7 means eight kinds.
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(sync_repo::kind_from_name("work"), sync_repo::UnitKind::Work);
    EXPECT_EQ(sync_repo::kind_from_name("Work"), std::nullopt);
}

} // namespace
