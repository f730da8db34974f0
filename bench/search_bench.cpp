// Searching a generated library of 5,000 works with a long text: the work ids and the cards of the
// first 100 for a search of 100,000 words (all different, or two words repeated), beside the same
// search cut by hand to its first 32 words. Each pair should take about as long; before the cut,
// the long searches took minutes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

[[noreturn]] void die(const CatalogError& e) {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    std::exit(1);
}

struct Bench {
    fs::path folder;
    db::Database db;

    static Bench& get() {
        static Bench bench;
        return bench;
    }

private:
    Bench() : folder(make_folder()), db(open_or_die(folder / "catalog.db")) {
        if (auto made = synthetic::generate(db, {4'800, 200, 6'000, 10'000, 5'000}); !made) die(made.error());
    }
    ~Bench() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    static fs::path make_folder() {
        std::string pattern = (fs::temp_directory_path() / "rvh-search-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }
    static db::Database open_or_die(const fs::path& file) {
        auto db = db::open(file);
        if (!db) die(db.error());
        return std::move(*db);
    }
};

// `count` words: "la0 bo0 ma0 …", all different, or "la ma la ma …", two words repeated.
std::string words(std::size_t count, bool repeated) {
    static const char* const pieces[] = {"la", "bo", "ma", "st", "tr", "de", "ri", "ch"};
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        if (repeated) {
            out += i % 2 ? "ma" : "la";
            continue;
        }
        out += pieces[i % 8];
        out += std::to_string(i / 8);
    }
    return out;
}

void search(benchmark::State& state, std::size_t count, bool repeated) {
    auto& bench = Bench::get();
    db::LibraryQuery query;
    query.title_language = "en";
    query.search = words(count, repeated);
    std::size_t found = 0;
    for (auto _ : state) {
        auto ids = db::library_repo::library_ids(bench.db, query);
        if (!ids) die(ids.error());
        ids->resize(std::min<std::size_t>(ids->size(), 100));
        auto cards = db::library_repo::library_items(bench.db, *ids, "en", query.search);
        if (!cards) die(cards.error());
        found = cards->size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["cards"] = static_cast<double>(found);
}

void BM_Search32DifferentWords(benchmark::State& state) { search(state, 32, false); }
void BM_Search100000DifferentWords(benchmark::State& state) { search(state, 100'000, false); }
void BM_SearchTwoWordsRepeatedTo32(benchmark::State& state) { search(state, 32, true); }
void BM_SearchTwoWordsRepeatedTo100000(benchmark::State& state) { search(state, 100'000, true); }

} // namespace

BENCHMARK(BM_Search32DifferentWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search100000DifferentWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWordsRepeatedTo32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWordsRepeatedTo100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
