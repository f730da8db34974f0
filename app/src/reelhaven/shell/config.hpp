#pragma once
// The program's identity, fixed at build time: names, identifier of its folders, version.
#include <string_view>

namespace reelhaven::shell {

struct AppConfig {
    std::string_view product_name = "Reelhaven";
    // Name of the application's own folder in the configuration and data folders.
    std::string_view identifier = "com.reelhaven.desktop";
    std::string_view version = "0.9.0-beta.19";
    std::string_view package_name = "reelhaven";
    std::string_view user_agent = "Reelhaven/0.9.0-beta.19";
    // The update service's first address, which also serves the sample index; set by a build that
    // has one (none in this one: RVH_SAMPLE_URL names an index directly).
    std::string_view update_endpoint = "";
};

// Folder name the product used before it was renamed.
inline constexpr std::string_view kFormerIdentifier = "com.vidora.desktop";

} // namespace reelhaven::shell
