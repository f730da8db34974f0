#pragma once
// The title choice of a disc analysis, shared by the DVD and Blu-ray readers: the chosen title
// (a playlist name or a DVD title number) and up to five titles the user may pick instead.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/json/record.hpp"

namespace catalog_core {

struct TitleCandidate {
    std::string playlist; // passed back as the title to analyse
    std::uint32_t seconds = 0;
    std::optional<std::uint64_t> size_bytes; // Blu-ray only
    std::optional<std::uint32_t> tracks;     // Blu-ray only
    std::uint32_t chapters = 0;
    bool stereo = false;
    bool operator==(const TitleCandidate&) const = default;
};
constexpr auto describe(For<TitleCandidate>) {
    using json::field;
    using T = TitleCandidate;
    return json::record<T>("TitleCandidate", field<&T::playlist>("playlist"), field<&T::seconds>("seconds"),
                           field<&T::size_bytes>("sizeBytes").optional(), field<&T::tracks>("tracks").optional(),
                           field<&T::chapters>("chapters"), field<&T::stereo>("stereo"));
}

struct DiscTitle {
    std::string playlist;
    std::uint32_t playlists = 0;
    bool dvd = false;
    std::vector<TitleCandidate> candidates;
    bool operator==(const DiscTitle&) const = default;
};
constexpr auto describe(For<DiscTitle>) {
    using json::field;
    using T = DiscTitle;
    return json::record<T>("DiscTitle", field<&T::playlist>("playlist"), field<&T::playlists>("playlists"),
                           field<&T::dvd>("dvd"), field<&T::candidates>("candidates").defaulted());
}

} // namespace catalog_core
