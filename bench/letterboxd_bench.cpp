// Reading a Letterboxd export of 100,000 diary entries (zip) against Python's csv module reading the
// same files unzipped, and the peak memory of a reader process that reads that export or refuses an
// entry inflating to 300 MiB. The files are generated here, in a temporary folder, and removed at
// the end.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_core/import/letterboxd.hpp"

namespace fs = std::filesystem;
using catalog_core::letterboxd::read_export;

namespace {

// Every file is drawn from the same counter below this bound: 50,000 watched rows, 33,334 ratings,
// 10,000 reviews, and 5,000 each for likes and watchlist.
constexpr int kDiary = 100'000;
constexpr std::size_t kBombBytes = std::size_t{300} << 20;
// These names must match those export_files() returns, since python_seconds() opens them under the
// export folder.
const char* const kEntries[] = {"diary.csv", "reviews.csv", "watched.csv", "ratings.csv", "likes/films.csv", "watchlist.csv"};

// The folder is made on the first call only. likes is created here because an ofstream does not
// make missing directories.
fs::path work_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / fmt::format("rvh-letterboxd-bench-{}", getpid());
        fs::create_directories(d / "export" / "likes");
        return d;
    }();
    return dir;
}

// The comma in the title makes the quotes necessary. A URI comes back every 20,000 rows with
// another title and year: f1 is part 1 of 1951 at i = 1 and part 0 of 2001 at i = 20,001.
std::string film(int i) { return fmt::format("\"Film {}, part {}\",{},https://boxd.it/f{}", i % 20'000, i % 3, 1950 + i % 70, i % 20'000); }
// Days stop at 28, so the date exists in every month. The fields cycle separately, so date(i + 7)
// is not a week later: 0 gives 2000-01-01 and 7 gives 2007-08-08.
std::string date(int i) { return fmt::format("{}-{:02}-{:02}", 2000 + i % 24, 1 + i % 12, 1 + i % 28); }

std::vector<std::pair<std::string, std::string>> export_files() {
    // The literal is split after the byte order mark because the D of Date is a hex digit and
    // would be read as part of the last escape.
    std::string diary = "\xEF\xBB\xBF" "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\r\n";
    std::string reviews = "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Review,Tags,Watched Date\r\n";
    std::string watched = "Date,Name,Year,Letterboxd URI\r\n";
    std::string ratings = "Date,Name,Year,Letterboxd URI,Rating\r\n";
    std::string likes = watched;
    std::string watchlist = watched;
    for (int i = 0; i < kDiary; ++i) {
        // Ratings run from 0.5 (i % 10 == 0) to 5.0 (i % 10 == 9). Rewatch and Tags stay empty.
        diary += fmt::format("{},{},{:.1f},,,{}\r\n", date(i), film(i), 0.5 * (1 + i % 10), date(i + 7));
        if (i % 10 == 0) {
            // The quoted review holds a comma, doubled quotes and a line break, so one record
            // spans two lines and counting lines would not count reviews.
            reviews += fmt::format("{},{},4,,\"Seen <b>again</b>, \"\"still\"\" good &amp; long.\r\nSecond line.\",,{}\r\n", date(i),
                                   film(i), date(i + 7));
        }
        if (i % 2 == 0) watched += fmt::format("{},{}\r\n", date(i), film(i));
        if (i % 3 == 0) ratings += fmt::format("{},{},{:.1f}\r\n", date(i), film(i), 0.5 * (1 + i % 10));
        if (i % 20 == 0) likes += fmt::format("{},{}\r\n", date(i), film(i));
        if (i % 20 == 1) watchlist += fmt::format("{},{}\r\n", date(i), film(i));
    }
    return {{"diary.csv", diary}, {"reviews.csv", reviews}, {"watched.csv", watched},
            {"ratings.csv", ratings}, {"likes/films.csv", likes}, {"watchlist.csv", watchlist}};
}

bool write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& [name, content] : files) {
        // The final 0 leaves ownership with the caller. libzip reads the buffer only in zip_close,
        // so the contents must outlive that call.
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE) < 0) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

fs::path make_export() {
    auto zip = work_dir() / "export.zip";
    // The benchmark library may call the benchmark function several times, so an archive already
    // written is reused.
    if (fs::exists(zip)) return zip;
    auto files = export_files();
    for (const auto& [name, content] : files) std::ofstream(work_dir() / "export" / name, std::ios::binary) << content;
    write_zip(zip, files);
    return zip;
}

