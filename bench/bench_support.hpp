#pragma once
// What the benchmarks that compare our code with a command-line tool share: wall time of a run,
// a tool run through the shell, the peak resident memory, and the counters of one comparison.
#include <sys/resource.h>

#include <chrono>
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
