// Reading and writing 20,000 stored source records (snapshot payloads of realistic size, a
// 300-credit series among them) in the text and value modes, beside nlohmann's parse of the same texts.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "catalog_core/domain/source/imported_work.hpp"

using namespace catalog_core;

namespace {

constexpr int kRecords = 20000;

// Everything derives from n, with no random numbers, so each run measures the same records. Record
// 75 is a movie with id 1075, imdb id tt1000075, year 1955 and a runtime of 155.
ImportedWork make_record(int n) {
    ImportedWork w;
    // Every tenth record is a series, 2,000 of the 20,000, record 0 included.
    const bool series = n % 10 == 0;
    w.source = "tmdb";
    w.kind = series ? ImportKind::Series : ImportKind::Movie;
    w.id = std::to_string(1000 + n);
    w.provider = series ? "tmdb_tv" : "tmdb";
    w.tracked = source::default_tracked();
    w.ids = {{"imdb", "tt" + std::to_string(1000000 + n)}, {"wikidata", "Q" + std::to_string(n)}};
    w.original_title = "Original title number " + std::to_string(n) + " — é";
    w.original_language = "en";
    w.year = 1950 + n % 70;
    w.runtime_min = 80 + n % 90;
    // The quotes, the line break and the accents make the writer escape and the reader unescape;
    // plain ASCII text would leave that work out of the timings.
    w.overview = "An overview of a film with \"quotes\", a line break\nand some accents: café, naïve. "
                 "It runs over a few sentences, as the sources write them.";
    for (const char* region : {"FR", "DE", "US"})
        w.titles.push_back({"fr", region, "Titre localisé " + std::to_string(n)});
    // The last genre has no id, so the empty optional is covered too.
    w.genres = {{std::string("18"), "Drama"}, {std::string("80"), "Crime"}, {std::nullopt, "Thriller"}};
    const int credits = n == 0 ? 300 : 12; // the first record is the long-running series
    // Credits 0, 5, 10 and so on are writers without a character name, the rest cast with one: 3
    // writers and 9 cast among 12 credits, 60 and 240 among 300.
    for (int i = 0; i < credits; ++i)
        w.credits.push_back({std::to_string(5000 + i), "Person " + std::to_string(i), i % 5 ? CreditRole::Cast : CreditRole::Writer,
                             i % 5 ? std::optional<std::string>("Character " + std::to_string(i)) : std::nullopt});
    w.countries = {"US", "GB"};
    w.studios = {"Studio " + std::to_string(n % 50)};
    w.certification = Certification{"PG-13", "US"};
    w.releases = {{"2001-07-20", std::string("FR"), ReleaseKind::Theatrical, std::nullopt},
                  {"2001-07-10", std::string("US"), ReleaseKind::Premiere, std::string("festival")}};
    w.trailer_url = "https://www.youtube.com/watch?v=abcdefghijk";
    w.poster = "/u3bZgnGQ9T01sWNhyveQz0wH0Hl.jpg";
    w.backdrop = "/suopoADq0k8YZr4dQXcU6pToj6s.jpg";
    // Record 0 gets 8 seasons of 10 episodes, 80 in all; the other series get 2 seasons, 20
    // episodes.
    if (series)
        for (int s = 1; s <= (n == 0 ? 8 : 2); ++s) {
            ImportedSeason season{s, "Season " + std::to_string(s), std::string("2011-04-17"), std::string("A season."), {}};
            for (int e = 1; e <= 10; ++e)
                season.episodes.push_back({e, "Episode " + std::to_string(e), std::string("What happens."),
                                           std::string("2011-04-17"), 55});
            w.seasons.push_back(std::move(season));
        }
    return w;
}

// Written once on first use, then shared by all the benchmarks, so they work from identical texts.
const std::vector<std::string>& payloads() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        v.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) v.push_back(make_record(i).write_json());
        return v;
    }();
    return all;
}

// Bytes, not characters: an accented letter counts as two. The sum is kept, since every benchmark
// asks for it.
std::int64_t total_bytes() {
    static const std::int64_t n = [] {
        std::int64_t b = 0;
        for (const auto& p : payloads()) b += static_cast<std::int64_t>(p.size());
        return b;
    }();
    return n;
}

// Called after the timed loop, when the iteration count is final. One iteration is a pass over all
// the records, so both totals are multiplied by it, while payload_MB stays the size of a single
// pass.
void counters(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * total_bytes());
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["payload_MB"] = static_cast<double>(total_bytes()) / 1e6;
}

void BM_ReadText(benchmark::State& state) {
    // Builds the texts before the clock starts; without this the first iteration would pay for it.
    payloads();
    for (auto _ : state)
        for (const auto& p : payloads()) {
            auto r = ImportedWork::from_stored_json(p);
            // A text that cannot be read marks the run as failed, so it does not pass for a fast
            // result.
            if (!r) state.SkipWithError(r.error().message.c_str());
            benchmark::DoNotOptimize(r);
        }
    counters(state);
}

// nlohmann's parse and the record read from the value: the whole of the value mode.
void BM_ReadValue(benchmark::State& state) {
    payloads();
    for (auto _ : state)
        for (const auto& p : payloads()) {
            // The parsed value is a temporary, so freeing it is timed along with the parse and the
            // read.
            auto r = ImportedWork::from_stored_value(nlohmann::json::parse(p));
            if (!r) state.SkipWithError(r.error().message.c_str());
            benchmark::DoNotOptimize(r);
        }
    counters(state);
}

// The record read from values parsed before the clock starts.
void BM_ReadParsedValue(benchmark::State& state) {
    // Holds all 20,000 parsed values at once, only for this function. The loop reads them through
    // const references, so each iteration finds them unchanged.
    std::vector<nlohmann::json> values;
    for (const auto& p : payloads()) values.push_back(nlohmann::json::parse(p));
    for (auto _ : state)
        for (const auto& v : values) {
            auto r = ImportedWork::from_stored_value(v);
            if (!r) state.SkipWithError(r.error().message.c_str());
            benchmark::DoNotOptimize(r);
        }
    // The byte rate still uses the size of the texts, though none is parsed in the loop, which
    // keeps it comparable with the other readers.
    counters(state);
}

void BM_NlohmannParse(benchmark::State& state) {
    payloads();
    for (auto _ : state)
        for (const auto& p : payloads()) benchmark::DoNotOptimize(nlohmann::json::parse(p));
    counters(state);
}

// The writers' input, read back from the stored texts rather than taken straight from make_record.
// The dereference relies on every payload being readable.
const std::vector<ImportedWork>& records() {
    static const std::vector<ImportedWork> all = [] {
        std::vector<ImportedWork> v;
        for (const auto& p : payloads()) v.push_back(*ImportedWork::from_stored_json(p));
        return v;
    }();
    return all;
}

void BM_WriteCompact(benchmark::State& state) {
    records();
    for (auto _ : state)
        for (const auto& w : records()) benchmark::DoNotOptimize(w.write_json());
    counters(state);
}

// Builds the value without turning it into text, so its byte rate too is only the payload size
// over the time.
void BM_WriteValue(benchmark::State& state) {
    records();
    for (auto _ : state)
        for (const auto& w : records()) benchmark::DoNotOptimize(w.to_value());
    counters(state);
}

} // namespace

// Each benchmark asks for its own data, so a filter can run any one of them alone.
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadParsedValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
