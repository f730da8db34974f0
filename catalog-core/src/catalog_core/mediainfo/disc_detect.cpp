/*
 * Recognises disc folders, adds up their content and describes the disc in an analysis.
 * disc_type_name turns a DiscSummary into a medium and the smallest disc type that holds the
 * content, also looking at the video tracks already found. video_names completes the video tracks
 * from playlist attributes, and note_protected_disc judges by the tracks present, so it depends on
 * what was filled in before.
 */
#include "catalog_core/mediainfo/disc_detect.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "catalog_core/mediainfo/checksum_list.hpp"
#include "catalog_core/mediainfo/disc_bytes.hpp"
#include "catalog_core/mediainfo/dvd_ifo.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::mediainfo {

namespace fs = std::filesystem;

namespace {

// The length is tested first because std::equal reads as many characters of the literal as the
// name has.
bool is_ssif(const std::string& name) {
    return name.size() == 4 && std::equal(name.begin(), name.end(), "ssif", [](char c, char l) {
               return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == l;
           });
}

// lstat measures the link itself, not its target; a failure counts as 0 bytes.
std::uint64_t own_size(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint8_t> bit_depth(std::uint8_t coding_type) {
    switch (coding_type) {
    case 0x01: case 0x02: case 0x1B: case 0x20: case 0xEA: return 8;
    case 0x24: return 10;
    default: return std::nullopt;
    }
}

std::optional<std::string> playlist_codec(std::uint8_t coding_type) {
    switch (coding_type) {
    case 0x01: return "MPEG-1";
    case 0x02: return "MPEG-2";
    case 0x1B: case 0x20: return "AVC";
    case 0x24: return "HEVC";
    case 0xEA: return "VC-1";
    default: return std::nullopt;
    }
}

struct Format {
    std::uint8_t code;
    std::string_view resolution;
    std::int32_t width;
    std::int32_t height;
};
constexpr Format kFormats[] = {{1, "480i", 720, 480},   {2, "576i", 720, 576},   {3, "480p", 720, 480},
                               {4, "1080i", 1920, 1080}, {5, "720p", 1280, 720},  {6, "1080p", 1920, 1080},
                               {7, "576p", 720, 576},   {8, "2160p", 3840, 2160}};

std::optional<std::string> playlist_frame_rate(std::uint8_t code) {
    switch (code) {
    case 1: return "23.976";
    case 2: return "24";
    case 3: return "25";
    case 4: return "29.97";
    case 6: return "50";
    case 7: return "59.94";
    default: return std::nullopt;
    }
}

} // namespace

// BDMV is tested first, so a folder that holds both structures counts as Blu-ray.
DiscKind disc_kind(const fs::path& root) {
    if (disc_bytes::is_directory(root / "BDMV")) return DiscKind::Bluray;
    if (dvd::video_ts_dir(root)) return DiscKind::Dvd;
    return DiscKind::None;
}

// Walks the tree with a list of pending folders instead of recursion. Folders and entries that
// cannot be read are left out, so the total may be lower than the real content.
std::uint64_t content_bytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(current, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // symlink_status does not follow links, so a link to a parent folder cannot make the
            // walk endless.
            const auto status = it->symlink_status(ec);
            if (ec) continue;
            if (fs::is_directory(status)) {
                // On 3D discs the SSIF files share their data with the ordinary stream files;
                // counting them would add the same bytes twice.
                if (!is_ssif(it->path().filename().string())) pending.push_back(it->path());
            } else if (fs::is_symlink(status)) {
                total += own_size(it->path()); // a link, even to a folder, is not followed
            } else {
                const auto size = it->file_size(ec);
                if (!ec) total += size;
            }
        }
    }
    return total;
}

// Folds only labels made up of ASCII and U+FFC0..U+FFFF, with at least one of the latter: "CAF"
// followed by U+FFC9 becomes "CAFÉ". Any other character returns the label unchanged, so genuine
// text in other scripts is not altered.
std::string fold_label(std::string_view label) {
    bool widened = false;
    std::size_t pos = 0;
    while (pos < label.size()) {
        const char32_t cp = text::next_code_point(label, pos);
        if (cp >= 0xFFC0 && cp <= 0xFFFF) widened = true;
        else if (cp > 0x7F) return std::string(label);
    }
    if (!widened) return std::string(label);
    std::string out;
    hashing::fold_fullwidth_chars(label, out);
    return out;
}

