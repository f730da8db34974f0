/*
 * Reads, changes and writes the settings record. load turns the file into a record through
 * from_text, the setters change that record in memory only, and nothing reaches the disk until
 * save writes the whole record. save reads the old file once more before replacing it, to learn
 * whether it must be kept aside. The list of recent libraries is left to library_location.
 */
#include "catalog_core/db/settings.hpp"

#include <algorithm>

#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/db/settings_file.hpp"
#include "catalog_core/text/unicode.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core {

namespace fs = std::filesystem;

// ---- TitleDisplay, LibraryView ----

TitleDisplay TitleDisplay::from_text(std::string_view text) {
    // No text is refused, so a misspelt keyword such as "orignal" becomes a language code.
    if (text == "interface") return {Kind::Interface, {}};
    if (text == "original") return {Kind::Original, {}};
    if (text == "data") return {Kind::Data, {}};
    return {Kind::Language, text::to_lower(text)};
}

// For a language the view points into this object's code, so it must not outlive the object or a
// change to it.
std::string_view TitleDisplay::text() const {
    switch (kind) {
    case Kind::Interface: return "interface";
    case Kind::Original: return "original";
    case Kind::Data: return "data";
    case Kind::Language: return code;
    }
    return "interface";
}

// A width of 50 becomes 100 and 500 becomes 320.
LibraryView LibraryView::clamp_poster_width(LibraryView view) {
    view.poster_width = std::clamp(view.poster_width, kMinPosterWidth, kMaxPosterWidth);
    return view;
}

// ---- the file ----

json::ReadResult<AppSettings> AppSettings::from_text(std::string_view text) {
    // Read straight from the text so that a member written twice is seen and refused.
    return json::read_text<AppSettings>(text, json::ReadMode::Argument);
}

Result<AppSettings> AppSettings::load(const fs::path& path) {
    const auto text = TRY(settings_file::read_utf8(path));
    // No text means there is no file, as on a first start; a file that exists but cannot be read
    // has already returned as an error above.
    if (!text) return AppSettings{};
    auto settings = from_text(*text);
    if (!settings) {
        const auto& e = settings.error();
        return fail(CatalogError::invalid_settings(path, ErrorCause::json(e.message, e.line, e.column)));
    }
    return std::move(*settings);
}

std::string AppSettings::to_file_text() const { return json::to_pretty(*this); }

// The order matters: the folder first, then a damaged old file is set aside, then the replacement.
// If setting aside fails, the function returns before the old file is touched. A missing file
// loads as defaults and so needs no setting aside.
Result<void> AppSettings::save(const fs::path& path, const AppSettings& settings) {
    const fs::path folder = path.parent_path();
    // A bare file name has an empty parent path, which create_directories would report as an
    // error.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail(CatalogError::io_at(folder, ErrorCause::io(ec)));
    }
    // The user's list of libraries and choices must outlive a file that could not be read.
    if (auto current = load(path); !current) TRY(settings_file::set_aside_damaged(path, current.error()));
    return settings_file::replace(path, settings.to_file_text());
}

// ---- changes: a value equal to its default is stored as absence ----

void AppSettings::set_theme(Theme value) {
    // The frame choice is dropped even when the theme given is the current one.
    theme = value;
    cover_frame.reset(); // the frame choice belonged to the previous theme
}

void AppSettings::set_backdrop_opacity(std::uint8_t percent) {
    // 5 is stored as absence, 8 as 8, and 30 is cut to 10.
    if (percent == 5) backdrop_opacity.reset();
    else backdrop_opacity = std::min<std::uint8_t>(percent, 10);
}

void AppSettings::set_wishlist_menu(bool shown) {
    if (shown) wishlist_menu.reset();
    else wishlist_menu = false;
}

void AppSettings::set_subcategories_in_parent(bool shown) {
    if (shown) subcategories_in_parent.reset();
    else subcategories_in_parent = false;
}

void AppSettings::set_sample_button(bool shown) {
    if (shown) sample_button.reset();
    else sample_button = false;
}

void AppSettings::set_keep_original_images(bool keep) {
    // The reverse of the switches above: here the default is false, so true is the value that gets
    // stored.
    if (keep) keep_original_images = true;
    else keep_original_images.reset();
}

void AppSettings::set_title_display(const TitleDisplay& display) {
    if (display.kind == TitleDisplay::Kind::Interface) title_display.reset();
    else title_display = display;
}

void AppSettings::set_secondary_titles(const std::vector<TitleDisplay>& titles) {
    // Keeps the first two distinct entries in their order: data, data, fr, en gives data, fr.
    std::vector<TitleDisplay> kept;
    for (const auto& t : titles) {
        if (kept.size() == 2) break;
        if (std::find(kept.begin(), kept.end(), t) == kept.end()) kept.push_back(t);
    }
    // An empty list is stored as an empty list, not as absence: absence reads as the original
    // title, while the empty list means no secondary title.
    if (kept.size() == 1 && kept.front().kind == TitleDisplay::Kind::Original) secondary_titles.reset();
    else secondary_titles = std::move(kept);
}

void AppSettings::set_sync_device_name(std::string_view name) {
    const std::string_view trimmed = text::trim(name);
    if (trimmed.empty()) sync_device_name.reset();
    else sync_device_name = std::string(trimmed);
}

void AppSettings::set_extension_enabled(std::string_view id, bool enabled) {
    // Only disabled extensions are listed, so one that was never mentioned counts as enabled.
    if (enabled) disabled_extensions.erase(std::string(id));
    else disabled_extensions.insert(std::string(id));
}

Result<void> AppSettings::set_extension_setting(std::string_view id, std::string_view key, std::optional<std::string> value,
                                                SettingSecrecy secrecy) {
    // settings.json is plain text on disk: a secret belongs in the credential store.
    if (secrecy == SettingSecrecy::Secret) return fail(CatalogError::validation({Issue::error("value", IssueCode::Inconsistent)}));
    const std::string ext(id);
    if (!value) {
        auto it = extension_settings.find(ext);
        // find is used because operator[] would create an empty entry for an extension that has no
        // settings.
        if (it == extension_settings.end()) return {};
        it->second.erase(std::string(key));
        // Removing the last key removes the extension's entry too, so the file gathers no empty
        // records.
        if (it->second.empty()) extension_settings.erase(it);
        return {};
    }
    extension_settings[ext].insert_or_assign(std::string(key), std::move(*value));
    return {};
}

void AppSettings::uninstall_extension(std::string_view id) {
    // Both traces go, so the same id installed later starts enabled and without old values.
    extension_settings.erase(std::string(id));
    disabled_extensions.erase(std::string(id));
}

Result<std::string> AppSettings::ensure_install_id() {
    // If no UUID can be made, the error returns and install_id stays absent. A new id lasts beyond
    // this run only if the caller saves the settings.
    if (!install_id) install_id = TRY(Uuid::new_v4()).to_string();
    return *install_id;
}

void AppSettings::forget_library(const fs::path& folder) { library_location::forget_library(libraries, folder); }

void AppSettings::remember_library(const fs::path& folder) { library_location::remember_library(libraries, folder); }

std::optional<fs::path> AppSettings::mediainfo_program() const {
    // A NUL inside the path would cut it short wherever the system takes it as a C string, and
    // another program could be named.
    if (!mediainfo_path || mediainfo_path->empty() || mediainfo_path->find('\0') != std::string::npos) return std::nullopt;
    fs::path program(*mediainfo_path);
    // A relative path would depend on the current folder. Whether the program exists is not
    // checked here.
    if (!program.is_absolute()) return std::nullopt;
    return program;
}

} // namespace catalog_core
