#include "extension_host/manifest.hpp"

#include <algorithm>

#include "catalog_core/text/unicode.hpp"
#include "extension_host/error.hpp"

namespace extension_host::manifest {

namespace {

bool valid_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
}

bool blank(std::string_view text) { return catalog_core::text::trim(text).empty(); }

bool valid_host(std::string_view host) { return !host.empty() && host.find_first_of(" /:") == std::string_view::npos; }

bool https_address(std::string_view link) {
    return link.starts_with("https://") && !catalog_core::text::has_white_space(link);
}

std::string bad_link(std::string_view link) { return "invalid link " + quoted_form(link) + ": an https:// address only"; }

bool names_a_source_capability(const Manifest& m) {
    for (std::string_view w : {"search", "details", "image", "find"})
        if (provides(m, w)) return true;
    return false;
}

}  // namespace

std::optional<std::string> validate(const Manifest& m) {
    if (!valid_id(m.id)) return "invalid extension id " + quoted_form(m.id);
    if (blank(m.name)) return std::string("the extension has no name");
    if (m.api != kSupportedApi)
        return "built for version " + std::to_string(m.api) + " of the contract, the app supports " +
               std::to_string(kSupportedApi);
    if (!m.description.contains("en")) return std::string("the description has no English text");
    for (const auto& h : m.hosts)
        if (!valid_host(h)) return "invalid host " + quoted_form(h) + ": a host name only";
    for (const auto& s : m.settings)
        if (s.link && !https_address(*s.link)) return bad_link(*s.link);
    if (m.source && m.source->attribution_link && !https_address(*m.source->attribution_link))
        return bad_link(*m.source->attribution_link);
    for (const auto& s : m.settings) {
        if (s.kind != SettingKind::Choice) continue;
        if (s.options.empty()) return "the choice " + quoted_form(s.key) + " has no option";
        if (s.default_value && std::none_of(s.options.begin(), s.options.end(),
                                            [&](const ChoiceOption& o) { return o.value == *s.default_value; }))
            return "the default " + quoted_form(*s.default_value) + " of " + quoted_form(s.key) + " is not one of its options";
    }
    if (provides(m, "prepare") && !m.storage) return std::string("an extension that prepares data needs its storage");
    if (names_a_source_capability(m) && !is_source(m))
        return std::string("a source of metadata needs `source`, `search` and `details`");
    if (m.source && m.source->providers && (blank(m.source->providers->movie) || blank(m.source->providers->series)))
        return std::string("`providers` needs a site for movies and one for series");
    return std::nullopt;
}

bool provides(const Manifest& m, std::string_view word) {
    return std::find(m.provides.begin(), m.provides.end(), word) != m.provides.end();
}

bool is_source(const Manifest& m) { return m.source && provides(m, "search") && provides(m, "details"); }

std::string english_text(const LanguageMap& texts, std::string_view language) {
    if (auto it = texts.find(std::string(language)); it != texts.end()) return it->second;
    if (auto it = texts.find("en"); it != texts.end()) return it->second;
    return {};
}

std::string description_text(const Manifest& m, std::string_view language) {
    return english_text(m.description, language);
}

std::string config_key(std::string_view key) { return "setting:" + std::string(key); }

}  // namespace extension_host::manifest
