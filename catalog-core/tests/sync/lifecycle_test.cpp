// Starting, joining and leaving, and the builders of this device's files.
#include <gtest/gtest.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/catalog/sync/test_places.hpp"
#include "round_support.hpp"
#include "sync_fixture.hpp"

namespace {

namespace sync = catalog_core::sync;
namespace sync_files = catalog_core::sync_files;
namespace sync_repo = catalog_core::sync_repo;
using catalog_core::db::Database;
using sync_fixture::sql;

const sync::SyncSettings kSettings{"install-1", "Den", "0.9.0-test"};
const sync::SyncPlace kPlace{sync::SyncPlace::Folder{"/tmp/place"}};
constexpr std::int64_t kNow = 1'790'000'000'000; // in the past, so that real-time joins accept it

std::string text(const sync::Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The order of the members matters: the database is opened inside the folder, and as members are
// destroyed in reverse, it is closed before the folder goes.
struct Lib {
    TempDir dir;
    Database db = sync_fixture::open_db(dir);
};

std::string state(Database& db, const std::string& key) {
    auto value = sync_repo::state(db, key);
    EXPECT_TRUE(value);
    return value && *value ? **value : "<none>";
}

// Returns the device id the start stored. The id is made by the start, so tests have to read it
// back and can't know it beforehand.
std::string started(Lib& lib, std::int64_t at = kNow) {
    auto files = sync::start_at(lib.db, kSettings, kPlace, at);
    EXPECT_TRUE(files) << files.error().message();
    return state(lib.db, "device");
}

TEST(SyncStart, EmptyLibraryGivesFiveFilesFormatLast) {
    Lib lib;
    // Languages are units as well, so they have to go for the snapshot to hold no units at all.
    sql(lib.db, "DELETE FROM language_variant; DELETE FROM language");
    auto files = sync::start_at(lib.db, kSettings, kPlace, kNow);
    ASSERT_TRUE(files) << files.error().message();
    const std::string device = state(lib.db, "device");
    ASSERT_EQ(files->files.size(), 5u);
    EXPECT_TRUE(files->files[0].first.starts_with("snapshots/"));
    EXPECT_TRUE(files->files[0].first.ends_with("-" + device + ".json.gz"));
    // The device's own files come after the snapshot, and format.json closes the list. Uploaded in
    // this order, a place that has its format file already has everything else.
    const std::vector<std::string> rest{"devices/" + device + "/head.json", "devices/" + device + "/device.json",
                                        "devices/" + device + "/seen.json", "format.json"};
    // Shifted by one because the snapshot at index 0 was checked by its two ends: its name also
    // holds a clock.
    for (std::size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(files->files[i + 1].first, rest[i]);

    auto snapshot = sync_files::decode_snapshot(files->files[0].second);
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_TRUE(snapshot->units.empty());
    // The snapshot lists its own device, at batch 0, since nothing has been sent as a batch yet.
    EXPECT_EQ(snapshot->seen, (sync_files::SeenMap{{device, 0}}));
    EXPECT_EQ(snapshot->library, state(lib.db, "library"));
    auto head = sync_files::decode_head(files->files[1].second);
    ASSERT_TRUE(head);
    // Last batch 0 and first batch 1 describe an empty range: the first number lies past the last.
    EXPECT_EQ(head->seq, 0u);
    EXPECT_EQ(head->first, 1u);
    auto dev = sync_files::decode_device(files->files[2].second);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->os, "linux");
    EXPECT_EQ(dev->name, "Den");
    // Unlike the snapshot's map, this file doesn't name the device itself, so at the start it is
    // an empty object.
    EXPECT_EQ(text(files->files[3].second), "{}");
    auto format = sync_files::decode_format(files->files[4].second);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->library, state(lib.db, "library"));
    EXPECT_EQ(format->created, kNow);
    // Three parts joined by line breaks: the device name, the app version and the seen map as
    // compact JSON.
    EXPECT_EQ(files->said, "Den\n0.9.0-test\n{}");
    EXPECT_FALSE(files->snapshot_seq);
    EXPECT_TRUE(files->seqs.empty());
}

// Enough works for the scan to read their tables in one pass, too few editions for it.
TEST(SyncStart, ALibraryReadInOnePassHasTheBasesAndSnapshotOfItsUnitsReadAlone) {
    Lib lib;
    sql(lib.db, sync_fixture::kLibrary);
    sql(lib.db, sync_fixture::many_units(90));
    auto files = sync::start_at(lib.db, kSettings, kPlace, kNow);
    ASSERT_TRUE(files) << files.error().message();
    const std::string device = state(lib.db, "device");
    const auto schema = *sync_repo::table_info(lib.db);
    const auto bases = *sync_repo::base_rows(lib.db);
    // Keeps the loop below from passing on a library with hardly any units in it.
    EXPECT_GT(bases.size(), 150u);
    for (const auto& base : bases) {
        const auto decoded = sync_files::decode_state(base.state);
        ASSERT_TRUE(decoded) << base.id;
        // unit_rows reads one unit straight from the tables, so a scan that gave a row to the
        // wrong unit shows up here under that unit's id.
        EXPECT_EQ(decoded->live_rows(), *sync_repo::unit_rows(lib.db, schema, base.kind, base.id)) << base.id;
    }
    // The snapshot made of the scan's own texts is the one made of the stored bases.
    auto rebuilt = sync::build_snapshot_at(lib.db, device, kSettings.app, 0, kNow);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message();
    // The name holds a clock and the device, so it can match only because the rebuild uses the
    // same device and the same time.
    EXPECT_EQ(files->files[0].first, rebuilt->first);
    // The packed bytes are compared, so both ways must give the same text and the same
    // compression. A plain truth check keeps a failure from printing the whole file.
    EXPECT_TRUE(files->files[0].second == rebuilt->second);
    const auto snapshot = sync_files::decode_snapshot(files->files[0].second);
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(snapshot->units.size(), bases.size());
}

// The start stamps the library without noting its units; what it stores and sends must be what the
// change scan makes of every unit noted at the start's time, over several chunks of units and with
// kinds read in one pass and kinds read unit by unit.
TEST(SyncStart, StampsEveryUnitAsTheChangeScanOfEveryUnitNoted) {
    Lib started_lib;
    Lib scanned;
    // Both libraries get the same content, so a difference found later comes from the way they
    // were stamped.
    for (auto* lib : {&started_lib, &scanned}) {
        sql(lib->db, sync_fixture::kLibrary);
        sql(lib->db, sync_fixture::many_units(1200));
        sql(lib->db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('g2', 'Later', 1, 1)");
    }
    auto files = sync::start_at(started_lib.db, kSettings, kPlace, kNow);
    ASSERT_TRUE(files) << files.error().message();
    const std::string device = state(started_lib.db, "device");

    auto& db = scanned.db;
    sql(db, "BEGIN");
    // Clocks carry the device id, so the second library borrows the first one's ids; with ids of
    // its own no state could match.
    ASSERT_TRUE(sync_repo::set_state(db, "device", device));
    ASSERT_TRUE(sync_repo::set_state(db, "library", state(started_lib.db, "library")));
    // A kind left out here would get no bases in the scanned library, and the comparison of the
    // counts below would fail for any units it has.
    for (const auto kind : {sync::UnitKind::Language, sync::UnitKind::Category, sync::UnitKind::Tag, sync::UnitKind::Genre,
                            sync::UnitKind::Person, sync::UnitKind::Work, sync::UnitKind::Edition, sync::UnitKind::Artwork}) {
        const auto ids = sync_repo::all_unit_ids(db, kind);
        ASSERT_TRUE(ids);
        for (const auto& id : *ids) ASSERT_TRUE(sync_repo::note_unit(db, kind, id, kNow));
    }
    // The session is opened once the ids are stored and the units noted, as the scan works from
    // those notes.
    auto session = sync::SyncSession::open(db, device, kNow);
    ASSERT_TRUE(session);
    sync::StoredStates stored;
    ASSERT_TRUE(sync::scan_changes(*session, &stored));
    ASSERT_TRUE(sync_repo::take_pending(db));
    // The clock has moved on during the scan and must be stored before the commit, because the end
    // of the test compares it with the clock the start left behind.
    ASSERT_TRUE(session->save_clock());
    sql(db, "COMMIT");

    const auto ours = *sync_repo::base_rows(started_lib.db);
    const auto theirs = *sync_repo::base_rows(db);
    // More than 1536 bases, so that the work really spans several chunks. With fewer, a mistake at
    // the border between two chunks could go unseen.
    ASSERT_GT(ours.size(), 3 * 512u);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Both lists must name the same unit at the same position before their states can be
        // compared, so a mismatch stops the test.
        ASSERT_EQ(std::pair(ours[i].kind, ours[i].id), std::pair(theirs[i].kind, theirs[i].id)) << i;
        // Unpacked before comparing: the text has to match, not the way it was compressed.
        EXPECT_EQ(*sync_files::gunzip(ours[i].state), *sync_files::gunzip(theirs[i].state)) << ours[i].id;
    }
    EXPECT_EQ(state(started_lib.db, "clock"), state(db, "clock"));
    // The start leaves no notes behind and queues no batch, because everything it has to say is in
    // the snapshot.
    for (const char* table : {"sync_unit", "sync_pending", "sync_outbox"})
        EXPECT_EQ(db_support::integer(started_lib.db, std::string("SELECT count(*) FROM ") + table), 0) << table;
    auto snapshot = sync::build_snapshot_at(db, device, kSettings.app, 0, kNow);
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(files->files[0].first, snapshot->first);
    EXPECT_EQ(*sync_files::gunzip(files->files[0].second), *sync_files::gunzip(snapshot->second));
}

TEST(SyncStart, EveryUnitIsInTheSnapshotDeletedOnesTooAndNoBatch) {
    Lib lib;
    sql(lib.db, sync_fixture::kLibrary);
    // The work is marked as deleted but its row stays, so it is still a unit that other devices
    // must hear about.
    sql(lib.db, "UPDATE work SET deleted_at = 5 WHERE id = 'w2'");
    auto files = sync::start_at(lib.db, kSettings, kPlace, kNow);
    ASSERT_TRUE(files) << files.error().message();
    auto snapshot = sync_files::decode_snapshot(files->files[0].second);
    ASSERT_TRUE(snapshot);
    std::set<std::string> works;
    for (const auto& u : snapshot->units)
        if (u.kind == sync::UnitKind::Work) works.insert(u.id);
    EXPECT_EQ(works, (std::set<std::string>{"w1", "w2"}));
    const auto units = db_support::integer(lib.db, "SELECT count(*) FROM sync_base");
    EXPECT_EQ(static_cast<std::int64_t>(snapshot->units.size()), units);
    // One unit for each language, two for the works, the deleted one included, and one for the
    // edition.
    EXPECT_EQ(units, db_support::integer(lib.db, "SELECT (SELECT count(*) FROM language) + 2 + 1"));
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM sync_pending"), 0);
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM sync_outbox"), 0);
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM sync_unit"), 0);
    // Batch numbers start after the snapshot: 0 means that no batch was written, and that the
    // snapshot covers the log up to there.
    EXPECT_EQ(state(lib.db, "seq"), "0");
    EXPECT_EQ(state(lib.db, "snapshot_seq"), "0");
    EXPECT_EQ(state(lib.db, "last"), std::to_string(kNow));
    // Every value carries a clock of this device at the start's time.
    EXPECT_EQ(sync::Hlc::physical_ms(state(lib.db, "clock")), static_cast<std::uint64_t>(kNow));
}

TEST(SyncStart, TwiceIsRefusedAndJoiningASyncingLibraryToo) {
    Lib lib;
    const std::string device = started(lib);
    // The whole table is kept as text in a fixed order, so a single changed, added or lost key
    // would show in the comparison at the end.
    const auto before = db_support::rows(lib.db, "SELECT key || '=' || value FROM sync_state ORDER BY key");
    // The later time matters: a second start that wrote anything before refusing would leave a
    // different time in the table.
    auto again = sync::start_at(lib.db, kSettings, kPlace, kNow + 5);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), "sync.on");
    // The snapshot is empty, yet the error is about syncing being on, so that check comes before
    // any complaint about the snapshot's content.
    auto join = sync::join_from_snapshot_at(lib.db, sync_files::Snapshot{}, kSettings, kPlace, sync::JoinMode::Replace, kNow);
    ASSERT_FALSE(join);
    EXPECT_EQ(join.error().code(), "sync.on");
    EXPECT_EQ(state(lib.db, "device"), device);
    EXPECT_EQ(db_support::rows(lib.db, "SELECT key || '=' || value FROM sync_state ORDER BY key"), before);
}

