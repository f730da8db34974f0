/*
 * Checks the small text functions on which the import's parsers can build: folding, removing
 * duplicates, filtering characters, splitting and collecting numbers, and also the making of a
 * Work from a title. The tables pin what a function leaves alone as much as what it changes. The
 * inputs are mostly written as escapes, which keeps look-alike characters apart.
 */
#include "catalog_core/domain/work.hpp"
#include "catalog_core/import/values.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;
using namespace catalog_core::values;

namespace {
using Texts = std::vector<std::string>;
}

TEST(TextHelpers, FoldKeepsWidthAndDropsMarks) {
    struct Case {
        std::string_view text;
        std::string_view folded;
    };
    // Folding lower-cases and removes accents, nothing more: "ß" is not spelt out as "ss", and the
    // ligature and the superscript two stay as they are.
    for (const auto& c : std::initializer_list<Case>{
             {"\uFF23\uFF49\uFF54\uFF59", "\uFF43\uFF49\uFF54\uFF59"}, // full-width letters stay full-width
             {"\u0130stanbul", "istanbul"},                           // the dot above is a mark
             {"\u00C9lan Vital", "elan vital"},
             {"Stra\u00DFe", "stra\u00DFe"},
             {"\u00C6ON", "\u00E6on"},
             {"\uFB01n \u00B2", "\uFB01n \u00B2"}, // no compatibility mappings
             {"  A, b! ", "  a, b! "},             // nothing trimmed or removed
         }) {
        EXPECT_EQ(fold_text(c.text), c.folded) << c.text;
    }
}

TEST(TextHelpers, DedupeByKey) {
    struct Case {
        Texts in;
        Texts out;
    };
    // The first spelling of a key is kept and the order of first appearance stands, so "b", "a",
    // "B", "A" gives "b", "a". The key is not trimmed either: "Drama " with its trailing space
    // counts as a different entry.
    for (const auto& c : std::initializer_list<Case>{
             {{"Drama", "drama", "Drama "}, {"Drama", "Drama "}},
             {{"crime", "CRIME", "Crime"}, {"crime"}},
             {{"\u00C9t\u00E9", "\u00E9t\u00E9", "ete"}, {"\u00C9t\u00E9", "ete"}}, // lower-cased, not folded
             {{"b", "a", "B", "A"}, {"b", "a"}},
             {{}, {}},
         }) {
        EXPECT_EQ(dedupe_by_key(c.in), c.out);
    }
}

TEST(TextHelpers, CharacterFilters) {
    struct Case {
        // The filters share one signature, so a plain function pointer lets a single table drive
        // them.
        std::string (*filter)(std::string_view);
        std::string_view text;
        std::string_view kept;
    };
    for (const auto& c : std::initializer_list<Case>{
             {leading_digits, "12 min", "12"},
             {leading_digits, "min 12", ""},
             {leading_digits, "\u0663\u0664", ""}, // Arabic-Indic digits are not ASCII
             {leading_digits, "", ""},
             {strip_spaces_and_hyphens, " 5-012345 678900 ", "5012345678900"},
             {strip_spaces_and_hyphens, "a\u2013b\tc", "a\u2013b\tc"}, // en dash and tab stay
             {keep_number_chars, "EUR 1.234,50 -", "1.234,50-"},
             {keep_number_chars, "\u00BD", ""},
             {keep_digits, "1.234,50 \u20AC", "123450"},
             {strip_spaces, " Blu ray\u00A0\t4K ", "Bluray\u00A0\t4K"},
             {ascii_upper, "eur", "EUR"},
             {ascii_upper, "\u00E9t\u00E9 ab", "\u00E9T\u00E9 AB"}, // only ASCII letters change
         }) {
        EXPECT_EQ(c.filter(c.text), c.kept) << c.text;
    }
}

TEST(TextHelpers, SplitOnAnyAndCollectParts) {
    struct SplitCase {
        std::string_view text;
        Texts pieces;
    };
    // A text with n separators gives n + 1 pieces, empty ones included: "//" gives three and ""
    // gives one. A caller can therefore tell "2021-03-" from a complete date by its empty last
    // piece.
    for (const auto& c : std::initializer_list<SplitCase>{
             {"2021-03-", {"2021", "03", ""}},
             {"", {""}},
             {"//", {"", "", ""}},
             {"4.3/2024", {"4", "3", "2024"}},
             {"abc", {"abc"}},
         }) {
        EXPECT_EQ(split_on_any(c.text, '/', '-', '.'), c.pieces) << c.text;
    }
    struct PartsCase {
        std::string_view text;
        std::vector<std::int32_t> parts;
    };
    // A run of digits too large for 32 bits is dropped and the reading goes on, so "99999999999
    // and 7" gives just 7. The largest value kept is 2147483647. A minus sign is not part of the
    // number.
    for (const auto& c : std::initializer_list<PartsCase>{
             {"S01E12", {1, 12}},
             {"99999999999 and 7", {7}},
             {"2147483647 2147483648", {2147483647}},
             {"no digits", {}},
             {"-5", {5}},
         }) {
        EXPECT_EQ(collect_parts(c.text), c.parts) << c.text;
    }
}

TEST(TextHelpers, WorkWithTitle) {
    auto a = Work::with_title("Alien");
    auto b = Work::with_title("Alien");
    // The assertion ends the test before an empty result could be dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->original_title, "Alien");
    EXPECT_EQ(a->kind, WorkKind::Movie);
    EXPECT_FALSE(a->id.is_nil());
    EXPECT_NE(a->id, b->id);
    // In the text form of a UUID, 8 digits, a hyphen, 4 digits and a hyphen fill places 0 to 13,
    // so place 14 holds the version digit.
    EXPECT_EQ(a->id.uuid().to_string()[14], '7'); // a version 7 id
    Work empty;
    // Two new ids differ, so the id is copied over to leave the remaining fields to decide the
    // comparison.
    empty.id = a->id;
    empty.original_title = "Alien";
    EXPECT_EQ(*a, empty); // every other field empty
}
