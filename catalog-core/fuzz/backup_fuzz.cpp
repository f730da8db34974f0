// Backup manifests and entry names from outside: the reader must refuse or accept without
// faults, and a name taken as safe never leads outside the staging folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/export/backup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)catalog_core::backup::parse_manifest(text);
    if (auto path = catalog_core::backup::safe_entry_path(text)) {
        if (path->is_absolute() || path->has_root_name() || path->has_root_directory()) std::abort();
        for (const auto& part : *path) {
            if (part == ".." || part == "." || part.empty()) std::abort();
            const auto s = part.string();
            if (s.find('/') != std::string::npos || s.find('\\') != std::string::npos) std::abort();
        }
    }
    return 0;
}