DiscInfo disc_type_name(const FileAnalysis& analysis, const DiscSummary& summary, bool image) {
    DiscInfo info;
    const std::uint64_t c = summary.content_bytes;
    if (summary.kind == DiscKind::Dvd) {
        info.medium = "DVD";
        if (c <= 4'700'372'992ull) info.disc_type = "DVD-5";
        else if (c <= 8'543'666'176ull) info.disc_type = "DVD-9";
    } else {
        // Either source is enough: the summary's flag or a 2160p track. UHD takes precedence over
        // 3D in the medium's name.
        const bool uhd = summary.uhd || std::any_of(analysis.video_tracks.begin(), analysis.video_tracks.end(),
                                                    [](const VideoTrack& v) { return v.resolution == "2160p"; });
        const bool stereo = summary.stereo_3d || std::any_of(analysis.video_tracks.begin(), analysis.video_tracks.end(),
                                                             [](const VideoTrack& v) { return v.is3d; });
        info.medium = uhd ? "UHD Blu-ray" : stereo ? "Blu-ray 3D" : "Blu-ray";
        struct Capacity {
            std::string_view name;
            std::uint64_t bytes;
        };
        static constexpr Capacity capacities[] = {{"BD-25", 25'025'314'816ull},
                                                  {"BD-50", 50'050'629'632ull},
                                                  {"BD-66", 66'571'993'088ull},
                                                  {"BD-100", 100'103'356'416ull}};
        // The capacities ascend, so the first that fits is the smallest: 30,000,000,000 bytes give
        // BD-50. UHD starts at index 1, so 20,000,000,000 bytes give BD-50 there but BD-25
        // otherwise. Content above the last entry leaves disc_type unset.
        for (std::size_t i = uhd ? 1 : 0; i < std::size(capacities); ++i)
            if (capacities[i].bytes >= c) {
                info.disc_type = std::string(capacities[i].name);
                break;
            }
    }
    // Clamped because a larger unsigned value would turn negative in the signed field.
    info.content_bytes = c > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(c);
    info.label = summary.label;
    info.region = summary.region;
    info.image = image;
    return info;
}

Result<void> video_names(FileAnalysis& analysis, const bluray::PlaylistVideoAttributes& attributes) {
    if (attributes.streams.empty()) return {};
    const auto& p = attributes.streams.front();
    const auto depth = bit_depth(p.coding_type);
    // Existing tracks take precedence: only a missing bit depth of the first is filled in, and no
    // track is added.
    if (!analysis.video_tracks.empty()) {
        auto& first = analysis.video_tracks.front();
        if (!first.bit_depth && depth) first.bit_depth = *depth;
        return {};
    }
    VideoTrack v;
    v.id = TRY(Uuid::new_v7());
    v.codec = playlist_codec(p.coding_type);
    // A code outside the table leaves resolution, width and height unset.
    for (const auto& f : kFormats)
        if (f.code == p.video_format) {
            v.resolution = std::string(f.resolution);
            v.width = f.width;
            v.height = f.height;
        }
    v.frame_rate = playlist_frame_rate(p.frame_rate);
    if (depth) v.bit_depth = *depth;
    v.hdr10 = p.dynamic_range_type == 1;
    v.hdr10_plus = p.hdr10_plus != 0;
    // Either sign marks Dolby Vision, but the profile is set only when an enhancement stream
    // exists; the range type alone does not tell it.
    v.dolby_vision = attributes.dv_streams != 0 || p.dynamic_range_type == 2;
    if (attributes.dv_streams != 0) v.dv_profile = "7";
    analysis.video_tracks.push_back(std::move(v));
    return {};
}

void note_protected_disc(bool is_protected, FileAnalysis& analysis) {
    if (!is_protected) return;
    // With no audio tracks this is false, and the missing video alone decides. A protected disc
    // whose video was found and whose audio tracks all have channels gets no note.
    const bool no_channels = std::any_of(analysis.audio_tracks.begin(), analysis.audio_tracks.end(),
                                         [](const AudioTrack& a) { return !a.channels; });
    if (analysis.video_tracks.empty() || no_channels) analysis.notes.push_back(AnalysisNote::ProtectedDisc);
}

} // namespace catalog_core::mediainfo
