// Reading a generated DVD Profiler collection of about 200 MB (windows-1252) against `xmllint
// --noout` and against pugixml's bare parse after `iconv` of the same file, and the peak memory of a
// reader process as a multiple of the file. The file is generated in a temporary folder by the test
// generator and removed at the end.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "catalog_core/import/dvdprofiler.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// About 5.6 kB a profile.
constexpr int kProfiles = 36'000;

fs::path work_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / fmt::format("rvh-dvdprofiler-bench-{}", getpid());
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path make_collection() {
    auto file = work_dir() / "Collection.xml";
    if (fs::exists(file)) return file;
    // __FILE__ may be relative to the build folder, two levels above this program.
    fs::path source = __FILE__;
    if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / source;
    auto script = source.parent_path() / ".." / "catalog-core" / "tests" / "import" / "dvdprofiler_fixture.py";
    auto command = fmt::format("RVH_NO_COVERS=1 python3 '{}' make '{}' windows-1252 {} 11", script.string(),
                               work_dir().string(), kProfiles);
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

double seconds_of(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// iconv to UTF-8, then pugixml's default parse of the converted file held in memory.
double iconv_and_bare_parse(const fs::path& file) {
    auto converted = work_dir() / "utf8.xml";
    double iconv = seconds_of(fmt::format("iconv -f WINDOWS-1252 -t UTF-8 '{}' > '{}'", file.string(), converted.string()));
    auto bytes = read_bytes(converted);
    auto start = std::chrono::steady_clock::now();
    pugi::xml_document doc;
    auto parsed = doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    double parse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(converted);
    return parsed ? iconv + parse : -1;
}

std::optional<double> peak_kib(const fs::path& file) {
    auto out = run(fmt::format("'{}' --peak '{}'", fs::read_symlink("/proc/self/exe").string(), file.string()));
    if (out.empty()) return std::nullopt;
    return std::stod(out);
}

void BM_ReadDvdProfilerCollection200MB(benchmark::State& state) {
    auto file = make_collection();
    if (file.empty()) {
        state.SkipWithError("the collection could not be generated");
        return;
    }
    auto size = static_cast<double>(fs::file_size(file));
    double xmllint = seconds_of(fmt::format("xmllint --noout --huge '{}'", file.string()));
    double reference = iconv_and_bare_parse(file);
    auto peak = peak_kib(file);
    auto bytes = read_bytes(file);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto read = sheet::read_dvd_profiler_bytes(bytes);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!read || !*read) {
            state.SkipWithError(read ? "not a collection" : read.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(read);
    }
    double per_read = seconds / static_cast<double>(state.iterations());
    state.counters["MB"] = size / 1e6;
    state.counters["MB_per_s"] = size / 1e6 / per_read;
    if (xmllint > 0) state.counters["xmllint_ratio"] = per_read / xmllint;
    if (reference > 0) state.counters["iconv_pugixml_ratio"] = per_read / reference;
    if (peak) state.counters["peak_x_file"] = *peak * 1024.0 / size;
}
BENCHMARK(BM_ReadDvdProfilerCollection200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--peak") {
        auto read = sheet::read_dvd_profiler_file(argv[2]);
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
    fs::remove_all(work_dir(), ec);
    return 0;
}