TEST(SyncLeave, KeepsTheCatalogueAndTheLogAndNotesNothingAfter) {
    Lib lib;
    sql(lib.db, sync_fixture::kLibrary);
    started(lib);
    // An entry of the log, put in by hand so that there is one to keep. Leaving clears the sync
    // tables listed below but not this one.
    sql(lib.db, "INSERT INTO sync_log (at, event, kind, unit, detail) VALUES (1, 'conflict', 'work', 'w1', '{}')");
    ASSERT_TRUE(sync::leave(lib.db));
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM work"), 2);
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM sync_log"), 1);
    for (const char* table : {"sync_state", "sync_base", "sync_unit", "sync_pending", "sync_outbox", "sync_image"})
        EXPECT_EQ(db_support::integer(lib.db, std::string("SELECT count(*) FROM ") + table), 0) << table;
    // An ordinary edit. In a library that syncs, the triggers would note w1 in sync_unit; after
    // leaving, the table has to stay empty.
    sql(lib.db, "UPDATE work SET original_title = 'Aliens' WHERE id = 'w1'");
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM sync_unit"), 0);
}

TEST(SyncBuilders, SeenMapSkipsUnreadableNumbersAndAFreshClockStandsInForABadOne) {
    Lib lib;
    const std::string device = started(lib);
    // One readable number, one that starts with a letter and one empty value. The last two are
    // left out of the map instead of failing it or counting as 0.
    sql(lib.db, "INSERT INTO sync_state (key, value) VALUES ('seen:aaaaaaaaaaaa', '12'), ('seen:bbbbbbbbbbbb', 'x7'),"
                " ('seen:cccccccccccc', '')");
    // The stored clock can no longer be parsed, so the builders below have to begin from a new
    // one.
    sql(lib.db, "UPDATE sync_state SET value = 'not a clock' WHERE key = 'clock'");
    auto said = sync::said_text(lib.db, kSettings);
    ASSERT_TRUE(said);
    // Compact JSON here, while the seen file below is indented by two spaces. The content is the
    // same, so a change of one format must not leak into the other.
    EXPECT_EQ(*said, "Den\n0.9.0-test\n{\"aaaaaaaaaaaa\":12}");
    sync::PlaceFiles files;
    ASSERT_TRUE(sync_files::write_device_files_at(files, lib.db, device, kSettings, kNow));
    // This builder returns no snapshot and no head, so the seen file is at index 1 and not at 3 as
    // after a start.
    EXPECT_EQ(text(files.files[1].second), "{\n  \"aaaaaaaaaaaa\": 12\n}");
    auto snap = sync::build_snapshot_at(lib.db, device, "0.9.0-test", 7, 42);
    ASSERT_TRUE(snap) << snap.error().message();
    // Had the unreadable clock been used in any way, the result would not be exactly time 42 with
    // counter 0.
    const std::string clock = sync::Hlc{device, 42, 0}.to_text();
    EXPECT_EQ(snap->first, "snapshots/" + clock + "-" + device + ".json.gz");
    auto decoded = sync_files::decode_snapshot(snap->second);
    ASSERT_TRUE(decoded);
    // The device's own entry comes from the batch number passed in, 7, and not from a stored key.
    EXPECT_EQ(decoded->seen, (sync_files::SeenMap{{"aaaaaaaaaaaa", 12}, {device, 7}}));
    EXPECT_EQ(decoded->hlc, clock);
    auto zero = sync::build_snapshot_at(lib.db, device, "0.9.0-test", 7, 0);
    ASSERT_TRUE(zero);
    // At time 0 the new clock can't move ahead in milliseconds, so its counter goes to 1. The
    // clock of 42 from the build before left no trace, or this one would not be back at 0.
    EXPECT_EQ(sync_files::decode_snapshot(zero->second)->hlc, (sync::Hlc{device, 0, 1}.to_text()));
}

