#pragma once
// The check shared by every command that writes a file the user chose (backups and exports): the
// file must lie outside the open library's folder, whose own files it would otherwise replace.
#include <filesystem>
#include <optional>
#include <string_view>

#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

// Whether `target` is the folder `library` or lies below it, both compared with their links
// resolved (as far as they exist).
bool inside_folder(const std::filesystem::path& target, const std::filesystem::path& library);

// The argument error refusing the command's path argument `key` when it lies inside the open
// library's folder; none when the file may be written. Called before anything is written.
std::optional<Outcome> refuse_inside_library(const AppState& state, const CommandContext& ctx,
                                             std::string_view key = "path");

} // namespace reelhaven::commands
