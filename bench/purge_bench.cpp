// The cleanup's purge of deleted rows, whose edition deletions set the references of viewings,
// watchlist entries and derived editions to NULL: 1,000 of 20,000 editions with 25,000 viewings,
// against the same purge on a copy without the indexes on those references; and the generated
// library of 50,000 works with 4,000 of its 80,000 editions deleted (RVH_BENCH_PURGE_UNINDEXED=1
// also runs its copy without the indexes, which takes minutes). Counters: ours_s, the whole purge
// with its compaction; locked_s, the part under the catalogue lock (the compaction runs after it);
// anchor_s and anchor_locked_s, the same statements timed in the sqlite3 program on a copy;
// rows_s, the purge's statements alone; unindexed_s and ratio, ours / unindexed. Goal: the generated
// library's purge within 2 s under the lock.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "sqlite_anchor.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/db/open.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using bench::need;
using bench::seconds_of;

namespace {

// Every viewing seen on an edition, some watchlist entries and editions pointing at one, and every
// twentieth edition deleted.
void prepare(const fs::path& library, const synthetic::Size& size) {
    need(synthetic::generate_in_folder(library, size), "generate");
    auto db = need(db::open(library / "catalog.db"), "open");
    need(db.exec("BEGIN;"
                 "UPDATE viewing SET edition_id = (SELECT id FROM edition WHERE rowid = 1 + viewing.rowid % (SELECT count(*) FROM edition));"
                 "UPDATE watchlist SET edition_id = (SELECT id FROM edition WHERE rowid = 1 + watchlist.rowid * 7 % (SELECT count(*) FROM edition));"
                 "UPDATE edition SET derived_from_id = (SELECT e.id FROM edition e WHERE e.rowid = edition.rowid - 1)"
                 " WHERE rowid % 10 = 1 AND rowid > 1;"
                 "UPDATE edition SET deleted_at = CASE WHEN rowid % 20 = 0 THEN 1 END;"
                 "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"),
         "prepare");
}

// The same library without the indexes, as a schema before them had it.
void copy_unindexed(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy_file(from / "catalog.db", to / "catalog.db");
    auto db = need(db::open(to / "catalog.db"), "open the copy");
    need(db.exec("DROP INDEX viewing_edition; DROP INDEX watchlist_edition; DROP INDEX edition_derived_from;"
                 "DROP INDEX video_track_file; DROP INDEX audio_track_file; DROP INDEX subtitle_track_file;"
                 "DROP INDEX edition_item_cut; DROP INDEX media_file_cut;"),
         "drop");
}

// The purge's statements alone, in their transaction, without the compaction that follows them.
double purge_rows(const fs::path& library) {
    auto catalog = need(Catalog::open(library), "open the catalogue");
    auto& db = catalog.database();
    // The statements that take longest, to see where the time goes.
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_PROFILE,
        [](unsigned, void*, void* statement, void* ns) {
            const auto taken = *static_cast<sqlite3_int64*>(ns);
            if (taken < 50'000'000) return 0;
            char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            std::fprintf(stderr, "  %.3f s  %.160s\n", static_cast<double>(taken) / 1e9, sql ? sql : "?");
            sqlite3_free(sql);
            return 0;
        },
        nullptr);
    return seconds_of([&] {
        need(db.exec("BEGIN"), "begin");
        need(cleanup::purge_deleted(db), "purge");
        need(db.exec("COMMIT"), "commit");
    });
}

struct Timed {
    double locked = 0;  // the cleanup under the catalogue lock
    double whole = 0;   // with the compaction after it
    std::vector<std::string> statements; // what the locked part ran, values written in
};

