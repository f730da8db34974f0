// The background sync's own costs: a cycle with nothing to do on a folder place and on Apache's
// WebDAV (wall time, and the place requests it makes, against the minimum of format.json and the
// heads), the same cycle on a folder place for generated libraries (RVH_BENCH_SIZES top-level works,
// default 5,000 and 50,000; a copy of the shared library of that size when there is one) against
// sqlite3 counting the rows of its works, an empty library joining that place against import_json of
// the same library (and sqlite3 loading its dump), and one build of the status record, which runs every
// 250 ms during an image transfer.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/export/export_json.hpp"
#include "catalog_core/transfer/library_transfer.hpp"
#include "generated_library.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/sync.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/state.hpp"
#include "server_support.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
namespace sc = reelhaven::sync_commands;
using catalog_core::sync::PlaceStore;

namespace {

struct Scratch : bench::TempFolder {
    Scratch() : TempFolder("rvh-sync-bench") {}
};

// Counts what passes to the place.
class Counting final : public PlaceStore {
public:
    explicit Counting(std::shared_ptr<PlaceStore> inner) : inner_(std::move(inner)) {}
    catalog_core::Result<std::optional<catalog_core::sync::Bytes>> get(std::string_view k) override { ++n; return inner_->get(k); }
    catalog_core::Result<void> put(std::string_view k, std::span<const std::byte> b) override { ++n; return inner_->put(k, b); }
    catalog_core::Result<std::vector<std::string>> list(std::string_view k) override { ++n; return inner_->list(k); }
    catalog_core::Result<bool> exists(std::string_view k) override { ++n; return inner_->exists(k); }
    catalog_core::Result<std::vector<std::string>> list_nested(std::string_view k) override { ++n; return inner_->list_nested(k); }
    catalog_core::Result<void> remove(std::string_view k) override { ++n; return inner_->remove(k); }
    std::atomic<long> n{0};

private:
    std::shared_ptr<PlaceStore> inner_;
};

// The shared generated library of that many top-level works copied to `folder` (the benchmark
// writes into it), else one generated there: 48 films for every 2 series.
void library_of(int top_level, const fs::path& folder) {
    const char* root = std::getenv("RVH_BENCH_LIBRARIES");
    const fs::path shared = fs::path(root && *root ? root : "/tmp/rvh-library-bench") / std::to_string(top_level) / "catalog.db";
    std::error_code ec;
    if (fs::is_regular_file(shared, ec)) {
        fs::create_directories(folder);
        fs::copy_file(shared, folder / "catalog.db", ec);
        if (ec) bench::generated::die("cannot copy " + shared.string() + ": " + ec.message());
        return;
    }
    if (!synthetic::generate_in_folder(folder, synthetic::scaled(top_level * 24 / 25)))
        bench::generated::die("the library was not generated");
}

// One library under `root` with the app's state and every command.
struct Device {
    reelhaven::dispatch::AppHandle app;
    reelhaven::dispatch::Dispatcher dispatcher{app, {1, 1}};
    std::shared_ptr<reelhaven::shell::AppState> state;

    explicit Device(const fs::path& root) {
        auto secrets = std::make_shared<reelhaven::shell::secrets::MemoryStore>();
        state = *reelhaven::shell::AppState::create({root / "settings.json", {root / "library"}, std::nullopt, {}, secrets});
        app.states().set(state);
        reelhaven::commands::register_catalog_commands(dispatcher);
    }

    void command(const std::string& name, const nlohmann::json& args) {
        std::promise<reelhaven::dispatch::Reply> reply;
        dispatcher.dispatch({name, args, reelhaven::dispatch::Responder(name, [&](auto r) { reply.set_value(std::move(r)); })});
        const auto done = reply.get_future().get();
        if (!done.ok) {
            std::fprintf(stderr, "%s failed: %s\n", name.c_str(), done.json.c_str());
            std::abort();
        }
    }
};

// One library that syncs to the place, its cached store swapped for a counting one.
struct Syncing {
    Scratch dir;
    std::unique_ptr<Device> device;
    std::shared_ptr<reelhaven::shell::AppState> state;
    std::shared_ptr<Counting> counting;
    double first_push_s = 0; // the create and the cycle that sends what it left

