// The extension commands the page calls at start and after every change: the list of extensions
// and the list of sources with 0, 1 and 20 installed extensions (µs per call); and one data
// preparation of 100,000 rows through the test plug-in against the sqlite3 tool inserting the same
// rows in one transaction with the journal off (the ratio of the two).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "extension_host/prepare.hpp"
#include "extension_state.hpp"
#include "prepare_plugin.wasm.h"
#include "reelhaven/commands/extensions.hpp"
#include "reelhaven/shell/state.hpp"

namespace fs = std::filesystem;
namespace eh = extension_host;
namespace ec = reelhaven::commands::extension_commands;

namespace {

// Both sides of the ratio depend on this count: the plug-in's result must report exactly this many
// items and the sqlite3 script inserts as many rows.
constexpr long kRows = 100000;

// The id goes into the JSON as it stands, so it must hold nothing that needs escaping; state_with
// passes plain ids such as "films-0".
std::string manifest(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"Films","version":"1","api":1,"description":{"en":"Films"},"hosts":[],
 "provides":["prepare","status","check","search","details"],"storage":true,
 "settings":[{"key":"token","kind":"secret","label":{"en":"Token"},"optional":true},
  {"key":"mode","kind":"choice","label":{"en":"Mode"},"options":[{"value":"ok","label":{}},{"value":"large","label":{}}],"default":"ok"}],
 "source":{"name":"Film source","attribution":{"en":"Data"}}})";
}

fs::path scratch(const std::string& name) { return bench::extensions::scratch("extension-commands", name); }

// A state whose extensions folder holds `count` installed extensions.
std::shared_ptr<reelhaven::shell::AppState> state_with(const fs::path& dir, int count) {
    return bench::extensions::state_with(dir, count, bench::extensions::bytes_of(prepare_plugin_wasm, prepare_plugin_wasm_len),
                                         manifest);
}

void BM_ExtensionsList(benchmark::State& s) {
    // The count is part of the folder's name, as in "list-20", so the registered sizes do not
    // share a folder. scratch() also empties it, since the library may call this function several
    // times while it settles the iteration count.
    const fs::path dir = scratch("list-" + std::to_string(s.range(0)));
    auto state = state_with(dir, static_cast<int>(s.range(0)));
    for (auto _ : s) benchmark::DoNotOptimize(ec::list_extensions(*state));
    fs::remove_all(dir);
}
// With 0 extensions the figure is the fixed cost of a call; the gap between 1 and 20 shows what 19
// more extensions add.
BENCHMARK(BM_ExtensionsList)->Arg(0)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// Each source that prepares data answers its "status" on every call (its instance is kept).
void BM_ListSources(benchmark::State& s) {
    const fs::path dir = scratch("sources-" + std::to_string(s.range(0)));
    auto state = state_with(dir, static_cast<int>(s.range(0)));
    for (auto _ : s) benchmark::DoNotOptimize(ec::list_sources(*state));
    fs::remove_all(dir);
}
BENCHMARK(BM_ListSources)->Arg(0)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double cli_insert(const fs::path& dir) {
    const fs::path script = dir / "insert.sql";
    {
        // The inner block closes the stream, so the whole script is in the file before the child
        // reads it.
        std::ofstream sql(script);
        sql << "PRAGMA journal_mode = OFF;\nPRAGMA synchronous = OFF;\nCREATE TABLE films(i INTEGER, request TEXT);\nBEGIN;\n";
        for (long i = 1; i <= kRows; ++i) sql << "INSERT INTO films VALUES (" << i << ", 'film');\n";
        sql << "COMMIT;\n";
    }
    const std::string db = (dir / "cli.db").string();
    // Writing the script is left out of the time; starting the process, parsing the SQL and
    // inserting are in it.
    const auto t = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The script becomes the child's standard input. If execlp cannot start the program it
        // returns, and _exit(127) ends the child without running the exit handlers copied from the
        // parent; the status test below then reports the failure.
        std::freopen(script.c_str(), "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        ::execlp("sqlite3", "sqlite3", db.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sqlite3 failed\n");
        std::exit(1);
    }
    return seconds_since(t);
}

void BM_Preparation100k(benchmark::State& s) {
    const fs::path dir = scratch("prepare");
    auto state = state_with(dir, 1);
    auto& host = *state->extension_host();
    (void)host.set_settings("films-0", {{"mode", "large"}});
    // Declared outside the loop because the counters are set after it. If the preparation fails,
    // cli is still 0, which the ratio checks before dividing.
    double plugin = 0, cli = 0;
    for (auto _ : s) {
        const auto t = std::chrono::steady_clock::now();
        auto done = eh::preparation::run(host, "films-0", {{"en-US"}, 0, "en"}, {}, {});
        plugin = seconds_since(t);
        // Comparing with a filled optional makes a missing count fail just as a wrong one does.
        if (!done || done->items != std::optional<std::uint64_t>(kRows)) {
            s.SkipWithError(done ? "wrong count" : done.error().message().c_str());
            break;
        }
        // The script's CREATE TABLE would fail on a database that already holds the table.
        fs::remove(dir / "cli.db");
        cli = cli_insert(dir);
        // UseManualTime makes this the reported time, so the sqlite3 run appears in the counters
        // alone.
        s.SetIterationTime(plugin);
    }
    s.counters["plugin_s"] = plugin;
    s.counters["sqlite3_s"] = cli;
    s.counters["ratio"] = cli > 0 ? plugin / cli : 0;
    fs::remove_all(dir);
}
BENCHMARK(BM_Preparation100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
