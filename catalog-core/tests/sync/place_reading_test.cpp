/*
 * Checks what one device reads from a shared sync place: which batches of other devices it takes,
 * how far it records them as seen, and when it refuses or waits. A device's folder holds numbered
 * batches, a head.json with the range on offer and a device.json with its name; read_place sets
 * these against the SyncStanding, what the reader remembers from last time. Many tests store files
 * through Place and read them through a FaultPlace that can hide, damage or fail them. Later ones
 * cover the device list, the choice of a snapshot, deleting a device and real files in a folder.
 */
#include "catalog_core/catalog/sync/place_reading.hpp"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../db/temp_dir.hpp"
#include "catalog_core/catalog/sync/folder_place.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/catalog/sync/test_places.hpp"
#include "place_support.hpp"

namespace {

namespace sync_files = catalog_core::sync_files;
namespace place_keys = catalog_core::sync::place_keys;
using catalog_core::ErrorKind;
using catalog_core::sync::Damage;
using catalog_core::sync::FaultPlace;
using catalog_core::sync::Hlc;
using catalog_core::sync::MemoryPlace;
using catalog_core::sync::SyncPlace;
using catalog_core::sync::SyncStanding;
using namespace place_support;
using sync_files::Head;
using sync_files::Segment;

constexpr const char* kLibrary = "0190a6f2-3b4c-7d5e-8f60-123456789abc";
constexpr const char* kMe = "000000000000";
constexpr const char* kPeer = "aaaaaaaaaaaa";
constexpr const char* kOther = "bbbbbbbbbbbb";

// A place with this library, this device and peers whose batches 1..n are stored.
struct Place {
    // Files are written through memory and read through faults, which wraps the same store, so the
    // setup neither counts as a call nor meets an injected fault.
    std::shared_ptr<MemoryPlace> memory = std::make_shared<MemoryPlace>();
    FaultPlace faults{memory};

    // The own head says 3, the default seq of standing(). A higher number here would read as a
    // copied device, and no own files at all as a forgotten one.
    Place() {
        put("format.json", sync_files::encode_format({2, kLibrary, 1, std::nullopt}));
        head(kMe, 3);
        device(kMe, "Me");
    }
    void put(const std::string& key, const catalog_core::sync::Bytes& bytes) { ASSERT_TRUE(memory->put(key, bytes)); }
    // seq is the last batch written and first the oldest one still on offer. Schema 43 is accepted
    // by the reader; 44 is used below for a newer writer.
    void head(const std::string& d, std::uint64_t seq, std::uint64_t first = 1, std::uint32_t schema = 43) {
        put(place_keys::device_path(d, "head.json"), sync_files::encode_head({seq, first, schema, "0.9.0-beta.19", 1}));
    }
    void device(const std::string& d, const std::string& name, std::int64_t updated = 1) {
        put(place_keys::device_path(d, "device.json"), sync_files::encode_device({name, "linux", "0.9.0-beta.19", 43, updated}));
    }
    // The path always names d, while inside can put another device into the segment itself, for a
    // file that does not belong where it lies.
    void batch(const std::string& d, std::uint64_t seq, std::uint32_t schema = 43, std::string inside = "") {
        Segment s{2, inside.empty() ? d : inside, seq, schema, "0.9.0-beta.19", {}};
        put(place_keys::batch_path(d, seq), *sync_files::encode_batch(s));
    }
    // Stores every batch from 1 on. A case that later raises first in the head leaves the older
    // files in place, so a refusal then rests on the head alone.
    void peer(const std::string& d, std::uint64_t batches, const std::string& name) {
        device(d, name);
        for (std::uint64_t s = 1; s <= batches; ++s) batch(d, s);
        head(d, batches);
    }
};

// seen maps a device to the last batch taken from it, seq is the last batch this device wrote, and
// said tells whether it has written to the place before. The folder /p is only filled in, as each
// test hands the store to read_place itself.
SyncStanding standing(std::map<std::string, std::uint64_t> seen = {}, std::uint64_t seq = 3, bool said = true) {
    return SyncStanding{kMe, kLibrary, SyncPlace{SyncPlace::Folder{"/p"}}, seq, std::move(seen), said};
}

std::vector<std::pair<std::string, std::uint64_t>> batches_of(const sync_files::PlaceReading& r) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& b : r.batches) out.emplace_back(b.device, b.seq);
    return out;
}

using Seen = std::map<std::string, std::uint64_t>;

