// Exporting 200 editions, each with its own image, as one zip of packages, against `zip -0` of the
// same image files. RVH_BENCH_PACKAGE_KB sets the size of each image (1024 by default). The
// counters give the ratio ours / theirs and the peak resident memory of this process: each package
// is held whole in memory, so the peak follows the largest package, not the export.
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/export/edition_package.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

constexpr int kEditions = 200;

// With no argument this gives the bare Uuid, and fresh<WorkId>() wraps it in the typed id. The
// choice is made at compile time, so the wrapping is not compiled for the bare case.
template <class Id = Uuid>
Id fresh() {
    auto u = Uuid::new_v7();
    if (!u) std::abort();
    if constexpr (std::is_same_v<Id, Uuid>) return *u;
    else return Id(*u);
}

struct Fixture {
    fs::path root;
    fs::path library;
    std::vector<EditionId> editions;
    std::vector<std::string> images; // relative to the library
    Fixture() {
        spdlog::set_level(spdlog::level::warn);
        root = fs::temp_directory_path() / ("rvh-package-bench-" + std::to_string(::getpid()));
        library = root / "Films";
        // This catalogue is local to the constructor and closes when it ends; the benchmark opens
        // its own on the finished library.
        auto catalog = Catalog::open(library);
        if (!catalog) std::abort();
        const char* kb_text = std::getenv("RVH_BENCH_PACKAGE_KB");
        // The size is in KiB. Text that is not a number reads as 0, which makes empty images.
        const long kb = kb_text ? std::atol(kb_text) : 1024;
        // The fixed seed gives the same images on every run. The one generator runs on through the
        // loop, so the images differ from each other, and their random bytes leave a compressor
        // nothing to gain.
        std::mt19937_64 random(11);
        for (int i = 0; i < kEditions; ++i) {
            Work film;
            film.id = fresh<WorkId>();
            film.original_title = fmt::format("Film {}", i);
            // The years run from 1950 to 2019 and then start again: film 69 has 2019, film 70 has
            // 1950.
            film.year = 1950 + i % 70;
            if (!catalog->save_work(film)) std::abort();
            Edition edition;
            edition.id = fresh<EditionId>();
            edition.medium = "Blu-ray";
            // The item refers to the film by id, so the film is saved first, and the edition is
            // saved before its artwork is attached.
            edition.items = {{fresh(), film.id, std::nullopt}};
            if (!catalog->save_edition(edition)) std::abort();
            // The shift turns KiB into bytes: 1024 becomes 1,048,576, so the 200 default images
            // take about 200 MiB on disk.
            std::string bytes(static_cast<std::size_t>(kb) << 10, '\0');
            for (auto& c : bytes) c = static_cast<char>(random());
            media::ImportedImage image{StoredImage{media::sha256_hex(bytes), "jpg", 100, 150}, bytes};
            if (!catalog->add_user_artwork(library, ArtworkOwner::edition(edition.id), image, ArtworkRole::CoverFront,
                                           std::nullopt, true))
                std::abort();
            // The path is kept relative because zip runs from inside the library folder.
            images.push_back(fs::relative(*media::original_path(library, image.image.sha256, "jpg"), library).string());
            editions.push_back(edition.id);
        }
    }
    ~Fixture() {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExportEditionsAgainstZipStored(benchmark::State& state) {
    // The first call builds the whole library, before the timed loop starts.
    auto& f = fixture();
    const auto ours = f.root / "ours.zip";
    const auto theirs = f.root / "theirs.zip";
    const auto list = f.root / "images.txt";
    {
        std::string names;
        for (const auto& image : f.images) names += image + "\n";
        FILE* out = std::fopen(list.c_str(), "w");
        std::fwrite(names.data(), 1, names.size(), out);
        std::fclose(out);
    }
    for (auto _ : state) {
        auto catalog = Catalog::open(f.library);
        if (!catalog) std::abort();
        const double a = bench::seconds_of([&] {
            auto result = editions::export_editions(*catalog, f.library, f.editions, ours, false);
            // A short export would look fast, so a count other than kEditions ends the run.
            if (!result || result->editions != kEditions) std::abort();
        });
        const double b = bench::seconds_of([&] {
            // -0 stores the files without compressing them, and -@ reads their names from standard
            // input, one per line, as the list was written.
            bench::shell("cd '" + f.library.string() + "' && zip -q -0 '" + theirs.string() + "' -@ < '" +
                         list.string() + "'");
        });
        bench::report(state, a, b);
        state.counters["ours_mb"] = static_cast<double>(fs::file_size(ours)) / (1 << 20);
        // zip adds to an archive that already exists, so a file left behind would change the work
        // of the next pass.
        fs::remove(theirs);
    }
}
BENCHMARK(BM_ExportEditionsAgainstZipStored)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
