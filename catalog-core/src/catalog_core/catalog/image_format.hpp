#pragma once
// The five kept image formats, told apart by their leading bytes: no decoder needed.
#include <cstdint>
#include <optional>
#include <string_view>

namespace catalog_core::media {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp, Bmp };

// The most memory a decoded picture may take.
inline constexpr std::uint64_t kDecodeLimitBytes = 536870912;

// One of the five kept formats, from the leading bytes; none for anything else.
inline std::optional<ImageFormat> detect_format(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (bytes.starts_with("\xff\xd8\xff")) return ImageFormat::Jpeg;
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageFormat::Gif;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::Webp;
    if (bytes.starts_with("BM") && bytes.size() >= 18) return ImageFormat::Bmp;
    return std::nullopt;
}

// "png", "jpg", "gif", "webp", "bmp".
inline std::string_view extension_of(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Webp: return "webp";
    case ImageFormat::Bmp: return "bmp";
    }
    return "png";
}

} // namespace catalog_core::media
