#pragma once
// The default library folder: "library" in "<product> Data" of the data home. An older default
// library (in the application's own data folder) is moved there once, with the copies set aside
// beside it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace reelhaven::shell::default_library {

struct DefaultLibrary {
    std::filesystem::path path;                     // the default library folder from now on
    std::optional<std::filesystem::path> moved_from; // set only when this start moved it
};

// base joined with the product name followed by " Data".
std::filesystem::path data_folder(const std::filesystem::path& base, std::string_view product_name);

// Moves old to data/"library" when old exists, the new place does not and may_move holds. Never
// fails as a whole: a failed move is logged and the old folder stays the default for this start.
// Renames never overwrite and never follow links.
DefaultLibrary move_default_library(const std::filesystem::path& old, const std::filesystem::path& data, bool may_move);

} // namespace reelhaven::shell::default_library
