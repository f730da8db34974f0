#pragma once
// Reading a whole import file, a regular one only (files::read_regular_file_within); a failure is
// the catalogue's `io` error naming the path, and a file past its bound is refused before it is read.
#include <cstdint>
#include <filesystem>
#include <string>

#include "catalog_core/error.hpp"
#include "catalog_core/import/sheet_table.hpp"

namespace catalog_core::sheet {

// A sheet, a CSV file or a collection is read whole, and its cells can take no more than this anyway.
inline constexpr std::uint64_t kMaxSheetFileBytes = kMaxTableBytes;

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t bound = kMaxSheetFileBytes);

} // namespace catalog_core::sheet