// A place made by one library's start, for others to join.
struct Started {
    Lib origin;
    sync::PlaceFiles files;
    sync_files::Snapshot snapshot;
    std::string device;
    // Passing a later or earlier time gives a place whose clocks run ahead of or behind the
    // joining device, which is how the clock tests are set up.
    explicit Started(const std::string& setup, std::int64_t at = kNow) {
        // The setup has to run before the start, since the snapshot takes in what the library
        // holds at that moment.
        if (!setup.empty()) sql(origin.db, setup);
        auto made = sync::start_at(origin.db, kSettings, kPlace, at);
        EXPECT_TRUE(made) << made.error().message();
        files = std::move(*made);
        // The snapshot is the first of the files a start returns, so index 0 is decoded here.
        snapshot = *sync_files::decode_snapshot(files.files[0].second);
        device = state(origin.db, "device");
    }
};

// The units of the one batch a join wrote, numbered 1.
std::vector<sync::UnitState> batch_one(Database& db) {
    // The number and the content of the queue are checked separately: a join must count its batch
    // and must also have stored it.
    EXPECT_EQ(state(db, "seq"), "1");
    auto out = sync_repo::outbox(db);
    // The fatal assertions of gtest work only in functions that return void, so a failure is added
    // by hand and an empty list returned. Callers check the size before they take the first unit.
    if (!out || out->size() != 1) {
        ADD_FAILURE() << "not one batch";
        return {};
    }
    auto batch = sync_files::decode_segment(out->front().data);
    if (!batch) {
        ADD_FAILURE() << "the batch does not read";
        return {};
    }
    return std::move(batch->units);
}

