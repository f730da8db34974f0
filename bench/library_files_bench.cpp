// The library's own file work beside the tools a user would reach for: a move between file systems
// (the test folder and /dev/shm) against `cp -a`; images made lighter against the vips command with
// the same box and quality; the sample archive's download against `curl -o` from the same server.
// Counters: MB/s (or images/s) of ours and theirs, and the ratio ours / theirs in time.
#include <httplib.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/export/sample.hpp"
#include "reelhaven/commands/commands.hpp"
#include "catalog_core/db/settings.hpp"
#include "reelhaven/shell/state.hpp"

namespace {

using namespace reelhaven;
namespace fs = std::filesystem;
using bench::seconds_of;
using bench::shell;
using nlohmann::json;

// Sets three file jobs against command-line tools, each benchmark making its own inputs and
// removing them at the end. The move and the image work go through a Library, a fresh application
// state with a dispatcher in a temporary folder, while the download calls its function directly
// against an HTTP server on a thread of this process. Inputs come from seeded generators or from
// vips, and are made before the timed loop. Ours runs first and the tool second, on the same or
// equal data.
std::string random_bytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// Made anew by each benchmark that needs one, so a moved or lightened library never reaches the
// next. Everything it owns on disk lies under root.
struct Library {
    fs::path root;
    std::shared_ptr<shell::AppState> state;
    dispatch::AppHandle app;
    std::unique_ptr<dispatch::Dispatcher> dispatcher;

