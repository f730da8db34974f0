/*
 * Follows a local edit through the change scan and the batch writer. Triggers leave notes in
 * sync_unit; note_changes_at() compares each noted unit's rows with its state in sync_base, stamps
 * the differences with hybrid logical clock ticks, stores the new base and records the unit in
 * sync_pending with its state before the change. write_batch() then encodes the pending units as
 * one numbered segment in sync_outbox and empties sync_pending. In a RowState, a is the add clock,
 * r the removal clock, v the values and c the clocks of columns changed since the add. The tests
 * fix the time so that expected clocks can be written out exactly.
 */
#include "catalog_core/catalog/sync/changes.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/sync_files.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/domain/work.hpp"
#include "round_support.hpp"

namespace {

using namespace catalog_core;
using db_support::integer;
using db_support::rows;
using nlohmann::json;
using round_support::kStart;
using round_support::Library;
using sync::RowState;
using sync::UnitState;
using sync_fixture::sql;
using sync_repo::UnitKind;

constexpr const char* kDevice = "aaaaaaaaaaaa";

// Gives the text of the clock that a tick of this device is expected to produce. The counter tells
// apart ticks that fall in the same millisecond: 0 for the first, 1 for the next.
std::string clock_at(std::int64_t ms, int counter = 0) {
    return sync::Hlc::to_text(sync::Hlc{kDevice, static_cast<std::uint64_t>(ms), static_cast<std::uint16_t>(counter)});
}

// Two links and two studios are the least that lets a test drop or rename one list entry and watch
// what happens to the other.
Work movie(std::string title) {
    auto w = *Work::with_title(std::move(title));
    w.external_ids = {{"tmdb", "11", std::nullopt}, {"imdb", "tt1", std::nullopt}};
    w.studios = {"Lucasfilm", "Fox"};
    return w;
}

// load_base() can fail, or succeed without finding a base. Both are recorded as test failures
// here, and the empty state returned then makes a later rows.at() throw.
UnitState base_of(Library& lib, UnitKind kind, const std::string& id) {
    auto base = sync::load_base(lib.db, kind, id);
    EXPECT_TRUE(base && *base) << id;
    return base && *base ? **base : UnitState{};
}

// Three layers are unwrapped: the query worked, the unit is pending, and it had a state before. A
// nullopt without a recorded failure therefore means a pending unit that was new, stored with a
// NULL before.
std::optional<std::string> before_of(Library& lib, UnitKind kind, const std::string& id) {
    auto before = sync_repo::pending_before(lib.db, kind, id);
    EXPECT_TRUE(before && *before) << "not pending: " << id;
    return before && *before ? **before : std::nullopt;
}

// Scans with every note dated `now`, or with the notes' own times.
void scan(Library& lib, std::int64_t now, bool own_times = false) {
    // Giving the notes one common time makes the ticks predictable: the first unit gets counter 0
    // and later ones count up from there.
    if (!own_times) sql(lib.db, "UPDATE sync_unit SET changed_at = " + std::to_string(now));
    auto done = sync::note_changes_at(lib.db, now);
    ASSERT_TRUE(done) << done.error().message();
}

TEST(ChangeScan, EditsThroughTheRepositoriesBecomeStampedBasesAndPendingUnits) {
    Library lib(kDevice);
    Work w = movie("Star Wars");
    ASSERT_TRUE(db::work_repo::save_work(lib.db, w, kStart));
    sql(lib.db, "UPDATE sync_unit SET changed_at = " + std::to_string(kStart));
    scan(lib, kStart);
    const std::string id = w.id.to_string();
    // The scan consumes the notes it has handled.
    EXPECT_EQ(integer(lib.db, "SELECT count(*) FROM sync_unit"), 0);
    EXPECT_EQ(before_of(lib, UnitKind::Work, id), std::nullopt) << "a unit new here has no state before";
    const UnitState first = base_of(lib, UnitKind::Work, id);
    const RowState& root = first.rows.at("work").at(UnitState::root_key(id));
    EXPECT_EQ(root.a, clock_at(kStart));
    // A new row needs no column clocks; until a column changes, the add clock stands for it.
    EXPECT_TRUE(root.c.empty());
    EXPECT_EQ(first.rows.at("external_id").size(), 2u);

    // A later edit: a new title, the second studio renamed, the first link dropped (positions shift).
    w.original_title = "Star Wars: A New Hope";
    w.studios = {"Lucasfilm", "20th Century Fox"};
    // Dropping the tmdb link moves imdb from position 0's neighbour to position 0 itself. Rows are
    // keyed by position, so the scan sees entry 0 change from tmdb/11 to imdb/tt1 and entry 1
    // disappear.
    w.external_ids = {{"imdb", "tt1", std::nullopt}};
    ASSERT_TRUE(db::work_repo::save_work(lib.db, w, kStart + 5000));
    sql(lib.db, "UPDATE sync_unit SET changed_at = " + std::to_string(kStart + 5000));
    scan(lib, kStart + 5000);
    // The first scan's pending row has not been sent, so the second scan must leave its NULL in
    // place; overwriting it would make a new unit look like an edited one.
    EXPECT_EQ(before_of(lib, UnitKind::Work, id), std::nullopt) << "the first state before is kept";
    const UnitState second = base_of(lib, UnitKind::Work, id);
    const std::string t = clock_at(kStart + 5000);
    const RowState& edited = second.rows.at("work").at(UnitState::root_key(id));
    EXPECT_EQ(edited.a, root.a);
    EXPECT_EQ(edited.v.at("original_title"), "Star Wars: A New Hope");
    EXPECT_EQ(edited.c.at("original_title"), t);
    EXPECT_FALSE(edited.c.contains("kind")) << "an unchanged column keeps the add clock";

    // Positional tables are stamped whole: every column of a changed entry gets the new clock.
    const RowState& link0 = second.rows.at("external_id").begin()->second;
    for (const auto& [column, value] : link0.v) EXPECT_EQ(link0.clock(column), t) << column;
    const RowState& studio0 = second.rows.at("work_studio").begin()->second;
    EXPECT_TRUE(studio0.c.empty()) << "an unchanged entry keeps its clocks";
    const auto& studio1 = std::next(second.rows.at("work_studio").begin())->second;
    EXPECT_EQ(studio1.v.at("name"), "20th Century Fox");
    for (const auto& [column, value] : studio1.v) EXPECT_EQ(studio1.clock(column), t) << column;
    // The entry that left the list is removed, with its values kept.
    const auto& links = second.rows.at("external_id");
    ASSERT_EQ(links.size(), 2u);
    // The entry marked removed is the last position, not the link that was dropped, which is why
    // it still holds tt1 although that link lives on at position 0.
    const RowState& gone = std::next(links.begin())->second;
    EXPECT_EQ(gone.r, t);
    EXPECT_FALSE(gone.is_live());
    EXPECT_EQ(gone.v.at("value"), "tt1");
}

TEST(ChangeScan, PendingKeepsTheStateFromBeforeTheFirstUnsentChange) {
    Library lib(kDevice);
    sql(lib.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1)");
    scan(lib, kStart);
    sync::SyncReport report;
    auto session = *sync::SyncSession::open(lib.db, kDevice, kStart);
    // Writing the batch empties sync_pending, so the base read on the next line is the last state
    // sent, and the next edit starts a new pending row from it.
    ASSERT_TRUE(sync::write_batch(session, report, kDevice, "app"));
    const std::string sent = base_of(lib, UnitKind::Tag, "t1").to_json();

    sql(lib.db, "UPDATE tag SET name = 'Neo-noir' WHERE id = 't1'");
    scan(lib, kStart + 10);
    sql(lib.db, "UPDATE tag SET color = '#000000' WHERE id = 't1'");
    scan(lib, kStart + 20);
    // Two scans ran since the batch. The state before must be the one that was sent, not the one
    // between the rename and the colour, while the base itself holds both edits.
    EXPECT_EQ(before_of(lib, UnitKind::Tag, "t1"), sent);
    const auto now = base_of(lib, UnitKind::Tag, "t1");
    // Rows are keyed by the JSON array of their key values, here the single id.
    EXPECT_EQ(now.rows.at("tag").at(R"(["t1"])").v.at("color"), "#000000");
}

TEST(ChangeScan, UnitsThatLeaveNoTraceOrDoNotChange) {
    Library lib(kDevice);
    // Created and removed between two scans.
    sql(lib.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t9', 'Brief', 1, 1);"
                "DELETE FROM tag WHERE id = 't9';");
    // Noted without any change to its base.
    sql(lib.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1)");
    scan(lib, kStart);
    // Cleared so that the count below shows what the second scan adds and nothing from the first.
    sql(lib.db, "DELETE FROM sync_pending");
    const auto base_before = rows(lib.db, "SELECT hex(state) FROM sync_base");
    // Setting the name to itself still fires the update trigger, so the unit is noted although its
    // rows equal its base.
    sql(lib.db, "UPDATE tag SET name = name WHERE id = 't1'");
    // Scanned at the same millisecond on purpose: t1 took counter 0 in the first scan and takes 1
    // here. The brief t9 had neither base nor rows and took no tick.
    scan(lib, kStart);
    EXPECT_EQ(rows(lib.db, "SELECT kind, id FROM sync_base"), std::vector<std::string>{"tag|t1"});
    // The stored bytes are compared, so even a rewrite of an equal state with new clocks would
    // show.
    EXPECT_EQ(rows(lib.db, "SELECT hex(state) FROM sync_base"), base_before);
    EXPECT_EQ(integer(lib.db, "SELECT count(*) FROM sync_pending"), 0);
    EXPECT_EQ(integer(lib.db, "SELECT count(*) FROM sync_unit"), 0);
    // The unchanged unit still ticked the clock once.
    EXPECT_EQ(db_support::text(lib.db, "SELECT value FROM sync_state WHERE key = 'clock'"), clock_at(kStart, 1));
}

TEST(ChangeScan, TheTickUsesEachNotesOwnTime) {
    Library lib(kDevice);
    sql(lib.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'A', 1, 1), ('t2', 'B', 1, 1),"
                "('t3', 'C', 1, 1);"
                "UPDATE sync_unit SET changed_at = -5 WHERE id = 't1';"
                "UPDATE sync_unit SET changed_at = 40 WHERE id = 't2';"
                "UPDATE sync_unit SET changed_at = 40 WHERE id = 't3';");
    // With own_times set, scan() keeps the dates planted above. The time passed as now is far
    // later than those, yet it must not end up in the stamps.
    scan(lib, kStart, true);
    // The note at -5 is expected to be stamped with its magnitude, 5.
    EXPECT_EQ(base_of(lib, UnitKind::Tag, "t1").rows.at("tag").begin()->second.a, clock_at(5));
    EXPECT_EQ(base_of(lib, UnitKind::Tag, "t2").rows.at("tag").begin()->second.a, clock_at(40));
    // t2 and t3 share millisecond 40, so the second of them gets counter 1.
    EXPECT_EQ(base_of(lib, UnitKind::Tag, "t3").rows.at("tag").begin()->second.a, clock_at(40, 1));
}

