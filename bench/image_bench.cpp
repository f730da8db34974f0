// The image store's speed: 320-pixel thumbnails against the vipsthumbnail program on the same files
// (and against libvips' own thumbnail operation in this process), storing an original, an import
// with lightening, and the peak memory of lightening a 6000 × 4000 JPEG in a process of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <vips/vips8>

#include "bench_support.hpp"
#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace catalog_core;
using vips::VImage;

namespace {

struct Folder : bench::TempFolder {
    Folder() : TempFolder("rvh-image-bench") {}
};

std::string take(VipsBlob* blob) {
    std::size_t n = 0;
    const void* data = vips_blob_get(blob, &n);
    std::string out(static_cast<const char*>(data), n);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// A photograph-like picture: smooth colour gradients with fine grain, so that JPEG sizes are those
// of real scans rather than of flat colour or pure noise.
VImage picture(int w, int h) {
    media::ensure_vips();
    VImage xy = VImage::xyz(w, h);
    VImage x = xy[0] * (255.0 / w);
    VImage y = xy[1] * (255.0 / h);
    VImage grain = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 12.0)->set("mean", 0.0));
    std::vector<VImage> bands{x + grain, y + grain, (x + y) * 0.5 + grain};
    return VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

struct Sample {
    std::string name;
    fs::path file;
    std::string bytes;
};

// The files every benchmark uses, made once.
const std::vector<Sample>& samples() {
    static Folder folder;
    static const std::vector<Sample> made = [] {
        std::vector<Sample> out;
        auto add = [&](std::string name, std::string bytes) {
            const fs::path file = folder.path / name;
            if (!media::write_file(file, bytes)) std::abort();
            out.push_back({std::move(name), file, std::move(bytes)});
        };
        add("poster_1000x1500.jpg", take(picture(1000, 1500).jpegsave_buffer(VImage::option()->set("Q", 90))));
        add("photo_4000x3000.jpg", take(picture(4000, 3000).jpegsave_buffer(VImage::option()->set("Q", 90))));
        add("scan_2000x3000.png", take(picture(2000, 3000).pngsave_buffer()));
        add("photo_6000x4000.jpg", take(picture(6000, 4000).jpegsave_buffer(VImage::option()->set("Q", 90))));
        return out;
    }();
    return made;
}

int run_program(std::vector<std::string> args, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        if (out) out->append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run times both, file by file in alternation: our thumbnail (the centred 2:3 crop at 320, as
// the library views ask for it) and `vipsthumbnail -s 320x480 -m centre` of the same file, which
// includes the program's start-up, as every call of it does.
void BM_Thumbnail320VsVipsthumbnail(benchmark::State& state) {
    const auto& sample = samples()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(sample.name);
    Folder lib;
    auto stored = media::store_image(lib.path, sample.bytes);
    if (!stored) {
        state.SkipWithError(stored.error().message().c_str());
        return;
    }
    const media::ThumbnailRequest request{stored->sha256, stored->ext, 320, media::ThumbnailCrop::automatic()};
    const auto out = (lib.path / "vt_%s.jpg[Q=85,strip]").string();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto path = media::thumbnail_path(lib.path, request);
        fs::remove(*path);
        const auto start = std::chrono::steady_clock::now();
        auto made = media::thumbnail(lib.path, request);
        const double t = seconds_since(start);
        if (!made) {
            state.SkipWithError(made.error().message().c_str());
            return;
        }
        state.SetIterationTime(t);
        ours += t;
        const auto start_theirs = std::chrono::steady_clock::now();
        if (run_program({"vipsthumbnail", sample.file.string(), "-s", "320x480", "-m", "centre", "-o", out}) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        theirs += seconds_since(start_theirs);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["vipsthumbnail_ms"] = theirs / n * 1000;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_Thumbnail320VsVipsthumbnail)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// libvips' own thumbnail operation in this process (shrink-on-load, Lanczos, same concurrency),
// without the program's start-up: how far our own crop-and-average path is from it.
void BM_VipsThumbnailInProcess(benchmark::State& state) {
    const auto& sample = samples()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(sample.name);
    media::ensure_vips();
    // The generic thumbnail operation picks its loader itself, which the store blocks; lift that
    // for this comparison only, in this benchmark process.
    vips_operation_block_set("VipsForeignLoadJpegFile", FALSE);
    vips_operation_block_set("VipsForeignLoadPngFile", FALSE);
    for (auto _ : state) {
        VImage thumb = VImage::thumbnail(sample.file.c_str(), 320,
                                         VImage::option()->set("height", 480)->set("crop", VIPS_INTERESTING_CENTRE));
        auto jpeg = take(thumb.jpegsave_buffer(VImage::option()->set("Q", 85)->set("strip", true)));
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(BM_VipsThumbnailInProcess)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The two thumbnails a new poster gets at import (crop 320 and 640) and the whole picture too.
void BM_ThumbnailsOfANewImage(benchmark::State& state) {
    const auto& sample = samples()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(sample.name);
    Folder lib;
    auto stored = media::store_image(lib.path, sample.bytes);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(media::thumbs_folder(lib.path));
        state.ResumeTiming();
        auto made = media::make_thumbnails(lib.path, *stored, media::ThumbnailCrop::automatic(), true);
        if (!made) state.SkipWithError(made.error().message().c_str());
    }
}
BENCHMARK(BM_ThumbnailsOfANewImage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_ThumbnailFromCache(benchmark::State& state) {
    const auto& sample = samples()[0];
    Folder lib;
    auto stored = media::store_image(lib.path, sample.bytes);
    const media::ThumbnailRequest request{stored->sha256, stored->ext, 320, media::ThumbnailCrop::automatic()};
    (void)media::thumbnail(lib.path, request);
    for (auto _ : state) benchmark::DoNotOptimize(media::thumbnail(lib.path, request));
}
BENCHMARK(BM_ThumbnailFromCache)->Unit(benchmark::kMicrosecond);

// Storing: digest, header and the flushed atomic write of a new original; then the same bytes
// again, which only digests and looks.
void BM_StoreNewOriginal(benchmark::State& state) {
    const auto& sample = samples()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(sample.name);
    Folder lib;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(media::images_folder(lib.path));
        state.ResumeTiming();
        auto stored = media::store_image(lib.path, sample.bytes);
        if (!stored) state.SkipWithError(stored.error().message().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes.size()));
}
BENCHMARK(BM_StoreNewOriginal)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_StoreExistingOriginal(benchmark::State& state) {
    const auto& sample = samples()[1];
    state.SetLabel(sample.name);
    Folder lib;
    (void)media::store_image(lib.path, sample.bytes);
    for (auto _ : state) benchmark::DoNotOptimize(media::store_image(lib.path, sample.bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.bytes.size()));
}
BENCHMARK(BM_StoreExistingOriginal)->Unit(benchmark::kMillisecond);

// An import with lightening: decode, turn, Lanczos into the poster box, the alpha check, JPEG at
// quality 82, the length comparison and the store.
void BM_ImportLightened(benchmark::State& state) {
    const auto& sample = samples()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(sample.name);
    Folder lib;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(media::images_folder(lib.path));
        state.ResumeTiming();
        auto imported = media::import_image_bytes(lib.path, sample.bytes, ArtworkRole::Poster, true);
        if (!imported) state.SkipWithError(imported.error().message().c_str());
    }
}
BENCHMARK(BM_ImportLightened)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Peak resident memory of a fresh process that lightens the 6000 × 4000 JPEG (one candidate, as
// the lightening task does it), against the same process that only reads the file.
void BM_LightenPeakMemory(benchmark::State& state) {
    const auto& sample = samples()[3];
    state.SetLabel(sample.name);
    double peak = 0, base = 0;
    for (auto _ : state) {
        std::string out, out_base;
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        if (run_program({self, "--lighten-child", sample.file.string()}, &out) != 0 ||
            run_program({self, "--read-child", sample.file.string()}, &out_base) != 0) {
            state.SkipWithError("the child process failed");
            return;
        }
        peak = std::atof(out.c_str()) / 1024;
        base = std::atof(out_base.c_str()) / 1024;
    }
    state.counters["peak_rss_mb"] = peak;
    state.counters["reading_only_rss_mb"] = base;
    state.counters["lightening_mb"] = peak - base;
}
BENCHMARK(BM_LightenPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// The peak resident size of this process's memory since its exec (getrusage would also count the
// parent's peak, which a spawned child inherits).
long max_rss_kb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// The child processes of BM_LightenPeakMemory: print the peak resident size in KiB.
int child(const char* mode, const char* file) {
    Folder lib;
    auto bytes = media::read_file(file);
    if (!bytes) return 1;
    media::ensure_vips();
    if (std::strcmp(mode, "--lighten-child") == 0) {
        auto stored = media::store_image(lib.path, *bytes);
        if (!stored) return 1;
        bytes->clear();
        bytes->shrink_to_fit();
        const media::LightenCandidate candidate{stored->sha256, stored->ext, stored->width, stored->height,
                                                {ArtworkRole::Poster}, 0};
        auto lighter = media::lighten_image(lib.path, candidate);
        if (!lighter || !*lighter) return 1;
    }
    std::printf("%ld\n", max_rss_kb());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--lighten-child") == 0 || std::strcmp(argv[1], "--read-child") == 0))
        return child(argv[1], argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
