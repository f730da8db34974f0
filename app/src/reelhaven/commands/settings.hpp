#pragma once
// Application settings: the one way every preference changes (lock, copy, change, save, keep only
// what was saved), the page's setters and the welcome flag, and the operations other features call
// to change the settings they own.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/db/settings.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

// The settings as saved, or the error record already converted (and logged).
using SettingsResult = CommandResult<catalog_core::AppSettings>;

// Under the settings lock: copy, change, save "settings.json", keep the copy only after a good save.
SettingsResult update_settings(shell::AppState& state,
                               const std::function<catalog_core::Result<void>(catalog_core::AppSettings&)>& change);
// update_settings for a change that cannot fail, answered as the whole record.
dispatch::Outcome change_settings(shell::AppState& state,
                                  const std::function<void(catalog_core::AppSettings&)>& change);

// For media analysis, sync and the extension host.
SettingsResult save_mediainfo_path(shell::AppState& state, std::optional<std::string> path);
SettingsResult save_sync_device_name(shell::AppState& state, std::string_view name);
SettingsResult save_extension_enabled(shell::AppState& state, bool enabled, std::string_view id);
// The extension host says whether the setting is secret; a secret is refused and never written.
SettingsResult save_extension_setting(shell::AppState& state, std::string_view id, std::string_view key,
                                      std::optional<std::string> value, catalog_core::SettingSecrecy secrecy);
SettingsResult forget_extension_settings(shell::AppState& state, std::string_view id);

} // namespace reelhaven::commands
