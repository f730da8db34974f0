#pragma once
// Reading and replacing the small JSON files of the application: "settings.json" and a library's
// "config.json". A file is replaced whole, never written in place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/error.hpp"

namespace catalog_core::settings_file {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole file; none when it does not exist. "io" for any other failure, ill-formed UTF-8 included.
// One leading UTF-8 byte order mark, which editors on other systems often write, is dropped.
Result<std::optional<std::string>> read_utf8(const std::filesystem::path& path);

// Before a file that could not be read (`why`) is written over: the file is renamed beside itself to
// "<stem>.damaged-<n><extension>" ("settings.damaged-1.json"), n one above the highest number
// there, never over an earlier one, and a warning says where it went. Nothing to do when no file is
// there any more, or when the entry is not a file (a folder is never moved). "io" when it cannot be
// moved: the caller must not write then.
Result<void> set_aside_damaged(const std::filesystem::path& path, const CatalogError& why);

// Writes the bytes to a temporary file of its own beside the target ("<stem>.XXXXXX.json.tmp"),
// flushes it to the disk, renames it over the target and flushes the folder. Two writers never
// share a temporary file, so a reader only ever sees one whole version. Failures: "io" naming the
// temporary file, or naming the target when the rename fails or the target is a folder; the
// temporary file is removed on every failure.
Result<void> replace(const std::filesystem::path& target, std::string_view bytes);

// The name pattern of the temporary files of a target, for tests and listings.
std::string temporary_pattern(const std::filesystem::path& target);

} // namespace catalog_core::settings_file
