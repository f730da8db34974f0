/*
 * Splits a thumb address at its slashes and accepts it only if each piece has exactly the expected
 * form. The sized form has two slashes after the leading ones and the original form has one, so no
 * address fits both and they can be tried in either order. Parsing works on views of the caller's
 * text, and the accepted pieces are copied into the request at the end. Nothing here touches the
 * disk.
 */
#include "reelhaven/web/thumb_url.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace reelhaven::web {

namespace {

// Leaves room for rounding in the fractions: x 0.5 with width 0.5000005 adds up to 1.0000005 and
// passes, while width 0.50001 gives 1.00001 and fails.
constexpr double kTolerance = 1.000001;

std::string_view skip_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return path;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

struct ImageName {
    std::string_view sha256;
    std::string_view ext;
};

// The first dot must sit at index 64, right after the hash, which also rules out a name without a
// dot. The rest is compared whole, so "jpeg", "JPG" and "jpg.png" are refused. The result points
// into `name` and must not outlive it.
std::optional<ImageName> parse_name(std::string_view name) {
    const auto dot = name.find('.');
    if (dot != 64) return std::nullopt;
    for (std::size_t i = 0; i < 64; ++i)
        if (!is_lower_hex(name[i])) return std::nullopt;
    const auto ext = name.substr(65);
    static constexpr std::array<std::string_view, 5> kExts{"jpg", "png", "gif", "bmp", "webp"};
    for (auto allowed : kExts)
        if (ext == allowed) return ImageName{name.substr(0, 64), ext};
    return std::nullopt;
}

// An unsigned 32-bit number: an optional "+", then at least one digit, nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the 64-bit value stays far from overflow however long the
        // text is. "4294967295" passes and "4294967296" is refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A decimal float in the usual text form: optional sign, digits with an optional point, optional
// exponent; the words for infinity and not-a-number read too (and fail the crop check later).
std::optional<double> parse_float(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The sign is taken off by hand because from_chars does not accept a "+". It does accept a
    // "-", so without this check "+-1" would read as -1.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Both a number out of range and leftover text such as the "x" in "0.5x" are refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return negative ? -value : value;
}

// Reads x, y, width and height in that order: "0.1_0.2_0.5_0.6" is a crop from (0.1, 0.2) that
// ends at (0.6, 0.8). An empty piece, as after a trailing "_", fails as a number.
std::optional<ThumbCrop> parse_crop(std::string_view text) {
    std::array<double, 4> parts{};
    std::size_t count = 0;
    while (true) {
        const auto sep = text.find('_');
        const auto part = text.substr(0, sep);
        // Stops a fifth piece before it could be written past the end of the array.
        if (count == 4) return std::nullopt;
        auto value = parse_float(part);
        if (!value) return std::nullopt;
        parts[count++] = *value;
        if (sep == std::string_view::npos) break;
        text.remove_prefix(sep + 1);
    }
    if (count != 4) return std::nullopt;
    ThumbCrop crop{parts[0], parts[1], parts[2], parts[3]};
    if (!crop.is_valid()) return std::nullopt;
    return crop;
}

} // namespace

// Width and height must be above zero, while x and y may be zero. The limits apply to the far
// edges, so values that are fine alone can fail together: x 0.6 with width 0.5 ends at 1.1.
bool ThumbCrop::is_valid() const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
    return x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= kTolerance && y + height <= kTolerance;
}

std::optional<ThumbnailRequest> parse_sized(std::string_view path) {
    path = skip_slashes(path);
    const auto name_end = path.find('/');
    if (name_end == std::string_view::npos) return std::nullopt;
    const auto size_end = path.find('/', name_end + 1);
    if (size_end == std::string_view::npos) return std::nullopt;
    const auto mode = path.substr(size_end + 1);
    // A further slash is refused, even a trailing one as in "320/full/".
    if (mode.find('/') != std::string_view::npos) return std::nullopt;

    auto name = parse_name(path.substr(0, name_end));
    if (!name) return std::nullopt;
    // With a "jpg" name the slashes are at 68 and 72, so 72 - 68 - 1 = 3 characters are read, such
    // as "320". Because the number is parsed, "+320" and "0320" mean the same size.
    auto size = parse_u32(path.substr(name_end + 1, size_end - name_end - 1));
    if (!size || (*size != 320 && *size != 640 && *size != 1280)) return std::nullopt;

    ThumbnailRequest request;
    if (mode == "auto") {
        request.mode = ThumbnailMode::Auto;
    } else if (mode == "full") {
        request.mode = ThumbnailMode::Full;
    } else {
        // Whatever is not one of the two words has to parse as a crop, so an unknown mode fails
        // here.
        auto crop = parse_crop(mode);
        if (!crop) return std::nullopt;
        request.mode = ThumbnailMode::Crop;
        request.crop = *crop;
    }
    request.sha256 = std::string(name->sha256);
    request.ext = std::string(name->ext);
    request.size = *size;
    return request;
}

std::optional<OriginalRequest> parse_original(std::string_view path) {
    path = skip_slashes(path);
    const auto slash = path.find('/');
    if (slash == std::string_view::npos || path.substr(slash + 1) != "original") return std::nullopt;
    auto name = parse_name(path.substr(0, slash));
    if (!name) return std::nullopt;
    return OriginalRequest{std::string(name->sha256), std::string(name->ext)};
}

std::string_view original_content_type(std::string_view ext) {
    if (ext == "webp") return "image/webp";
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "bmp") return "image/bmp";
    // "jpg" ends up here, as does an extension not listed above.
    return "image/jpeg";
}

} // namespace reelhaven::web
