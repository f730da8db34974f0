// Application settings commands: the setters of the page's preferences, each saved at once and
// answered with the whole record, the first-run welcome, and the changes other features make.
#include "reelhaven/commands/settings.hpp"

#include <system_error>

#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

const shell::logging::Target log{"reelhaven_lib::commands"};

// Used here only for the log. The switch has no default label, so compilers can warn when a new
// enumerator is not handled; the return after it serves values outside the enumeration.
std::string_view language_name(UiLanguage language) {
    switch (language) {
    case UiLanguage::En: return "En";
    case UiLanguage::Fr: return "Fr";
    case UiLanguage::De: return "De";
    }
    return "En";
}

std::string_view theme_name(Theme theme) {
    switch (theme) {
    case Theme::Dark: return "Dark";
    case Theme::Light: return "Light";
    case Theme::Wood: return "Wood";
    // The text has a capital W, unlike the enumerator.
    case Theme::Darkwood: return "DarkWood";
    }
    return "Dark";
}

// update_settings for a change that cannot fail.
SettingsResult apply(AppState& state, const std::function<void(AppSettings&)>& change) {
    // The wrapper always reports success, so a failure in the result comes from update_settings
    // itself and not from the change.
    return update_settings(state, [&](AppSettings& s) -> Result<void> {
        change(s);
        return {};
    });
}

Outcome set_ui_language(AppState& state, const CommandContext& ctx) {
    const auto language = arg<UiLanguage>(ctx, "language");
    auto saved = apply(state, [&](AppSettings& s) { s.set_ui_language(language); });
    // The lock is released by now.
    if (saved) log.info("UI language changed", {{"language", language_name(language)}});
    return answer(std::move(saved));
}

Outcome set_theme(AppState& state, const CommandContext& ctx) {
    const auto theme = arg<Theme>(ctx, "theme");
    auto saved = apply(state, [&](AppSettings& s) { s.set_theme(theme); });
    // As for the language, only a saved change is logged, and before the result is moved into the
    // answer.
    if (saved) log.info("theme changed", {{"theme", theme_name(theme)}});
    return answer(std::move(saved));
}

Outcome set_cover_frame(AppState& state, const CommandContext& ctx) {
    const bool frame = ctx.args().flag("frame");
    // change_settings saves and answers in one step. It suits the setters that log nothing; the
    // two above need the result in between.
    return change_settings(state, [&](AppSettings& s) { s.set_cover_frame(frame); });
}

Outcome set_backdrop_opacity(AppState& state, const CommandContext& ctx) {
    // The frame took only 0 to 255.
    const auto percent = static_cast<std::uint8_t>(ctx.args().integer("percent"));
    return change_settings(state, [&](AppSettings& s) { s.set_backdrop_opacity(percent); });
}

Outcome set_wishlist_menu(AppState& state, const CommandContext& ctx) {
    const bool shown = ctx.args().flag("shown");
    return change_settings(state, [&](AppSettings& s) { s.set_wishlist_menu(shown); });
}

Outcome set_sample_button(AppState& state, const CommandContext& ctx) {
    const bool shown = ctx.args().flag("shown");
    return change_settings(state, [&](AppSettings& s) { s.set_sample_button(shown); });
}

Outcome set_check_updates(AppState& state, const CommandContext& ctx) {
    const bool check = ctx.args().flag("check");
    return change_settings(state, [&](AppSettings& s) { s.set_check_updates(check); });
}

Outcome set_title_display(AppState& state, const CommandContext& ctx) {
    const auto display = arg<TitleDisplay>(ctx, "display");
    return change_settings(state, [&](AppSettings& s) { s.set_title_display(display); });
}

Outcome set_secondary_titles(AppState& state, const CommandContext& ctx) {
    // The list is handed on in the order given; nothing here drops duplicates or refuses an empty
    // one.
    const auto titles = arg<std::vector<TitleDisplay>>(ctx, "titles");
    return change_settings(state, [&](AppSettings& s) { s.set_secondary_titles(titles); });
}

