/*
 * Generates, parses and prints 16-byte UUIDs. The generators fill every byte from OpenSSL's random
 * source and then overwrite the fixed bits, so the random fill must come first. Parsing picks one
 * of four forms by length, strips its wrapper and decodes the rest with parse_exact;
 * describe_defect examines the text again only after that failed, to word the error. Printing
 * copies digit pairs from a table built at compile time.
 */
#include "catalog_core/domain/uuid.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <openssl/err.h>
#include <openssl/rand.h>

namespace catalog_core {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};
constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Gives -1 for anything but a hex digit; callers test for a negative result.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds only A to Z, independent of the locale.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// 32 hex digits, or 36 characters with hyphens exactly at 8, 13, 18 and 23.
std::optional<Uuid> parse_exact(std::string_view s) {
    Uuid::Bytes b{};
    std::size_t digit = 0;
    const bool hyphenated = s.size() == 36;
    if (!hyphenated && s.size() != 32) return std::nullopt;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (s[i] != '-') return std::nullopt;
            continue;
        }
        int v = hex_value(s[i]);
        if (v < 0) return std::nullopt;
        // Two digits make a byte, high one first: for "a7" the byte becomes 0x0a, then 0xa7. Both
        // accepted lengths yield exactly 32 digits, so the index stays below 16.
        b[digit / 2] = static_cast<std::uint8_t>((b[digit / 2] << 4) | v);
        ++digit;
    }
    return Uuid(b);
}

// A stray continuation byte or invalid lead counts as one byte, so a scan using this length always
// advances.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Tells what is wrong with a text that none of the four forms accepted.
std::string describe_defect(std::string_view input) {
    std::string_view body = input;
    std::size_t offset = 0; // characters before body
    if (body.size() >= kUrnPrefix.size() && iequals_ascii(body.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
        body.remove_prefix(kUrnPrefix.size());
        offset = kUrnPrefix.size();
    } else if (!body.empty() && body.front() == '{') {
        body.remove_prefix(1);
        offset = 1;
        if (!body.empty() && body.back() == '}') body.remove_suffix(1);
    }

    // In "{xyz}" the brace is skipped with offset 1, so the bad "x" is reported at 2.
    std::size_t position = offset; // in characters, counted from 1 when reported
    for (std::size_t i = 0; i < body.size();) {
        // Clamped so that a sequence cut off at the end does not run past the body.
        const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(body[i])), body.size() - i);
        ++position;
        if (len != 1 || (hex_value(body[i]) < 0 && body[i] != '-')) {
            return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" +
                   utf8_lossy(body.substr(i, len)) + "` at " + std::to_string(position);
        }
        i += len;
    }

    // Each hyphen starts another group, so a text without hyphens has one.
    std::size_t groups = 1;
    for (char c : body) groups += c == '-';
    // The length reported is the body's, without prefix or brace. A wrapped body of 32 digits is
    // not a length fault in itself and falls through to the last message.
    if (groups == 1 && (offset == 0 || body.size() != 32))
        return "invalid length: expected length 32 for simple format, found " + std::to_string(body.size());
    if (groups != 5 && groups != 1) return "invalid group count: expected 5, found " + std::to_string(groups);

    std::size_t group = 0, length = 0;
    // Runs one step past the end to close the last group, which no hyphen follows. Groups are
    // numbered from 0: a first group of "1234" reports group 0, expected 8, found 4.
    for (std::size_t i = 0; groups == 5 && i <= body.size(); ++i) {
        if (i == body.size() || body[i] == '-') {
            if (length != kGroupLengths[group])
                return "invalid group length in group " + std::to_string(group) + ": expected " +
                       std::to_string(kGroupLengths[group]) + ", found " + std::to_string(length);
            ++group;
            length = 0;
        } else {
            ++length;
        }
    }
    // Well-formed groups in a wrapper that does not fit, such as "{" without its closing brace.
    return "invalid length: expected 32, 36, 38 or 45 characters, found " + std::to_string(input.size());
}

Result<void> random_bytes(std::uint8_t* out, int count) {
    if (RAND_bytes(out, count) != 1) {
        // This text stands when OpenSSL has no error queued.
        char buf[256] = "RAND_bytes failed";
        if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, buf, sizeof buf);
        return fail(CatalogError::io("random source", ErrorCause::io_message(buf)));
    }
    return {};
}

} // namespace

Result<Uuid> Uuid::new_v7() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return new_v7(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

Result<Uuid> Uuid::new_v7(std::int64_t unix_ms) {
    Bytes b{};
    TRY(random_bytes(b.data(), static_cast<int>(b.size())));
    // Only the low 48 bits of the time are stored.
    const auto ms = static_cast<std::uint64_t>(unix_ms);
    // Most significant byte first (shifts 40 down to 0), so ids compared byte by byte order by
    // millisecond; within one millisecond the random bits decide.
    for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
    // The high four bits carry version 7 and, in byte 8, the top two bits carry the variant 10;
    // the others stay random. For example, 0xAB becomes 0x7B here, and 0xFF in byte 8 becomes
    // 0xBF.
    b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0F));
    b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));
    return Uuid(b);
}

Result<Uuid> Uuid::new_v4() {
    Bytes b{};
    TRY(random_bytes(b.data(), static_cast<int>(b.size())));
    b[6] = static_cast<std::uint8_t>(0x40 | (b[6] & 0x0F));
    b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));
    return Uuid(b);
}

tl::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
    std::optional<Uuid> u;
    // 38 is the hyphenated form in braces and 45 the same form behind the 9-character prefix. Both
    // hand over exactly 36 characters, so 32 plain digits are accepted only without a wrapper.
    switch (text.size()) {
    case 32:
    case 36: u = parse_exact(text); break;
    case 38:
        if (text.front() == '{' && text.back() == '}') u = parse_exact(text.substr(1, 36));
        break;
    case 45:
        if (iequals_ascii(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) u = parse_exact(text.substr(kUrnPrefix.size()));
        break;
    default: break;
    }
    if (u) return *u;
    return tl::unexpected("UUID parsing failed: " + describe_defect(text));
}

std::optional<Uuid> Uuid::try_parse(std::string_view text) {
    auto r = parse(text);
    if (!r) return std::nullopt;
    return *r;
}

// The two digits of every byte, and where each byte's digits go: listings write tens of thousands
// of ids per answer.
constexpr auto kHexPairs = [] {
    std::array<char, 512> t{};
    // Byte 0xA7 (167) has its digits "a" and "7" at 334 and 335.
    for (std::size_t b = 0; b < 256; ++b) {
        t[2 * b] = kHex[b >> 4];
        t[2 * b + 1] = kHex[b & 0x0F];
    }
    return t;
}();
// The steps of three, such as 6 to 9, leave room for the hyphens.
constexpr std::array<std::uint8_t, 16> kDigitsAt = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

// `out` must have room for 36 characters; no terminating zero is written.
void Uuid::write_text(char* out) const {
    for (std::size_t i = 0; i < 16; ++i) std::memcpy(out + kDigitsAt[i], &kHexPairs[2 * bytes_[i]], 2);
    out[8] = out[13] = out[18] = out[23] = '-';
}

std::string Uuid::to_string() const {
    std::string s(36, '\0');
    write_text(s.data());
    return s;
}

std::string Uuid::to_simple() const {
    std::string s;
    s.reserve(32);
    for (auto b : bytes_) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 0x0F]);
    }
    return s;
}

bool Uuid::is_nil() const {
    for (auto b : bytes_)
        if (b) return false;
    return true;
}

} // namespace catalog_core
