#pragma once
// The update manifest an endpoint answers: version, notes, date, and the download address and
// signature, either per platform or at the top level.
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "reelhaven/updater/semver.hpp"

namespace reelhaven::updater {

struct Manifest {
    std::string version;
    SemVer parsed;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
    std::string raw_json; // the document as it came
};

// "linux-x86_64" or "linux-aarch64": this build's key in a manifest's `platforms`.
std::string_view platform_key();

// A manifest for `platform`; an error text for anything else (not JSON, no version, not a
// semantic version, no entry for the platform, an address that is not https).
tl::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform);

} // namespace reelhaven::updater