TEST(ChangeScan, ARemovedUnitKeepsEveryRowMarkedRemovedAndComesBackWithNewValues) {
    Library lib(kDevice);
    sql(lib.db, "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g1', 'Drama', 1, 1);"
                "INSERT INTO genre_source_id (genre_id, source, value) VALUES ('g1', 'tmdb', '18');");
    scan(lib, kStart);
    // The child rows go first, so that none refers to a genre that is already gone.
    sql(lib.db, "DELETE FROM genre_source_id; DELETE FROM genre;");
    scan(lib, kStart + 100);
    const auto removed = base_of(lib, UnitKind::Genre, "g1");
    // Removal keeps the rows in the base and sets r on the root and the source id alike, so the
    // base still knows what was removed and when.
    for (const auto& [table, states] : removed.rows)
        for (const auto& [key, row] : states) EXPECT_EQ(row.r, clock_at(kStart + 100)) << table << key;

    sql(lib.db, "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g1', 'Drama!', 2, 2)");
    scan(lib, kStart + 200);
    const auto back = base_of(lib, UnitKind::Genre, "g1");
    const RowState& root = back.rows.at("genre").at(R"(["g1"])");
    EXPECT_EQ(root.a, clock_at(kStart + 200));
    // The old removal clock is kept when a row returns. The row counts as live because its new add
    // clock, kStart + 200, is later than the removal at kStart + 100.
    EXPECT_EQ(root.r, clock_at(kStart + 100));
    // The returned row is stamped as a fresh add, so its new name is covered by a and needs no
    // column clock.
    EXPECT_TRUE(root.c.empty());
    EXPECT_EQ(root.v.at("name"), "Drama!");
    EXPECT_TRUE(root.is_live());
    // The source id did not come back and stays as it was.
    EXPECT_EQ(back.rows.at("genre_source_id"), removed.rows.at("genre_source_id"));
}

