// The update key as a build gives it: Base64 of the key file, or the key line alone.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reelhaven/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)reelhaven::updater::parse_public_key(text);
    (void)reelhaven::updater::base64_decode(text);
    return 0;
}