TEST(ReadPlace, TakesWhatOtherDevicesWroteSinceLastTime) {
    Place place;
    place.peer(kPeer, 3, "Laptop");
    place.peer(kOther, 2, "Desk");
    ASSERT_TRUE(place.memory->put("devices/not-a-device/head.json", bytes_of("{}")));
    // The order of the devices is open once listings are shuffled, hence the sort before
    // comparing.
    place.faults.shuffle_lists(true);
    auto r = sync_files::read_place(standing({{kPeer, 1}}), place.faults);
    ASSERT_TRUE(r) << r.error().message();
    auto got = batches_of(*r);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{{kPeer, 2}, {kPeer, 3}, {kOther, 1}, {kOther, 2}}));
    // seen moves up to the last batch taken: from 1 to 3 for the laptop, and from nothing to 2 for
    // the device met for the first time.
    EXPECT_EQ(r->seen, (Seen{{kPeer, 3}, {kOther, 2}}));
    EXPECT_TRUE(r->newer.empty());
    EXPECT_EQ(r->arriving, 0u);
    EXPECT_FALSE(r->own_head_unreadable);
}

TEST(ReadPlace, RefusalsBeforeAnyDeviceIsRead) {
    struct Case {
        const char* name;
        std::function<void(Place&)> arrange;
        SyncStanding standing;
        ErrorKind error;
    };
    // In the copied case the head on the place says this device wrote 12 while it remembers 11, so
    // something else has written under its id. Forgotten needs both own files gone although the
    // device has written before. In the last case the laptop offers batches from 7 on, but after 5
    // the next one needed is 6.
    const Case cases[] = {
        {"no format", [](Place& p) { ASSERT_TRUE(p.memory->remove("format.json")); }, standing(), ErrorKind::SyncNone},
        {"other library", [](Place& p) { p.put("format.json", sync_files::encode_format({2, "another", 1, std::nullopt})); },
         standing(), ErrorKind::SyncOther},
        {"newer format", [](Place& p) { p.put("format.json", sync_files::encode_format({3, kLibrary, 1, std::nullopt})); },
         standing(), ErrorKind::SyncFormat},
        {"copied", [](Place& p) { p.head(kMe, 12); }, standing({}, 11), ErrorKind::SyncCopied},
        {"forgotten", [](Place& p) {
             ASSERT_TRUE(p.memory->remove(place_keys::device_path(kMe, "head.json")));
             ASSERT_TRUE(p.memory->remove(place_keys::device_path(kMe, "device.json")));
         }, standing(), ErrorKind::SyncForgotten},
        {"too old", [](Place& p) { p.peer(kPeer, 9, "Laptop"); p.head(kPeer, 9, 7); }, standing({{kPeer, 5}}),
         ErrorKind::SyncTooOld},
    };
    for (const auto& c : cases) {
        Place place;
        c.arrange(place);
        auto r = sync_files::read_place(c.standing, place.faults);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind(), c.error) << c.name << ": " << r.error().message();
    }
}

