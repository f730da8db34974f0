// Import snapshots: one per work and source, replaced on a new save, read back through the record's
// stored form; a payload that no longer reads is no snapshot.
#include "catalog_core/db/import_snapshot_repo.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_support.hpp"
#include "sql_fixture.hpp"
#include "snapshot_record.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using namespace sql_fixture;
using snapshot_test::SourceWork;

namespace {

// kWork gets a row in SetUp. kNoWork differs from it in the last digit and is never inserted,
// which makes it the owner that does not exist.
const WorkId kWork = WorkId(*Uuid::try_parse("01900000-0000-7000-8000-000000000001"));
const WorkId kNoWork = WorkId(*Uuid::try_parse("01900000-0000-7000-8000-000000000009"));

// Each test starts with one work in the library, because a snapshot cannot be saved for a work
// that has no row. The work is its own root.
struct ImportSnapshots : MemoryLibrary {
    void SetUp() override {
        ASSERT_TRUE(db.exec("INSERT INTO work (id, kind, root_id, original_title, created_at, updated_at) VALUES ('" +
                            kWork.to_string() + "', 'movie', '" + kWork.to_string() + "', 'W', 1, 1)"));
    }
    // A failed read is recorded as a test failure here and then returned as nullopt, so a test
    // that expects nullopt cannot pass by way of a database error.
    std::optional<SourceWork> load(std::string_view provider) {
        auto r = import_repo::load_snapshot<SourceWork>(db, kWork, provider);
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : std::nullopt;
    }
};

} // namespace

TEST_F(ImportSnapshots, OneRowPerWorkAndSourceTheLastSaveWins) {
    ASSERT_TRUE(import_repo::save_snapshot(db, kWork, SourceWork{"tmdb", "First", {}}, 10));
    ASSERT_TRUE(import_repo::save_snapshot(db, kWork, SourceWork{"tmdb", "Second", {"2001"}}, 20));
    ASSERT_TRUE(import_repo::save_snapshot(db, kWork, SourceWork{"ext.films", "Other", {}}, 30));
    // The stored rows are read directly, without load, to pin the payload text itself. The save at
    // 20 replaced both the time and the payload of the one at 10, and an empty releases list is
    // still written out.
    EXPECT_EQ(rows(db, "SELECT provider, fetched_at, payload FROM import_snapshot ORDER BY provider"),
              (Rows{"ext.films|30|{\"source\":\"ext.films\",\"title\":\"Other\",\"releases\":[]}",
                    "tmdb|20|{\"source\":\"tmdb\",\"title\":\"Second\",\"releases\":[\"2001\"]}"}));
    EXPECT_EQ(load("tmdb"), (SourceWork{"tmdb", "Second", {"2001"}}));
    EXPECT_EQ(load("ext.films")->title, "Other");
    EXPECT_EQ(load("TMDB"), std::nullopt) << "the provider is compared byte for byte";
    EXPECT_EQ(load("none"), std::nullopt);
}

TEST_F(ImportSnapshots, PayloadsAreReadThroughTheStoredForm) {
    struct Case {
        std::string payload;
        std::optional<SourceWork> loaded;
    };
    // An older payload may call the title "name" and lack releases, which then read as an empty
    // list. Text after the closing brace, text that is not JSON and a missing source each give no
    // snapshot.
    const std::vector<Case> cases = {
        {R"({"source":"tmdb","title":"Now","releases":["1999"]})", SourceWork{"tmdb", "Now", {"1999"}}},
        {R"({"source":"tmdb","name":"Older"})", SourceWork{"tmdb", "Older", {}}},
        {R"({"source":"tmdb","title":"Now"} trailing)", std::nullopt},
        {"not json", std::nullopt},
        {R"({"title":"No source"})", std::nullopt},
    };
    for (const auto& c : cases) {
        // save_payload takes the text as it is, so even unreadable text reaches the table. A row
        // exists after each save, so a nullopt below comes from the payload and not from a missing
        // row.
        ASSERT_TRUE(import_repo::save_payload(db, kWork, "tmdb", c.payload, 1));
        EXPECT_EQ(load("tmdb"), c.loaded) << c.payload;
    }
}

TEST_F(ImportSnapshots, SnapshotsGoWithTheWorkRowNotWithItsSoftDeletion) {
    ASSERT_TRUE(import_repo::save_snapshot(db, kWork, SourceWork{"tmdb", "T", {}}, 10));
    // Setting deleted_at keeps the work row, and the snapshot stays with it. The DELETE further
    // down removes the row itself, and the count drops to 0 without a statement on
    // import_snapshot.
    ASSERT_TRUE(db.exec("UPDATE work SET deleted_at = 5"));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM import_snapshot"), 1);
    ASSERT_TRUE(db.exec("DELETE FROM work"));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM import_snapshot"), 0);

    // A save for an unknown work must come back as an error with the code "db", not as a silent
    // success.
    auto orphan = import_repo::save_snapshot(db, kNoWork, SourceWork{"tmdb", "T", {}}, 10);
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().code(), "db");
}
