// The update manifest as an endpoint may answer it, and the versions inside.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reelhaven/updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace reelhaven::updater;
    if (auto m = parse_manifest(text, "linux-x86_64")) {
        auto same = parse_semver(m->version);
        if (!same || compare(*same, m->parsed) != 0) __builtin_trap();
    }
    if (auto a = parse_semver(text)) {
        auto b = parse_semver("0.9.0-beta.19");
        if (compare(*a, *b) != -compare(*b, *a)) __builtin_trap();
    }
    return 0;
}
