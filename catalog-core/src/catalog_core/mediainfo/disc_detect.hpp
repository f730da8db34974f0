#pragma once
// What kind of disc a folder holds, its content size and label, the description of the disc for the
// front end (medium, disc type by capacity, label, region), and the completion of a Blu-ray analysis
// from its playlist's video attributes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/mediainfo/bluray.hpp"
#include "catalog_core/mediainfo/mediainfo_report.hpp"

namespace catalog_core::mediainfo {

enum class DiscKind : std::uint8_t { None, Bluray, Dvd };

struct DiscSummary {
    std::optional<std::string> label; // only for a drive root
    std::optional<std::string> region; // DVD only
    std::uint64_t content_bytes = 0;
    DiscKind kind = DiscKind::None;
    bool uhd = false;
    bool stereo_3d = false;
};

struct DiscInfo {
    std::string medium;
    std::optional<std::string> disc_type;
    std::int64_t content_bytes = 0;
    std::optional<std::string> label;
    std::optional<std::string> region;
    bool image = false;
    bool operator==(const DiscInfo&) const = default;
};
constexpr auto describe(For<DiscInfo>) {
    using json::field;
    using T = DiscInfo;
    return json::record<T>("DiscInfo", field<&T::medium>("medium"), field<&T::disc_type>("discType").optional(),
                           field<&T::content_bytes>("contentBytes"), field<&T::label>("label").optional(),
                           field<&T::region>("region").optional(), field<&T::image>("image"));
}

// A folder "BDMV" makes a Blu-ray, else a VIDEO_TS.IFO (in VIDEO_TS or the root) a DVD.
DiscKind disc_kind(const std::filesystem::path& root);
// The size of every file below the folder, links not followed and any folder "SSIF" left out.
std::uint64_t content_bytes(const std::filesystem::path& folder);
// A volume label whose Latin-1 letters were widened into U+FFC0..U+FFFF, moved back.
std::string fold_label(std::string_view label);

DiscInfo disc_type_name(const FileAnalysis& analysis, const DiscSummary& summary, bool image);
// Fills the first video track's bit depth from the playlist, or adds a video track built from it.
Result<void> video_names(FileAnalysis& analysis, const bluray::PlaylistVideoAttributes& attributes);
void note_protected_disc(bool is_protected, FileAnalysis& analysis);

} // namespace catalog_core::mediainfo
