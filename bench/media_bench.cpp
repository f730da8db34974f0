// Media analysis: the analysis of a file and of a DVD folder against MediaInfo alone on the same
// input, an image mounted and dismounted by our mount program, and 1 GiB read through that mount
// against reading the image file itself. Media are made at start with ffmpeg, dvdauthor and
// genisoimage; the mount program is taken from ../app beside this benchmark.
#define RVH_FIXTURES_DIR ""
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <spdlog/spdlog.h>

#include "../catalog-core/tests/mediainfo/media_support.hpp"
#include "catalog_core/mediainfo/checksum_list.hpp"
#include "catalog_core/mediainfo/media_tools.hpp"
#include "catalog_core/mediainfo/mediainfo_report.hpp"

namespace {

namespace fs = std::filesystem;
namespace mt = catalog_core::media_tools;

// Compares the media analysis with the bare tool, and the mount with direct file access, as
// separate benchmarks over one shared set of media. Each benchmark calls ready() first, whose use
// of media() makes the files once per process and outside the timed loops; if that fails, the
// benchmark is skipped. Benchmarks that need a mounter get their own from mounter(), with its
// mount folder inside the same temporary directory. analyse() is the shared body of the two
// analysis benchmarks.
const fs::path kTool = "/usr/bin/mediainfo";
// The per-analysis log lines would drown the table.
const bool quiet = (spdlog::set_level(spdlog::level::warn), true);

// The paths lead to usable files only when ok is true; make() fills them in even after a failed
// command.
struct Media {
    media_test::TempDir dir;
    fs::path film, dvd, iso, big_iso;
    bool ok = false;
};

// Runs the commands in dependency order, each && stopping at the first failure: a.mpg feeds
// dvdauthor, whose first call adds the title set and whose second, with -T, writes the disc's
// table of contents. Only then is the dvd folder complete enough for genisoimage to pack.
void make(Media& x) {
        const auto& d = x.dir.path();
        auto run = [&](std::vector<std::string> argv) { return media_test::run(argv, d).exit_code == 0; };
        x.ok = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
                    "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "10", "-c:v", "libx264", "-preset", "ultrafast",
                    "-c:a", "aac", "film.mkv"}) &&
               run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                    "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "10", "-target", "pal-dvd", "a.mpg"}) &&
               media_test::run({"dvdauthor", "-o", "dvd", "-t", "a.mpg"}, d, {"VIDEO_FORMAT=PAL"}).exit_code == 0 &&
               media_test::run({"dvdauthor", "-o", "dvd", "-T"}, d, {"VIDEO_FORMAT=PAL"}).exit_code == 0 &&
               run({"genisoimage", "-quiet", "-dvd-video", "-udf", "-V", "BENCH", "-o", "dvd.iso", "dvd"});
        // One file of 1 GiB in a plain UDF image.
        fs::create_directories(d / "big");
        // 1024 blocks of 1 MiB make the 1 GiB file. Starting from x.ok skips this costly step when
        // an earlier command failed.
        x.ok = x.ok && run({"dd", "if=/dev/urandom", "of=big/data.bin", "bs=1M", "count=1024", "status=none"}) &&
               run({"genisoimage", "-quiet", "-udf", "-V", "BIG", "-o", "big.iso", "big"});
        // The data now lives in big.iso, so the source copy is dropped to give back its 1 GiB of
        // disk.
        fs::remove(d / "big" / "data.bin");
        x.film = d / "film.mkv";
        x.dvd = d / "dvd";
        x.iso = d / "dvd.iso";
        x.big_iso = d / "big.iso";
}

Media& media() {
    static Media m;
    // The second static makes the initialisation run make(m) exactly once, on the object in its
    // final place, so Media is never copied or moved.
    static const bool made = (make(m), true);
    (void)made;
    return m;
}

std::unique_ptr<mt::ImageMounter> mounter() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    // Two parent steps lead from the executable to the folder above its own: /b/bench/media_bench
    // gives /b, and the program is looked up in /b/app.
    const auto program = exe.parent_path().parent_path() / "app" / mt::kMountProgram;
    const auto base = media().dir.path() / "mounts";
    fs::create_directories(base);
    // Replaces the folder's permissions with owner-only access (0700), whatever the umask left.
    fs::permissions(base, fs::perms::owner_all);
    return std::make_unique<mt::ImageMounter>(program, base, std::make_shared<mt::SystemMounts>());
}

