// Entering sync and moving images on the generated library: the start of 10,000 works (about
// 40,000 units) against zcat | gzip -6 of its snapshot, the join's peak memory against the
// snapshot's size, and an image transfer to a folder place against cp of the same files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/sync/folder_place.hpp"
#include "catalog_core/catalog/sync/image_transfer.hpp"
#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "synthetic_library.hpp"

// POSIX leaves this declaration to the program. The join benchmark passes it to posix_spawn, so
// that the device process gets the environment of this one.
extern char** environ;

namespace fs = std::filesystem;
using namespace catalog_core;
using bench::die;
using bench::need;
using bench::seconds_of;
using bench::shell;

namespace {

// The log level holds for the whole process, so messages below a warning cost nothing worth timing
// in the measured sections.
struct Folder : bench::TempFolder {
    Folder() : TempFolder("rvh-sync-life-bench") { spdlog::set_level(spdlog::level::warn); }
};

void write_file(const fs::path& path, std::span<const std::byte> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::int64_t count(db::Database& db, const char* sql) {
    auto s = need(db.prepare(sql), "count");
    if (!need(s.step(), "step")) return 0;
    return need(s.int64(0), "value");
}

const sync::SyncSettings kSettings{"bench-install", "bench", "0.9.0-beta.19"};
const sync::SyncPlace kPlace{sync::SyncPlace::Folder{"/bench"}};

// About 10,000 works with their editions and people, made once per run; and its snapshot.
struct Source {
    // Members are initialised in the order of their declaration, so folder has to stay first:
    // library and snapshot are built from its path.
    Folder folder;
    fs::path library = folder.path / "source";
    fs::path snapshot = folder.path / "snapshot.json.gz";
    sync_files::Snapshot decoded;
    std::string snapshot_name;
    Source() {
        // 9,000 films bring 375 series with them, which makes 9,375 top-level works. Seasons and
        // episodes come on top as rows of the work table, so the "works" counter shows more than
        // that.
        need(synthetic::generate_in_folder(library, synthetic::scaled(9'000)), "generate");
        const fs::path copy = folder.path / "started.db";
        // Sync is started on a copy, so that catalog.db stays as generated and the start benchmark
        // can copy it again for its own runs.
        fs::copy_file(library / "catalog.db", copy);
        auto db = need(db::open(copy), "open");
        auto files = need(sync::start(db, kSettings, kPlace), "start");
        write_file(snapshot, files.files[0].second);
        snapshot_name = fs::path(files.files[0].first).filename().string();
        decoded = need(sync_files::decode_snapshot(files.files[0].second), "decode");
    }
};
Source& source() {
    // Built on the first call and then shared. The benchmarks call it before their loops, so
    // generating the library stays out of their timings.
    static Source made;
    return made;
}

void BM_Start10kWorksAgainstZcatGzip(benchmark::State& state) {
    Source& src = source();
    int n = 0;
    for (auto _ : state) {
        // A database can show only one first start, so each iteration takes a new copy under its
        // own number. Copying and opening happen before the clock starts.
        const fs::path copy = src.folder.path / ("start-" + std::to_string(n++) + ".db");
        fs::copy_file(src.library / "catalog.db", copy);
        auto db = need(db::open(copy), "open");
        const double ours = seconds_of([&] { (void)need(sync::start(db, kSettings, kPlace), "start"); });
        const double theirs = seconds_of([&] { shell("zcat '" + src.snapshot.string() + "' | gzip -6 > /dev/null"); });
        bench::report(state, ours, theirs);
        state.counters["units"] = static_cast<double>(count(db, "SELECT count(*) FROM sync_base"));
        state.counters["works"] = static_cast<double>(count(db, "SELECT count(*) FROM work"));
    }
}
BENCHMARK(BM_Start10kWorksAgainstZcatGzip)->Iterations(2)->Unit(benchmark::kSecond);

// The join runs in a device process of its own, so that its peak is its own and not this one's.
void BM_JoinPeakMemoryAgainstSnapshotSize(benchmark::State& state) {
    Source& src = source();
    const double snapshot_mb = static_cast<double>(fs::file_size(src.snapshot)) / (1024.0 * 1024.0);
    // stod reads the leading number and ignores the line break that wc prints after it.
    const double inflated_mb = std::stod(bench::output_of("zcat '" + src.snapshot.string() + "' | wc -c")) / (1024.0 * 1024.0);
    const fs::path place = src.folder.path / "place";
    fs::create_directories(place / "snapshots");
    fs::copy_file(src.snapshot, place / "snapshots" / src.snapshot_name);
    // The place carries the library identifier decoded from the snapshot, so that format.json and
    // the snapshot file agree on which library they belong to.
    sync_files::FormatFile format{sync_files::kFormat, *src.decoded.library, 1, std::nullopt};
    write_file(place / "format.json", sync_files::encode_format(format));
    int n = 0;
    for (auto _ : state) {
        const fs::path library = src.folder.path / ("join-" + std::to_string(n++));
        std::vector<std::string> argv{RVH_SYNC_DEVICE, library.string(), place.string(), "join"};
        // These pointers lead into the strings of argv, so argv must not change or go away before
        // the spawn. The closing null marks the end of the list.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        rusage usage{};
        int status = 0;
        const double took = seconds_of([&] {
            if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) die("spawn");
            // wait4 reports the resources of exactly this child. A child killed by a signal or
            // leaving with a non-zero status ends the run, so a failed join never yields a figure.
            if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("join failed");
        });
        // Linux gives ru_maxrss in KiB, so 204,800 becomes 200 MB here, the same unit as the two
        // snapshot sizes it is divided by.
        const double peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["join_s"] = took;
        state.counters["join_peak_mb"] = peak;
        state.counters["snapshot_mb"] = snapshot_mb;
        state.counters["inflated_mb"] = inflated_mb;
        state.counters["peak_per_snapshot"] = peak / snapshot_mb;
        state.counters["peak_per_inflated"] = peak / inflated_mb;
    }
}
BENCHMARK(BM_JoinPeakMemoryAgainstSnapshotSize)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ImageTransferAgainstCp(benchmark::State& state) {
    Folder folder;
    const fs::path library = folder.path / "library";
    // The fixed seed gives the same images on every run.
    std::mt19937 random(3);
    sync::MissingImages missing;
    constexpr int kImages = 400;
    for (int i = 0; i < kImages; ++i) {
        // Sizes run from 60,000 to 99,999 bytes, so 400 images come to about 32 MB.
        std::string bytes(60'000 + random() % 40'000, '\0');
        for (auto& c : bytes) c = static_cast<char>(random());
        sync::ImageFile image{media::sha256_hex(bytes), "jpg"};
        const auto path = need(media::original_path(library, image.sha256, image.ext), "path");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        missing.send.push_back(std::move(image));
    }
    int n = 0;
    for (auto _ : state) {
        const fs::path place_root = folder.path / ("place-" + std::to_string(n));
        // Only this second use advances n, so the place and the copy of one iteration share a
        // number.
        const fs::path copy_root = folder.path / ("copy-" + std::to_string(n++));
        fs::create_directories(place_root);
        sync::FolderPlace place(place_root);
        const double ours = seconds_of([&] { (void)need(sync::image_transfer(place, library, missing), "transfer"); });
        // copy_root does not exist yet, so cp makes it the copy itself; if it existed, cp would
        // put an images folder inside it.
        const double theirs = seconds_of([&] { shell("cp -r '" + (library / "images").string() + "' '" + copy_root.string() + "'"); });
        bench::report(state, ours, theirs);
        state.counters["images_per_s"] = kImages / ours;
        state.counters["cp_images_per_s"] = kImages / theirs;
    }
}
BENCHMARK(BM_ImageTransferAgainstCp)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
