// The daily tidy: old removals leave the base, batches every active device has read leave the
// place, own snapshots are kept to two, unused images age out, and the first batch is kept before
// any batch file goes.
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/tidy.hpp"
#include "catalog_core/catalog/sync/folder_place.hpp"
#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/test_places.hpp"
#include "round_support.hpp"

namespace {

namespace sync = catalog_core::sync;
namespace sync_files = catalog_core::sync_files;
namespace sync_repo = catalog_core::sync_repo;
using round_support::Library;
using sync_fixture::sql;
using sync::RowState;
using sync::UnitKind;
using sync::UnitState;

constexpr std::int64_t kDay = 86'400'000;
// Ninety days in milliseconds: 90 × 86,400,000.
constexpr std::int64_t kLimit = 7'776'000'000;
// A fixed time, so the cases can sit exactly on a limit or one millisecond past it.
constexpr std::int64_t kNow = 1'790'000'000'000;
const std::string kMe = "aaaaaaaaaaaa";

// Clock text for a moment in milliseconds. Unless told otherwise it comes from a device other than
// kMe.
std::string ck(std::int64_t ms, const std::string& device = "cccccccccccc") {
    return sync::Hlc{device, static_cast<std::uint64_t>(ms), 0}.to_text();
}
// A row is removed when its second clock is set. The write lies 10 ms before the removal, so the
// removal is the later of the two; a live row has no second clock.
RowState removed_at(std::int64_t ms) { return RowState{ck(ms - 10), ck(ms), {}, {}}; }
RowState live_at(std::int64_t ms) { return RowState{ck(ms), std::nullopt, {}, {}}; }

TEST(SyncTidy, DueOncePerDay) {
    struct Case {
        const char* what;
        std::optional<std::string> tidied;
        bool due;
    };
    // The tidy is due once a full day has passed: 86,399,999 ms are too few, 86,400,000 are
    // enough. A missing or unreadable time counts as due, so a bad value cannot hold the tidy up
    // for good.
    const Case cases[] = {
        {"a day less one ms", std::to_string(kNow - kDay + 1), false},
        {"exactly a day", std::to_string(kNow - kDay), true},
        {"never", std::nullopt, true},
        {"not a number", "soon", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib(kMe);
        if (c.tidied) {
            ASSERT_TRUE(sync_repo::set_state(lib.db, "tidied", *c.tidied));
        }
        auto due = sync::tidy_due(lib.db, kNow);
        ASSERT_TRUE(due);
        EXPECT_EQ(*due, c.due);
    }
    Library off(kMe);
    // After leaving, the tidy is never due, and preparing one anyway is an error rather than an
    // empty plan.
    ASSERT_TRUE(sync::leave(off.db));
    EXPECT_FALSE(*sync::tidy_due(off.db, kNow));
    auto plan = sync::prepare_tidy(off.db, kNow);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().code(), "sync.off");
}

TEST(SyncTidy, RemovalsOlderThanNinetyDaysLeaveTheBase) {
    const std::string root = UnitState::root_key("w1");
    struct Case {
        const char* what;
        UnitState state;
        // When it is set, the ninety days must also have passed since the removal arrived here,
        // not only since its clock.
        std::optional<std::string> arrival; // a late removal's arrival note
        bool row_stays;
        std::size_t tables_after;
    };
    // A removal goes only when it is strictly older than the limit, so exactly ninety days stay.
    // When the last row of a child table goes, its table entry goes as well: the live unit shrinks
    // from two tables to one. The removal that arrived yesterday stays although its clock is past
    // the limit.
    const Case cases[] = {
        {"root removed 90 days and 1 ms ago", UnitState{UnitKind::Work, "w1", {{"work", {{root, removed_at(kNow - kLimit - 1)}}}}},
         std::nullopt, false, 0},
        {"root removed exactly 90 days ago", UnitState{UnitKind::Work, "w1", {{"work", {{root, removed_at(kNow - kLimit)}}}}},
         std::nullopt, true, 1},
        {"an old removed child in a live unit",
         UnitState{UnitKind::Work, "w1", {{"work", {{root, live_at(kNow - kLimit - 5)}}},
                                           {"work_tag", {{"[\"w1\",\"t1\"]", removed_at(kNow - kLimit - 1)}}}}},
         std::nullopt, true, 1},
        {"old by clock, arrived yesterday", UnitState{UnitKind::Work, "w1", {{"work", {{root, removed_at(kNow - kLimit - 1)}}}}},
         std::to_string(kNow - kDay), true, 1},
        {"old by clock and by arrival", UnitState{UnitKind::Work, "w1", {{"work", {{root, removed_at(kNow - 2 * kLimit)}}}}},
         std::to_string(kNow - kLimit - 1), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib(kMe);
        ASSERT_TRUE(sync::store_base(lib.db, c.state));
        if (c.arrival) {
            ASSERT_TRUE(sync_repo::set_state(lib.db, "removed:work:w1", *c.arrival));
        }
        // prepare_tidy itself drops the old removals from the stored bases, so the base is loaded
        // again afterwards to see the effect.
        auto plan = sync::prepare_tidy(lib.db, kNow);
        ASSERT_TRUE(plan) << plan.error().message();
        auto base = sync::load_base(lib.db, UnitKind::Work, "w1");
        ASSERT_TRUE(base);
        EXPECT_EQ(base->has_value(), c.row_stays);
        if (*base) {
            EXPECT_EQ((*base)->rows.size(), c.tables_after);
        }
        // The condition groups as (tables lost, or base gone) ? 1 : 0. The subtraction is
        // unsigned, so tables_after must not exceed the tables stored. The live unit gives 2 - 1 =
        // 1 and counts one removal; a unit left as it was gives 1 - 1 = 0 and counts none.
        EXPECT_EQ(plan->removals, c.state.rows.size() - c.tables_after > 0 || !c.row_stays ? 1u : 0u);
        // The time is kept even when there was nothing to remove, so the next tidy waits a day.
        EXPECT_EQ(*sync_repo::state(lib.db, "tidied"), std::to_string(kNow));
    }
}

TEST(SyncTidy, ManyBasesAreTidiedOneByOneAndAnUnreadableOneFailsTheWhole) {
    // Enough bases to be read on several threads: removed units, old removed children and
    // untouched units in turn, then the same with one unreadable state among them.
    const auto state_of = [](int n) {
        // Adding 10000 gives every id five digits, so ids sort as text in the same order as n.
        const std::string id = "w" + std::to_string(10000 + n);
        const std::string root = UnitState::root_key(id);
        switch (n % 3) {
        case 0: return UnitState{UnitKind::Work, id, {{"work", {{root, removed_at(kNow - kLimit - 1)}}}}};
        case 1:
            return UnitState{UnitKind::Work, id, {{"work", {{root, live_at(kNow - kLimit - 5)}}},
                                                  {"work_tag", {{"[\"" + id + "\",\"t1\"]", removed_at(kNow - kLimit - 1)}}}}};
        default: return UnitState{UnitKind::Work, id, {{"work", {{root, live_at(kNow - 5)}}}}};
        }
    };
    constexpr int kUnits = 3000;
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "with an unreadable base" : "every base readable");
        Library lib(kMe);
        // One transaction around all the inserts; otherwise SQLite would commit each one
        // separately.
        sql(lib.db, "BEGIN");
        for (int n = 0; n < kUnits; ++n) ASSERT_TRUE(sync::store_base(lib.db, state_of(n)));
        // 2400 is divisible by 3, so this is a removed unit that would have left. It lies late in
        // the id order, with many units before it that must not be changed when the read fails.
        const std::string unreadable = state_of(2400).id;
        if (damaged) {
            // Overwrites the stored state with three bytes that do not decode.
            ASSERT_TRUE(sync_repo::put_base(lib.db, UnitKind::Work, unreadable, sync::Bytes(3, std::byte{7})));
        }
        sql(lib.db, "COMMIT");
        auto plan = sync::prepare_tidy(lib.db, kNow);
        if (damaged) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().code(), "sync.format");
            // No time is kept after a failure, so the tidy remains due.
            EXPECT_FALSE(*sync_repo::state(lib.db, "tidied"));
        } else {
            ASSERT_TRUE(plan) << plan.error().message();
            // Two of every three units lose one row each, the root or the child: 2 × 3000 / 3 =
            // 2000.
            EXPECT_EQ(plan->removals, 2u * kUnits / 3);
        }
        for (int n = 0; n < kUnits; ++n) {
            const auto state = state_of(n);
            // Its bytes cannot be decoded, so there is no state to compare.
            if (damaged && state.id == unreadable) continue;
            auto base = sync::load_base(lib.db, UnitKind::Work, state.id);
            ASSERT_TRUE(base) << state.id;
            // After a failure every readable base must still equal what was stored, including
            // those whose removals were old enough to go: it is all or nothing.
            if (damaged || n % 3 == 2) {
                EXPECT_EQ(*base, state) << state.id;
            } else if (n % 3 == 0) {
                EXPECT_FALSE(*base) << state.id;
            } else {
                ASSERT_TRUE(*base) << state.id;
                EXPECT_EQ((*base)->rows.size(), 1u) << state.id;
            }
        }
    }
}

