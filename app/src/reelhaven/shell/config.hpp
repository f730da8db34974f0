#pragma once
// The program's identity, fixed at build time: names, identifier of its folders, version.
#include <string_view>

#ifndef RVH_UPDATE_ENDPOINT
#define RVH_UPDATE_ENDPOINT ""
#endif
#ifndef RVH_UPDATE_FALLBACK_ENDPOINT
#define RVH_UPDATE_FALLBACK_ENDPOINT ""
#endif
#ifndef RVH_UPDATE_PUBKEY
#define RVH_UPDATE_PUBKEY ""
#endif
#ifndef RVH_UPDATE_CA_FILE
#define RVH_UPDATE_CA_FILE ""
#endif

namespace reelhaven::shell {

struct AppConfig {
    std::string_view product_name = "Reelhaven";
    // Name of the application's own folder in the configuration and data folders.
    std::string_view identifier = "com.reelhaven.desktop";
    std::string_view version = "0.9.0-beta.19";
    std::string_view package_name = "reelhaven";
    std::string_view user_agent = "Reelhaven/0.9.0-beta.19";
    // The update service's first address, which also serves the sample index, and its fallback;
    // the public key that checks updates (the Base64 text of the minisign public-key file) and a
    // certificate file to trust instead of the system's. Build values (cmake -DRVH_UPDATE_...):
    // without a key, updates are off (RVH_SAMPLE_URL names a sample index directly).
    std::string_view update_endpoint = RVH_UPDATE_ENDPOINT;
    std::string_view update_fallback_endpoint = RVH_UPDATE_FALLBACK_ENDPOINT;
    std::string_view update_public_key = RVH_UPDATE_PUBKEY;
    std::string_view update_ca_file = RVH_UPDATE_CA_FILE;
};

// Folder name the product used before it was renamed.
inline constexpr std::string_view kFormerIdentifier = "com.vidora.desktop";

} // namespace reelhaven::shell
