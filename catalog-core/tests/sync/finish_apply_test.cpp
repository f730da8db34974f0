/*
 * Checks that finish_apply follows a chain of merges to its end, moving links and child rows
 * there, and empties the session's lists of pending work.
 */
#include "catalog_core/catalog/sync/finish_apply.hpp"

#include <gtest/gtest.h>

#include "round_support.hpp"

namespace {

using namespace catalog_core;
using db_support::rows;
using round_support::Library;
using sync_fixture::sql;
using sync_repo::UnitKind;
using Lines = std::vector<std::string>;

TEST(FinishApply, ChainedMergesEndAtTheLastSurvivor) {
    Library lib("aaaaaaaaaaaa");
    sql(lib.db, sync_fixture::kLibrary);
    sql(lib.db, "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g-c', 'Drama', 1, 1), ('g-a', 'Drame', 1, 1);"
                "INSERT INTO work_genre (work_id, genre_id, position) VALUES ('w1', 'g-a', 0);");
    ASSERT_TRUE(lib.db.exec("BEGIN"));
    // Has to follow BEGIN, because SQLite drops this setting when a transaction ends.
    ASSERT_TRUE(lib.db.exec("PRAGMA defer_foreign_keys = ON"));
    sync::ApplySession session{*sync::SyncSession::open(lib.db, lib.device, round_support::kStart)};
    const sync_repo::UnitRows a_rows{
        {"genre_alias", {{R"(["g-a","Dramatic",null,null])", {{"genre_id", "g-a"}, {"name", "Dramatic"}, {"source", nullptr}, {"value", nullptr}}}}}};
    // g-a goes into g-b and g-b into g-c. No genre g-b exists here, so stopping after one step
    // would leave w1 with a dangling link.
    session.merges = {sync::MergeRecord{"g-a", "g-b", a_rows, UnitKind::Genre},
                      sync::MergeRecord{"g-b", "g-c", {}, UnitKind::Genre}};
    session.touched_works = {"w1", "not a uuid"};
    // work_genre still names g-a at this point. The deferred check allows that until COMMIT, by
    // which time finish_apply has moved the link.
    sql(lib.db, "DELETE FROM genre WHERE id = 'g-a'");
    auto done = sync::finish_apply(session);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_TRUE(session.merges.empty());
    EXPECT_TRUE(session.touched_works.empty());
    EXPECT_EQ(rows(lib.db, "SELECT work_id, genre_id FROM work_genre"), Lines{"w1|g-c"});
    EXPECT_EQ(rows(lib.db, "SELECT genre_id, name FROM genre_alias"), Lines{"g-c|Dramatic"});
    ASSERT_TRUE(lib.db.exec("COMMIT"));
    lib.expect_consistent();
}

} // namespace
