// What the library queries leave behind and how they are planned: set-wise filter conditions, a
// connection that closes after them adding nothing but SQLite's own statistics to the file, and
// the kept order of the works moved to follow this connection's writes.
#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/search.hpp"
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

// Every sort in both directions in the title language, while `each` says to go on; false if it stopped.
template <class Each>
bool each_order(const char* language, Each&& each) {
    for (int sort = 0; sort < 4; ++sort)
        for (bool descending : {false, true}) {
            db::LibraryQuery q;
            q.sort = static_cast<LibrarySort>(sort);
            q.descending = descending;
            q.title_language = language;
            if (!each(q)) return false;
        }
    return true;
}

// Counts the statements the connection runs that hold a text.
struct StatementsWith {
    StatementsWith(Database& db, std::string_view text) : db(db), text(text) {
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &note, this);
    }
    ~StatementsWith() { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); }
    static int note(unsigned, void* self, void* statement, void*) {
        auto* counter = static_cast<StatementsWith*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).find(counter->text) != std::string_view::npos) ++counter->count;
        return 0;
    }
    Database& db;
    std::string_view text;
    int count = 0;
};

// Counts the statements holding `text` that `db` runs and that every connection opened while it
// lives runs (the readers of a first reading).
struct ReadsAnywhere {
    ReadsAnywhere(Database& db, std::string text) : db(db) {
        sought = std::move(text);
        count = 0;
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &note, nullptr);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_open));
    }
    ~ReadsAnywhere() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_open));
        sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    }
    static int note(unsigned, void*, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).find(sought) != std::string_view::npos) ++count;
        return 0;
    }
    static int on_open(sqlite3* opened, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(opened, SQLITE_TRACE_STMT, &note, nullptr);
        return SQLITE_OK;
    }
    Database& db;
    static inline std::string sought;
    static inline std::atomic<int> count{0};
};

// Counts the passes that read every work's order values (the order made afresh, or a language added).
struct KeyPasses : StatementsWith {
    explicit KeyPasses(Database& db) : StatementsWith(db, "FROM work w NOT INDEXED") {}
};

