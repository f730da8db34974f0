// The source commands' fixed costs: sources_list with 0, 1 and 3 sources that prepare data (µs per
// call; each asks its "status"), and a source_merge of a 300-credit details answer, its conversion
// into the catalogue's record followed by the merge, against the merge alone (ms per call); and the
// same merge end to end through the fixture source extension (the source opened, its details call
// interpreted, the answer read and converted, then merged) beside the merge of that answer alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog_core/integrations/source/three_way_merge.hpp"
#include "extension_state.hpp"
#include "prepare_plugin.wasm.h"
#include "reelhaven/commands/extensions.hpp"
#include "reelhaven/shell/extensions.hpp"
#include "reelhaven/shell/state.hpp"
#include "reelhaven/sources/extension_source.hpp"

namespace fs = std::filesystem;
namespace eh = extension_host;
namespace ec = reelhaven::commands::extension_commands;
using namespace catalog_core;

namespace {

// The id is pasted between two raw strings without JSON escaping, so it must not contain quotes or
// backslashes. state_with passes this function on as the maker of manifests.
std::string manifest(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"Films","version":"1","api":1,"description":{"en":"Films"},"hosts":[],
 "provides":["prepare","status","check","search","details"],"storage":true,
 "source":{"name":"Film source","attribution":{"en":"Data"}}})";
}

fs::path scratch(const std::string& name) { return bench::extensions::scratch("sources", name); }

std::shared_ptr<reelhaven::shell::AppState> state_with(const fs::path& dir, int count) {
    return bench::extensions::state_with(dir, count, bench::extensions::bytes_of(prepare_plugin_wasm, prepare_plugin_wasm_len),
                                         manifest);
}

// What the sources_list body does.
void BM_SourcesList(benchmark::State& s) {
    // The count is part of the directory name, so the cases with 0, 1 and 3 sources don't find
    // each other's extensions.
    const fs::path dir = scratch("list-" + std::to_string(s.range(0)));
    // The state is opened before the loop, which leaves only the listing and its JSON in the
    // measured time.
    auto state = state_with(dir, static_cast<int>(s.range(0)));
    for (auto _ : s) benchmark::DoNotOptimize(ec::sources_json(ec::list_sources(*state)));
    fs::remove_all(dir);
}
// The case without sources gives the fixed cost of the call; what the other two add to it is the
// cost of the sources.
BENCHMARK(BM_SourcesList)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// A details answer built in memory, so the conversion can be measured without running an
// extension.
eh::WorkDetails answer() {
    eh::WorkDetails d;
    d.id = "603";
    d.original_title = "The Matrix";
    d.year = 1999;
    d.overview = "A hacker learns the truth.";
    // Each tenth credit is a director, which makes 30 directors and 270 cast.
    for (int i = 0; i < 300; ++i)
        d.credits.push_back({"p" + std::to_string(i), "Person " + std::to_string(i), i % 10 ? "cast" : "director",
                             "Character " + std::to_string(i)});
    // The host of these addresses is the one both benchmarks below give their ExtensionSource;
    // change them together.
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

// All four merge benchmarks share this catalogue and draft, made on first use and never freed.
// Their times are comparable because the catalogue side is the same.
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

// The conversion runs inside the loop and its result goes straight into the merge. Subtracting the
// time of BM_SourceMergeAlone leaves the cost of the conversion.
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
    // Converted once before the loop and passed by name each time, so the same record serves every
    // iteration.
    const auto fetched = source.convert(answer());
    for (auto _ : s) {
        auto r = m.catalog.source_merge(m.draft, fetched, kOptions);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SourceMergeAlone)->Unit(benchmark::kMillisecond);

// Binary mode matters because the WebAssembly module is read through here too, and its bytes must
// arrive unchanged. An unreadable path ends the program, as no fixture benchmark could run without
// the file.
std::string file_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixture source installed from the build tree, with its key.
std::shared_ptr<reelhaven::shell::AppState> fixture_state(const fs::path& dir) {
    bench::extensions::install(dir, "fixture-source", file_text(RVH_FIXTURE_SOURCE_MANIFEST),
                               file_text(RVH_FIXTURE_SOURCE_WASM));
    // The key goes into a store in memory, so the run leaves the user's own secrets alone. It is
    // set before the store is moved into the state, because the local pointer is empty after that.
    auto secrets = std::make_shared<reelhaven::shell::secrets::MemoryStore>();
    if (!reelhaven::shell::secrets::set(*secrets, reelhaven::shell::extensions::secret_account("fixture-source", "key"),
                                        "bench-key"))
        std::abort();
    return bench::extensions::open_state(dir, std::move(secrets));
}

// Its film of 300 credits: 9 of the crew, then 291 actors.
constexpr std::string_view kLongFilm = "fx-long";

// The source is opened anew on each call, so a loop around this function pays for opening as well
// as for the details call.
Result<FetchedWork> fetch_long(reelhaven::shell::AppState& state) {
    auto source = reelhaven::sources::ExtensionSource::open(state, "fixture-source");
    if (!source) return fail(source_failed("the fixture source is not installed"));
    return (*source)->details(kLongFilm, ImportKind::Movie, kOptions);
}

void BM_SourceMergeThroughExtension(benchmark::State& s) {
    const fs::path dir = scratch("fixture-end-to-end");
    auto state = fixture_state(dir);
    auto& m = merge_setup();
    for (auto _ : s) {
        auto fetched = fetch_long(*state);
        // A film with another number of credits would make the time incomparable with the other
        // merges, so the run is reported as an error instead.
        if (!fetched || fetched->work.credits.size() != 300) {
            s.SkipWithError(fetched ? "not 300 credits" : fetched.error().message().c_str());
            // Leaving by break, not return, still reaches the removal of the scratch directory.
            break;
        }
        // The answer is fetched afresh in each iteration, so it can be moved into the merge.
        auto r = m.catalog.source_merge(m.draft, std::move(*fetched), kOptions);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_SourceMergeThroughExtension)->Unit(benchmark::kMillisecond);

void BM_SourceMergeOfExtensionAnswerAlone(benchmark::State& s) {
    const fs::path dir = scratch("fixture-alone");
    auto state = fixture_state(dir);
    auto& m = merge_setup();
    // Fetched before the loop, which keeps the extension's work out of the time. The gap to
    // BM_SourceMergeThroughExtension is therefore opening, interpreting and converting.
    auto fetched = fetch_long(*state);
    if (!fetched || fetched->work.credits.size() != 300) {
        s.SkipWithError(fetched ? "not 300 credits" : fetched.error().message().c_str());
        return;
    }
    for (auto _ : s) {
        // Passed without a move, since the next iteration needs the same answer again.
        auto r = m.catalog.source_merge(m.draft, *fetched, kOptions);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_SourceMergeOfExtensionAnswerAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
