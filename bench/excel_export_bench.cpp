// The Excel export on the generated library of 50,000 works: the time spent loading the catalogue
// (what the command does under the lock) against the whole export, and the workbook against
// python3-xlsxwriter writing the same cells with the same formats, frozen panes, filters and
// widths. Counters: seconds, the ratio ours / Python's, and the peak resident memory of this
// process and of Python's (which also holds the cells it was given).
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/export/excel.hpp"
#include "catalog_core/export/library_data.hpp"
#include "bench_support.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

using bench::die;
using bench::seconds_of;

// The system interpreter is preferred to whichever python3 comes first in PATH; the plain name is
// the fallback.
std::string python_program() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

std::string run_python(const std::string& script, const std::vector<fs::path>& args) {
    // The script is passed between single quotes, so it must not contain one itself; both scripts
    // use double quotes throughout. Inside single quotes the shell also leaves backslashes as they
    // are, which the "\n" in the writer's split needs.
    std::string command = python_program() + " -c '" + script + "'";
    for (const auto& a : args) command += " '" + a.string() + "'";
    return bench::output_of(command);
}

// Our workbook's cells as [{name, header, rows: [[null | [kind, value]]]}], read back once with
// openpyxl (not timed): what Python's writer is given.
const char* const kDumpCells =
    "import json, sys, openpyxl\n"
    "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
    "out = []\n"
    "for ws in wb.worksheets:\n"
    "    rows = list(ws.iter_rows(values_only=True))\n"
    "    def cell(v):\n"
    "        if v is None: return None\n"
    "        if isinstance(v, str): return [\"s\", v]\n"
    "        if hasattr(v, \"isoformat\"): return [\"d\", v.isoformat()]\n"
    "        return [\"n\", v]\n"
    "    out.append({\"name\": ws.title, \"header\": [h or \"\" for h in rows[0]],\n"
    "                \"rows\": [[cell(v) for v in r] for r in rows[1:]]})\n"
    "json.dump(out, open(sys.argv[2], \"w\"))\n";

// The same cells, formats, panes, filters and widths with python3-xlsxwriter; prints its seconds
// and peak memory.
const char* const kPythonWrite =
    "import datetime, json, resource, sys, time, xlsxwriter\n"
    "sheets = json.load(open(sys.argv[1]))\n"
    "for s in sheets:\n"
    "    for r in s[\"rows\"]:\n"
    "        for i, c in enumerate(r):\n"
    "            if c is not None and c[0] == \"d\": c[1] = datetime.datetime.fromisoformat(c[1])\n"
    "start = time.perf_counter()\n"
    "wb = xlsxwriter.Workbook(sys.argv[2], {\"strings_to_formulas\": False, \"strings_to_numbers\": False,\n"
    "                                       \"strings_to_urls\": False, \"use_zip64\": True})\n"
    "head = wb.add_format({\"bold\": True, \"bg_color\": \"#DDE5F0\"})\n"
    "date = wb.add_format({\"num_format\": \"yyyy-mm-dd\"})\n"
    "num = wb.add_format({\"num_format\": \"0.00\"})\n"
    "for s in sheets:\n"
    "    ws = wb.add_worksheet(s[\"name\"])\n"
    "    widths = [len(h) for h in s[\"header\"]]\n"
    "    for c, h in enumerate(s[\"header\"]): ws.write_string(0, c, h, head)\n"
    "    ws.freeze_panes(1, 0)\n"
    "    for r, row in enumerate(s[\"rows\"], 1):\n"
    "        for c, cell in enumerate(row):\n"
    "            if cell is None: continue\n"
    "            k, v = cell\n"
    "            if k == \"s\":\n"
    "                ws.write_string(r, c, v); n = max(len(x) for x in v.split(\"\\n\"))\n"
    "            elif k == \"n\":\n"
    "                frac = v != int(v); ws.write_number(r, c, v, num if frac else None); n = len(\"%.2f\" % v if frac else \"%d\" % v)\n"
    "            else:\n"
    "                ws.write_datetime(r, c, v, date); n = 10\n"
    "            if n > widths[c]: widths[c] = n\n"
    "    if s[\"rows\"]: ws.autofilter(0, 0, len(s[\"rows\"]), len(s[\"header\"]) - 1)\n"
    "    for c, w in enumerate(widths):\n"
    "        if w: ws.set_column(c, c, min(255, 1.1 * w + 1))\n"
    "wb.close()\n"
    "seconds = time.perf_counter() - start\n"
    "print(json.dumps({\"seconds\": seconds, \"peak_mb\": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))\n";