TEST(KeptWorkOrder, SortingInPartsAtOnceGivesTheOrderOfOneSort) {
    // a few keys shared by many items, told apart by their number; sizes about the length at which
    // a vector is sorted in parts, in as many parts as the threads allow
    struct Item {
        int key;
        int number;
        bool operator==(const Item&) const = default;
    };
    const auto less = [](const Item& a, const Item& b) { return a.key != b.key ? a.key < b.key : a.number < b.number; };
    struct Case {
        std::size_t size;
        std::size_t threads;
    };
    const Case cases[] = {{0, 8}, {1, 8}, {16383, 8}, {16384, 2}, {16384, 8}, {16385, 3}, {40000, 4}, {70001, 8}, {70001, 1}};
    std::mt19937 rng(77u);
    for (const auto& c : cases) {
        std::vector<Item> items;
        for (std::size_t i = 0; i < c.size; ++i)
            items.push_back({static_cast<int>(rng() % 13), static_cast<int>(rng() % 1000000)});
        auto expected = items;
        std::sort(expected.begin(), expected.end(), less);
        db::library_cache::sort_at_once(items, less, c.threads);
        EXPECT_TRUE(items == expected) << c.size << " items on " << c.threads << " threads";
    }
}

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
        for (const char* language : {"en", "fr"}) {
            const bool read = each_order(language, [&](const db::LibraryQuery& q) {
                auto kept = db::library_repo::library_ids(*db, q);
                auto made = db::library_repo::library_ids(*fresh, q);
                EXPECT_TRUE(kept && made) << step;
                if (!kept || !made) return false;
                EXPECT_EQ(*kept, *made) << step << ", sort " << static_cast<int>(q.sort)
                                        << (q.descending ? " desc " : " ") << language;
                return true;
            });
            if (!read) return -1;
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


// The listing's statement itself, ordered by SQL: what every way of answering must agree with.
std::vector<WorkId> listed_by_sql(Database& db, const db::LibraryQuery& q) {
    const auto match = q.search ? search::fts_prefix_query(*q.search) : std::nullopt;
    LibraryFilters f = q.filters;
    if (match) f.outside_collection = true;
    const auto conditions = db::filters::work_conditions(f);
    std::string sql = "SELECT w.id FROM work w ";
    if (match)
        sql += "JOIN (SELECT d.work_id FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
               " WHERE work_search MATCH :search) m ON m.work_id = w.id";
    sql += " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL";
    for (const auto& c : conditions.conditions) sql += " AND " + c;
    sql += std::string(" ORDER BY ") + (f.outside_collection ? "w.outside_collection, " : "") +
           db::library_repo::work_order(q.sort, q.descending);
    auto s = db.prepare(sql);
    EXPECT_TRUE(s) << s.error().message();
    std::vector<WorkId> out;
    if (!s) return out;
    if (sqlite3_bind_parameter_index(s->handle(), ":lang") != 0) EXPECT_TRUE(s->bind(":lang", q.title_language));
    if (match) EXPECT_TRUE(s->bind(":search", *match));
    EXPECT_TRUE(db::filters::bind_params(*s, conditions.params));
    while (*s->step()) out.push_back(WorkId(*Uuid::try_parse(*s->text(0))));
    return out;
}

// A first call with a narrow selection orders just the works it selects; a connection that keeps
// the order of every work sorts a handful by themselves and walks the whole order for more. All
// of them give the statement's order, whatever ties, missing years and ratings, title languages
// and works outside the collection there are.
TEST(KeptWorkOrder, EveryWayOfOrderingASelectionGivesTheStatementsOrder) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    auto kept = db::open(file);
    // Asked only for narrow selections, never keeps an order. (Opening a connection writes, which
    // would make the other's order afresh, so both are opened first.)
    auto first = db::open(file);
    ASSERT_TRUE(kept && first);
    // 400 works: sort titles in 10 values (3 alike in their first 8 bytes), years in 3 and missing for every fifth, ratings missing
    // for every fourth, dates added in 6, every ninth outside the collection, every eleventh with
    // its own key, main titles original, missing or naming a title row (every thirteenth one of
    // another work), a deleted work, and a series with a season.
    ASSERT_TRUE(kept->exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
        " INSERT INTO work (id, kind, original_title, sort_title, year, personal_rating, created_at, updated_at,"
        " root_id, outside_collection, sort_as_key, main_title, deleted_at)"
        " SELECT printf('01000000-0000-7000-8000-%012d', i), CASE WHEN i = 7 THEN 'series' ELSE 'movie' END,"
        " 'T' || i, CASE WHEN i % 8 = 0 THEN 'long prefix ' || (i % 3) ELSE 't' || (i % 7) END, CASE WHEN i % 5 = 0 THEN NULL ELSE 1990 + i % 3 END,"
        " CASE WHEN i % 4 = 0 THEN NULL ELSE 1 + i % 3 END, i % 6, 0, printf('01000000-0000-7000-8000-%012d', i),"
        " i % 9 = 0, CASE WHEN i % 11 = 0 THEN 'k' END,"
        " CASE i % 3 WHEN 0 THEN 'original' WHEN 1 THEN NULL ELSE 'main-' || (i + (i % 13 = 2)) END,"
        " CASE WHEN i = 50 THEN 1 END FROM n;"
        "INSERT INTO work (id, kind, parent_id, original_title, sort_title, created_at, updated_at, root_id)"
        " VALUES ('01000000-0000-7000-8000-000000000999', 'season', '01000000-0000-7000-8000-000000000007',"
        " 'Season', 's', 0, 0, '01000000-0000-7000-8000-000000000007');"
        // titles: the main title rows, French titles at positions 1, 0 and 2 (two at 0 for every
        // seventeenth), an English one for every sixth
        "INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
        " SELECT 'main-' || rowid, id, 'M', 'm' || (rowid % 5), 'alternative', NULL, 2 FROM work WHERE rowid % 3 = 2"
        " UNION ALL SELECT 'fr1-' || rowid, id, 'F', 'f' || (rowid % 4), 'localized', 'fr', 1 FROM work WHERE rowid % 2 = 0"
        " UNION ALL SELECT 'fr0-' || rowid, id, 'F', 'a', 'localized', 'fr', 0 FROM work WHERE rowid % 10 = 0"
        " UNION ALL SELECT 'tie1-' || rowid, id, 'F', 'x1', 'localized', 'fr', 0 FROM work WHERE rowid % 17 = 0"
        " UNION ALL SELECT 'tie2-' || rowid, id, 'F', 'x2', 'localized', 'fr', 0 FROM work WHERE rowid % 17 = 0"
        " UNION ALL SELECT 'en-' || rowid, id, 'E', 'e', 'localized', 'en', 0 FROM work WHERE rowid % 6 = 1"
        " UNION ALL SELECT 'fr2-' || rowid, id, 'F', 'u', 'localized', 'fr', 2 FROM work WHERE rowid % 10 = 0;"
        // search entries: "alpha" on every fourth work, "bravo" on every twenty-fifth (the deleted
        // one too) and on the season, "charlie" on every ninety-seventh
        "INSERT INTO work_search_doc (doc_id, work_id) SELECT rowid, id FROM work;"
        "INSERT INTO work_search (rowid, content, publishers) SELECT rowid,"
        " CASE WHEN rowid % 4 = 0 THEN 'alpha ' ELSE '' END || CASE WHEN rowid % 97 = 0 THEN 'charlie ' ELSE '' END"
        " || CASE WHEN rowid % 25 = 0 OR rowid = 401 THEN 'bravo' ELSE 'zulu' END,"
        " '' FROM work"));

    struct Selection {
        const char* name;
        std::optional<std::string> search;
        LibraryFilters filters;
    };
    LibraryFilters years;
    years.year_from = 1991;
    LibraryFilters outside;
    outside.outside_collection = true;
    const Selection selections[] = {
        {"a search of a handful", "charlie", {}},
        {"a search of a few", "bravo", {}},
        {"a search of many", "alpha", {}},
        {"a filter", std::nullopt, years},
        {"a filter and a search", "alpha", years},
        {"outside works and a search of a few", "bravo", outside},
        {"a filter and a search of a handful", "charlie", years},
        {"outside works", std::nullopt, outside},
        {"everything", std::nullopt, {}},
    };
    KeyPasses first_passes(*first);
    for (const char* language : {"", "en", "fr"}) {
        // the kept connection keeps the order of every work in the language first
        db::LibraryQuery whole;
        whole.title_language = language;
        ASSERT_TRUE(db::library_repo::library_ids(*kept, whole));
        KeyPasses kept_passes(*kept);
        for (const auto& sel : selections)
            each_order(language, [&](db::LibraryQuery q) {
                q.search = sel.search;
                q.filters = sel.filters;
                const std::string what = std::string(sel.name) + ", sort " + std::to_string(static_cast<int>(q.sort)) +
                                         (q.descending ? " desc, '" : ", '") + language + "'";
                const auto expected = listed_by_sql(*kept, q);
                EXPECT_FALSE(expected.empty()) << what;
                if (sel.search || !(sel.filters == outside || sel.filters == LibraryFilters{})) {
                    auto narrow = db::library_repo::library_ids(*first, q);
                    EXPECT_TRUE(narrow) << what << ": " << narrow.error().message();
                    if (narrow) EXPECT_EQ(*narrow, expected) << what << ", nothing kept";
                }
                auto from_kept = db::library_repo::library_ids(*kept, q);
                EXPECT_TRUE(from_kept) << what << ": " << from_kept.error().message();
                if (from_kept) EXPECT_EQ(*from_kept, expected) << what << ", kept order";
                return true;
            });
        EXPECT_EQ(kept_passes.count, 0) << "the kept order was made again, '" << language << "'";
    }
    EXPECT_EQ(first_passes.count, 0) << "the order of every work was made for a narrow selection";
}

