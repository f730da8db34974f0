/*
 * Checks the SQLite wrapper from the statement cache up to opening files. Tests that need a
 * database open their own, mostly in memory, so no rows or cached statements pass from one test to
 * another. A statement is borrowed from its connection: prepare hands it out, binding fills it,
 * step moves to a row, column getters read that row, and the end of its scope gives it back. Calls
 * return a Result, so the tests assert success before they unwrap a value they go on to use.
 * Within one borrowing, reset has to come between stepping and binding again.
 */
#include "catalog_core/db/database.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/domain/uuid.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;
using catalog_core::db::Database;
using catalog_core::db::Param;
using catalog_core::db::Statement;

namespace {

// The migrations log a line each; keep test output to failures.
const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

// Moves the connection out of its Result, so each caller owns a separate, empty database.
Database memory() {
    auto db = Database::open_in_memory();
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
}

} // namespace

// Preparations are compared as differences, so whatever opening the database prepared does not
// count.
TEST(StatementCache, PreparesEachTextOnceAndEvictsTheLeastRecentlyUsed) {
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER)"));
    auto before = db.preparations();
    // The statement goes back at the end of each round, which lets the next round find it: five
    // executions, one preparation.
    for (int i = 0; i < 5; ++i) {
        auto s = db.prepare("INSERT INTO t (a) VALUES (?1)");
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->execute({i}));
    }
    EXPECT_EQ(db.preparations() - before, 1u);

    // 128 fit; the 129th pushes out the one used longest ago, and only that one
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(db.prepare("SELECT " + std::to_string(i)));
    // With the INSERT from above there were 129 texts. The INSERT was the oldest and went out, so
    // the cache now holds exactly SELECT 0 to SELECT 127.
    EXPECT_EQ(db.cached_statements(), 128u);
    // Asking for a cached text counts as use, which leaves SELECT 1 as the oldest, and the next
    // new text pushes that one out.
    ASSERT_TRUE(db.prepare("SELECT 0")); // now the most recent
    before = db.preparations();
    ASSERT_TRUE(db.prepare("SELECT 'new'"));
    EXPECT_EQ(db.cached_statements(), 128u);
    ASSERT_TRUE(db.prepare("SELECT 0"));
    EXPECT_EQ(db.preparations() - before, 1u) << "SELECT 0 was used recently and must stay";
    ASSERT_TRUE(db.prepare("SELECT 1"));
    EXPECT_EQ(db.preparations() - before, 2u) << "SELECT 1 was the least recently used and left";
}

// Handing out the same statement twice would let the inner bind disturb the outer loop, so the
// second request must get a statement of its own.
TEST(StatementCache, AStatementInUseIsNotHandedOutTwice) {
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
    const char* sql = "SELECT a FROM t WHERE a >= ?1 ORDER BY a";
    auto outer = db.prepare(sql);
    ASSERT_TRUE(outer && outer->bind_all({1}));
    std::vector<std::int64_t> seen;
    while (*outer->step()) {
        auto a = *outer->int64(0);
        auto inner = db.prepare(sql); // the same text while the first is mid-way
        ASSERT_TRUE(inner && inner->bind_all({a}));
        ASSERT_TRUE(*inner->step());
        // The inner query starts at the outer value and so finds it first: 1 gives 11, 2 gives 22,
        // 3 gives 33. Any other number means that the two statements affected each other.
        seen.push_back(a * 10 + *inner->int64(0));
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{11, 22, 33}));
}

// With room for two, three further texts pass through while the first is borrowed. Losing its
// place in the cache must not finalize a statement that someone still holds.
TEST(StatementCache, EvictionWhileInUseKeepsTheStatementAlive) {
    auto db = memory();
    db.set_cache_capacity(2);
    auto held = db.prepare("SELECT 42");
    ASSERT_TRUE(held);
    ASSERT_TRUE(db.prepare("SELECT 1"));
    ASSERT_TRUE(db.prepare("SELECT 2"));
    ASSERT_TRUE(db.prepare("SELECT 3"));
    ASSERT_TRUE(*held->step());
    EXPECT_EQ(*held->int64(0), 42);
}

