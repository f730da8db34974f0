#pragma once
// JPEG thumbnails of stored images, 320, 640 or 1280 pixels wide, made on first request and kept
// as cache/thumbs/<2 hex>/<sha256>_<size>_<crop>.jpg: the centred 2:3 crop ("auto"), the whole
// picture ("full"), or a user crop narrowed to 2:3 (its four fractions with six decimals).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::media {

inline constexpr std::array<std::uint32_t, 3> kThumbnailSizes{320, 640, 1280};

struct ThumbnailCrop {
    enum class Kind : std::uint8_t { Auto, Full, Rect };
    Kind kind = Kind::Auto;
    Crop rect; // Rect only

    static ThumbnailCrop automatic() { return {}; }
    static ThumbnailCrop full() { return {Kind::Full, {}}; }
    static ThumbnailCrop of(const Crop& crop) { return {Kind::Rect, crop}; }
    bool operator==(const ThumbnailCrop&) const = default;
};

struct ThumbnailRequest {
    std::string sha256;
    std::string ext;
    std::uint32_t size = 320; // the nominal width
    ThumbnailCrop crop;
};

// "auto", "full" or "0.100000_0.000000_0.800000_1.000000", whatever the locale.
std::string crop_text(const ThumbnailCrop& crop);

// The thumbnail's path; a validation error for a malformed digest or extension (paths "sha256",
// "ext"), a size other than 320, 640 or 1280 (path "size", out_of_range) or an invalid crop
// (path "crop", out_of_range).
Result<std::filesystem::path> thumbnail_path(const std::filesystem::path& library, const ThumbnailRequest& request);

// Where a thumbnail comes from and what it becomes, in pixels of the upright picture.
struct ThumbnailGeometry {
    int x = 0, y = 0, width = 0, height = 0; // the area cut out
    int out_width = 0, out_height = 0;       // the thumbnail
    bool operator==(const ThumbnailGeometry&) const = default;
};
ThumbnailGeometry thumbnail_geometry(int picture_width, int picture_height, std::uint32_t size,
                                     const ThumbnailCrop& crop);

// The thumbnail file, made from the original when missing; an existing one is returned without
// looking at the original (and marked as used). not_found "image" when the original is not in the
// store or is a link. A new thumbnail keeps the cache within `cache_bound` bytes
// (count_new_thumbnail).
Result<std::filesystem::path> thumbnail(const std::filesystem::path& library, const ThumbnailRequest& request);
Result<std::filesystem::path> thumbnail(const std::filesystem::path& library, const ThumbnailRequest& request,
                                        std::uint64_t cache_bound);

// The thumbnails a new image needs at once: (crop, 320) and (crop, 640) when a crop is given, then
// (full, 320) and (full, 640) when also_full; the original is read once. Stops at the first failure.
// The cache stays within kThumbnailCacheBytes.
Result<void> make_thumbnails(const std::filesystem::path& library, const StoredImage& image,
                             const std::optional<ThumbnailCrop>& crop, bool also_full);

} // namespace catalog_core::media
