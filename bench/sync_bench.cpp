// Change tracking and merging: the trigger check at every opening, the triggers' cost on a bulk
// save while the library syncs, and merging two states of a large unit.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/sync/state.hpp"
#include "catalog_core/db/change_tracking.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/open.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// The log level is set for the whole process, so it must be raised here, before a benchmark opens
// a database, to keep info messages out of the timed loops.
struct Folder : bench::TempFolder {
    Folder() : TempFolder("rvh-sync-bench") { spdlog::set_level(spdlog::level::warn); }
};

// An up-to-date file opened with everything but the trigger step, against the whole opening.
void BM_OpenWithoutTriggerCheck(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "catalog.db";
    // The file is created and migrated once, outside the timing. If this fails, the skip set
    // before the loop makes it run no iteration.
    if (!db::open(file)) state.SkipWithError("cannot create the database");
    for (auto _ : state) {
        // The opening is spelled out step by step instead of calling db::open, so that one step
        // can be left out.
        auto db = db::Database::open_file(file);
        // The first real statement loads the schema, as the catalogue's first query would.
        if (!db || !db->exec("PRAGMA foreign_keys = ON") || !db::migrate_to(*db, db::kSchemaVersion) ||
            !db->exec("SELECT count(*) FROM work"))
            state.SkipWithError("cannot open");
        // The handle closes at the end of each iteration, so the closing is timed too.
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_OpenWithoutTriggerCheck)->Unit(benchmark::kMillisecond);

void BM_OpenWithTriggerCheck(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "catalog.db";
    if (!db::open(file)) state.SkipWithError("cannot create the database");
    for (auto _ : state) {
        auto db = db::Database::open_file(file);
        // install_change_tracking is the only step added to the benchmark above, so the difference
        // between the two times is its cost.
        if (!db || !db->exec("PRAGMA foreign_keys = ON") || !db::migrate_to(*db, db::kSchemaVersion) ||
            !db::install_change_tracking(*db) || !db->exec("SELECT count(*) FROM work"))
            state.SkipWithError("cannot open");
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_OpenWithTriggerCheck)->Unit(benchmark::kMillisecond);

// The first opening by this build: every trigger rewritten.
void BM_EnsureTriggersRewrite(benchmark::State& state) {
    Folder folder;
    auto db = db::open(folder.path / "catalog.db");
    if (!db) return state.SkipWithError("cannot create the database");
    for (auto _ : state) {
        state.PauseTiming();
        // The drop has no IF EXISTS, so each iteration relies on the previous ensure_triggers
        // having put this trigger back.
        if (!db->exec("DROP TRIGGER sync_work_ins")) state.SkipWithError("cannot drop");
        state.ResumeTiming();
        if (!sync_repo::ensure_triggers(*db)) state.SkipWithError("cannot rewrite");
    }
}
BENCHMARK(BM_EnsureTriggersRewrite)->Unit(benchmark::kMillisecond);

void BM_EnsureTriggersUpToDate(benchmark::State& state) {
    Folder folder;
    auto db = db::open(folder.path / "catalog.db");
    if (!db) return state.SkipWithError("cannot create the database");
    // Nothing is dropped between calls, so each one finds the triggers as the opening or the
    // previous call left them.
    for (auto _ : state)
        if (!sync_repo::ensure_triggers(*db)) state.SkipWithError("cannot check");
}
BENCHMARK(BM_EnsureTriggersUpToDate)->Unit(benchmark::kMillisecond);

void BM_ClockCheck(benchmark::State& state) {
    auto db = db::Database::open_in_memory();
    for (auto _ : state)
        if (!sync_repo::check_clock_expression(*db)) state.SkipWithError("the clock disagrees");
}
BENCHMARK(BM_ClockCheck)->Unit(benchmark::kMillisecond);

// 10,000 works with a title each in one transaction; argument 1: the library syncs.
void BM_BulkSave(benchmark::State& state) {
    Folder folder;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round needs its own file, because the ids start again at w0 and would collide with
        // the rows of the round before.
        auto db = db::open(folder.path / ("catalog-" + std::to_string(round++) + ".db"));
        if (!db) return state.SkipWithError("cannot create the database");
        if (state.range(0) && !db->exec("INSERT INTO sync_state (key, value) VALUES ('device', '0123456789ab')"))
            return state.SkipWithError("cannot set the device");
        state.ResumeTiming();
        bool ok = static_cast<bool>(db->exec("BEGIN"));
        auto work = db->prepare("INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES (?1, 'movie', ?2, 1, 1)");
        auto title = db->prepare("INSERT INTO work_title (id, work_id, title, kind, position) VALUES (?1, ?2, ?3, 'localized', 0)");
        // From here ok guards every step: once it is false, no statement is dereferenced and
        // COMMIT is not sent.
        ok = ok && work && title;
        for (int i = 0; ok && i < 10'000; ++i) {
            const std::string id = "w" + std::to_string(i), name = "Title " + std::to_string(i);
            // The work goes in before the title that refers to it: i = 7 saves work w7, then title
            // t7 with work_id w7.
            ok = work->execute({id, name}) && title->execute({"t" + std::to_string(i), id, name});
        }
        ok = ok && db->exec("COMMIT");
        if (!ok) state.SkipWithError("the save failed");
    }
}
// The count is fixed because each iteration leaves another full database in the folder until the
// benchmark ends.
BENCHMARK(BM_BulkSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Builds unit w1 with 300 rows, one work and 299 titles. The values depend only on i, so two calls
// with different bases give the same content under different stamps.
sync::UnitState large_state(std::uint64_t base) {
    sync::UnitState s{sync::UnitKind::Work, "w1", {}};
    for (int i = 0; i < 300; ++i) {
        // The cycles of 7 and 5 put the title's own stamp sometimes behind the row's and sometimes
        // ahead: i = 5 gives base + 5 against base + 0, i = 7 gives base + 0 against base + 2.
        const auto a = sync::Hlc{"0123456789ab", base + static_cast<std::uint64_t>(i % 7), 0}.to_text();
        const auto c = sync::Hlc{"ba9876543210", base + static_cast<std::uint64_t>(i % 5), 3}.to_text();
        sync::RowState row{a, std::nullopt, {{"title", "Title " + std::to_string(i)}, {"position", i}, {"kind", "localized"}},
                           {{"title", c}}};
        // Row 0 is filed under the unit's root key; row 5 goes to work_title under the key ["t5"],
        // so no row overwrites another.
        s.rows[i == 0 ? "work" : "work_title"][i == 0 ? sync::UnitState::root_key("w1") : "[\"t" + std::to_string(i) + "\"]"] =
            std::move(row);
    }
    return s;
}

void BM_Merge300Rows(benchmark::State& state) {
    // Each incoming stamp is 3 above its local counterpart. Both states are const and built once,
    // so every iteration merges the same input.
    const auto local = large_state(100), incoming = large_state(103);
    for (auto _ : state) benchmark::DoNotOptimize(sync::UnitState::merge(local, incoming, &local));
}
BENCHMARK(BM_Merge300Rows)->Unit(benchmark::kMicrosecond);

} // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