    Library() {
        std::string pattern = (fs::temp_directory_path() / "rvh-files-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        shell::StateInputs in{root / "settings.json", {root / "library", {}}, std::nullopt, {},
                              std::make_shared<shell::secrets::MemoryStore>(), {}};
        state = *shell::AppState::create(std::move(in));
        app.states().set(state);
        dispatcher = std::make_unique<dispatch::Dispatcher>(app);
        commands::register_catalog_commands(*dispatcher);
    }
    ~Library() {
        // The dispatcher stops before the folder is removed; errors in the removal are ignored, as
        // a destructor must not throw.
        dispatcher->shutdown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Sends one command and blocks until its reply, so timing this call times the whole command. A
    // failed reply is thrown with the command's name and the reply's text.
    json call(const std::string& name, const json& args) {
        std::promise<dispatch::Reply> reply;
        dispatcher->dispatch({name, args, dispatch::Responder(name, [&](dispatch::Reply r) { reply.set_value(std::move(r)); })});
        auto r = reply.get_future().get();
        if (!r.ok) throw std::runtime_error(name + ": " + r.json);
        return json::parse(r.json);
    }
};

void BM_MoveAcrossFileSystemsAgainstCpA(benchmark::State& state) {
    Library lib;
    const int files = 256; // 1 MiB each
    for (int i = 0; i < files; ++i) {
        // Spreads the files over 64 folders, four in each: file 65 goes to folder 01 under a name
        // of 64 hex digits ending in 41. The names come from the index, not from the bytes.
        const auto folder = lib.root / "library" / "images" / fmt::format("{:02x}", i % 64);
        fs::create_directories(folder);
        std::ofstream(folder / fmt::format("{:064x}.jpg", i), std::ios::binary) << random_bytes(1 << 20, i);
    }
    // The move takes the library away from this place, so cp gets a copy made beforehand. It lies
    // on the same file system as the original, and both sides read from there and write to
    // /dev/shm.
    shell("cp -a '" + (lib.root / "library").string() + "' '" + (lib.root / "copy").string() + "'");
    // The process id keeps two runs at the same time out of each other's folder.
    const std::string shm = "/dev/shm/rvh-files-bench-" + std::to_string(::getpid());
    fs::create_directories(shm);
    // Counts the images alone, 256 files of 1 MiB: a move of 0.5 s shows as 512 MB/s.
    const double mb = files;
    for (auto _ : state) {
        const double ours = seconds_of([&] { lib.call("move_library", {{"parent", shm}, {"name", "moved"}, {"removeCopies", false}}); });
        const double theirs = seconds_of([&] { shell("cp -a '" + (lib.root / "copy").string() + "' '" + shm + "/cp'"); });
        state.counters["ours_MBps"] = mb / ours;
        state.counters["cp_MBps"] = mb / theirs;
        state.counters["ratio"] = ours / theirs;
    }
    std::error_code ec;
    // Library removes only its own root, so the folder in /dev/shm has to be removed here.
    fs::remove_all(shm, ec);
}
BENCHMARK(BM_MoveAcrossFileSystemsAgainstCpA)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LightenAgainstVips(benchmark::State& state) {
    Library lib;
    (void)lib.state->update_settings([](catalog_core::AppSettings& s) -> catalog_core::Result<void> {
        // Set before the first import, so that all twelve imports run under the same setting.
        s.set_keep_original_images(true);
        return {};
    });
    // The work must exist before the imports below name it as the owner of their posters.
    lib.call("save_work", {{"work", {{"id", "01900000-0000-7000-8000-000000000001"}, {"kind", "movie"}, {"originalTitle", "A"}}}});
    const int images = 12;
    std::vector<fs::path> inputs;
    for (int i = 0; i < images; ++i) {
        // Noise as PNG: large, like a scan.
        const auto png = lib.root / fmt::format("in-{}.png", i);
        const auto noise = (lib.root / fmt::format("n{}.v", i)).string();
        // One band of noise is cast to 8 bits and joined to itself three times, which gives a grey
        // picture in RGB. Sigma runs from 30 to 41, so no two inputs have the same spread. The .v
        // files in between land in root and go with it.
        shell(fmt::format("vips gaussnoise '{}' 1400 2100 --mean 128 --sigma {} && vips cast '{}' '{}.u.v' uchar && "
                          "vips bandjoin '{}.u.v {}.u.v {}.u.v' '{}'",
                          noise, 30 + i, noise, noise, noise, noise, noise, png.string()));
        inputs.push_back(png);
        lib.call("import_artwork", {{"owner", {{"work", "01900000-0000-7000-8000-000000000001"}}}, {"path", png.string()},
                                    {"role", "poster"}, {"makePrimary", false}});
    }
    for (auto _ : state) {
        json report;
        // One command handles all twelve images, while vips below starts a new process for each,
        // so its time includes those starts.
        const double ours = seconds_of([&] { report = lib.call("lighten_images", json::object()); });
        const double theirs = seconds_of([&] {
            // The inputs are 1400 by 2100 and the box 1000 by 1500, so both sides shrink by 1.4
            // and fill it exactly. The option `--size down` would leave a smaller picture as it
            // is.
            for (const auto& in : inputs)
                shell(fmt::format("vips thumbnail '{}' '{}.jpg[Q=82]' 1000 --height 1500 --size down", in.string(), in.string()));
        });
        state.counters["ours_images_per_s"] = images / ours;
        state.counters["vips_images_per_s"] = images / theirs;
        state.counters["ratio"] = ours / theirs;
        // Taken from the command's own report, while the vips figure below is summed from file
        // sizes on disk.
        state.counters["saved_MB"] = (report["bytesBefore"].get<double>() - report["bytesAfter"].get<double>()) / 1e6;
        std::uint64_t vips_after = 0, before = 0;
        for (const auto& in : inputs) {
            vips_after += fs::file_size(in.string() + ".jpg");
            before += fs::file_size(in);
        }
        state.counters["vips_saved_MB"] = (static_cast<double>(before) - static_cast<double>(vips_after)) / 1e6;
    }
}
BENCHMARK(BM_LightenAgainstVips)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SampleDownloadAgainstCurl(benchmark::State& state) {
    const auto root = fs::temp_directory_path() / ("rvh-sample-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const std::string body = random_bytes(std::size_t{256} << 20, 9);
    // Size and digest are computed from the very body the server sends, so the release describes
    // the download exactly.
    catalog_core::sample::SampleRelease release{"reelhaven-sample-1.zip", body.size(), catalog_core::media::sha256_hex(body),
                                                43, "1", 1, 0, 0};
    httplib::Server server;
    server.Get("/sample/reelhaven-sample-1.zip", [&](const httplib::Request&, httplib::Response& res) {
        // The handler refers to body and doesn't own it, so the server has to stop before this
        // function returns.
        res.set_content(body, "application/octet-stream");
    });
    // The system picks a free port. Binding here, before the thread starts, makes the port known
    // in time for the URL.
    const int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks while the server runs, hence the thread.
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = fmt::format("http://127.0.0.1:{}/sample/reelhaven-sample-1.zip", port);
    const double mb = static_cast<double>(body.size()) / (1 << 20);
    for (auto _ : state) {
        std::error_code ec;
        // Clears the file of an earlier pass, so that the whole body is fetched each time.
        fs::remove(root / release.file, ec);
        const double ours = seconds_of([&] {
            // A failed download ends the program, so its short time can't pass for a good result.
            if (!catalog_core::sample::download_release(url, release, root, {nullptr, nullptr, "bench"})) std::abort();
        });
        const double theirs = seconds_of([&] { shell("curl -s -o '" + (root / "curl.zip").string() + "' '" + url + "'"); });
        state.counters["ours_MBps"] = mb / ours;
        state.counters["curl_MBps"] = mb / theirs;
        state.counters["ratio"] = ours / theirs;
    }
    // The stop makes the listening call return; join would otherwise wait forever. The thread must
    // be joined before it is destroyed, or the program terminates.
    server.stop();
    serving.join();
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_SampleDownloadAgainstCurl)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
