// Reading and writing a large generated document of works through the record layer.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "catalog_core/domain/work.hpp"

using namespace catalog_core;

namespace {

constexpr int kWorks = 20000;

// Draws one 64-bit number for each byte and keeps its low 8 bits. The same generator state gives
// the same id.
Uuid random_uuid(std::mt19937_64& rng) {
    Uuid::Bytes b{};
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return Uuid(b);
}

// A work as a well-kept catalogue holds it: a few titles, releases, credits and viewings.
Work make_work(std::mt19937_64& rng, int n) {
    Work w;
    // The ids come from one shared generator, so adding, removing or moving a draw changes every
    // id after it.
    w.id = WorkId(random_uuid(rng));
    w.kind = WorkKind::Movie;
    w.original_title = "Original title number " + std::to_string(n) + " — é";
    w.original_languages = {"en", "fr"};
    // Years run from 1950 to 2019 and runtimes from 80 to 169: work 75 gets 1955 and 155.
    w.year = 1950 + n % 70;
    w.runtime_min = 80 + n % 90;
    w.overview = "An overview of a film with \"quotes\", a line break\nand some accents: café, naïve.";
    // Category, genre, tag and person ids are plain random values with no record behind them here;
    // the works are only written and read.
    w.category_id = CategoryId(random_uuid(rng));
    w.certification = "PG-13";
    w.certification_country = "US";
    for (int i = 0; i < 3; ++i)
        w.releases.push_back({random_uuid(rng), "2001-07-2" + std::to_string(i), "FR", ReleaseKind::Theatrical, std::nullopt});
    w.countries = {"US", "GB"};
    w.studios = {"Studio " + std::to_string(n % 50)};
    for (int i = 0; i < 3; ++i)
        w.titles.push_back({random_uuid(rng), "Localized title " + std::to_string(i), TitleKind::Localized, "fr", "FR"});
    // Points at the first title by its id, so the titles have to be filled in before this.
    w.main_title = TitleChoice::title(w.titles[0].id);
    w.secondary_titles = std::vector<TitleChoice>{TitleChoice::original()};
    w.cuts.push_back({CutId(random_uuid(rng)), "Theatrical Cut", 120, std::nullopt});
    for (int i = 0; i < 3; ++i) w.genre_ids.push_back(GenreId(random_uuid(rng)));
    // The first credit is a director without a role, the other seven are cast with one. n * 8 + i
    // keeps the names distinct across works: work 2 has Person 16 to Person 23.
    for (int i = 0; i < 8; ++i)
        w.credits.push_back({random_uuid(rng), PersonId(random_uuid(rng)), "Person " + std::to_string(n * 8 + i),
                             i == 0 ? CreditRole::Director : CreditRole::Cast, i ? std::optional<std::string>("Role") : std::nullopt});
    w.external_ids = {{"tmdb", std::to_string(n), std::nullopt}, {"imdb", "tt" + std::to_string(1000000 + n), std::nullopt}};
    w.tag_ids = {TagId(random_uuid(rng))};
    // Keeps the rating within 1 to 10: work 9 gets 10, work 10 gets 1.
    w.personal_rating = n % 10 + 1;
    for (int i = 0; i < 2; ++i)
        w.viewings.push_back({random_uuid(rng), "2020-01-0" + std::to_string(i + 1), std::nullopt, 7, std::nullopt});
    w.created_at = 1700000000000 + n;
    w.updated_at = 1700000000000 + n;
    return w;
}

// The fixed seed makes the same works, and so the same document, in every run. They are built once
// and shared by all the benchmarks.
const std::vector<Work>& works() {
    static const std::vector<Work> all = [] {
        std::mt19937_64 rng(42);
        std::vector<Work> v;
        v.reserve(kWorks);
        for (int i = 0; i < kWorks; ++i) v.push_back(make_work(rng, i));
        return v;
    }();
    return all;
}

// Kept after the first call; it serves as the byte count for the compact writer.
const std::string& compact_text() {
    static const std::string text = json::to_compact(works());
    return text;
}

// The indented form of the same works, and the input for parsing and reading below.
const std::string& pretty_text() {
    static const std::string text = json::to_pretty(works());
    return text;
}

// Builds the records and texts before the clock starts.
void warm_up(benchmark::State& state) {
    // Asking for the compact size first is what builds that text too; the counter itself gives the
    // size of the pretty one.
    state.counters["document_MB"] = static_cast<double>(compact_text().size() ? pretty_text().size() : 0) / 1e6;
}

void BM_WriteCompact(benchmark::State& state) {
    warm_up(state);
    for (auto _ : state) benchmark::DoNotOptimize(json::to_compact(works()));
    // The loop's own output is thrown away, so the kept text from the same call supplies the
    // length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * compact_text().size()));
    state.counters["works"] = kWorks;
}

void BM_WritePretty(benchmark::State& state) {
    warm_up(state);
    for (auto _ : state) benchmark::DoNotOptimize(json::to_pretty(works()));
    // Indentation counts as bytes here, so compare the times with the compact writer, not the byte
    // rates.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pretty_text().size()));
}

void BM_WriteValue(benchmark::State& state) {
    warm_up(state);
    for (auto _ : state) benchmark::DoNotOptimize(json::to_value(works()));
    // A value has no length in bytes, so the rate is in works.
    state.SetItemsProcessed(state.iterations() * kWorks);
}

// nlohmann's parse alone, the first half of reading a stored document.
void BM_ParseDocument(benchmark::State& state) {
    warm_up(state);
    // Freeing the parsed value falls inside the timing as well.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(pretty_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pretty_text().size()));
}

// The records read from the parsed value, the second half.
void BM_ReadFromValue(benchmark::State& state) {
    warm_up(state);
    // Parsed once outside the loop, so only the building of the works is timed.
    const auto value = nlohmann::json::parse(pretty_text());
    for (auto _ : state) {
        auto r = json::read<std::vector<Work>>(value, json::ReadMode::Stored);
        // A failed read marks the run as an error instead of leaving a misleading time.
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kWorks);
}

// Straight from the text, member by member, without a parsed value in between.
void BM_ReadFromText(benchmark::State& state) {
    warm_up(state);
    for (auto _ : state) {
        auto r = json::read_text<std::vector<Work>>(pretty_text());
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    // Both rates are set: bytes to hold against BM_ParseDocument, works to hold against
    // BM_ReadFromValue.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pretty_text().size()));
    state.SetItemsProcessed(state.iterations() * kWorks);
}

} // namespace

BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFromValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFromText)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
