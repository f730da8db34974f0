// What an import preview holds, through the dispatcher as the page sends it: the peak resident
// memory of one import_sheet_preview of a 200,000-row CSV file, and the resident memory after 20
// of them (each on whichever pool thread takes it) against where it started. The program's own
// allocator set-up is made first, as at its start.
#include <cstdlib>
#include <future>
#include <thread>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/db/open.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/shell/memory.hpp"
#include "reelhaven/shell/state.hpp"

namespace {

using namespace reelhaven;
namespace fs = std::filesystem;
using bench::die;
using nlohmann::json;

constexpr int kRows = 200'000;
// RVH_BENCH_PREVIEWS for fewer on a busy machine.
int previews() {
    // Unset gives 20. atoi turns text that is not a number into 0, and max lifts 0 and negatives
    // to 1, so at least one preview runs.
    const char* n = std::getenv("RVH_BENCH_PREVIEWS");
    return n ? std::max(1, std::atoi(n)) : 20;
}

// Scans the kernel's status text for the VmRSS line. substr(6) drops the six characters of the
// label, stod skips the blanks and stops at the unit, and the kB figure is divided by 1024: 204800
// kB gives 200.
double resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    // Reached when the status file cannot be opened or has no such line; the -1 then enters the
    // counters like a reading.
    return -1;
}

struct Fixture {
    fs::path root;
    fs::path csv;
    std::shared_ptr<shell::AppState> state;
    dispatch::AppHandle app;
    std::unique_ptr<dispatch::Dispatcher> dispatcher;

    // Built on the first call and kept until the program exits, so both benchmarks share one
    // library, one CSV file and one dispatcher. They call it ahead of the timed loop, which keeps
    // the building out of the measurement.
    static Fixture& get() {
        static Fixture f;
        return f;
    }

    json call(const std::string& name, const json& args) {
        std::promise<dispatch::Reply> reply;
        auto answered = reply.get_future();
        dispatcher->dispatch({name, args, dispatch::Responder(name, [&](dispatch::Reply r) { reply.set_value(std::move(r)); })});
        // Blocks until the reply comes, so each preview is answered before the next is sent.
        auto r = answered.get();
        if (!r.ok) die(name + ": " + r.json);
        return json::parse(r.json);
    }

    json preview() {
        // The columns stand in the order of the CSV header written by the constructor; change the
        // two together.
        const json settings = {{"columns", {"title", "year", "medium", "genres", "notes"}},
                               {"dateOrder", "day_first"},
                               {"currency", "EUR"},
                               {"medium", "DVD"},
                               {"ownership", "owned"},
                               {"titleLanguage", "en"}};
        return call("import_sheet_preview", {{"path", csv.string()}, {"settings", settings}});
    }

private:
    Fixture() {
        shell::memory::limit_arenas();
        spdlog::set_level(spdlog::level::warn);
        std::string pattern = (fs::temp_directory_path() / "rvh-import-memory-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, hence the writable string rather than a constant.
        root = ::mkdtemp(pattern.data());
        const fs::path library = root / "Films";
        fs::create_directories(library);
        // The handle lives only as long as this if statement, so it is gone before AppState is
        // created on the same library.
        if (auto d = catalog_core::db::open(library / "catalog.db"); !d) die(d.error().message());
        csv = root / "collection.csv";
        {
            // The enclosing block closes the stream, so the whole file is on hand before a preview
            // reads it.
            std::ofstream out(csv, std::ios::binary);
            out << "Title,Year,Medium,Genres,Notes\n";
            // Row 200 reads: edition 4, year 1950, Blu-ray, Genre 0, shelf 0. The quotes keep the
            // comma in "Drama, Genre 0" inside one field.
            for (int i = 0; i < kRows; ++i)
                out << fmt::format("\"Film number {} — édition {}\",{},{},\"Drama, Genre {}\",Bought in a shop, kept on shelf {}\n",
                                   i, i % 7, 1930 + i % 90, i % 3 ? "Blu-ray" : "DVD", i % 20, i % 40);
        }
        shell::StateInputs in{root / "settings.json", {library, {}}, std::nullopt, {},
                              std::make_shared<shell::secrets::MemoryStore>(), {}, std::nullopt};
        auto created = shell::AppState::create(std::move(in));
        if (!created) die(created.error().message());
        state = *created;
        app.states().set(state);
        dispatcher = std::make_unique<dispatch::Dispatcher>(app);
        commands::register_catalog_commands(*dispatcher);
    }
    // The dispatcher is shut down before the folder its jobs work on is removed. With the error
    // code, a failed removal is ignored instead of throwing from a destructor.
    ~Fixture() {
        dispatcher->shutdown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_PreviewOf200000CsvRows(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        const double start = resident_mb();
        bench::reset_peak();
        const auto answer = f.preview();
        state.counters["peak_rss_mb"] = bench::peak_since_reset_mb();
        state.counters["peak_above_start_mb"] = bench::peak_since_reset_mb() - start;
        state.counters["rows"] = answer.value("rows", 0);
        // Millions of bytes here, while resident_mb counts in units of 1024 kB.
        state.counters["csv_mb"] = static_cast<double>(fs::file_size(f.csv)) / 1e6;
    }
}
BENCHMARK(BM_PreviewOf200000CsvRows)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ResidentAfter20Previews(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        const double start = resident_mb();
        double highest = 0;
        bench::reset_peak();
        // Read once, so the loop and the "previews" counter agree.
        const int count = previews();
        for (int i = 0; i < count; ++i) {
            f.preview();
            highest = std::max(highest, resident_mb());
        }
        // The answer arrives before its job has given the memory back.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.counters["start_rss_mb"] = start;
        state.counters["end_rss_mb"] = resident_mb();
        // A fresh reading, so it can differ slightly from end_rss_mb minus start_rss_mb.
        state.counters["growth_mb"] = resident_mb() - start;
        state.counters["highest_between_mb"] = highest;
        state.counters["peak_rss_mb"] = bench::peak_since_reset_mb();
        state.counters["previews"] = count;
    }
}
BENCHMARK(BM_ResidentAfter20Previews)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
