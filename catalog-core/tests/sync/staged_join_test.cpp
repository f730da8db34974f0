// The join of a library with nothing of its own, built in a copy and brought in whole: the same
// library and sync state as the join unit by unit, the same next round, today's join for a library
// that holds records, and the library as it was after a build that fails or is killed.
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "../../../bench/synthetic_library.hpp"
#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/place_reading.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/catalog/sync/staged_join.hpp"
#include "catalog_core/catalog/sync/test_places.hpp"
#include "sync_fixture.hpp"

namespace {

namespace sync = catalog_core::sync;
namespace sync_files = catalog_core::sync_files;
namespace sync_repo = catalog_core::sync_repo;
namespace staged = catalog_core::sync::staged;
namespace fs = std::filesystem;
using catalog_core::db::Database;
using sync_fixture::sql;

const sync::SyncSettings kSettings{"install-1", "Den", "0.9.0-test"};
const sync::SyncPlace kPlace{sync::SyncPlace::Folder{"/tmp/place"}};

struct Lib {
    TempDir dir;
    Database db = sync_fixture::open_db(dir);
    fs::path file() const { return dir.path() / "catalog.db"; }
};

std::string device_of(Database& db) {
    const auto rows = db_support::rows(db, "SELECT value FROM sync_state WHERE key = 'device'");
    return rows.empty() ? std::string() : rows.front();
}

// The place a generated library's start made: a few hundred works with series, editions, tracks,
// viewings, posters, categories, genres, tags and deleted records.
struct Origin {
    Lib lib;
    std::shared_ptr<sync::MemoryPlace> store = std::make_shared<sync::MemoryPlace>();
    std::int64_t now = catalog_core::db::now_ms() - 10'000;

    Origin() {
        auto made = synthetic::generate(lib.db, synthetic::scaled(300));
        EXPECT_TRUE(made) << made.error().message();
        auto files = sync::start_at(lib.db, kSettings, kPlace, now);
        EXPECT_TRUE(files) << files.error().message();
        EXPECT_TRUE(sync_files::put_all(files->files, *store));
    }
    sync_files::Snapshot snapshot() const {
        auto latest = sync_files::latest_snapshot(*store);
        EXPECT_TRUE(latest) << latest.error().message();
        return latest ? std::move(latest->snapshot) : sync_files::Snapshot{};
    }
};

std::string inflated(const void* data, int size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    auto text = sync_files::gunzip(std::span<const std::byte>(bytes, static_cast<std::size_t>(size)));
    return text ? *text : "<not gzip>";
}

// This device's clocks, written as "<own clock>": the joins tick them as of the real time of the
// search entries' refresh, which differs between two joins run one after the other.
std::string own_clocks_masked(std::string text, const std::string& device) {
    if (device.empty()) return text;
    constexpr std::size_t kTime = 16 + 1 + 4 + 1;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(device, from)) != std::string::npos; from = at + device.size()) {
        const bool clock = at >= kTime && text[at - 1] == '-' && text[at - 6] == '-';
        out.append(text, from, (clock ? at - kTime : at) - from);
        out += clock ? "<own clock>" : "<device>";
    }
    out.append(text, from);
    return out;
}

// Every table's rows in the order of all their columns, values as text, the stored states and
// batches inflated, and this device's id written as "<device>"; the full-text index by its rows.
std::map<std::string, std::vector<std::string>> dump(Database& db) {
    const std::string device = device_of(db);
    std::map<std::string, std::vector<std::string>> out;
    auto tables = db_support::rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'work_search_%'"
                                       " UNION SELECT 'work_search_doc' ORDER BY 1");
    for (const auto& table : tables) {
        const bool fts = table == "work_search";
        const auto columns = db_support::integer(db, "SELECT count(*) FROM pragma_table_info(?1)", {table});
        std::string order;
        for (std::int64_t i = 1; i <= columns + (fts ? 1 : 0); ++i) order += (i > 1 ? ", " : "") + std::to_string(i);
        auto s = db.prepare_uncached("SELECT " + std::string(fts ? "rowid, " : "") + "* FROM " + table + " ORDER BY " + order);
        EXPECT_TRUE(s) << table;
        if (!s) continue;
        auto& rows = out[table];
        while (*s->step()) {
            std::string row;
            for (int c = 0; c < s->column_count(); ++c) {
                auto* h = s->handle();
                switch (sqlite3_column_type(h, c)) {
                case SQLITE_NULL: row += "NULL"; break;
                case SQLITE_BLOB: row += inflated(sqlite3_column_blob(h, c), sqlite3_column_bytes(h, c)); break;
                default: row += reinterpret_cast<const char*>(sqlite3_column_text(h, c));
                }
                row += " | ";
            }
            rows.push_back(own_clocks_masked(std::move(row), device));
        }
    }
    return out;
}