// 700 works (every 50th deleted) and a season; words: "common" on all, "amber" on every seventh,
// "basalt" on every thirtieth and on the season, "cedar" on every hundredth; every ninth work's
// entry has a rowid of no work (`far` past its own), and two in nine that of another work.
std::string entries_library(int far) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700)"
           " INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id, deleted_at)"
           " SELECT printf('01000000-0000-7000-8000-%012d', i), 'movie', 'T' || i, 't' || (i % 13),"
           " 1990 + i % 4, i % 5, 0, printf('01000000-0000-7000-8000-%012d', i), CASE WHEN i % 50 = 0 THEN 1 END FROM n;"
           "INSERT INTO work (id, kind, parent_id, original_title, sort_title, created_at, updated_at, root_id)"
           " VALUES ('01000000-0000-7000-8000-000000000999', 'season', '01000000-0000-7000-8000-000000000007',"
           " 'Season', 's', 0, 0, '01000000-0000-7000-8000-000000000007');"
           "INSERT INTO work_search_doc (doc_id, work_id) SELECT CASE WHEN rowid % 9 = 0 THEN " + std::to_string(far) +
           " + rowid WHEN rowid % 9 = 3 THEN rowid + 3 WHEN rowid % 9 = 6 THEN rowid - 3 ELSE rowid END, id FROM work;"
           "INSERT INTO work_search (rowid, content, publishers) SELECT d.doc_id, 'common'"
           " || CASE WHEN w.rowid % 7 = 0 THEN ' amber' ELSE '' END"
           " || CASE WHEN w.rowid % 30 = 0 OR w.kind = 'season' THEN ' basalt' ELSE '' END"
           " || CASE WHEN w.rowid % 100 = 0 THEN ' cedar' ELSE '' END, ''"
           " FROM work w JOIN work_search_doc d ON d.work_id = w.id";
}

