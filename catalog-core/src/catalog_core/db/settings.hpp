#pragma once
// AppSettings: the user's preferences and recent libraries, the content of "settings.json".
// Stored sparsely: a setting equal to its default is left out of the record, and a missing key
// reads as its default. The file is pretty JSON; the front end gets the same members compactly
// (json::to_compact).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

enum class UiLanguage : std::uint8_t { En, Fr, De };
constexpr auto describe(For<UiLanguage>) {
    using E = UiLanguage;
    return enum_table<E>("UiLanguage", {{E::En, "en"}, {E::Fr, "fr"}, {E::De, "de"}});
}

enum class LibrarySort : std::uint8_t { Title, Year, DateAdded, Rating };
constexpr auto describe(For<LibrarySort>) {
    using E = LibrarySort;
    return enum_table<E>("LibrarySort", {{E::Title, "title"}, {E::Year, "year"}, {E::DateAdded, "date_added"}, {E::Rating, "rating"}});
}

enum class EditionSort : std::uint8_t { Title, Year, DateAdded, PurchaseDate };
constexpr auto describe(For<EditionSort>) {
    using E = EditionSort;
    return enum_table<E>("EditionSort",
                         {{E::Title, "title"}, {E::Year, "year"}, {E::DateAdded, "date_added"}, {E::PurchaseDate, "purchase_date"}});
}

enum class LibraryMode : std::uint8_t { Works, Editions };
constexpr auto describe(For<LibraryMode>) {
    using E = LibraryMode;
    return enum_table<E>("LibraryMode", {{E::Works, "works"}, {E::Editions, "editions"}});
}

// Which title a work shows: one of three keywords, or a language code held in lower case.
struct TitleDisplay {
    enum class Kind : std::uint8_t { Interface, Original, Data, Language };
    Kind kind = Kind::Interface;
    std::string code; // Language only

    // Exactly "interface", "original" or "data" is the keyword; any other text is a language code,
    // lower-cased with the full Unicode mapping ("Original" becomes the code "original").
    static TitleDisplay from_text(std::string_view text);
    std::string_view text() const;
    bool operator==(const TitleDisplay&) const = default;
};

struct LibraryView {
    LibrarySort sort = LibrarySort::Title;
    bool descending = false;
    std::int32_t poster_width = 160;
    LibraryMode mode = LibraryMode::Works;
    EditionSort edition_sort = EditionSort::Title;
    bool edition_descending = false;

    static constexpr std::int32_t kMinPosterWidth = 100;
    static constexpr std::int32_t kMaxPosterWidth = 320;
    // Only set_library_view clamps; reading keeps any 32-bit width.
    static LibraryView clamp_poster_width(LibraryView view);
    bool operator==(const LibraryView&) const = default;
};

// Whether a setting value handed to the extension settings may be written to the file at all.
enum class SettingSecrecy : std::uint8_t { Plain, Secret };

struct AppSettings {
    UiLanguage ui_language = UiLanguage::En;
    Theme theme = Theme::Dark;
    std::optional<bool> cover_frame;                // none: no choice since the last theme change
    std::optional<std::uint8_t> backdrop_opacity;   // none stands for level 5
    std::optional<bool> wishlist_menu;              // none stands for true
    std::optional<bool> subcategories_in_parent;    // none stands for true
    std::optional<bool> sample_button;              // none stands for true
    std::optional<bool> keep_original_images;       // none stands for false
    std::optional<std::string> sync_device_name;
    LibraryView library;
    // The MediaInfo program the user chose. It is only ever started through an argument vector
    // (see mediainfo_program), never handed to a shell.
    std::optional<std::string> mediainfo_path;
    std::optional<bool> check_updates;              // none: not chosen yet
    std::optional<TitleDisplay> title_display;      // none stands for "interface"
    std::optional<std::vector<TitleDisplay>> secondary_titles; // none stands for ["original"]
    std::vector<std::string> libraries;             // newest first
    std::set<std::string> disabled_extensions;
    // Plain setting values only: secrets of extensions live in the credential store.
    std::map<std::string, std::map<std::string, std::string>> extension_settings;
    std::optional<std::string> install_id;

    bool operator==(const AppSettings&) const = default;

    // The record of the file, the default record when the file does not exist. "io" when it cannot
    // be read (ill-formed UTF-8 included), "settings.invalid" for any fault of its JSON.
    static Result<AppSettings> load(const std::filesystem::path& path);
    // The record from the text of a settings file; the error text carries line and column.
    static json::ReadResult<AppSettings> from_text(std::string_view text);
    // Makes the missing folders above the file, then replaces the file whole.
    static Result<void> save(const std::filesystem::path& path, const AppSettings& settings);
    // The file form: pretty JSON, members left out when absent or empty.
    std::string to_file_text() const;