TEST(ReadPlace, GoesOnWhereNothingIsWrong) {
    struct Case {
        const char* name;
        std::function<void(Place&)> arrange;
        SyncStanding standing;
        std::vector<std::pair<std::string, std::uint64_t>> batches;
    };
    // These are the near misses of the refusals above. An own head equal to or behind the
    // remembered number is no sign of a copy. Either own file, even an unreadable head, shows that
    // a device absent from the listing was not forgotten. A first of 6 is exactly the batch wanted
    // after 5. A peer's head that gives seq twice does not decode, so that peer is passed over and
    // the next one is read.
    const Case cases[] = {
        {"own head at the same seq", [](Place& p) { p.head(kMe, 12); }, standing({}, 12), {}},
        {"own head behind", [](Place& p) { p.head(kMe, 12); }, standing({}, 13), {}},
        // A listing still filling lacks this device's folder while its files are there.
        {"listing lags", [](Place& p) { p.faults.hide(place_keys::device_folder(kMe), 1); }, standing(), {}},
        {"listing lags, only device.json there", [](Place& p) {
             p.faults.hide(place_keys::device_folder(kMe), 1);
             ASSERT_TRUE(p.memory->remove(place_keys::device_path(kMe, "head.json")));
         }, standing(), {}},
        {"listing lags, only head.json there", [](Place& p) {
             p.faults.hide(place_keys::device_folder(kMe), 1);
             ASSERT_TRUE(p.memory->remove(place_keys::device_path(kMe, "device.json")));
         }, standing(), {}},
        {"listing lags, only an unreadable head there", [](Place& p) {
             p.faults.hide(place_keys::device_folder(kMe), 1);
             ASSERT_TRUE(p.memory->remove(place_keys::device_path(kMe, "device.json")));
             p.put(place_keys::device_path(kMe, "head.json"), bytes_of("{"));
         }, standing(), {}},
        {"never said anything", [](Place& p) {
             ASSERT_TRUE(p.memory->remove(place_keys::device_path(kMe, "head.json")));
             ASSERT_TRUE(p.memory->remove(place_keys::device_path(kMe, "device.json")));
         }, standing({}, 0, false), {}},
        {"nothing new", [](Place& p) { p.peer(kPeer, 5, "Laptop"); }, standing({{kPeer, 5}}), {}},
        {"first just in reach", [](Place& p) { p.peer(kPeer, 9, "Laptop"); p.head(kPeer, 9, 6); }, standing({{kPeer, 5}}),
         {{kPeer, 6}, {kPeer, 7}, {kPeer, 8}, {kPeer, 9}}},
        {"peer head unreadable", [](Place& p) {
             p.peer(kPeer, 2, "Laptop");
             p.put(place_keys::device_path(kPeer, "head.json"), bytes_of("{\"seq\": 2, \"seq\": 2}"));
             p.peer(kOther, 1, "Desk");
         }, standing(), {{kOther, 1}}},
    };
    for (const auto& c : cases) {
        Place place;
        c.arrange(place);
        auto r = sync_files::read_place(c.standing, place.faults);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(batches_of(*r), c.batches) << c.name;
    }
}

TEST(ReadPlace, AnOwnHeadThatDoesNotDecodeIsFlaggedNotFatal) {
    Place place;
    // Cut off inside the object, so its 99 is not compared with the remembered 3, which would have
    // refused the place as copied.
    place.put(place_keys::device_path(kMe, "head.json"), bytes_of("{\"seq\": 99"));
    place.peer(kPeer, 1, "Laptop");
    auto r = sync_files::read_place(standing({}, 3), place.faults);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->own_head_unreadable);
    EXPECT_EQ(batches_of(*r), (std::vector<std::pair<std::string, std::uint64_t>>{{kPeer, 1}}));
}

TEST(ReadPlace, BatchesNotReadableYetCountAsArriving) {
    struct Case {
        const char* name;
        std::function<void(Place&)> arrange;
        std::uint64_t seen;
    };
    // Batches 6 to 9 are due and only 7 cannot be used. Reading stops there: 6 is taken, seen
    // becomes 6, and 8 and 9 wait although they are whole, because one number per device cannot
    // record a gap.
    const Case cases[] = {
        {"missing", [](Place& p) { ASSERT_TRUE(p.memory->remove(place_keys::batch_path(kPeer, 7))); }, 6},
        {"torn", [](Place& p) { p.faults.damage_gets(place_keys::batch_path(kPeer, 7), Damage::Torn); }, 6},
        {"corrupted", [](Place& p) { p.faults.damage_gets(place_keys::batch_path(kPeer, 7), Damage::Corrupted); }, 6},
        {"hidden", [](Place& p) { p.faults.hide(place_keys::batch_path(kPeer, 7), 1); }, 6},
        {"of another device", [](Place& p) { p.batch(kPeer, 7, 43, kOther); }, 6},
        {"another number inside", [](Place& p) {
             Segment s{2, kPeer, 8, 43, "a", {}};
             p.put(place_keys::batch_path(kPeer, 7), *sync_files::encode_batch(s));
         }, 6},
    };
    for (const auto& c : cases) {
        Place place;
        place.peer(kPeer, 9, "Laptop");
        c.arrange(place);
        auto r = sync_files::read_place(standing({{kPeer, 5}}), place.faults);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->seen, (Seen{{kPeer, c.seen}})) << c.name;
        EXPECT_EQ(r->arriving, 1u) << c.name;
        EXPECT_EQ(batches_of(*r).size(), c.seen - 5) << c.name;
        // The next round asks for batch 7 again, and now finds it.
        Place again;
        again.peer(kPeer, 9, "Laptop");
        auto next = sync_files::read_place(standing({{kPeer, c.seen}}), again.faults);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->batches.front().seq, 7u) << c.name;
    }
}

