// Manifest bytes → strict reading and the rules: any input is a manifest that keeps every rule or
// an Unusable error with a text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extension_host/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace extension_host;
    auto m = package::parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (m) {
        if (manifest::validate(*m)) std::abort();
        (void)manifest::description_text(*m, "fr");
        return 0;
    }
    if (m.error().kind != ExtensionErrorKind::Unusable || m.error().text.empty()) std::abort();
    return 0;
}
