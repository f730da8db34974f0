/*
 * Turns the raw bytes of a text into UTF-8 and reports which encoding it assumed. decode_text
 * tries strict UTF-8 first, then looks at byte-order marks, and ends with windows-1252, which
 * gives a result for any byte sequence. is_plain_text is a separate test meant for the decoded
 * result, since it reads its input as UTF-8.
 */
#include "catalog_core/import/text_decode.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "catalog_core/error.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sheet {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// 0x80..0x9F; the five holes of windows-1252 keep their C1 control, as the web's decoders do.
constexpr std::array<char16_t, 32> kHigh1252{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

} // namespace

bool is_plain_text(std::string_view text) {
    std::size_t characters = 0;
    std::size_t controls = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Continuation bytes are skipped so that the ratio below counts characters, not bytes.
        if ((b & 0xC0) == 0x80) continue; // inside a character
        ++characters;
        if (b == 0) return false;
        // In UTF-8 the C1 controls are C2 80 to C2 9F; C2 A0, the no-break space, is the first one
        // past them.
        const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F || c1) ++controls;
    }
    // One control in 100 characters passes and one in 99 fails; empty text passes as 0 <= 0.
    return controls * 100 <= characters;
}

std::string decode_windows_1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    // Runs of ASCII are copied whole, eight bytes tested at a time: a collection is mostly ASCII
    // and hundreds of megabytes long.
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i;
        for (std::uint64_t word = 0; run + 8 <= n; run += 8) {
            std::memcpy(&word, bytes.data() + run, 8);
            // A set high bit marks a non-ASCII byte somewhere in the eight; the byte loop below
            // then finds which one, and also handles a tail shorter than eight.
            if (word & 0x8080808080808080ULL) break;
        }
        while (run < n && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
        out.append(bytes.data() + i, run - i);
        if (run == n) break;
        const auto b = static_cast<unsigned char>(bytes[run]);
        // From 0xA0 up the byte equals its code point (0xE9 is U+00E9); below that the table
        // decides, so 0x80 gives U+20AC.
        text::append_utf8(out, b < 0xA0 ? kHigh1252[b - 0x80] : b);
        i = run + 1;
    }
    return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        char16_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            char16_t low = unit(i);
            // The second unit is consumed only if it completes the pair; otherwise it is decoded
            // on its own in the next round and the lone surrogate becomes U+FFFD.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        text::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(u));
    }
    if (i < bytes.size()) text::append_utf8(out, U'\uFFFD'); // an odd last byte
    return out;
}

DecodedText decode_text(std::string bytes) {
    std::string_view rest = bytes;
    if (starts_with(rest, kUtf8Mark)) rest.remove_prefix(kUtf8Mark.size());
    if (text::is_valid_utf8(rest)) {
        // `rest` points into `bytes`, so it must not be used after this erase.
        if (rest.size() != bytes.size()) bytes.erase(0, kUtf8Mark.size());
        return {std::move(bytes), "utf-8"};
    }
    // UTF-16 says so; every other fallback reports windows-1252, the family of files that are not
    // plain UTF-8.
    if (starts_with(rest, "\xFF\xFE")) return {decode_utf16(rest.substr(2), false), "utf-16le"};
    if (starts_with(rest, "\xFE\xFF")) return {decode_utf16(rest.substr(2), true), "utf-16be"};
    if (starts_with(rest, kUtf8Mark)) return {utf8_lossy(rest.substr(kUtf8Mark.size())), "windows-1252"};
    return {decode_windows_1252(rest), "windows-1252"};
}

} // namespace catalog_core::sheet