// A place where this device wrote batches 1..120 and snapshot 100, and peers read some of them.
struct TidyPlace {
    // Shared with the store below. Tests prepare and inspect files through this pointer, which
    // bypasses the faults. It must be declared before store, since members are initialized in that
    // order.
    std::shared_ptr<sync::MemoryPlace> memory = std::make_shared<sync::MemoryPlace>();
    sync::FaultPlace store{memory, 3};
    sync::TidyPlan plan;
    TempDir library;

    // The own snapshot covers batches up to 100, so no tidy may drop a batch above that, however
    // far the peers have read. The head names 120 as the last batch and 1 as the first.
    TidyPlace() {
        plan.device = kMe;
        plan.now = kNow;
        plan.snapshot_seq = 100;
        plan.first = 1;
        put("devices/" + kMe + "/head.json", sync::write_head_at(120, 1, "x", kNow));
        for (std::uint64_t n = 1; n <= 120; ++n) put(sync::place_keys::batch_path(kMe, n), {std::byte{1}});
        own_snapshot(kNow - 3000);
    }
    void put(const std::string& key, const sync::Bytes& bytes) { EXPECT_TRUE(memory->put(key, bytes)); }
    // The name carries both the clock and the device, so snapshots at different moments get
    // different files.
    void own_snapshot(std::int64_t at, const std::string& device = kMe) {
        put("snapshots/" + sync::place_keys::snapshot_name(ck(at, device), device), {std::byte{2}});
    }
    // Without seen_me the peer still writes a seen file, but one that does not mention this
    // device. updated is the time that decides whether the peer counts as active, and device_file
    // = false leaves it with a head alone.
    void peer(const std::string& id, std::optional<std::uint64_t> seen_me, std::int64_t updated = kNow,
              bool device_file = true) {
        put("devices/" + id + "/head.json", sync::write_head_at(1, 1, "x", kNow));
        if (device_file) put("devices/" + id + "/device.json", sync_files::encode_device({"p", "linux", "x", 43, updated}));
        sync_files::SeenMap seen;
        if (seen_me) seen[kMe] = *seen_me;
        put("devices/" + id + "/seen.json", sync_files::encode_seen(seen));
    }
    // Counts through memory, so it makes no calls on the fault store.
    std::size_t batches_left() const {
        std::size_t n = 0;
        for (const auto& [key, bytes] : memory->files())
            if (key.find("/seg-") != std::string::npos && key.starts_with("devices/" + kMe)) ++n;
        return n;
    }
};

