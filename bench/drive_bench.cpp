// The Google Drive place on the fake Google of scripts/testing: requests per image from the
// fake's log for 1,000 images (the 4-worker upload, then lookups on a fresh place that indexes the
// images folder once), and the wall time of the 4-worker transfer.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/sync/drive_place.hpp"
#include "server_support.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using namespace catalog_core::sync;
using bench::in_parallel;

namespace {

// Runs DrivePlace against a local fake server and counts requests from the log the fake keeps in
// the scratch folder. The log is counted before the upload, after it and after the lookups, and
// the differences are divided by the number of images. The upload and the lookups use separate
// places, so the second starts without anything the first has learned.
struct Scratch : bench::TempFolder {
    Scratch() : TempFolder("rvh-drive-bench") {}
};

// Counts one request per non-empty line, leaving out lines that contain "token" in quotes, so that
// fetching access tokens does not raise the figure per image.
std::size_t logged(const fs::path& dir) {
    std::istringstream in(server_support::slurp(dir / "requests.jsonl"));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("\"token\"") == std::string::npos && !line.empty();
    return n;
}

// Image 5 becomes images/31/5.jpg. Both digits depend on i % 16, so the keys spread over 16
// folders, and the number in the name keeps them distinct.
std::string image_key(std::size_t i) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("images/") + kHex[(i * 7) % 16] + kHex[(i * 13) % 16] + "/" + std::to_string(i) + ".jpg";
}

void BM_DriveImages1000(benchmark::State& state) {
    Scratch scratch;
    server_support::Process fake({"python3", (server_support::scripts_dir() / "fake_google.py").string(), scratch.path.string()},
                                 scratch.path / "fake.log");
    // The address cannot be built until the fake has written its port file.
    if (!server_support::wait_for(scratch.path / "port")) return state.SkipWithError("python3 missing");
    const std::string base = "http://127.0.0.1:" + server_support::slurp(scratch.path / "port");
    const drive::Hosts hosts{base, base, base, base, "https://www.googleapis.com/auth/drive.file"};
    const drive::OAuthClient client{"fake-client.apps.example", "fake-client-secret"};
    const auto make = [&] {
        auto agent = std::make_shared<const http::Agent>(http::Agent::Limits{}, http::Sleeper{}, base + "/token");
        return std::make_unique<DrivePlace>(std::make_unique<drive::DriveClient>(client, "1//fake-refresh", hosts, agent));
    };
    constexpr std::size_t kImages = 1000;
    const std::vector<std::byte> body(20'000, std::byte{'x'});
    for (auto _ : state) {
        auto place = make();
        const std::size_t before = logged(scratch.path);
        const double seconds = bench::seconds_of([&] {
            in_parallel(kImages, 4, [&](std::size_t i) {
                if (auto r = place->put(image_key(i), body); !r) bench::die(r.error().message());
            });
        });
        const std::size_t uploaded = logged(scratch.path);
        // Made after the upload has been counted, so any request it causes falls to the lookups.
        auto reader = make();
        in_parallel(kImages, 4, [&](std::size_t i) {
            if (auto r = reader->exists(image_key(i)); !r || !*r) bench::die("an image is missing");
        });
        const std::size_t looked = logged(scratch.path);
        state.counters["transfer_seconds"] = seconds;
        // With 1,000 images, 2,010 new log lines give 2.01.
        state.counters["requests_per_image_upload"] = static_cast<double>(uploaded - before) / kImages;
        state.counters["requests_per_image_lookup"] = static_cast<double>(looked - uploaded) / kImages;
    }
}
// One iteration only: a second would put the same keys on a fake that already holds them.
BENCHMARK(BM_DriveImages1000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
