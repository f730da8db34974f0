#pragma once
// Where the application keeps its files: the configuration folder ($XDG_CONFIG_HOME, in place of the
// roaming application data) and the data folder ($XDG_DATA_HOME, in place of the local one).
#include <filesystem>
#include <string_view>

#include "catalog_core/error.hpp"
#include "reelhaven/shell/environment.hpp"

namespace reelhaven::shell::folders {

using catalog_core::Result;

// $HOME when absolute, else the home folder of the user's account entry.
Result<std::filesystem::path> home(const Environment& env);
// $XDG_CONFIG_HOME when absolute, else ~/.config. Relative values are ignored.
Result<std::filesystem::path> config_home(const Environment& env);
// $XDG_DATA_HOME when absolute, else ~/.local/share.
Result<std::filesystem::path> data_home(const Environment& env);

struct AppFolders {
    std::filesystem::path config_home; // the roaming base
    std::filesystem::path data_home;   // the local base
    std::filesystem::path config;      // config_home / identifier: settings.json, extensions
    std::filesystem::path data;        // data_home / identifier: logs, web view data
    std::filesystem::path logs;        // data / "logs"
};

Result<AppFolders> resolve(const Environment& env, std::string_view identifier);

} // namespace reelhaven::shell::folders
