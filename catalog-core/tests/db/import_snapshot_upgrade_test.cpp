// Snapshots stored before releases became a list read as source records once the schema is upgraded.
#include <gtest/gtest.h>

#include "catalog_core/db/import_snapshot_repo.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/domain/source/imported_work.hpp"

using namespace catalog_core;
using catalog_core::db::Database;

namespace {

// Kept as text because it is spliced into the SQL and bound as a parameter; it is parsed to a
// WorkId for the load at the end.
const char* const kWork = "018f0000-0000-7000-8000-0000000000aa";

TEST(ImportSnapshotUpgrade, OlderPayloadsWithOneReleaseReadAfterTheUpgrade) {
    struct Case {
        std::string provider;
        std::string payload;
        std::vector<ImportedRelease> releases; // none: no snapshot
        bool reads = true;
    };
    // A single release object becomes a list of one, here with its date and country and two unset
    // fields. A null release becomes an empty list and the snapshot still reads. A release without
    // a date, or text that is not JSON, leaves no snapshot.
    const std::vector<Case> cases = {
        {"tmdb", R"({"media":"tv","tmdbId":1399,"originalTitle":"GoT","release":{"date":"2011-04-17","country":"US"}})",
         {{"2011-04-17", std::string("US"), std::nullopt, std::nullopt}}},
        {"ext.wiki", R"({"source":"ext.wiki","id":"Q1","originalTitle":"M","release":null})", {}},
        {"ext.bad", R"({"source":"ext.bad","id":"Q1","originalTitle":"M","release":{"country":"US"}})", {}, false},
        {"ext.text", "not json {", {}, false},
    };
    auto db = Database::open_in_memory();
    ASSERT_TRUE(db);
    // The rows have to go in at schema 32, before the full migration below, because it is the
    // upgrade of stored payloads that is tested.
    ASSERT_TRUE(db::migrate_to(*db, 32));
    ASSERT_TRUE(db->exec(std::string("INSERT INTO work (id, kind, parent_id, original_title, created_at, updated_at) VALUES ('") +
                         kWork + "', 'series', NULL, 'GoT', 1, 1)"));
    for (const auto& c : cases) {
        auto insert = db->prepare("INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES (?1, ?2, 1, ?3)");
        ASSERT_TRUE(insert);
        ASSERT_TRUE(insert->execute({std::string(kWork), c.provider, c.payload}));
    }
    // The unreadable payloads are in the table by now, so this also shows that they do not stop
    // the migration.
    ASSERT_TRUE(db::migrate(*db));
    const WorkId work(*Uuid::parse(kWork));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        auto kept = db::import_repo::load_snapshot<ImportedWork>(*db, work, c.provider);
        ASSERT_TRUE(kept) << kept.error().message();
        // A payload that does not read is no snapshot, and no failure.
        ASSERT_EQ(kept->has_value(), c.reads);
        // Releases are compared just for payloads that read; for the others the optional is empty
        // and must not be dereferenced.
        if (c.reads) EXPECT_EQ((*kept)->releases, c.releases);
    }
}

} // namespace
