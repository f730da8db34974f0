// Writes the synthetic benchmark library into <folder>/catalog.db, for the page's tests and timings.
// Usage: make_library <folder> [films]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog_core/db/open.hpp"
#include "synthetic_library.hpp"

// Creates the folder, opens catalog.db inside it and lets synthetic::generate fill it, then prints
// how many works were made. Bad arguments end with exit code 2, a failed step with 1, and each
// prints its reason to stderr first. Without a film count, the default Size is used.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_library <folder> [films]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    synthetic::Size size;
    if (argc > 2) {
        char* end = nullptr;
        const long films = std::strtol(argv[2], &end, 10);
        // Rejects text without digits and trailing characters: "12x" stops at x. A number too
        // large for long comes back as LONG_MAX and fails the upper bound, which also keeps the
        // cast to int lossless.
        if (end == argv[2] || *end != '\0' || films < 1 || films > 1'000'000) {
            std::fprintf(stderr, "films: a number from 1 to 1000000\n");
            return 2;
        }
        // The other counts keep their proportions to the default 48,000 films.
        size = synthetic::scaled(static_cast<int>(films));
    }
    auto db = catalog_core::db::open(folder / "catalog.db");
    if (!db) {
        std::fprintf(stderr, "cannot open the catalogue: %s\n", db.error().message().c_str());
        return 1;
    }
    auto made = synthetic::generate(*db, size);
    if (!made) {
        std::fprintf(stderr, "generation failed: %s\n", made.error().message().c_str());
        return 1;
    }
    std::printf("%d works\n", made->works);
    return 0;
}
