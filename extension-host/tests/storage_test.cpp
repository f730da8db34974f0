// An extension's database behind its authorizer and hardening, checked afterwards with sqlite3.
#include "extension_host/storage.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support.hpp"

using namespace extension_host;
using namespace test_support;

namespace {

DbValue integer(std::int64_t v) { return {v}; }
DbValue real(double v) { return {v}; }
DbValue text(std::string v) { return {std::move(v)}; }

// "ok", the rows as compact JSON, or the error.
std::string shown(const DbAnswer& a) {
    // An error wins over everything else. A query that finds no rows falls through to the last
    // line and reads "changed" with a count, just as an execute does.
    if (a.error) return *a.error;
    if (!a.rows.empty()) {
        const Bytes b = protocol::write(a.rows);
        return std::string(b.begin(), b.end());
    }
    return "changed " + std::to_string(a.changed);
}

// Member order matters: dir is built first because storage takes its path from it, and destroyed
// last, so the folder is removed after the storage object has ended.
struct Db {
    TempDir dir;
    ExtensionStorage storage{dir.path / "data" / "storage.db", false};
    std::string q(std::string sql, std::vector<DbValue> params = {}) { return shown(storage.query({std::move(sql), std::move(params)})); }
    // Each inner vector is one set of parameters, and the statement runs once for each. With no
    // sets it runs once, without parameters.
    std::string x(std::string sql, std::vector<std::vector<DbValue>> rows = {}) {
        return shown(storage.execute({std::move(sql), std::move(rows)}));
    }
};

}  // namespace

TEST(Storage, QueriesAndExecutesAsTheProtocolSays) {
    Db db;
    // Constructing the storage touches nothing on disk. The folder and the file appear with the
    // first statement.
    EXPECT_FALSE(fs::exists(db.dir.path / "data"));
    EXPECT_EQ(db.x("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, score REAL, pic BLOB)"), "changed 0");
    EXPECT_TRUE(fs::exists(db.dir.path / "data" / "storage.db"));
    struct Case {
        bool execute;
        std::string sql;
        std::vector<std::vector<DbValue>> values;  // the rows of an execute, or one row of params
        std::string_view outcome;
    };
    // The rows build on each other in one database, so their order counts. The insert of c, a and
    // d fails on the duplicate "a" and takes "c" back with it, which is why the count stays 2. The
    // last delete names ids 1, 2 and 3, of which two exist, so it reports 2.
    const Case cases[] = {
        {true, "INSERT INTO t(name, score, pic) VALUES (?, ?, x'00ff')", {{text("a"), real(2.0)}, {text("b"), integer(3)}}, "changed 2"},
        // sqlite3_changes would still say 2 here
        {true, "CREATE TABLE u(x)", {}, "changed 0"},
        {false, "SELECT id, name, score, pic FROM t ORDER BY id", {}, R"([[1,"a",2.0,null],[2,"b",3.0,null]])"},
        {false, "SELECT name FROM t WHERE id = ?", {{integer(2)}}, R"([["b"]])"},
        {false, "SELECT 1; SELECT 2", {}, "Multiple statements provided"},
        {false, "SELECT 1;  \n -- done\n", {}, "[[1]]"},
        {false, "SELECT ?", {{integer(1), integer(2)}}, "Wrong number of parameters passed to query. Got 2, needed 1"},
        {false, "SELECT ?", {{integer(1), integer(2), integer(3)}}, "Wrong number of parameters passed to query. Got 2, needed 1"},
        {false, "SELECT ?", {}, "Wrong number of parameters passed to query. Got 0, needed 1"},
        {true, "INSERT INTO t(name) VALUES (?)", {{text("c")}, {text("a")}, {text("d")}}, "UNIQUE constraint failed: t.name"},
        {false, "SELECT count(*) FROM t", {}, "[[2]]"},
        {true, "CREATE TABLE v(x)", {{integer(1)}}, "Wrong number of parameters passed to query. Got 1, needed 0"},
        {true, "INSERT INTO t(name) VALUES (?)", {}, "Wrong number of parameters passed to query. Got 0, needed 1"},
        {true, "SELECT 1", {}, "Execute returned results - did you mean to call query?"},
        {false, "SELECT upper('a'), lower(?)", {{text("\xC3\x89")}}, R"([["A","É"]])"},
        {false, "SELECT * FROM nope", {}, "no such table: nope"},
        {true, "UPDATE t SET score = score + 1", {}, "changed 2"},
        // what a trigger writes is not the statement's count
        {true, "CREATE TRIGGER log AFTER DELETE ON t BEGIN INSERT INTO u VALUES (old.id); INSERT INTO u VALUES (0); END", {}, "changed 0"},
        {true, "DELETE FROM t WHERE id = ?", {{integer(1)}, {integer(2)}, {integer(3)}}, "changed 2"},
    };
    for (const auto& c : cases) {
        // A query takes a single set of parameters, so just the first row of values is used, and
        // none when the list is empty.
        const std::string got = c.execute ? db.x(c.sql, c.values) : db.q(c.sql, c.values.empty() ? std::vector<DbValue>{} : c.values[0]);
        EXPECT_EQ(got, c.outcome) << c.sql;
    }
    // A failed execute leaves no transaction open: the next one commits.
    EXPECT_EQ(db.x("INSERT INTO t(name) VALUES ('z')"), "changed 1");
    // Two rows were deleted and the trigger writes two rows for each, which makes 4 although the
    // delete reported 2.
    EXPECT_EQ(db.q("SELECT count(*) FROM u"), "[[4]]");
    // Closed first, so that the sqlite3 program opens a database this process has finished with.
    db.storage.close();
    std::string out;
    // Needs the sqlite3 program on the path; run gives 127 when it cannot be started.
    ASSERT_EQ(run({"sqlite3", (db.dir.path / "data" / "storage.db").string(), "PRAGMA integrity_check; SELECT name FROM t;"},
                  db.dir.path, &out), 0);
    // "a" and "b" were deleted and "c" was rolled back, so "z" alone is left.
    EXPECT_EQ(out, "ok\nz\n");
}