// Writes to the entries library: the first work deleted and the 200th's entry moved to it; the
// 304th work replaced by a row with its id, its entry (gone with the row) written again at the old
// row's rowid.
constexpr const char* kEntryMovedToAnotherWork =
    "DELETE FROM work_search_doc WHERE work_id = '01000000-0000-7000-8000-000000000001';"
    "UPDATE work_search_doc SET work_id = '01000000-0000-7000-8000-000000000001'"
    " WHERE work_id = '01000000-0000-7000-8000-000000000200'";
constexpr const char* kWorkReplacedEntryAtOldRowid =
    "INSERT OR REPLACE INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id)"
    " VALUES ('01000000-0000-7000-8000-000000000304', 'movie', 'T304', 'a first', 1980, 9, 0,"
    " '01000000-0000-7000-8000-000000000304');"
    "INSERT INTO work_search_doc (doc_id, work_id) VALUES (304, '01000000-0000-7000-8000-000000000304')";

// The search entries a kept order looks up search by search, or reads all at once when a search
// finds many it does not know, and those a connection keeping nothing reads with the works they
// find, give the statement's works whatever the entries' rowids: most
// those of their works, some another work's, some no work's, entries of a season, of a deleted
// work and of a work replaced by a row with its id, and entries written after the order was made.
TEST(KeptWorkOrder, SearchEntriesLookedUpOrReadAllGiveTheStatementsWorks) {
    TempDir dir;
    auto db = db::open(dir.path() / "catalog.db");
    // searches only, and so never keeps an order: it reads the works each search finds
    auto first = db::open(dir.path() / "catalog.db");
    ASSERT_TRUE(db && first);
    ASSERT_TRUE(db->exec(entries_library(10000)));
    ASSERT_TRUE(db::library_repo::library_ids(*db, {})); // the order of every work kept

    KeyPasses first_passes(*first);
    // each search alone and with a filter (the years 1992 and 1993 of four)
    LibraryFilters later;
    later.year_from = 1992;
    const LibraryFilters filters[] = {{}, later};
    const auto check = [&](const std::string& what, const std::vector<std::string>& searches, bool committed = true) {
        for (const auto& search : searches)
            for (const auto& filter : filters)
                each_order("", [&](db::LibraryQuery q) {
                    q.search = search;
                    q.filters = filter;
                    const auto expected = listed_by_sql(*db, q);
                    for (Database* on : {&*db, &*first}) {
                        if (on == &*first && !committed) continue;
                        auto ids = db::library_repo::library_ids(*on, q);
                        const std::string where = on == &*db ? ", kept order" : ", nothing kept";
                        EXPECT_TRUE(ids) << what << where << ", " << search << ": " << ids.error().message();
                        if (!ids) return false;
                        EXPECT_EQ(*ids, expected) << what << where << ", " << search << (filter == later ? ", from 1992" : "")
                                                  << ", sort " << static_cast<int>(q.sort);
                    }
                    return true;
                });
    };
    struct Step {
        const char* what;
        const char* write;
        std::vector<std::string> searches;
    };
    const Step steps[] = {
        {"entries looked up search by search", "", {"cedar", "basalt", "cedar", "amber"}},
        {"a work replaced by a row with its id",
         "INSERT OR REPLACE INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id)"
         " VALUES ('01000000-0000-7000-8000-000000000303', 'movie', 'T303', 'a first', 1980, 9, 0,"
         " '01000000-0000-7000-8000-000000000303');"
         "INSERT OR IGNORE INTO work_search_doc (doc_id, work_id) VALUES (5000, '01000000-0000-7000-8000-000000000303');"
         "INSERT INTO work_search (rowid, content, publishers) SELECT 5000, 'common basalt cedar', ''"
         " WHERE NOT EXISTS (SELECT 1 FROM work_search WHERE rowid = 5000)",
         {"cedar", "basalt"}},
        {"every entry read by a search of many", "", {"common", "amber", "cedar"}},
        {"a work and its entry added",
         "INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id)"
         " VALUES ('01000000-0000-7000-8000-000000000800', 'movie', 'T800', 'b', 1999, 3, 0,"
         " '01000000-0000-7000-8000-000000000800');"
         "INSERT INTO work_search_doc (doc_id, work_id) VALUES (20000, '01000000-0000-7000-8000-000000000800');"
         "INSERT INTO work_search (rowid, content, publishers) VALUES (20000, 'common cedar', '')",
         {"cedar", "amber", "common"}},
        {"a deleted work's entry moved to another work", kEntryMovedToAnotherWork, {"cedar", "common"}},
    };
    for (const auto& step : steps) {
        if (*step.write) ASSERT_TRUE(db->exec(step.write)) << step.what;
        check(step.what, step.searches);
    }
    // inside a transaction the order is made for the call, its entries looked up the same way
    ASSERT_TRUE(db->exec("BEGIN; UPDATE work SET year = 2001 WHERE rowid % 10 = 1"));
    check("inside a transaction", {"cedar", "basalt", "common"}, false);
    ASSERT_TRUE(db->exec("ROLLBACK"));
    check("after the transaction", {"amber"});
    EXPECT_EQ(first_passes.count, 0) << "the order of every work was made for a search";
}

