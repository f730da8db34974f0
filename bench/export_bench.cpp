// The JSON export on the generated library of 50,000 works: loading the whole catalogue, producing
// "library.json" in memory, and reading an export archive back (unzip, parse, upgrades, records),
// the last two against Python's json writing (indent=2) and reading (zipfile + json.loads) the same
// document. Counters: seconds, the ratio ours / Python's, and the peak resident memory of this
// process and of Python's. Then the whole export of a library with image files, from its snapshot,
// against VACUUM INTO by the sqlite3 program and `zip -r` of the copy and the images, with the
// longest hold of the catalogue lock and the slowest work page asked meanwhile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/export/export_json.hpp"
#include "archive_fixture.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

double seconds_of(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident memory since the last reset_peak(), so that each operation reports its own.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Python's own timing of a script, which prints {"seconds": s, "peak_mb": m}.
nlohmann::json python(const std::string& script, const fs::path& file) {
    const std::string command = "python3 -c '" + script + "' '" + file.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) die("cannot start python3");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (::pclose(pipe) != 0) die("python3 failed: " + out);
    return nlohmann::json::parse(out);
}

const char* const kPythonWrite =
    "import json, resource, sys, time\n"
    "value = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
    "start = time.perf_counter()\n"
    "text = json.dumps(value, indent=2, ensure_ascii=False)\n"
    "seconds = time.perf_counter() - start\n"
    "print(json.dumps({\"seconds\": seconds, \"peak_mb\": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))\n";

const char* const kPythonRead =
    "import json, resource, sys, time, zipfile\n"
    "start = time.perf_counter()\n"
    "value = json.loads(zipfile.ZipFile(sys.argv[1]).read(\"library.json\"))\n"
    "seconds = time.perf_counter() - start\n"
    "print(json.dumps({\"seconds\": seconds, \"peak_mb\": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))\n";

// The generated library, and its document and archive, made once for the run.
struct Fixture {
    fs::path folder;
    std::optional<Catalog> catalog;
    fs::path document; // library.json as a plain file, for Python's writer
    fs::path archive;  // the archive with only library.json (the generated posters have no files)

    static Fixture& get() {
        static Fixture f;
        return f;
    }

private:
    Fixture() {
        spdlog::set_level(spdlog::level::warn);
        folder = fs::temp_directory_path() / ("rvh-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        {
            auto db = db::open(folder / "catalog.db");
            if (!db) die(db.error().message());
            auto made = synthetic::generate(*db, synthetic::Size{});
            if (!made) die(made.error().message());
            std::fprintf(stderr, "generated %d works (with seasons and episodes)\n", made->works);
        }
        auto opened = Catalog::open(folder);
        if (!opened) die(opened.error().message());
        catalog.emplace(std::move(*opened));

        auto data = exports::load_catalog(*catalog);
        if (!data) die(data.error().message());
        export_json::ExportFile file;
        file.data = std::move(*data);
        const auto text = export_json::document_text(file);
        document = folder / "library.json";
        std::FILE* out = std::fopen(document.c_str(), "wb");
        if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
            die("cannot write the document");
        archive = folder / "export.zip";
        auto zip = backup::PartialZip::create(archive);
        if (!zip || !zip->begin_entry("library.json", backup::Method::Deflated, false) || !zip->write(text) ||
            !zip->commit())
            die("cannot write the archive");
        std::fprintf(stderr, "document: %zu bytes, %zu works, %zu editions\n", text.size(), file.data.works.size(),
                     file.data.editions.size());
    }
    ~Fixture() {
        catalog.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

void BM_LoadCatalog(benchmark::State& state) {
    auto& f = Fixture::get();
    std::size_t works = 0;
    reset_peak();
    for (auto _ : state) {
        auto data = exports::load_catalog(*f.catalog);
        if (!data) die(data.error().message());
        works = data->works.size();
    }
    state.counters["works"] = static_cast<double>(works);
    state.counters["peak_rss_mb"] = peak_mb();
}
BENCHMARK(BM_LoadCatalog)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WriteDocumentAgainstPythonDumps(benchmark::State& state) {
    auto& f = Fixture::get();
    auto data = exports::load_catalog(*f.catalog);
    if (!data) die(data.error().message());
    export_json::ExportFile file;
    file.data = std::move(*data);
    reset_peak();
    for (auto _ : state) {
        std::size_t size = 0;
        const double ours = seconds_of([&] { size = export_json::document_text(file).size(); });
        const auto theirs = python(kPythonWrite, f.document);
        state.counters["ours_s"] = ours;
        state.counters["python_s"] = theirs["seconds"].get<double>();
        state.counters["ratio"] = ours / theirs["seconds"].get<double>();
        state.counters["bytes"] = static_cast<double>(size);
        state.counters["peak_rss_mb"] = peak_mb();
        state.counters["python_peak_mb"] = theirs["peak_mb"].get<double>();
    }
}
BENCHMARK(BM_WriteDocumentAgainstPythonDumps)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReadExportAgainstPythonLoads(benchmark::State& state) {
    auto& f = Fixture::get();
    reset_peak();
    for (auto _ : state) {
        const double ours = seconds_of([&] {
            auto read = export_json::read_export(f.archive);
            if (!read) die(read.error().message());
        });
        const auto theirs = python(kPythonRead, f.archive);
        state.counters["ours_s"] = ours;
        state.counters["python_s"] = theirs["seconds"].get<double>();
        state.counters["ratio"] = ours / theirs["seconds"].get<double>();
        state.counters["peak_rss_mb"] = peak_mb();
        state.counters["python_peak_mb"] = theirs["peak_mb"].get<double>();
    }
}
BENCHMARK(BM_ReadExportAgainstPythonLoads)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ExportJsonAgainstVacuumIntoAndZip(benchmark::State& state) {
    static archive_bench::Library library;
    const auto ours = library.root.path / "export.zip";
    const auto theirs = library.root.path / "theirs";
    fs::create_directories(theirs);
    fs::create_directory_symlink(library.folder / "images", theirs / "images");
    for (auto _ : state) {
        const auto run = archive_bench::run_from_snapshot(library, [&](LibrarySnapshot& snapshot) {
            bench::need(export_json::export_json(snapshot, ours), "export");
        });
        const double tools = bench::shell_seconds(
            "sqlite3 " + bench::quoted(library.folder / "catalog.db") + " \"VACUUM INTO '" +
            (theirs / "catalog.db").string() + "'\" && cd " + bench::quoted(theirs) +
            " && zip -q -r theirs.zip catalog.db images");
        archive_bench::report(state, run, tools);
        state.counters["images"] = static_cast<double>(library.images);
        fs::remove(ours);
        fs::remove(theirs / "theirs.zip");
        fs::remove(theirs / "catalog.db");
    }
}
BENCHMARK(BM_ExportJsonAgainstVacuumIntoAndZip)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
