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
