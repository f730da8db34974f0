/*
 * Checks how UUID text is read, refused and written, how new identifiers are generated, and how
 * the typed identifiers wrap the same value. Accepted spellings are parsed and compared with one
 * canonical text, while refused ones are compared with their full message, so a changed wording
 * fails here too. Writing is also checked apart from parsing, from raw bytes against text built
 * with snprintf. The tests share nothing but one constant text and can run in any order.
 */
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/uuid.hpp"

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

using namespace catalog_core;

namespace {
constexpr std::string_view kCanonical = "0190a6f2-3b4c-7d5e-8f60-123456789abc";
}

TEST(Uuid, AcceptsTheFourFormsInEitherCase) {
    const std::string_view inputs[] = {
        "0190a6f2-3b4c-7d5e-8f60-123456789abc",
        "0190A6F2-3B4C-7D5E-8F60-123456789ABC",
        "0190a6f23b4c7d5e8f60123456789abc",
        "0190A6F23B4C7D5E8F60123456789ABC",
        "{0190a6f2-3b4c-7d5e-8f60-123456789abc}",
        "{0190A6F2-3B4C-7D5E-8F60-123456789abc}",
        "urn:uuid:0190a6f2-3b4c-7d5e-8f60-123456789abc",
        "URN:UUID:0190A6F2-3B4C-7D5E-8F60-123456789ABC",
        "uRn:UuId:0190a6f2-3b4c-7d5e-8f60-123456789abc",
    };
    for (auto in : inputs) {
        auto u = Uuid::parse(in);
        // A refusal ends the test here, so the dereference below has a value to work on. The
        // streamed error is evaluated only when the check fails.
        ASSERT_TRUE(u.has_value()) << in << ": " << u.error();
        EXPECT_EQ(u->to_string(), kCanonical) << in;
    }
}