TEST(ReadPlace, NewerDevicesAreNamedAndNotTaken) {
    {
        Place place;
        place.peer(kPeer, 9, "Laptop");
        // Schema 44 is not cured by waiting, so batch 8 is reported under newer and not under
        // arriving. Batches 6 and 7 come before it and are still taken.
        place.batch(kPeer, 8, 44);
        auto r = sync_files::read_place(standing({{kPeer, 5}}), place.faults);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->seen, (Seen{{kPeer, 7}}));
        EXPECT_EQ(r->newer, std::vector<std::string>{"Laptop"});
        EXPECT_EQ(r->arriving, 0u);
    }
    {
        Place place;
        place.peer(kPeer, 9, "Laptop");
        // Here the head itself says 44, so no batch is asked for, even though the stored ones
        // carry 43.
        place.head(kPeer, 9, 1, 44);
        ASSERT_TRUE(place.memory->remove(place_keys::device_path(kPeer, "device.json")));
        const auto before = place.faults.calls();
        auto r = sync_files::read_place(standing({{kPeer, 5}}), place.faults);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->batches.empty());
        EXPECT_EQ(r->newer, std::vector<std::string>{kPeer}); // no device.json: the id
        // format, own head, list, peer head, device.json: no batch was fetched.
        EXPECT_EQ(place.faults.calls() - before, 5u);
    }
}

TEST(ReadPlace, ErrorsOfTheStoreEndTheReading) {
    Place place;
    place.peer(kPeer, 3, "Laptop");
    // Lets each of the first six calls fail in turn, on a fresh FaultPlace so that its count
    // starts at one. A store that cannot be reached must end the reading; taken for an absent
    // file, it could pass for a missing format or a forgotten device.
    for (std::uint64_t n = 1; n <= 6; ++n) {
        FaultPlace faults(place.memory);
        faults.fail_call(n);
        auto r = sync_files::read_place(standing(), faults);
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().code(), "sync.unreachable") << n;
    }
}

TEST(ReadPlace, ListedNamesThatCouldLeaveThePlaceAreSkipped) {
    // A store that lists whatever it is told to.
    struct Lying : MemoryPlace {
        catalog_core::Result<std::vector<std::string>> list(std::string_view key) override {
            auto names = MemoryPlace::list(key);
            // A parent folder, a nested path, capitals and an empty name: none has the form of an
            // id, twelve lower-case hex digits. Where paths are resolved, devices/../head.json
            // would lead to the head stored at the root below.
            if (names && key == "devices") names->insert(names->begin(), {"..", "a/b", "ABCDEF012345", ""});
            return names;
        }
    };
    Lying store;
    ASSERT_TRUE(store.put("format.json", sync_files::encode_format({2, kLibrary, 1, std::nullopt})));
    ASSERT_TRUE(store.put("head.json", sync_files::encode_head({5, 1, 43, "a", 1})));
    // said is false because this store has no files of the own device, which would otherwise count
    // as forgotten.
    auto r = sync_files::read_place(standing({}, 3, false), store);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->batches.empty());
    auto peers = sync_files::read_devices(store);
    ASSERT_TRUE(peers);
    EXPECT_TRUE(peers->empty());
}

TEST(PlaceFiles, WhetherALibrarySyncsThere) {
    MemoryPlace store;
    // An empty store is not an error: the results succeed and hold false and an empty optional.
    EXPECT_FALSE(*sync_files::place_has_library(store));
    EXPECT_FALSE(*sync_files::read_format(store));
    for (std::uint32_t format : {1u, 2u}) {
        ASSERT_TRUE(store.put("format.json", sync_files::encode_format({format, kLibrary, 1, std::nullopt})));
        EXPECT_TRUE(*sync_files::place_has_library(store)) << format;
    }
    ASSERT_TRUE(store.put("format.json", sync_files::encode_format({3, kLibrary, 1, std::nullopt})));
    // A format newer than 2 gives an error and not a plain no, which would look like an empty
    // place.
    EXPECT_EQ(sync_files::place_has_library(store).error().message(), "unreadable sync data: format 3");
    ASSERT_TRUE(store.put("format.json", bytes_of(R"({"format": 2, "library": "x"})")));
    EXPECT_EQ(sync_files::read_format(store).error().code(), "sync.format");
}