excel::ExcelOptions english() {
    excel::ExcelOptions o;
    o.language = "en";
    // Every label in the table gets its English text, so the export has a text for each of them.
    for (const auto& l : excel::label_table()) o.texts[l.label] = std::string(l.en);
    return o;
}

// The generated library in a folder of its own, removed at the end.
struct Library {
    fs::path folder = fs::temp_directory_path() / ("rvh-excel-bench-" + std::to_string(::getpid()));
    // It is optional because the catalogue can only be opened once the constructor has generated
    // the library, and because the destructor has to close it early.
    std::optional<Catalog> catalog;

    Library() {
        spdlog::set_level(spdlog::level::warn);
        // Generation comes before the opening below, so the catalogue is opened on a library that
        // is already filled.
        auto made = synthetic::generate_in_folder(folder);
        if (!made) die(made.error().message());
        std::fprintf(stderr, "generated %d works (with seasons and episodes)\n", made->works);
        auto opened = Catalog::open(folder);
        if (!opened) die(opened.error().message());
        catalog.emplace(std::move(*opened));
    }
    ~Library() {
        // Members are destroyed after the destructor's body, so without this reset the catalogue
        // would still be open while its files are being removed.
        catalog.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

void BM_ExcelExportAgainstPythonXlsxwriter(benchmark::State& state) {
    // The library is generated outside the timed loop, and it goes with its folder, workbooks
    // included, when this function returns.
    Library f;
    const auto options = english();
    const fs::path ours_path = f.folder / "ours.xlsx";
    for (auto _ : state) {
        // Both are declared outside the timed lambdas because the loading step fills them and the
        // writing step reads them.
        exports::LibraryData data;
        std::vector<Language> languages;
        // Resetting here keeps the memory used by the generation out of the peak. The figure read
        // after the writing covers loading and writing together, since there is no reset between
        // them.
        bench::reset_peak();
        // Loading covers every read from the catalogue, the languages as well as the records. The
        // writing step below then works from memory alone, which is what lets the two times be
        // told apart.
        const double loading = seconds_of([&] {
            auto loaded = exports::load_catalog(*f.catalog);
            if (!loaded) die(loaded.error().message());
            auto listed = f.catalog->languages();
            if (!listed) die(listed.error().message());
            data = std::move(*loaded);
            languages = std::move(*listed);
        });
        const double writing = seconds_of([&] {
            auto done = excel::export_excel(data, languages, options, ours_path);
            if (!done) die(done.error().message());
        });
        // The peak is read before Python's result is parsed in this process. The Python programs
        // run as processes of their own and report their memory themselves.
        const double peak = bench::peak_since_reset_mb();

        const fs::path cells = f.folder / "cells.json";
        // The cells are taken from our finished workbook, so this has to follow the export.
        // Neither side's time includes it.
        run_python(kDumpCells, {ours_path, cells});
        // The script starts its clock after it has read the cells and converted the dates, and
        // stops it after closing the workbook. Its seconds therefore cover the writing only,
        // though its peak memory includes the cells.
        const auto theirs = nlohmann::json::parse(run_python(kPythonWrite, {cells, f.folder / "theirs.xlsx"}));

        state.counters["load_s"] = loading;
        state.counters["workbook_s"] = writing;
        state.counters["total_s"] = loading + writing;
        // With 2 s of loading and 6 s of writing, the share is 2 / 8 = 0.25.
        state.counters["load_share"] = loading / (loading + writing);
        state.counters["python_s"] = theirs["seconds"].get<double>();
        // Only our writing time is compared, because Python's does not include loading a
        // catalogue. For example, 3 s against 12 s gives 0.25, and a value below 1 means ours was
        // faster.
        state.counters["ratio"] = writing / theirs["seconds"].get<double>();
        state.counters["peak_rss_mb"] = peak;
        state.counters["python_peak_mb"] = theirs["peak_mb"].get<double>();
        state.counters["bytes"] = static_cast<double>(fs::file_size(ours_path));
    }
}
// One pass is enough for a job this long, and each further pass would run both Python scripts
// again.
BENCHMARK(BM_ExcelExportAgainstPythonXlsxwriter)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