// Reading demands no particular version or variant: the text of 32 f digits has version digit f
// and still parses.
TEST(Uuid, NilAndAnyVersionAreAccepted) {
    EXPECT_TRUE(Uuid::parse("00000000-0000-0000-0000-000000000000")->is_nil());
    EXPECT_EQ(Uuid::parse("ffffffffffffffffffffffffffffffff")->to_string(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

// Every byte value in every place is written as its two lower-case digits, the hyphens between.
TEST(Uuid, EveryByteIsWrittenInItsPlace) {
    for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at < 16; ++at) {
            Uuid::Bytes bytes{};
            bytes[at] = static_cast<std::uint8_t>(b);
            // 15 - at never equals at, so two different places are set and the others stay zero.
            // For b = 31 and at = 0, byte 0 is 1f and byte 15 is e0, which makes swapped or
            // reversed places show up.
            bytes[15 - at] |= static_cast<std::uint8_t>(255 - b);
            std::string simple;
            for (auto x : bytes) {
                // Two digits and the terminating null; a byte is at most ff, so nothing is cut
                // off.
                char two[3];
                std::snprintf(two, sizeof two, "%02x", x);
                simple += two;
            }
            const auto text = Uuid(bytes).to_string();
            ASSERT_EQ(text, simple.substr(0, 8) + "-" + simple.substr(8, 4) + "-" + simple.substr(12, 4) + "-" +
                                simple.substr(16, 4) + "-" + simple.substr(20))
                << b << " at " << at;
            ASSERT_EQ(Uuid(bytes).to_simple(), simple);
        }
    }
}

TEST(Uuid, RefusedTextsTellTheDefect) {
    struct Case {
        std::string_view input;
        std::string_view message;
    };
    // A bad character is reported ahead of a wrong length or group count. Character positions
    // count from 1, groups from 0. In the case with `é`, 24 characters up to the last hyphen and
    // nine digits come first, hence 34, and the whole character is quoted, not one of its bytes.
    const Case cases[] = {
        {"", "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
        {"abc", "UUID parsing failed: invalid length: expected length 32 for simple format, found 3"},
        {"0190a6f2-3b4c-7d5e-8f60-123456789ab",
         "UUID parsing failed: invalid group length in group 4: expected 12, found 11"},
        {"0190a6f23b4c7d5e8f60123456789ab", "UUID parsing failed: invalid length: expected length 32 for simple format, found 31"},
        {"0190a6f2-3b4c-7d5e-8f60123456789abc", "UUID parsing failed: invalid group count: expected 5, found 4"},
        {"0190a6f2-3b4c-7d5e-8f60-12345678-abc", "UUID parsing failed: invalid group count: expected 5, found 6"},
        {"0190a6g2-3b4c-7d5e-8f60-123456789abc",
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `g` at 7"},
        {"{0190a6f2-3b4c-7d5e-8f60-123456789abz}",
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `z` at 37"},
        {"0190a6f2-3b4c-7d5e-8f60-123456789é",
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `é` at 34"},
        {"0190a6f2+3b4c-7d5e-8f60-123456789abc",
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `+` at 9"},
        {"{0190a6f2-3b4c-7d5e-8f60-123456789abc",
         "UUID parsing failed: invalid length: expected 32, 36, 38 or 45 characters, found 37"},
        {"urn:uuid:0190a6f23b4c7d5e8f60123456789abc",
         "UUID parsing failed: invalid length: expected 32, 36, 38 or 45 characters, found 41"},
        {"0190a6f2-3b4c7-d5e-8f60-123456789abc", "UUID parsing failed: invalid group length in group 1: expected 4, found 5"},
    };
    for (const auto& c : cases) {
        auto u = Uuid::parse(c.input);
        // The error may be read only when there is no value, so an accepted text has to stop the
        // test here.
        ASSERT_FALSE(u.has_value()) << c.input;
        EXPECT_EQ(u.error(), c.message) << c.input;
    }
}

TEST(Uuid, Version7CarriesTheTimeAndTheVersionBits) {
    const std::int64_t ms = 0x0190a6f23b4c;
    auto u = Uuid::new_v7(ms);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->version(), 7u);
    // The top two bits of byte 8 must be 10, which leaves 80 to bf for that byte.
    EXPECT_EQ(u->bytes()[8] & 0xC0, 0x80);
    // The 48-bit time fills the first 12 hex digits; the hyphen after the eighth makes that 13
    // characters.
    EXPECT_EQ(u->to_string().substr(0, 13), "0190a6f2-3b4c");

    // Calls in this loop can fall in the same millisecond, so distinct values have to come from
    // the bits after the time. A repeat would leave the set smaller than 1000.
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(*Uuid::new_v7());
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(Uuid::new_v4()->version(), 4u);
}

TEST(Uuid, TextForms) {
    auto u = *Uuid::parse(kCanonical);
    EXPECT_EQ(u.to_simple(), "0190a6f23b4c7d5e8f60123456789abc");
    EXPECT_EQ(*Uuid::parse(u.to_simple()), u);
}

TEST(TypedId, WrapsAUuidAndGeneratesVersion7) {
    auto w = WorkId::generate();
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->uuid().version(), 7u);
    EXPECT_EQ(WorkId::try_parse(kCanonical)->to_string(), kCanonical);
    EXPECT_FALSE(WorkId::try_parse("x").has_value());
    // Checked at compile time: a work's identifier must not turn implicitly into an edition's.
    static_assert(!std::is_convertible_v<WorkId, EditionId>);
}

TEST(TypedId, NotFoundNamesTheCanonicalIdentifier) {
    auto id = *WorkId::try_parse("{0190A6F2-3B4C-7D5E-8F60-123456789ABC}");
    auto e = CatalogError::not_found("work", id);
    EXPECT_EQ(e.code(), "not_found");
    EXPECT_EQ(e.message(), "work 0190a6f2-3b4c-7d5e-8f60-123456789abc not found");
    // The identifier may also be given as plain text, which goes into the message unchanged and
    // need not be a UUID.
    EXPECT_EQ(CatalogError::not_found("image", std::string(64, 'a')).message(), "image " + std::string(64, 'a') + " not found");
}
