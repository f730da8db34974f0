// The source commands' fixed costs: sources_list with 0, 1 and 3 sources that prepare data (µs per
// call; each asks its "status"), and a source_merge of a 300-credit details answer, its conversion
// into the catalogue's record followed by the merge, against the merge alone (ms per call).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog_core/integrations/source/three_way_merge.hpp"
#include "prepare_plugin.wasm.h"
#include "reelhaven/commands/extensions.hpp"
#include "reelhaven/shell/state.hpp"
#include "reelhaven/sources/extension_source.hpp"

namespace fs = std::filesystem;
namespace eh = extension_host;
namespace ec = reelhaven::commands::extension_commands;
using namespace catalog_core;

namespace {

std::string manifest(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"Films","version":"1","api":1,"description":{"en":"Films"},"hosts":[],
 "provides":["prepare","status","check","search","details"],"storage":true,
 "source":{"name":"Film source","attribution":{"en":"Data"}}})";
}

fs::path scratch(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("rvh-sources-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::shared_ptr<reelhaven::shell::AppState> state_with(const fs::path& dir, int count) {
    for (int i = 0; i < count; ++i) {
        const fs::path e = dir / "extensions" / ("films-" + std::to_string(i));
        fs::create_directories(e);
        std::ofstream(e / "manifest.json") << manifest("films-" + std::to_string(i));
        std::ofstream(e / "extension.wasm", std::ios::binary)
            .write(reinterpret_cast<const char*>(prepare_plugin_wasm), prepare_plugin_wasm_len);
    }
    reelhaven::shell::StateInputs in{dir / "settings.json", {dir / "library"}, std::nullopt, {},
                                     std::make_shared<reelhaven::shell::secrets::MemoryStore>(), {},
                                     std::vector<eh::BuiltInPackage>{}};
    auto state = reelhaven::shell::AppState::create(std::move(in));
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().message().c_str());
        std::exit(1);
    }
    return *state;
}

// What the sources_list body does.
void BM_SourcesList(benchmark::State& s) {
    const fs::path dir = scratch("list-" + std::to_string(s.range(0)));
    auto state = state_with(dir, static_cast<int>(s.range(0)));
    for (auto _ : s) benchmark::DoNotOptimize(ec::sources_json(ec::list_sources(*state)));
    fs::remove_all(dir);
}
BENCHMARK(BM_SourcesList)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

eh::WorkDetails answer() {
    eh::WorkDetails d;
    d.id = "603";
    d.original_title = "The Matrix";
    d.year = 1999;
    d.overview = "A hacker learns the truth.";
    for (int i = 0; i < 300; ++i)
        d.credits.push_back({"p" + std::to_string(i), "Person " + std::to_string(i), i % 10 ? "cast" : "director",
                             "Character " + std::to_string(i)});
    for (int i = 0; i < 20; ++i)
        d.images.posters.push_back({"/p" + std::to_string(i) + ".jpg",
                                    "https://img.fixture.test/p" + std::to_string(i) + ".jpg", "en", 500, 750});
    d.fields = {ImportField::OriginalTitle, ImportField::Year, ImportField::Overview, ImportField::Credits};
    return d;
}

struct Merge {
    Catalog catalog;
    Work draft;
};

Merge& merge_setup() {
    static Merge* m = [] {
        auto c = Catalog::open_in_memory();
        auto draft = Work::with_title("Matrix");
        if (!c || !draft) std::abort();
        return new Merge{std::move(*c), std::move(*draft)};
    }();
    return *m;
}

const ImportOptions kOptions{std::nullopt, "en-US", {{"fr", "FR"}}};

void BM_SourceMergeWithConversion(benchmark::State& s) {
    auto& m = merge_setup();
    reelhaven::sources::ExtensionSource source({"org.fixture", {}, {"img.fixture.test"}, std::nullopt}, "en", nullptr);
    const auto details = answer();
    for (auto _ : s) {
        auto r = m.catalog.source_merge(m.draft, source.convert(details), kOptions);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SourceMergeWithConversion)->Unit(benchmark::kMillisecond);

void BM_SourceMergeAlone(benchmark::State& s) {
    auto& m = merge_setup();
    reelhaven::sources::ExtensionSource source({"org.fixture", {}, {"img.fixture.test"}, std::nullopt}, "en", nullptr);
    const auto fetched = source.convert(answer());
    for (auto _ : s) {
        auto r = m.catalog.source_merge(m.draft, fetched, kOptions);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SourceMergeAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
