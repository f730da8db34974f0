// Library upkeep on the generated library of 50,000 works, each poster given an image file of its
// own: the JSON export transferred into a new library against the sqlite3 program loading the same
// rows in one transaction; the image copy against `unzip -p … | sha256sum`; the cleanup's scan of
// 100,000 image files against `find … | wc -l` (and against a find that reads each file's size and
// time, as the scan must). Counters: seconds, and the ratio ours / theirs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/export/export_json.hpp"
#include "catalog_core/transfer/library_transfer.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using bench::die;
using bench::quoted;
using bench::seconds_of;
using bench::shell_seconds;

namespace {

// Each poster file gets this size, so 1,000 posters make 16,384,000 bytes, which the copy
// benchmark reports as 16.384 MB.
constexpr std::size_t kImageBytes = 16 * 1024;
constexpr int kScannedFiles = 100'000;

// The generated library with a file for every poster, its export, and its SQL dump, made once.
struct Fixture {
    fs::path folder;
    fs::path library;
    fs::path archive;
    fs::path dump;
    std::uint64_t image_bytes = 0;

    // The first benchmark to call this builds the whole fixture and later ones share it. The
    // static object is destroyed at normal program exit, which removes the folder with everything
    // the benchmarks wrote into it.
    static Fixture& get() {
        static Fixture f;
        return f;
    }

private:
    Fixture() {
        spdlog::set_level(spdlog::level::warn);
        // The process id keeps two runs at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("rvh-upkeep-bench-" + std::to_string(::getpid()));
        library = folder / "Films";
        fs::create_directories(library);
        {
            // The inner block closes this connection before Catalog::open takes the same library.
            // Poster files and digests must be in place before the export below, which reads both
            // the rows and the images.
            auto db = db::open(library / "catalog.db");
            if (!db) die(db.error().message());
            const char* films = std::getenv("RVH_BENCH_FILMS"); // a smaller library for a quick look
            // Without the variable the default Size is used; atoi turns text that is not a number
            // into 0.
            auto made = synthetic::generate(*db, films ? synthetic::scaled(std::atoi(films)) : synthetic::Size{});
            if (!made) die(made.error().message());
            give_posters_files(*db);
            if (auto saved = synthetic::make_saveable(*db); !saved) die(saved.error().message());
        }
        auto catalog = Catalog::open(library);
        if (!catalog) die(catalog.error().message());
        archive = folder / "export.zip";
        auto summary = export_json::export_json(*catalog, library, archive);
        if (!summary) die(summary.error().message());
        std::fprintf(stderr, "export: %d works, %d editions, %d images, %ju bytes\n", summary->works,
                     summary->editions, summary->images, static_cast<std::uintmax_t>(fs::file_size(archive)));
        dump = folder / "dump.sql";
        // Dumped from the same database as the export, so both sides of the transfer benchmark
        // load the same rows. The redirection needs the shell, hence the quoted paths.
        if (std::system(("sqlite3 " + quoted(library / "catalog.db") + " .dump > " + quoted(dump)).c_str()) != 0)
            die("sqlite3 .dump failed");
    }
    ~Fixture() {
        // The error_code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // The generator's posters share a few digests; each gets bytes of its own here.
    void give_posters_files(db::Database& db) {
        std::vector<std::string> ids;
        {
            // All ids are read before the updates start, so no SELECT is still stepping over the
            // table being changed. The order ties each id to its index and so to the same bytes on
            // every run.
            auto s = db.prepare("SELECT id FROM artwork ORDER BY id");
            if (!s) die(s.error().message());
            while (*s->step()) ids.push_back(*s->text(0));
        }
        // One transaction around all updates; otherwise each UPDATE would commit on its own.
        if (!db.exec("BEGIN")) die("begin");
        std::string bytes(kImageBytes, '\0');
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Seeds a xorshift generator, which would stay at zero forever if started there. The
            // multiplier is odd and i + 1 is not zero, so the product modulo 2^64 is never zero,
            // and each index gets a different seed.
            std::uint64_t x = 0x9E3779B97F4A7C15ULL * (i + 1);
            for (auto& c : bytes) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                c = static_cast<char>(x);
            }
            // The digest of the content decides the file's path and goes into the row, so file,
            // name and database agree.
            const std::string digest = media::sha256_hex(bytes);
            const auto path = media::original_path(library, digest, "jpg");
            if (!path) die(path.error().message());
            fs::create_directories(path->parent_path());
            // The temporary stream is flushed and closed at the end of this statement, so one file
            // at most is open here.
            std::ofstream(*path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            auto u = db.prepare("UPDATE artwork SET sha256 = ?1 WHERE id = ?2");
            if (!u || !u->execute({digest, ids[i]})) die("update artwork");
            image_bytes += bytes.size();
        }
        if (!db.exec("COMMIT")) die("commit");
        std::fprintf(stderr, "%zu poster files of %zu bytes\n", ids.size(), kImageBytes);
    }
};

void BM_TransferAgainstSqliteLoadingTheSameRows(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        const fs::path target = f.folder / "transferred";
        // Cleared outside the timed call, so the import starts without a target and the removal is
        // not counted.
        fs::remove_all(target);
        const double ours = seconds_of([&] {
            auto done = transfer::import_json_library(f.archive, target);
            if (!done) die(done.error().message());
        });
        const fs::path loaded = f.folder / "loaded.db";
        // The dump creates its tables, which would fail in a database left from an earlier pass.
        fs::remove(loaded);
        const double theirs = shell_seconds("sqlite3 " + quoted(loaded) + " < " + quoted(f.dump));
        state.counters["ours_s"] = ours;
        state.counters["sqlite3_s"] = theirs;
        // Below 1 the import is faster: 3 s against 2 s gives 1.5.
        state.counters["ratio"] = ours / theirs;
    }
}
BENCHMARK(BM_TransferAgainstSqliteLoadingTheSameRows)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ImageCopyAgainstUnzipAndSha256sum(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        // Opening and parsing the export stays outside the timing, which covers the image copy
        // alone. The result must outlive the lambda that uses its archive.
        auto read = export_json::read_export(f.archive);
        if (!read) die(read.error().message());
        const fs::path target = f.folder / "images-only";
        fs::remove_all(target);
        std::uint64_t bytes = 0;
        const double ours = seconds_of([&] {
            auto copied = transfer::copy_images(read->archive, target, read->file.data);
            if (!copied) die(copied.error().message());
            bytes = *copied;
        });
        // unzip writes the images to the pipe and not to disk. Its rate below uses the byte count
        // of our copy.
        const double theirs = shell_seconds("unzip -p " + quoted(f.archive) + " 'images/*' | sha256sum");
        const double mb = static_cast<double>(bytes) / 1e6;
        state.counters["ours_MB_s"] = mb / ours;
        state.counters["unzip_sha256sum_MB_s"] = mb / theirs;
        state.counters["MB"] = mb;
    }
}
BENCHMARK(BM_ImageCopyAgainstUnzipAndSha256sum)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CleanupScanAgainstFind(benchmark::State& state) {
    // Only the folder is used here, yet the call still builds the full fixture, even when this
    // benchmark runs alone.
    auto& f = Fixture::get();
    const fs::path lib = f.folder / "scanned";
    for (int i = 0; i < kScannedFiles; ++i) {
        // Hashing the index gives each one-byte file its own name, spread over at most 256 folders
        // by the first two hex digits.
        const std::string digest = media::sha256_hex(std::to_string(i));
        const fs::path file = lib / "images" / digest.substr(0, 2) / (digest + ".jpg");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << 'x';
    }
    // Nothing is added to this database, so no row refers to the files and all of them count as
    // unused.
    auto db = db::open_memory();
    if (!db) die(db.error().message());
    for (auto _ : state) {
        std::uint32_t found = 0;
        const double ours = seconds_of([&] {
            // The time passed lies two hours ahead, so files written moments ago look about two
            // hours old to the scan.
            auto scan = cleanup::unused_images(*db, lib, cleanup::Clock::now() + std::chrono::hours(2));
            if (!scan) die(scan.error().message());
            found = scan->counts.originals;
        });
        // A scan that missed files would make the timing meaningless, so the run stops.
        if (found != kScannedFiles) die("the scan found " + std::to_string(found));
        const double theirs =
            shell_seconds("find " + quoted(lib / "images") + " -mindepth 2 -maxdepth 2 -type f | wc -l");
        // The scan needs each file's size and time; this find reads them too.
        const double stating = shell_seconds("find " + quoted(lib / "images") +
                                             " -mindepth 2 -maxdepth 2 -type f -printf '%s %T@\\n' | wc -l");
        state.counters["ours_s"] = ours;
        state.counters["find_s"] = theirs;
        state.counters["find_printf_s"] = stating;
        state.counters["ratio"] = ours / theirs;
        state.counters["files"] = found;
    }
}
BENCHMARK(BM_CleanupScanAgainstFind)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