TEST(Storage, TheAuthorizerAndTheHardening) {
    Db db;
    ASSERT_EQ(db.x("CREATE TABLE t(x)"), "changed 0");
    // The table below holds string_views into this string, so it has to live as long as the cases
    // do.
    const std::string denied = "not authorized";
    struct Case {
        bool execute;
        std::string sql;
        std::string_view outcome;
    };
    // Function names are matched without regard to case, and the error repeats the spelling used
    // in the statement. The last rows show what must go on working behind the authorizer:
    // full-text search and recursive queries, here 1 + 2 + 3 + 4 + 5 = 15.
    const Case cases[] = {
        {false, "PRAGMA journal_mode", denied},
        {true, "PRAGMA user_version = 3", denied},
        {true, "ATTACH '" + (db.dir.path / "other.db").string() + "' AS o", denied},
        {false, "SELECT load_extension('/usr/lib/x.so')", "not authorized to use function: load_extension"},
        {false, "SELECT LoAd_ExTeNsIoN('/usr/lib/x.so')", "not authorized to use function: LoAd_ExTeNsIoN"},
        {false, "SELECT fts3_tokenizer('simple')", "not authorized to use function: fts3_tokenizer"},
        {false, "VACUUM INTO '" + (db.dir.path / "copy.db").string() + "'", "authorization denied"},
        {false, "VACUUM", "authorization denied"},
        {true, "DELETE FROM sqlite_master", "table sqlite_master may not be modified"},
        {true, "CREATE VIRTUAL TABLE doc USING fts5(title, body)", "changed 0"},
        {true, "INSERT INTO doc(title, body) VALUES ('Amélie', 'Paris'), ('Alien', 'space'), ('Heat', 'LA')", "changed 3"},
        {false, "SELECT title FROM doc WHERE doc MATCH 'paris' ORDER BY bm25(doc)", R"([["Amélie"]])"},
        {false, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 5) SELECT sum(i) FROM n", "[[15]]"},
    };
    for (const auto& c : cases) {
        const std::string got = c.execute ? db.x(c.sql) : db.q(c.sql);
        EXPECT_EQ(got, c.outcome) << c.sql;
    }
    // The error texts alone would not show whether a file was created before the refusal, so the
    // disk is checked too.
    EXPECT_FALSE(fs::exists(db.dir.path / "other.db"));
    EXPECT_FALSE(fs::exists(db.dir.path / "copy.db"));

    // An endless statement ends once the call's limits are past.
    int asked = 0;
    // The second argument is asked repeatedly while the statement runs, and true stops it. It says
    // false three times and true on the fourth, so the statement must survive the first answers
    // and still end.
    auto endless = db.storage.query({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n", {}},
                                    [&] { return ++asked > 3; });
    EXPECT_EQ(endless.error, "interrupted");
    auto endless_write = db.storage.execute(
        {"INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n", {}}, [] { return true; });
    EXPECT_EQ(endless_write.error, "interrupted");
    // The interrupted insert may already have written rows. None may remain, so the stop has to
    // roll back the whole statement.
    EXPECT_EQ(db.q("SELECT count(*) FROM t"), "[[0]]");

    db.storage.close();
    std::string out;
    // Searching from outside shows that the full-text index was stored whole. The sqlite3 program
    // used must have FTS5 built in.
    ASSERT_EQ(run({"sqlite3", (db.dir.path / "data" / "storage.db").string(),
                   "PRAGMA integrity_check; SELECT title FROM doc WHERE doc MATCH 'space';"},
                  db.dir.path, &out), 0);
    EXPECT_EQ(out, "ok\nAlien\n");
}

TEST(Storage, AuthorizerTable) {
    struct Case {
        int action;
        const char* a;
        const char* b;
        int answer;
    };
    // Anything not expressly allowed is denied. A delete passes with a table name and no second
    // argument, data_version may be read but not set, and the unknown codes at the end are
    // refused, 34 being one past SQLITE_RECURSIVE.
    const Case cases[] = {
        {SQLITE_DELETE, "t", nullptr, SQLITE_OK},
        {SQLITE_DELETE, "t", "x", SQLITE_DENY},
        {SQLITE_DELETE, nullptr, nullptr, SQLITE_DENY},
        {SQLITE_READ, "t", "c", SQLITE_OK},
        {SQLITE_SELECT, nullptr, nullptr, SQLITE_OK},
        {SQLITE_FUNCTION, nullptr, "upper", SQLITE_OK},
        {SQLITE_FUNCTION, nullptr, "LOAD_EXTENSION", SQLITE_DENY},
        {SQLITE_PRAGMA, "data_version", nullptr, SQLITE_OK},
        {SQLITE_PRAGMA, "data_version", "1", SQLITE_DENY},
        {SQLITE_PRAGMA, "journal_mode", nullptr, SQLITE_DENY},
        {SQLITE_ATTACH, "f", nullptr, SQLITE_DENY},
        {SQLITE_DETACH, "f", nullptr, SQLITE_DENY},
        {SQLITE_RECURSIVE, nullptr, nullptr, SQLITE_OK},
        {SQLITE_SAVEPOINT, "BEGIN", "s", SQLITE_OK},
        {0, nullptr, nullptr, SQLITE_DENY},
        {34, nullptr, nullptr, SQLITE_DENY},
        {-1, nullptr, nullptr, SQLITE_DENY},
    };
    // Called directly, without a database, so argument combinations can be tried that no statement
    // here would produce.
    for (const auto& c : cases) EXPECT_EQ(storage::authorize(c.action, c.a, c.b, "main", nullptr), c.answer) << c.action;
}

TEST(Storage, PreparationModeAndAFolderThatLooksLikeAUri) {
    TempDir dir;
    // Read through SQLite as a URI this would be a read-only database.
    const fs::path odd = dir.path / "file:x?mode=ro";
    {
        // The inner scope ends the storage object, and with it its hold on the file, before the
        // checks below look at the folder. The parent folder does not exist yet and is created on
        // first use.
        ExtensionStorage s(odd / "storage.next.db", true);
        EXPECT_EQ(shown(s.execute({"CREATE TABLE t(x)", {}})), "changed 0");
        EXPECT_EQ(shown(s.execute({"INSERT INTO t VALUES (?)", {{integer(1)}, {integer(2)}}})), "changed 2");
        // The authorizer applies in this mode as well.
        EXPECT_EQ(shown(s.query({"PRAGMA journal_mode", {}})), "not authorized");
    }
    // The file must be at the literal path. Had the name been taken for a URI, the part after "?"
    // would have been read as options instead of belonging to the folder's name.
    EXPECT_TRUE(fs::exists(odd / "storage.next.db"));
    EXPECT_FALSE(fs::exists(odd / "storage.next.db-journal"));
    std::string out;
    // The two inserted rows add up to 1 + 2 = 3, so both were committed to the file.
    ASSERT_EQ(run({"sqlite3", (odd / "storage.next.db").string(), "SELECT sum(x) FROM t;"}, dir.path, &out), 0);
    EXPECT_EQ(out, "3\n");
}