TEST(BatchWriter, NumbersTheBatchAfterSeqInKindAndIdOrder) {
    Library lib(kDevice);
    sync::SyncReport report;
    // The session is opened before seq is set to 7 below, so the number 8 expected later shows
    // that the sequence is read when a batch is written, not when the session opens.
    auto session = *sync::SyncSession::open(lib.db, kDevice, kStart);
    ASSERT_TRUE(sync::write_batch(session, report, kDevice, "app"));
    EXPECT_EQ(integer(lib.db, "SELECT count(*) FROM sync_outbox"), 0) << "no pending unit: no batch";

    // t2 is inserted before t1, and the tags before the category, so the order expected in the
    // batch cannot come from insertion order.
    sql(lib.db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t2', 'B', 1, 1), ('t1', 'A', 1, 1);"
                "INSERT INTO category (id, name, created_at, updated_at) VALUES ('c1', 'Films', 1, 1);"
                "INSERT INTO sync_state (key, value) VALUES ('seq', '7');");
    scan(lib, kStart);
    // A pending unit without a base is left out.
    sql(lib.db, "INSERT INTO sync_pending (kind, id, before) VALUES ('work', 'nowhere', NULL)");
    // Starts five below the 32-bit maximum. The three units written bring it to 4294967293; the
    // work without a base is not counted.
    report.sent = 4'294'967'290u;
    ASSERT_TRUE(sync::write_batch(session, report, kDevice, "app 1"));
    EXPECT_EQ(report.sent, 4'294'967'293u);
    EXPECT_EQ(db_support::text(lib.db, "SELECT value FROM sync_state WHERE key = 'seq'"), "8");
    // The pending row without a base is cleared along with the units that were sent.
    EXPECT_EQ(integer(lib.db, "SELECT count(*) FROM sync_pending"), 0);
    const auto out = *sync_repo::outbox(lib.db);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].seq, 8);
    // Decoding the stored bytes checks the segment itself, whose own seq has to agree with the
    // outbox row.
    const auto batch = sync_files::decode_segment(out[0].data);
    ASSERT_TRUE(batch) << batch.error().message();
    EXPECT_EQ(batch->seq, 8u);
    EXPECT_EQ(batch->device, kDevice);
    EXPECT_EQ(batch->app, "app 1");
    std::vector<std::string> units;
    for (const auto& u : batch->units) units.push_back(std::string(sync_repo::kind_name(u.kind)) + ":" + u.id);
    EXPECT_EQ(units, (std::vector<std::string>{"category:c1", "tag:t1", "tag:t2"}));
    // The sum saturates.
    sql(lib.db, "UPDATE tag SET name = 'C' WHERE id = 't1'");
    scan(lib, kStart);
    // Already at the 32-bit maximum: one more unit would wrap the sum round to 0, so it has to
    // stay where it is.
    report.sent = 4'294'967'295u;
    ASSERT_TRUE(sync::write_batch(session, report, kDevice, "app 1"));
    EXPECT_EQ(report.sent, 4'294'967'295u);
}

