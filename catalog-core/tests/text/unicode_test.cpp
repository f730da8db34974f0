/*
 * Pins down how titles are folded, changed in case, trimmed and cut into tokens, and how raw bytes
 * are recognised as UTF-8. Most tests run a table of literal inputs with their expected results.
 * One reads its rows from a fixture file, and two sweep whole ranges, of code points or of byte
 * sequences, where a table could miss a value. The tests share no state.
 */
#include "catalog_core/text/unicode.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace catalog_core::text {
namespace {

// std::getline gives no last empty field after a closing tab, so that field is added by hand:
// "a\tb\t" yields "a", "b" and "". Without it a row whose last column is empty would come out one
// field short.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t')) parts.push_back(part);
    if (!line.empty() && line.back() == '\t') parts.emplace_back();
    return parts;
}

// Expected outputs were written once by fixtures/make_fold_cases.py from Python's unicodedata.
TEST(UnicodeText, FoldAndCaseMappingsAgreeWithPythonOnMultilingualTitles) {
    std::ifstream in(std::string(RVH_FIXTURES_DIR) + "/fold_cases.tsv");
    ASSERT_TRUE(in) << "missing fold_cases.tsv";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) continue;
        auto f = split_tabs(line);
        // Has to stop the test and not just record a failure, since the lines below index f[0] to
        // f[3].
        ASSERT_EQ(f.size(), 4u) << line;
        EXPECT_EQ(fold_text(f[0]), f[1]) << "fold of " << f[0];
        EXPECT_EQ(to_lower(f[0]), f[2]) << "lower of " << f[0];
        EXPECT_EQ(to_upper(f[0]), f[3]) << "upper of " << f[0];
        // The function of the same name in `values` has to give the same fold, so both are held to
        // one column of the fixture.
        EXPECT_EQ(values::fold_text(f[0]), f[1]);
        ++cases;
    }
    // A fixture that is empty or cut short would otherwise pass with next to nothing compared.
    EXPECT_GT(cases, 50);
}

// Literals such as "\xFF" "a" are split in two because a hex escape takes in as many hex digits as
// follow, and "a" is one.
TEST(UnicodeText, FoldKeepsCompatibilityFormsAndEverythingButMarks) {
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"", ""},
        {"\uFB01lm", "\uFB01lm"},                 // ligature is a compatibility form: kept
        {"\uFF21", "\uFF41"},                       // fullwidth A lower-cases but stays fullwidth
        {"I\u0307", "i"},                           // a loose combining mark goes too
        {"a\u20DD", "a"},                           // enclosing mark (Me)
        {"\u0915\u093F", "\u0915"},                 // spacing vowel sign (Mc)
        {"\u03A3", "\u03C3"},                       // capital sigma alone: no final-sigma form
        {"\u1E9E", "\u00DF"},                       // capital sharp s
        {"Crème, brûlée! 42", "creme, brulee! 42"}, // blanks, punctuation and digits stay in place
        {"\xFF" "a", "\uFFFD" "a"},                 // ill-formed byte
    };
    for (const auto& c : cases) EXPECT_EQ(fold_text(c.input), c.expected) << c.input;
}

// One character may become several: "ß" gives "SS", the ligature U+FB03 gives "FFI", and "İ"
// lower-cases to an i and a combining dot. No context is looked at, so the last sigma of a word
// becomes "σ" like the others.
TEST(UnicodeText, CaseMappingsArePerCharacterAndFull) {
    struct Case {
        std::string input, lower, upper;
    } cases[] = {
        {"Straße", "straße", "STRASSE"},
        {"ΟΔΟΣ", "οδοσ", "ΟΔΟΣ"},
        {"İ", "i\u0307", "İ"},
        {"\uFB03", "\uFB03", "FFI"},
        {"pt-BR", "pt-br", "PT-BR"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.input), c.lower) << c.input;
        EXPECT_EQ(to_upper(c.input), c.upper) << c.input;
    }
}

TEST(UnicodeText, WhiteSpaceIsExactlyTheUnicodeProperty) {
    const std::set<char32_t> expected{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001,
                                      0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                      0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    std::set<char32_t> found;
    // Goes through the whole code space, so the comparison of sets shows a character wrongly taken
    // as well as one left out.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
        if (is_white_space(cp)) found.insert(cp);
    EXPECT_EQ(found, expected);
}

// Trimming leaves an ill-formed byte as it is, whereas fold_text replaces it with U+FFFD.
TEST(UnicodeText, TrimRemovesWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string input, trimmed, start, end;
    } cases[] = {
        {"  Alien  ", "Alien", "Alien  ", "  Alien"},
        {"\t\u00A0\u3000Alien\u2029\u205F", "Alien", "Alien\u2029\u205F", "\t\u00A0\u3000Alien"},
        {"Star  Wars", "Star  Wars", "Star  Wars", "Star  Wars"},
        {" \t\u00A0\u3000 ", "", "", ""},
        {"\u200BAlien\uFEFF", "\u200BAlien\uFEFF", "\u200BAlien\uFEFF", "\u200BAlien\uFEFF"}, // not White_Space
        {" \xFF ", "\xFF", "\xFF ", " \xFF"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.input), c.trimmed) << c.input;
        EXPECT_EQ(trim_start(c.input), c.start) << c.input;
        EXPECT_EQ(trim_end(c.input), c.end) << c.input;
    }
    EXPECT_TRUE(has_white_space("a\u2009b"));
    EXPECT_FALSE(has_white_space("the-matrix"));
}

