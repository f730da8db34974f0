// What the library queries leave behind and how they are planned: set-wise filter conditions, and
// a connection that closes after them adding nothing but SQLite's own statistics to the file.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/db/library_repo.hpp"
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

} // namespace