// The search entries read ahead of the lock, in parts of rowids, and handed to the kept order give
// the statement's works without another read of the entries, whatever their rowids: most those of
// their works, some another work's, some no work's, a season's, a deleted work's, and a work's
// replaced by a row with its id. Handed after anything was written since the reading, by this
// connection or another, or inside a transaction, they are refused and the searches still answer
// as the statement does.
TEST(KeptWorkOrder, SearchEntriesReadAheadGiveTheStatementsWorks) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    auto db = db::open(file);
    auto other = db::open(file);
    ASSERT_TRUE(db && other);
    ASSERT_TRUE(db->exec(entries_library(1000)));

    const std::vector<std::string> searches = {"cedar", "basalt", "amber", "common"};
    const auto answers_right = [&](const std::string& what) {
        for (const auto& search : searches)
            each_order("", [&](db::LibraryQuery q) {
                q.search = search;
                auto ids = db::library_repo::library_ids(*db, q);
                EXPECT_TRUE(ids) << what << ", " << search << ": " << ids.error().message();
                if (!ids) return false;
                EXPECT_EQ(*ids, listed_by_sql(*db, q)) << what << ", " << search << ", sort " << static_cast<int>(q.sort);
                return true;
            });
    };
    enum class Meanwhile { Nothing, Written, OtherCommits, InTransaction };
    struct Case {
        const char* what;
        const char* before; // written before the order is kept
        bool followed;      // the kept order moved to follow that write rather than made afresh
        Meanwhile meanwhile;
        bool kept;
    };
    const Case cases[] = {
        {"entries read ahead", "", false, Meanwhile::Nothing, true},
        {"a year written meanwhile", "", false, Meanwhile::Written, false},
        {"another connection's commit meanwhile", "", false, Meanwhile::OtherCommits, false},
        {"handed inside a transaction", "", false, Meanwhile::InTransaction, false},
        // its entry, gone with the row replaced, written again at that row's rowid, which the order
        // keeps as no live work's
        {"a work replaced by a row with its id, then read ahead",
         kWorkReplacedEntryAtOldRowid, true, Meanwhile::Nothing, true},
        {"a deleted work's entry moved to another work, then read ahead",
         kEntryMovedToAnotherWork, true, Meanwhile::Nothing, true},
        // then every work of an order made afresh takes the entry of its rowid, and the others are of none
        {"every entry at its work's rowid, then read ahead",
         "DELETE FROM work_search_doc; DELETE FROM work_search;"
         "INSERT INTO work_search_doc (doc_id, work_id) SELECT rowid, id FROM work;"
         "INSERT INTO work_search (rowid, content, publishers) SELECT rowid, 'common'"
         " || CASE WHEN rowid % 7 = 0 THEN ' amber' ELSE '' END"
         " || CASE WHEN rowid % 30 = 0 OR kind = 'season' THEN ' basalt' ELSE '' END, '' FROM work",
         false, Meanwhile::Nothing, true},
    };
    int shift = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.before) ASSERT_TRUE(db->exec(c.before));
        // the order of the current state, made afresh or moved to follow, its entries not read
        if (!c.followed) ASSERT_TRUE(other->exec("UPDATE work SET updated_at = updated_at + 1 WHERE rowid = 2"));
        ASSERT_TRUE(db::library_repo::library_ids(*db, {}));
        ASSERT_FALSE(db::library_cache::search_entries_known(*db));
        auto ahead = db::kept_rows::Ahead::begin(*db, {{db::library_cache::search_entry_statements(), {}}});
        ASSERT_TRUE(ahead && *ahead) << (ahead ? "none" : ahead.error().message());
        ASSERT_TRUE((*ahead)->read());
        auto* rows = (*ahead)->claim(0);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->size(), db::library_cache::search_entry_statements().size());
        std::size_t entries = 0, parts = 0;
        for (const auto& part : *rows) entries += part.size(), parts += part.size() > 0;
        EXPECT_EQ(entries, std::stoul(db_support::rows(*db, "SELECT count(*) FROM work_search_doc").at(0)));
        EXPECT_GE(parts, 2u) << "the entries read in several parts";
        ++shift;
        const std::string year = "UPDATE work SET year = 1980 + " + std::to_string(shift % 7) + " WHERE rowid = 11";
        if (c.meanwhile == Meanwhile::Written) ASSERT_TRUE(db->exec(year));
        if (c.meanwhile == Meanwhile::OtherCommits) ASSERT_TRUE(other->exec(year));
        if (c.meanwhile == Meanwhile::InTransaction) ASSERT_TRUE(db->exec("BEGIN"));
        const auto kept = db::library_cache::keep_search_entries(*db, *rows, (*ahead)->stamp());
        ASSERT_TRUE(kept) << kept.error().message();
        EXPECT_EQ(*kept, c.kept);
        EXPECT_EQ(db::library_cache::search_entries_known(*db), c.kept);
        if (c.meanwhile == Meanwhile::InTransaction) ASSERT_TRUE(db->exec("ROLLBACK"));
        StatementsWith reads(*db, "FROM work_search_doc"); // the entries read to learn their works
        answers_right(c.what);
        if (c.kept) EXPECT_EQ(reads.count, 0) << "entries read again though they were handed";
    }

    // parts handed out of rowid order, or one part twice, are refused whole
    ASSERT_TRUE(other->exec("UPDATE work SET updated_at = updated_at + 1 WHERE rowid = 2"));
    ASSERT_TRUE(db::library_repo::library_ids(*db, {}));
    auto ahead = db::kept_rows::Ahead::begin(*db, {{db::library_cache::search_entry_statements(), {}}});
    ASSERT_TRUE(ahead && *ahead);
    ASSERT_TRUE((*ahead)->read());
    auto* rows = (*ahead)->claim(0);
    ASSERT_NE(rows, nullptr);
    std::vector<db::kept_rows::Rows> reversed(rows->rbegin(), rows->rend());
    std::vector<db::kept_rows::Rows> twice = {(*rows)[0], (*rows)[0]};
    for (const auto* wrong : {&reversed, &twice}) {
        EXPECT_FALSE(db::library_cache::keep_search_entries(*db, *wrong, (*ahead)->stamp()));
        EXPECT_FALSE(db::library_cache::search_entries_known(*db));
    }
    answers_right("entries refused for their order");
}