void expect_same(Database& ours, Database& theirs) {
    // The indexes and triggers the build left out are all back, as they were.
    const std::string schema = "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY name";
    EXPECT_EQ(db_support::rows(ours, schema), db_support::rows(theirs, schema));
    const auto a = dump(ours);
    const auto b = dump(theirs);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [table, rows] : a) {
        const auto& other = b.at(table);
        EXPECT_EQ(rows.size(), other.size()) << table;
        int shown = 0;
        for (std::size_t i = 0; i < std::min(rows.size(), other.size()) && shown < 3; ++i)
            if (rows[i] != other[i]) {
                ADD_FAILURE() << table << " row " << i << ":\n  staged:   " << rows[i] << "\n  in place: " << other[i];
                ++shown;
            }
    }
}

void join(Lib& lib, sync_files::Snapshot snapshot, std::int64_t now, sync::JoinLoad load) {
    auto joined = sync::join_from_snapshot_at(lib.db, std::move(snapshot), kSettings, kPlace, sync::JoinMode::Replace,
                                              now, false, load);
    ASSERT_TRUE(joined) << joined.error().message();
}

// One round of the joined library against the place, its outbox taken.
struct Round {
    sync::SyncReport report;
    std::vector<std::string> sent; // the units of its batch, this device's id written as "<device>"
};
Round round(Lib& lib, sync::PlaceStore& store, std::int64_t now) {
    Round out;
    const std::string device = device_of(lib.db);
    auto standing = sync::check_standing_at(lib.db, kSettings, now);
    EXPECT_TRUE(standing) << standing.error().message();
    if (!standing) return out;
    auto reading = sync_files::read_place(*standing, store);
    EXPECT_TRUE(reading) << reading.error().message();
    auto report = sync::apply_batches_at(lib.db, *standing, std::move(*reading), kSettings, now);
    EXPECT_TRUE(report) << report.error().message();
    if (report) out.report = *report;
    const auto outbox = sync_repo::outbox(lib.db);
    EXPECT_TRUE(outbox);
    for (const auto& row : *outbox) {
        auto batch = sync_files::decode_segment(row.data);
        EXPECT_TRUE(batch);
        for (const auto& unit : batch->units) {
            out.sent.push_back(own_clocks_masked(unit.to_json(), device));
        }
    }
    return out;
}

