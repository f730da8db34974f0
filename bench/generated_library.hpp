/*
 * Gives listing benchmarks a catalogue database of a wanted size, generated on first use and
 * reopened on later runs. The sizes come from the environment or a caller's default, and each size
 * has its own folder, so changing the list does not disturb libraries already made. Failures go
 * through die(), which prints the message and ends the process, so callers handle no errors.
 * Timings are taken in milliseconds, one call at a time, and a set of them is reduced to its
 * minimum and median.
 */
#pragma once
// The generated libraries the listing benchmarks share, kept between runs, and how they time and
// print their figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "catalog_core/db/open.hpp"
#include "synthetic_library.hpp"

namespace bench::generated {

[[noreturn]] inline void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

template <class T>
T or_die(catalog_core::Result<T> r) {
    if (!r) die(r.error().message());
    return std::move(*r);
}

// RVH_BENCH_LIBRARIES (default /tmp/rvh-library-bench) holds <works>/catalog.db
inline std::filesystem::path library_file(int top_level) {
    const char* root = std::getenv("RVH_BENCH_LIBRARIES");
    const std::filesystem::path folder =
        std::filesystem::path(root && *root ? root : "/tmp/rvh-library-bench") / std::to_string(top_level);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) die("cannot make " + folder.string() + ": " + ec.message());
    return folder / "catalog.db";
}

// The sizes RVH_BENCH_SIZES lists ("50000,200000"), else `fallback` in the same form.
inline std::vector<int> sizes(const char* fallback) {
    const char* text = std::getenv("RVH_BENCH_SIZES");
    std::vector<int> out;
    std::stringstream in(text && *text ? text : fallback);
    // Items that atoi reads as zero or less are dropped: "50000,x,200000" gives 50000 and 200000.
    // The fallback replaces an unset or empty variable, not a list without usable sizes.
    for (std::string item; std::getline(in, item, ',');)
        if (int n = std::atoi(item.c_str()); n > 0) out.push_back(n);
    return out;
}

inline catalog_core::db::Database open_library(int top_level) {
    const std::filesystem::path file = library_file(top_level);
    // Asked before opening, because opening can create the file and the answer decides whether to
    // generate.
    const bool made = std::filesystem::exists(file);
    auto db = or_die(catalog_core::db::open(file));
    if (!made) {
        // For a top_level of 50,000, scaled() gets 48,000, the films' share at 48 in every 50.
        const auto start = std::chrono::steady_clock::now();
        // 48 films for every 2 series, as in the default library
        const auto info = or_die(::synthetic::generate(db, ::synthetic::scaled(top_level * 24 / 25)));
        std::fprintf(stderr, "generated %s: %d work rows in %.0f s\n", file.c_str(), info.works,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return db;
}

inline double timed(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figure {
    double min = 0;
    double median = 0;
};

inline Figure figure(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    // With an even number of timings this is the upper of the two middle ones: 1, 2, 3, 4 gives 3.
    return {v.front(), v[v.size() / 2]};
}

}  // namespace bench::generated
