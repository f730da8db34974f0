#include "catalog_core/domain/medium.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace catalog_core::medium {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the well-formed UTF-8 sequence at the start of s, with its code point; 0 when ill-formed.
std::size_t decode(std::string_view s, char32_t& out) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    unsigned char c = b(0);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || n > s.size()) return 0;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    static constexpr std::array<char32_t, 5> kMin = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    out = cp;
    return n;
}

std::string_view trim_white_space(std::string_view s) {
    char32_t cp = 0;
    while (!s.empty()) {
        std::size_t n = decode(s, cp);
        if (n == 0 || !is_white_space(cp)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // find the start of the last sequence: at most 4 bytes back, skipping continuation bytes
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t n = decode(s.substr(start), cp);
        if (n != s.size() - start || !is_white_space(cp)) break;
        s.remove_suffix(n);
    }
    return s;
}

} // namespace

std::optional<EditionForm> form_from_word(std::string_view medium) {
    std::string_view trimmed = trim_white_space(medium);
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
