#pragma once
// Uuid: the 16-byte identifier of every catalogue record. New ones are version 7 (time-ordered);
// parsing takes the 32-digit, hyphenated, braced and URN forms in either case; text is always the
// 36-character lower-case form.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "catalog_core/error.hpp"

namespace catalog_core {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default; // the nil UUID
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // Version 7 for the current time. The random part comes from OpenSSL's RAND_bytes; when it cannot
    // give bytes the call fails, never falling back to a weaker source.
    static Result<Uuid> new_v7();
    static Result<Uuid> new_v7(std::int64_t unix_ms);
    // Version 4: 122 random bits.
    static Result<Uuid> new_v4();

    // The error is the whole message, "UUID parsing failed: " followed by the defect.
    static tl::expected<Uuid, std::string> parse(std::string_view text);
    static std::optional<Uuid> try_parse(std::string_view text);

    // 8-4-4-4-12 lower-case hexadecimal digits.
    std::string to_string() const;
    // 32 lower-case hexadecimal digits, no hyphens.
    std::string to_simple() const;
    // Writes the 36 characters of to_string() to out (no terminator).
    void write_text(char* out) const;

    const Bytes& bytes() const { return bytes_; }
    bool is_nil() const;
    unsigned version() const { return bytes_[6] >> 4; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

} // namespace catalog_core

template <>
struct std::hash<catalog_core::Uuid> {
    std::size_t operator()(const catalog_core::Uuid& u) const noexcept {
        std::size_t h = 0;
        for (auto b : u.bytes()) h = h * 131 + b;
        return h;
    }
};