    // ---- the values each change stores ----
    void set_ui_language(UiLanguage language) { ui_language = language; }
    void set_theme(Theme value);
    void set_cover_frame(bool frame) { cover_frame = frame; }
    void set_backdrop_opacity(std::uint8_t percent);
    void set_wishlist_menu(bool shown);
    void set_subcategories_in_parent(bool shown);
    void set_sample_button(bool shown);
    void set_keep_original_images(bool keep);
    void set_check_updates(bool check) { check_updates = check; }
    void set_title_display(const TitleDisplay& display);
    void set_secondary_titles(const std::vector<TitleDisplay>& titles);
    void set_library_view(const LibraryView& view) { library = LibraryView::clamp_poster_width(view); }
    void set_mediainfo_path(std::optional<std::string> path) { mediainfo_path = std::move(path); }
    void set_sync_device_name(std::string_view name);
    void set_extension_enabled(std::string_view id, bool enabled);
    // A secret is refused ("validation", issue "value" inconsistent) and nothing changes.
    Result<void> set_extension_setting(std::string_view id, std::string_view key, std::optional<std::string> value,
                                       SettingSecrecy secrecy);
    void uninstall_extension(std::string_view id);
    // Sets installId to a new random UUID when it is absent; returns it.
    Result<std::string> ensure_install_id();

    void forget_library(const std::filesystem::path& folder);
    void remember_library(const std::filesystem::path& folder);

    // The program to run for media analysis: the chosen path as one argument-vector entry, only when
    // it is an absolute path (no search through PATH, no shell words).
    std::optional<std::filesystem::path> mediainfo_program() const;
};

} // namespace catalog_core

namespace catalog_core::json {

template <>
struct Codec<TitleDisplay> {
    template <class Src>
    static ReadResult<void> read(Src& src, TitleDisplay& out) {
        auto p = TRY(src.peek());
        if (p.kind != Kind::String) return read_fail(src.error(msg::invalid_type(p, "a string")));
        out = TitleDisplay::from_text(p.text);
        return {};
    }
    template <class W>
    static void write(W& w, const TitleDisplay& value) {
        w.string(value.text());
    }
};

// A set of texts: an array whose repeated texts collapse, written in byte order.
struct TextSetCodec {
    template <class Src>
    static ReadResult<void> read(Src& src, std::set<std::string>& out) {
        std::vector<std::string> list;
        TRY(Codec<std::vector<std::string>>::read(src, list));
        out = std::set<std::string>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        return {};
    }
    template <class W>
    static void write(W& w, const std::set<std::string>& value) {
        w.begin_array();
        for (const auto& e : value) w.string(e);
        w.end_array();
    }
};

} // namespace catalog_core::json

namespace catalog_core {

constexpr auto describe(For<LibraryView>) {
    using json::field;
    using V = LibraryView;
    return json::record<V>("LibraryView", field<&V::sort>("sort").defaulted(), field<&V::descending>("descending").defaulted(),
                           field<&V::poster_width>("posterWidth").defaulted(), field<&V::mode>("mode").defaulted(),
                           field<&V::edition_sort>("editionSort").defaulted(),
                           field<&V::edition_descending>("editionDescending").defaulted());
}

constexpr auto describe(For<AppSettings>) {
    using json::field;
    using S = AppSettings;
    return json::record<S>(
        "AppSettings",
        field<&S::ui_language>("uiLanguage").defaulted(),
        field<&S::theme>("theme").defaulted(),
        field<&S::cover_frame>("coverFrame").defaulted().omit_when_empty(),
        field<&S::backdrop_opacity>("backdropOpacity").defaulted().omit_when_empty(),
        field<&S::wishlist_menu>("wishlistMenu").defaulted().omit_when_empty(),
        field<&S::subcategories_in_parent>("subcategoriesInParent").defaulted().omit_when_empty(),
        field<&S::sample_button>("sampleButton").defaulted().omit_when_empty(),
        field<&S::keep_original_images>("keepOriginalImages").defaulted().omit_when_empty(),
        field<&S::sync_device_name>("syncDeviceName").defaulted().omit_when_empty(),
        field<&S::library>("library").defaulted(),
        field<&S::mediainfo_path>("mediainfoPath").defaulted().omit_when_empty(),
        field<&S::check_updates>("checkUpdates").defaulted().omit_when_empty(),
        field<&S::title_display>("titleDisplay").defaulted().omit_when_empty(),
        field<&S::secondary_titles>("secondaryTitles").defaulted().omit_when_empty(), // [] is written
        field<&S::libraries>("libraries").defaulted().omit_when_empty(),
        field<&S::disabled_extensions, json::TextSetCodec>("disabledExtensions").defaulted().omit_when_empty(),
        field<&S::extension_settings>("extensionSettings").defaulted().omit_when_empty(),
        field<&S::install_id>("installId").defaulted().omit_when_empty());
}

} // namespace catalog_core
