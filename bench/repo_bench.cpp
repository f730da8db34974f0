// Saving and loading one work with 300 credits through the work repository, each save in its own
// savepoint as the catalogue runs it. "preparations" counts the statements prepared after the first
// save: every statement of a save comes from the connection's cache, so it should stay 0.
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/open.hpp"
#include "catalog_core/db/work_repo.hpp"

using namespace catalog_core;

namespace {

constexpr int kCredits = 300;
constexpr int kSaves = 1000;

Uuid numbered(std::uint8_t group, int n) {
    Uuid::Bytes b{};
    b[0] = group;
    b[6] = 0x70;
    b[8] = 0x80;
    b[14] = static_cast<std::uint8_t>(n >> 8);
    b[15] = static_cast<std::uint8_t>(n);
    return Uuid(b);
}

Work big_work() {
    Work w;
    w.id = WorkId(numbered(1, 1));
    w.original_title = "The Longest Credits";
    w.original_languages = {"en"};
    w.year = 1999;
    w.studios = {"Studio One", "Studio Two"};
    w.titles = {{numbered(2, 1), "Les plus longs génériques", TitleKind::Localized, "fr", std::nullopt}};
    w.cuts = {{CutId(numbered(3, 1)), "Theatrical", 120, std::nullopt}};
    w.external_ids = {{"tmdb", "603", std::nullopt}, {"imdb", "tt0133093", std::nullopt}};
    for (int i = 0; i < kCredits; ++i)
        w.credits.push_back({numbered(4, i), PersonId(numbered(5, i)), "Person " + std::to_string(i),
                             i < 5 ? CreditRole::Director : CreditRole::Cast,
                             i < 5 ? std::nullopt : std::optional<std::string>("Role " + std::to_string(i))});
    return w;
}

Result<void> save_once(db::Database& db, const Work& w, std::int64_t now) {
    return db::with_savepoint(db, "save_work", [&] { return db::work_repo::save_work(db, w, now); });
}

void run_saves(benchmark::State& state, db::Database& db) {
    const Work w = big_work();
    std::int64_t now = 1'700'000'000'000;
    if (auto r = save_once(db, w, now); !r) {
        state.SkipWithError(r.error().message().c_str());
        return;
    }
    const auto prepared = db.preparations();
    for (auto _ : state) {
        auto r = save_once(db, w, ++now);
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
    }
    state.counters["preparations"] = static_cast<double>(db.preparations() - prepared);
    state.counters["credits"] = kCredits;
    state.SetItemsProcessed(state.iterations());
}

void BM_SaveWork300Credits_Memory(benchmark::State& state) {
    auto db = db::open_memory();
    if (!db) return state.SkipWithError(db.error().message().c_str());
    run_saves(state, *db);
}
BENCHMARK(BM_SaveWork300Credits_Memory)->Iterations(kSaves)->Unit(benchmark::kMicrosecond);

void BM_SaveWork300Credits_File(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("rvh-repo-bench-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    {
        auto db = db::open(dir / "catalog.db");
        if (!db) return state.SkipWithError(db.error().message().c_str());
        run_saves(state, *db);
    }
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SaveWork300Credits_File)->Iterations(kSaves)->Unit(benchmark::kMicrosecond);

void BM_LoadWork300Credits(benchmark::State& state) {
    auto db = db::open_memory();
    if (!db) return state.SkipWithError(db.error().message().c_str());
    const Work w = big_work();
    if (auto r = save_once(*db, w, 1); !r) return state.SkipWithError(r.error().message().c_str());
    if (auto r = db::work_repo::load_work(*db, w.id); !r) return state.SkipWithError(r.error().message().c_str());
    const auto prepared = db->preparations();
    for (auto _ : state) {
        auto loaded = db::work_repo::load_work(*db, w.id);
        if (!loaded || !*loaded) return state.SkipWithError("the work did not load");
        benchmark::DoNotOptimize(loaded->value().credits.size());
    }
    state.counters["preparations"] = static_cast<double>(db->preparations() - prepared);
}
BENCHMARK(BM_LoadWork300Credits)->Iterations(kSaves)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn); // the migrations log a line each
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
