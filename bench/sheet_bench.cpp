// Reading import files: a 600,000-cell ods and xlsx and a 100 MB CSV file, each against
// LibreOffice's headless conversion of the same file to CSV. The files are generated here, in a
// temporary folder, and removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_core/import/workbook.hpp"

extern char** environ;

namespace fs = std::filesystem;
using catalog_core::sheet::read_workbook;

namespace {

constexpr int kSheetRows = 100'000; // six columns: 600,000 cells
constexpr std::size_t kCsvBytes = 100u << 20;

const char* const kMedia[] = {"Blu-ray", "DVD", "UHD Blu-ray", "VHS", "DVD-R"};

std::string title(int i) { return fmt::format("Film number {} — édition {}", i, i % 7); }

fs::path work_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / fmt::format("rvh-sheet-bench-{}", getpid());
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

fs::path make_xlsx() {
    auto path = work_dir() / "collection.xlsx";
    if (fs::exists(path)) return path;
    lxw_workbook* wb = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Films");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* headers[] = {"Title", "Year", "Medium", "Purchase date", "Price", "Notes"};
    for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), headers[c], nullptr);
    for (int r = 1; r < kSheetRows; ++r) {
        auto row = static_cast<lxw_row_t>(r);
        worksheet_write_string(ws, row, 0, title(r).c_str(), nullptr);
        worksheet_write_number(ws, row, 1, 1950 + r % 70, nullptr);
        worksheet_write_string(ws, row, 2, kMedia[r % 5], nullptr);
        lxw_datetime when{2000 + r % 24, 1 + r % 12, 1 + r % 28, 0, 0, 0};
        worksheet_write_datetime(ws, row, 3, &when, date);
        worksheet_write_number(ws, row, 4, (r % 5000) / 100.0, nullptr);
        worksheet_write_string(ws, row, 5, fmt::format("shelf {}, row {}", r % 40, r % 9).c_str(), nullptr);
    }
    workbook_close(wb);
    return path;
}

fs::path make_ods() {
    auto path = work_dir() / "collection.ods";
    if (fs::exists(path)) return path;
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body><office:spreadsheet><table:table table:name="Films">)";
    auto text = [&](const std::string& t) { xml += "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>"; };
    xml += "<table:table-row>";
    for (const char* h : {"Title", "Year", "Medium", "Purchase date", "Price", "Notes"}) text(h);
    xml += "</table:table-row>";
    for (int r = 1; r < kSheetRows; ++r) {
        xml += "<table:table-row>";
        text(title(r));
        xml += fmt::format(R"(<table:table-cell office:value-type="float" office:value="{0}"><text:p>{0}</text:p></table:table-cell>)", 1950 + r % 70);
        text(kMedia[r % 5]);
        xml += fmt::format(R"(<table:table-cell office:value-type="date" office:date-value="{0:04}-{1:02}-{2:02}"><text:p>{0:04}-{1:02}-{2:02}</text:p></table:table-cell>)",
                           2000 + r % 24, 1 + r % 12, 1 + r % 28);
        xml += fmt::format(R"(<table:table-cell office:value-type="float" office:value="{0}"><text:p>{0}</text:p></table:table-cell>)", (r % 5000) / 100.0);
        text(fmt::format("shelf {}, row {}", r % 40, r % 9));
        xml += "</table:table-row>";
    }
    // The padding LibreOffice writes after the last row.
    xml += R"(<table:table-row table:number-rows-repeated="1048476"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)";
    xml += "</table:table></office:spreadsheet></office:body></office:document-content>";
    const std::string manifest = R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)";
    const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    auto add = [&](const char* name, const std::string& content, bool store) {
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        auto index = zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
        if (store) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    };
    add("mimetype", mimetype, true);
    add("META-INF/manifest.xml", manifest, false);
    add("content.xml", xml, false);
    zip_close(z);
    return path;
}

fs::path make_csv() {
    auto path = work_dir() / "collection.csv";
    if (fs::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    out << "Title;Original title;Year;Medium;Purchase date;Price;Location;Notes\n";
    std::size_t written = 0;
    for (int r = 1; written < kCsvBytes; ++r) {
        auto line = fmt::format("{};\"Original; {}\";{};{};{:02}/{:02}/{};{},{:02} €;shelf {};\"said \"\"fine\"\" on {}\"\n", title(r), r,
                                1950 + r % 70, kMedia[r % 5], 1 + r % 28, 1 + r % 12, 2000 + r % 24, r % 50, r % 100, r % 40, r % 365);
        out << line;
        written += line.size();
    }
    return path;
}

// Seconds that `soffice --headless --convert-to csv` takes for the file; none without LibreOffice.
std::optional<double> libreoffice_seconds(const fs::path& file) {
    static std::map<fs::path, std::optional<double>> measured;
    if (auto found = measured.find(file); found != measured.end()) return found->second;
    auto out = work_dir() / "lo-out";
    auto profile = work_dir() / "lo-profile";
    fs::create_directories(out);
    std::string env = "-env:UserInstallation=file://" + profile.string();
    std::string outdir = out.string();
    std::string input = file.string();
    std::vector<const char*> argv{"soffice", "--headless", "--norestore", env.c_str(), "--convert-to", "csv", "--outdir", outdir.c_str(), input.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "soffice", &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::optional<double> seconds;
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        fs::exists(out / (file.stem().string() + ".csv"))) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    measured[file] = seconds;
    return seconds;
}

void read_file(benchmark::State& state, const fs::path& path) {
    auto lo = libreoffice_seconds(path); // measured once, outside the timed loop
    std::size_t rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto read = read_workbook(path, std::nullopt);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!read) {
            state.SkipWithError(read.error().message().c_str());
            return;
        }
        rows = read->first.rows.size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
    if (lo) {
        state.counters["libreoffice_s"] = *lo;
        state.counters["times_faster"] = *lo / (seconds / static_cast<double>(state.iterations()));
    }
}

void BM_ReadOds600kCells(benchmark::State& state) { read_file(state, make_ods()); }
void BM_ReadXlsx600kCells(benchmark::State& state) { read_file(state, make_xlsx()); }
void BM_ReadCsv100MB(benchmark::State& state) { read_file(state, make_csv()); }

BENCHMARK(BM_ReadOds600kCells)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadXlsx600kCells)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCsv100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
