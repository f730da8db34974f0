// Backup and restore of a library with many image bytes, against the tools a user would reach for:
// `zip -r -0` plus `sha256sum` for the backup, `unzip` plus `sha256sum` plus the sqlite3 integrity
// check for the restore. RVH_BENCH_BACKUP_MB sets the image bytes (2048 by default). The counters
// give the ratio ours / theirs and the peak resident memory of this process. Then the backup of the
// generated library with image files, from its snapshot, against VACUUM INTO by the sqlite3
// program, `zip -r -0` and `sha256sum` of the copy and the images, with the longest hold of the
// catalogue lock and the slowest work page asked meanwhile.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "bench_support.hpp"
#include "catalog_core/export/backup.hpp"
#include "archive_fixture.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

struct Fixture {
    fs::path root;
    fs::path library;
    Fixture() {
        spdlog::set_level(spdlog::level::warn);
        root = fs::temp_directory_path() / ("rvh-backup-bench-" + std::to_string(::getpid()));
        library = root / "Films";
        fs::create_directories(library);
        const char* mb_text = std::getenv("RVH_BENCH_BACKUP_MB");
        const long mb = mb_text ? std::atol(mb_text) : 2048;
        std::mt19937_64 random(7);
        std::string block(1 << 20, '\0');
        // Images of 4 MiB in 256 folders, as the store lays them out.
        const long files = std::max(1L, mb / 4);
        for (long i = 0; i < files; ++i) {
            for (auto& c : block) c = static_cast<char>(random());
            const auto folder = library / "images" / fmt::format("{:02x}", i % 256);
            fs::create_directories(folder);
            std::ofstream out(folder / fmt::format("{:064x}.jpg", i), std::ios::binary);
            for (int k = 0; k < 4; ++k) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        auto catalog = Catalog::open(library);
        if (!catalog) std::abort();
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

using bench::report;
using bench::seconds_of;
using bench::shell;

void BM_BackupAgainstZipAndSha256sum(benchmark::State& state) {
    auto& f = fixture();
    const auto ours = f.root / "ours.zip";
    const auto theirs = f.root / "theirs.zip";
    for (auto _ : state) {
        auto catalog = Catalog::open(f.library);
        if (!catalog) std::abort();
        const double a = seconds_of([&] {
            if (!backup::create_backup(*catalog, f.library, ours)) std::abort();
        });
        const double b = seconds_of([&] {
            shell("cd '" + f.library.string() + "' && zip -q -r -0 '" + theirs.string() +
                  "' catalog.db images && find images -type f -print0 | xargs -0 sha256sum > /dev/null");
        });
        report(state, a, b);
        fs::remove(theirs);
    }
}
BENCHMARK(BM_BackupAgainstZipAndSha256sum)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RestoreAgainstUnzipSha256sumAndIntegrityCheck(benchmark::State& state) {
    auto& f = fixture();
    const auto archive = f.root / "ours.zip";
    if (!fs::exists(archive)) {
        auto catalog = Catalog::open(f.library);
        if (!catalog || !backup::create_backup(*catalog, f.library, archive)) std::abort();
    }
    const auto staging = f.root / "Films.restoring";
    const auto theirs = f.root / "unzipped";
    for (auto _ : state) {
        fs::remove_all(staging);
        const double a = seconds_of([&] {
            if (!backup::restore_backup(archive, staging)) std::abort();
        });
        const double b = seconds_of([&] {
            shell("unzip -q -d '" + theirs.string() + "' '" + archive.string() + "' && cd '" + theirs.string() +
                  "' && find images -type f -print0 | xargs -0 sha256sum > /dev/null && sqlite3 catalog.db "
                  "'PRAGMA integrity_check' > /dev/null");
        });
        report(state, a, b);
        fs::remove_all(theirs);
        fs::remove_all(staging);
    }
}
BENCHMARK(BM_RestoreAgainstUnzipSha256sumAndIntegrityCheck)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SnapshotBackupAgainstVacuumIntoZipAndSha256sum(benchmark::State& state) {
    static archive_bench::Library library;
    const auto ours = library.root.path / "backup.zip";
    const auto theirs = library.root.path / "theirs";
    fs::create_directories(theirs);
    fs::create_directory_symlink(library.folder / "images", theirs / "images");
    for (auto _ : state) {
        const auto run = archive_bench::run_from_snapshot(library, [&](LibrarySnapshot& snapshot) {
            bench::need(backup::create_backup(snapshot, ours), "backup");
        });
        const double tools = bench::shell_seconds(
            "sqlite3 " + bench::quoted(library.folder / "catalog.db") + " \"VACUUM INTO '" +
            (theirs / "catalog.db").string() + "'\" && cd " + bench::quoted(theirs) +
            " && zip -q -r -0 theirs.zip catalog.db images && find -L catalog.db images -type f -print0 |"
            " xargs -0 sha256sum");
        archive_bench::report(state, run, tools);
        state.counters["images"] = static_cast<double>(library.images);
        fs::remove(ours);
        fs::remove(theirs / "theirs.zip");
        fs::remove(theirs / "catalog.db");
    }
}
BENCHMARK(BM_SnapshotBackupAgainstVacuumIntoZipAndSha256sum)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