Outcome set_library_view(AppState& state, const CommandContext& ctx) {
    // Read as a whole record, whose check is registered at the end of the file.
    const auto view = arg<LibraryView>(ctx, "view");
    return change_settings(state, [&](AppSettings& s) { s.set_library_view(view); });
}

Outcome welcome_needed(AppState& state, const CommandContext&) {
    // Only reads the flag, so asking again gives the same answer until finish_welcome clears it.
    // The two texts are already valid JSON.
    return Outcome::json(state.first_run.load() ? "true" : "false");
}

Outcome finish_welcome(AppState& state, const CommandContext&) {
    // Cleared before the save, so the flag stays false even when writing the settings fails and
    // the command answers an error.
    state.first_run.exchange(false);
    std::error_code ec;
    // With an error code, exists does not throw: a failed check yields false, and the code goes on
    // to save. A file already there needs no write.
    if (std::filesystem::exists(state.settings_path(), ec)) return Outcome::null();
    // Saved under the settings lock, so a newer record saved meanwhile is never overwritten.
    auto saved = apply(state, [](AppSettings&) {});
    if (!saved) return Outcome::error(std::move(saved).error());
    return Outcome::null();
}

} // namespace

// The changes in this file all pass through here. A change may return an error of its own, which
// apply rules out, so setters that can fail must call this directly.
SettingsResult update_settings(AppState& state, const std::function<Result<void>(AppSettings&)>& change) {
    return converted(state.update_settings(change));
}

Outcome change_settings(AppState& state, const std::function<void(AppSettings&)>& change) {
    return answer(apply(state, change));
}

SettingsResult save_mediainfo_path(AppState& state, std::optional<std::string> path) {
    // The move empties the path, so the change may run only once. An absent path is passed on as
    // an empty optional.
    return apply(state, [&](AppSettings& s) { s.set_mediainfo_path(std::move(path)); });
}

SettingsResult save_sync_device_name(AppState& state, std::string_view name) {
    return apply(state, [&](AppSettings& s) { s.set_sync_device_name(name); });
}

SettingsResult save_extension_enabled(AppState& state, bool enabled, std::string_view id) {
    // The order differs: this function takes the flag first, the setter takes the id first.
    return apply(state, [&](AppSettings& s) { s.set_extension_enabled(id, enabled); });
}

SettingsResult save_extension_setting(AppState& state, std::string_view id, std::string_view key,
                                      std::optional<std::string> value, SettingSecrecy secrecy) {
    // Not done with apply, because set_extension_setting returns a result of its own, and apply
    // would drop it and report success.
    return update_settings(state, [&](AppSettings& s) { return s.set_extension_setting(id, key, std::move(value), secrecy); });
}

SettingsResult forget_extension_settings(AppState& state, std::string_view id) {
    // The result tells whether the settings were saved; uninstall_extension itself reports nothing
    // through apply.
    return apply(state, [&](AppSettings& s) { s.uninstall_extension(id); });
}

void register_settings_commands(dispatch::Dispatcher& d) {
    // Only set_library_view takes a record; the other setters take flags, numbers, names or a
    // list.
    d.register_record_check("LibraryView", record_reader<LibraryView>());
    add(d, "set_ui_language", set_ui_language);
    add(d, "set_theme", set_theme);
    add(d, "set_cover_frame", set_cover_frame);
    add(d, "set_backdrop_opacity", set_backdrop_opacity);
    add(d, "set_wishlist_menu", set_wishlist_menu);
    add(d, "set_sample_button", set_sample_button);
    add(d, "set_check_updates", set_check_updates);
    add(d, "set_title_display", set_title_display);
    add(d, "set_secondary_titles", set_secondary_titles);
    add(d, "set_library_view", set_library_view);
    add(d, "welcome_needed", welcome_needed);
    add(d, "finish_welcome", finish_welcome);
}

} // namespace reelhaven::commands