TEST(SyncTidy, BatchesGoOnlyWhenEveryActiveDeviceReadThem) {
    struct Case {
        const char* what;
        std::function<void(TidyPlace&)> setup;
        std::uint64_t first;
        std::size_t left;
    };
    // What may go ends at the lowest of the own snapshot and what each active peer has read. Peers
    // at 110 and 90 with snapshot 100 give 90, so the first batch becomes 91 and 120 - 90 = 30
    // stay. With the silent peer left out, 110 and 100 give 100: first 101, 20 left. A peer that
    // cannot be judged counts as having read nothing, and without an own newest snapshot nothing
    // goes.
    const Case cases[] = {
        {"peers at 110 and 90", [](TidyPlace& p) { p.peer("bbbbbbbbbbbb", 110); p.peer("cccccccccccc", 90); }, 91, 30},
        {"a peer that has not seen this device", [](TidyPlace& p) { p.peer("bbbbbbbbbbbb", std::nullopt); }, 1, 120},
        {"a peer silent 90 days and 1 ms is ignored",
         [](TidyPlace& p) { p.peer("bbbbbbbbbbbb", 110); p.peer("cccccccccccc", 5, kNow - kLimit - 1); }, 101, 20},
        {"a peer with a head but no device file counts, nothing seen",
         [](TidyPlace& p) { p.peer("bbbbbbbbbbbb", 110); p.peer("cccccccccccc", 110, kNow, false); }, 1, 120},
        {"a peer whose device file is torn counts too",
         [](TidyPlace& p) {
             p.peer("cccccccccccc", 110);
             // Replaces the good device file that peer() has just written with a lone brace, which
             // does not parse.
             p.put("devices/cccccccccccc/device.json", {std::byte{'{'}});
         }, 1, 120},
        {"the newest snapshot is another device's",
         [](TidyPlace& p) { p.peer("bbbbbbbbbbbb", 110); p.own_snapshot(kNow - 10, "bbbbbbbbbbbb"); }, 1, 120},
        {"no snapshot at all",
         [](TidyPlace& p) {
             p.peer("bbbbbbbbbbbb", 110);
             for (const auto& [key, b] : p.memory->files())
                 if (key.starts_with("snapshots/")) {
                     EXPECT_TRUE(p.memory->remove(key));
                 }
         }, 1, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TidyPlace p;
        c.setup(p);
        std::optional<std::uint64_t> committed;
        // Stands in for the step that keeps the new first batch, and records whether and with what
        // it was called.
        auto report = sync_files::tidy_place(p.plan, p.library.path(), p.store, [&](std::uint64_t first) -> catalog_core::Result<void> {
            committed = first;
            return {};
        });
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->first, c.first);
        EXPECT_EQ(p.batches_left(), c.left);
        EXPECT_EQ(report->batches, 120 - c.left);
        auto head = sync_files::read_head(*p.memory, "devices/" + kMe + "/head.json");
        ASSERT_TRUE(head && *head);
        // The head must be rewritten to the new first batch while its last batch stays at 120, so
        // the two always frame the files that are left.
        EXPECT_EQ((*head)->first, c.first);
        EXPECT_EQ((*head)->seq, 120u);
        // Nothing is committed when the first batch does not move.
        EXPECT_EQ(committed.has_value(), c.first > 1);
    }
}

