// What the library queries leave behind and how they are planned: set-wise filter conditions, a
// connection that closes after them adding nothing but SQLite's own statistics to the file, and
// the kept order of the works moved to follow this connection's writes.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/library_cache.hpp"
#include "catalog_core/db/migrations.hpp"
#include "repo_support.hpp"
#include "temp_dir.hpp"

namespace {

using namespace repo_support;
using db::LibraryFilters;

std::set<std::string> schema(Database& db) {
    std::set<std::string> out;
    for (auto& row : db_support::rows(db, "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_schema"))
        out.insert(std::move(row));
    return out;
}

// Every list field and switch of the filters at once.
LibraryFilters every_field() {
    const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";
    LibraryFilters f;
    f.kinds = {WorkKind::Movie};
    f.category_ids = {CategoryId(*Uuid::try_parse(id))};
    f.genre_ids = {GenreId(*Uuid::try_parse(id))};
    f.production_countries = {"FR"};
    f.original_languages = {"fr", "*"};
    f.tag_ids = {TagId(*Uuid::try_parse(id)), TagId(*Uuid::try_parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d"))};
    f.watch_states = {WatchState::Unseen};
    f.source_states = {SourceState::Matched, SourceState::Unmatched};
    f.stars = {3};
    f.ownerships = {Ownership::Owned};
    f.mediums = {"DVD"};
    f.resolutions = {"2160p"};
    f.dynamic_ranges = {DynamicRange::Hdr10};
    f.three_d = true;
    f.audio_languages = {"fr"};
    f.object_audio_formats = {"Atmos"};
    f.subtitle_languages = {"en"};
    f.contents = {EditionContent::SingleWork, EditionContent::SeveralWorks};
    f.watchlist = true;
    return f;
}

TEST(LibraryQueryPlans, NoFilterIsASubqueryRunOncePerWorkOrEdition) {
    Database db = library();
    const auto conditions = db::filters::work_conditions(every_field());
    std::string sql = "EXPLAIN QUERY PLAN SELECT w.rowid FROM work w WHERE w.deleted_at IS NULL AND +w.parent_id IS NULL";
    for (const auto& c : conditions.conditions) sql += " AND " + c;
    auto plan = db.prepare(sql);
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_TRUE(db::filters::bind_params(*plan, conditions.params));
    std::vector<std::string> steps;
    while (*plan->step()) steps.push_back(*plan->text(3));
    ASSERT_FALSE(steps.empty());
    for (const auto& step : steps) EXPECT_EQ(step.find("CORRELATED"), std::string::npos) << step;
}

TEST(LibraryQueryPlans, ClosingAfterTheQueriesAddsOnlySqliteStatistics) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    std::set<std::string> before;
    {
        auto db = db::open(file);
        ASSERT_TRUE(db) << db.error().message();
        ASSERT_TRUE(db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                             " INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at)"
                             " SELECT printf('01000000-0000-7000-8000-%012d', i), 'movie', 'T' || i, 't' || i,"
                             " 1950 + i % 70, i, i FROM n"));
        before = schema(*db);
        for (int sort = 0; sort < 4; ++sort) {
            db::LibraryQuery q;
            q.sort = static_cast<LibrarySort>(sort);
            q.filters.year_from = 1990;
            ASSERT_TRUE(db::library_repo::library_ids(*db, q));
        }
        ASSERT_TRUE(db::library_repo::library_facets(*db, {}));
    }
    auto db = db::open(file);
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_EQ(*db::schema_version(*db), db::kSchemaVersion);
    std::set<std::string> after = schema(*db);
    std::erase_if(after, [](const std::string& o) { return o.starts_with("table sqlite_stat"); });
    EXPECT_EQ(after, before);
    EXPECT_EQ(db_support::rows(*db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// Counts the passes that read every work's order values (the order made afresh, or a language added).
struct KeyPasses {
    explicit KeyPasses(Database& db) : db(db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &note, this); }
    ~KeyPasses() { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); }
    static int note(unsigned, void* self, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).find("FROM work w NOT INDEXED") != std::string_view::npos)
            ++static_cast<KeyPasses*>(self)->count;
        return 0;
    }
    Database& db;
    int count = 0;
};

