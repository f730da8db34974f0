// The plug-in runtime: what the time checks cost, how long loading takes beside wasm-interp, and
// interpreted against native speed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "compute.wasm.h"
#include "extension_host/package.hpp"
#include "extension_host/runtime.hpp"

using namespace extension_host;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kIterations = 1000000;

Bytes compute_module() { return Bytes(compute_wasm, compute_wasm + compute_wasm_len); }

std::uint64_t squares_native(std::uint32_t n) {
    std::uint64_t s = 0;
    for (volatile std::uint32_t i = 0; i < n; i = i + 1) s += (i * i) % 7919u;
    return s;
}

void leb(Bytes& out, std::uint64_t v) {
    do {
        std::uint8_t b = v & 0x7f;
        v >>= 7;
        out.push_back(static_cast<std::uint8_t>(b | (v ? 0x80 : 0)));
    } while (v);
}

void section(Bytes& out, std::uint8_t id, const Bytes& body) {
    out.push_back(id);
    leb(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

// A valid module of about `target` bytes: many small functions with a loop each.
Bytes synthetic_module(std::size_t target) {
    // (param i32) (result i32): loop, local.get 0, i32.const 3, i32.mul, local.set 0, end, local.get 0
    const Bytes body = {0x00, 0x03, 0x40, 0x20, 0x00, 0x41, 0x03, 0x6c, 0x21, 0x00, 0x0b, 0x20, 0x00, 0x0b};
    const std::size_t count = target / (body.size() + 2);
    Bytes m = {0x00, 'a', 's', 'm', 0x01, 0x00, 0x00, 0x00};
    section(m, 1, {0x01, 0x60, 0x01, 0x7f, 0x01, 0x7f});
    Bytes funcs;
    leb(funcs, count);
    for (std::size_t i = 0; i < count; ++i) funcs.push_back(0x00);
    section(m, 3, funcs);
    section(m, 5, {0x01, 0x00, 0x01});
    section(m, 7, {0x01, 0x06, 'm', 'e', 'm', 'o', 'r', 'y', 0x02, 0x00});
    Bytes code;
    leb(code, count);
    for (std::size_t i = 0; i < count; ++i) {
        leb(code, body.size());
        code.insert(code.end(), body.begin(), body.end());
    }
    section(m, 10, code);
    return m;
}

void BM_ComputeWithChecks(benchmark::State& state) {
    ModuleSpec spec;
    spec.module = compute_module();
    spec.time_limit = std::chrono::seconds(60);
    auto inst = Instance::create(std::move(spec));
    if (!inst) return state.SkipWithError(inst.error().c_str());
    for (auto _ : state) benchmark::DoNotOptimize((*inst)->invoke("squares", {kIterations}));
}

void BM_ComputeWithoutChecks(benchmark::State& state) {
    const Bytes module = compute_module();
    for (auto _ : state) benchmark::DoNotOptimize(invoke_unchecked(module, "squares", {kIterations}));
}

void BM_ComputeNative(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(squares_native(kIterations));
}

void BM_Load(benchmark::State& state) {
    const Bytes module = synthetic_module(static_cast<std::size_t>(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        ModuleSpec spec;
        spec.module = module;
        bench::reset_peak();
        const double before = bench::peak_since_reset_mb();
        auto inst = Instance::create(std::move(spec));
        if (!inst) return state.SkipWithError(inst.error().c_str());
        peak = std::max(peak, bench::peak_since_reset_mb() - before);
    }
    state.counters["module_bytes"] = static_cast<double>(module.size());
    // What the load takes beyond the module's own bytes: the largest module a package may hold
    // must load within an extension's memory limit (256 MiB).
    state.counters["load_peak_mb"] = peak;
}

// wasm-interp reading, validating and instantiating the same module, less an empty module's run.
void BM_LoadWasmInterp(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("rvh-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const char* name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                          static_cast<std::streamsize>(b.size()));
        return (dir / name).string();
    };
    const std::string big = write("module.wasm", synthetic_module(static_cast<std::size_t>(state.range(0))));
    const std::string empty = write("empty.wasm", synthetic_module(0));
    auto run = [](const std::string& file) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(("wasm-interp " + file + " >/dev/null 2>&1").c_str()) != 0) return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        const double base = run(empty), t = run(big);
        if (t < 0 || base < 0) {
            state.SkipWithError("wasm-interp failed");
            break;
        }
        state.SetIterationTime(std::max(t - base, 1e-9));
    }
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ComputeWithChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeWithoutChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(110 * 1024)->Arg(package::kWasmLimit)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWasmInterp)->Arg(110 * 1024)->Arg(16 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
