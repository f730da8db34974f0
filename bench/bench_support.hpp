#pragma once
// What the benchmarks that compare our code with a command-line tool share: wall time of a run,
// a tool run through the shell, the peak resident memory, and the counters of one comparison.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

namespace bench {

inline double seconds_of(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

inline double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// ratio = ours / theirs: below 1 is faster than the tool.
inline void report(benchmark::State& state, double ours, double theirs) {
    state.counters["ours_s"] = ours;
    state.counters["theirs_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["peak_rss_mb"] = peak_mb();
}

} // namespace bench

// ---- the peak since a reset, and a command's output, for benchmarks of one large operation

namespace bench {

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The peak resident memory since the last reset_peak(), so that each operation reports its own.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double peak_since_reset_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// The standard output of a shell command that must succeed.
inline std::string output_of(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) die("cannot start: " + command);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (::pclose(pipe) != 0) die("failed: " + command + "\n" + out);
    return out;
}

} // namespace bench

// ---- scratch folders, parallel jobs, shell timings and checked results, for benchmarks on files

#include <atomic>
#include <filesystem>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <stdlib.h>

namespace bench {

// A new folder under the temporary folder, named after `prefix`, removed with its contents at the end.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(std::string_view prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// Runs `count` jobs over `workers` threads, each job by its index.
inline void in_parallel(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;) job(i);
        });
    for (auto& t : threads) t.join();
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A shell command's own time, its output thrown away; a failure ends the run.
inline double shell_seconds(const std::string& command) {
    return seconds_of([&] {
        if (std::system(("set -e; " + command + " > /dev/null").c_str()) != 0) die("failed: " + command);
    });
}

// The value of a result that must hold one; an error ends the run, named by `what`.
template <class R>
auto need(R r, const char* what) {
    if (!r) die(std::string(what) + ": " + r.error().message());
    if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}

} // namespace bench
