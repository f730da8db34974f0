// Blu-ray clip information: sequences and program streams.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog_core/mediainfo/bluray.hpp"

using namespace catalog_core;

// Parses the bytes as clip information and calls ticks() only on an accepted result; refused input
// just returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto info = bluray::clip_info(bytes)) (void)info->ticks();
    return 0;
}
