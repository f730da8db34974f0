// What a sync apply writes keeps the values' counts as a fresh count of the tables has them, on the
// library that receives the rows as on the one that wrote them.
#include <algorithm>

#include <gtest/gtest.h>

#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "round_support.hpp"

namespace {

using namespace catalog_core;
using round_support::Library;
using round_support::Place;
using sync_fixture::sql;

// The kept counts, each column's in value order; empty when they differ from a fresh count.
db::duplicate_repo::ValueTallies checked_counts(Library& lib) {
    auto counted = db::value_counts::counted(lib.db);
    auto fresh = db::duplicate_repo::value_tallies(lib.db);
    EXPECT_TRUE(counted && fresh);
    if (!counted || !fresh) return {};
    for (auto* t : {&*counted, &*fresh})
        for (auto& column : *t) std::sort(column.begin(), column.end());
    EXPECT_EQ(*counted, *fresh) << lib.device;
    return *counted;
}

TEST(SyncValueCounts, RowsAppliedFromAnotherDeviceKeepTheCountsOfBoth) {
    Library a("aaaaaaaaaaaa"), b("bbbbbbbbbbbb");
    Place place;
    // the wall clock, as the change triggers note it: the run may start long after the process
    std::int64_t now = db::now_ms();
    sql(a.db, sync_fixture::kLibrary);
    sql(a.db, "UPDATE edition SET publisher = 'Pub', store = 'Shop';"
              "UPDATE disc SET medium = 'DVD', region = '2';"
              "INSERT INTO edition (id, medium, nature, created_at, updated_at, currency) VALUES"
              " ('e2', 'Blu-ray', 'physical', 1, 1, 'EUR');"
              "INSERT INTO video_track (id, edition_id, position, codec, resolution) VALUES ('v1', 'e1', 0, 'MPEG-2', '576i'),"
              " ('v2', 'e2', 0, 'AVC', '1080p');"
              "INSERT INTO audio_track (id, edition_id, position, codec, channels) VALUES ('a1', 'e2', 0, 'DTS', '5.1');"
              "INSERT INTO file_location (id, file_id, path, position, volume) VALUES ('l1', 'f1', '/a', 0, 'Disk 1');"
              "INSERT INTO cut (id, work_id, name, position) VALUES ('c1', 'w1', 'Long Cut', 0);"
              "INSERT INTO work_studio (work_id, position, name) VALUES ('w2', 0, 'Studio')");
    round_support::settle(place, {&a, &b}, now);
    const auto first = checked_counts(a);
    EXPECT_FALSE(first[static_cast<std::size_t>(db::duplicate_repo::ValueColumn::VideoCodec)].empty());
    EXPECT_EQ(checked_counts(b), first);

    // Deleted, edited, purged and brought back on either side.
    sql(a.db, "UPDATE edition SET deleted_at = 5 WHERE id = 'e1'; UPDATE video_track SET codec = 'HEVC' WHERE id = 'v2';"
              "UPDATE work SET deleted_at = 5 WHERE id = 'w1'");
    sql(b.db, "DELETE FROM audio_track; DELETE FROM file_hash; INSERT INTO subtitle_track (id, edition_id, position, format)"
              " VALUES ('s1', 'e2', 0, 'PGS')");
    round_support::settle(place, {&a, &b}, now);
    const auto second = checked_counts(a);
    EXPECT_NE(second, first);
    EXPECT_EQ(checked_counts(b), second);

    sql(b.db, "UPDATE edition SET deleted_at = NULL WHERE id = 'e1'; DELETE FROM disc_content WHERE work_id = 'w1';"
              "DELETE FROM work WHERE id = 'w1'");
    round_support::settle(place, {&a, &b}, now);
    const auto third = checked_counts(a);
    EXPECT_NE(third, second);
    EXPECT_EQ(checked_counts(b), third);
}

} // namespace
