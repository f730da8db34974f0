#include "catalog_core/import/file_bytes.hpp"

#include "catalog_core/regular_file.hpp"

namespace catalog_core::sheet {

Result<std::string> read_file_bytes(const std::filesystem::path& path) { return files::read_regular_file(path); }

} // namespace catalog_core::sheet
