/*
 * Decodes, classifies, maps and splits UTF-8 text, with ICU doing the work outside ASCII and short
 * branches answering for ASCII. next_code_point is the common reader: trimming from the front,
 * case mapping and tokens all step through the text with it, and append_utf8 writes characters
 * back. fold_text decomposes and strips marks before it lower-cases through the same append_mapped
 * as to_lower. Functions that return views copy nothing, so the source text has to outlive their
 * results.
 */
#include "catalog_core/text/unicode.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace catalog_core::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Plain range tests, so the C locale has no influence.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

enum class Case { lower, upper };

// The full mapping of one character on its own, so that no context rule (final sigma) applies.
void append_mapped(std::string& out, char32_t cp, Case which) {
    if (cp < 0x80) {
        char c = static_cast<char>(cp);
        out.push_back(which == Case::lower ? ascii_lower(c) : ascii_upper(c));
        return;
    }
    // One character takes at most two UTF-16 units. The unsafe macro does not check its input, so
    // `cp` has to be a valid code point, as next_code_point delivers.
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(cp));
    UChar dest[16];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so results do not depend on the machine's
    // language settings.
    int32_t n = which == Case::lower ? u_strToLower(dest, 16, src, src_len, "", &status)
                                     : u_strToUpper(dest, 16, src, src_len, "", &status);
    // A character that cannot be mapped is kept as it is rather than dropped.
    if (U_FAILURE(status) || n > 16) {
        append_utf8(out, cp);
        return;
    }
    // One character may have become several, and a surrogate pair has to be joined before it is
    // written as UTF-8.
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(dest, i, n, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
}

std::string map_case(std::string_view text, Case which) {
    std::string out;
    out.reserve(text.size());
    // For pure ASCII this gives the same result as the loop below without decoding.
    if (is_ascii(text)) {
        for (char c : text) out.push_back(which == Case::lower ? ascii_lower(c) : ascii_upper(c));
        return out;
    }
    for (std::size_t pos = 0; pos < text.size();) append_mapped(out, next_code_point(text, pos), which);
    return out;
}

bool is_mark(UChar32 c) {
    auto t = u_charType(c);
    return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

} // namespace

// `pos` must be inside the text. It moves on by at least one byte even over ill-formed input,
// which is what ends the callers' loops.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    int32_t i = static_cast<int32_t>(pos);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    pos = static_cast<std::size_t>(i);
    // U8_NEXT reports an ill-formed sequence as a negative value.
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

// Writes one to four bytes by the size of the code point: U+00E9 gives C3 A9. A surrogate or a
// value past U+10FFFF is written as U+FFFD, so the output stays well-formed.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        append_utf8(out, kReplacement);
    }
}

// Here an ill-formed sequence counts as an error instead of reading as U+FFFD; a U+FFFD properly
// encoded in the input is valid. Empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto n = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::size_t utf8_sequence_length(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char c = p[0];
    std::size_t len;
    char32_t cp;
    // The leading byte gives the length and the top bits of the code point. ASCII, continuation
    // bytes and other leading bytes end in the 0 below.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    if (len > bytes.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    // The smallest code point for each length, indexed by it. C0 AF decodes to 0x2F, below 0x80,
    // so it is overlong and refused.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_white_space(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

// Numbers beyond decimal digits count too, so "½" and "²" are part of a word.
bool is_alphanumeric(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto t = u_charType(c);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The look-ahead position is taken over only after white space, so the first other
        // character stays.
        std::size_t next = pos;
        if (!is_white_space(next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

// Steps backwards by whole characters, so a multi-byte blank such as U+3000 is removed entire. An
// ill-formed ending stops the trimming and is kept.
std::string_view trim_end(std::string_view text) {
    auto s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t end = static_cast<int32_t>(text.size());
    while (end > 0) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(s, 0, i, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        end = i;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool has_white_space(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (is_white_space(next_code_point(text, pos))) return true;
    return false;
}

std::string to_lower(std::string_view text) { return map_case(text, Case::lower); }
std::string to_upper(std::string_view text) { return map_case(text, Case::upper); }

// Marks are dropped before lower-casing: "İ" splits into "I" and a dot above, giving plain "i",
// where lower-casing it directly would leave the dot. A letter without a canonical decomposition,
// such as "ø", stays as it is.
std::string fold_text(std::string_view text) {
    if (is_ascii(text)) return map_case(text, Case::lower);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Ill-formed bytes become U+FFFD here, as next_code_point reads them.
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status)) decomposed = nfd->normalize(source, status);
    // Without the normaliser the text is folded undecomposed, so precomposed letters keep their
    // accents.
    if (U_FAILURE(status)) decomposed = source;

    std::string out;
    out.reserve(text.size());
    const int32_t n = decomposed.length();
    for (int32_t i = 0; i < n;) {
        UChar32 c = decomposed.char32At(i);
        // Characters past U+FFFF take two UTF-16 units.
        i += U16_LENGTH(c);
        if (is_mark(c)) continue;
        append_mapped(out, static_cast<char32_t>(c), Case::lower);
    }
    return out;
}

// `start` marks the open run, npos meaning none. In "spider-man" the hyphen at 6 closes bytes 0 to
// 5 and the next run opens at 7. In unfolded text a separate accent such as U+0301 also ends a
// run.
std::vector<std::string_view> token_views(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t at = pos;
        bool alnum = is_alphanumeric(next_code_point(text, pos));
        if (alnum && start == std::string_view::npos) start = at;
        if (!alnum && start != std::string_view::npos) {
            out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        }
    }
    // A run that reaches the end of the text meets no separator to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

// Copies each word, so the result does not depend on the lifetime of `text`.
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    for (auto t : token_views(text)) out.emplace_back(t);
    return out;
}

} // namespace catalog_core::text
