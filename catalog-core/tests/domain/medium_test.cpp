/*
 * Checks two lookups on words that describe a medium: one turns a word into an edition form, the
 * other turns a resolution into a label. The first is lenient, trimming white space and ignoring
 * ASCII case, while the second takes exact spellings only. Words without a match give no value
 * instead of an error. The trimming is also compared with the text module over the whole Unicode
 * range, so the two definitions of white space cannot drift apart.
 */
#include "catalog_core/domain/medium.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/text/unicode.hpp"

using namespace catalog_core;

TEST(MediumWords, FormFromWord) {
    struct Case {
        std::string medium;
        std::optional<EditionForm> form;
    };
    const std::string nbsp = "\u00a0";
    // The whole trimmed word has to match: "rip 1080p" and "bdrip" contain a known word but give
    // nothing.
    std::vector<Case> cases = {
        {"ISO", EditionForm::Iso},
        {" iso ", EditionForm::Iso},
        {"Iso\n", EditionForm::Iso},
        {nbsp + "iso" + nbsp, EditionForm::Iso},
        {"\u3000\u2028iso\u205f\t", EditionForm::Iso},
        {"Remux", EditionForm::Remux},
        {"RIP", EditionForm::Encode},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {nbsp, std::nullopt},
        {"Blu-ray", std::nullopt},
        {"WEB-DL", std::nullopt},
        {"encode", std::nullopt},
        {"remux ", EditionForm::Remux},
        {"rip 1080p", std::nullopt},
        {"i so", std::nullopt},
        {"bdrip", std::nullopt},
        {"ıso", std::nullopt},        // only ASCII letters fold
        {"\u200biso", std::nullopt},  // U+200B is not white space
        {"iso\xa0", std::nullopt},    // a lone byte is not U+00A0
        {"\xc2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(medium::form_from_word(c.medium), c.form) << "[" << c.medium << "]";
}

// The medium words trim exactly what the text module calls white space, before and after the word.
TEST(MediumWords, TrimTheTextModulesWhiteSpace) {
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not characters and have no valid UTF-8 encoding, so they are left out.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string around;
        text::append_utf8(around, cp);
        const auto expected = text::is_white_space(cp) ? std::optional(EditionForm::Remux) : std::nullopt;
        // ASSERT stops at the first code point that disagrees, where EXPECT could report over a
        // million.
        ASSERT_EQ(medium::form_from_word(around + "remux"), expected) << std::hex << static_cast<std::uint32_t>(cp);
        ASSERT_EQ(medium::form_from_word("remux" + around), expected) << std::hex << static_cast<std::uint32_t>(cp);
    }
}

TEST(MediumWords, LabelOfResolution) {
    struct Case {
        std::string resolution;
        std::optional<std::string_view> label;
    };
    // Case and spaces count here, so "1080P" and " 1080p" have no label.
    std::vector<Case> cases = {
        {"480i", "DVD"},         {"480p", "DVD"},       {"576i", "DVD"},     {"576p", "DVD"},
        {"720p", "Blu-ray"},     {"1080i", "Blu-ray"},  {"1080p", "Blu-ray"}, {"2160p", "UHD Blu-ray"},
        {"4320p", "UHD Blu-ray"}, {"1080P", std::nullopt}, {" 1080p", std::nullopt}, {"720i", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(medium::label(c.resolution), c.label) << c.resolution;
}
