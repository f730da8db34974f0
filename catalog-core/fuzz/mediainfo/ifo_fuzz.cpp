// DVD information files: the same bytes read as a video manager file and as a title set file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog_core/mediainfo/dvd_ifo.hpp"

using namespace catalog_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)dvd::region(bytes);
    if (auto entries = dvd::title_entries(bytes))
        for (const auto& e : *entries) (void)dvd::title_set_file_name(e.title_set);
    (void)dvd::title_set_lengths(bytes);
    return 0;
}
