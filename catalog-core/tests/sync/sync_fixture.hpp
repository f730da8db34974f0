#pragma once
// A migrated catalogue file in a temporary folder, with a small library of two works and one
// edition (discs, files and their Through rows) for the sync tests.
#include <string>

#include <gtest/gtest.h>

#include "../db/db_support.hpp"
#include "../db/temp_dir.hpp"
#include "catalog_core/db/open.hpp"

namespace sync_fixture {

using catalog_core::db::Database;

inline constexpr const char* kLibrary = R"sql(
INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES
    ('w1', 'movie', 'Alien', 1, 1), ('w2', 'movie', 'Heat', 1, 1);
INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e1', 'DVD', 'physical', 1, 1);
INSERT INTO disc (id, edition_id, position) VALUES ('d1', 'e1', 0), ('d2', 'e1', 1);
INSERT INTO disc_content (disc_id, work_id, position) VALUES ('d1', 'w1', 0), ('d2', 'w2', 0);
INSERT INTO media_file (id, edition_id, position, size_bytes) VALUES ('f1', 'e1', 0, 4700000000);
INSERT INTO file_hash (file_id, algorithm, value) VALUES ('f1', 'sha1', 'abc');
INSERT INTO source_link (id, file_id, url, position) VALUES ('s1', 'f1', 'https://example.org/a', 0);
)sql";

// `works` works with titles, credits, positional external ids and tags, and an edition for every two
// of them with a disc, its contents and a file with its hash; plus works whose ids sort differently
// as bytes than as letters ('Wz' before 'wa', 'é1' after every ASCII id), and one deleted work.
inline std::string many_units(int works) {
    const std::string n = "(WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                          std::to_string(works) + ") SELECT n, printf('w%03d', n) AS w, printf('e%03d', (n + 1) / 2) AS e FROM c)";
    return R"sql(
INSERT INTO person (id, name, created_at, updated_at) VALUES ('p0', 'Ann', 1, 1), ('p1', 'Bo "B"', 1, 1), ('p2', 'Cé', 1, 1);
INSERT INTO tag (id, name, created_at, updated_at) VALUES ('g1', 'Seen', 1, 1);
INSERT INTO work (id, kind, original_title, year, notes, created_at, updated_at)
    SELECT w, 'movie', 'Title ' || n || ' "quoted" é' || char(9), 1900 + n, CASE WHEN n % 2 THEN 'note ' || n END, 1, 1 FROM )sql" +
           n + R"sql(;
INSERT INTO work (id, kind, original_title, created_at, updated_at, deleted_at) VALUES
    ('Wz', 'movie', 'Upper', 1, 1, NULL), ('wa', 'movie', 'Lower', 1, 1, NULL), ('é1', 'movie', 'Accent', 1, 1, NULL),
    ('w000', 'movie', 'Gone', 1, 1, 5);
INSERT INTO work_title (id, work_id, title, kind, position) SELECT 't' || w, w, 'Alt ' || n, 'alternative', 0 FROM )sql" +
           n + R"sql( WHERE n % 3 <> 1;
INSERT INTO work_title (id, work_id, title, kind, position) VALUES ('tWz', 'Wz', 'U', 'localized', 0), ('té1', 'é1', 'A', 'localized', 0);
INSERT INTO credit (id, work_id, person_id, role, position) SELECT 'c' || w, w, 'p' || (n % 3), 'cast', n FROM )sql" +
           n + R"sql(;
INSERT INTO external_id (work_id, position, provider, value) SELECT w, 0, 'imdb', 'tt' || n FROM )sql" + n + R"sql(;
INSERT INTO external_id (work_id, position, provider, value) SELECT w, 1, 'other', 'x' || n FROM )sql" + n + R"sql( WHERE n % 2 = 0;
INSERT INTO work_tag (work_id, tag_id) SELECT w, 'g1' FROM )sql" + n + R"sql( WHERE n % 4 = 0;
INSERT INTO edition (id, medium, nature, created_at, updated_at) SELECT DISTINCT e, 'DVD', 'physical', 1, 1 FROM )sql" +
           n + R"sql(;
INSERT INTO disc (id, edition_id, position) SELECT DISTINCT 'd' || e, e, 0 FROM )sql" + n + R"sql(;
INSERT INTO disc_content (disc_id, work_id, position) SELECT 'd' || e, w, n % 2 FROM )sql" + n + R"sql(;
INSERT INTO media_file (id, edition_id, position, size_bytes) SELECT DISTINCT 'f' || e, e, 0, 4700000000 FROM )sql" +
           n + R"sql(;
INSERT INTO file_hash (file_id, algorithm, value) SELECT DISTINCT 'f' || e, 'sha1', 'h' || e FROM )sql" + n + R"sql(;
)sql";
}

inline Database open_db(const TempDir& dir, const char* name = "catalog.db") {
    auto db = catalog_core::db::open(dir.path() / name);
    EXPECT_TRUE(db) << db.error().message();
    return std::move(*db);
}

inline void sql(Database& db, const std::string& script) {
    auto r = db.exec(script);
    ASSERT_TRUE(r) << script << ": " << r.error().message();
}

} // namespace sync_fixture