TEST(SyncJoin, ReplacesTheCatalogueKeepsLanguagesAndSendsLocalOnesAsBatchOne) {
    Started place(sync_fixture::kLibrary);
    Lib joiner;
    // One thing the join must drop and one it must keep: a work of the joiner's own, and a custom
    // language the place has never heard of.
    sql(joiner.db, "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('mine', 'movie', 'Ran', 1, 1);"
                   "INSERT INTO language (code, name_en, name_fr, is_custom) VALUES ('qya', 'Quenya', 'Quenya', 1)");
    // The joiner's time lies 10 ms after the start's, so the clocks in the snapshot are in its
    // past.
    auto joined = sync::join_from_snapshot_at(joiner.db, place.snapshot, kSettings, kPlace, sync::JoinMode::Replace, kNow + 10);
    ASSERT_TRUE(joined) << joined.error().message();
    EXPECT_EQ(db_support::rows(joiner.db, "SELECT id FROM work ORDER BY id"), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(db_support::integer(joiner.db, "SELECT count(*) FROM language WHERE code = 'qya'"), 1);
    // The dropped work must not be sent, and neither are the languages both sides already share,
    // which leaves the custom one.
    const auto sent = batch_one(joiner.db);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, "qya");
    // The joiner notes how far it has read the other device: up to batch 0, the number the
    // snapshot carries for it.
    EXPECT_EQ(db_support::rows(joiner.db, "SELECT key || '=' || value FROM sync_state WHERE key LIKE 'seen:%'"),
              (std::vector<std::string>{"seen:" + place.device + "=0"}));
    // A start stores its own time under this key, a join leaves it unset.
    EXPECT_EQ(state(joiner.db, "last"), "<none>");
    EXPECT_EQ(state(joiner.db, "library"), *place.snapshot.library);
    // The library id is shared by all devices of a place, but each device needs an id of its own,
    // or their clocks and folders would collide.
    EXPECT_NE(state(joiner.db, "device"), place.device);
    // SQLite gives one row for each broken reference, so no rows means that the replaced catalogue
    // holds together.
    EXPECT_EQ(db_support::rows(joiner.db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
}

// Enough units that the bases are decoded and compressed in full chunks on several threads.
TEST(SyncJoin, ALargeSnapshotBecomesTheBasesAndRowsAndSendsNothing) {
    Started place(std::string(sync_fixture::kLibrary) + sync_fixture::many_units(400));
    // Guards the purpose of the test: with a smaller snapshot the chunks would not fill up.
    ASSERT_GT(place.snapshot.units.size(), 600u);
    Lib joiner;
    auto joined = sync::join_from_snapshot_at(joiner.db, place.snapshot, kSettings, kPlace, sync::JoinMode::Replace, kNow + 10);
    ASSERT_TRUE(joined) << joined.error().message();
    const auto schema = *sync_repo::table_info(joiner.db);
    const auto bases = *sync_repo::base_rows(joiner.db);
    ASSERT_EQ(bases.size(), place.snapshot.units.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const auto decoded = sync_files::decode_state(bases[i].state);
        ASSERT_TRUE(decoded) << bases[i].id;
        // Compares everything in the state, clocks included, by position, so the bases must also
        // come back in the order of the snapshot.
        EXPECT_EQ(decoded->to_json(), place.snapshot.units[i].to_json()) << bases[i].id;
        // The second half of the chain: the base equals what the place sent, and the rows in the
        // tables equal the base.
        EXPECT_EQ(decoded->live_rows(), *sync_repo::unit_rows(joiner.db, schema, bases[i].kind, bases[i].id)) << bases[i].id;
    }
    // The joiner has nothing the snapshot lacks, so no batch is written and the number stays at 0.
    EXPECT_EQ(state(joiner.db, "seq"), "0");
    EXPECT_EQ(db_support::integer(joiner.db, "SELECT count(*) FROM sync_unit"), 0);
    EXPECT_EQ(db_support::integer(joiner.db, "SELECT count(*) FROM sync_pending"), 0);
    // The triggers note again once the join is done.
    sql(joiner.db, "UPDATE work SET original_title = 'Changed' WHERE id = 'w001'");
    // Just the edited work is listed, which also shows that the join's own writes left no notes.
    EXPECT_EQ(db_support::rows(joiner.db, "SELECT kind || ' ' || id FROM sync_unit"), std::vector<std::string>{"work w001"});
}

// Two primary artworks of one work: the one whose flag is older gives way, read from the base
// stored just before, and goes in batch one, also when that was another unit's apply.
TEST(SyncJoin, TheArtworkThatGaveWayGoesInBatchOne) {
    struct Case {
        bool newer; // a2's flag against a1's
        std::vector<std::string> rows;
        std::string sent;
    };
    // When a2's flag is newer, a1 loses its flag and is sent; when it is older, a2 loses and is
    // sent. The artwork that keeps its flag is not sent, as the place already has it that way.
    for (const Case& c : {Case{true, {"a1 0", "a2 1"}, "a1"}, Case{false, {"a1 1", "a2 0"}, "a2"}}) {
        // The origin starts with one primary, a1. The conflict is made afterwards in a copy of the
        // snapshot, as if two devices had each chosen their own.
        Started place(std::string(sync_fixture::kLibrary) +
                      "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position, created_at,"
                      " updated_at) VALUES ('a1', 'w1', 'poster', 'ab', 'jpg', 1, 1, 1, 0, 1, 1),"
                      " ('a2', 'w1', 'poster', 'cd', 'jpg', 1, 1, 0, 1, 1, 1)");
        // Another device made a2 the primary without having seen a1 as one.
        auto snapshot = place.snapshot;
        for (auto& unit : snapshot.units) {
            if (unit.id != "a2") continue;
            auto& row = unit.rows.at("artwork").begin()->second;
            // The value and its clock have to change together: v holds the column's value, c the
            // clock that decides which flag wins.
            row.v.insert_or_assign("is_primary", nlohmann::json(1));
            // A clock is 16 digits of time, a dash, 4 digits of counter, a dash and the device,
            // which so begins at position 22. Putting ffff at positions 17 to 20 keeps the time
            // and gives the highest counter, hence a newer flag. Time 1 with counter 0 is older
            // than any flag set at the start.
            row.c.insert_or_assign("is_primary", c.newer ? row.a.substr(0, 17) + "ffff" + row.a.substr(21)
                                                         : "0000000000000001-0000-" + row.a.substr(22));
        }
        Lib joiner;
        auto joined = sync::join_from_snapshot_at(joiner.db, snapshot, kSettings, kPlace, sync::JoinMode::Replace, kNow + 10);
        ASSERT_TRUE(joined) << joined.error().message();
        EXPECT_EQ(db_support::rows(joiner.db, "SELECT id || ' ' || is_primary FROM artwork ORDER BY id"), c.rows);
        const auto sent = batch_one(joiner.db);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, c.sent);
        // What is sent is the outcome, the flag set to 0, so that other devices settle on the same
        // primary.
        EXPECT_EQ(sent[0].rows.at("artwork").begin()->second.v.at("is_primary"), nlohmann::json(0));
    }
}

TEST(SyncJoin, AClockTooFarAheadLeavesTheLibraryAsItWas) {
    // The place's clocks lie 61 seconds ahead of the joiner's time, one second past the minute
    // that is allowed.
    Started place(sync_fixture::kLibrary, kNow + 61'000);
    Lib joiner;
    // A witness: a join that emptied the catalogue before it looked at the clocks would lose this
    // work.
    sql(joiner.db, "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('mine', 'movie', 'Ran', 1, 1)");
    auto joined = sync::join_from_snapshot_at(joiner.db, place.snapshot, kSettings, kPlace, sync::JoinMode::Replace, kNow);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().code(), "sync.clock");
    EXPECT_EQ(db_support::rows(joiner.db, "SELECT id FROM work"), std::vector<std::string>{"mine"});
    // Not even a device id may remain, or the library would count as syncing and the next attempt
    // would be refused.
    EXPECT_EQ(db_support::integer(joiner.db, "SELECT count(*) FROM sync_state"), 0);
    // Within the minute it is taken.
    Started near(sync_fixture::kLibrary, kNow + 59'000);
    // The same library joins here, which works only because the refused attempt left nothing
    // behind. At 59 seconds ahead the place is just inside the limit.
    EXPECT_TRUE(sync::join_from_snapshot_at(joiner.db, near.snapshot, kSettings, kPlace, sync::JoinMode::Replace, kNow));
}

// Joining again: a join that fails leaves the library syncing as before, one that succeeds
// replaces its device.
TEST(SyncJoin, AFailedJoinAgainLeavesTheLibrarySyncing) {
    // join_place takes no time as an argument, so the places below have to be dated around the
    // real time.
    const auto now = catalog_core::db::now_ms();
    TempDir dir;
    const auto folder = dir.path() / "Library";
    auto catalog = catalog_core::Catalog::open(folder);
    ASSERT_TRUE(catalog) << catalog.error().message();
    auto& db = catalog->database();
    ASSERT_TRUE(sync::start_at(db, kSettings, kPlace, now));
    const auto device = state(db, "device");
    sql(db, "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('mine', 'movie', 'Ran', 1, 1)");

    // The order matters: the failing join has to meet the library with its first device and its
    // own work, and the join that succeeds replaces both.
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "a place whose clock is far ahead" : "a sound place");
        // Ten minutes ahead is far beyond the minute allowed, so a slow run can't bring it within
        // the limit. One second back is plainly in the past.
        Started origin(sync_fixture::kLibrary, ahead ? now + 600'000 : now - 1'000);
        auto store = std::make_shared<sync::MemoryPlace>();
        ASSERT_TRUE(sync_files::put_all(origin.files.files, *store));
        auto joined = sync::join_place(*catalog, folder, *store, kSettings, kPlace);
        if (ahead) {
            ASSERT_FALSE(joined);
            EXPECT_EQ(joined.error().code(), "sync.clock");
            // The old device id still stands, so the library can go on syncing with the place it
            // had.
            EXPECT_EQ(state(db, "device"), device);
            EXPECT_EQ(db_support::rows(db, "SELECT id FROM work"), std::vector<std::string>{"mine"});
        } else {
            ASSERT_TRUE(joined) << joined.error().message();
            // This library was already syncing and is accepted, whereas join_from_snapshot_at
            // refuses such a library with sync.on.
            EXPECT_NE(state(db, "device"), device);
            EXPECT_EQ(state(db, "library"), *origin.snapshot.library);
        }
    }
}

