#pragma once
// The reader of MediaInfo's JSON report: one report (a file, or a Blu-ray playlist with its main
// stream file) becomes one FileAnalysis with the container, size, running time, release name, the
// catalogue's video, audio and subtitle tracks, and remarks. It fails only when the output is not
// JSON or holds no track list; odd fields leave their values null or false.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/domain/media.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/mediainfo/disc_title.hpp"

namespace catalog_core {

enum class AnalysisNote : std::uint8_t { DolbyVisionDeduced, MainTitleOnly, ProtectedDisc };
constexpr auto describe(For<AnalysisNote>) {
    using E = AnalysisNote;
    return enum_table<E>("AnalysisNote", {{E::DolbyVisionDeduced, "dolby_vision_deduced"},
                                          {E::MainTitleOnly, "main_title_only"},
                                          {E::ProtectedDisc, "protected_disc"}});
}

struct FileAnalysis {
    std::optional<std::string> container;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::int32_t> runtime_min;
    std::optional<std::string> release_name;
    std::vector<VideoTrack> video_tracks;
    std::vector<AudioTrack> audio_tracks;
    std::vector<SubtitleTrack> subtitle_tracks;
    std::vector<AnalysisNote> notes;
    std::optional<DiscTitle> disc_title;
    bool operator==(const FileAnalysis&) const = default;
};
constexpr auto describe(For<FileAnalysis>) {
    using json::field;
    using T = FileAnalysis;
    return json::record<T>("FileAnalysis", field<&T::container>("container").optional(),
                           field<&T::size_bytes>("sizeBytes").optional(), field<&T::runtime_min>("runtimeMin").optional(),
                           field<&T::release_name>("releaseName").optional(),
                           field<&T::video_tracks>("videoTracks").defaulted(),
                           field<&T::audio_tracks>("audioTracks").defaulted(),
                           field<&T::subtitle_tracks>("subtitleTracks").defaulted(), field<&T::notes>("notes").defaulted(),
                           field<&T::disc_title>("discTitle").defaulted());
}

namespace mediainfo {

using Tracks = std::vector<nlohmann::json>;

// The tool's standard output and the language codes the catalogue knows.
Result<FileAnalysis> read_output(std::string_view output, std::span<const std::string> codes);

// The object elements at "/media/track", or none when that is no array.
std::optional<Tracks> media_tracks(const nlohmann::json& media);
// A repeated Video, Audio or Text track (same type and ID) lends its missing keys to the first one.
Tracks merge_duplicate_tracks(Tracks tracks);
// A playlist track takes its stream file's fields, found by one of the parts of its "ID".
void merge_stream_tracks(Tracks& playlist_tracks, const Tracks& stream_tracks);

Result<AudioTrack> audio_track(const nlohmann::json& track, std::span<const std::string> codes);
Result<SubtitleTrack> subtitle_track(const nlohmann::json& track, std::span<const std::string> codes);
// (language code, variant); both none for an absent language or one the catalogue does not know.
std::pair<std::optional<std::string>, std::optional<std::string>> language(const nlohmann::json& track,
                                                                          std::span<const std::string> codes);
bool is_commentary(std::string_view title);
bool is_audio_description(std::string_view title);

} // namespace mediainfo
} // namespace catalog_core
