// The page's reference data on the generated library of 50,000 works (bench/synthetic_library.hpp),
// its technical fields filled in as a real collection has them (codecs, channels, discs, files with
// hashes and volumes, cuts, studios, stores, currencies), once without statistics and once after
// ANALYZE has written sqlite_stat1 (what PRAGMA optimize writes when a library closes, for every
// table). Ours: the first call on a catalogue just opened (an empty page cache, as after a library
// switch), a call after a write, and the calls of later page loads, each with the goal (30 ms) and
// whether it is met. The anchor: the sqlite3 program on the same file running the statements a first
// call runs today (the reference tables read whole, and the values' kept counts), one after the
// other. Beside them, what the value lists cost when counted afresh over every edition, track and
// file (the way before the counts were kept, and what the counts' migration costs once), ours and
// one GROUP BY per column in sqlite3.
//
// The library is written once and kept: RVH_BENCH_LIBRARIES (default /tmp/rvh-reference-bench)
// holds plain/catalog.db and analysed/catalog.db.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "sqlite_anchor.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
namespace value_repo = catalog_core::db::duplicate_repo;

namespace {

constexpr int kRuns = 7;
constexpr double kGoalMs = 30;

// The technical values the generator leaves out, spread over the rows by their rowids.
Result<void> fill_in(db::Database& db) {
    const char* const steps[] = {
        "UPDATE edition SET currency = CASE rowid % 4 WHEN 0 THEN 'EUR' WHEN 1 THEN 'USD' WHEN 2 THEN 'GBP' END,"
        " store = CASE rowid % 6 WHEN 0 THEN 'Amazon' WHEN 1 THEN 'Fnac' WHEN 2 THEN 'Store ' || (rowid % 300) END",
        "UPDATE video_track SET codec = CASE rowid % 3 WHEN 0 THEN 'AVC' WHEN 1 THEN 'HEVC' ELSE 'MPEG-2' END,"
        " frame_rate = CASE rowid % 5 WHEN 0 THEN '25' ELSE '23.976' END,"
        " aspect_ratio = CASE rowid % 4 WHEN 0 THEN '1.85:1' WHEN 1 THEN '1.78:1' ELSE '2.39:1' END,"
        " dv_profile = CASE rowid % 10 WHEN 0 THEN '8.1' WHEN 1 THEN '7 FEL' END,"
        " format_3d = CASE rowid % 50 WHEN 0 THEN 'MVC' END",
        "UPDATE audio_track SET codec = CASE rowid % 5 WHEN 0 THEN 'DTS-HD MA' WHEN 1 THEN 'Dolby Digital' WHEN 2"
        " THEN 'Dolby TrueHD' WHEN 3 THEN 'LPCM' ELSE 'AAC' END,"
        " channels = CASE rowid % 3 WHEN 0 THEN '5.1' WHEN 1 THEN '2.0' ELSE '7.1' END",
        "UPDATE subtitle_track SET format = CASE rowid % 3 WHEN 0 THEN 'PGS' WHEN 1 THEN 'SRT' ELSE 'VobSub' END",
        "INSERT INTO disc (id, edition_id, position, medium, disc_type, region)"
        " SELECT 'disc-' || e.rowid || '-' || n.value, e.id, n.value, e.medium,"
        " CASE e.medium WHEN 'DVD' THEN 'DVD-9' WHEN 'UHD Blu-ray' THEN 'BD-66' ELSE 'BD-50' END,"
        " CASE e.rowid % 3 WHEN 0 THEN 'A' WHEN 1 THEN 'B' ELSE 'ABC' END"
        " FROM edition e JOIN json_each('[0,1]') n ON n.value < 1 + e.rowid % 2 WHERE e.nature = 'physical'",
        "INSERT INTO media_file (id, edition_id, position, container)"
        " SELECT 'file-' || e.rowid, e.id, 0, CASE e.rowid % 3 WHEN 0 THEN 'MKV' WHEN 1 THEN 'MP4' ELSE 'M2TS' END"
        " FROM edition e WHERE e.nature = 'digital' OR e.form IN ('iso', 'remux', 'encode')",
        "INSERT INTO file_hash (file_id, algorithm, value) SELECT f.id, a.value, printf('%064d', f.rowid)"
        " FROM media_file f JOIN json_each('[\"md5\",\"sha256\"]') a",
        "INSERT INTO file_location (id, file_id, path, position, volume) SELECT 'place-' || f.rowid, f.id,"
        " '/films/' || f.rowid || '.mkv', 0, 'Disk ' || (f.rowid % 12) FROM media_file f",
        "INSERT INTO cut (id, work_id, name, position) SELECT 'cut-' || w.rowid || '-' || n.value, w.id,"
        " CASE n.value WHEN 0 THEN 'Theatrical Cut' ELSE 'Director''s Cut' END, n.value"
        " FROM work w JOIN json_each('[0,1]') n WHERE w.parent_id IS NULL AND w.rowid % 10 = 0",
        "INSERT INTO work_studio (work_id, position, name) SELECT w.id, 0, 'Studio ' || (w.rowid % 700)"
        " FROM work w WHERE w.parent_id IS NULL",
    };
    TRY(db.exec("BEGIN"));
    for (const char* sql : steps) TRY(db.exec(sql));
    return db.exec("COMMIT");
}

struct Libraries {
    fs::path plain, analysed;
};

Libraries libraries() {
    const char* root = std::getenv("RVH_BENCH_LIBRARIES");
    const fs::path folder = fs::path(root && *root ? root : "/tmp/rvh-reference-bench");
    Libraries libs{folder / "plain", folder / "analysed"};
    if (fs::exists(libs.analysed / "catalog.db")) return libs;
    std::error_code ec;
    fs::remove_all(folder, ec);
    const auto start = std::chrono::steady_clock::now();
    bench::need(synthetic::generate_in_folder(libs.plain), "generating the library");
    {
        auto db = bench::need(db::open(libs.plain / "catalog.db"), "opening the library");
        bench::need(fill_in(db), "filling in the technical values");
    }
    fs::create_directories(libs.analysed);
    fs::copy_file(libs.plain / "catalog.db", libs.analysed / "catalog.db");
    {
        auto db = bench::need(db::open(libs.analysed / "catalog.db"), "opening the copy");
        bench::need(db.exec("ANALYZE"), "analysing the copy");
    }
    std::fprintf(stderr, "generated %s in %.0f s\n", folder.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return libs;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figure {
    double min = 0, median = 0;
};
Figure figure(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Figure{} : Figure{v.front(), v[v.size() / 2]};
}

double timed_call(Catalog& catalog) {
    const auto start = std::chrono::steady_clock::now();
    auto data = catalog.reference_data();
    const double ms = since(start);
    if (!data) bench::die("reference_data: " + data.error().message());
    benchmark::DoNotOptimize(data);
    return ms;
}

struct Ours {
    Figure first, after_write, again, afresh, recount;
};

Ours ours(const fs::path& folder) {
    std::vector<double> first, after_write, again, afresh, recount;
    for (int r = 0; r < kRuns; ++r) {
        auto catalog = bench::need(Catalog::open(folder), "opening the catalogue");
        first.push_back(timed_call(catalog));
        for (int i = 0; i < 3; ++i) again.push_back(timed_call(catalog));
        // a write that changes a value, and one back
        auto& db = catalog.database();
        bench::need(db.exec("UPDATE edition SET store = 'Bench' || store WHERE rowid = 1"), "writing");
        after_write.push_back(timed_call(catalog));
        bench::need(db.exec("UPDATE edition SET store = substr(store, 6) WHERE rowid = 1"), "writing back");
    }
    for (int r = 0; r < kRuns; ++r) {
        // counted afresh on a connection just opened, as every first call did before the counts
        {
            auto db = bench::need(db::open(folder / "catalog.db"), "opening the library");
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(bench::need(value_repo::frequent_values_of_all(db), "counting afresh"));
            afresh.push_back(since(start));
        }
        auto db = bench::need(db::open(folder / "catalog.db"), "opening the library");
        bench::need(db.exec("BEGIN"), "beginning");
        const auto start = std::chrono::steady_clock::now();
        bench::need(db::value_counts::recount(db), "recounting");
        recount.push_back(since(start));
        bench::need(db.exec("ROLLBACK"), "rolling back");
    }
    return {figure(first), figure(after_write), figure(again), figure(afresh), figure(recount)};
}

std::vector<std::string> statements_before() {
    std::vector<std::string> out;
    for (std::size_t c = 0; c < value_repo::kValueColumns; ++c)
        out.push_back("SELECT value FROM (SELECT " + value_repo::value_selection(static_cast<value_repo::ValueColumn>(c)) +
                      ") WHERE value IS NOT NULL AND value != '' GROUP BY value ORDER BY count(*) DESC, value LIMIT 200");
    return out;
}

// What a first call runs today: the reference tables' statements and the values' counts, as the
// connection runs them (recorded).
std::vector<std::string> statements_today(const fs::path& folder) {
    auto db = bench::need(db::open(folder / "catalog.db"), "opening the library");
    bench::Recorder recorder(db.handle());
    bench::need(db::reference_repo::languages(db), "reading the languages");
    bench::need(db::reference_repo::language_variants(db), "reading the language variants");
    bench::need(db::reference_repo::genres(db), "reading the genres");
    bench::need(db::reference_repo::tags(db), "reading the tags");
    bench::need(db::category_repo::categories(db), "reading the categories");
    bench::need(db::value_counts::value_lists(db), "reading the values' counts");
    return recorder.statements;
}

// The sqlite3 program's time for all the statements, once per run: the first run on a program just
// started, the others after it.
Figure anchor(const fs::path& folder, const std::vector<std::string>& statements) {
    const fs::path script = folder / "statements.sql";
    {
        std::ofstream out(script);
        out << ".output /dev/null\n.timer on\n";
        for (int r = 0; r < kRuns; ++r)
            for (const auto& sql : statements) out << sql << ";\n";
    }
    const std::string report =
        bench::output_of("sqlite3 " + bench::quoted(folder / "catalog.db") + " '.read " + script.string() + "' 2>&1");
    std::vector<double> times;
    for (auto at = report.find("Run Time: real "); at != std::string::npos; at = report.find("Run Time: real ", at + 1))
        times.push_back(std::atof(report.c_str() + at + 15) * 1000.0);
    const std::size_t per_run = statements.size();
    if (times.size() != per_run * kRuns) bench::die("sqlite3 reported " + std::to_string(times.size()) + " timings");
    std::vector<double> runs;
    for (int r = 0; r < kRuns; ++r) {
        double sum = 0;
        for (std::size_t s = 0; s < per_run; ++s) sum += times[r * per_run + s];
        runs.push_back(sum);
    }
    return figure(runs);
}

void line(const char* what, const char* statistics, Figure f, Figure anchor) {
    std::printf("%-44s %-9s %8.1f / %-8.1f %8.1f / %-8.1f %6.2f  <= %.0f %s\n", what, statistics, f.min, f.median,
                anchor.min, anchor.median, f.median / anchor.median, kGoalMs, f.median <= kGoalMs ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    // as the catalogue's first connection sets it, before the readers below start SQLite: counted,
    // every allocation of every reader would wait on one lock
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    benchmark::Initialize(&argc, argv); // accepts the flags `make bench` passes to every benchmark
    const Libraries libs = libraries();
    std::printf("reference_data at 50,000 works (ms, min / median of %d; goal %.0f ms)\n", kRuns, kGoalMs);
    std::printf("%-44s %-9s %19s %19s %6s  %s\n", "call", "sqlite_stat1", "ours", "sqlite3, today's", "ratio", "goal");
    for (const auto& [folder, statistics] : {std::pair{libs.plain, "none"}, std::pair{libs.analysed, "ANALYZE"}}) {
        // opened once first: a library of an older schema is migrated (its values counted) here
        bench::need(db::open(folder / "catalog.db"), "opening the library");
        const Figure today = anchor(folder, statements_today(folder));
        const Figure before = anchor(folder, statements_before());
        const Ours o = ours(folder);
        line("first call on a catalogue just opened", statistics, o.first, today);
        line("first call after a write", statistics, o.after_write, today);
        line("later calls (page loads)", statistics, o.again, today);
        std::printf("%-44s %-9s %8.1f / %-8.1f (first call / this: %.2f)\n", "  the value lists counted afresh",
                    statistics, o.afresh.min, o.afresh.median, o.first.median / o.afresh.median);
        std::printf("%-44s %-9s %8.1f / %-8.1f in sqlite3 (first call / this: %.2f)\n",
                    "  one GROUP BY per column, as long before", statistics, before.min, before.median,
                    o.first.median / before.median);
        std::printf("%-44s %-9s %8.1f / %-8.1f once, when the counts' triggers are made\n", "  the counts made afresh",
                    statistics, o.recount.min, o.recount.median);
    }
    benchmark::Shutdown();
    return 0;
}