// On false the benchmark is already marked as skipped, and the caller must return before entering
// its timing loop. media() is evaluated first, so the first call bears the whole cost of making
// the files.
bool ready(benchmark::State& state) {
    if (!media().ok || !fs::exists(kTool)) {
        state.SkipWithError("mediainfo, ffmpeg, dvdauthor or genisoimage is missing");
        return false;
    }
    return true;
}

// What analyze_media does on the blocking pool, short of the command frame: the tool run, the
// report read, the fingerprints beside the file.
void analyse(const fs::path& path, const mt::Environment& env) {
    auto report = mt::analyze_path(kTool, path, std::nullopt, env);
    // Throwing keeps a failed analysis from being timed as a fast one.
    if (!report) throw std::runtime_error(report.error().message());
    auto analysis = catalog_core::mediainfo::read_output(report->report, {});
    benchmark::DoNotOptimize(analysis);
    // Fingerprints apply to single files, so the DVD folder benchmark measures only the tool run
    // and the reading of its report.
    if (!fs::is_directory(path)) benchmark::DoNotOptimize(catalog_core::hashing::hashes_for_media(path));
}

void BM_ToolAloneFile(benchmark::State& state) {
    if (!ready(state)) return;
    // Each iteration starts a new process, so process start and the capture of its output are part
    // of the figure.
    for (auto _ : state) benchmark::DoNotOptimize(mt::run_captured({kTool, {"--Output=JSON", media().film.string()}}));
}
void BM_AnalyzeFile(benchmark::State& state) {
    if (!ready(state)) return;
    // Made before the loop, so setting up the mounter is not timed.
    auto m = mounter();
    const mt::NoVolumes volumes;
    const mt::Environment env{volumes, *m};
    for (auto _ : state) analyse(media().film, env);
}
// The tool alone on the title set it is given in an analysis, and on the whole folder.
void BM_ToolAloneDvdTitleSet(benchmark::State& state) {
    if (!ready(state)) return;
    // In the DVD-Video layout this is the information file of title set 1, the only set authored
    // here.
    const auto ifo = media().dvd / "VIDEO_TS" / "VTS_01_0.IFO";
    for (auto _ : state) benchmark::DoNotOptimize(mt::run_captured({kTool, {"--Output=JSON", ifo.string()}}));
}
void BM_ToolAloneDvdFolder(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(mt::run_captured({kTool, {"--Output=JSON", media().dvd.string()}}));
}
void BM_AnalyzeDvdFolder(benchmark::State& state) {
    if (!ready(state)) return;
    auto m = mounter();
    const mt::NoVolumes volumes;
    const mt::Environment env{volumes, *m};
    for (auto _ : state) analyse(media().dvd, env);
}

void BM_MountAndDismount(benchmark::State& state) {
    if (!ready(state)) return;
    auto m = mounter();
    for (auto _ : state) {
        {
            // The inner block ends the lease before wait_for_dismounts() runs; with the lease
            // still held there, the wait would come before its release.
            auto lease = m->attach(media().iso);
            if (!lease) {
                state.SkipWithError(lease.error().message().c_str());
                return;
            }
        }
        // Waiting inside the iteration counts the dismount in the time and keeps it from running
        // into the next mount.
        m->wait_for_dismounts();
    }
}

std::uint64_t read_all(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    // Adds up what each read really returned, since a read may give less than the 1 MiB buffer.
    // With full reads, 1 GiB takes 1024 of them plus a last one returning 0.
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

void BM_ReadImageFile(benchmark::State& state) {
    if (!ready(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(read_all(media().big_iso));
    // Counts the whole image, file system structures included, because that is what read_all went
    // through here; the mounted variant counts data.bin alone.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(media().big_iso)));
}
void BM_ReadThroughMount(benchmark::State& state) {
    if (!ready(state)) return;
    auto m = mounter();
    // One lease spans all iterations, so mounting is not timed. It is declared after m and
    // therefore destroyed before it.
    auto lease = m->attach(media().big_iso);
    if (!lease) {
        state.SkipWithError(lease.error().message().c_str());
        return;
    }
    const auto file = lease->root() / "data.bin";
    for (auto _ : state) benchmark::DoNotOptimize(read_all(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

BENCHMARK(BM_ToolAloneFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolAloneDvdTitleSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolAloneDvdFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeDvdFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountAndDismount)->Unit(benchmark::kMillisecond);
// Fixed at three passes, as each one reads about 1 GiB.
BENCHMARK(BM_ReadImageFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadThroughMount)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