TEST(StagedJoin, GivesTheLibraryAndSyncStateOfTheJoinInPlaceAndTheSameNextRound) {
    Origin origin;
    Lib staged_lib, in_place;
    // What a library has before it first syncs, and keeps through a join: its own languages and
    // an old sync log.
    for (Lib* lib : {&staged_lib, &in_place})
        sql(lib->db, "INSERT INTO language (code, name_en, name_fr, is_custom) VALUES ('qya', 'Quenya', 'Quenya', 1);"
                     "INSERT INTO sync_log (at, event, kind, unit, detail) VALUES (5, 'revived', 'tag', 't0', '{}')");
    const std::int64_t now = origin.now + 1000;
    join(staged_lib, origin.snapshot(), now, sync::JoinLoad::Staged);
    join(in_place, origin.snapshot(), now, sync::JoinLoad::InPlace);
    ASSERT_GT(db_support::integer(staged_lib.db, "SELECT count(*) FROM work"), 300);
    EXPECT_FALSE(fs::exists(staged::staging_folder(staged_lib.file())));
    expect_same(staged_lib.db, in_place.db);
    EXPECT_EQ(db_support::rows(staged_lib.db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
    EXPECT_TRUE(catalog_core::db::integrity_check(staged_lib.db));
    sql(staged_lib.db, "INSERT INTO work_search (work_search) VALUES ('integrity-check')");

    // The origin changes a work and a viewing after its snapshot; both joined libraries change the
    // same work too, then each takes one round of the place.
    sql(origin.lib.db, "UPDATE work SET original_title = 'Elsewhere', updated_at = 9 WHERE id = (SELECT max(id) FROM work)");
    sql(origin.lib.db, "DELETE FROM viewing WHERE id = (SELECT min(id) FROM viewing)");
    ASSERT_TRUE(sync::note_changes_at(origin.lib.db, now + 2000));
    auto origin_standing = sync::check_standing_at(origin.lib.db, kSettings, now + 2000);
    ASSERT_TRUE(origin_standing);
    ASSERT_TRUE(sync::apply_batches_at(origin.lib.db, *origin_standing, {}, kSettings, now + 2000));
    auto files = sync::pending_files(origin.lib.db, kSettings);
    ASSERT_TRUE(files);
    ASSERT_TRUE(sync_files::put_all(files->files, *origin.store));

    std::vector<Round> rounds;
    for (Lib* lib : {&staged_lib, &in_place}) {
        // The catalogue's own connection writes to the library brought in, and its triggers note.
        sql(lib->db, "UPDATE work SET notes = 'here' WHERE id = (SELECT max(id) FROM work)");
        EXPECT_EQ(db_support::integer(lib->db, "SELECT count(*) FROM sync_unit"), 1);
        sql(lib->db, "UPDATE sync_unit SET changed_at = " + std::to_string(now + 2500));
        rounds.push_back(round(*lib, *origin.store, now + 3000));
    }
    EXPECT_GT(rounds[0].report.received, 0u);
    EXPECT_EQ(rounds[0].report.received, rounds[1].report.received);
    EXPECT_EQ(rounds[0].report.sent, rounds[1].report.sent);
    EXPECT_EQ(rounds[0].report.conflicts, rounds[1].report.conflicts);
    EXPECT_FALSE(rounds[0].sent.empty());
    EXPECT_EQ(rounds[0].sent, rounds[1].sent);
    expect_same(staged_lib.db, in_place.db);
}

// A join that takes its units from the snapshot's file a few at a time gives what the join of the
// whole snapshot in place gives; a file cut in a later batch fails it with the library as it was,
// built in a copy or, for a library with records, in place.
TEST(StagedJoin, UnitsReadFromTheFileInBatchesJoinAsTheWholeSnapshotAndACutFileChangesNothing) {
    Origin origin;
    auto packed = sync_files::latest_packed_snapshot(*origin.store);
    ASSERT_TRUE(packed) << packed.error().message();
    constexpr std::size_t kBatch = 7;
    ASSERT_GT(packed->units, kBatch * 20);
    EXPECT_TRUE(packed->head.units.empty());
    Lib streamed, in_place;
    for (Lib* lib : {&streamed, &in_place})
        sql(lib->db, "INSERT INTO language (code, name_en, name_fr, is_custom) VALUES ('qya', 'Quenya', 'Quenya', 1)");
    const std::int64_t now = origin.now + 1000;
    auto joined = sync::join_from_packed_at(streamed.db, *packed, kSettings, kPlace, sync::JoinMode::Replace, now,
                                            sync::JoinLoad::Staged, kBatch);
    ASSERT_TRUE(joined) << joined.error().message();
    join(in_place, origin.snapshot(), now, sync::JoinLoad::InPlace);
    ASSERT_GT(db_support::integer(streamed.db, "SELECT count(*) FROM work"), 300);
    expect_same(streamed.db, in_place.db);

    auto cut = *packed;
    cut.packed.resize(cut.packed.size() * 3 / 4);
    struct Case {
        const char* what;
        std::string setup;
    };
    const Case cases[] = {
        {"an empty library, built in a copy", "INSERT INTO language (code, name_en, name_fr, is_custom) VALUES ('qya', 'Quenya', 'Quenya', 1)"},
        {"a library with a work, in place", "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('mine', 'movie', 'Ran', 1, 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lib lib;
        sql(lib.db, c.setup);
        const auto before = dump(lib.db);
        auto failed = sync::join_from_packed_at(lib.db, cut, kSettings, kPlace, sync::JoinMode::Replace, now,
                                                sync::JoinLoad::Staged, kBatch);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code(), "sync.format");
        EXPECT_EQ(dump(lib.db), before);
        EXPECT_FALSE(fs::exists(staged::staging_folder(lib.file())));
    }
    // The newest clock its first reading found is checked before any unit is taken.
    auto ahead = *packed;
    ahead.newest = sync::Hlc{"0123456789ab", static_cast<std::uint64_t>(now) + 60'001, 0}.to_text();
    Lib lib;
    const auto before = dump(lib.db);
    auto refused = sync::join_from_packed_at(lib.db, ahead, kSettings, kPlace, sync::JoinMode::Replace, now,
                                             sync::JoinLoad::Staged, kBatch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "sync.clock");
    EXPECT_EQ(dump(lib.db), before);
}

// A library holding a row the join replaces is joined unit by unit: no copy is made, and the
// join's own refusals are today's.
TEST(StagedJoin, ALibraryWithRecordsOrASnapshotThatFailsLeavesNoCopyAndTheLibraryAsItWas) {
    struct Case {
        const char* what;
        std::string setup;   // the joining library's own rows
        bool incomplete;     // the snapshot names a tag it does not carry
        std::vector<std::string> works; // after the join, or as before it when it fails
    };
    Origin origin;
    const auto gone_tag = [](sync_files::Snapshot& s) {
        for (auto& unit : s.units)
            if (unit.kind == sync_repo::UnitKind::Tag) unit.rows.clear(); // its rows, root and all, unknown
    };
    const Case cases[] = {
        {"a deleted work of its own", "INSERT INTO work (id, kind, original_title, created_at, updated_at, deleted_at)"
                                      " VALUES ('mine', 'movie', 'Ran', 1, 1, 2)", false, {}},
        {"an empty library, a snapshot naming a tag it lacks", "", true, {}},
        {"records, a snapshot naming a tag it lacks", "INSERT INTO work (id, kind, original_title, created_at,"
                                                      " updated_at) VALUES ('mine', 'movie', 'Ran', 1, 1)", true, {"mine"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lib lib;
        if (!c.setup.empty()) sql(lib.db, c.setup);
        auto snapshot = origin.snapshot();
        if (c.incomplete) gone_tag(snapshot);
        const auto before = dump(lib.db);
        // A build that made its copy leaves a trace while it runs: a sqlite trace of VACUUM INTO.
        bool copied = false;
        sqlite3_trace_v2(lib.db.handle(), SQLITE_TRACE_STMT, [](unsigned, void* flag, void* statement, void*) {
            if (std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).starts_with("VACUUM INTO"))
                *static_cast<bool*>(flag) = true;
            return 0;
        }, &copied);
        auto joined = sync::join_from_snapshot_at(lib.db, std::move(snapshot), kSettings, kPlace,
                                                  sync::JoinMode::Replace, origin.now + 1000);
        sqlite3_trace_v2(lib.db.handle(), 0, nullptr, nullptr);
        EXPECT_EQ(copied, c.setup.empty());
        EXPECT_FALSE(fs::exists(staged::staging_folder(lib.file())));
        if (c.incomplete) {
            ASSERT_FALSE(joined);
            EXPECT_EQ(joined.error().code(), "sync.incomplete");
            EXPECT_EQ(dump(lib.db), before);
            EXPECT_EQ(db_support::rows(lib.db, "SELECT id FROM work"), c.works);
        } else {
            ASSERT_TRUE(joined) << joined.error().message();
            EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM work WHERE id = 'mine'"), 0);
            EXPECT_GT(db_support::integer(lib.db, "SELECT count(*) FROM work"), 300);
        }
    }
}

// A build killed midway, and one that fails after writing: the catalogue is as before, and the
// next join takes the folder the killed one left.
TEST(StagedJoin, ABuildKilledOrFailingMidwayLeavesTheLibraryAsBefore) {
    Origin origin;
    Lib lib;
    sql(lib.db, "INSERT INTO language (code, name_en, name_fr, is_custom) VALUES ('qya', 'Quenya', 'Quenya', 1)");
    const auto before = dump(lib.db);
    const auto write_then = [](Database& copy) -> catalog_core::Result<void> {
        TRY(copy.exec("BEGIN; INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t', 'Half', 1, 1)"));
        return {};
    };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto own = catalog_core::db::open(lib.file());
        if (!own) ::_exit(2);
        (void)staged::build_and_bring_in(*own, lib.file(), [&](Database& copy) -> catalog_core::Result<void> {
            if (!write_then(copy)) ::_exit(3);
            ::_exit(0); // killed with the copy half written
        });
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(staged::staging_folder(lib.file())));
    EXPECT_EQ(dump(lib.db), before);

    auto failed = staged::build_and_bring_in(lib.db, lib.file(), [&](Database& copy) -> catalog_core::Result<void> {
        TRY(write_then(copy));
        return catalog_core::fail(catalog_core::CatalogError::plain(catalog_core::ErrorKind::SyncIncomplete));
    });
    ASSERT_FALSE(failed);
    EXPECT_FALSE(fs::exists(staged::staging_folder(lib.file())));
    EXPECT_EQ(dump(lib.db), before);

    join(lib, origin.snapshot(), origin.now + 1000, sync::JoinLoad::Staged);
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM language WHERE code = 'qya'"), 1);
    EXPECT_GT(db_support::integer(lib.db, "SELECT count(*) FROM work"), 300);
    EXPECT_FALSE(fs::exists(staged::staging_folder(lib.file())));
}

} // namespace
