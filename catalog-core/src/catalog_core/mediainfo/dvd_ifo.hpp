#pragma once
// DVD-Video information files: the folder that holds them, the region of the disc, the title table
// with its chapters and title sets, title lengths from the program chains, and the choice of the
// title to analyse. Readers never fail: a malformed or truncated structure answers none (or a length
// of 0) and the analysis goes on without it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/mediainfo/disc_title.hpp"

namespace catalog_core::dvd {

struct DvdTitleEntry {
    std::uint16_t chapters = 0;
    std::uint8_t title_set = 0;
    std::uint8_t title_in_set = 0;
    bool operator==(const DvdTitleEntry&) const = default;
};

// Seconds of each title, by title-in-set number.
using TitleSetLengths = std::map<std::uint8_t, std::uint32_t>;
// By title set number, then title-in-set number.
using TitleLengths = std::map<std::uint8_t, TitleSetLengths>;

struct DvdTitleChoice {
    std::filesystem::path title_set_file; // given even when that file is missing or unreadable
    DiscTitle title;
    std::uint32_t seconds = 0; // may be 0
};

// root/VIDEO_TS when it holds a regular file VIDEO_TS.IFO, else root when it does, else none.
std::optional<std::filesystem::path> video_ts_dir(const std::filesystem::path& root);

// "0" for all of regions 1-6, else the open regions' digits ("2", "245"); none when none is open.
std::optional<std::string> region_digits(std::uint8_t mask);
// The region text of the bytes of VIDEO_TS.IFO; none for a short or foreign file.
std::optional<std::string> region(std::string_view vmg);

// The title table of VIDEO_TS.IFO; none when the file is malformed or an entry is cut short.
std::optional<std::vector<DvdTitleEntry>> title_entries(std::string_view vmg);
// The lengths of one title set file's titles, summed over their program chains; none when malformed.
std::optional<TitleSetLengths> title_set_lengths(std::string_view vts);
// "VTS_01_0.IFO" for title set 1.
std::string title_set_file_name(std::uint8_t title_set);
// Each title set file of the entries read once; a missing or malformed one leaves an empty map.
TitleLengths title_lengths(const std::filesystem::path& folder, const std::vector<DvdTitleEntry>& entries);
std::uint32_t title_length(const TitleLengths& lengths, const DvdTitleEntry& entry);

// The title chosen (the requested one, else the longest) with up to five candidates; none when the
// title table cannot be read or every title has length 0.
std::optional<DvdTitleChoice> read_dvd(const std::filesystem::path& folder, std::optional<std::string_view> requested);

} // namespace catalog_core::dvd
