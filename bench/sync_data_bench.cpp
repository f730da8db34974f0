// The sync data path on the generated library: the change scan of 10,000 changed works against
// gzip -6 of the same state JSON plus SQLite's plain read of the same rows, and the apply of a
// 5,000-unit batch against the sqlite3 program inserting the same rows in one transaction.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using bench::die;
using bench::need;
using bench::seconds_of;
using bench::shell;

namespace {

constexpr const char* kDevice = "0123456789ab";

struct Folder : bench::TempFolder {
    Folder() : TempFolder("rvh-sync-data-bench") { spdlog::set_level(spdlog::level::warn); }
};

void set_rate(benchmark::State& state, double units, double ours, double theirs) {
    bench::report(state, ours, theirs);
    state.counters["units_per_s"] = units / ours;
    state.counters["reference_units_per_s"] = units / theirs;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Notes 10,000 top-level works as changed and scans them inside a transaction that is rolled back,
// so that every iteration scans the same changes.
void BM_Scan10kWorksAgainstGzipAndPlainRead(benchmark::State& state) {
    Folder folder;
    need(synthetic::generate_in_folder(folder.path, synthetic::scaled(12'000)), "generate");
    const fs::path file = folder.path / "catalog.db";
    auto db = need(db::open(file), "open");
    need(db.exec(std::string("INSERT INTO sync_state (key, value) VALUES ('device', '") + kDevice + "')"), "device");
    need(db.exec("CREATE TABLE bench_changed (id TEXT PRIMARY KEY);"
                 "INSERT INTO bench_changed SELECT id FROM work WHERE parent_id IS NULL ORDER BY id LIMIT 10000"),
         "choose");
    const std::string note = "DELETE FROM sync_unit; INSERT INTO sync_unit (kind, id, changed_at) SELECT 'work', id, " +
                             std::to_string(db::now_ms()) + " FROM bench_changed";
    for (auto _ : state) {
        need(db.exec("BEGIN"), "begin");
        need(db.exec(note), "note");
        auto session = need(sync::SyncSession::open(db, kDevice, db::now_ms()), "session");
        const double ours = seconds_of([&] { need(sync::scan_changes(session), "scan"); });

        // The reference: the same states as JSON through gzip -6, and the same rows read plainly.
        std::string json;
        auto bases = need(sync_repo::base_rows(db), "bases");
        for (const auto& b : bases) json += need(sync_files::decode_state(b.state), "decode").to_json() + "\n";
        need(db.exec("ROLLBACK"), "rollback");
        write_file(folder.path / "states.json", json);
        std::string read = ".output /dev/null\n";
        for (const auto& t : sync_repo::UNIT_TABLES) {
            if (t.kind != sync_repo::UnitKind::Work) continue;
            read += "SELECT * FROM " + std::string(t.table) + " WHERE " + std::string(t.column) +
                    " IN (SELECT id FROM bench_changed);\n";
        }
        write_file(folder.path / "read.sql", read);
        const double theirs = seconds_of([&] {
            shell("gzip -6 -c '" + (folder.path / "states.json").string() + "' > /dev/null");
            shell("sqlite3 -readonly '" + file.string() + "' < '" + (folder.path / "read.sql").string() + "'");
        });
        set_rate(state, static_cast<double>(bases.size()), ours, theirs);
        state.counters["units"] = static_cast<double>(bases.size());
    }
}
BENCHMARK(BM_Scan10kWorksAgainstGzipAndPlainRead)->Iterations(3)->Unit(benchmark::kSecond);

// One batch of every unit of a small generated library, about 5,000 units, applied to a fresh
// library; the reference inserts the same rows with the sqlite3 program in one transaction.
void BM_Apply5kUnitsAgainstSqliteInserts(benchmark::State& state) {
    Folder folder;
    const fs::path source_folder = folder.path / "source";
    // 1,250 films give about 5,000 units of every kind.
    need(synthetic::generate_in_folder(source_folder, synthetic::scaled(1'250)), "generate");
    const fs::path source = source_folder / "catalog.db";
    auto db = need(db::open(source), "open");
    need(db.exec("INSERT INTO sync_state (key, value) VALUES ('device', 'aaaaaaaaaaaa')"), "device");
    std::string notes = "BEGIN;";
    for (const auto& t : sync_repo::UNIT_TABLES)
        if (t.link == sync_repo::Link::Root)
            notes += "INSERT OR IGNORE INTO sync_unit (kind, id, changed_at) SELECT '" + std::string(t.table) + "', " +
                     std::string(t.column) + ", " + std::to_string(db::now_ms()) + " FROM " + std::string(t.table) + ";";
    need(db.exec(notes + "COMMIT;"), "note");
    need(db.exec("BEGIN"), "begin");
    auto session = need(sync::SyncSession::open(db, "aaaaaaaaaaaa", db::now_ms()), "session");
    need(sync::scan_changes(session), "scan");
    sync::SyncReport sent;
    need(sync::write_batch(session, sent, "aaaaaaaaaaaa", "bench"), "batch");
    need(db.exec("COMMIT"), "commit");
    const auto outbox = need(sync_repo::outbox(db), "outbox");
    if (outbox.size() != 1) die("no batch");
    const auto segment = need(sync_files::decode_segment(outbox[0].data), "decode");

    std::string inserts = "PRAGMA foreign_keys = OFF;\nBEGIN;\n";
    std::string dump;
    for (const auto& t : sync_repo::UNIT_TABLES)
        if (t.table != "language" && t.table != "language_variant")
            dump += ".mode insert " + std::string(t.table) + "\nSELECT * FROM " + std::string(t.table) + ";\n";
    write_file(folder.path / "dump.sql", dump);
    inserts += bench::output_of("sqlite3 -readonly '" + source.string() + "' < '" + (folder.path / "dump.sql").string() + "'");
    inserts += "COMMIT;\n";
    write_file(folder.path / "inserts.sql", inserts);

    int n = 0;
    for (auto _ : state) {
        const fs::path target_folder = folder.path / ("target-" + std::to_string(n++));
        fs::create_directories(target_folder);
        auto target = need(db::open(target_folder / "catalog.db"), "target");
        need(target.exec("INSERT INTO sync_state (key, value) VALUES ('device', 'bbbbbbbbbbbb'), ('install', 'b'),"
                         " ('library', 'l')"),
             "device");
        // The reference runs on a second fresh library, so both start from the same empty tables.
        const fs::path empty_folder = folder.path / ("empty-" + std::to_string(n));
        fs::create_directories(empty_folder);
        need(db::open(empty_folder / "catalog.db"), "empty");
        sync::SyncStanding standing;
        standing.device = "bbbbbbbbbbbb";
        sync_files::PlaceReading reading;
        reading.batches.push_back(segment);
        reading.seen["aaaaaaaaaaaa"] = 1;
        sync::SyncSettings settings{"b", "bench", "bench"};
        const double ours = seconds_of([&] {
            need(sync::apply_batches(target, standing, std::move(reading), settings), "apply");
        });
        const double theirs = seconds_of([&] {
            shell("sqlite3 '" + (empty_folder / "catalog.db").string() + "' < '" + (folder.path / "inserts.sql").string() +
                  "' > /dev/null");
        });
        set_rate(state, static_cast<double>(segment.units.size()), ours, theirs);
        state.counters["units"] = static_cast<double>(segment.units.size());
    }
}
BENCHMARK(BM_Apply5kUnitsAgainstSqliteInserts)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
