// Opening library databases: a new file with the whole schema, an existing one at the current
// version, an in-memory one, and an older file migrated with its safety copy; and the statement
// cache against preparing each time.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/open.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// The base class makes the folder and removes it on destruction. Each benchmark declares it before
// its databases, so those close first and the folder goes last.
struct Folder : bench::TempFolder {
    Folder() : TempFolder("rvh-db-bench") {}
};

// In WAL mode SQLite keeps `-wal` and `-shm` beside the file, and a leftover log must not meet a
// new database of the same name. The empty suffix stands for the file itself; a file that is
// absent is no error for `fs::remove`.
void remove_database(const fs::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(file.string() + suffix));
}

void BM_CreateFresh(benchmark::State& state) {
    Folder folder;
    // The `library` folder does not exist before the first pass, and `remove_database` leaves it
    // in place, so only the first open meets a missing parent.
    const fs::path file = folder.path / "library" / "catalog.db";
    for (auto _ : state) {
        auto db = db::open(file);
        if (!db) state.SkipWithError(db.error().message().c_str());
        benchmark::DoNotOptimize(db);
        // Closing and deleting stay off the clock. The connection has to go before its files do,
        // and the next pass needs the path empty to build the whole schema again.
        state.PauseTiming();
        db = fail(CatalogError::plain(ErrorKind::Busy)); // closes the connection
        remove_database(file);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateFresh)->Unit(benchmark::kMillisecond);

void BM_OpenExisting(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "catalog.db";
    // The temporary result closes at the end of this statement, so the loop starts with a finished
    // file and no open connection.
    if (!db::open(file)) state.SkipWithError("cannot create the database");
    for (auto _ : state) {
        // `db` dies at the end of each pass, so the measured time includes closing the connection.
        auto db = db::open(file);
        if (!db) state.SkipWithError(db.error().message().c_str());
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_OpenExisting)->Unit(benchmark::kMicrosecond);

void BM_OpenInMemory(benchmark::State& state) {
    for (auto _ : state) {
        auto db = db::open_memory();
        if (!db) state.SkipWithError(db.error().message().c_str());
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_OpenInMemory)->Unit(benchmark::kMillisecond);

// An older library: migrations 13 to 44 and the safety copy, on 1,000 editions with discs and tracks.
void BM_MigrateFromVersion12(benchmark::State& state) {
    Folder folder;
    const fs::path seed = folder.path / "seed.db";
    {
        auto db = db::Database::open_file(seed);
        // Stopping at version 12 leaves the later migrations for the timed open. The rows share a
        // number across tables: `substr('e7', 2)` is `7`, so item `i7` joins edition `e7` to work
        // `w7`. The closing brace ends the connection before the seed is copied.
        bool ok = db && db->exec("PRAGMA foreign_keys = ON") && db::migrate_to(*db, 12) &&
                  db->exec(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO work (id, kind, original_title, year, created_at, updated_at) SELECT 'w' || i, 'movie', 'Film ' || i, 1900 + i % 120, i, i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO edition (id, medium, nature, publisher, created_at, updated_at) SELECT 'e' || i, CASE i % 3 WHEN 0 THEN 'ISO' ELSE 'Blu-ray' END, CASE i % 3 WHEN 0 THEN 'digital' ELSE 'physical' END, 'Pub ' || (i % 50), i, i FROM n;
INSERT INTO edition_item (id, edition_id, work_id, position) SELECT 'i' || substr(id, 2), id, 'w' || substr(id, 2), 0 FROM edition;
INSERT INTO disc (id, edition_id, position) SELECT 'd' || substr(id, 2), id, 0 FROM edition;
INSERT INTO video_track (id, edition_id, resolution, position) SELECT 'v' || substr(id, 2), id, '1080p', 0 FROM edition;
INSERT INTO audio_track (id, edition_id, codec, position) SELECT 'a' || substr(id, 2), id, 'DTS', 0 FROM edition;
)sql");
        if (!ok) state.SkipWithError("cannot build the version-12 library");
    }
    const fs::path file = folder.path / "catalog.db";
    for (auto _ : state) {
        // Opening migrates the file in place, so each pass needs a new version-12 copy. The old
        // file must go first, because `copy_file` fails on an existing target.
        state.PauseTiming();
        remove_database(file);
        fs::remove(folder.path / "catalog.before-v44.db");
        fs::copy_file(seed, file);
        state.ResumeTiming();
        auto db = db::open(file);
        if (!db) state.SkipWithError(db.error().message().c_str());
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_MigrateFromVersion12)->Unit(benchmark::kMillisecond);

// The SQL, binding and step match `BM_StatementPreparedEachTime`, so the gap between the two is
// the cost of preparing.
void BM_StatementFromCache(benchmark::State& state) {
    auto db = db::open_memory();
    for (auto _ : state) {
        auto s = db->prepare("SELECT name_en FROM language WHERE code = ?1");
        benchmark::DoNotOptimize(s && s->bind_all({"fr"}) && s->step());
    }
}
BENCHMARK(BM_StatementFromCache);

void BM_StatementPreparedEachTime(benchmark::State& state) {
    auto db = db::open_memory();
    for (auto _ : state) {
        auto s = db->prepare_uncached("SELECT name_en FROM language WHERE code = ?1");
        benchmark::DoNotOptimize(s && s->bind_all({"fr"}) && s->step());
    }
}
BENCHMARK(BM_StatementPreparedEachTime);

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn); // one line per migration otherwise
    // `Initialize` takes the flags it knows out of `argv`; what remains is reported as
    // unrecognized and ends the program with 1 before a benchmark runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
