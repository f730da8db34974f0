/*
 * Steps through, writes, trims and validates UTF-8 on top of ICU's U8_NEXT macro. Decoding and
 * validation each give the macro a window of at most four bytes, the longest UTF-8 sequence, and
 * treat a negative code point as ill-formed: next replaces it, is_valid stops. trim relies on next
 * for characters outside ASCII.
 */
#include "catalog_core/import/utf8.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace catalog_core::utf8 {

// `pos` must be below text.size(), because U8_NEXT reads the first byte without looking at the
// length.
char32_t next(std::string_view text, std::size_t& pos) {
    // Offsets stay small so that texts beyond 2 GiB need no 64-bit ICU macros.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
    auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    pos += static_cast<std::size_t>(i);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Does not check `cp`: surrogates and values above U+10FFFF are the caller's concern. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_white_space(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0; }

// Returns a view into `text`, which must outlive it; text of white space alone gives an empty
// view.
std::string_view trim(std::string_view text) {
    // ASCII first: nearly every cell has only ASCII padding, if any.
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto b = static_cast<unsigned char>(text[begin]);
        if (b == ' ' || (b >= 0x09 && b <= 0x0D)) { ++begin; continue; }
        if (b < 0x80) break;
        // Decodes on a copy of the position, so `begin` stays put when the character is not white
        // space.
        std::size_t at = begin;
        if (!is_white_space(next(text, at))) break;
        begin = at;
    }
    std::size_t end = text.size();
    while (end > begin) {
        auto b = static_cast<unsigned char>(text[end - 1]);
        if (b == ' ' || (b >= 0x09 && b <= 0x0D)) { --end; continue; }
        if (b < 0x80) break;
        // Walks back over continuation bytes to the lead byte, but not past `begin`.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t at = start;
        char32_t cp = next(text, at);
        // The decoded character must end exactly at `end`; otherwise the tail is ill-formed and is
        // kept.
        if (at != end || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_valid(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) { ++i; continue; }
        const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data() + i);
        auto length = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
        std::int32_t at = 0;
        UChar32 c = 0;
        U8_NEXT(s, at, length, c);
        if (c < 0) return false;
        i += static_cast<std::size_t>(at);
    }
    return true;
}

} // namespace catalog_core::utf8
