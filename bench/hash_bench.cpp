// Fingerprints of a 2 GiB file (RVH_BENCH_HASH_MB sets the size): MD5 and SHA-256 from the page
// cache against `openssl dgst`, `md5sum` and `sha256sum`; the same file dropped from the cache
// first (posix_fadvise DONTNEED) against `dd` reading it; and how soon a stop is seen.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "bench_support.hpp"
#include "catalog_core/mediainfo/hashing.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using bench::report;
using bench::seconds_of;
using bench::shell;

namespace {

// Owns the test file: the constructor writes it under a name with the process id, and the
// destructor removes it, ignoring errors so that it cannot throw.
struct File {
    fs::path path;
    File() {
        path = fs::temp_directory_path() / ("rvh-hash-bench-" + std::to_string(::getpid()) + ".bin");
        const char* mb_text = std::getenv("RVH_BENCH_HASH_MB");
        const long mb = mb_text ? std::atol(mb_text) : 2048;
        // The fixed seed gives the same bytes on each run. The block is refilled for every
        // mebibyte, so the file does not repeat one block.
        std::mt19937_64 random(3);
        std::string block(1 << 20, '\0');
        std::ofstream out(path, std::ios::binary);
        for (long i = 0; i < mb; ++i) {
            for (auto& c : block) c = static_cast<char>(random());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~File() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    // DONTNEED leaves dirty pages in the cache, so freshly written data must be flushed first;
    // otherwise the "uncached" reading would partly come from memory.
    void evict() const {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    void warm() const { shell("cat '" + path.string() + "' > /dev/null"); }
};

// Built on first use, so the first benchmark to run writes the file, outside its timed loop or
// inside it depending on where it first calls this; the others share it until the process exits.
File& file() {
    static File f;
    return f;
}

// The cancel flag stays false here, so the whole file is hashed. A failure aborts, as the time of
// a broken run would mean nothing.
double ours(HashAlgorithm algorithm) {
    std::atomic<bool> cancel{false};
    return seconds_of([&] {
        if (!hashing::hash_file(file().path, algorithm, cancel, {})) std::abort();
    });
}

// The time includes starting the program, which weighs more the smaller the file is.
double tool(const std::string& command) {
    return seconds_of([&] { shell(command + " '" + file().path.string() + "' > /dev/null"); });
}

// Warming comes before the loop so that both sides read from memory, whichever of the two
// arguments the compiler evaluates first.
void BM_CachedSha256AgainstOpenssl(benchmark::State& state) {
    file().warm();
    for (auto _ : state) report(state, ours(HashAlgorithm::Sha256), tool("openssl dgst -sha256"));
}
BENCHMARK(BM_CachedSha256AgainstOpenssl)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CachedSha256AgainstSha256sum(benchmark::State& state) {
    file().warm();
    for (auto _ : state) report(state, ours(HashAlgorithm::Sha256), tool("sha256sum"));
}
BENCHMARK(BM_CachedSha256AgainstSha256sum)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CachedMd5AgainstMd5sum(benchmark::State& state) {
    file().warm();
    for (auto _ : state) report(state, ours(HashAlgorithm::Md5), tool("md5sum"));
}
BENCHMARK(BM_CachedMd5AgainstMd5sum)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CachedMd5AgainstOpenssl(benchmark::State& state) {
    file().warm();
    for (auto _ : state) report(state, ours(HashAlgorithm::Md5), tool("openssl dgst -md5"));
}
BENCHMARK(BM_CachedMd5AgainstOpenssl)->Iterations(1)->Unit(benchmark::kSecond);

void BM_UncachedSha256AgainstDd(benchmark::State& state) {
    for (auto _ : state) {
        // Each reading fills the cache again, so the file is evicted before both. The two times
        // are taken in separate statements because the order of evaluating function arguments is
        // not fixed.
        file().evict();
        const double a = ours(HashAlgorithm::Sha256);
        file().evict();
        const double b =
            seconds_of([&] { shell("dd bs=4M status=none of=/dev/null if='" + file().path.string() + "'"); });
        report(state, a, b);
    }
}
BENCHMARK(BM_UncachedSha256AgainstDd)->Iterations(1)->Unit(benchmark::kSecond);

// From setting the flag to the call's end, with the job well under way.
void BM_CancelLatency(benchmark::State& state) {
    file().warm();
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        std::atomic<bool> started{false};
        std::chrono::steady_clock::time_point ended;
        // Progress past 64 MiB marks the job as under way, so the file must be larger than that
        // for the wait below to end.
        std::thread job([&] {
            (void)hashing::hash_file(file().path, HashAlgorithm::Sha256, cancel,
                                     [&](std::uint64_t done, std::uint64_t) { started = started || done > (64u << 20); });
            // Taken inside the job, so the cost of waking the joining thread is not counted. The
            // main thread reads it only after join(), which makes the plain variable free of a
            // race.
            ended = std::chrono::steady_clock::now();
        });
        while (!started) std::this_thread::yield();
        const auto asked = std::chrono::steady_clock::now();
        cancel = true;
        job.join();
        state.counters["cancel_ms"] = std::chrono::duration<double, std::milli>(ended - asked).count();
    }
}
BENCHMARK(BM_CancelLatency)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