TEST(UnicodeText, AlphanumericCharacters) {
    struct Case {
        char32_t cp;
        bool alphanumeric;
    } cases[] = {
        {U'a', true},     {U'Z', true},      {U'7', true},      {U'_', false},    {U'-', false},
        {U'\'', false},   {U'\u2019', false}, {U' ', false},    {U'\u00E9', true}, {U'\u00B2', true},  // No
        {U'\u216B', true}, {U'\u0663', true}, {U'\u4E2D', true}, {U'\u0301', false}, {U'\u0345', true}, // Alphabetic Mn
        {U'\u20AC', false}, {U'\u00A0', false}, {U'\uFFFD', false}, {U'\U00010400', true},
    };
    // The code point is cast to int because C++20 deletes stream output of char32_t to a narrow
    // stream.
    for (const auto& c : cases) EXPECT_EQ(is_alphanumeric(c.cp), c.alphanumeric) << std::hex << int(c.cp);
}

TEST(UnicodeText, TokensAreRunsOfAlphanumericCharacters) {
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    } cases[] = {
        {"Spider-Man: No Way Home", {"Spider", "Man", "No", "Way", "Home"}},
        {"C'est la vie", {"C", "est", "la", "vie"}},
        {"L\u2019Odyss\u00E9e", {"L", "Odyss\u00E9e"}},
        {"nai\u0308ve", {"nai", "ve"}}, // a loose combining mark separates
        {"x\u00B2 Ⅻ", {"x\u00B2", "Ⅻ"}},
        {"-- \t --", {}},
        {"", {}},
        {"a\xFF" "b", {"a", "b"}},
        {"\"quoted\"*", {"quoted"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.input), c.expected) << c.input;
}

// A plain ASCII character gives 0, as ill-formed or truncated input does, so 0 does not by itself
// mean broken text.
TEST(UnicodeText, Utf8SequenceLengthTakesOnlyWellFormedSequences) {
    struct Case {
        std::string bytes;
        std::size_t length;
    } cases[] = {
        {"\xC3\xA9", 2},         {"\xE2\x82\xAC", 3},    {"\xF0\x9F\x98\x80", 4}, {"\xC3\xA9!", 2}, // what follows is not read
        {"a", 0},                {"", 0},                {"\x80", 0},             {"\xC3", 0},       // cut off
        {"\xE2\x82", 0},         {"\xC3" "a", 0},        {"\xC0\x80", 0},         {"\xE0\x80\x80", 0}, // overlong
        {"\xF0\x80\x80\x80", 0}, {"\xED\xA0\x80", 0},    {"\xF4\x90\x80\x80", 0}, {"\xF8\x88\x80\x80\x80", 0},
        {"\xF4\x8F\xBF\xBF", 4}, {"\xEF\xBF\xBD", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_sequence_length(c.bytes), c.length) << testing::PrintToString(c.bytes);
    // Every two- and three-byte sequence, and every first two bytes of a four-byte one, agree with
    // the validator.
    for (int a = 0x80; a <= 0xFF; ++a)
        for (int b = 0; b <= 0xFF; ++b) {
            // The lead byte starts at 0x80 because two ASCII characters are valid UTF-8 but no
            // sequence of two bytes, and the two functions would rightly differ.
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            if (a < 0xE0) ASSERT_EQ(utf8_sequence_length(two) == 2, is_valid_utf8(two)) << a << ' ' << b;
            else if (a >= 0xF0) {
                // The last two bytes can stay fixed: overlong forms (F0 80) and values past
                // U+10FFFF (F4 90) already show in the first two.
                const std::string four = two + "\x80\xBF";
                ASSERT_EQ(utf8_sequence_length(four) == 4, is_valid_utf8(four)) << a << ' ' << b;
            } else
                for (int c = 0x80; c <= 0xBF; ++c) {
                    const std::string three = two + static_cast<char>(c);
                    ASSERT_EQ(utf8_sequence_length(three) == 3, is_valid_utf8(three)) << a << ' ' << b << ' ' << c;
                }
        }
}

} // namespace
} // namespace catalog_core::text
