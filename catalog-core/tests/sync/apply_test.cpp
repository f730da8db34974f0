/*
 * Checks how changes made on other devices are written into a library, and what that library sends
 * back. Many tests build unit states with remote(), wrap them as batches with reading_of() and
 * pass them to a Place, then look at the rows, the sync log, the stored bases or the batch sent
 * out. Others let several libraries edit and take rounds through one shared Place until their
 * dumps are equal. The tests at the end go below the Place: they call the log and the duplicate
 * list directly, or drive apply_unit and finish_apply inside a transaction they open themselves.
 */
#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/finish_apply.hpp"

#include <clocale>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/search.hpp"
#include "round_support.hpp"

namespace {

using namespace catalog_core;
using db_support::integer;
using db_support::rows;
using nlohmann::json;
using round_support::kStart;
using round_support::Library;
using round_support::Place;
using round_support::StatementLog;
using sync::RowState;
using sync::UnitState;
using sync_files::PlaceReading;
using sync_fixture::sql;
using sync_repo::UnitKind;
using Lines = std::vector<std::string>;

// Device ids. kC is the default author of made-up states and batches, and it is also spelled out
// in the 'seen:' key that one test reads, so the two must change together.
constexpr const char* kA = "aaaaaaaaaaaa";
constexpr const char* kB = "bbbbbbbbbbbb";
constexpr const char* kC = "cccccccccccc";
constexpr const char* kD = "dddddddddddd";

// Puts n in the last twelve hex digits, so uuid(50) ends in 000000000032. Ids built this way sort
// as text in the order of n.
std::string uuid(int n) { return fmt::format("0190a000-0000-7000-8000-{:012x}", n); }
// The stamp that decides which of two values is later. States stamped with equal arguments carry
// the same text, which the tests use to build ties.
std::string clock(std::int64_t ms, const char* device = kC, int counter = 0) {
    return sync::Hlc::to_text(sync::Hlc{device, static_cast<std::uint64_t>(ms), static_cast<std::uint16_t>(counter)});
}

// A state of one unit from another device: the rows that the statements make in an empty library,
// every row added at `at`.
UnitState remote(UnitKind kind, const std::string& id, const std::string& statements, const std::string& at) {
    // Built once and shared by all calls, which saves opening a database and reading its schema
    // for each state.
    struct Scratch {
        TempDir dir;
        db::Database db = sync_fixture::open_db(dir);
        sync_repo::SyncSchema schema = *sync_repo::table_info(db);
        // With foreign keys off, the statements may name rows that do not exist here, such as a
        // work_tag for a tag that no one has sent yet.
        Scratch() { sql(db, "PRAGMA foreign_keys = OFF"); }
    };
    static Scratch scratch;
    // The transaction is always rolled back, so the shared library is empty again for the next
    // call and the same id can be used many times. The rows have to be read before the rollback.
    sql(scratch.db, "BEGIN");
    sql(scratch.db, statements);
    auto rows = sync_repo::unit_rows(scratch.db, scratch.schema, kind, id);
    sql(scratch.db, "ROLLBACK");
    EXPECT_TRUE(rows) << rows.error().message();
    // The difference from an empty state makes each row an addition. If the rows could not be
    // read, the state is empty and the expectation above has already failed the test.
    return UnitState::diff_stamp(UnitState{kind, id, {}}, rows ? *rows : sync_repo::UnitRows{}, at);
}
// The row's times are fixed at 1, so two states of one tag differ only in the name and the stamp.
UnitState tag(const std::string& id, const std::string& name, const std::string& at) {
    return remote(UnitKind::Tag, id,
                  "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id + "', '" + name + "', 1, 1)", at);
}
// The work is its own root. The closing semicolon lets callers append statements for further rows
// of the same work.
std::string work_sql(const std::string& id, const std::string& title) {
    return "INSERT INTO work (id, kind, original_title, root_id, created_at, updated_at) VALUES ('" + id + "', 'movie', '" +
           title + "', '" + id + "', 1, 1);";
}
// The extra statements add rows that belong to the work's unit, such as its tags, titles or
// external ids, all with the same stamp.
UnitState work(const std::string& id, const std::string& title, const std::string& at, const std::string& more = "") {
    return remote(UnitKind::Work, id, work_sql(id, title) + more, at);
}
std::string work_tag_sql(const std::string& w, const std::string& t) {
    return "INSERT INTO work_tag (work_id, tag_id) VALUES ('" + w + "', '" + t + "');";
}

// Each inner list becomes one batch, numbered from 1, and the reading notes the last number as
// seen for the device. Three batches therefore leave 3 behind, and an empty list leaves 0.
PlaceReading reading_of(std::vector<std::vector<UnitState>> batches, const char* device = kC) {
    PlaceReading r;
    std::uint64_t seq = 0;
    for (auto& units : batches)
        r.batches.push_back(sync_files::Segment{sync_files::kFormat, device, ++seq, sync_files::kSchema, "app", std::move(units)});
    r.seen[device] = seq;
    return r;
}

// Also checks the library's consistency after the apply, so callers need not. On failure it
// returns an empty report, which lets the calling test go on without reading a missing value.
sync::SyncReport apply_ok(Place& place, Library& lib, PlaceReading reading, std::int64_t now) {
    auto report = place.apply(lib, std::move(reading), now);
    EXPECT_TRUE(report) << report.error().message();
    lib.expect_consistent();
    return report ? *report : sync::SyncReport{};
}

// The log as "event kind unit detail", oldest first.
Lines log_of(Library& lib) { return rows(lib.db, "SELECT event || ' ' || kind || ' ' || unit || ' ' || detail FROM sync_log ORDER BY id"); }

// Statements of the round that wrote catalogue tables (the sync tables left out).
Lines catalogue_writes(Lines lines) {
    // The space before sync_ ties the match to the start of a name, so only lines naming a sync
    // table are dropped.
    std::erase_if(lines, [](const std::string& l) { return l.find(" sync_") != std::string::npos; });
    return lines;
}

// Two movies made here share both external ids. The duplicate test depends on that; a test that
// wants unrelated works has to clear the ids on one of them.
Work movie(const std::string& title) {
    auto w = *Work::with_title(title);
    w.external_ids = {{"tmdb", "11", std::nullopt}, {"imdb", "tt0076759", std::nullopt}};
    w.studios = {"Lucasfilm", "Fox"};
    w.year = 1977;
    return w;
}

// Three libraries start with different content, then each edits something else, and after every
// exchange the dumps must be equal. The last part counts the statements, because equal dumps would
// not show rows being rewritten needlessly.
TEST(Rounds, LibrariesEndEqualAndOnlyChangedRowsTravel) {
    Library a(kA), b(kB), c(kC);
    Place place;
    std::int64_t now = kStart;
    Work w = movie("Star Wars");
    ASSERT_TRUE(db::work_repo::save_work(a.db, w, now));
    const std::string person = uuid(50);
    sql(a.db, sync_fixture::kLibrary);
    sql(a.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + uuid(30) + "', 'Space', 1, 1);"
              "INSERT INTO work_tag (work_id, tag_id) VALUES ('" + w.id.to_string() + "', '" + uuid(30) + "');"
              "INSERT INTO person (id, name, created_at, updated_at) VALUES ('" + person + "', 'Mark Hamill', 1, 1);"
              "INSERT INTO credit (id, work_id, person_id, role, position) VALUES ('" + uuid(51) + "', '" +
                  w.id.to_string() + "', '" + person + "', 'cast', 0);");
    Work other = movie("Le Samouraï");
    // Without this the film would share its external ids with Star Wars, and the two would count
    // as duplicates.
    other.external_ids = {};
    ASSERT_TRUE(db::work_repo::save_work(b.db, other, now));
    round_support::settle(place, {&a, &b, &c}, now);
    EXPECT_EQ(a.synced_dump(), b.synced_dump());
    EXPECT_EQ(a.synced_dump(), c.synced_dump());
    // One work was saved on A and one on B, so the other two come from kLibrary.
    EXPECT_EQ(integer(c.db, "SELECT count(*) FROM work"), 4);
    EXPECT_NE(db_support::text(c.db, "SELECT sort_title FROM work WHERE id = ?1", {other.id.to_string()}), std::nullopt)
        << "sort keys are computed where a work arrives";

    // Edits on every side, the edition removed on one.
    w.original_title = "Star Wars: Episode IV";
    ASSERT_TRUE(db::work_repo::save_work(a.db, w, now + 1));
    sql(b.db, "UPDATE person SET name = 'Mark Hamill (I)' WHERE id = '" + person + "'");
    sql(c.db, "DELETE FROM edition WHERE id = 'e1'");
    round_support::settle(place, {&a, &b, &c}, now);
    EXPECT_EQ(a.synced_dump(), b.synced_dump());
    EXPECT_EQ(a.synced_dump(), c.synced_dump());
    // C deleted only the edition; its discs have to be gone on A as well.
    EXPECT_EQ(integer(a.db, "SELECT count(*) FROM disc"), 0);

    // One changed value is one written row where it arrives.
    sql(a.db, "UPDATE tag SET color = '#112233' WHERE id = '" + uuid(30) + "'");
    now += 1000;
    ASSERT_TRUE(place.round(a, now));
    // Opened after the settling rounds and just before B's own, so that it records nothing but
    // what B does with A's one change.
    StatementLog writes(b.db);
    now += 1000;
    auto report = place.round(b, now);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->received, 1u);
    EXPECT_EQ(report->sent, 0u);
    const Lines written = catalogue_writes(writes.take());
    ASSERT_EQ(written.size(), 1u) << ::testing::PrintToString(written);
    // The tag is already in B, yet its change is written as an INSERT. The space after the name
    // keeps another table whose name begins with "tag" from passing.
    EXPECT_TRUE(written[0].starts_with("INSERT INTO tag ")) << written[0];
}

// Both devices rename the tag before either has seen the other's edit. A goes first, so B meets
// A's name while its own is still waiting to be sent, and the conflict is noted on B.
TEST(Rounds, AValueChangedOnBothSidesKeepsTheLaterAndLogsTheOther) {
    Library a(kA), b(kB);
    Place place;
    std::int64_t now = kStart;
    sql(a.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1)");
    round_support::settle(place, {&a, &b}, now);
    // The edit times are set by hand, so the outcome does not hang on the real clock: A's edit is
    // at +10 and B's at +20, and B's "Neo-noir" is the later one. Both lie before the rounds at
    // +100 and +200.
    sql(a.db, "UPDATE tag SET name = 'Film noir' WHERE id = 't1';"
              "UPDATE sync_unit SET changed_at = " + std::to_string(now + 10));
    sql(b.db, "UPDATE tag SET name = 'Neo-noir' WHERE id = 't1';"
              "UPDATE sync_unit SET changed_at = " + std::to_string(now + 20));
    ASSERT_TRUE(place.round(a, now + 100));
    auto report = place.round(b, now + 200);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->conflicts, 1u);
    EXPECT_EQ(log_of(b), Lines{R"(conflict tag t1 {"column":"name","kept":"Neo-noir","key":"[\"t1\"]","lost":"Film noir","table":"tag"})"});
    now += 300;
    round_support::settle(place, {&a, &b}, now);
    EXPECT_EQ(log_of(a), Lines{}) << "nothing of A's was pending when B's value came";
    EXPECT_EQ(rows(a.db, "SELECT name FROM tag"), Lines{"Neo-noir"});
    EXPECT_EQ(a.synced_dump(), b.synced_dump());
}

// Three states of one tag come in separate batches of one device. They are reduced to the newest
// before being compared with the library, so the steps between count neither as conflicts nor as
// separate units.
TEST(Rounds, OneUnitInThreeBatchesIsAppliedOnceWithoutConflicts) {
    Library b(kB);
    Place place;
    auto report = apply_ok(place, b,
                           reading_of({{tag("t5", "one", clock(kStart + 1))},
                                       {tag("t5", "two", clock(kStart + 2))},
                                       {tag("t5", "three", clock(kStart + 3))}}),
                           kStart + 10);
    EXPECT_EQ(report.received, 1u);
    EXPECT_EQ(report.conflicts, 0u);
    EXPECT_EQ(report.sent, 0u) << "rows written as received are no change of this device";
    EXPECT_EQ(rows(b.db, "SELECT name FROM tag"), Lines{"three"});
    EXPECT_EQ(log_of(b), Lines{});
    // The number of the last batch taken from that device, here the third.
    EXPECT_EQ(db_support::text(b.db, "SELECT value FROM sync_state WHERE key = 'seen:cccccccccccc'"), "3");
    EXPECT_EQ(db_support::text(b.db, "SELECT value FROM sync_state WHERE key = 'last'"), std::to_string(kStart + 10));
    // The same state again writes nothing and counts nothing.
    report = apply_ok(place, b, reading_of({{tag("t5", "three", clock(kStart + 3))}}), kStart + 20);
    EXPECT_EQ(report.received, 0u);
}

// The limit itself is still accepted: 60,000 ms ahead passes and 60,001 does not. The refused
// reading also holds a tag with a good stamp, and that one must not get in either.
TEST(Rounds, AClockMoreThanAMinuteAheadRefusesTheWholeReading) {
    struct Case {
        std::int64_t ahead;
        bool accepted;
    };
    for (const Case c : {Case{60'000, true}, Case{60'001, false}}) {
        Library b(kB);
        Place place;
        sql(b.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t0', 'Local', 1, 1)");
        // Both dumps are taken before the apply, since a refusal has to leave the catalogue and
        // the sync tables exactly as they were.
        const auto synced = b.synced_dump();
        const auto sync = b.sync_tables_dump();
        auto report = place.apply(
            b, reading_of({{tag("t1", "fine", clock(kStart)), tag("t2", "ahead", clock(kStart + c.ahead))}}), kStart);
        EXPECT_EQ(report.has_value(), c.accepted) << c.ahead;
        if (c.accepted) {
            // The local tag and the two that came in.
            EXPECT_EQ(integer(b.db, "SELECT count(*) FROM tag"), 3);
            continue;
        }
        EXPECT_EQ(report.error().code(), "sync.clock");
        EXPECT_FALSE(b.db.in_transaction());
        EXPECT_EQ(b.synced_dump(), synced);
        EXPECT_EQ(b.sync_tables_dump(), sync);
    }
}

// "Noir" and "noir" count as one name, and the smaller id survives whichever side it is on.
// Incoming t-a replaces the local t-b and counts as received along with the work, giving 2.
// Incoming t-c gives way to t-b, so only the work counts, giving 1.
TEST(Rounds, SameNameTagsMergeIntoTheSmallerId) {
    struct Case {
        std::string incoming;
        std::string survivor;
        std::string gone;
        std::uint32_t received; // the work, and the tag when it survives
    };
    const Case cases[] = {{"t-a", "t-a", "t-b", 2}, {"t-c", "t-b", "t-c", 1}};
    for (const auto& c : cases) {
        Library b(kB);
        Place place;
        const std::string mine = uuid(1), theirs = uuid(2);
        sql(b.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t-b', 'Noir', 1, 1);"
                  "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('" + mine +
                      "', 'movie', 'Mine', 1, 1);"
                  "INSERT INTO work_tag (work_id, tag_id) VALUES ('" + mine + "', 't-b');");
        // An apply with an empty reading takes in the local rows first, so the tag and the work
        // are already known to the sync tables when the other device's arrive.
        apply_ok(place, b, {}, kStart);
        auto theirs_work = work(theirs, "Theirs", clock(kStart), work_tag_sql(theirs, c.incoming));
        auto report = apply_ok(place, b, reading_of({{tag(c.incoming, "noir", clock(kStart)), theirs_work}}), kStart + 10);
        EXPECT_EQ(report.merged, 1u) << c.incoming;
        EXPECT_EQ(report.received, c.received) << c.incoming;
        EXPECT_EQ(rows(b.db, "SELECT id FROM tag"), Lines{c.survivor});
        // Both works must point to the survivor: the local one when t-b goes, the incoming one
        // when t-c does.
        EXPECT_EQ(rows(b.db, "SELECT tag_id FROM work_tag ORDER BY work_id"), (Lines{c.survivor, c.survivor}));
        EXPECT_EQ(log_of(b), Lines{"merged tag " + c.gone + " {\"into\":\"" + c.survivor + "\"}"});
        // The merged-away tag's removal goes out with the round.
        auto gone = sync::load_base(b.db, UnitKind::Tag, c.gone);
        ASSERT_TRUE(gone && *gone);
        EXPECT_FALSE((*gone)->is_live()) << c.gone;
    }
}

// Two artworks of one work both arrive marked as primary, and only one may stay so. With equal
// stamps a2 takes over from a1; when a2's stamp is 5 ms older, a1 keeps its place.
TEST(Rounds, OnePrimaryArtworkPerWork) {
    struct Case {
        std::int64_t incoming_at; // the local primary was set at kStart
        bool incoming_primary;
    };
    for (const Case c : {Case{kStart, true}, Case{kStart - 5, false}}) {
        Library b(kB);
        Place place;
        const std::string w = uuid(1);
        auto artwork = [&](const std::string& id, std::int64_t at) {
            return remote(UnitKind::Artwork, id,
                          "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position, "
                          "created_at, updated_at) VALUES ('" + id + "', '" + w + "', 'poster', 'ab', 'jpg', 1, 1, 1, 0, 1, 1)",
                          clock(at));
        };
        apply_ok(place, b, reading_of({{work(w, "Alien", clock(kStart)), artwork("a1", kStart)}}), kStart + 1);
        // The incoming artwork's is_primary has the same clock text as the local one's, or an older one.
        auto report = apply_ok(place, b, reading_of({{artwork("a2", c.incoming_at)}}, kD), kStart + 2);
        EXPECT_EQ(rows(b.db, "SELECT id, is_primary FROM artwork ORDER BY id"),
                  c.incoming_primary ? (Lines{"a1|0", "a2|1"}) : (Lines{"a1|1", "a2|0"}));
        // Clearing is_primary is a change made by this device, so the losing artwork has to be
        // sent for the others to agree.
        EXPECT_EQ(report.sent, 1u) << "the artwork that gave way goes out";
    }
}

// Two tmdb links of one work arrive together. The newer one stays, and the removal of the other
// must travel, or the devices that still hold it would keep both.
TEST(Rounds, OneExternalIdPerProviderSurvivesAndTheRemovalIsSent) {
    Library b(kB);
    Place place;
    const std::string w = uuid(1);
    // The second provider sits at position 2, leaving 1 free for the link added below.
    auto alien = work(w, "Alien", clock(kStart),
                      "INSERT INTO external_id (work_id, position, provider, value) VALUES ('" + w + "', 0, 'tmdb', '348'),"
                      "('" + w + "', 2, 'other', 'https://x.org')");
    // A second link of the same provider, as two devices may each add one.
    auto& links = alien.rows.at("external_id");
    // A copy of the row at position 0, so it keeps the provider and the stamps; only the position
    // and the value are changed.
    RowState second = links.begin()->second;
    second.v["position"] = 1;
    second.v["value"] = "349";
    links[sync_repo::row_key(std::vector<json>{json(w), json(1)})] = second;
    // The stamp of this one column decides: 348 is now 5 ms newer than 349 and wins.
    links.begin()->second.c["value"] = clock(kStart + 5); // position 0 is the newer
    apply_ok(place, b, reading_of({{alien}}), kStart + 10);
    // The gap at position 1 stays; the link at position 2 is not moved up.
    EXPECT_EQ(rows(b.db, "SELECT position, provider, value FROM external_id ORDER BY position"),
              (Lines{"0|tmdb|348", "2|other|https://x.org"}));
    const auto out = place.store->files();
    // The path of B's first batch, which exists only because the apply had something to send.
    const auto batch = out.find(sync::place_keys::batch_path(kB, 1));
    ASSERT_NE(batch, out.end());
    const auto segment = sync_files::decode_segment(batch->second);
    ASSERT_TRUE(segment && segment->units.size() == 1);
    const auto& sent = segment->units[0].rows.at("external_id");
    // The removed link is still in the unit that was sent, as a row that is no longer live.
    EXPECT_FALSE(sent.at(sync_repo::row_key(std::vector<json>{json(w), json(1)})).is_live());
    EXPECT_TRUE(sent.at(sync_repo::row_key(std::vector<json>{json(w), json(0)})).is_live());
}

// The two works share only the imdb id, and one common id is enough. They are not merged: the
// incoming work is put on the list.
TEST(Rounds, AnIncomingWorkSharingAnIdJoinsTheDuplicateList) {
    Library b(kB);
    Place place;
    Work mine = movie("Star Wars");
    ASSERT_TRUE(db::work_repo::save_work(b.db, mine, kStart));
    const std::string w = uuid(9);
    auto theirs = work(w, "Star Wars (1977)", clock(kStart),
                       "INSERT INTO external_id (work_id, position, provider, value) VALUES ('" + w + "', 0, 'imdb', 'tt0076759')");
    apply_ok(place, b, reading_of({{theirs}}), kStart + 10);
    EXPECT_EQ(*sync::read_duplicates(b.db), Lines{w});
    sql(b.db, "DELETE FROM external_id WHERE work_id = '" + w + "'");
    // The list is worked out again even when nothing is received, so a work whose shared id is
    // gone drops off at the next apply.
    apply_ok(place, b, {}, kStart + 20);
    EXPECT_EQ(*sync::read_duplicates(b.db), Lines{});
}

// A removes the tag and its only link while B, knowing nothing of it, links another work to the
// same tag. Dropping the tag would lose B's link, so B brings it back and sends it on to A.
TEST(Rounds, ATagRemovedElsewhereButStillUsedHereComesBack) {
    Library a(kA), b(kB);
    Place place;
    std::int64_t now = kStart;
    const std::string w1 = uuid(1), w2 = uuid(2);
    sql(a.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1);"
              "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('" + w1 + "', 'movie', 'One', 1, 1),"
              "('" + w2 + "', 'movie', 'Two', 1, 1);"
              "INSERT INTO work_tag (work_id, tag_id) VALUES ('" + w1 + "', 't1');");
    round_support::settle(place, {&a, &b}, now);
    sql(a.db, "DELETE FROM work_tag; DELETE FROM tag;");
    sql(b.db, "INSERT INTO work_tag (work_id, tag_id) VALUES ('" + w2 + "', 't1')");
    // A goes first, so its removal is already waiting when B sends the new link.
    ASSERT_TRUE(place.round(a, now += 1000));
    auto report = place.round(b, now += 1000);
    ASSERT_TRUE(report) << report.error().message();
    b.expect_consistent();
    EXPECT_EQ(log_of(b), Lines{R"(revived tag t1 {"neededBy":"work_tag"})"});
    // Only the link made on B is left. The one to the first work was removed on A, and reviving
    // the tag does not revive that link.
    EXPECT_EQ(rows(b.db, "SELECT work_id FROM work_tag"), Lines{w2});
    round_support::settle(place, {&a, &b}, now);
    EXPECT_EQ(rows(a.db, "SELECT id, name FROM tag"), Lines{"t1|Noir"});
    EXPECT_EQ(a.synced_dump(), b.synced_dump());
}

// Removals and additions that cross: rows arriving with a reference to a row removed here are
// repaired by their foreign key's action (SET NULL keeps the row, CASCADE drops it).
TEST(Rounds, CrossingRemovalsAreRepairedByTheForeignKeysAction) {
    Library a(kA), b(kB);
    Place place;
    std::int64_t now = kStart;
    const std::string w = uuid(1);
    sql(a.db, work_sql(w, "Alien") +
                  "INSERT INTO cut (id, work_id, name, position) VALUES ('c1', '" + w + "', 'Director''s cut', 0);"
                  "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e9', 'DVD', 'physical', 1, 1);"
                  "INSERT INTO media_file (id, edition_id, position) VALUES ('f1', 'e9', 0);");
    round_support::settle(place, {&a, &b}, now);
    // Here a disc item names the cut and a hash hangs on the file; there both are removed.
    sql(a.db, "INSERT INTO edition_item (id, edition_id, work_id, cut_id, position) VALUES ('i1', 'e9', '" + w + "', 'c1', 0);"
              "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('f1', 'md5', 'x');");
    sql(b.db, "DELETE FROM cut; DELETE FROM media_file;");
    // B's removals are placed first, so they meet A's additions while those have not yet been
    // sent.
    ASSERT_TRUE(place.round(b, now += 1000));
    ASSERT_TRUE(place.round(a, now += 1000));
    a.expect_consistent();
    round_support::settle(place, {&a, &b}, now);
    for (auto* lib : {&a, &b}) {
        // The disc item outlives the cut and only loses its reference, while the hash goes with
        // its file.
        EXPECT_EQ(rows(lib->db, "SELECT id, quote(cut_id) FROM edition_item"), Lines{"i1|NULL"}) << lib->device;
        EXPECT_EQ(rows(lib->db, "SELECT count(*) FROM file_hash"), Lines{"0"}) << lib->device;
    }
    // Such repairs are not logged, unlike a merge, a revival or a conflict.
    EXPECT_EQ(log_of(a), Lines{});
    EXPECT_EQ(a.synced_dump(), b.synced_dump());
}

// The work names a tag that neither the library nor the reading has. The whole apply is refused
// and undone, and it succeeds once the tag comes along with the work.
TEST(Rounds, AReferenceToAUnitNeverSeenChangesNothingUntilItArrives) {
    Library b(kB);
    Place place;
    sql(b.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t0', 'Local', 1, 1)");
    apply_ok(place, b, {}, kStart);
    // Leaves an unsent local edit, so that the failing apply has something of this device's own to
    // undo. The edit must still be there to go out with the apply that succeeds.
    sql(b.db, "UPDATE tag SET name = 'Local!'");
    const std::string w = uuid(1);
    auto alien = work(w, "Alien", clock(kStart), work_tag_sql(w, "t-later"));
    const auto synced = b.synced_dump();
    const auto sync = b.sync_tables_dump();
    auto failed = place.apply(b, reading_of({{alien}}), kStart + 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "sync.incomplete");
    EXPECT_EQ(b.synced_dump(), synced);
    EXPECT_EQ(b.sync_tables_dump(), sync) << "the local scan and its notes are rolled back too";

    // A stored state that no longer reads fails part-way, after earlier units were written.
    sql(b.db, "INSERT INTO sync_base (kind, id, state) VALUES ('work', '" + uuid(2) + "', x'1f8b00')");
    // Taken again because the damaged row is now part of the state that the failed apply must
    // leave in place.
    const auto damaged = b.sync_tables_dump();
    // The damaged base belongs to Heat, which comes last; the tag and Alien have been dealt with
    // by then and must be undone.
    failed = place.apply(b, reading_of({{tag("t-later", "Later", clock(kStart)), alien, work(uuid(2), "Heat", clock(kStart))}}),
                         kStart + 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "sync.format");
    EXPECT_EQ(b.synced_dump(), synced);
    EXPECT_EQ(b.sync_tables_dump(), damaged);

    // With the damaged base gone, the same work goes in together with its tag.
    sql(b.db, "DELETE FROM sync_base WHERE id = '" + uuid(2) + "'");
    auto report = apply_ok(place, b, reading_of({{tag("t-later", "Later", clock(kStart)), alien}}), kStart + 20);
    EXPECT_EQ(report.received, 2u);
    EXPECT_EQ(report.sent, 2u) << "the local edit, and the work with the sort keys computed here";
    EXPECT_EQ(rows(b.db, "SELECT tag_id FROM work_tag"), Lines{"t-later"});
}

// Both devices create a category of the same name, apart from case, before they meet. One has to
// go, and the work filed under it must move to the other.
TEST(Rounds, SiblingCategoriesOfOneNameBecomeOne) {
    Library a(kA), b(kB);
    Place place;
    std::int64_t now = kStart;
    sql(a.db, "INSERT INTO category (id, name, created_at, updated_at) VALUES ('" + uuid(1) + "', 'Films', 1, 1)");
    sql(b.db, "INSERT INTO category (id, name, created_at, updated_at) VALUES ('" + uuid(2) + "', 'films', 1, 1);"
              "INSERT INTO work (id, kind, original_title, category_id, created_at, updated_at) VALUES ('" + uuid(9) +
                  "', 'movie', 'Heat', '" + uuid(2) + "', 1, 1);");
    ASSERT_TRUE(place.round(a, now += 1000));
    auto report = place.round(b, now += 1000);
    ASSERT_TRUE(report) << report.error().message();
    b.expect_consistent();
    EXPECT_EQ(report->merged, 1u);
    // The survivor is read back, and the id that went follows from it: if uuid(1) was kept,
    // uuid(2) is the one the log must name.
    const auto kept = rows(b.db, "SELECT id FROM category");
    ASSERT_EQ(kept.size(), 1u);
    const std::string gone = kept[0] == uuid(1) ? uuid(2) : uuid(1);
    EXPECT_EQ(log_of(b), Lines{"merged category " + gone + " {\"into\":\"" + kept[0] + "\"}"});
    EXPECT_EQ(rows(b.db, "SELECT category_id FROM work"), kept);
    round_support::settle(place, {&a, &b}, now);
    EXPECT_EQ(a.synced_dump(), b.synced_dump());
}

// A batch written before its device learned of a merge still names the tag merged away: its
// reference goes to the survivor, which stays the only tag of that name.
TEST(Rounds, AStaleReferenceToAMergedTagFollowsTheMerge) {
    Library b(kB);
    Place place;
    sql(b.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t-a', 'Noir', 1, 1)");
    apply_ok(place, b, {}, kStart);
    // The merge that the later batch does not know of: t-b arrives with the same name and gives
    // way to the smaller id, t-a.
    apply_ok(place, b, reading_of({{tag("t-b", "Noir", clock(kStart))}}), kStart + 10);
    ASSERT_EQ(rows(b.db, "SELECT id FROM tag"), Lines{"t-a"});
    const std::string w = uuid(1);
    // Comes from another device and names only t-b. No state of the tag comes with it, so the
    // library has to remember by itself where t-b went.
    auto stale = work(w, "Alien", clock(kStart + 1, kD), work_tag_sql(w, "t-b"));
    auto report = apply_ok(place, b, reading_of({{stale}}, kD), kStart + 20);
    EXPECT_EQ(rows(b.db, "SELECT id FROM tag"), Lines{"t-a"});
    EXPECT_EQ(rows(b.db, "SELECT tag_id FROM work_tag"), Lines{"t-a"});
    EXPECT_EQ(report.merged, 1u);
    // One entry for the first merge and one for sending the late reference to the survivor, which
    // counts as a merge again.
    EXPECT_EQ(log_of(b), (Lines{"merged tag t-b {\"into\":\"t-a\"}", "merged tag t-b {\"into\":\"t-a\"}"}));
    // The next round has nothing left to repair.
    report = apply_ok(place, b, {}, kStart + 30);
    EXPECT_EQ(report.merged, 0u);
}

// A removed local genre keeps its source id until the next cleanup; a live genre arriving with the
// same source id is not folded into it.
TEST(Rounds, ALiveGenreIsNotFoldedIntoALocalTombstone) {
    Library b(kB);
    Place place;
    sql(b.db, "INSERT INTO genre (id, name, created_at, updated_at, deleted_at) VALUES ('g-0', 'Drama', 1, 1, 5);"
              "INSERT INTO genre_source_id (genre_id, source, value) VALUES ('g-0', 'tmdb', '18');");
    apply_ok(place, b, {}, kStart);
    auto genre = remote(UnitKind::Genre, "g-1",
                        "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g-1', 'Drama', 1, 1);"
                        "INSERT INTO genre_source_id (genre_id, source, value) VALUES ('g-1', 'tmdb', '18');",
                        clock(kStart));
    auto report = apply_ok(place, b, reading_of({{genre}}), kStart + 10);
    EXPECT_EQ(report.merged, 0u);
    EXPECT_EQ(report.received, 1u);
    EXPECT_EQ(rows(b.db, "SELECT id, deleted_at FROM genre ORDER BY id"), (Lines{"g-0|5", "g-1|NULL"}));
    // The source id belongs to one genre at a time, so it passes to the live one; the removed
    // genre keeps its row but not the id.
    EXPECT_EQ(rows(b.db, "SELECT genre_id FROM genre_source_id"), Lines{"g-1"});
}

// Sort keys are computed on every device after an apply; a key that followed the locale would
// make two devices send each other the same change for ever.
TEST(Rounds, SortKeysDoNotFollowTheLocale) {
    const std::string title = "Işık IRMAK ǅemal";
    const std::string plain = sort_title(title, "tr");
    for (const char* locale : {"tr_TR", "de_DE", "en_US"}) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU and the C library each have a default locale, and either could influence a key, so
        // both are changed. Where the system lacks a locale, setlocale leaves the current one in
        // place and only the ICU half varies.
        uloc_setDefault(locale, &status);
        std::setlocale(LC_ALL, (std::string(locale) + ".UTF-8").c_str());
        EXPECT_EQ(sort_title(title, "tr"), plain) << locale;
    }
    // Both defaults hold for the whole process, so they are set to fixed values again for the
    // tests that run afterwards.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("en_US", &status);
    std::setlocale(LC_ALL, "C");
}

TEST(SyncLog, KeepsTheNewestThousandEntries) {
    Library lib(kA);
    // Fills the ids 1 to 1499. The entry logged next becomes 1500, and keeping a thousand means
    // that 1 to 500 go and 501 to 1500 stay.
    sql(lib.db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1499)"
                " INSERT INTO sync_log (id, at, event, kind, unit, detail) SELECT i, 1, 'conflict', 'tag', 't', '{}' FROM n");
    ASSERT_TRUE(sync_repo::log(lib.db, 7, "merged", UnitKind::Tag, "t1", json{{"into", "t0"}}));
    EXPECT_EQ(rows(lib.db, "SELECT count(*), min(id), max(id) FROM sync_log"), Lines{"1000|501|1500"});
    EXPECT_EQ(rows(lib.db, "SELECT at, event, kind, unit, detail FROM sync_log WHERE id = 1500"),
              Lines{R"(7|merged|tag|t1|{"into":"t0"})"});
}

// Whatever is stored, reading the list does not fail. Spaces around the array are fine, but text
// after it, another kind of value or one entry that is no text makes the whole list empty:
// ["w1",2] does not yield w1.
TEST(DuplicateList, ReadsOnlyAnArrayOfTexts) {
    struct Case {
        // No value means that the key was never stored, which is a different case from the empty
        // text in the last row.
        std::optional<std::string> stored;
        Lines ids;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {R"( ["w1","w2"] )", {"w1", "w2"}},
        {R"(["w1"] x)", {}},
        {R"(["w1",2])", {}},
        {R"({"w1":1})", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Library lib(kA);
        if (c.stored) {
            ASSERT_TRUE(sync_repo::set_state(lib.db, "duplicates", *c.stored));
        }
        auto ids = sync::read_duplicates(lib.db);
        ASSERT_TRUE(ids) << ids.error().message();
        EXPECT_EQ(*ids, c.ids) << c.stored.value_or("none");
    }
}

// Everything an apply leaves that a peer or the page reads: every synced row, the bases, the
// search entries, the noted and pending units.
std::string left_by_apply(Library& lib) {
    std::string out = lib.synced_dump();
    const auto bases = sync_repo::base_rows(lib.db);
    EXPECT_TRUE(bases);
    for (const auto& base : bases ? *bases : std::vector<sync_repo::BaseRow>{}) {
        // Decoded so that the states themselves are compared. A base that does not decode fails
        // the test and enters the text by its id alone.
        const auto state = sync_files::decode_state(base.state);
        EXPECT_TRUE(state) << base.id;
        out += "base " + (state ? state->to_json() : base.id) + "\n";
    }
    // Joined to the work's id, so the internal number given to a search entry does not count as a
    // difference.
    for (const auto& line : rows(lib.db, "SELECT d.work_id, s.content, s.publishers FROM work_search s"
                                         " JOIN work_search_doc d ON d.doc_id = s.rowid ORDER BY 1"))
        out += "search " + line + "\n";
    for (const auto& line : rows(lib.db, "SELECT kind, id FROM sync_unit ORDER BY 1, 2")) out += "noted " + line + "\n";
    for (const auto& line : rows(lib.db, "SELECT kind, id, before FROM sync_pending ORDER BY 1, 2")) out += "pending " + line + "\n";
    return out;
}

// The units applied as a join applies them to an emptied catalogue; whether the tables were taken
// to hold no rows of a unit without a base, and whether they still were at the end.
std::pair<std::string, bool> applied(const std::vector<UnitState>& units, bool rows_follow_bases) {
    Library lib(kA);
    // A unit may name rows of one that is applied after it, so foreign keys are checked only at
    // COMMIT. SQLite switches this setting off at the end of each transaction, which is why it
    // follows BEGIN.
    sql(lib.db, "BEGIN; PRAGMA defer_foreign_keys = ON");
    sync::ApplySession session{*sync::SyncSession::open(lib.db, lib.device, kStart)};
    session.rows_follow_bases = rows_follow_bases;
    session.bases.buffered = true;
    for (const auto& unit : units) {
        auto done = sync::apply_unit(session, unit);
        EXPECT_TRUE(done) << done.error().message();
    }
    // The bases collected while the units were applied are written out before finish_apply, which
    // then runs with buffering switched off.
    EXPECT_TRUE(session.bases.flush(lib.db));
    session.bases.buffered = false;
    auto done = sync::finish_apply(session);
    EXPECT_TRUE(done) << done.error().message();
    sql(lib.db, "COMMIT");
    // The flag is read at the end because applying a unit can clear it. The caller checks whether
    // that happened.
    return {left_by_apply(lib), session.rows_follow_bases};
}

// A unit without a base is written into the emptied tables without reading them: the same as when
// its rows are read first, also where another unit's rows name it or it comes twice.
TEST(Apply, UnitsWrittenUnreadIntoEmptiedTablesLeaveWhatReadOnesDo) {
    const std::string at = clock(kStart - 100);
    const std::string later = clock(kStart - 50);
    const std::string w1 = uuid(1), w2 = uuid(2), e1 = uuid(3), e2 = uuid(4);
    const UnitState seen = tag("t1", "Seen", at);
    const UnitState alien = work(w1, "Alien", at,
                                 work_tag_sql(w1, "t1") + "INSERT INTO work_title (id, work_id, title, kind, position)"
                                                          " VALUES ('a1', '" + w1 + "', 'Alien 1', 'alternative', 0);");
    const UnitState heat = work(w2, "Heat", at);
    // The disc is always d1, whichever edition is asked for. Two editions made here therefore
    // claim the same disc, which the last case uses as a disc that moved.
    const auto edition = [&](const std::string& id, const std::string& item) {
        return remote(UnitKind::Edition, id,
                      "INSERT INTO edition (id, medium, nature, publisher, created_at, updated_at) VALUES ('" + id +
                          "', 'DVD', 'physical', 'Fox', 1, 1);"
                          "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i" + id + "', '" + id + "', '" + item +
                          "', 0);"
                          "INSERT INTO disc (id, edition_id, position) VALUES ('d1', '" + id + "', 0);"
                          "INSERT INTO disc_content (disc_id, work_id, position) VALUES ('d1', '" + item + "', 0);",
                      at);
    };
    // Alien carrying a title row of Heat's.
    UnitState alien_naming_heat = alien;
    // The row lies in Alien's unit, but its work_id is Heat's. Once it is written, the tables hold
    // a row of Heat's before Heat has a base.
    alien_naming_heat.rows["work_title"]["[\"h1\"]"] =
        RowState{at, std::nullopt, {{"id", "h1"}, {"work_id", w2}, {"title", "Heist"}, {"kind", "alternative"}, {"position", 0}}, {}};
    // Alien again, retitled and without its alternative title.
    UnitState alien_later = alien;
    auto& root = alien_later.rows.at("work").begin()->second;
    root.v["original_title"] = "Aliens";
    // The column's stamp has to move with its value; with the old stamp the new title would not
    // count as later than "Alien".
    root.c["original_title"] = later;
    alien_later.rows.at("work_title").begin()->second.r = later;
    UnitState heat_removed = heat;
    // A removed unit still carries all its rows, each with a removal stamp later than its
    // addition.
    for (auto& [table, table_rows] : heat_removed.rows)
        for (auto& [key, row] : table_rows) row.r = later;

    struct Case {
        const char* what;
        std::vector<UnitState> units;
        bool still_unread; // the tables are still taken for holding only what has a base
    };
    // Only the second case gives the assumption up, because Heat arrives after a row of its own is
    // already there. An Alien given twice does not, since it has a base by the second time. The
    // tag "seen" collides with "Seen" and has to be merged in both modes alike.
    const Case cases[] = {
        {"every unit once", {seen, alien, heat, edition(e1, w1)}, true},
        {"a unit whose row names a later one", {seen, alien_naming_heat, heat}, false},
        {"a unit given twice", {seen, alien, heat, alien_later}, true},
        {"a removed unit", {heat_removed, seen, alien}, true},
        {"a tag of a name taken", {seen, tag("t2", "seen", later), alien}, true},
        {"a disc moved to another edition", {seen, alien, heat, edition(e1, w1), edition(e2, w2)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [read, read_kept] = applied(c.units, false);
        const auto [unread, unread_kept] = applied(c.units, true);
        EXPECT_EQ(unread, read);
        // A session that starts by reading the rows does not switch over to leaving them unread.
        EXPECT_FALSE(read_kept);
        EXPECT_EQ(unread_kept, c.still_unread);
    }
}

} // namespace
