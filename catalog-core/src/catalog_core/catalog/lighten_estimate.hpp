#pragma once
// How many bytes making the stored images lighter would leave, estimated from a few of them
// without writing anything.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::cleanup {

struct LightenEstimate {
    std::uint32_t images = 0;       // saturating
    std::uint64_t bytes = 0;        // their sizes on disk
    std::uint64_t lighter_bytes = 0; // estimated sizes after lightening
    bool operator==(const LightenEstimate&) const = default;
};
constexpr auto describe(For<LightenEstimate>) {
    using json::field;
    return json::record<LightenEstimate>("LightenEstimate", field<&LightenEstimate::images>("images"),
                                         field<&LightenEstimate::bytes>("bytes"),
                                         field<&LightenEstimate::lighter_bytes>("lighterBytes"));
}

// The positions sampled out of `count` images: the first, then every (count / 12)-th, at most 12.
std::vector<std::size_t> sample_positions(std::size_t count);

// Re-encodes the sampled originals in memory as lightening would and scales their saving to all.
// An original that cannot be read is left out of the sample.
LightenEstimate scan_originals(const std::filesystem::path& library, std::span<const media::LightenCandidate> images);

} // namespace catalog_core::cleanup
