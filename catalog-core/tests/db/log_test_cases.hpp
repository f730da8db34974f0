#pragma once
// Texts from outside with the quoted field that every log writer must make of them; the core's and
// the shell's writers are both checked against these tables.
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/text/log_text.hpp"

namespace log_cases {

struct Case {
    std::string raw;
    std::string quoted; // the field's value as the line shows it
};

inline std::vector<Case> hostile_texts() {
    using namespace std::string_literals;
    return {
        {"café “ok” ✓", R"("café “ok” ✓")"},
        {"a\nb", R"("a\nb")"},
        {"x\r\n2025-01-01T00:00:00.000000Z  WARN panic: forged", R"("x\r\n2025-01-01T00:00:00.000000Z  WARN panic: forged")"},
        {"tab\there", R"("tab\there")"},
        {"\x1b[31mred", R"("\u{1b}[31mred")"},
        {"nul\0x"s, R"("nul\u{0}x")"},
        {"\x7f", R"("\u{7f}")"},
        {"\xc2\x85" "NEL", R"("\u{85}NEL")"},
        {"\xc2\x9b" "31m", R"("\u{9b}31m")"}, // the C1 control sequence introducer
        {"x\xe2\x80\xa8" " WARN forged", R"("x\u{2028} WARN forged")"},
        {"x\xe2\x80\xa9" "y", R"("x\u{2029}y")"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae", R"("\u{202a}\u{202b}\u{202c}\u{202d}\u{202e}")"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", R"("\u{2066}\u{2067}\u{2068}\u{2069}")"},
        // A quote or a backslash cannot end the field early and start a forged one.
        {R"(a" level=ERROR x=")", R"("a\" level=ERROR x=\"")"},
        {R"(a\" x=1)", R"("a\\\" x=1")"},
        {R"(\n)", R"("\\n")"},
        // Ill-formed UTF-8: a stray byte, a cut-off sequence, an encoded surrogate, an overlong slash.
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
        {"cut\xe2\x80", "\"cut\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    };
}

// Texts past the bound keep their first characters (never half of one) and say how many are left out.
inline std::vector<Case> long_texts() {
    constexpr std::size_t n = catalog_core::text::kLogTextLimit;
    std::string e_acute;
    for (std::size_t i = 0; i < n; ++i) e_acute += "é";
    std::string newlines;
    for (std::size_t i = 0; i < n; ++i) newlines += "\\n";
    const std::string a = "a " + std::string(n - 2, 'a'); // a space, so that every writer quotes it
    return {
        {a, '"' + a + '"'},
        {a + "b", '"' + a + "… (1 more)\""},
        {e_acute + "xyz", '"' + e_acute + "… (3 more)\""},
        {std::string(n + 904, '\n'), '"' + newlines + "… (904 more)\""},
        {a + "\xff\xff", '"' + a + "… (2 more)\""},
        {a + std::string(5'000'000, 'x'), '"' + a + "… (5000000 more)\""},
    };
}

} // namespace log_cases
