// The round's bookkeeping, its files and marks, the status, and whole rounds between devices that
// started and joined through one place.
#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/catalog/sync/sync_log.hpp"
#include "catalog_core/catalog/sync/test_places.hpp"
#include "round_support.hpp"

namespace {

namespace sync = catalog_core::sync;
namespace sync_files = catalog_core::sync_files;
namespace sync_repo = catalog_core::sync_repo;
using round_support::Library;
using sync_fixture::sql;

constexpr std::int64_t kMinute = 60'000;

std::vector<std::string> keys(const sync::PlaceFiles& files) {
    std::vector<std::string> out;
    for (const auto& f : files.files) out.push_back(f.first);
    return out;
}

std::string value(Library& lib, const std::string& key) {
    auto v = sync_repo::state(lib.db, key);
    EXPECT_TRUE(v);
    return v && *v ? **v : "<none>";
}

void set(Library& lib, const std::string& key, const std::string& v) { ASSERT_TRUE(sync_repo::set_state(lib.db, key, v)); }

TEST(SyncPendingFiles, OutboxRowsGoOutWithAHeadAndTheDeviceFiles) {
    for (const char* first : {"0", ""}) {
        SCOPED_TRACE(first);
        Library lib("aaaaaaaaaaaa");
        if (*first) set(lib, "first", first);
        set(lib, "seq", "5");
        sql(lib.db, "INSERT INTO sync_outbox (seq, data) VALUES (4, x'0104'), (5, x'0105')");
        auto files = sync::pending_files_at(lib.db, lib.settings, false, round_support::kStart);
        ASSERT_TRUE(files) << files.error().message();
        const std::string d = "devices/aaaaaaaaaaaa/";
        EXPECT_EQ(keys(*files), (std::vector<std::string>{d + "seg-0000000004.json.gz", d + "seg-0000000005.json.gz",
                                                          d + "head.json", d + "device.json", d + "seen.json"}));
        EXPECT_EQ(files->files[1].second, (sync::Bytes{std::byte{1}, std::byte{5}}));
        auto head = sync_files::decode_head(files->files[2].second);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->seq, 5u);
        EXPECT_EQ(head->first, 1u);
        EXPECT_EQ(files->seqs, (std::vector<std::uint64_t>{4, 5}));
        EXPECT_TRUE(files->said);
    }
}

TEST(SyncPendingFiles, DeviceFilesAreDueAfterTenMinutesOrAChangedSaidText) {
    struct Case {
        const char* what;
        std::int64_t ago;
        bool same_text;
        bool due;
    };
    const Case cases[] = {
        {"five minutes, same text", 5 * kMinute, true, false},
        {"eleven minutes", 11 * kMinute, true, true},
        {"five minutes, another name", 5 * kMinute, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib("aaaaaaaaaaaa");
        const std::int64_t now = round_support::kStart;
        auto text = sync::said_text(lib.db, lib.settings);
        ASSERT_TRUE(text);
        set(lib, "said", c.same_text ? *text : "other\n" + *text);
        set(lib, "said_at", std::to_string(now - c.ago));
        auto files = sync::pending_files_at(lib.db, lib.settings, false, now);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->files.size(), c.due ? 2u : 0u);
        EXPECT_EQ(files->said.has_value(), c.due);
    }
}

TEST(SyncPendingFiles, ASnapshotEveryFiftyBatchesMarkedOnlyOnceSaid) {
    for (const std::uint64_t seq : {149u, 150u}) {
        SCOPED_TRACE(seq);
        Library lib("aaaaaaaaaaaa");
        set(lib, "seq", std::to_string(seq));
        set(lib, "snapshot_seq", "100");
        auto files = sync::pending_files_at(lib.db, lib.settings, false, round_support::kStart);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->snapshot_seq.has_value(), seq == 150);
        if (seq != 150) continue;
        ASSERT_TRUE(sync_files::decode_snapshot(files->files.back().second));
        EXPECT_TRUE(files->files.back().first.starts_with("snapshots/"));
        EXPECT_EQ(value(lib, "snapshot_seq"), "100");
        ASSERT_TRUE(sync::mark_said_at(lib.db, *files, round_support::kStart));
        EXPECT_EQ(value(lib, "snapshot_seq"), "150");
        EXPECT_EQ(value(lib, "said_at"), std::to_string(round_support::kStart));
    }
}