TEST(PlaceFiles, DevicesNewestFirst) {
    Place place;
    // The expected order follows these times: 300, the two at 200, then 100. A device without
    // device.json, or with one that holds no fields, is left out and does not fail the list.
    place.device(kMe, "Me", 100);
    place.device(kPeer, "Laptop", 300);
    place.device(kOther, "Desk", 200);
    place.device("cccccccccccc", "Same", 200);
    place.head("dddddddddddd", 1); // no device.json
    place.put(place_keys::device_path("eeeeeeeeeeee", "device.json"), bytes_of("{}"));
    auto peers = sync_files::read_devices(place.faults);
    ASSERT_TRUE(peers) << peers.error().message();
    std::vector<std::string> names;
    for (const auto& p : *peers) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Laptop", "Desk", "Same", "Me"}));

    FaultPlace failing(place.memory);
    // A read that fails is not the same as an absent file: it fails the whole list, where a
    // missing device.json only drops one device.
    failing.fail_call(2);
    EXPECT_EQ(sync_files::read_devices(failing).error().code(), "sync.unreachable");
    EXPECT_EQ(sync_files::device_label(place.faults, kPeer), "Laptop");
    EXPECT_EQ(sync_files::device_label(place.faults, "dddddddddddd"), "dddddddddddd");
}

std::string snapshot_name(std::uint64_t ms, const std::string& device) {
    return place_keys::snapshot_name(Hlc{device, ms, 0}.to_text(), device);
}

void put_snapshot(Place& place, const std::string& name, std::optional<std::string> library, std::uint32_t format = 2,
                  std::uint32_t schema = 43) {
    // The clock inside is 1 whatever the file name says, so which snapshot counts as newest can
    // only come from the name.
    sync_files::Snapshot s{format, std::move(library), kPeer, Hlc{kPeer, 1, 0}.to_text(), schema, "a", {}, {}};
    place.put("snapshots/" + name, *sync_files::encode_snapshot(s));
}

TEST(PlaceFiles, LatestSnapshot) {
    const std::string older = snapshot_name(1000, kPeer), newer = snapshot_name(2000, kOther);
    struct Case {
        const char* name;
        std::function<void(Place&)> arrange;
        std::optional<ErrorKind> error;
        std::optional<std::string> library; // of the snapshot returned
    };
    // Snapshots are tried from the newest name down. One of another library or an unreadable one
    // gives way to the next, and one that names no library is accepted. With nothing to take, an
    // unreadable file gives SyncIncomplete, while an empty folder, foreign names or a missing
    // format.json give SyncNone. A newer format and a newer schema each have their own error.
    const Case cases[] = {
        {"newest taken", [&](Place& p) { put_snapshot(p, older, "old"); put_snapshot(p, newer, kLibrary); }, std::nullopt, kLibrary},
        {"another library skipped", [&](Place& p) { put_snapshot(p, older, kLibrary); put_snapshot(p, newer, "another"); },
         std::nullopt, kLibrary},
        {"no library is this one", [&](Place& p) { put_snapshot(p, older, std::nullopt); }, std::nullopt, std::nullopt},
        {"unreadable newest passed over", [&](Place& p) {
             put_snapshot(p, older, kLibrary);
             p.put("snapshots/" + newer, bytes_of("not gzip"));
         }, std::nullopt, kLibrary},
        {"only one, unreadable", [&](Place& p) { p.put("snapshots/" + older, bytes_of("not gzip")); }, ErrorKind::SyncIncomplete,
         std::nullopt},
        {"only one, gone when fetched", [&](Place& p) { put_snapshot(p, older, kLibrary); p.faults.hide("snapshots/" + older, 1); },
         ErrorKind::SyncNone, std::nullopt}, // hidden from the listing too
        {"none", [](Place&) {}, ErrorKind::SyncNone, std::nullopt},
        {"names that are no snapshot", [&](Place& p) {
             // This file holds valid gzip, so only its name can rule it out. The next is a proper
             // snapshot name with an id and .partial added, which must not count either.
             p.put("snapshots/x.json.gz", *sync_files::gzip("{}"));
             p.put("snapshots/" + older + ".0190a6f2-3b4c-7d5e-8f60-123456789abc.partial", bytes_of("x"));
         }, ErrorKind::SyncNone, std::nullopt},
        {"newer format", [&](Place& p) { put_snapshot(p, older, kLibrary, 3); }, ErrorKind::SyncFormat, std::nullopt},
        {"newer schema", [&](Place& p) { put_snapshot(p, older, kLibrary, 2, 44); }, ErrorKind::SyncAppTooOld, std::nullopt},
        {"no format.json", [&](Place& p) { put_snapshot(p, older, kLibrary); ASSERT_TRUE(p.memory->remove("format.json")); },
         ErrorKind::SyncNone, std::nullopt},
    };
    for (const auto& c : cases) {
        Place place;
        c.arrange(place);
        auto r = sync_files::latest_snapshot(place.faults);
        // Read through and kept as its file, the same snapshot is chosen, or the same refusal.
        Place again;
        // Arranged anew because the first reading has used up a hide that lasts for one time.
        c.arrange(again);
        auto packed = sync_files::latest_packed_snapshot(again.faults);
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().kind(), *c.error) << c.name << ": " << r.error().message();
            ASSERT_FALSE(packed) << c.name;
            EXPECT_EQ(packed.error().kind(), *c.error) << c.name << ": " << packed.error().message();
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->snapshot.library, c.library) << c.name;
        EXPECT_EQ(r->format.library, kLibrary);
        ASSERT_TRUE(packed) << c.name << ": " << packed.error().message();
        EXPECT_EQ(packed->head, r->snapshot) << c.name;
        EXPECT_EQ(packed->format, r->format) << c.name;
        // head alone could match while the packed file was wrong, so whole() has to give back the
        // complete snapshot as well.
        EXPECT_EQ(*packed->whole(), r->snapshot) << c.name;
    }
    Place gone;
    put_snapshot(gone, older, kLibrary);
    gone.faults.damage_gets("snapshots/" + older, Damage::Torn);
    EXPECT_EQ(sync_files::latest_snapshot(gone.faults).error().kind(), ErrorKind::SyncIncomplete);
    Place torn_again;
    put_snapshot(torn_again, older, kLibrary);
    torn_again.faults.damage_gets("snapshots/" + older, Damage::Torn);
    const auto torn = sync_files::latest_packed_snapshot(torn_again.faults);
    ASSERT_FALSE(torn);
    EXPECT_EQ(torn.error().kind(), ErrorKind::SyncIncomplete) << torn.error().message();
}

