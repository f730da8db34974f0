/*
 * Tests the framing, margin and naming values of an image by plain comparison and hands an owner's
 * text to the JSON reader. The digest and extension tests also serve the StoredImage codec, so
 * both ways in keep one rule.
 */
#include "catalog_core/domain/artwork.hpp"

#include <array>
#include <cmath>

namespace catalog_core {

bool Crop::is_valid() const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return false;
    // Written as !(x >= 0), the test would refuse a NaN even without the finite check above.
    if (!(x >= 0) || !(y >= 0)) return false; // -0.0 counts as zero
    if (!(width > 0) || !(height > 0)) return false;
    constexpr double limit = 1.000001; // an edge-reaching crop need not sum to exactly 1
    // For example, 0.25 + 0.7500005 = 1.0000005 passes, while 0.25 + 0.76 = 1.01 fails.
    return x + width <= limit && y + height <= limit;
}

bool Mat::is_valid() const {
    if (width < 1 || width > 20) return false;
    if (!color) return true;
    const std::string& c = *color;
    // The length is settled first, so c[0] and the loop's indexes 1 to 6 exist.
    if (c.size() != 7 || c[0] != '#') return false;
    for (std::size_t i = 1; i < 7; ++i) {
        const char ch = c[i];
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    }
    return true;
}

bool is_image_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char ch : text)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

bool is_image_extension(std::string_view ext) {
    static constexpr std::array<std::string_view, 5> kExts{"jpg", "png", "gif", "webp", "bmp"};
    for (auto e : kExts)
        if (e == ext) return true;
    return false;
}

bool StoredImage::is_well_formed() const { return is_image_digest(sha256) && is_image_extension(ext); }

json::ReadResult<ArtworkOwner> artwork_owner_from_text(std::string_view text) {
    return json::read_text<ArtworkOwner>(text, json::ReadMode::Argument);
}

} // namespace catalog_core