// Readers opened before the catalogue lock is taken read the state their reads begin in under it:
// what is written, committed elsewhere or added to the schema after they opened is read, what is
// committed after the begin is not; readers of another file are left out and others opened.
TEST(KeptRowsAhead, ReadersOpenedEarlierReadTheStateTheirReadsBeganIn) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    const auto stranger_file = dir.path() / "stranger.db";
    auto db = db::open(file);
    auto other = db::open(file);
    auto stranger = db::open(stranger_file);
    ASSERT_TRUE(db && other && stranger);
    ASSERT_TRUE(db->exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2)"));
    ASSERT_TRUE(stranger->exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (500)"));
    const std::string name = sqlite3_db_filename(db->handle(), "main");
    const std::string stranger_name = sqlite3_db_filename(stranger->handle(), "main");
    struct Case {
        const char* what;
        const char* meanwhile; // after the readers opened, before the begin
        bool by_other;
        bool of_stranger;
        const char* read; // the second statement of the reading
    };
    const Case cases[] = {
        {"written on the connection itself", "INSERT INTO t VALUES (10)", false, false, "SELECT count(*) FROM t"},
        {"committed by another connection", "INSERT INTO t VALUES (20)", true, false, "SELECT count(*) FROM t"},
        {"a table made by another connection", "CREATE TABLE u AS SELECT n * 2 AS m FROM t", true, false,
         "SELECT sum(m) FROM u"},
        {"readers of another file", "INSERT INTO t VALUES (30)", false, true, "SELECT count(*) FROM t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto readers = db::kept_rows::open_readers(c.of_stranger ? stranger_name : name, 4);
        ASSERT_EQ(readers.size(), 4u);
        ASSERT_TRUE((c.by_other ? *other : *db).exec(c.meanwhile));
        const std::vector<std::string> statements = {"SELECT sum(n) FROM t", c.read};
        const auto expected = std::vector<std::string>{db_support::rows(*db, statements[0]).at(0),
                                                       db_support::rows(*db, statements[1]).at(0)};
        auto ahead = db::kept_rows::Ahead::begin(*db, {{statements, {}}}, 4, std::move(readers));
        ASSERT_TRUE(ahead && *ahead) << (ahead ? "none" : ahead.error().message());
        // after the begin: not read
        ASSERT_TRUE(other->exec("INSERT INTO t VALUES (1000)"));
        ASSERT_TRUE((*ahead)->read());
        auto* rows = (*ahead)->claim(0);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const auto read = (*rows)[i].int64(0, 0);
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(std::to_string(*read), expected[i]) << statements[i];
        }
        ASSERT_TRUE(db->exec("DELETE FROM t WHERE n = 1000"));
    }
}