TEST(Binding, ValuesAndTheirStorageClasses) {
    auto db = memory();
    auto id = *Uuid::new_v7();
    struct Case {
        Param value;
        std::string type;
        std::string text;
    };
    // -9007199254740993 is one beyond the whole numbers that a double holds without gaps, so a
    // detour through floating point would change it. An empty optional must bind as NULL, a filled
    // one as its value.
    std::vector<Case> cases = {
        {Param(nullptr), "null", ""},
        {Param(std::nullopt), "null", ""},
        {Param(std::optional<std::string>{}), "null", ""},
        {Param(std::optional<int>{7}), "integer", "7"},
        {Param(true), "integer", "1"},
        {Param(std::int64_t{-9007199254740993}), "integer", "-9007199254740993"},
        {Param(2.5), "real", "2.5"},
        {Param(""), "text", ""}, // the empty text is not NULL
        {Param(std::string("é\n")), "text", "é\n"},
        {Param(id), "text", id.to_string()},
    };
    for (auto& c : cases) {
        // The first column tells NULL from the empty text. The second cannot, since coalesce turns
        // NULL into '' so that text() has something to read.
        auto s = db.prepare("SELECT typeof(?1), coalesce(CAST(?1 AS TEXT), '')");
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->bind_all({c.value}));
        ASSERT_TRUE(*s->step());
        EXPECT_EQ(*s->text(0), c.type) << c.text;
        EXPECT_EQ(*s->text(1), c.text);
    }
}

TEST(Binding, ByNameAndCountChecks) {
    auto db = memory();
    auto s = db.prepare("SELECT :a || :b");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->bind(":b", "y"));
    ASSERT_TRUE(s->bind(":a", "x"));
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(*s->text(0), "xy");
    // SQLite refuses to bind to a statement that has been stepped and not reset, so without this
    // the checks below would meet another error.
    s->reset();

    auto missing = s->bind(":c", 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "database error: Invalid parameter name: :c");

    auto count = s->bind_all({1});
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().code(), "db");
    EXPECT_EQ(count.error().message(),
              "database error: Wrong number of parameters passed to query. Got 1, needed 2");
}

// The first borrower stops on a row without resetting. The next one must be able to step from the
// start, and must see the unbound ?1 as NULL, not as 5.
TEST(Binding, ALeaseGoesBackResetAndCleared) {
    auto db = memory();
    {
        auto s = db.prepare("SELECT ?1");
        ASSERT_TRUE(s && s->bind_all({5}));
        ASSERT_TRUE(*s->step());
    }
    auto again = db.prepare("SELECT ?1");
    ASSERT_TRUE(again && *again->step());
    EXPECT_TRUE(again->is_null(0)) << "bindings of the previous user must not leak";
}

// Columns count from 0, so t is 0 and b is 6. An integer may be read as a real, and 5 as true, but
// text is not turned into a number nor a number into text.
TEST(Columns, ConversionsRefuseOtherStorageClasses) {
    auto db = memory();
    auto s = db.prepare("SELECT 'x' AS t, 5 AS i, 4294967296 AS big, -1 AS neg, NULL AS n, 1.5 AS r, x'00ff' AS b");
    ASSERT_TRUE(s && *s->step());
    EXPECT_EQ(*s->text("t"), "x");
    EXPECT_EQ(*s->int64("i"), 5);
    EXPECT_EQ(*s->uint32("i"), 5u);
    EXPECT_TRUE(*s->boolean("i"));
    EXPECT_EQ(*s->real("i"), 5.0);
    EXPECT_EQ(*s->real("r"), 1.5);
    EXPECT_EQ(s->optional_text("n")->has_value(), false);
    EXPECT_EQ(s->optional_int64("n")->has_value(), false);
    EXPECT_EQ(s->blob(6)->size(), 2u);

    struct Case {
        Result<void> outcome;
        std::string message;
    };
    // Drops the value and keeps the error, so that getters of different types fit into one table.
    auto as_void = [](auto r) -> Result<void> {
        if (!r) return fail(r.error());
        return {};
    };
    // 4294967296 is 2^32, one more than a uint32 can hold. Such a value has the right storage
    // class but the wrong range, and so gets a different message from a wrong type.
    std::vector<Case> cases = {
        {as_void(s->text("i")), "database error: Invalid column type Integer at index: 1, name: i"},
        {as_void(s->int64("t")), "database error: Invalid column type Text at index: 0, name: t"},
        {as_void(s->text("n")), "database error: Invalid column type Null at index: 4, name: n"},
        {as_void(s->uint32("big")), "database error: Integer 4294967296 out of range at index 2"},
        {as_void(s->uint32("neg")), "database error: Integer -1 out of range at index 3"},
        {as_void(s->int32("big")), "database error: Integer 4294967296 out of range at index 2"},
        {as_void(s->boolean("r")), "database error: Invalid column type Real at index: 5, name: r"},
        {as_void(s->text("nope")), "database error: Invalid column name: nope"},
    };
    for (auto& c : cases) {
        ASSERT_FALSE(c.outcome) << c.message;
        EXPECT_EQ(c.outcome.error().code(), "db");
        EXPECT_EQ(c.outcome.error().message(), c.message);
    }
}

