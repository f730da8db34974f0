// The diary export of 100,000 viewings (1,000 works of 100) against Python's csv module writing the
// same rows, and the peak memory of a process that opens the library and exports it. The library
// and the files are made here, in a temporary folder, and removed at the end.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/diary_repo.hpp"
#include "catalog_core/export/diary_export.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// Times export_diary on a library that is built once and then reused, and reports other figures
// beside it as counters: Python writing the same rows, peak memory and the paging queries alone.
// The export has to come first, because Python takes its rows from the exported files. The program
// has two roles: the normal run starts itself again with --peak, and that child exports once and
// prints its own peak memory for the parent to parse.
constexpr int kWorks = 1'000;
constexpr int kPerWork = 100;

// The folder is made on the first call and kept in a static, so later calls return the same path.
// Its name holds the process id, so a --peak child would get a different folder here; that is why
// the child receives its paths as arguments.
fs::path work_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / fmt::format("rvh-diary-export-bench-{}", getpid());
        fs::create_directories(d / "out");
        return d;
    }();
    return dir;
}

fs::path library() { return work_dir() / "library"; }

// Google Benchmark may call the benchmark function several times while it settles the iteration
// count, so an existing catalog.db ends this at once.
bool make_library() {
    if (fs::exists(library() / "catalog.db")) return true;
    auto opened = Catalog::open(library());
    if (!opened) return false;
    for (int w = 0; w < kWorks; ++w) {
        Work work;
        work.id = WorkId(*Uuid::new_v7());
        work.kind = WorkKind::Movie;
        work.original_title = fmt::format("Film {}, part {}", w, w % 3);
        work.year = 1950 + w % 70;
        work.external_ids = {{"tmdb", std::to_string(1000 + w), {}}, {"letterboxd", fmt::format("film-{}", w), {}}};
        for (int v = 0; v < kPerWork; ++v) {
            std::optional<std::string> notes;
            // Every tenth viewing carries tags, quotes, an ampersand and a line break, so the
            // export also meets text that a plain CSV field cannot hold as it is.
            if (v % 10 == 0) notes = fmt::format("Seen <b>again</b>, \"still\" good & long.\nSecond line {}.", v);
            // Work 13, viewing 30 gives 2006-02-03 and rating 4. Days stop at 28, so the date
            // exists in every month.
            work.viewings.push_back({*Uuid::new_v7(), fmt::format("{}-{:02}-{:02}", 2000 + v % 24, 1 + w % 12, 1 + v % 28),
                                     std::nullopt, 1 + (w + v) % 10, notes});
        }
        if (!opened->save_work(std::move(work))) return false;
    }
    return true;
}

// Returns standard output only and drops the exit status, so callers take an empty string as
// failure.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// Seconds Python's csv module takes to write the rows of the export (read from it beforehand),
// measured inside Python.
std::optional<double> python_seconds(const std::vector<std::string>& files) {
    std::string args;
    for (const auto& f : files) args += " '" + f + "'";
    // The script sits in single quotes for the shell and therefore uses only double quotes itself.
    // Its first argument is the output file, the rest are the exports. The clock starts after all
    // rows are in memory, and the flush comes before the last reading so that buffered bytes
    // count.
    auto out = run("python3 -c 'import csv, io, sys, time\n"
                   "rows = []\n"
                   "for f in sys.argv[2:]:\n"
                   "    r = csv.reader(open(f, encoding=\"utf-8\", newline=\"\"), escapechar=\"\\\\\", doublequote=False)\n"
                   "    next(r)\n"
                   "    rows.extend(r)\n"
                   "t = time.perf_counter()\n"
                   "with open(sys.argv[1], \"w\", encoding=\"utf-8\", newline=\"\") as out:\n"
                   "    w = csv.writer(out, escapechar=\"\\\\\", doublequote=False, lineterminator=\"\\n\")\n"
                   "    w.writerow([\"Title\", \"Year\", \"tmdbID\", \"imdbID\", \"LetterboxdURI\", \"WatchedDate\", \"Rating10\", \"Rewatch\", \"Review\"])\n"
                   "    w.writerows(rows)\n"
                   "    out.flush()\n"
                   "print(time.perf_counter() - t)' '" +
                   (work_dir() / "python.csv").string() + "'" + args);
    // Without python3, or when the script fails before its print, nothing arrives and the two
    // Python counters are left out.
    if (out.empty()) return std::nullopt;
    return std::stod(out);
}

// ru_maxrss is the highest value in a process's life, so measuring here would include making the
// library and the earlier exports. A fresh process shows the open and one export.
std::optional<double> peak_mib() {
    auto out = run(fmt::format("'{}' --peak '{}' '{}'", fs::read_symlink("/proc/self/exe").string(), library().string(),
                               (work_dir() / "peak" / "d.csv").string()));
    if (out.empty()) return std::nullopt;
    return std::stod(out) / 1024.0;
}

void BM_ExportDiary100kViewings(benchmark::State& state) {
    if (!make_library()) {
        state.SkipWithError("library not made");
        return;
    }
    auto opened = Catalog::open(library());
    if (!opened) {
        state.SkipWithError(opened.error().message().c_str());
        return;
    }
    const auto target = work_dir() / "out" / "Reelhaven diary all.csv";
    double seconds = 0;
    diary_export::DiaryExport last;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto done = diary_export::export_diary(*opened, target, std::nullopt);
        // Only the export call lies between the two clock readings; checking and keeping the
        // result stay outside.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!done) {
            state.SkipWithError(done.error().message().c_str());
            return;
        }
        last = std::move(*done);
    }
    const double per_export = seconds / static_cast<double>(state.iterations());
    state.counters["viewings"] = last.viewings;
    state.counters["files"] = static_cast<double>(last.files.size());
    state.counters["viewings_per_s"] = last.viewings / per_export;
    if (auto python = python_seconds(last.files)) {
        state.counters["python_write_s"] = *python;
        // Above 1 means the export is slower than Python: 2 s against 1.6 s gives 1.25.
        state.counters["ratio_to_python"] = per_export / *python;
    }
    if (auto peak = peak_mib()) state.counters["peak_MiB"] = *peak;
    // The share of the diary's own paging in the export: the same pages read alone.
    auto start = std::chrono::steady_clock::now();
    std::optional<db::diary_repo::DiaryCursor> cursor;
    do {
        // The first page is asked for without a cursor, and each page hands over the cursor of the
        // next, up to 500 rows at a time. A page without one ends the loop.
        auto page = db::diary_repo::diary_rows(opened->database(), {std::nullopt, std::nullopt, true}, cursor, 500);
        if (!page) break;
        cursor = std::move(page->next);
    } while (cursor);
    state.counters["paging_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
BENCHMARK(BM_ExportDiary100kViewings)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments, and left by its own returns, so the
    // child never reaches the cleanup below.
    if (argc == 4 && std::string_view(argv[1]) == "--peak") {
        // work_dir makes only "out", so the "peak" folder has to be created here.
        fs::create_directories(fs::path(argv[3]).parent_path());
        auto opened = Catalog::open(argv[2]);
        if (!opened) return 1;
        auto done = diary_export::export_diary(*opened, argv[3], std::nullopt);
        if (!done) return 1;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%ld\n", usage.ru_maxrss); // KiB
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // Removes the library, the exports and Python's file together. With the error code, a failed
    // removal does not throw.
    fs::remove_all(work_dir(), ec);
    return 0;
}