TEST(SyncPendingFiles, AnUnreadableOwnHeadIsWrittenAgain) {
    Library lib("aaaaaaaaaaaa");
    set(lib, "seq", "7");
    set(lib, "first", "3");
    auto files = sync::pending_files_at(lib.db, lib.settings, true, round_support::kStart);
    ASSERT_TRUE(files);
    ASSERT_FALSE(files->files.empty());
    EXPECT_EQ(files->files[0].first, "devices/aaaaaaaaaaaa/head.json");
    auto head = sync_files::decode_head(files->files[0].second);
    EXPECT_EQ(head->seq, 7u);
    EXPECT_EQ(head->first, 3u);
}

TEST(SyncPendingFiles, WithoutSyncTheyAreRefused) {
    Library lib("aaaaaaaaaaaa");
    ASSERT_TRUE(sync::leave(lib.db));
    auto files = sync::pending_files(lib.db, lib.settings);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().code(), "sync.off");
    auto info = sync::status(lib.db);
    ASSERT_TRUE(info);
    EXPECT_FALSE(*info);
}

TEST(SyncStatus, CountsOnlyListedWorksThatStillShareAnId) {
    Library lib("aaaaaaaaaaaa");
    const std::string u1 = "0190a000-0000-7000-8000-000000000101", u2 = "0190a000-0000-7000-8000-000000000102",
                      u3 = "0190a000-0000-7000-8000-000000000103";
    for (const auto& w : {u1, u2, u3})
        sql(lib.db, "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('" + w + "', 'movie', 'T', 1, 1)");
    sql(lib.db, "INSERT INTO external_id (work_id, provider, value, position) VALUES ('" + u1 + "', 'tmdb', '7', 0), ('" + u2 +
                    "', 'tmdb', '7', 0), ('" + u3 + "', 'tmdb', '8', 0)");
    set(lib, "duplicates", "[\"" + u1 + "\",\"" + u3 + "\"]");
    set(lib, "last", "1234");
    auto info = sync::status(lib.db);
    ASSERT_TRUE(info && *info);
    EXPECT_EQ((*info)->duplicates, 1u);
    EXPECT_EQ((*info)->last, 1234);
    ASSERT_TRUE(sync::dismiss_duplicates(lib.db));
    EXPECT_EQ((*sync::status(lib.db))->duplicates, 0u);
    set(lib, "last", "soon");
    EXPECT_FALSE((*sync::status(lib.db))->last);
}

// Libraries that enter sync through the lifecycle: the first starts the place, the others join.
struct Devices {
    std::shared_ptr<sync::MemoryPlace> memory = std::make_shared<sync::MemoryPlace>();
    sync::FaultPlace store{memory, 7};
    std::vector<std::unique_ptr<Library>> libs;
    // From the wall clock at the start of this test, not of the run: the triggers note local edits
    // at the wall clock, and a round refuses clocks more than a minute ahead of its own time, so a
    // test that began a minute after the run did would see its own edits refused.
    const std::int64_t start = catalog_core::db::now_ms();
    std::int64_t now = start;

    explicit Devices(int count, const std::string& first_setup = sync_fixture::kLibrary) {
        for (int i = 0; i < count; ++i) {
            auto lib = std::make_unique<Library>(std::string(12, static_cast<char>('a' + i)));
            EXPECT_TRUE(sync::leave(lib->db));
            if (i == 0) {
                sql(lib->db, first_setup);
                auto files = sync::start_at(lib->db, lib->settings, place(), now);
                EXPECT_TRUE(files) << files.error().message();
                EXPECT_TRUE(sync_files::put_all(files->files, store));
                EXPECT_TRUE(sync::mark_said_at(lib->db, *files, now));
            } else {
                auto latest = sync_files::latest_snapshot(store);
                EXPECT_TRUE(latest) << latest.error().message();
                EXPECT_TRUE(sync::join_from_snapshot_at(lib->db, latest->snapshot, lib->settings, place(),
                                                        sync::JoinMode::Replace, now));
            }
            lib->device = value(*lib, "device");
            libs.push_back(std::move(lib));
        }
    }
    static sync::SyncPlace place() { return sync::SyncPlace{sync::SyncPlace::Folder{"/nowhere"}}; }

