/*
 * Decodes outside text one character at a time and writes each as itself or as an escape, then
 * counts what the limit left out; log_quote only adds the enclosing quotes.
 */
#include "catalog_core/text/log_text.hpp"

#include <algorithm>
#include <cstdio>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::text {

namespace {

bool needs_escape(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The short escapes come first, since needs_escape also covers newline, return and tab. Doubling
// the backslash keeps a typed \n distinct from a real line break.
void append_escaped(std::string& out, char32_t cp) {
    switch (cp) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (!needs_escape(cp)) {
        append_utf8(out, cp);
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
    out += buf;
}

} // namespace

std::string log_escape(std::string_view raw, std::size_t limit) {
    std::string out;
    out.reserve(std::min(raw.size(), limit) + 2);
    std::size_t pos = 0;
    for (std::size_t kept = 0; pos < raw.size() && kept < limit; ++kept) append_escaped(out, next_code_point(raw, pos));
    if (pos < raw.size()) {
        std::size_t more = 0;
        // The rest is decoded only to count it.
        while (pos < raw.size()) {
            next_code_point(raw, pos);
            ++more;
        }
        out += "… (" + std::to_string(more) + " more)";
    }
    return out;
}

std::string log_quote(std::string_view raw, std::size_t limit) { return "\"" + log_escape(raw, limit) + "\""; }

} // namespace catalog_core::text
