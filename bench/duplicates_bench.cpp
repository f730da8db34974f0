// The lookups of the duplicate features on a generated library of 50,000 works (each with a
// translated title, TMDB and IMDb ids and an edition): the similar works of a work being edited,
// which runs while the user types its title, and the whole duplicate report. About 2% of the works
// repeat another's title and year, 1% another's IMDb id, 1% another edition's EAN/UPC.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/search.hpp"

using namespace catalog_core;

namespace {

constexpr int kWorks = 50'000;

Uuid numbered(std::uint8_t group, int n) {
    Uuid::Bytes b{};
    b[0] = group;
    b[6] = 0x70;
    b[8] = 0x80;
    b[13] = static_cast<std::uint8_t>(n >> 16);
    b[14] = static_cast<std::uint8_t>(n >> 8);
    b[15] = static_cast<std::uint8_t>(n);
    return Uuid(b);
}

std::string title_of(int n) { return "Generated Film Number " + std::to_string(n); }

// Rows written straight into the tables in one transaction: the repositories' own saves would take
// minutes for a library of this size and measure nothing of interest here.
Result<void> generate(db::Database& db) {
    TRY(db.exec("BEGIN"));
    auto work = TRY(db.prepare("INSERT INTO work (id, kind, original_title, year, sort_title, created_at, updated_at)"
                               " VALUES (?1, 'movie', ?2, ?3, ?4, 1, 1)"));
    auto title = TRY(db.prepare("INSERT INTO work_title (id, work_id, title, kind, language_code, sort_title, position)"
                                " VALUES (?1, ?2, ?3, 'localized', 'fr', ?4, 0)"));
    auto external = TRY(db.prepare("INSERT INTO external_id (work_id, position, provider, value) VALUES (?1, ?2, ?3, ?4)"));
    auto edition = TRY(db.prepare("INSERT INTO edition (id, medium, nature, ownership, ean_upc, created_at, updated_at, position)"
                                  " VALUES (?1, 'Blu-ray', 'physical', 'owned', ?2, ?3, ?3, ?3)"));
    auto item = TRY(db.prepare("INSERT INTO edition_item (id, edition_id, work_id, position) VALUES (?1, ?2, ?3, 0)"));
    for (int n = 0; n < kWorks; ++n) {
        // Every 50th work repeats the previous one's title and year; every 100th its IMDb id.
        const int base = n % 50 == 49 ? n - 1 : n;
        const std::string original = title_of(base);
        const std::string translated = "Film généré numéro " + std::to_string(n);
        const std::int32_t year = 1950 + base % 70;
        const Uuid id = numbered(1, n);
        TRY(work.execute({id, original, year, sort_title(original, "en")}));
        TRY(title.execute({numbered(2, n), id, translated, sort_title(translated, "fr")}));
        TRY(external.execute({id, 0, "tmdb", std::to_string(100'000 + n)}));
        TRY(external.execute({id, 1, "imdb", "tt" + std::to_string(1'000'000 + (n % 100 == 99 ? n - 7 : n))}));
        const std::string ean = std::to_string(5'000'000'000'000LL + (n % 100 == 98 ? n - 3 : n));
        TRY(edition.execute({numbered(3, n), ean, n}));
        TRY(item.execute({numbered(4, n), numbered(3, n), id}));
    }
    return db.exec("COMMIT");
}

struct Library {
    std::filesystem::path dir;
    std::optional<Catalog> catalog;

    Library() : dir(std::filesystem::temp_directory_path() / ("rvh-duplicates-bench-" + std::to_string(::getpid()))) {}
    ~Library() {
        catalog.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    Result<void> open() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        catalog.emplace(TRY(Catalog::open(dir)));
        return generate(catalog->database());
    }
};

// The work being edited: a new work whose title, translated title and ids match stored works.
Work edited_work(int n) {
    Work w;
    w.id = WorkId(numbered(9, n));
    w.original_title = title_of(n);
    w.original_languages = {"en"};
    w.year = 1950 + n % 70;
    w.titles = {{numbered(8, n), "Film généré numéro " + std::to_string(n), TitleKind::Localized, "fr", std::nullopt}};
    w.external_ids = {{"tmdb", std::to_string(100'000 + n), std::nullopt}, {"imdb", "tt" + std::to_string(1'000'000 + n), std::nullopt}};
    return w;
}

void similar_works(benchmark::State& state, Catalog& catalog) {
    int n = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        auto similar = productivity::similar_works(catalog, edited_work(48 + 100 * (n++ % 400)));
        if (!similar) return state.SkipWithError(similar.error().message().c_str());
        found += similar->size();
    }
    state.counters["found_per_call"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void duplicate_report(benchmark::State& state, Catalog& catalog) {
    std::size_t groups = 0, editions = 0;
    for (auto _ : state) {
        auto report = productivity::duplicate_report(catalog);
        if (!report) return state.SkipWithError(report.error().message().c_str());
        groups = report->works.size();
        editions = report->editions.size();
    }
    state.counters["work_groups"] = static_cast<double>(groups);
    state.counters["edition_groups"] = static_cast<double>(editions);
}
} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn); // the migrations log a line each
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // One library for every benchmark of the run.
    Library lib;
    if (auto r = lib.open(); !r) {
        std::fprintf(stderr, "could not generate the library: %s\n", r.error().message().c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("BM_SimilarWorks", similar_works, std::ref(*lib.catalog))->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_DuplicateReport", duplicate_report, std::ref(*lib.catalog))
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