    catalog_core::Result<sync::SyncReport> round(Library& lib) {
        now += 1000;
        return sync::run_round_at(lib.db, store, lib.settings, now);
    }
    // Rounds in turn until a whole pass moves nothing.
    void settle() {
        for (int pass = 0; pass < 6; ++pass) {
            std::uint32_t moved = 0;
            for (auto& lib : libs) {
                auto report = round(*lib);
                ASSERT_TRUE(report) << lib->device << ": " << report.error().message();
                moved += report->received + report->sent;
                lib->expect_consistent();
            }
            if (moved == 0) return;
        }
        ADD_FAILURE() << "the devices did not settle";
    }
    void expect_same() {
        const std::string first = libs[0]->synced_dump();
        for (std::size_t i = 1; i < libs.size(); ++i) EXPECT_EQ(libs[i]->synced_dump(), first) << libs[i]->device;
    }
};

TEST(SyncRound, StartedAndJoinedDevicesConvergeAndAQuietRoundMovesNothing) {
    Devices d(3);
    d.settle();
    d.expect_same();
    sql(d.libs[1]->db, "UPDATE work SET original_title = 'Alien³' WHERE id = 'w1'");
    sql(d.libs[2]->db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t9', 'Noir', 1, 1)");
    d.settle();
    d.expect_same();
    EXPECT_EQ(db_support::text(d.libs[0]->db, "SELECT original_title FROM work WHERE id = 'w1'"), "Alien³");
    for (auto& lib : d.libs) {
        auto report = d.round(*lib);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->received + report->sent, 0u) << lib->device;
        EXPECT_EQ(value(*lib, "last"), std::to_string(d.now));
        auto info = sync::status(lib->db);
        ASSERT_TRUE(info && *info);
        EXPECT_EQ((*info)->device, lib->device);
        EXPECT_EQ((*info)->last, d.now);
    }
}

TEST(SyncRound, APutFailingAtTheThirdFileIsPutWholeAgainWithTheSameBytes) {
    Devices d(1);
    auto& lib = *d.libs[0];
    sql(lib.db, "UPDATE work SET original_title = 'Aliens' WHERE id = 'w1'");
    // Batch, head, device file, seen file: the third put fails.
    ASSERT_TRUE(sync::note_changes_at(lib.db, d.now));
    auto standing = sync::check_standing_at(lib.db, lib.settings, d.now);
    ASSERT_TRUE(standing);
    auto reading = sync_files::read_place(*standing, d.store);
    ASSERT_TRUE(reading);
    ASSERT_TRUE(sync::apply_batches_at(lib.db, *standing, std::move(*reading), lib.settings, d.now));
    auto files = sync::pending_files_at(lib.db, lib.settings, false, d.now);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->files.size(), 4u);
    d.store.fail_call(d.store.calls() + 3);
    auto put = sync_files::put_all(files->files, d.store);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().code(), "sync.unreachable");
    auto out = sync_repo::outbox(lib.db);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 1u);
    EXPECT_EQ(value(lib, "said_at"), std::to_string(d.start));

    auto again = sync::pending_files_at(lib.db, lib.settings, false, d.now + 1000);
    ASSERT_TRUE(again);
    ASSERT_EQ(keys(*again), keys(*files));
    EXPECT_EQ(again->files[0].second, files->files[0].second);
    ASSERT_TRUE(sync_files::put_all(again->files, d.store));
    ASSERT_TRUE(sync::mark_said_at(lib.db, *again, d.now + 1000));
    EXPECT_EQ(d.memory->files().at(again->files[0].first), files->files[0].second);
    out = sync_repo::outbox(lib.db);
    EXPECT_TRUE(out && out->empty());
}

