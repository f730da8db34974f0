#pragma once
// Real files written by other programs live beside the clone (or where RVH_SHARED_FIXTURES_DIR
// says), in a folder a clone may lack. A test of them skips, naming what is missing, unless
// RVH_REQUIRE_SHARED_FIXTURES is set (as CI does): there a missing file fails the test instead of
// letting it pass on nothing.
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

namespace shared_fixtures {

inline std::filesystem::path root() {
    const char* dir = std::getenv("RVH_SHARED_FIXTURES_DIR");
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path(RVH_SHARED_FIXTURES_DIR);
}

inline std::filesystem::path path(const std::filesystem::path& relative) { return root() / relative; }

inline bool required() {
    const char* v = std::getenv("RVH_REQUIRE_SHARED_FIXTURES");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

// The folder to name: the fixtures folder itself when it is absent, else the file's own path.
inline std::filesystem::path missing(const std::filesystem::path& file) {
    return std::filesystem::is_directory(root()) ? file : root();
}

} // namespace shared_fixtures

// Skips (or fails, when required) the current test unless `file` exists.
#define RVH_NEED_SHARED_FIXTURE(file)                                                              \
    do {                                                                                           \
        if (!std::filesystem::exists(file)) {                                                      \
            const auto rvh_missing = shared_fixtures::missing(file);                               \
            if (shared_fixtures::required()) FAIL() << "missing shared fixtures: " << rvh_missing; \
            GTEST_SKIP() << "missing shared fixtures: " << rvh_missing;                            \
        }                                                                                          \
    } while (0)
