/*
 * Checks small text helpers: the largest of several texts, hex output and JSON string values.
 */
#include <gtest/gtest.h>

#include "catalog_core/domain/hex.hpp"
#include "catalog_core/domain/json/string_value.hpp"
#include "catalog_core/domain/text_max.hpp"

namespace {

TEST(MaxText, ByteOrderWithThePrefixSmaller) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string start;
        std::optional<std::string> first, second;
        Map rest;
        std::string want;
    };
    // Optional candidates that are absent are skipped, and only the values of the map take part,
    // not its keys: "k" with "z" competes as "z".
    const Case cases[] = {
        {"b", std::nullopt, std::nullopt, {}, "b"},
        {"ab", "abc", std::nullopt, {}, "abc"},
        {"a", std::nullopt, "\xC3\xA9", {{"k", "z"}}, "\xC3\xA9"}, // bytes above 0x7F sort after ASCII
        {"a", "b", "c", {{"x", "d"}, {"y", "c"}}, "d"},
        {"z", "a", "b", {{"x", "y"}}, "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog_core::max_text(c.start, c.first, c.second, c.rest), c.want) << c.want;
}

TEST(HexLower, AppendsTwoDigitsAByte) {
    std::string out = "x:";
    // The length is given because the literal starts with a NUL; the output is appended, so "x:"
    // stays in front.
    catalog_core::hex_lower(std::string_view("\x00\xAB\xFF", 3), out);
    EXPECT_EQ(out, "x:00abff");
    std::string empty;
    catalog_core::hex_lower(std::span<const std::byte>(), empty);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(catalog_core::json::string_value("w2"), nlohmann::json("w2"));
}

} // namespace