// A search that finds many entries the kept order does not know reads every entry at once, in
// rowid ranges, each once (on readers of its own and on the connection itself while they open),
// or, when the same reading was begun ahead and is still going, waits for it and takes its rows,
// reading none; either way the statement's works whatever the entries' rowids.
TEST(KeptWorkOrder, ASearchOfManyReadsEveryEntryAtOnceOrTakesTheReadingAhead) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    auto db = db::open(file);
    auto other = db::open(file);
    ASSERT_TRUE(db && other);
    ASSERT_TRUE(db->exec(entries_library(1000)));
    struct Case {
        const char* what;
        const char* before;
        bool ahead; // the reading begun ahead, read on another thread while the search waits
    };
    const Case cases[] = {
        {"read at once", "", false},
        {"taken from the reading ahead", "", true},
        {"a deleted work's entry moved to another work, read at once", kEntryMovedToAnotherWork, false},
        {"the same, taken from the reading ahead", "", true},
        {"a work replaced by a row with its id, read at once", kWorkReplacedEntryAtOldRowid, false},
        {"the same, taken from the reading ahead", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.before) ASSERT_TRUE(db->exec(c.before));
        // an order made afresh, its entries not known
        ASSERT_TRUE(other->exec("UPDATE work SET updated_at = updated_at + 1 WHERE rowid = 2"));
        ASSERT_TRUE(db::library_repo::library_ids(*db, {}));
        ASSERT_FALSE(db::library_cache::search_entries_known(*db));
        std::optional<db::kept_rows::Ahead> ahead;
        if (c.ahead) {
            auto begun = db::kept_rows::Ahead::begin(*db, {{db::library_cache::search_entry_statements(), {}}});
            ASSERT_TRUE(begun && *begun) << (begun ? "none" : begun.error().message());
            ahead = std::move(**begun);
        }
        db::LibraryQuery q;
        q.search = "common"; // every entry
        Result<std::vector<WorkId>> found = std::vector<WorkId>{};
        {
            std::thread reading;
            if (ahead) reading = std::thread([&] { EXPECT_TRUE(ahead->read()); });
            {
                ReadsAnywhere reads(*db, "FROM work_search_doc");
                found = db::library_repo::library_ids(*db, q);
                const auto ranges = static_cast<int>(db::library_cache::search_entry_statements().size());
                EXPECT_EQ(reads.count, ahead ? 0 : ranges) << "entries read again, or not at once";
            }
            if (reading.joinable()) reading.join();
        }
        ASSERT_TRUE(found) << found.error().message();
        if (ahead) EXPECT_EQ(ahead->claim(0), nullptr) << "the reading ahead not taken";
        EXPECT_TRUE(db::library_cache::search_entries_known(*db));
        EXPECT_EQ(*found, listed_by_sql(*db, q));
        StatementsWith reads(*db, "FROM work_search_doc");
        for (const auto& search : {"amber", "basalt", "cedar", "common"})
            each_order("", [&](db::LibraryQuery o) {
                o.search = search;
                auto ids = db::library_repo::library_ids(*db, o);
                EXPECT_TRUE(ids) << search << ": " << ids.error().message();
                if (!ids) return false;
                EXPECT_EQ(*ids, listed_by_sql(*db, o)) << search << ", sort " << static_cast<int>(o.sort);
                return true;
            });
        EXPECT_EQ(reads.count, 0) << "entries read again after a search read them all";
    }
}

} // namespace

// A connection's first order reads the works and their titles at once in ranges of rowids: with
// the rowids far apart both tables are read in several ranges, and every key and order is the
// listing statement's.
TEST(KeptWorkOrder, AFirstOrderReadInRowidRangesGivesTheStatementsOrder) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    {
        auto db = db::open(file);
        ASSERT_TRUE(db);
        // 300 works with own keys, main titles original, missing or naming a row, and French
        // titles at positions 1 and 0
        ASSERT_TRUE(db->exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
            " INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id,"
            " sort_as_key, main_title)"
            " SELECT printf('01000000-0000-7000-8000-%012d', i), 'movie', 'T' || i, 't' || (i % 7),"
            " CASE WHEN i % 5 = 0 THEN NULL ELSE 1990 + i % 3 END, i % 6, 0, printf('01000000-0000-7000-8000-%012d', i),"
            " CASE WHEN i % 11 = 0 THEN 'k' END, CASE i % 3 WHEN 0 THEN 'original' WHEN 1 THEN NULL ELSE 'main-' || i END"
            " FROM n;"
            "INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
            " SELECT 'main-' || rowid, id, 'M', 'm' || (rowid % 5), 'alternative', NULL, 2 FROM work WHERE rowid % 3 = 2"
            " UNION ALL SELECT 'fr1-' || rowid, id, 'F', 'f' || (rowid % 4), 'localized', 'fr', 1 FROM work WHERE rowid % 2 = 0"
            " UNION ALL SELECT 'fr0-' || rowid, id, 'F', 'a', 'localized', 'fr', 0 FROM work WHERE rowid % 10 = 0;"
            "UPDATE work SET rowid = rowid * 10007 + 1000000000;"
            "UPDATE work_title SET rowid = rowid * 10007 + 1000000000;"));
    }
    for (const char* language : {"", "fr"})
        each_order(language, [&](db::LibraryQuery q) {
            auto fresh = db::open(file);
            EXPECT_TRUE(fresh);
            if (!fresh) return false;
            const auto expected = listed_by_sql(*fresh, q);
            EXPECT_EQ(expected.size(), 300u);
            auto kept = db::library_repo::library_ids(*fresh, q);
            EXPECT_TRUE(kept) << kept.error().message();
            if (kept) EXPECT_EQ(*kept, expected) << "sort " << static_cast<int>(q.sort) << (q.descending ? " desc '" : " '")
                                                 << language << "'";
            return true;
        });
}