TEST(ChangeScan, ALibraryThatDoesNotSyncIsLeftAlone) {
    TempDir dir;
    auto db = sync_fixture::open_db(dir);
    sql(db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'A', 1, 1)");
    // Without a device row the scan still reports success, it just does nothing.
    ASSERT_TRUE(sync::note_changes_at(db, kStart));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM sync_base"), 0);
    // Leaving early must not keep a transaction open, or the caller's next one could not begin.
    EXPECT_FALSE(db.in_transaction());
}

// The scan's quick look for units that did not change must agree with the full diff in every
// case, the near misses above all.
TEST(ChangeScan, AUnitFoundUnchangedIsOneTheDiffGivesBack) {
    const std::string at = clock_at(kStart);
    const std::string later = clock_at(kStart + 5);
    // Builds a row added at `at` with no column clocks; passing a second clock marks it removed.
    const auto row = [&](sync_repo::ValueMap v, std::optional<std::string> removed = std::nullopt) {
        return RowState{at, std::move(removed), std::move(v), {}};
    };
    // The state holds a live work row, a live tag row t1 and a removed tag row t2.
    const UnitState old{UnitKind::Work,
                        "w1",
                        {{"work", {{"[\"w1\"]", row({{"id", "w1"}, {"year", 1977}, {"title", "Star Wars"}})}}},
                         {"work_tag", {{"[\"w1\",\"t1\"]", row({{"work_id", "w1"}, {"tag_id", "t1"}})},
                                       {"[\"w1\",\"t2\"]", row({{"work_id", "w1"}, {"tag_id", "t2"}}, later)}}}}};
    // What a read of the database gives for that state: live rows alone. The missing t2 is
    // therefore no change, since the state already has it as removed.
    const sync_repo::UnitRows same{{"work", {{"[\"w1\"]", {{"id", "w1"}, {"year", 1977}, {"title", "Star Wars"}}}}},
                                   {"work_tag", {{"[\"w1\",\"t1\"]", {{"work_id", "w1"}, {"tag_id", "t1"}}}}}};
    struct Case {
        const char* what;
        UnitState old;
        std::function<void(sync_repo::UnitRows&)> edit;
        bool unchanged;
    };
    UnitState with_empty_table = old;
    // Indexing alone creates the table with no rows. The full diff does not give such a table
    // back, so the unit counts as changed.
    with_empty_table.rows["cut"];
    UnitState with_removed_first = old;
    // t0 sorts before t1, so a comparison in key order meets a removed row first and has to step
    // over it to reach the live one.
    with_removed_first.rows.at("work_tag").emplace("[\"w1\",\"t0\"]", row({{"work_id", "w1"}, {"tag_id", "t0"}}, later));
    UnitState removed_unit = old;
    // Only the root is marked removed; t1 stays live in the state. That is why reading no rows at
    // all still counts as a change: t1 would have to be marked removed.
    removed_unit.rows.at("work").at("[\"w1\"]").r = later;
    // Columns are compared one way. One that the state has but the read lacks is kept and changes
    // nothing, while one that the state lacks is a change even when its value is null. Types count
    // too: 1977, 1977.0 and "1977" all differ. The later cases put the extra or missing entry at
    // the start, in the middle and at the end of the ordered maps, where a side-by-side walk could
    // stop too soon.
    const Case cases[] = {
        {"the same rows", old, [](auto&) {}, true},
        {"a column the row does not read", old, [](auto& r) { r["work"]["[\"w1\"]"].erase("title"); }, true},
        {"an empty table read", old, [](auto& r) { r["cut"]; }, true},
        {"a value changed", old, [](auto& r) { r["work"]["[\"w1\"]"]["title"] = "Star Wars IV"; }, false},
        {"an integer read as a real", old, [](auto& r) { r["work"]["[\"w1\"]"]["year"] = 1977.0; }, false},
        {"a text read for an integer", old, [](auto& r) { r["work"]["[\"w1\"]"]["year"] = "1977"; }, false},
        {"a column the state lacks", old, [](auto& r) { r["work"]["[\"w1\"]"]["sort_as"] = nullptr; }, false},
        {"a live row gone", old, [](auto& r) { r.erase("work_tag"); }, false},
        {"a removed row back", old, [](auto& r) { r["work_tag"]["[\"w1\",\"t2\"]"] = {{"work_id", "w1"}, {"tag_id", "t2"}}; }, false},
        {"a new row", old, [](auto& r) { r["work_tag"]["[\"w1\",\"t3\"]"] = {{"work_id", "w1"}, {"tag_id", "t3"}}; }, false},
        {"a new table", old, [](auto& r) { r["cut"]["[\"c1\"]"] = {{"id", "c1"}}; }, false},
        {"an empty table in the state", with_empty_table, [](auto&) {}, false},
        {"a removed unit read again", removed_unit, [](auto&) {}, false},
        {"a removed unit gone", removed_unit, [](auto& r) { r.clear(); }, false},
        {"a removed row before a live one", with_removed_first, [](auto&) {}, true},
        {"a removed row read again before a live one", with_removed_first,
         [](auto& r) { r["work_tag"]["[\"w1\",\"t0\"]"] = {{"work_id", "w1"}, {"tag_id", "t0"}}; }, false},
        {"a live row after the last read gone", old, [](auto& r) { r["work_tag"].clear(); }, false},
        {"a column read past the state's last", old, [](auto& r) { r["work"]["[\"w1\"]"]["zone"] = 1; }, false},
        {"a column read before the state's first", old, [](auto& r) { r["work"]["[\"w1\"]"]["added"] = 1; }, false},
        {"a table read between the state's", old, [](auto& r) { r["work_genre"]["[\"w1\",\"g1\"]"] = {{"work_id", "w1"}}; }, false},
        {"an empty table read first", old, [](auto& r) { r["alias"]; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto current = same;
        c.edit(current);
        EXPECT_EQ(sync::stamps_nothing(c.old, current), c.unchanged);
        // The stamp is later than any clock in the states, so whatever the diff touches differs
        // from the old state, and equality means that nothing was stamped.
        EXPECT_EQ(UnitState::diff_stamp(c.old, current, clock_at(kStart + 9)) == c.old, c.unchanged);
    }
}

// A scan of more units than are compared together: every noted unit ticks in the notes' order, each
// one's rows are compared with its own base, and only the changed ones are stored and pending.
TEST(ChangeScan, AScanOfManyUnitsComparesEachWithItsOwnBaseInTheNotesOrder) {
    Library lib(kDevice);
    constexpr int kTags = 1300;
    // Padding to four digits makes text order match number order: 7 becomes t0007. It works up to
    // 9999; for a longer number the unsigned subtraction would wrap round.
    const auto id_of = [](int n) {
        std::string id = std::to_string(n);
        return "t" + std::string(4 - id.size(), '0') + id;
    };
    std::string insert = "INSERT INTO tag (id, name, created_at, updated_at) VALUES ";
    for (int n = 0; n < kTags; ++n) insert += (n ? ", ('" : "('") + id_of(n) + "', 'Tag " + std::to_string(n) + "', 1, 1)";
    sql(lib.db, insert);
    scan(lib, kStart);
    // Drops the 1300 pending rows of the first scan, so that what is pending later comes from the
    // second.
    sql(lib.db, "DELETE FROM sync_pending");

    // The first and last tags are included, and the numbers double as the tick counters expected
    // below.
    const std::set<int> edited{0, 511, 512, 601, 1023, 1299};
    std::string names;
    for (const int n : edited) names += (names.empty() ? "'" : ", '") + id_of(n) + "'";
    // Every tag noted; a few renamed, one removed, and one made and removed again between t0600
    // and t0601, which has neither a base nor rows and so takes no tick.
    sql(lib.db, "UPDATE tag SET name = CASE WHEN id IN (" + names + ") THEN name || ' (edited)' ELSE name END;"
                "DELETE FROM tag WHERE id = 't0700';"
                "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t0600x', 'Brief', 1, 1);"
                "DELETE FROM tag WHERE id = 't0600x';");
    const std::int64_t later = kStart + 5000;
    scan(lib, later);

    std::vector<std::string> pending;
    for (const int n : edited) pending.push_back("tag|" + id_of(n));
    pending.push_back("tag|t0700");
    // t0700 was appended last but belongs between t0601 and t1023 in the id order of the query.
    std::sort(pending.begin(), pending.end());
    EXPECT_EQ(rows(lib.db, "SELECT kind, id FROM sync_pending ORDER BY id"), pending);
    for (const int n : edited) {
        SCOPED_TRACE(id_of(n));
        const UnitState base = base_of(lib, UnitKind::Tag, id_of(n));
        const RowState& row = base.rows.at("tag").at("[\"" + id_of(n) + "\"]");
        EXPECT_EQ(row.v.at("name"), "Tag " + std::to_string(n) + " (edited)");
        // Ticks counted from the first noted unit: the brief tag between t0600 and t0601 took none.
        EXPECT_EQ(row.c.at("name"), clock_at(later, n));
    }
    const UnitState removed_unit = base_of(lib, UnitKind::Tag, "t0700");
    const RowState& removed = removed_unit.rows.at("tag").at(R"(["t0700"])");
    // The notes share one time and are taken in id order, so tag 700 gets counter 700; the removal
    // ticks like an edit.
    EXPECT_EQ(removed.r, clock_at(later, 700));
    EXPECT_EQ(removed.v.at("name"), "Tag 700");
    // The call succeeds but finds nothing: no base was made for the tag that came and went between
    // scans.
    EXPECT_FALSE(sync::load_base(lib.db, UnitKind::Tag, "t0600x").value());
    // 1300 tags tick with counters 0 to 1299, the unchanged ones included. A tick spent on t0600x
    // would make this 1300 and shift the tags from t0601 on by one.
    EXPECT_EQ(db_support::text(lib.db, "SELECT value FROM sync_state WHERE key = 'clock'"), clock_at(later, kTags - 1));
}

} // namespace
