/*
 * Sums the recorded sizes of all candidates, then re-encodes a spread of at most twelve in memory
 * and applies their ratio of new to old bytes to that sum. Failures never reach the caller: they
 * only shrink the sample or count as no saving.
 */
#include "catalog_core/catalog/lighten_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace catalog_core::cleanup {

namespace {

constexpr std::size_t kSampled = 12;

// Clamps, since a bare cast would wrap 2^32 to 0.
std::uint32_t saturated(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

std::vector<std::size_t> sample_positions(std::size_t count) {
    // For 30 images the step is 2, giving 0, 2, ... 22; below 24 it is 1, and the lower bound
    // keeps the loop advancing.
    const std::size_t step = std::max<std::size_t>(count / kSampled, 1);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < count && out.size() < kSampled; i += step) out.push_back(i);
    return out;
}

LightenEstimate scan_originals(const std::filesystem::path& library, std::span<const media::LightenCandidate> images) {
    LightenEstimate out;
    out.images = saturated(images.size());
    for (const auto& image : images) out.bytes += image.size_bytes;

    std::uint64_t sampled = 0;
    std::uint64_t lighter = 0;
    for (const auto i : sample_positions(images.size())) {
        const auto& image = images[i];
        auto path = media::original_path(library, image.sha256, image.ext);
        if (!path) continue;
        auto bytes = media::read_stored_file(library, *path);
        if (!bytes) continue;
        const auto box = media::roles_box(image.roles);
        auto made = media::normalize_image(*bytes, box.width, box.height);
        sampled += bytes->size();
        // A failed or fruitless re-encoding counts at full length, as that original would stay.
        lighter += made && *made ? (*made)->size() : bytes->size();
    }
    // Also taken for an empty list; avoids dividing by zero.
    if (sampled == 0) {
        out.lighter_bytes = out.bytes;
        return out;
    }
    // With 400 bytes sampled, 100 after and 1000 in total, this gives 250; doubles keep the
    // product from overflowing.
    const double scaled = std::round(static_cast<double>(lighter) * static_cast<double>(out.bytes) /
                                     static_cast<double>(sampled));
    // Rounds up to 2^64, so equality must saturate too: casting that value back is undefined.
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    out.lighter_bytes = scaled <= 0 ? 0 : scaled >= kMax ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(scaled);
    return out;
}

} // namespace catalog_core::cleanup