// Work ids written in other forms than the catalogue's (upper case, braces, no hyphens) sort by
// their texts, which is not the order of their bits beside ids in the catalogue's form; works alike
// in everything else are put in order by their ids alone, in a first order read in rowid ranges,
// in a language added later (with main titles that name title rows of such works), and after this
// connection rewrites an id in another form or adds a work with one.
TEST(KeptWorkOrder, WorkIdsInEveryFormSortAsTheirTexts) {
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    const std::vector<std::string>& forms = db_support::kIdForms;
    {
        auto db = db::open(file);
        ASSERT_TRUE(db);
        // each form 4 times (one digit apart) in 2 sort titles, every third form's works naming a
        // title row of their own as their main titles, and 31 works in the catalogue's form
        std::string script;
        for (std::size_t k = 0; k < forms.size(); ++k)
            for (int copy = 0; copy < 4; ++copy) {
                std::string id = forms[k];
                id[16] = static_cast<char>('1' + copy);
                script += "INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at,"
                          " root_id, main_title) VALUES ('" + id + "', 'movie', 'T', 't" + std::to_string(copy % 2) +
                          "', 2000, 5, 0, '" + id + "', " + (k % 3 == 0 ? "'main-" + id + "'" : "NULL") + ");";
                if (k % 3 == 0)
                    script += "INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
                              " VALUES ('main-" + id + "', '" + id + "', 'M', 't" + std::to_string(copy % 2) +
                              "', 'alternative', NULL, 2);";
            }
        script += "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 130)"
                  " INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id)"
                  " SELECT printf('0190000a-0000-7000-8000-%012d', i), 'movie', 'T', 't' || (i % 2), 2000, 5, 0,"
                  " printf('0190000a-0000-7000-8000-%012d', i) FROM n;"
                  "UPDATE work SET rowid = rowid * 10007 + 1000000000;";
        ASSERT_TRUE(db->exec(script));
    }
    auto kept = db::open(file);
    auto reference = db::open(file);
    ASSERT_TRUE(kept && reference);
    const auto compare = [&](const std::string& when) {
        for (const char* language : {"", "fr"})
            each_order(language, [&](db::LibraryQuery q) {
                const auto expected = listed_by_sql(*reference, q);
                auto from_kept = db::library_repo::library_ids(*kept, q);
                EXPECT_TRUE(from_kept) << when << ": " << from_kept.error().message();
                if (from_kept)
                    EXPECT_EQ(*from_kept, expected) << when << ", sort " << static_cast<int>(q.sort)
                                                    << (q.descending ? " desc '" : " '") << language << "'";
                return true;
            });
    };
    compare("made");
    KeyPasses passes(*kept);
    const std::string plain = "0190000a-0000-7000-8000-000000000101";
    ASSERT_TRUE(kept->exec("UPDATE work SET id = '0190000A-0000-7000-8000-000000000101', root_id = id WHERE id = '" +
                           plain + "'"));
    compare("an id rewritten in upper case");
    ASSERT_TRUE(kept->exec("UPDATE work SET id = '" + plain + "', root_id = id"
                           " WHERE id = '0190000A-0000-7000-8000-000000000101'"));
    compare("the id written back in the catalogue's form");
    ASSERT_TRUE(kept->exec("INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at,"
                           " root_id) VALUES ('{0190000a-0000-7000-8000-000000000001}', 'movie', 'T', 't0', 2000, 5, 0,"
                           " '{0190000a-0000-7000-8000-000000000001}')"));
    compare("a work added with braces");
    EXPECT_EQ(passes.count, 0) << "the kept order was made again rather than following the writes";
}
