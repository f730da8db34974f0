// The extension host: a plug-in inserting rows through "rvh_db_execute" in preparation mode against
// the sqlite3 tool inserting the same rows in one transaction with the journal off, and the round
// trip of an empty call.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_plugin.wasm.h"
#include "extension_host/host.hpp"
#include "extension_host/package.hpp"

using namespace extension_host;
namespace fs = std::filesystem;

namespace {

constexpr long kRows = 1000000;

// The names in "provides" are the ones the code below passes to call().
const std::string kManifest =
    R"({"id":"bench","name":"Bench","version":"1","api":1,"description":{"en":"b"},"provides":["empty","insert","compose"],"storage":true})";

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The name depends only on the process id, so a second call returns the same folder, emptied.
// Whatever an earlier caller kept there is gone.
fs::path scratch() {
    fs::path p = fs::temp_directory_path() / ("rvh-extension-bench-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::shared_ptr<Extension> bench_extension(const fs::path& dir) {
    Manifest m = package::parse_manifest(kManifest).value();
    return std::make_shared<Extension>(std::move(m), false, Bytes(bench_plugin_wasm, bench_plugin_wasm + bench_plugin_wasm_len),
                                       dir, PluginConfig{}, TextMap{}, std::nullopt);
}

// Seconds of the export `name` with the row count as input.
double plugin_rows(const fs::path& dir, const char* name) {
    auto ext = bench_extension(dir / "plugin");
    // The instance is started with a pointer to this context, so it is declared first and
    // therefore destroyed after the instance.
    PrepareContext prep{std::make_shared<ExtensionStorage>(dir / "plugin" / "data" / "storage.next.db", true), {}};
    auto inst = ext->start(&prep);
    if (!inst) {
        std::fprintf(stderr, "%s\n", inst.error().c_str());
        std::exit(1);
    }
    // The plug-in receives the row count as decimal text, here the seven characters "1000000".
    const std::string n = std::to_string(kRows);
    // The clock starts once the instance is running, so loading the module and opening its storage
    // are not counted.
    const auto t = std::chrono::steady_clock::now();
    auto out = (*inst)->call(name, Bytes(n.begin(), n.end()));
    const double s = seconds_since(t);
    if (!out) {
        std::fprintf(stderr, "%s\n", out.error().c_str());
        std::exit(1);
    }
    return s;
}

double cli_insert(const fs::path& dir) {
    const fs::path script = dir / "insert.sql";
    {
        // The inner block closes the stream, which flushes the script to disk before the child
        // process reads it.
        std::ofstream sql(script);
        sql << "PRAGMA journal_mode = OFF;\nPRAGMA synchronous = OFF;\nCREATE TABLE t(i INTEGER, name TEXT);\nBEGIN;\n";
        for (long i = 1; i <= kRows; ++i) sql << "INSERT INTO t VALUES (" << i << ", 'title " << i << "');\n";
        sql << "COMMIT;\n";
    }
    const std::string db = (dir / "cli.db").string();
    const auto t = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child puts the script on standard input and drops the output before it becomes sqlite3.
    // If the program cannot be started, _exit(127) ends the child without running the parent's
    // exit handlers, and the status check below reports it.
    if (pid == 0) {
        std::freopen(script.c_str(), "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        ::execlp("sqlite3", "sqlite3", db.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This time includes starting the process and parsing the SQL text.
    const double s = seconds_since(t);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "sqlite3 failed\n");
        std::exit(1);
    }
    return s;
}

void BM_EmptyCall(benchmark::State& state) {
    const fs::path dir = scratch();
    auto ext = bench_extension(dir);
    // One instance serves every iteration, so its start is not part of the round trip measured.
    auto inst = ext->start();
    if (!inst) {
        state.SkipWithError(inst.error().c_str());
        return;
    }
    const Bytes input;
    for (auto _ : state) benchmark::DoNotOptimize((*inst)->call("empty", input));
    fs::remove_all(dir);
}
BENCHMARK(BM_EmptyCall);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fs::path dir = scratch();
    const double plugin = plugin_rows(dir, "insert");
    // This run has a folder, and so a storage file, of its own. If insert takes 3 s and compose 1
    // s, about 2 s went on the calls into the host.
    const double compose = plugin_rows(dir / "compose", "compose");
    const double cli = cli_insert(dir);
    std::printf("plug-in through rvh_db_execute: %ld rows in %.3f s, %.0f rows/s\n", kRows, plugin, kRows / plugin);
    std::printf("  of which the plug-in building its payloads: %.3f s\n", compose);
    std::printf("sqlite3 tool, one transaction:  %ld rows in %.3f s, %.0f rows/s\n", kRows, cli, kRows / cli);
    std::printf("plug-in time / sqlite3 time: %.2f\n", plugin / cli);
    // The folder is finished with before the registered benchmarks run, because BM_EmptyCall asks
    // scratch() for the same path and empties it.
    fs::remove_all(dir);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