// The new first batch is committed before files are deleted. The other way round, a tidy that
// broke off would leave a kept value that names batches already gone.
TEST(SyncTidy, TheFirstBatchIsKeptBeforeAnyBatchGoesEvenWhenTheTidyFails) {
    TidyPlace p;
    p.peer("bbbbbbbbbbbb", 110);
    Library lib(kMe);
    // Some call after the head is put fails: the tidy ends, its new first is already kept.
    p.store.fail_call(p.store.calls() + 12);
    // The callback writes into a real library, so the value can be read back after the failure.
    auto report = sync_files::tidy_place(p.plan, p.library.path(), p.store,
                                         [&](std::uint64_t first) { return sync::commit_first(lib.db, first); });
    ASSERT_FALSE(report);
    // The peer has read 110 but the snapshot covers only 100, so the first batch to keep is 101.
    EXPECT_EQ(*sync_repo::state(lib.db, "first"), "101");
    EXPECT_GT(p.batches_left(), 0u);
}

TEST(SyncTidy, TwoOwnSnapshotsStayAndAnOldFormatIsRaised) {
    for (const int own : {2, 3}) {
        SCOPED_TRACE(own);
        TidyPlace p;
        // TidyPlace already made one own snapshot, so this adds own - 1 more. Each is 1 ms newer
        // than the last, which leaves the first one the oldest.
        for (int i = 1; i < own; ++i) p.own_snapshot(kNow - 3000 + i);
        // Older than every own snapshot, yet it must stay: only the device's own ones are counted
        // and removed.
        p.own_snapshot(kNow - 9000, "bbbbbbbbbbbb");
        sync_files::FormatFile old{1, "lib", 5, std::string("none")};
        p.put("format.json", sync_files::encode_format(old));
        auto report = sync_files::tidy_place(p.plan, p.library.path(), p.store);
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->snapshots, own == 3 ? 1u : 0u);
        std::vector<std::string> left;
        for (const auto& [key, b] : p.memory->files())
            if (key.starts_with("snapshots/")) left.push_back(key);
        // Three in both runs: two own ones and the other device's.
        EXPECT_EQ(left.size(), 3u);
        // With three own snapshots the oldest must be the one that went. With two the condition
        // holds whatever is there.
        EXPECT_FALSE(p.memory->files().contains("snapshots/" + sync::place_keys::snapshot_name(ck(kNow - 3000, kMe), kMe)) && own == 3);
        auto format = sync_files::read_format(*p.memory);
        ASSERT_TRUE(format && *format);
        // Only the format number rises from 1 to 2; comparing the whole struct shows that the
        // other fields are carried over.
        old.format = 2;
        EXPECT_EQ(**format, old);
    }
}