TEST(KeptWorkOrder, FollowsThisConnectionsWritesAndIsMadeAfreshAfterOthers) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    auto db = db::open(file);
    auto other = db::open(file);
    // Never writes: every write by the others makes its order afresh. (Opening a connection
    // writes, so all are opened first.)
    auto reference = db::open(file);
    ASSERT_TRUE(db && other && reference);
    // 80 works in 4 years and 2 ratings, every fifth with a French title of its own.
    ASSERT_TRUE(db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80)"
                         " INSERT INTO work (id, kind, original_title, sort_title, year, personal_rating, created_at,"
                         " updated_at, root_id) SELECT printf('01000000-0000-7000-8000-%012d', i), 'movie', 'T' || i,"
                         " 't' || (i * 7 % 80), 1990 + i % 4, 2 + i % 2 * 6, i, i, printf('01000000-0000-7000-8000-%012d', i)"
                         " FROM n"));
    ASSERT_TRUE(db->exec("INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
                         " SELECT 'title-' || rowid, id, 'F', 'f' || (rowid * 3 % 80), 'localized', 'fr', 0"
                         " FROM work WHERE rowid % 5 = 0"));
    const std::string w7 = "01000000-0000-7000-8000-000000000007";
    const std::string w10 = "01000000-0000-7000-8000-000000000010";

    // Every sort, direction and title language, through the kept order and through the reference
    // connection; the count of passes that read every work again.
    auto check = [&](const std::string& step) -> int {
        KeyPasses passes(*db);
        auto& fresh = reference;
        for (const char* language : {"en", "fr"})
            for (int sort = 0; sort < 4; ++sort)
                for (bool descending : {false, true}) {
                    db::LibraryQuery q;
                    q.sort = static_cast<LibrarySort>(sort);
                    q.descending = descending;
                    q.title_language = language;
                    auto kept = db::library_repo::library_ids(*db, q);
                    auto made = db::library_repo::library_ids(*fresh, q);
                    EXPECT_TRUE(kept && made) << step;
                    if (!kept || !made) return -1;
                    EXPECT_EQ(*kept, *made) << step << ", sort " << sort << (descending ? " desc " : " ") << language;
                }
        return passes.count;
    };
    check("first read");
    EXPECT_EQ(check("nothing written"), 0);

    struct Case {
        const char* step;
        std::string sql;
        bool by_other;
        bool afresh; // the order is read again from every work rather than moved to follow
    };
    const std::string w99 = "01000000-0000-7000-8000-000000000099";
    const std::string add_w99 = "INSERT INTO work (id, kind, original_title, sort_title, created_at, updated_at, root_id)"
                                " VALUES ('" + w99 + "', 'movie', 'New', 'b', 0, 0, '" + w99 + "')";
    std::string many_writes = "BEGIN;";
    for (int i = 0; i < 30; ++i) many_writes += "UPDATE work SET updated_at = updated_at + 1;";
    many_writes += "COMMIT";
    const Case cases[] = {
        {"a work's update time", "UPDATE work SET updated_at = updated_at + 1 WHERE id = '" + w7 + "'", false, false},
        {"a viewing added", "INSERT INTO viewing (id, work_id, position) VALUES ('v-1', '" + w7 + "', 0)", false, false},
        {"liked and notes", "UPDATE work SET liked = 1, notes = 'n' WHERE rowid <= 10", false, false},
        {"a value set to what it was", "UPDATE work SET year = year, sort_title = sort_title WHERE rowid <= 20", false, false},
        {"a year", "UPDATE work SET year = 1800 WHERE id = '" + w7 + "'", false, false},
        {"a rating removed", "UPDATE work SET personal_rating = NULL WHERE id = '" + w7 + "'", false, false},
        {"a date added", "UPDATE work SET created_at = 100 WHERE id = '" + w10 + "'", false, false},
        {"a sort title", "UPDATE work SET sort_title = 'a' WHERE id = '" + w10 + "'", false, false},
        {"an own sort key", "UPDATE work SET sort_as_key = 'zz' WHERE id = '" + w7 + "'", false, false},
        {"the main title chosen", "UPDATE work SET main_title = 'title-10' WHERE id = '" + w10 + "'", false, false},
        {"a French title's sort title", "UPDATE work_title SET sort_title = '0' WHERE id = 'title-5'", false, false},
        {"a French title added",
         "INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
         " VALUES ('title-x', '" + w7 + "', 'F', '00', 'localized', 'fr', 0)", false, false},
        {"a French title moved to another work", "UPDATE work_title SET work_id = '" + w10 + "' WHERE id = 'title-x'",
         false, false},
        {"a French title removed", "DELETE FROM work_title WHERE id = 'title-15'", false, false},
        {"a French title replaced by one of another work",
         "INSERT OR REPLACE INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
         " VALUES ('title-20', '" + w7 + "', 'F', '000', 'localized', 'fr', 0)", false, false},
        {"outside the collection", "UPDATE work SET outside_collection = 1 WHERE id = '" + w7 + "'", false, false},
        {"deleted", "UPDATE work SET deleted_at = 1 WHERE id = '" + w10 + "'", false, false},
        {"restored", "UPDATE work SET deleted_at = NULL WHERE id = '" + w10 + "'", false, false},
        {"a work added", add_w99, false, false},
        {"a work removed", "DELETE FROM work WHERE id = '" + w99 + "'", false, false},
        {"a work added below the last rowid",
         "INSERT INTO work (rowid, id, kind, original_title, sort_title, created_at, updated_at, root_id) VALUES"
         " (0, '" + w99 + "', 'movie', 'New', 'b', 0, 0, '" + w99 + "')", false, true},
        {"a work replaced by an insert of another row with its id",
         "INSERT OR REPLACE INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id)"
         " VALUES ('" + w99 + "', 'movie', 'Newer', 'c', 1999, 0, 0, '" + w99 + "')", false, false},
        {"every work touched", "UPDATE work SET updated_at = updated_at + 1", false, false},
        {"an update time by the other connection", "UPDATE work SET updated_at = 5 WHERE id = '" + w7 + "'", true, true},
        {"a year by the other connection", "UPDATE work SET year = 2000 WHERE id = '" + w10 + "'", true, true},
        {"more works written than are noted", many_writes, false, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE((c.by_other ? *other : *db).exec(c.sql)) << c.step;
        const int passes = check(c.step);
        if (c.afresh) EXPECT_GT(passes, 0) << c.step;
        else EXPECT_EQ(passes, 0) << c.step;
        EXPECT_EQ(check(std::string(c.step) + ", read again"), 0) << c.step;
    }

    // A year changed inside a transaction, read there, then rolled back.
    ASSERT_TRUE(db->exec("BEGIN"));
    ASSERT_TRUE(db->exec("UPDATE work SET year = 1700 WHERE id = '" + w10 + "'"));
    {
        db::LibraryQuery q;
        q.sort = LibrarySort::Year;
        q.title_language = "en";
        auto inside = db::library_repo::library_ids(*db, q);
        ASSERT_TRUE(inside);
        ASSERT_FALSE(inside->empty());
        EXPECT_EQ(inside->front().to_string(), w10) << "the year read inside the transaction";
    }
    ASSERT_TRUE(db->exec("ROLLBACK"));
    // the kept order was left as it was, and the rolled-back work is read again
    EXPECT_EQ(check("rolled back"), 0);
    // The same update time written inside a transaction that commits keeps the order.
    ASSERT_TRUE(db->exec("BEGIN; UPDATE work SET updated_at = 9 WHERE id = '" + w10 + "'; COMMIT"));
    EXPECT_EQ(check("committed update time"), 0);
}

} // namespace