// query_one nests an optional in a Result: failure, no row and a row are three outcomes, and **
// reaches the value. It also resets the statement, which is why s can be used again without a call
// to reset.
TEST(QueryOne, FirstRowNoRowAndReuse) {
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'one'), (2, 'two');"));
    auto s = db.prepare("SELECT b FROM t WHERE a >= ?1 ORDER BY a");
    ASSERT_TRUE(s);
    auto first = db::query_one(*s, {1}, db::text_at_0);
    ASSERT_TRUE(first);
    EXPECT_EQ(**first, "one"); // the second row is ignored
    auto none = db::query_one(*s, {3}, db::text_at_0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto again = db::query_one(*s, {2}, db::text_at_0); // reset after each use
    ASSERT_TRUE(again);
    EXPECT_EQ(**again, "two");
    auto wrong = db::query_one(*s, {}, db::text_at_0);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(),
              "database error: Wrong number of parameters passed to query. Got 0, needed 1");
    // This overload takes the SQL text and the connection instead of a prepared statement.
    auto count = db::query_one(db, "SELECT count(*) FROM t", {}, db::uint32_at_0);
    ASSERT_TRUE(count);
    EXPECT_EQ(**count, 2u);
}

TEST(Savepoints, ReleaseKeepsRollbackUndoesNestedWork) {
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER)"));
    // Counts through the same connection, so it sees what a savepoint has left behind, committed
    // or not.
    auto count = [&] { return **db::query_one(db, "SELECT count(*) FROM t", {}, db::int64_at_0); };

    // The inner body inserts a row and then fails, which undoes that row alone. The outer body
    // does not pass the failure on, so its own row is kept and one row remains.
    auto kept = db::with_savepoint(db, "outer_write", [&]() -> Result<int> {
        TRY(db.exec("INSERT INTO t VALUES (1)"));
        auto inner = db::with_savepoint(db, "inner_write", [&]() -> Result<int> {
            TRY(db.exec("INSERT INTO t VALUES (2)"));
            return fail(CatalogError::plain(ErrorKind::Busy));
        });
        EXPECT_FALSE(inner);
        return 1;
    });
    ASSERT_TRUE(kept);
    EXPECT_EQ(count(), 1);
    // A savepoint begun outside a transaction opens one, so releasing the outermost must close it
    // again.
    EXPECT_FALSE(db.in_transaction());

    {
        // Leaving the scope without a release undoes the insert, as happens on an early return.
        auto sp = db::Savepoint::begin(db, "dropped");
        ASSERT_TRUE(sp);
        ASSERT_TRUE(db.exec("INSERT INTO t VALUES (3)"));
    } // never released
    EXPECT_EQ(count(), 1);
    // In SQLite, rolling back to a savepoint leaves it open, so undoing the rows alone would still
    // leave a transaction behind.
    EXPECT_FALSE(db.in_transaction());
}

TEST(JsonStringList, CompactArrays) {
    auto a = *Uuid::parse("0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b");
    auto b = *Uuid::parse("0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7c");
    EXPECT_EQ(db::json_string_list(std::vector<Uuid>{}), "[]");
    // The larger id comes first, as it was given: the list is not sorted.
    EXPECT_EQ(db::json_string_list(std::vector<Uuid>{b, a}),
              "[\"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7c\",\"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b\"]");
    std::vector<std::string> odd = {"a\"b", "c\\d", "e\nf\x01", "é"};
    EXPECT_EQ(db::json_string_list(odd), R"(["a\"b","c\\d","e\nf\u0001","é"])");

    // what SQL reads back is what went in, in order
    auto db = memory();
    auto s = db.prepare("SELECT group_concat(value, '|') FROM json_each(?1)");
    ASSERT_TRUE(s && s->bind_all({db::json_string_list(odd)}) && *s->step());
    EXPECT_EQ(*s->text(0), "a\"b|c\\d|e\nf\x01|é");
}