TEST(SyncTidy, UnusedImagesAgeOutAndUnsoundNamesAreLeftAlone) {
    const std::string used(64, 'a');
    const std::string unused(64, 'b');
    TidyPlace p;
    // The images still in use, as hash and extension; whatever else is well named in the place
    // counts as unused.
    p.plan.images = {{used, "jpg"}};
    p.put("images/aa/" + used + ".jpg", {std::byte{1}});
    p.put("images/bb/" + unused + ".jpg", {std::byte{1}});
    // This name and the upper-case one below are not 64 lower-case hex digits, so they are neither
    // noted as unused nor deleted.
    p.put("images/zz/short.jpg", {std::byte{1}});
    p.put("images/BB/" + std::string(64, 'B') + ".jpg", {std::byte{1}});
    auto first = sync_files::tidy_place(p.plan, p.library.path(), p.store);
    ASSERT_TRUE(first) << first.error().message();
    // The first tidy only notes when an image was found unused; deletion can follow only in a
    // later one.
    EXPECT_EQ(first->unused, (std::map<std::string, std::int64_t>{{unused + ".jpg", kNow}}));
    EXPECT_EQ(first->images_deleted, 0u);

    struct Case {
        std::int64_t later;
        bool gone;
    };
    // Both runs work on the same place, so the order matters: at exactly ninety days the image
    // must survive for the second run, 1 ms later, to delete it.
    for (const auto& c : {Case{kLimit, false}, Case{kLimit + 1, true}}) {
        sync::TidyPlan plan = p.plan;
        plan.now = kNow + c.later;
        // The age is counted from the time noted by the earlier tidy, which has to be handed on
        // with the plan.
        plan.unused = first->unused;
        auto next = sync_files::tidy_place(plan, p.library.path(), p.store);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->images_deleted, c.gone ? 1u : 0u);
        EXPECT_EQ(p.memory->files().contains("images/bb/" + unused + ".jpg"), !c.gone);
    }
    EXPECT_TRUE(p.memory->files().contains("images/zz/short.jpg"));
    EXPECT_TRUE(p.memory->files().contains("images/BB/" + std::string(64, 'B') + ".jpg"));

    Library lib(kMe);
    // A note from an earlier tidy that the report does not repeat. finish_tidy replaces the whole
    // set, so this one must disappear.
    ASSERT_TRUE(sync_repo::set_state(lib.db, "unused:old.jpg", "5"));
    sync::TidyReport report;
    report.first = 7;
    report.unused = {{unused + ".jpg", kNow}};
    ASSERT_TRUE(sync::finish_tidy(lib.db, report));
    EXPECT_EQ(*sync_repo::state_prefix(lib.db, "unused:"), (std::map<std::string, std::string>{{unused + ".jpg", std::to_string(kNow)}}));
    EXPECT_EQ(*sync_repo::state(lib.db, "first"), "7");
}

