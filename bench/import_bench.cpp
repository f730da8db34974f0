// The collection import against the 50,000-work synthetic library: the preview and the run of a
// 5,000-row CSV (half of its rows films the library holds), and, for scale, a raw SQLite insert of
// the same rows in one transaction. Each run starts from a fresh copy of the library.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "catalog_core/collection/import_run.hpp"
#include <spdlog/spdlog.h>

#include "catalog_core/db/open.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// Half of this, 2,500 rows, is asked of the library's own films; the rest are made-up titles.
constexpr int kRows = 5'000;
constexpr int kProfiles = 10'000;

// Made on the first call and named after the process, so parallel runs stay apart. main() removes
// it once the benchmarks are done.
fs::path work_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / fmt::format("rvh-import-bench-{}", getpid());
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Quotes the cell and doubles the quotes inside it, so commas in a title do not split it: Say "hi"
// becomes "Say ""hi""".
std::string csv_cell(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// What the CSV benchmarks check first: while ready is false, error says why the set-up failed and
// they skip with that text.
struct Fixture {
    fs::path base = work_dir() / "base";
    fs::path csv = work_dir() / "import.csv";
    bool ready = false;
    std::string error;
};

// The library and the CSV, made once.
Fixture& fixture() {
    // A static's initialiser runs once, so a failure is remembered too and each later benchmark
    // skips without trying again. The inner f is the value being built, and ready is set only at
    // its very end.
    static Fixture f = [] {
        Fixture f;
        auto made = synthetic::generate_in_folder(f.base);
        if (!made) {
            f.error = made.error().message();
            return f;
        }
        auto db = db::open(f.base / "catalog.db");
        if (!db) {
            f.error = db.error().message();
            return f;
        }
        std::ofstream out(f.csv, std::ios::binary);
        out << "Title,Year,Medium,Genres,Label\n";
        // Ordering by id makes the choice of films the same for the same library. Parents are
        // null, so only top-level films are taken, and deleted ones are left out.
        auto known = db->prepare("SELECT original_title, year FROM work WHERE parent_id IS NULL AND deleted_at IS NULL"
                                 " AND kind = 'movie' ORDER BY id LIMIT ?1");
        int rows = 0;
        if (known && known->bind_all({kRows / 2})) {
            // A failed step counts as the end of the rows. A film without a year gets an empty
            // cell.
            while (rows < kRows / 2 && known->step().value_or(false)) {
                auto title = known->text(0).value_or("");
                auto year = known->optional_int64(1).value_or(std::nullopt);
                out << csv_cell(title) << ',' << (year ? std::to_string(*year) : "") << ",DVD,Drama,Imported\n";
                ++rows;
            }
        }
        // Carries on from the current row number, so the file reaches kRows even when the library
        // supplied fewer than 2,500 films. Years cycle through 1950 to 2019: row 2500 has
        // remainder 50 and gets 2000.
        for (; rows < kRows; ++rows)
            out << csv_cell(fmt::format("Imported film {}", rows)) << ',' << 1950 + rows % 70 << ",Blu-ray,"
                << fmt::format("Drama, Genre {}", rows % 20) << ",\n";
        f.ready = true;
        return f;
    }();
    return f;
}

// The columns stand in the order of the CSV header written by fixture(); changing one means
// changing the other.
SheetImportSettings settings() {
    SheetImportSettings s;
    s.columns = {SheetField::title, SheetField::year, SheetField::medium, SheetField::genres, SheetField::label};
    s.currency = "EUR";
    s.medium = "DVD";
    s.title_language = "en";
    return s;
}

// A fresh copy of the library to write into.
fs::path fresh_copy() {
    // One folder serves every copy and is wiped first, so a catalogue opened on the previous copy
    // must be closed by then. The callers keep theirs in a local variable for that reason.
    auto run = work_dir() / "run";
    fs::remove_all(run);
    fs::create_directories(run);
    fs::copy_file(fixture().base / "catalog.db", run / "catalog.db");
    return run;
}

// Mean seconds of one import, left by BM_RunCsv5000 for BM_RawInsert5000. It depends on the order
// of registration, and stays 0 when the import benchmark was filtered out or skipped.
double g_run_seconds = 0;

void BM_PreviewCsv5000(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    // The library is opened and the CSV read once, before the loop, so only the preview is timed.
    auto catalog = Catalog::open(fresh_copy());
    auto input = sheet::read_import_input(f.csv, std::nullopt);
    if (!catalog || !input) return state.SkipWithError("no library or no input");
    std::uint32_t duplicates = 0;
    for (auto _ : state) {
        auto preview = collection_import::import_sheet_preview(*catalog, *input, settings());
        if (!preview) return state.SkipWithError(preview.error().message().c_str());
        duplicates = static_cast<std::uint32_t>(preview->duplicates.size());
    }
    state.counters["duplicates"] = duplicates;
}
BENCHMARK(BM_PreviewCsv5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RunCsv5000(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    double seconds = 0;
    for (auto _ : state) {
        // Every import needs a library without the rows of the one before, and copying and opening
        // it must not count. The separate clock below starts after this and covers reading the CSV
        // as well as importing it.
        state.PauseTiming();
        auto folder = fresh_copy();
        auto catalog = Catalog::open(folder);
        if (!catalog) return state.SkipWithError(catalog.error().message().c_str());
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto input = sheet::read_import_input(f.csv, std::nullopt);
        if (!input) return state.SkipWithError(input.error().message().c_str());
        auto result = collection_import::import_collection(*catalog, *input, settings(), f.csv, folder);
        if (!result) return state.SkipWithError(result.error().message().c_str());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["editions"] = result->editions;
    }
    // Reached only when no iteration was skipped, so a failed run leaves no misleading mean
    // behind.
    g_run_seconds = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunCsv5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RawInsert5000(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = db::open(fresh_copy() / "catalog.db");
        if (!db) return state.SkipWithError(db.error().message().c_str());
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        // TRY returns early from the function around it with the error; the lambda gives it a
        // function that returns a Result, which the benchmark itself, returning void, cannot be.
        auto body = [&]() -> Result<void> {
            // Without an explicit transaction SQLite would commit each of the 15,000 inserts on
            // its own, and the figure would mostly measure commits.
            TRY(db->exec("BEGIN"));
            // Statements are prepared once and reused, so the SQL is not parsed again for each
            // row. The work's own id serves as its root_id through the repeated ?1.
            auto work = TRY(db->prepare("INSERT INTO work (id, kind, root_id, original_title, year, created_at, updated_at)"
                                        " VALUES (?1, 'movie', ?1, ?2, ?3, 1, 1)"));
            auto edition = TRY(db->prepare("INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at,"
                                           " position) VALUES (?1, 'DVD', 'physical', 'owned', 1, 1, 0)"));
            auto item = TRY(db->prepare("INSERT INTO edition_item (id, edition_id, work_id, position) VALUES (?1, ?2, ?3, 0)"));
            for (int i = 0; i < kRows; ++i) {
                // Three ids for each row: the work, the edition and the item that joins them. The
                // item goes in last because it refers to the other two.
                auto w = TRY(Uuid::new_v7()).to_string(), e = TRY(Uuid::new_v7()).to_string(),
                     it = TRY(Uuid::new_v7()).to_string();
                TRY(work.bind_all({w, fmt::format("Imported film {}", i), 1950 + i % 70}));
                TRY(work.step());
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                work.reset();
                TRY(edition.bind_all({e}));
                TRY(edition.step());
                edition.reset();
                TRY(item.bind_all({it, e, w}));
                TRY(item.step());
                item.reset();
            }
            TRY(db->exec("COMMIT"));
            return {};
        };
        if (auto done = body(); !done) return state.SkipWithError(done.error().message().c_str());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double raw = seconds / static_cast<double>(state.iterations());
    // Import time over raw time: 2 s against 0.1 s would show 20. Left out when there is no import
    // figure.
    if (g_run_seconds > 0) state.counters["run_over_raw"] = g_run_seconds / raw;
}
BENCHMARK(BM_RawInsert5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A DVD Profiler collection without covers, made by the reader tests' generator.
fs::path make_collection() {
    auto folder = work_dir() / "dvdprofiler";
    auto file = folder / "Collection.xml";
    // Reuses the collection if it was already generated in this process's work folder.
    if (fs::exists(file)) return file;
    fs::create_directories(folder);
    // __FILE__ may be relative to the build folder, two levels above this program.
    fs::path source = __FILE__;
    // Goes from the program's folder to its parent and resolves the relative source path there;
    // the script is then found from this source file's folder.
    if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / source;
    auto script = source.parent_path() / ".." / "catalog-core" / "tests" / "import" / "dvdprofiler_fixture.py";
    auto command = fmt::format("RVH_NO_COVERS=1 python3 '{}' make '{}' windows-1252 {} 11 >/dev/null", script.string(),
                               folder.string(), kProfiles);
    // An empty path tells the caller that generating failed.
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

// Reading the file, the preview and the run into an empty library, end to end.
void BM_DvdProfiler10000EndToEnd(benchmark::State& state) {
    auto file = make_collection();
    if (file.empty()) return state.SkipWithError("the collection generator failed");
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = work_dir() / "empty";
        // The folder is only removed here; making the library in it is left to Catalog::open.
        fs::remove_all(folder);
        auto catalog = Catalog::open(folder);
        if (!catalog) return state.SkipWithError(catalog.error().message().c_str());
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        auto input = sheet::read_import_input(file, std::nullopt);
        if (!input) return state.SkipWithError(input.error().message().c_str());
        SheetImportSettings s = settings();
        // The column list describes the CSV's five columns, so this input goes in without one and
        // keeps the other settings.
        s.columns.clear();
        auto t1 = std::chrono::steady_clock::now();
        auto preview = collection_import::import_sheet_preview(*catalog, *input, s);
        if (!preview) return state.SkipWithError(preview.error().message().c_str());
        auto t2 = std::chrono::steady_clock::now();
        // The run takes the parsed input, not the preview, so the file is read once and the three
        // phases can be timed apart.
        auto result = collection_import::import_collection(*catalog, *input, s, file, folder);
        if (!result) return state.SkipWithError(result.error().message().c_str());
        auto t3 = std::chrono::steady_clock::now();
        state.counters["read_s"] = std::chrono::duration<double>(t1 - t0).count();
        state.counters["preview_s"] = std::chrono::duration<double>(t2 - t1).count();
        state.counters["run_s"] = std::chrono::duration<double>(t3 - t2).count();
        state.counters["editions"] = result->editions;
        state.counters["rows"] = preview->rows;
    }
}
BENCHMARK(BM_DvdProfiler10000EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Replaces the library's stock main so that log messages below warnings stay out of the results
// and the work folder is removed after the last benchmark.
int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code form keeps a failed clean-up from throwing after the results are printed.
    fs::remove_all(work_dir(), ec);
    return 0;
}
