#pragma once
// What the export and backup benchmarks share: the generated library in a folder, its first
// artworks given image files of their own in the store, and a run of an archive from a snapshot
// while a second thread keeps asking for work pages under the same mutex, as the page would while
// the catalogue lock is taken for the snapshot only. The figures: the archive's time, the longest
// hold of the mutex, the slowest page, and the resident memory after the run and after a trim.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/library_snapshot.hpp"
#include "synthetic_library.hpp"

namespace archive_bench {

namespace fs = std::filesystem;
using namespace catalog_core;

inline long env_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text ? std::atol(text) : fallback;
}

inline double resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// The generated library (RVH_BENCH_FILMS films, 48,000 by default, with its series, seasons and
// episodes) whose first RVH_BENCH_IMAGES artworks (20,000) each name an image of their own of
// RVH_BENCH_IMAGE_KB kibibytes (30) of random bytes.
struct Library {
    bench::TempFolder root{"rvh-archive-bench"};
    fs::path folder = root.path / "Films";
    std::optional<Catalog> catalog;
    std::vector<WorkId> works; // top-level works, for the pages asked meanwhile
    long images = 0;

    Library() {
        spdlog::set_level(spdlog::level::warn);
        const long films = env_number("RVH_BENCH_FILMS", 48'000);
        images = env_number("RVH_BENCH_IMAGES", 20'000);
        const long kib = env_number("RVH_BENCH_IMAGE_KB", 30);
        {
            auto db = bench::need(db::open(folder / "catalog.db"), "open");
            auto made = bench::need(synthetic::generate(db, synthetic::scaled(static_cast<int>(films))), "generate");
            bench::need(db.exec("UPDATE artwork SET sha256 = printf('%064x', rowid) WHERE rowid IN"
                                " (SELECT rowid FROM artwork ORDER BY rowid LIMIT " + std::to_string(images) + ")"),
                        "image names");
            std::fprintf(stderr, "generated %d works (with seasons and episodes)\n", made.works);
            auto named = bench::need(db.prepare("SELECT DISTINCT sha256, ext FROM artwork"), "digests");
            std::vector<std::pair<std::string, std::string>> files;
            while (bench::need(named.step(), "digests"))
                files.emplace_back(bench::need(named.text(0), "digest"), bench::need(named.text(1), "ext"));
            bench::in_parallel(files.size(), 8, [&](std::size_t i) {
                std::mt19937_64 random(i);
                std::string bytes(static_cast<std::size_t>(kib) << 10, '\0');
                for (auto& c : bytes) c = static_cast<char>(random());
                const auto path = bench::need(media::original_path(folder, files[i].first, files[i].second), "path");
                fs::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << bytes;
            });
            auto top = bench::need(db.prepare("SELECT id FROM work WHERE parent_id IS NULL AND deleted_at IS NULL"
                                              " ORDER BY id LIMIT 1000"),
                                   "works");
            while (bench::need(top.step(), "works")) {
                const auto parsed = WorkId::try_parse(bench::need(top.text(0), "id"));
                if (!parsed) bench::die("a work id that does not parse");
                works.push_back(*parsed);
            }
            std::fprintf(stderr, "%zu image files of %ld KiB\n", files.size(), kib);
        }
        catalog.emplace(bench::need(Catalog::open(folder), "catalogue"));
    }
};

struct Run {
    double seconds = 0;
    double lock_hold_ms = 0;   // the snapshot taken under the mutex
    double slowest_page_ms = 0; // the longest wait for a work page while the archive was written
    long pages = 0;
    double resident_after_mb = 0;
    double resident_trimmed_mb = 0;
};

// `archive(snapshot)` timed from the snapshot's taking to its end, with the pages asked meanwhile.
inline Run run_from_snapshot(Library& library, const std::function<void(LibrarySnapshot&)>& archive) {
    std::mutex catalogue; // the catalogue lock of the application
    std::atomic<bool> done{false};
    Run run;
    std::thread pages([&] {
        std::size_t next = 0;
        while (!done) {
            const auto asked = std::chrono::steady_clock::now();
            {
                std::lock_guard held(catalogue);
                // A work of the generated library may answer "not found" (a deleted parent): still a page.
                (void)library.catalog->work_details(library.works[next++ % library.works.size()]);
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
            run.slowest_page_ms = std::max(run.slowest_page_ms, ms);
            ++run.pages;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    run.seconds = bench::seconds_of([&] {
        std::optional<LibrarySnapshot> snapshot;
        run.lock_hold_ms = 1000 * bench::seconds_of([&] {
            std::lock_guard held(catalogue);
            snapshot.emplace(bench::need(LibrarySnapshot::open(*library.catalog, library.folder), "snapshot"));
        });
        archive(*snapshot);
    });
    done = true;
    pages.join();
    run.resident_after_mb = resident_mb();
    ::malloc_trim(0);
    run.resident_trimmed_mb = resident_mb();
    return run;
}

inline void report(benchmark::State& state, const Run& ours, double theirs) {
    bench::report(state, ours.seconds, theirs);
    state.counters["lock_hold_ms"] = ours.lock_hold_ms;
    state.counters["slowest_page_ms"] = ours.slowest_page_ms;
    state.counters["pages"] = static_cast<double>(ours.pages);
    state.counters["rss_after_mb"] = ours.resident_after_mb;
    state.counters["rss_trimmed_mb"] = ours.resident_trimmed_mb;
}

} // namespace archive_bench