TEST(PlaceFiles, ForgettingADevice) {
    EXPECT_EQ(sync_files::forget_device_files(*std::make_shared<MemoryPlace>(), "abc").error().message(),
              "sync device abc not found");
    // Ids of the wrong form get not_found. Used in a path, .. or a trailing /.. would point at
    // other folders.
    for (const char* bad : {"..", "ABCDEF012345", "aaaaaaaaaaaa/..", ""})
        EXPECT_EQ(sync_files::forget_device_files(*std::make_shared<MemoryPlace>(), bad).error().code(), "not_found") << bad;

    Place place;
    place.peer(kPeer, 2, "Laptop");
    place.put(place_keys::device_path(kPeer, "seen.json"), sync_files::encode_seen({}));
    put_snapshot(place, snapshot_name(1000, kPeer), kLibrary);
    put_snapshot(place, snapshot_name(1000, kOther), kLibrary);
    // The forgotten id stands in the clock of this name and also at its very end, but the device
    // part is ffaaaaaaaaaaaa. Matching only the end of the name would delete it, so the whole part
    // has to be compared.
    place.put("snapshots/0000000000001000-0000-aaaaaaaaaaaa-ffaaaaaaaaaaaa.json.gz", bytes_of("x"));

    // A deletion that fails before device.json leaves the device among the peers.
    {
        FaultPlace failing(place.memory);
        // The third call fails in the middle of the deletion. The laptop is still listed
        // afterwards, so the user can ask again, as the next step does with success.
        failing.fail_call(3);
        EXPECT_EQ(sync_files::forget_device_files(failing, kPeer).error().code(), "sync.unreachable");
        auto peers = sync_files::read_devices(place.faults);
        ASSERT_TRUE(peers);
        EXPECT_EQ(peers->size(), 2u);
    }
    ASSERT_TRUE(sync_files::forget_device_files(place.faults, kPeer));
    std::vector<std::string> left;
    for (const auto& [k, v] : place.memory->files()) left.push_back(k);
    // The laptop's own snapshot goes together with its folder. This device, format.json and the
    // snapshots of others stay.
    EXPECT_EQ(left, (std::vector<std::string>{"devices/000000000000/device.json", "devices/000000000000/head.json",
                                              "format.json", "snapshots/0000000000001000-0000-aaaaaaaaaaaa-ffaaaaaaaaaaaa.json.gz",
                                              "snapshots/" + snapshot_name(1000, kOther)}));
}