TEST(SyncTidy, BatchNames) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> n;
    };
    // The parser is looser than place_keys::is_device_file: it takes fewer than ten digits and a
    // leading plus sign. Twenty nines exceed 64 bits and give no number.
    const Case cases[] = {{"seg-0000000042.json.gz", 42}, {"seg-+7.json.gz", 7}, {"seg-.json.gz", std::nullopt},
                          {"seg-99999999999999999999.json.gz", std::nullopt}, {"seg-12a.json.gz", std::nullopt},
                          {"head.json", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(sync_files::parse_batch_name(c.name), c.n) << c.name;
}

} // namespace

namespace {

// Puts cut short by a kill leave their temporary files behind: the daily tidy removes this
// device's own once a day old, and nothing that is not of a put's making.
TEST(SyncTidy, PartialFilesOfPutsCutShortGoOnceADayOld) {
    TempDir dir;
    TempDir library;
    // A real folder is needed here, because the age of a partial file comes from its modification
    // time.
    sync::FolderPlace store(dir.path());
    // The current time, not kNow, so that files written by the store itself are of age zero for
    // the tidy.
    const std::int64_t now = catalog_core::db::now_ms();
    const std::string uuid = "0190c000-0000-7000-8000-000000000001";
    ASSERT_TRUE(store.put("devices/" + kMe + "/head.json", sync::write_head_at(1, 1, "x", now)));
    ASSERT_TRUE(store.put("images/ab/" + std::string(64, 'a') + ".jpg", sync::Bytes{std::byte{1}}));
    const auto make = [&](const std::string& key, std::int64_t age) {
        const auto path = dir.path() / key;
        std::filesystem::create_directories(path.parent_path());
        { std::ofstream(path) << "half"; }
        // The stream above is closed by now, so no late write can move the time that is set next.
        const std::int64_t at = now - age;
        // Splits milliseconds into seconds and nanoseconds, for access and modification time
        // alike: 1500 ms become 1 s and 500,000,000 ns.
        const timespec times[2] = {{at / 1000, (at % 1000) * 1'000'000}, {at / 1000, (at % 1000) * 1'000'000}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct Case {
        std::string key;
        std::int64_t age;
        bool stays;
    };
    // The ages lie a minute to either side of one day. A partial file goes only if its name is a
    // target name, a UUID and ".partial" and it is old enough. Files under another device's folder
    // stay however old they are, while those in the shared folders go.
    const Case cases[] = {
        {"devices/" + kMe + "/head.json." + uuid + ".partial", kDay + 60'000, false},
        {"devices/" + kMe + "/seg-0000000002.json.gz." + uuid + ".partial", kDay - 60'000, true}, // may still be under way
        {"images/ab/" + std::string(64, 'b') + ".jpg." + uuid + ".partial", 2 * kDay, false},
        {"snapshots/x.json.gz." + uuid + ".partial", 3 * kDay, false},
        {"format.json." + uuid + ".partial", 2 * kDay, false},
        {"devices/" + kMe + "/notes.partial", 5 * kDay, true},               // not a name a put makes
        {"devices/bbbbbbbbbbbb/head.json." + uuid + ".partial", 5 * kDay, true}, // another device's own
    };
    for (const auto& c : cases) make(c.key, c.age);
    sync::TidyPlan plan;
    plan.device = kMe;
    plan.now = now;
    plan.images = {{std::string(64, 'a'), "jpg"}};
    auto report = sync_files::tidy_place(plan, library.path(), store);
    ASSERT_TRUE(report) << report.error().message();
    std::uint32_t gone = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(std::filesystem::exists(dir.path() / c.key), c.stays) << c.key;
        if (!c.stays) ++gone;
    }
    // The report must count exactly the files that disappeared, four here.
    EXPECT_EQ(report->partials, gone);
    // The finished head must stay although a partial file of the same name beside it was removed.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "devices" / kMe / "head.json"));
}

} // namespace
