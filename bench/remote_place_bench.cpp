// The remote places beside rclone on the same servers: 1,000 WebDAV puts into new folders on
// Apache (requests per put from its access log, wall time) against `rclone copy`; listing 10,000
// keys and a 4-worker image transfer on s3rver against `rclone lsf` and `rclone copy --transfers 4`;
// and the time of one SigV4 presign.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/sync/s3_place.hpp"
#include "catalog_core/catalog/sync/sigv4.hpp"
#include "catalog_core/catalog/sync/webdav_place.hpp"
#include "server_support.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using namespace catalog_core::sync;
using bench::in_parallel;

namespace {

struct Scratch : bench::TempFolder {
    Scratch() : TempFolder("rvh-remote-bench") {}
};

std::vector<std::byte> filler(std::size_t size) { return std::vector<std::byte>(size, std::byte{'x'}); }

void must(const Result<void>& r) {
    if (!r) bench::die(r.error().message());
}

void BM_DavPutsIntoNewFoldersAgainstRcloneCopy(benchmark::State& state) {
    Scratch scratch;
    server_support::ApacheDav apache(scratch.path);
    if (!apache.up() || !server_support::have("rclone")) return state.SkipWithError("apache2 or rclone missing");
    constexpr std::size_t kPuts = 1000;
    const auto body = filler(1024);
    for (auto _ : state) {
        auto place = std::move(*WebDavPlace::create(apache.url(), "probe", "secret"));
        apache.forget();
        const double ours = bench::seconds_of([&] {
            for (std::size_t i = 0; i < kPuts; ++i) must(place->put("puts/" + std::to_string(i) + "/head.json", body));
        });
        const double our_requests = static_cast<double>(apache.log(3 * kPuts).size()) / kPuts;

        const fs::path local = scratch.path / "local";
        for (std::size_t i = 0; i < kPuts; ++i) {
            fs::create_directories(local / std::to_string(i));
            std::ofstream(local / std::to_string(i) / "head.json") << std::string(1024, 'x');
        }
        const std::string remote = server_support::rclone_webdav_remote(apache.url(), scratch.path);
        apache.forget();
        const double theirs = bench::seconds_of([&] { bench::shell("rclone copy -q '" + local.string() + "' \"" + remote + "rclone-puts\""); });
        const double their_requests = static_cast<double>(apache.log().size()) / kPuts;
        bench::report(state, ours, theirs);
        state.counters["requests_per_put"] = our_requests;
        state.counters["rclone_requests_per_put"] = their_requests;
    }
}
BENCHMARK(BM_DavPutsIntoNewFoldersAgainstRcloneCopy)->Iterations(1)->Unit(benchmark::kSecond);

std::string rclone_s3(const server_support::S3Servers& servers) {
    ::unsetenv("AWS_CA_BUNDLE");
    return ":s3,provider=Other,access_key_id=S3RVER,secret_access_key=S3RVER,endpoint='" + servers.direct() +
           "',force_path_style=true:bench-bucket/";
}

void BM_S3List10kKeysAgainstRcloneLsf(benchmark::State& state) {
    Scratch scratch;
    server_support::S3Servers servers(scratch.path, "bench-bucket");
    if (!servers.up() || !server_support::have("rclone")) return state.SkipWithError("s3rver or rclone missing");
    constexpr std::size_t kKeys = 10000;
    // Straight on s3rver, as rclone goes: the listing, not the test proxy, is measured.
    auto place = std::move(*S3Place::create(servers.direct(), "", "bench-bucket", "list", true, "S3RVER", "S3RVER"));
    const auto body = filler(16);
    in_parallel(kKeys, 8, [&](std::size_t i) {
        char name[48];
        std::snprintf(name, sizeof name, "images/%02zx/img-%05zu.jpg", i % 100, i);
        must(place->put(name, body));
    });
    const std::string remote = rclone_s3(servers);
    for (auto _ : state) {
        std::size_t listed = 0;
        const double ours = bench::seconds_of([&] { listed = place->list_nested("images")->size(); });
        std::string lines;
        const double theirs = bench::seconds_of([&] { lines = bench::output_of("rclone lsf -q -R --files-only \"" + remote + "list/images\""); });
        if (listed != kKeys || static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) != kKeys)
            bench::die("listed " + std::to_string(listed));
        bench::report(state, ours, theirs);
    }
}
BENCHMARK(BM_S3List10kKeysAgainstRcloneLsf)->Iterations(3)->Unit(benchmark::kSecond);

void BM_S3ImageTransfer4WorkersAgainstRcloneCopy(benchmark::State& state) {
    Scratch scratch;
    server_support::S3Servers servers(scratch.path, "bench-bucket");
    if (!servers.up() || !server_support::have("rclone")) return state.SkipWithError("s3rver or rclone missing");
    constexpr std::size_t kImages = 200;
    constexpr std::size_t kSize = 200 * 1024;
    const fs::path local = scratch.path / "images";
    fs::create_directories(local);
    for (std::size_t i = 0; i < kImages; ++i) std::ofstream(local / ("img-" + std::to_string(i) + ".jpg")) << std::string(kSize, 'j');
    auto place = std::move(*S3Place::create(servers.direct(), "", "bench-bucket", "ours", true, "S3RVER", "S3RVER"));
    const auto body = filler(kSize);
    const std::string remote = rclone_s3(servers);
    int round = 0;
    for (auto _ : state) {
        const std::string folder = "images-" + std::to_string(round++) + "/";
        const double ours = bench::seconds_of(
            [&] { in_parallel(kImages, 4, [&](std::size_t i) { must(place->put(folder + "img-" + std::to_string(i) + ".jpg", body)); }); });
        const double theirs = bench::seconds_of(
            [&] { bench::shell("rclone copy -q --transfers 4 '" + local.string() + "' \"" + remote + "theirs/" + folder + "\""); });
        bench::report(state, ours, theirs);
        state.counters["MB_per_s"] = kImages * static_cast<double>(kSize) / 1e6 / ours;
    }
}
BENCHMARK(BM_S3ImageTransfer4WorkersAgainstRcloneCopy)->Iterations(3)->Unit(benchmark::kSecond);

void BM_SigV4Presign(benchmark::State& state) {
    const sigv4::Credentials credentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
    const auto at = std::chrono::system_clock::now();
    for (auto _ : state) {
        auto url = sigv4::presign({"GET", "https", "bucket.s3.eu-west-1.amazonaws.com", "/lib/devices/0123456789ab/seg-0000000042.json.gz", {}},
                                  credentials, "eu-west-1", at, std::chrono::seconds(600));
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_SigV4Presign)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
