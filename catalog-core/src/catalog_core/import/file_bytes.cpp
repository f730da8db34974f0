/*
 * Hands the path and bound straight to the regular-file reader and returns its result unchanged.
 */
#include "catalog_core/import/file_bytes.hpp"

#include "catalog_core/regular_file.hpp"

namespace catalog_core::sheet {

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t bound) {
    return files::read_regular_file_within(path, bound);
}

} // namespace catalog_core::sheet