// diary.csv inflating to 300 MiB while the archive records 100 bytes.
fs::path make_bomb() {
    auto zip = work_dir() / "bomb.zip";
    if (fs::exists(zip)) return zip;
    {
        std::vector<std::pair<std::string, std::string>> files{{"diary.csv", "Name,Watched Date\n"}};
        // After the header comes one unbroken run of x, which deflates to a small archive.
        files[0].second.resize(kBombBytes, 'x');
        write_zip(zip, files);
    }
    std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
    // Buffer iterators leave the stream's eof flag unset, so the seekp calls below still work.
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // The end record is the last structure in the archive; the offset of the central directory is
    // 16 bytes into it.
    auto end = bytes.rfind("PK\x05\x06");
    std::uint32_t central = 0;
    std::memcpy(&central, bytes.data() + end + 16, 4);
    const std::uint32_t lie = 100;
    // The uncompressed size is stored twice: 22 bytes into the local header, which starts the
    // file, and 24 bytes into the central one. Both get the same value.
    f.seekp(22);
    f.write(reinterpret_cast<const char*>(&lie), 4);
    f.seekp(central + 24);
    f.write(reinterpret_cast<const char*>(&lie), 4);
    return zip;
}

// Returns standard output only. An empty string means the command did not start or printed
// nothing, and callers take it as no figure.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// Seconds Python's csv module takes to read the unzipped files, measured inside Python.
std::optional<double> python_seconds() {
    // The outer optional says whether the measurement was tried, the inner one whether it gave a
    // figure, so a failure is not retried either.
    static std::optional<std::optional<double>> measured;
    if (measured) return *measured;
    std::string files;
    for (const char* e : kEntries) files += " '" + (work_dir() / "export" / e).string() + "'";
    // The script sits in single quotes for the shell and so uses only double quotes itself. Its
    // clock starts after the imports, leaving out interpreter start-up.
    auto out = run("python3 -c 'import csv, sys, time\n"
                   "t = time.perf_counter()\n"
                   "for f in sys.argv[1:]:\n"
                   "    list(csv.reader(open(f, encoding=\"utf-8-sig\", newline=\"\")))\n"
                   "print(time.perf_counter() - t)'" + files);
    measured = out.empty() ? std::nullopt : std::optional<double>(std::stod(out));
    return *measured;
}

// The peak resident memory, in MiB, of a fresh process of this program reading the file.
std::optional<double> peak_mib(const fs::path& file) {
    // Peak memory never falls during a process's life, so a figure taken here would include
    // generating the files.
    auto out = run(fmt::format("'{}' --peak '{}'", fs::read_symlink("/proc/self/exe").string(), file.string()));
    if (out.empty()) return std::nullopt;
    return std::stod(out) / 1024.0;
}

void BM_ReadLetterboxdExport100kDiary(benchmark::State& state) {
    auto zip = make_export();
    auto python = python_seconds();
    auto peak = peak_mib(zip);
    auto bomb_peak = peak_mib(make_bomb());
    std::size_t entries = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto read = read_export(zip);
        // This clock stops before the result is freed, whereas the benchmark's own time includes
        // that.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Two failures are told apart: an error, and a successful call whose optional is empty.
        if (!read || !*read) {
            state.SkipWithError(read ? "not a Letterboxd export" : read.error().message().c_str());
            return;
        }
        entries = (*read)->diary.size();
        benchmark::DoNotOptimize(read);
    }
    double per_read = seconds / static_cast<double>(state.iterations());
    state.counters["diary"] = static_cast<double>(entries);
    // Only diary rows are counted, though the time covers the whole export.
    state.counters["entries_per_s"] = static_cast<double>(kDiary) / per_read;
    if (python) {
        state.counters["python_s"] = *python;
        state.counters["times_faster"] = *python / per_read;
    }
    if (peak) state.counters["peak_MiB"] = *peak;
    if (bomb_peak) state.counters["bomb_peak_MiB"] = *bomb_peak;
}
BENCHMARK(BM_ReadLetterboxdExport100kDiary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Handled before the benchmark library sees the arguments. This branch returns without calling
    // work_dir(), so the child neither makes nor removes a folder.
    if (argc == 3 && std::string_view(argv[1]) == "--peak") {
        // The result is not checked, because the peak is wanted for a refused file too.
        auto read = read_export(argv[2]);
        benchmark::DoNotOptimize(read);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%ld\n", usage.ru_maxrss); // KiB
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // With the error code, a failed removal does not throw.
    fs::remove_all(work_dir(), ec);
    return 0;
}