TEST(SyncRestore, ARestoredValueWinsOnTheOtherDevicesAfterTheirNextRounds) {
    Devices d(2);
    d.settle();
    auto& a = *d.libs[0];
    auto& b = *d.libs[1];
    sql(a.db, "UPDATE work SET original_title = 'Mine' WHERE id = 'w1'");
    ASSERT_TRUE(sync::note_changes_at(a.db, d.now + 1));
    sql(b.db, "UPDATE work SET original_title = 'Theirs' WHERE id = 'w1'");
    ASSERT_TRUE(sync::note_changes_at(b.db, d.now + 500));
    // The later value reaches the place first; this device's own loses when it meets it.
    ASSERT_TRUE(d.round(b));
    d.settle();
    d.expect_same();
    EXPECT_EQ(db_support::text(a.db, "SELECT original_title FROM work WHERE id = 'w1'"), "Theirs");
    auto entries = sync::log(a.db);
    ASSERT_TRUE(entries) << entries.error().message();
    const auto lost = std::find_if(entries->begin(), entries->end(), [](const auto& e) { return e.lost == "Mine"; });
    ASSERT_NE(lost, entries->end());
    EXPECT_EQ(lost->field, "work.original_title");
    EXPECT_TRUE(lost->restorable);
    EXPECT_EQ(lost->title, "Theirs");
    auto restored = sync::restore(a.db, lost->id);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_TRUE(*restored);
    d.settle();
    d.expect_same();
    EXPECT_EQ(db_support::text(b.db, "SELECT original_title FROM work WHERE id = 'w1'"), "Mine");
    auto after = sync::log(a.db);
    const auto again = std::find_if(after->begin(), after->end(), [&](const auto& e) { return e.id == lost->id; });
    ASSERT_NE(again, after->end());
    EXPECT_TRUE(again->restored);
    EXPECT_FALSE(again->restorable);
}

TEST(SyncLog, ShowsTheNewestHundredAndKnowsWhatItMayRestore) {
    Library lib("aaaaaaaaaaaa");
    sql(lib.db, sync_fixture::kLibrary);
    for (int i = 1; i <= 150; ++i)
        sql(lib.db, "INSERT INTO sync_log (at, event, kind, unit, detail) VALUES (" + std::to_string(i) +
                        ", 'conflict', 'work', 'w1', '{\"table\":\"work\",\"key\":\"[\\\"w1\\\"]\",\"column\":\"notes\",\"kept\":\"k\",\"lost\":\"l\"}')");
    auto entries = sync::log(lib.db);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 100u);
    EXPECT_EQ(entries->front().at, 150);
    EXPECT_EQ(entries->back().at, 51);

    struct Case {
        const char* what;
        const char* kind;
        const char* unit;
        const char* detail;
        const char* event;
        std::optional<std::string> title;
        bool restorable;
        bool restores;
    };
    const Case cases[] = {
        {"a removal, unit still there", "work", "w1", R"({"table":"work","key":"[\"w1\"]","column":null,"lost":{"original_title":"Old"}})",
         "removed", "Alien", false, false},
        {"a removal, unit gone", "work", "zz", R"({"table":"work","key":"[\"zz\"]","column":null,"lost":{"original_title":"Old"}})",
         "removed", "Old", false, false},
        {"a merge into a survivor", "tag", "gone", R"({"into":"t1"})", "merged", "Noir", false, false},
        {"an unknown kind", "planet", "p", R"({"table":"work","key":"[\"w1\"]","column":"notes","lost":"n"})", "conflict",
         "n", true, true},
        {"an internal column", "work", "w1", R"({"table":"work","key":"[\"w1\"]","column":"updated_at","lost":5})",
         "conflict", "Alien", false, false},
        {"a position", "work", "w1", R"({"table":"work","key":"[\"w1\"]","column":"position","lost":5})", "conflict",
         "Alien", false, false},
        {"a row deleted since", "work", "gone", R"({"table":"work","key":"[\"gone\"]","column":"notes","lost":"x"})",
         "conflict", "x", true, false},
        {"a detail that is not JSON", "work", "w1", "{broken", "removed", "Alien", false, false},
    };
    sql(lib.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = lib.db.prepare("INSERT INTO sync_log (at, event, kind, unit, detail) VALUES (999, ?1, ?2, ?3, ?4)");
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->execute({std::string_view(c.event) == "removed" ? "conflict" : c.event, c.kind, c.unit, c.detail}));
        const auto id = db_support::integer(lib.db, "SELECT max(id) FROM sync_log");
        auto top = sync::log(lib.db);
        ASSERT_TRUE(top) << top.error().message();
        EXPECT_EQ(top->front().event, c.event);
        EXPECT_EQ(top->front().title, c.title);
        EXPECT_EQ(top->front().restorable, c.restorable);
        auto restored = sync::restore(lib.db, id);
        ASSERT_TRUE(restored) << restored.error().message();
        EXPECT_EQ(*restored, c.restores);
    }
    EXPECT_EQ(db_support::text(lib.db, "SELECT notes FROM work WHERE id = 'w1'"), "n");
    auto missing = sync::restore(lib.db, 99999);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "not_found");
}

} // namespace
