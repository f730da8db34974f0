// What the JSON export leaves behind, through the dispatcher as the page sends it: the resident
// memory after each of four export_json runs on the generated library (RVH_BENCH_FILMS films,
// 48,000 by default), once each job has given its memory back, against where it started. The
// program's own allocator set-up is made first, as at its start.
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/shell/memory.hpp"
#include "reelhaven/shell/state.hpp"
#include "synthetic_library.hpp"

namespace {

using namespace reelhaven;
namespace fs = std::filesystem;
using bench::die;
using nlohmann::json;

double resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

struct Fixture {
    bench::TempFolder root{"rvh-export-memory-bench"};
    std::shared_ptr<shell::AppState> state;
    dispatch::AppHandle app;
    std::unique_ptr<dispatch::Dispatcher> dispatcher;

    Fixture() {
        shell::memory::limit_arenas();
        spdlog::set_level(spdlog::level::warn);
        const fs::path library = root.path / "Films";
        const char* films = std::getenv("RVH_BENCH_FILMS");
        bench::need(synthetic::generate_in_folder(library, synthetic::scaled(films ? std::atoi(films) : 48'000)),
                    "generate");
        shell::StateInputs in{root.path / "settings.json", {library, {}}, std::nullopt, {},
                              std::make_shared<shell::secrets::MemoryStore>(), {}, std::nullopt};
        state = bench::need(shell::AppState::create(std::move(in)), "state");
        app.states().set(state);
        dispatcher = std::make_unique<dispatch::Dispatcher>(app);
        commands::register_catalog_commands(*dispatcher);
        // What the generation freed is not the export's.
        shell::memory::give_back();
    }
    ~Fixture() { dispatcher->shutdown(); }

    void call(const std::string& name, const json& args) {
        std::promise<dispatch::Reply> reply;
        auto answered = reply.get_future();
        dispatcher->dispatch({name, args, dispatch::Responder(name, [&](dispatch::Reply r) { reply.set_value(std::move(r)); })});
        auto r = answered.get();
        if (!r.ok) die(name + ": " + r.json);
    }
};

void BM_ResidentAfterFourExports(benchmark::State& state) {
    static Fixture f;
    for (auto _ : state) {
        const double start = resident_mb();
        for (int i = 0; i < 4; ++i) {
            f.call("export_json", {{"path", (f.root.path / "export.zip").string()}});
            // The answer arrives before its job has given the memory back.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            state.counters["rss_after_" + std::to_string(i + 1) + "_mb"] = resident_mb();
        }
        state.counters["start_rss_mb"] = start;
        state.counters["growth_mb"] = resident_mb() - start;
        state.counters["peak_rss_mb"] = bench::peak_mb();
    }
}
BENCHMARK(BM_ResidentAfterFourExports)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
