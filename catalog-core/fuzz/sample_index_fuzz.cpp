// Sample indexes from the web: the reader refuses or accepts without faults, and the release it
// would choose always has a name that can be joined to the sample folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/export/sample.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto index = catalog_core::sample::read_index(text);
    if (!index) return 0;
    auto chosen = catalog_core::sample::pick_release(*index);
    if (chosen && chosen->schema_version > catalog_core::sample::kSupportedSchema) std::abort();
    for (const auto& r : index->releases) {
        if (catalog_core::sample::is_release_file(r.file) &&
            (r.file.find('/') != std::string::npos || r.file.find("..") != std::string::npos))
            std::abort();
    }
    return 0;
}
