// import_json end to end through the dispatcher (staging, swap, reopening), on two exports of the
// generated library (50,000 films and series, 76,170 works with seasons and episodes; RVH_BENCH_FILMS
// for another size): with 20,000 image files (about 1.1 GB, RVH_BENCH_IMAGE_MB), and without. The anchor, in the same run: the sqlite3 program loading the same rows from a dump in
// one transaction, plus `unzip` of the archive's images when there are any. Counters: seconds, the
// ratio ours / anchor, and the peak resident memory of the import.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/export/export_json.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/shell/state.hpp"
#include "synthetic_library.hpp"

namespace {

using namespace reelhaven;
namespace fs = std::filesystem;
namespace db = catalog_core::db;
using bench::die;
using bench::need;
using bench::quoted;
using bench::seconds_of;
using bench::shell_seconds;
using nlohmann::json;

constexpr int kImageFiles = 20'000;

int env_int(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// `count` files of their own bytes in the image store, `bytes` each; the artworks take them in turn.
void write_image_files(db::Database& d, const fs::path& library, int count, std::size_t bytes_each) {
    std::vector<std::string> digests;
    std::string bytes(bytes_each, '\0');
    for (int i = 0; i < count; ++i) {
        std::uint64_t x = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(i + 1);
        for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(bytes.data() + k, &x, 8);
        }
        digests.push_back(catalog_core::media::sha256_hex(bytes));
        const auto path = need(catalog_core::media::original_path(library, digests.back(), "jpg"), "image path");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> ids;
    {
        auto s = need(d.prepare("SELECT id FROM artwork ORDER BY id"), "artworks");
        while (*s.step()) ids.push_back(*s.text(0));
    }
    need(d.exec("BEGIN"), "begin");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto u = need(d.prepare("UPDATE artwork SET sha256 = ?1, ext = 'jpg' WHERE id = ?2"), "update");
        need(u.execute({digests[i % digests.size()], ids[i]}), "update artwork");
    }
    need(d.exec("COMMIT"), "commit");
}

// One generated library, its export archive and a dump of its rows, and an app on the library.
struct Fixture {
    fs::path root;
    fs::path library;
    fs::path archive;
    fs::path dump;
    int works = 0;
    std::shared_ptr<shell::AppState> state;
    dispatch::AppHandle app;
    std::unique_ptr<dispatch::Dispatcher> dispatcher;

    Fixture(int films, std::size_t image_mb) {
        spdlog::set_level(spdlog::level::warn);
        std::string pattern = (fs::temp_directory_path() / "rvh-json-import-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        library = root / "Films";
        archive = root / "export.zip";
        dump = root / "dump.sql";
        fs::create_directories(library);
        {
            auto d = need(db::open(library / "catalog.db"), "open");
            works = need(synthetic::generate(d, synthetic::scaled(films)), "generate").works;
            need(synthetic::make_saveable(d), "saveable");
            // The generated artworks name files that are not there: without images, no artworks.
            if (image_mb > 0) write_image_files(d, library, kImageFiles, (image_mb << 20) / kImageFiles);
            else need(d.exec("DELETE FROM artwork"), "artworks");
        }
        {
            auto catalog = need(catalog_core::Catalog::open(library), "catalog");
            need(catalog_core::export_json::export_json(catalog, library, archive), "export");
        }
        bench::shell("sqlite3 " + quoted(library / "catalog.db") + " .dump > " + quoted(dump));
        std::fprintf(stderr, "%d works, archive %.0f MB\n", works, static_cast<double>(fs::file_size(archive)) / 1e6);

        shell::StateInputs in{root / "settings.json", {library, {}}, std::nullopt, {},
                              std::make_shared<shell::secrets::MemoryStore>(), {}, std::nullopt};
        state = need(shell::AppState::create(std::move(in)), "state");
        app.states().set(state);
        dispatcher = std::make_unique<dispatch::Dispatcher>(app);
        commands::register_catalog_commands(*dispatcher);
    }
    ~Fixture() {
        dispatcher->shutdown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    json call(const std::string& name, const json& args) {
        auto reply = std::make_shared<std::promise<dispatch::Reply>>();
        auto answered = reply->get_future();
        dispatcher->dispatch(
            {name, args, dispatch::Responder(name, [reply](dispatch::Reply r) { reply->set_value(std::move(r)); })});
        auto r = answered.get();
        if (!r.ok) die(name + ": " + r.json);
        return json::parse(r.json);
    }

    // The previous library each import sets aside is not wanted: the disk holds one at a time.
    void remove_set_aside(const json& answered) {
        if (!answered["previousLibrary"].is_string()) return;
        std::error_code ec;
        fs::remove_all(fs::path(answered["previousLibrary"].get<std::string>()), ec);
    }
};

void run_import(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        bench::reset_peak();
        json answered;
        const double ours = seconds_of([&] { answered = f.call("import_json", {{"path", f.archive.string()}}); });
        const double peak = bench::peak_since_reset_mb();
        f.remove_set_aside(answered);

        const fs::path loaded = f.root / "loaded.db";
        const fs::path unzipped = f.root / "unzipped";
        fs::remove(loaded);
        fs::remove_all(unzipped);
        const double sqlite = shell_seconds("sqlite3 " + quoted(loaded) + " < " + quoted(f.dump));
        const double unzip = answered["summary"]["images"].get<int>() == 0
                                 ? 0.0
                                 : shell_seconds("unzip -q " + quoted(f.archive) + " 'images/*' -d " + quoted(unzipped));
        fs::remove(loaded);
        fs::remove_all(unzipped);
        state.counters["ours_s"] = ours;
        state.counters["sqlite3_s"] = sqlite;
        state.counters["unzip_s"] = unzip;
        state.counters["ratio"] = ours / (sqlite + unzip);
        state.counters["peak_rss_MB"] = peak;
        state.counters["works"] = f.works;
        state.counters["images"] = answered["summary"]["images"].get<double>();
    }
}

void BM_ImportJsonWithImagesAgainstSqlite3AndUnzip(benchmark::State& state) {
    Fixture f(env_int("RVH_BENCH_FILMS", synthetic::Size{}.films),
              static_cast<std::size_t>(env_int("RVH_BENCH_IMAGE_MB", 1100)));
    run_import(state, f);
}
BENCHMARK(BM_ImportJsonWithImagesAgainstSqlite3AndUnzip)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ImportJsonAgainstSqlite3(benchmark::State& state) {
    Fixture f(env_int("RVH_BENCH_FILMS", synthetic::Size{}.films), 0);
    run_import(state, f);
}
BENCHMARK(BM_ImportJsonAgainstSqlite3)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