TEST(PlaceFiles, DeviceJsonIsDeletedLast) {
    struct Recording : MemoryPlace {
        std::vector<std::string> removed;
        catalog_core::Result<void> remove(std::string_view key) override {
            removed.emplace_back(key);
            return MemoryPlace::remove(key);
        }
    };
    Recording store;
    // device.json is stored first and yet must be removed last, ahead only of the folder, whose
    // key ends in a slash. notes.txt is not among the removed keys, as it is not a file that
    // belongs to a device folder.
    for (const char* f : {"device.json", "head.json", "seen.json", "seg-0000000001.json.gz", "notes.txt"})
        ASSERT_TRUE(store.put(place_keys::device_path(kPeer, f), bytes_of("x")));
    ASSERT_TRUE(sync_files::forget_device_files(store, kPeer));
    EXPECT_EQ(store.removed, (std::vector<std::string>{"devices/aaaaaaaaaaaa/head.json", "devices/aaaaaaaaaaaa/seen.json",
                                                       "devices/aaaaaaaaaaaa/seg-0000000001.json.gz",
                                                       "devices/aaaaaaaaaaaa/device.json", "devices/aaaaaaaaaaaa/"}));
}

// A stray head, a pipe, a file far past any bound or one cut short in one device's folder of a
// folder place: that device is passed over and its file named, the other device's batches are
// taken, and nothing past the bound is read into memory.
TEST(ReadPlace, AStrayOrDamagedFileOfOneDeviceIsNamedAndTheOthersAreRead) {
    namespace fs = std::filesystem;
    const std::string stray = "0123456789ab";
    const std::string head = place_keys::device_path(stray, "head.json");
    const std::string device = place_keys::device_path(stray, "device.json");
    const std::string seg1 = place_keys::batch_path(stray, 1);
    struct Case {
        const char* name;
        std::uint64_t seq, first;
        bool whole; // the stray folder has a device.json
        enum { None, Fifo, Sparse, Cut } batch;
        bool fifo_device;
        std::string named; // the file the reading names
        std::uint32_t arriving;
    };
    // In the first case the head offers 3 to 5 and nothing has been seen, which for a device with
    // a device.json would be refused as too old; here the device is only skipped and the absent
    // file named. In the other cases batch 1 is due but cannot be used, so it is named and counts
    // as arriving.
    const Case cases[] = {
        {"a head alone, far ahead", 5, 3, false, Case::None, false, device, 0},
        {"a pipe at the batch and at device.json", 1, 1, false, Case::Fifo, true, seg1, 1},
        {"a sparse batch of 40 GB", 1, 1, true, Case::Sparse, false, seg1, 1},
        {"a batch cut to half", 1, 1, true, Case::Cut, false, seg1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        catalog_core::sync::FolderPlace folder(dir.path());
        auto put = [&](const std::string& key, const catalog_core::sync::Bytes& bytes) { ASSERT_TRUE(folder.put(key, bytes)); };
        put("format.json", sync_files::encode_format({2, kLibrary, 1, std::nullopt}));
        put(place_keys::device_path(kMe, "head.json"), sync_files::encode_head({3, 1, 43, "0.9.0-beta.19", 1}));
        put(place_keys::device_path(kPeer, "device.json"), sync_files::encode_device({"Laptop", "linux", "0.9.0-beta.19", 43, 1}));
        put(place_keys::batch_path(kPeer, 1), *sync_files::encode_batch({2, kPeer, 1, 43, "0.9.0-beta.19", {}}));
        put(place_keys::device_path(kPeer, "head.json"), sync_files::encode_head({1, 1, 43, "0.9.0-beta.19", 1}));
        // Written before the batch, since mkfifo below needs the stray folder to exist.
        put(head, sync_files::encode_head({c.seq, c.first, 43, "9", 1}));
        if (c.whole) put(device, sync_files::encode_device({"Stray", "linux", "9", 43, 1}));
        const fs::path batch_file = dir.path() / seg1;
        // Opening a pipe for reading normally blocks until a writer comes, and here none does, so
        // a reader that simply opened the file would hang.
        if (c.batch == Case::Fifo) ASSERT_EQ(::mkfifo(batch_file.c_str(), 0644), 0);
        if (c.batch == Case::Sparse) {
            put(seg1, *sync_files::encode_batch({2, stray, 1, 43, "9", {}}));
            // 40 << 30 bytes are 40 GiB. The file keeps its valid start and grows by a hole, which
            // takes next to no disk space on common file systems.
            ASSERT_EQ(::truncate(batch_file.c_str(), off_t{40} << 30), 0);
        }
        if (c.batch == Case::Cut) {
            const auto whole = *sync_files::encode_batch({2, stray, 1, 43, "9", {}});
            put(seg1, catalog_core::sync::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
        }
        if (c.fifo_device) ASSERT_EQ(::mkfifo((dir.path() / device).c_str(), 0644), 0);

        auto r = sync_files::read_place(standing(), folder);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(batches_of(*r), (std::vector<std::pair<std::string, std::uint64_t>>{{kPeer, 1}}));
        EXPECT_EQ(r->seen, (Seen{{kPeer, 1}}));
        EXPECT_EQ(r->arriving, c.arriving);
        ASSERT_EQ(r->skipped.size(), 1u);
        EXPECT_NE(r->skipped[0].find(c.named), std::string::npos) << r->skipped[0];
        // rfind limited to position 0 tests for a prefix. The device goes by its name where
        // device.json can be read and by its id otherwise.
        EXPECT_EQ(r->skipped[0].rfind(c.whole ? "Stray: " : stray + ": ", 0), 0u) << r->skipped[0];
    }
}

// A batch cut short on the place: the reader names it and waits, until the writer finds it and
// puts a snapshot that carries it; the reader then takes its changes from that snapshot.
TEST(ReadPlace, ACutBatchIsNamedAndTakenFromTheSnapshotThatCarriesIt) {
    Place place;
    place.peer(kPeer, 3, "Laptop");
    const auto key = place_keys::batch_path(kPeer, 2);
    auto whole = *place.memory->get(key);
    // Half a gzip stream cannot be unpacked in full, so batch 2 is unreadable while 1 and 3 stay
    // whole. Only 1 is then taken, as 3 lies behind the gap.
    place.put(key, catalog_core::sync::Bytes(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(whole->size() / 2)));
    auto r = sync_files::read_place(standing(), place.faults);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(batches_of(*r), (std::vector<std::pair<std::string, std::uint64_t>>{{kPeer, 1}}));
    EXPECT_EQ(r->arriving, 1u);
    ASSERT_EQ(r->skipped.size(), 1u);
    EXPECT_EQ(r->skipped[0].rfind("Laptop: " + key + ": ", 0), 0u) << r->skipped[0];

    // The writer's own check finds the same batch; one already carried by a snapshot is not looked at.
    place.put(place_keys::device_path(kOther, "seen.json"), sync_files::encode_seen({{kPeer, 1}}));
    // Looks at the batches after 0 up to 3 and finds 2. The lower bound is exclusive: in the
    // second call, from 2, only batch 3 is left, which is whole, so nothing is found.
    auto damaged = sync_files::first_damaged_batch(place.faults, kPeer, 0, 3);
    ASSERT_TRUE(damaged) << damaged.error().message();
    EXPECT_EQ(*damaged, std::optional<std::uint64_t>(2));
    damaged = sync_files::first_damaged_batch(place.faults, kPeer, 2, 3);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(*damaged, std::nullopt);

    // A clock in its text form: sixteen digits of time, four of counter, then the device.
    const std::string clock = "0000000000001000-0000-" + std::string(kPeer);
    // The entry {kPeer, 3} says that the snapshot carries the laptop's batches up to 3.
    sync_files::Snapshot snapshot{2, kLibrary, kPeer, clock, 43, "0.9.0-beta.19", {{kPeer, 3}}, {}};
    place.put("snapshots/" + place_keys::snapshot_name(clock, kPeer), *sync_files::encode_snapshot(snapshot));
    r = sync_files::read_place(standing({{kPeer, 1}}), place.faults);
    ASSERT_TRUE(r) << r.error().message();
    // Batch 2 no longer blocks the way: the snapshot covers it, so seen goes from 1 to 3 and
    // nothing is arriving. Batch 3 can be read and is still taken as a batch. The damaged file is
    // named all the same.
    EXPECT_EQ(batches_of(*r), (std::vector<std::pair<std::string, std::uint64_t>>{{kPeer, 3}}));
    EXPECT_EQ(r->seen, (Seen{{kPeer, 3}}));
    EXPECT_EQ(r->arriving, 0u);
    EXPECT_EQ(r->skipped.size(), 1u);
}

} // namespace
