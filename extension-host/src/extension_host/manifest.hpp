#pragma once
// An extension's "manifest.json": the record, its field tables, its checks and its queries.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/json/record.hpp"

namespace extension_host {

using catalog_core::For;

// Texts by language code ("en", "fr", ...).
using LanguageMap = std::map<std::string, std::string>;

enum class SettingKind : std::uint8_t { Folder, Secret, Choice };
constexpr auto describe(For<SettingKind>) {
    using E = SettingKind;
    return catalog_core::enum_table<E>("SettingKind", {{E::Folder, "folder"}, {E::Secret, "secret"}, {E::Choice, "choice"}});
}

struct ChoiceOption {
    std::string value;
    LanguageMap label;
    bool operator==(const ChoiceOption&) const = default;
};
constexpr auto describe(For<ChoiceOption>) {
    using catalog_core::json::field;
    return catalog_core::json::record<ChoiceOption>("ChoiceOption", field<&ChoiceOption::value>("value"),
                                                    field<&ChoiceOption::label>("label"));
}

struct Setting {
    std::string key;
    SettingKind kind = SettingKind::Folder;
    LanguageMap label;
    LanguageMap hint;
    std::optional<std::string> link;
    bool optional = false;
    std::vector<ChoiceOption> options;
    std::optional<std::string> default_value;
    bool operator==(const Setting&) const = default;
};
constexpr auto describe(For<Setting>) {
    using catalog_core::json::field;
    return catalog_core::json::record<Setting>(
        "Setting", field<&Setting::key>("key"), field<&Setting::kind>("kind"), field<&Setting::label>("label"),
        field<&Setting::hint>("hint").optional(), field<&Setting::link>("link").optional(),
        field<&Setting::optional>("optional").optional(), field<&Setting::options>("options").optional(),
        field<&Setting::default_value>("default").optional());
}

struct Providers {
    std::string movie;
    std::string series;
    bool operator==(const Providers&) const = default;
};
constexpr auto describe(For<Providers>) {
    using catalog_core::json::field;
    return catalog_core::json::record<Providers>("Providers", field<&Providers::movie>("movie"),
                                                 field<&Providers::series>("series"));
}

struct SourceSpec {
    std::string name;
    LanguageMap search_hint;
    std::optional<std::string> id_pattern;
    std::optional<std::string> link_pattern;
    std::optional<std::string> series_link_pattern;
    std::optional<Providers> providers;
    std::vector<std::string> tracked;
    LanguageMap attribution;
    std::optional<std::string> attribution_link;
    bool operator==(const SourceSpec&) const = default;
};
constexpr auto describe(For<SourceSpec>) {
    using catalog_core::json::field;
    return catalog_core::json::record<SourceSpec>(
        "SourceSpec", field<&SourceSpec::name>("name"), field<&SourceSpec::search_hint>("searchHint").optional(),
        field<&SourceSpec::id_pattern>("idPattern").optional(), field<&SourceSpec::link_pattern>("linkPattern").optional(),
        field<&SourceSpec::series_link_pattern>("seriesLinkPattern").optional(),
        field<&SourceSpec::providers>("providers").optional(), field<&SourceSpec::tracked>("tracked").optional(),
        field<&SourceSpec::attribution>("attribution").optional(),
        field<&SourceSpec::attribution_link>("attributionLink").optional());
}

struct Manifest {
    std::string id;
    std::string name;
    std::string version;
    std::uint32_t api = 0;
    LanguageMap description;
    std::vector<std::string> hosts;
    std::vector<std::string> provides;
    LanguageMap notice;
    std::vector<Setting> settings;
    bool storage = false;
    std::optional<SourceSpec> source;
    bool operator==(const Manifest&) const = default;
};
constexpr auto describe(For<Manifest>) {
    using catalog_core::json::field;
    return catalog_core::json::record<Manifest>(
        "Manifest", field<&Manifest::id>("id"), field<&Manifest::name>("name"), field<&Manifest::version>("version"),
        field<&Manifest::api>("api"), field<&Manifest::description>("description"),
        field<&Manifest::hosts>("hosts").optional(), field<&Manifest::provides>("provides"),
        field<&Manifest::notice>("notice").optional(), field<&Manifest::settings>("settings").optional(),
        field<&Manifest::storage>("storage").optional(), field<&Manifest::source>("source").optional());
}

namespace manifest {

inline constexpr std::uint32_t kSupportedApi = 1;

// The message of the first rule broken, or none.
std::optional<std::string> validate(const Manifest& m);
bool provides(const Manifest& m, std::string_view word);
// A source section, and both "search" and "details" provided.
bool is_source(const Manifest& m);
// The text for `language`, else the "en" text, else "".
std::string english_text(const LanguageMap& texts, std::string_view language);
std::string description_text(const Manifest& m, std::string_view language);
// "setting:" followed by the key.
std::string config_key(std::string_view key);

}  // namespace manifest

}  // namespace extension_host
