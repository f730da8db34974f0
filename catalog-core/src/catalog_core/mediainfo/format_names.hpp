#pragma once
// The catalogue's short words for what MediaInfo reports: field readers over one track object of
// its JSON report, the whole video track, and the names of audio codecs, containers, channel
// layouts and subtitle formats. Only string values of a track are read; nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalog_core/domain/media.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::mediainfo {

using Track = nlohmann::json;

// The string value trimmed of white space; none when missing, not a string, or empty once trimmed.
// The view lives as long as the track.
std::optional<std::string_view> field_text(const Track& track, std::string_view key);
std::optional<double> field_number(const Track& track, std::string_view key);
// Rounded half away from zero, saturated to 32 bits, not-a-number as 0.
std::optional<std::int32_t> field_int(const Track& track, std::string_view key);
bool field_is_yes(const Track& track, std::string_view key);
// Lower-case containment; false without field text.
bool field_contains(const Track& track, std::string_view key, std::string_view needle);
std::string track_kind(const Track& track);

// Number helpers shared with the report reader.
std::int32_t round_to_i32(double value);
std::optional<std::int32_t> kbps(std::optional<double> bits_per_second);

// "2160p", "1080i", "576i" ... from the picture size and scan; none without a usable size.
std::optional<std::string> resolution_name(std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                                           bool interlaced);
std::optional<std::string> frame_rate_text(double fps);

// The whole video record of one Video track, with a new identifier.
Result<VideoTrack> video_track(const Track& track);
std::optional<std::string> audio_codec_name(std::string_view format, std::string_view commercial);
std::optional<std::string> container_kind(std::string_view format);
std::string channel_text(std::int32_t channels, std::optional<std::string_view> layout);
std::string subtitle_format(std::string_view format, std::optional<std::string_view> codec_id);
bool is_3d_track(const Track& track);

} // namespace catalog_core::mediainfo