Timed purge(const fs::path& library) {
    auto catalog = need(Catalog::open(library), "open the catalogue");
    cleanup::CleanupChoice choice;
    choice.deleted = true;
    Timed out;
    std::uint32_t editions = 0;
    std::optional<cleanup::DeferredCleanup> done;
    {
        bench::Recorder recorder(catalog.database().handle());
        out.locked = seconds_of(
            [&] { done = need(cleanup::cleanup_before_compaction(catalog, library, choice), "cleanup"); });
        out.statements = std::move(recorder.statements);
    }
    const double compaction = seconds_of(
        [&] { editions = need(cleanup::finish_cleanup(std::move(*done)), "compact").deleted.editions; });
    out.whole = out.locked + compaction;
    if (editions == 0) bench::die("nothing was purged");
    return out;
}

// The same statements in the sqlite3 program, then the compaction: (locked part, whole) in seconds.
std::pair<double, double> anchor(const fs::path& database, const std::vector<std::string>& statements) {
    const fs::path script = database.parent_path() / "purge-statements.sql";
    {
        std::ofstream out(script);
        out << ".output /dev/null\nPRAGMA foreign_keys = ON;\nPRAGMA synchronous = NORMAL;\n.timer on\n";
        for (const auto& sql : statements) out << sql << ";\n";
        out << "VACUUM;\nPRAGMA wal_checkpoint(TRUNCATE);\n";
    }
    const std::string report =
        bench::output_of("sqlite3 " + bench::quoted(database) + " '.read " + script.string() + "' 2>&1");
    std::vector<double> times;
    for (auto at = report.find("Run Time: real "); at != std::string::npos; at = report.find("Run Time: real ", at + 1))
        times.push_back(std::atof(report.c_str() + at + 15));
    if (times.size() != statements.size() + 2)
        bench::die("the sqlite3 program ran other statements: " + report.substr(0, 400));
    double locked = 0;
    for (std::size_t i = 0; i < statements.size(); ++i) locked += times[i];
    return {locked, locked + times[times.size() - 2] + times.back()};
}

void run(benchmark::State& state, const synthetic::Size& size, bool unindexed) {
    spdlog::set_level(spdlog::level::warn);
    bench::TempFolder folder("rvh-purge-bench");
    prepare(folder.path / "Films", size);
    if (unindexed) copy_unindexed(folder.path / "Films", folder.path / "Unindexed");
    for (const char* copy : {"Rows", "Anchor"}) {
        fs::create_directories(folder.path / copy);
        fs::copy_file(folder.path / "Films" / "catalog.db", folder.path / copy / "catalog.db");
    }
    for (auto _ : state) {
        const auto ours = purge(folder.path / "Films");
        const auto [anchor_locked, anchor_whole] = anchor(folder.path / "Anchor" / "catalog.db", ours.statements);
        state.counters["ours_s"] = ours.whole;
        state.counters["locked_s"] = ours.locked;
        state.counters["anchor_s"] = anchor_whole;
        state.counters["anchor_locked_s"] = anchor_locked;
        state.counters["rows_s"] = purge_rows(folder.path / "Rows");
        if (unindexed) {
            const double theirs = purge(folder.path / "Unindexed").whole;
            state.counters["unindexed_s"] = theirs;
            state.counters["ratio"] = ours.whole / theirs;
        }
        std::fprintf(stderr,
                     "purge of %d editions: %.3f s under the lock (sqlite3 %.3f s), %.3f s with the compaction"
                     " (sqlite3 %.3f s)\n",
                     size.editions, ours.locked, anchor_locked, ours.whole, anchor_whole);
    }
}

void BM_PurgeOfAThousandEditions(benchmark::State& state) {
    run(state, {12'000, 500, 20'000, 60'000, 25'000}, true);
}
BENCHMARK(BM_PurgeOfAThousandEditions)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PurgeOfTheGeneratedLibrary(benchmark::State& state) {
    const char* unindexed = std::getenv("RVH_BENCH_PURGE_UNINDEXED");
    run(state, synthetic::Size{}, unindexed && std::string(unindexed) == "1");
}
BENCHMARK(BM_PurgeOfTheGeneratedLibrary)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
