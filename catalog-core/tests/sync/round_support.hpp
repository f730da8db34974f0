#pragma once
// Several library databases syncing through one place in memory: each round scans, reads what
// the others put, applies it and puts its own batch, as the sync cycle does with the database.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/place_reading.hpp"
#include "catalog_core/catalog/sync/test_places.hpp"
#include "sync_fixture.hpp"

namespace round_support {

namespace sync = catalog_core::sync;
namespace sync_files = catalog_core::sync_files;
namespace sync_repo = catalog_core::sync_repo;
using catalog_core::db::Database;
using sync_fixture::sql;

inline constexpr const char* kLibraryId = "0190a000-0000-7000-8000-000000000001";
inline const std::int64_t kStart = catalog_core::db::now_ms();

// The writing statements a connection runs, as their text before binding.
class StatementLog {
public:
    explicit StatementLog(Database& db) : db_(db) {
        // Profile events come once per finished statement, not for the cascades it runs.
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &StatementLog::note, this);
    }
    ~StatementLog() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    std::vector<std::string> take() { return std::exchange(lines_, {}); }

private:
    static int note(unsigned, void* self, void* statement, void*) {
        const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // The full-text table's own shadow-table statements name their schema; ours never do.
        const bool ours = sql.find("'main'.") == std::string::npos;
        if (ours && (sql.starts_with("INSERT") || sql.starts_with("UPDATE") || sql.starts_with("DELETE"))) static_cast<StatementLog*>(self)->lines_.push_back(sql);
        return 0;
    }
    Database& db_;
    std::vector<std::string> lines_;
};

// The names of the synced tables, in list order.
inline std::vector<std::string> synced_tables() {
    std::vector<std::string> out;
    for (const auto& t : sync_repo::UNIT_TABLES) out.emplace_back(t.table);
    return out;
}

struct Library {
    TempDir dir;
    Database db;
    std::string device;
    sync::SyncSettings settings;

    explicit Library(std::string device_id)
        : db(sync_fixture::open_db(dir)), device(std::move(device_id)), settings{"install-" + device, device, "0.9.0-test"} {
        sql(db, "INSERT INTO sync_state (key, value) VALUES ('device', '" + device + "'), ('install', '" +
                    settings.install + "'), ('library', '" + kLibraryId + "')");
    }
    std::filesystem::path file() const { return dir.path() / "catalog.db"; }

    // Every row of the tables ordered by all their columns, as the sqlite3 program prints them.
    std::string dump(const std::vector<std::string>& tables) const {
        std::string script = ".mode quote\n";
        auto schema = sync_repo::table_info(const_cast<Database&>(db));
        for (const auto& t : tables) {
            std::size_t columns = 0;
            if (schema && schema->tables.contains(t)) columns = schema->tables.find(t)->second.columns.size();
            else columns = static_cast<std::size_t>(db_support::integer(const_cast<Database&>(db),
                                                                         "SELECT count(*) FROM pragma_table_info(?1)", {t}));
            std::string order;
            for (std::size_t i = 1; i <= columns; ++i) order += (i > 1 ? ", " : "") + std::to_string(i);
            script += ".print '" + t + "'\nSELECT * FROM " + t + " ORDER BY " + order + ";\n";
        }
        const auto path = dir.path() / "dump.sql";
        {
            FILE* f = std::fopen(path.c_str(), "w");
            std::fwrite(script.data(), 1, script.size(), f);
            std::fclose(f);
        }
        auto r = db_support::run({"sqlite3", "-readonly", file().string(), ".read " + path.string()});
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
    std::string synced_dump() const { return dump(synced_tables()); }
    std::string sync_tables_dump() const {
        return dump({"sync_state", "sync_unit", "sync_base", "sync_pending", "sync_outbox", "sync_log"});
    }

    void expect_consistent() {
        EXPECT_EQ(db_support::rows(db, "PRAGMA foreign_key_check"), std::vector<std::string>{}) << device;
        // The landed check skips the false reports of older SQLite on WITHOUT ROWID tables.
        auto intact = catalog_core::db::integrity_check(db);
        EXPECT_TRUE(intact) << device << ": " << intact.error().message();
    }
};

// The place and the database half of every round.
struct Place {
    std::shared_ptr<sync::MemoryPlace> store = std::make_shared<sync::MemoryPlace>();

    Place() {
        sync_files::FormatFile format{sync_files::kFormat, kLibraryId, kStart, std::nullopt};
        EXPECT_TRUE(store->put("format.json", sync_files::encode_format(format)));
    }

    // Reads the place as this library stands; an error of the standing or reading fails the test.
    sync_files::PlaceReading read(Library& lib, std::int64_t now) {
        auto standing = sync::check_standing_at(lib.db, lib.settings, now);
        EXPECT_TRUE(standing) << standing.error().message();
        auto reading = sync_files::read_place(*standing, *store);
        EXPECT_TRUE(reading) << reading.error().message();
        return reading ? std::move(*reading) : sync_files::PlaceReading{};
    }

    // Scan, apply what the place holds for the library, then put its batches and head.
    catalog_core::Result<sync::SyncReport> round(Library& lib, std::int64_t now) {
        auto standing = sync::check_standing_at(lib.db, lib.settings, now);
        if (!standing) return catalog_core::fail(std::move(standing).error());
        auto reading = read(lib, now);
        return apply(lib, std::move(reading), now);
    }

    catalog_core::Result<sync::SyncReport> apply(Library& lib, sync_files::PlaceReading reading, std::int64_t now) {
        auto standing = TRY(sync::check_standing_at(lib.db, lib.settings, now));
        auto report = TRY(sync::apply_batches_at(lib.db, standing, std::move(reading), lib.settings, now));
        publish(lib, now);
        return report;
    }

    // What the round's bookkeeping does with the outbox.
    void publish(Library& lib, std::int64_t now) {
        auto out = sync_repo::outbox(lib.db);
        ASSERT_TRUE(out) << out.error().message();
        if (out->empty()) return;
        for (const auto& row : *out)
            ASSERT_TRUE(store->put(sync::place_keys::batch_path(lib.device, static_cast<std::uint64_t>(row.seq)), row.data));
        sync_files::Head head{static_cast<std::uint64_t>(out->back().seq), 1, sync_files::kSchema, lib.settings.app, now};
        ASSERT_TRUE(store->put(sync::place_keys::device_path(lib.device, "head.json"), sync_files::encode_head(head)));
        sql(lib.db, "DELETE FROM sync_outbox");
    }
};

// Rounds in turn until a full pass of all libraries receives nothing; fails after `limit` passes.
inline void settle(Place& place, std::vector<Library*> libs, std::int64_t& now, int limit = 6) {
    for (int pass = 0; pass < limit; ++pass) {
        std::uint32_t received = 0;
        for (auto* lib : libs) {
            now += 1000;
            auto report = place.round(*lib, now);
            ASSERT_TRUE(report) << lib->device << ": " << report.error().message();
            received += report->received + report->sent;
            lib->expect_consistent();
        }
        if (received == 0) return;
    }
    ADD_FAILURE() << "the libraries did not settle";
}

} // namespace round_support
