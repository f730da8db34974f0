/*
 * Maps short texts to fixed answers, an edition form or a disc label, and returns nullopt for any
 * text it does not know.
 */
#include "catalog_core/domain/medium.hpp"

#include <string>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::medium {

std::optional<EditionForm> form_from_word(std::string_view medium) {
    const std::string_view trimmed = text::trim(medium);
    // The longest known word, "remux", has 5 bytes, so longer text is turned away before a string
    // is built.
    if (trimmed.empty() || trimmed.size() > 5) return std::nullopt;
    std::string word(trimmed);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word == "iso") return EditionForm::Iso;
    if (word == "remux") return EditionForm::Remux;
    if (word == "rip") return EditionForm::Encode;
    return std::nullopt;
}

std::optional<std::string_view> label(std::string_view resolution) {
    struct Entry {
        std::string_view resolution;
        std::string_view label;
    };
    // The labels are literals, so the returned view stays valid after the call. "1080P" finds
    // nothing, because case counts.
    static constexpr Entry kLabels[] = {
        {"480i", "DVD"},      {"480p", "DVD"},      {"576i", "DVD"},          {"576p", "DVD"},
        {"720p", "Blu-ray"},  {"1080i", "Blu-ray"}, {"1080p", "Blu-ray"},     {"2160p", "UHD Blu-ray"},
        {"4320p", "UHD Blu-ray"},
    };
    for (const auto& e : kLabels)
        if (e.resolution == resolution) return e.label;
    return std::nullopt;
}

} // namespace catalog_core::medium