// A name read from the schema may hold anything; quoted, it names exactly that object and no
// part of it runs as SQL.
TEST(QuotedIdentifier, NamesTheObjectWhateverItHolds) {
    struct Case {
        std::string name;
        std::string quoted;
    };
    // Quoting wraps the name in double quotes and doubles those inside it; single quotes and
    // backslashes stay as they are. The name with DROP TABLE would remove the table "keep" if any
    // of it ran as SQL.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {R"(a"b)", R"("a""b")"},
        {R"("; DROP TABLE keep; --)", R"("""; DROP TABLE keep; --")"},
        {"x y'z\\é", "\"x y'z\\é\""},
    };
    auto db = memory();
    ASSERT_TRUE(db.exec("CREATE TABLE keep (a INTEGER)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = db::quoted_identifier(c.name);
        EXPECT_EQ(quoted, c.quoted);
        ASSERT_TRUE(db.exec("CREATE TABLE " + quoted + " (a INTEGER)"));
        auto s = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
        // Compares with the unquoted name, bound as a value, to show that the table is called
        // exactly that.
        ASSERT_TRUE(s && s->bind_all({c.name}) && *s->step());
        EXPECT_EQ(*s->int64(0), 1);
        // The count is still standing on its row. SQLite refuses to drop a table while a read is
        // under way, and the statement is bound again below.
        s->reset();
        ASSERT_TRUE(db.exec("DROP TABLE " + quoted));
        ASSERT_TRUE(s->bind_all({c.name}) && *s->step());
        EXPECT_EQ(*s->int64(0), 0);
    }
    auto kept = db.prepare("SELECT count(*) FROM sqlite_master WHERE name = 'keep'");
    ASSERT_TRUE(kept && *kept->step());
    EXPECT_EQ(*kept->int64(0), 1);
}

// The SQL time is taken between two readings of now_ms, so it has to lie between them, provided
// both use the same clock and unit.
TEST(Clock, SqlMillisecondsMatchNowMs) {
    auto db = memory();
    auto before = db::now_ms();
    auto sql = **db::query_one(db, std::string("SELECT ") + std::string(db::kNowMsSql), {}, db::int64_at_0);
    auto after = db::now_ms();
    EXPECT_LE(before, sql);
    EXPECT_LE(sql, after);
    EXPECT_GT(before, 1'700'000'000'000); // milliseconds, not seconds
}

TEST(Clock, SqlMillisecondsRoundInsteadOfTruncating) {
    // julianday is a double: truncation loses a millisecond on many instants, rounding never does
    auto db = memory();
    std::string expr(db::kNowMsSql);
    // Puts a parameter in place of 'now', quotes included, so the real expression runs on chosen
    // instants. If that text were absent from the constant, replace would throw.
    expr.replace(expr.find("'now'"), 5, "?1");
    // The second column is the reference and uses whole numbers: the seconds times 1000, plus the
    // three digits after the point. In "2024-03-01 12:34:56.789" those start at character 21,
    // counting from 1.
    auto s = db.prepare("SELECT " + expr + ", unixepoch(?1) * 1000 + CAST(substr(?1, 21, 3) AS INTEGER)");
    ASSERT_TRUE(s);
    int mismatches = 0;
    // Tries each millisecond of one second, since only some of them come out slightly too low as a
    // double.
    for (int ms = 0; ms < 1000; ++ms) {
        char text[32];
        std::snprintf(text, sizeof text, "2024-03-01 12:34:56.%03d", ms);
        ASSERT_TRUE(s->bind_all({std::string(text)}) && *s->step());
        if (*s->int64(0) != *s->int64(1)) ++mismatches;
        s->reset();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Opening, PathsAreNeverUris) {
    TempDir dir;
    auto cwd = std::filesystem::current_path();
    // The names below are relative, so the files land in the temporary directory and not wherever
    // the tests were started.
    std::filesystem::current_path(dir.path());
    // read as a URI this would be a private in-memory database and leave no file
    {
        auto db = Database::open_file("file:uri.db?mode=memory");
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER)"));
    }
    {
        auto db = Database::open_file(":memory:");
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER)"));
    }
    // Goes back before the directory object is destroyed at the end of the test, so the process is
    // not left in a directory that is gone.
    std::filesystem::current_path(cwd);
    // Both names have a special meaning to SQLite, so a file with exactly that name shows that
    // they were taken as plain paths.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "file:uri.db?mode=memory"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ":memory:"));
}

TEST(Opening, ANulInThePathIsRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the text after the NUL in the string. Passed on as a C string, the path
    // would end at "/tmp/a" and name a different file.
    auto db = Database::open_file("/tmp/a\0b.db"s);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code(), "db");
}