// The whole join through a place: an empty place keeps what the library holds.
// Whether the place's library is empty reads the same from the snapshot kept as its file as from
// the snapshot decoded whole: only a work or an edition whose root row lives makes it hold records.
TEST(SyncJoin, APlaceIsEmptyOfRecordsAlikeFromTheSnapshotWholeOrKeptAsItsFile) {
    using sync::RowState;
    using sync::UnitKind;
    using sync::UnitState;
    const std::string device = "0123456789ab";
    // Small numbers are enough, since just their order counts: rows are made at 5, removed at 6,
    // and the snapshot is dated 9.
    const auto clock = [&](std::uint64_t ms) { return sync::Hlc{device, ms, 0}.to_text(); };
    // Builds a unit with nothing but its root row, stored under the table named after its kind,
    // because that row decides whether the unit lives.
    const auto unit = [&](UnitKind kind, std::string id, bool removed) {
        UnitState s{kind, id, {}};
        const std::string table(sync_repo::kind_name(kind));
        // The removal is one step later than the row's own clock, so it wins. Without one the row
        // lives.
        s.rows[table][UnitState::root_key(id)] =
            RowState{clock(5), removed ? std::optional(clock(6)) : std::nullopt, {{"id", id}}, {}};
        return s;
    };
    struct Case {
        const char* what;
        std::vector<UnitState> units;
        bool empty;
    };
    // The live tag in the second case doesn't count as a record, and the removed work and edition
    // in the third don't either. One live work or one live edition is enough to make the place
    // hold records.
    const Case cases[] = {
        {"no units", {}, true},
        {"tags only", {unit(UnitKind::Tag, "t1", false)}, true},
        {"a removed work and a removed edition", {unit(UnitKind::Work, "w1", true), unit(UnitKind::Edition, "e1", true)}, true},
        {"a live work", {unit(UnitKind::Tag, "t1", false), unit(UnitKind::Work, "w1", false)}, false},
        {"a live edition", {unit(UnitKind::Edition, "e1", false)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sync::MemoryPlace store;
        const std::string library = "0190a6f2-3b4c-7d5e-8f60-123456789abc";
        ASSERT_TRUE(store.put("format.json", sync_files::encode_format({2, library, 1, std::nullopt})));
        // The library id is the same one as in the format file put just before, so that both files
        // describe one place.
        const sync_files::Snapshot snapshot{2, library, device, clock(9), 43, "a", {{device, 0}}, c.units};
        ASSERT_TRUE(store.put("snapshots/" + sync::place_keys::snapshot_name(clock(9), device), *sync_files::encode_snapshot(snapshot)));
        auto packed = sync_files::latest_packed_snapshot(store);
        ASSERT_TRUE(packed) << packed.error().message();
        // The packed form gives the number of its units instead of the units themselves.
        EXPECT_EQ(packed->units, c.units.size());
        // The store holds no device heads, so no later batches come into it and the snapshot alone
        // gives the answer.
        EXPECT_EQ(*sync::place_library_empty(store, snapshot), c.empty);
        EXPECT_EQ(*sync::place_library_empty(store, *packed), c.empty);
    }
}

TEST(SyncJoin, AnEmptyPlaceKeepsTheLocalCatalogueAndSendsItWithASafetyCopy) {
    struct Case {
        const char* what;
        std::string origin;      // what the starting library holds
        bool later_batch;        // its head announces a batch past the snapshot
        std::vector<std::string> works;
        // The mode is never passed in: it is what join_place is expected to pick by itself after
        // looking at the place.
        sync::JoinMode mode;
    };
    // The last case shows why an empty snapshot isn't enough to keep the local works: a batch has
    // been announced since, so the place counts as in use and the joiner's catalogue is replaced.
    const Case cases[] = {
        {"empty place", "", false, {"w1", "w2"}, sync::JoinMode::Keep},
        {"place with works", "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES "
                             "('p1', 'movie', 'Ikiru', 1, 1)", false, {"p1"}, sync::JoinMode::Replace},
        {"empty snapshot, batches after it", "", true, {}, sync::JoinMode::Replace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Started origin(c.origin);
        auto store = std::make_shared<sync::MemoryPlace>();
        ASSERT_TRUE(sync_files::put_all(origin.files.files, *store));
        if (c.later_batch) {
            // Same key as the head that the start wrote, so it takes its place. The batch itself
            // is not put in the store.
            ASSERT_TRUE(store->put("devices/" + origin.device + "/head.json", sync::write_head_at(1, 1, "x", kNow)));
        }

        TempDir dir;
        const auto folder = dir.path() / "Library";
        auto catalog = catalog_core::Catalog::open(folder);
        ASSERT_TRUE(catalog) << catalog.error().message();
        auto& db = catalog->database();
        // The joiner holds the same library in each case, so a different outcome can only come
        // from the place.
        sql(db, sync_fixture::kLibrary);
        auto joined = sync::join_place(*catalog, folder, *store, kSettings, kPlace);
        ASSERT_TRUE(joined) << joined.error().message();
        EXPECT_EQ(joined->mode, c.mode);
        // The safety copy is made in both modes, also when the local catalogue is kept.
        ASSERT_TRUE(joined->backup);
        EXPECT_TRUE(std::filesystem::exists(*joined->backup));
        EXPECT_EQ(db_support::rows(db, "SELECT id FROM work ORDER BY id"), c.works);
        if (c.mode == sync::JoinMode::Keep) {
            auto out = sync_repo::outbox(db);
            ASSERT_TRUE(out);
            ASSERT_EQ(out->size(), 1u);
            auto batch = sync_files::decode_segment(out->front().data);
            std::set<std::string> sent;
            for (const auto& u : batch->units) sent.insert(std::string(sync_repo::kind_name(u.kind)) + ":" + u.id);
            // Checks that these units are in the batch, not that they are alone in it: other units
            // the library holds, such as languages, may go along.
            for (const char* unit : {"work:w1", "work:w2", "edition:e1"}) EXPECT_TRUE(sent.contains(unit)) << unit;
        }
        EXPECT_EQ(db_support::rows(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
    }
}

} // namespace
