#pragma once
// Decoding "thumb" addresses: <64 hex>.<ext>/<size>/<auto|full|crop> or <64 hex>.<ext>/original.
// Nothing else makes a path, so an address can only name a file of the image store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelhaven::web {

enum class ThumbnailMode : std::uint8_t { Auto, Crop, Full };

// Fractions of the original's width and height, origin at the top left.
struct ThumbCrop {
    double x = 0, y = 0, width = 1, height = 1;
    bool is_valid() const;
};

struct ThumbnailRequest {
    ThumbnailMode mode = ThumbnailMode::Auto;
    ThumbCrop crop; // meaningful only for ThumbnailMode::Crop
    std::string sha256;
    std::string ext;
    std::uint32_t size = 0; // 320, 640 or 1280
};

struct OriginalRequest {
    std::string sha256;
    std::string ext;
};

// The path as given (no percent-decoding); leading "/" are skipped.
std::optional<ThumbnailRequest> parse_sized(std::string_view path);
std::optional<OriginalRequest> parse_original(std::string_view path);

// The type of an original by its stored extension; every sized answer is JPEG.
std::string_view original_content_type(std::string_view ext);

} // namespace reelhaven::web
