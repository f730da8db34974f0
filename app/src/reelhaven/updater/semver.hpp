#pragma once
// Semantic versions and their precedence (SemVer 2.0.0): build metadata is kept out of comparisons,
// numeric pre-release identifiers compare as numbers and below alphanumeric ones.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaven::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre; // dot-separated pre-release identifiers
};

// Null for a text that is not a semantic version (no leading "v", no leading zeros, no blanks).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a is older than b, zero when equal, positive when newer.
int compare(const SemVer& a, const SemVer& b);

} // namespace reelhaven::updater
