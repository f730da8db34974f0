#pragma once
// Blu-ray disc folders: playlists (MPLS) weighed by the stream files they play, the choice of the
// main playlist and up to five candidates, clip information (CLPI), the primary video attributes of
// a playlist, and the yes/no questions of the disc description (UHD, 3D, protected, BDAV stream).
// Nothing here reports an error: what cannot be read drops out.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/mediainfo/disc_title.hpp"
#include "catalog_core/mediainfo/mediainfo_report.hpp"

namespace catalog_core::bluray {

inline constexpr std::uint32_t kTicksPerSecond = 45000;

struct PlaylistSummary {
    std::vector<std::string> clips; // clip names in play order, repeats kept
    std::uint64_t ticks = 0;        // 45 kHz
    std::uint64_t chapters = 0;     // entry marks
    std::uint64_t tracks = 0;       // video + audio + subtitle streams of the first play item
    bool operator==(const PlaylistSummary&) const = default;
};

struct Playlist {
    std::filesystem::path path;
    PlaylistSummary summary;
};

struct BlurayTitle {
    std::filesystem::path playlist;
    DiscTitle title;
    std::vector<std::filesystem::path> clip_files; // existing stream files, largest first
    bool stereo = false;
};

// The attributes of one primary video stream of a playlist's first play item.
struct PlaylistVideo {
    std::uint8_t hdr10_plus = 0;
    std::uint8_t coding_type = 0;
    std::uint8_t video_format = 0;
    std::uint8_t frame_rate = 0;
    std::uint8_t dynamic_range_type = 0;
    bool operator==(const PlaylistVideo&) const = default;
};
struct PlaylistVideoAttributes {
    std::vector<PlaylistVideo> streams;
    std::uint8_t dv_streams = 0; // Dolby Vision enhancement streams
};

// Clip information file (CLPI): what the clip's stream file holds.
struct ClipStcSequence {
    std::uint16_t pcr_pid = 0;
    std::uint32_t spn_stc_start = 0;
    std::uint32_t start = 0; // 45 kHz
    std::uint32_t end = 0;
    bool operator==(const ClipStcSequence&) const = default;
};
struct ClipAtcSequence {
    std::uint32_t spn_atc_start = 0;
    std::vector<ClipStcSequence> stc_sequences;
    bool operator==(const ClipAtcSequence&) const = default;
};
struct ClipStream {
    std::uint16_t pid = 0;
    std::uint8_t coding_type = 0;
    std::uint8_t format = 0; // video format or audio presentation type
    std::uint8_t rate = 0;   // frame rate or sampling frequency
    std::string language;    // audio and graphics streams: ISO 639-2, else empty
    bool operator==(const ClipStream&) const = default;
};
struct ClipProgram {
    std::uint32_t spn_program_sequence_start = 0;
    std::uint16_t program_map_pid = 0;
    std::vector<ClipStream> streams;
    bool operator==(const ClipProgram&) const = default;
};
struct ClipInfo {
    std::uint8_t stream_type = 0;
    std::uint8_t application_type = 0;
    std::uint32_t ts_recording_rate = 0;
    std::uint32_t source_packets = 0;
    std::vector<ClipAtcSequence> sequences;
    std::vector<ClipProgram> programs;
    // The presentation time of every STC sequence added up, in 45 kHz ticks.
    std::uint64_t ticks() const;
};

std::optional<PlaylistSummary> playlist_summary(std::string_view bytes);
std::optional<std::vector<Playlist>> read_playlists(const std::filesystem::path& folder);
// A clip name that may be joined into a path: exactly five ASCII digits.
bool is_clip_name(std::string_view clip);
std::optional<std::filesystem::path> stream_file(const std::filesystem::path& folder, std::string_view clip,
                                                 std::span<const std::string_view> extensions);
std::uint64_t clip_stream_size(const std::filesystem::path& stream_folder, std::string_view clip);
std::uint64_t playlist_size(const std::filesystem::path& stream_folder, const PlaylistSummary& summary);
// The main playlist among those of sizes[i] and summaries[i]; none when no playlist plays stream data.
std::optional<std::size_t> pick_main_playlist(std::span<const std::uint64_t> sizes,
                                              std::span<const PlaylistSummary> summaries);
std::optional<BlurayTitle> read_bluray(const std::filesystem::path& root, std::optional<std::string_view> title);

bool is_uhd(const std::filesystem::path& root);
bool is_3d(const std::filesystem::path& root);
bool is_protected(const std::filesystem::path& root);
bool is_bdav_stream(const std::filesystem::path& path);
void mark_3d(FileAnalysis& analysis);

std::optional<PlaylistVideoAttributes> video_attributes(std::string_view playlist_bytes);
std::optional<ClipInfo> clip_info(std::string_view bytes);

} // namespace catalog_core::bluray
