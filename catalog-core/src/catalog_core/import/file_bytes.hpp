#pragma once
// Reading a whole import file, a regular one only (files::read_regular_file); a failure is the
// catalogue's `io` error naming the path.
#include <filesystem>
#include <string>

#include "catalog_core/error.hpp"

namespace catalog_core::sheet {

Result<std::string> read_file_bytes(const std::filesystem::path& path);

} // namespace catalog_core::sheet
