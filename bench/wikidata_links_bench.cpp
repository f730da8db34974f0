// The built-in Wikidata extension: one `links` call on an entity of about 2 MB, interpreted in the
// plug-in runtime against links.cpp built natively, and the cost of one work's lookup (search and
// entity) against the fake API. The interpreted calls include the TLS transfers over loopback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "extension_host/host.hpp"
#include "fake_wikidata.hpp"
#include "rvh_guest.hpp"

extern "C" std::int32_t rvh_export_links();

using namespace extension_host;

namespace {

wikidata_test::FakeWikidata& fake() {
    static wikidata_test::FakeWikidata api;
    return api;
}

std::unique_ptr<ExtensionHost> host() {
    return ExtensionHost::load(std::nullopt, {{"user_agent", "Reelhaven/bench"}}, wikidata_test::built_ins_for(fake()),
                               nullptr);
}

const LinksRequest kBig{ImportKind::Movie, {{"wikidata", "Q4"}}};

std::string big_body() {
    std::string out;
    const std::string script = "python3 -c \"import sys; sys.argv=['x']; exec(open('" RVH_WIKIDATA_SERVER
                               "').read().split('def main')[0]); sys.stdout.write(BIG.decode())\"";
    FILE* p = ::popen(script.c_str(), "r");
    char buf[65536];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Both in one run, so that the ratio is of one machine state: one interpreted call, the native
// mean of five.
void BigEntity(benchmark::State& state) {
    auto h = host();
    const std::string body = big_body();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto r = h->call_links("wikidata", kBig);
        const double interpreted = ms_since(start);
        if (!r) state.SkipWithError(r.error().message().c_str());
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < 5; ++i) {
            rvh::fake::reset();
            auto& s = rvh::fake::state();
            s.input = R"({"kind":"movie","ids":[{"provider":"wikidata","value":"Q4"}]})";
            s.config = {{"api_url", "https://x/w/api.php"}};
            s.server = [&](const std::string&) { return rvh::HttpAnswer{200, "{}", body}; };
            if (rvh_export_links() != 0) state.SkipWithError("the native call failed");
            s.server = nullptr;
        }
        const double native = ms_since(start) / 5;
        state.counters["interpreted_ms"] = interpreted;
        state.counters["native_ms"] = native;
        state.counters["ratio"] = interpreted / native;
        state.counters["entity_MB"] = static_cast<double>(body.size()) / 1e6;
    }
    fake().take_requests();
}
BENCHMARK(BigEntity)->Unit(benchmark::kMillisecond)->Iterations(1);

// One work of the job: search by IMDb id, then the entity.
void OneWorkLookup(benchmark::State& state) {
    auto h = host();
    const LinksRequest request{ImportKind::Movie, {{"imdb", "tt0133093"}}};
    for (auto _ : state) {
        auto r = h->call_links("wikidata", request);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["works/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fake().take_requests();
}
BENCHMARK(OneWorkLookup)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