    Syncing(const nlohmann::json& place, const std::optional<std::string>& secret, int top_level = 0) {
        if (top_level > 0) library_of(top_level, dir.path / "library");
        device = std::make_unique<Device>(dir.path);
        state = device->state;
        auto& app = device->app;
        nlohmann::json args{{"place", place}};
        if (secret) args["secret"] = *secret;
        const auto started = std::chrono::steady_clock::now();
        device->command("sync_create", args);
        sc::run_cycle(app, *state, false); // the first cycle sends what the create left
        first_push_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const auto stored = *sc::status(*state).place;
        counting = std::make_shared<Counting>(*sc::open_store(*state, stored));
        *state->sync_store.lock() = reelhaven::shell::OpenSyncStore{catalog_core::sync::SyncPlace::serialize(stored), counting};
    }
};

void idle_cycles(benchmark::State& st, Syncing& s) {
    s.counting->n = 0;
    long cycles = 0;
    for (auto _ : st) {
        if (sc::run_cycle(s.device->app, *s.state, false)) st.SkipWithError("the cycle failed");
        ++cycles;
    }
    st.counters["requests_per_cycle"] = static_cast<double>(s.counting->n.load()) / static_cast<double>(cycles);
    // format.json and one head per device of the place: here the one device.
    st.counters["minimum"] = 2;
}

void BM_IdleCycleFolder(benchmark::State& st) {
    Scratch place;
    Syncing s({{"kind", "folder"}, {"path", (place.path / "place").string()}}, std::nullopt);
    idle_cycles(st, s);
}
BENCHMARK(BM_IdleCycleFolder)->Unit(benchmark::kMillisecond);

void BM_IdleCycleApache(benchmark::State& st) {
    Scratch server_dir;
    server_support::ApacheDav apache(server_dir.path);
    if (!apache.up()) {
        st.SkipWithError("apache2 with mod_dav did not start");
        return;
    }
    Syncing s({{"kind", "webdav"}, {"url", apache.url() + "/"}, {"user", "probe"}}, std::string("secret"));
    idle_cycles(st, s);
}
BENCHMARK(BM_IdleCycleApache)->Unit(benchmark::kMillisecond);

// Idle cycles of a large library: nothing new here or on the place. The anchor is sqlite3 counting
// the works, their editions' items and the stored unit states once, as the least a cycle that
// looked at the library would do. The place's creation, the first push, is printed beside sqlite3 dumping the library through gzip -6:
// every row read and compressed once.
void BM_IdleCycleGeneratedLibrary(benchmark::State& st) {
    Scratch place;
    Syncing s({{"kind", "folder"}, {"path", (place.path / "place").string()}}, std::nullopt, static_cast<int>(st.range(0)));
    sc::run_cycle(s.device->app, *s.state, false); // the images the generator names but never wrote are looked for once
    double ours = 0;
    long cycles = 0;
    for (auto _ : st) {
        ours += bench::seconds_of([&] {
            if (sc::run_cycle(s.device->app, *s.state, false)) st.SkipWithError("the cycle failed");
        });
        ++cycles;
    }
    const auto db = (s.dir.path / "library" / "catalog.db").string();
    const double theirs = bench::seconds_of([&] {
        bench::shell("sqlite3 '" + db +
                     "' 'SELECT count(*) FROM work; SELECT count(*) FROM edition_item; SELECT count(*) FROM sync_base;'"
                     " > /dev/null");
    });
    bench::report(st, ours / static_cast<double>(cycles), theirs);
    st.counters["top_level_works"] = static_cast<double>(st.range(0));
    st.counters["cycle_ms"] = 1000.0 * ours / static_cast<double>(cycles);
    st.counters["anchor_ms"] = 1000.0 * theirs;
    st.counters["first_push_s"] = s.first_push_s;
    st.counters["first_push_anchor_s"] = bench::seconds_of([&] {
        bench::shell("sqlite3 '" + db + "' .dump | gzip -6 > /dev/null");
    });
}

// `count` image files of their own bytes in the library's store, the artworks taking them in turn:
// an export carries the images its artworks name, which the generator never wrote.
void give_artworks_images(catalog_core::db::Database& d, const fs::path& library, int count) {
    std::vector<std::string> digests;
    for (int i = 0; i < count; ++i) {
        const std::string bytes = "image " + std::to_string(i) + std::string(1000, 'x');
        digests.push_back(catalog_core::media::sha256_hex(bytes));
        const auto path = *catalog_core::media::original_path(library, digests.back(), "jpg");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> ids;
    {
        auto s = *d.prepare("SELECT id FROM artwork ORDER BY id");
        while (*s.step()) ids.push_back(*s.text(0));
    }
    (void)d.exec("BEGIN");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto u = *d.prepare("UPDATE artwork SET sha256 = ?1, ext = 'jpg' WHERE id = ?2");
        (void)u.execute({digests[i % digests.size()], ids[i]});
    }
    (void)d.exec("COMMIT");
}

struct Imported {
    double seconds = 0;
    double peak_mb = 0;
};

// import_json of the same library: its export read into a new library folder, as the import
// command builds it before putting it in place. The export is made of a copy given the images its
// artworks name and the repairs a save would make of the generated rows.
Imported import_json_of(const fs::path& database, const fs::path& scratch) {
    const fs::path source = scratch / "source";
    fs::create_directories(source);
    bench::shell("sqlite3 '" + database.string() + "' \"VACUUM INTO '" + (source / "catalog.db").string() + "'\"");
    {
        auto d = *catalog_core::db::open(source / "catalog.db");
        if (!synthetic::make_saveable(d)) bench::generated::die("the copy was not made saveable");
        give_artworks_images(d, source, 64);
    }
    const fs::path archive = scratch / "export.zip";
    {
        auto catalog = catalog_core::Catalog::open(source);
        if (!catalog || !catalog_core::export_json::export_json(*catalog, source, archive))
            bench::generated::die("the library was not exported");
    }
    fs::remove_all(source);
    Imported out;
    bench::reset_peak();
    out.seconds = bench::seconds_of([&] {
        if (auto done = catalog_core::transfer::import_json_library(archive, scratch / "imported"); !done)
            bench::generated::die("import_json failed: " + done.error().message());
    });
    out.peak_mb = bench::peak_since_reset_mb();
    fs::remove_all(scratch / "imported");
    fs::remove(archive);
    return out;
}

constexpr double kJoinGoalRatio = 1.5; // against import_json of the same library
constexpr double kJoinGoalPeakMb = 600;

// An empty library joining the place that the first push of a generated library made: the join
// command, which reads the snapshot, replaces the catalogue and runs the first cycle. Its anchor is
// import_json of the same library, a library built from the same rows; sqlite3 loading the pushed
// library's dump into a new database (the same rows written once) is printed beside them. The
// times are printed per 1,000 top-level works as well, so that sizes compare.
void BM_JoinGeneratedLibrary(benchmark::State& st) {
    Scratch place;
    const nlohmann::json where{{"kind", "folder"}, {"path", (place.path / "place").string()}};
    const int top_level = static_cast<int>(st.range(0));
    Syncing s(where, std::nullopt, top_level);
    const auto source = (s.dir.path / "library" / "catalog.db").string();
    for (auto _ : st) {
        Scratch joining;
        Device joiner(joining.path);
        bench::reset_peak();
        const double ours = bench::seconds_of([&] { joiner.command("sync_join", {{"place", where}}); });
        const double peak = bench::peak_since_reset_mb();
        const auto loaded = (joining.path / "anchor.db").string();
        const double theirs = bench::seconds_of([&] { bench::shell("sqlite3 '" + source + "' .dump | sqlite3 '" + loaded + "'"); });
        Scratch importing;
        const auto imported = import_json_of(source, importing.path);
        bench::report(st, ours, imported.seconds);
        const double thousands = top_level / 1000.0;
        const double ratio = ours / imported.seconds;
        st.counters["top_level_works"] = top_level;
        st.counters["join_s"] = ours;
        st.counters["join_anchor_s"] = imported.seconds;
        st.counters["join_ratio"] = ratio;
        st.counters["goal_ratio"] = kJoinGoalRatio;
        st.counters["join_peak_mb"] = peak;
        st.counters["anchor_peak_mb"] = imported.peak_mb;
        st.counters["goal_peak_mb"] = kJoinGoalPeakMb;
        st.counters["dump_load_s"] = theirs;
        st.counters["join_s_per_1k"] = ours / thousands;
        st.counters["anchor_s_per_1k"] = imported.seconds / thousands;
        st.counters["first_push_s"] = s.first_push_s;
        std::printf("join of %d top-level works: %.1f s against import_json %.1f s: %.2fx, goal <= %.1fx%s; "
                    "peak %.0f MB against %.0f MB, goal <= %.0f MB%s; sqlite3 dump load %.1f s\n",
                    top_level, ours, imported.seconds, ratio, kJoinGoalRatio, ratio <= kJoinGoalRatio ? "" : " (missed)",
                    peak, imported.peak_mb, kJoinGoalPeakMb, peak <= kJoinGoalPeakMb ? "" : " (missed)", theirs);
    }
}

void BM_StatusBuild(benchmark::State& st) {
    Scratch place;
    Syncing s({{"kind", "folder"}, {"path", (place.path / "place").string()}}, std::nullopt);
    for (auto _ : st) benchmark::DoNotOptimize(sc::status(*s.state));
}
BENCHMARK(BM_StatusBuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    for (const int size : bench::generated::sizes("5000,50000"))
        benchmark::RegisterBenchmark("BM_IdleCycleGeneratedLibrary", BM_IdleCycleGeneratedLibrary)
            ->Arg(size)
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    for (const int size : bench::generated::sizes("5000,50000"))
        benchmark::RegisterBenchmark("BM_JoinGeneratedLibrary", BM_JoinGeneratedLibrary)
            ->Arg(size)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
