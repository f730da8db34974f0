#pragma once
// Media analysis commands: "analyze_media" (a file, a disc folder or a disc image through the
// MediaInfo tool), "is_disc_folder", "mediainfo_status", "set_mediainfo_path" and
// "hashes_from_file". Nothing here writes to the catalogue: the page applies what it keeps.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog_core/db/settings.hpp"
#include "catalog_core/domain/media.hpp"
#include "catalog_core/mediainfo/disc_detect.hpp"
#include "catalog_core/mediainfo/media_tools.hpp"
#include "catalog_core/mediainfo/mediainfo_report.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/cloud_folders.hpp"

namespace reelhaven::commands::media {

namespace fs = std::filesystem;

struct MediaAnalysis {
    std::string path;
    std::string file_name;
    std::optional<std::string> volume;
    catalog_core::FileAnalysis analysis;
    std::optional<catalog_core::mediainfo::DiscInfo> disc;
    std::vector<catalog_core::FileHash> hashes;
};
constexpr auto describe(catalog_core::For<MediaAnalysis>) {
    using catalog_core::json::field;
    using T = MediaAnalysis;
    return catalog_core::json::record<T>("MediaAnalysis", field<&T::path>("path"), field<&T::file_name>("fileName"),
                                         field<&T::volume>("volume").optional(), field<&T::analysis>("analysis"),
                                         field<&T::disc>("disc").optional(), field<&T::hashes>("hashes").defaulted());
}

struct MediainfoStatus {
    bool available = false;
    std::optional<std::string> version;
    std::optional<std::string> path;
    std::optional<std::string> source;
    bool custom_invalid = false;
};
constexpr auto describe(catalog_core::For<MediainfoStatus>) {
    using catalog_core::json::field;
    using T = MediainfoStatus;
    return catalog_core::json::record<T>("MediainfoStatus", field<&T::available>("available"),
                                         field<&T::version>("version").optional(), field<&T::path>("path").optional(),
                                         field<&T::source>("source").optional(),
                                         field<&T::custom_invalid>("customInvalid"));
}

// The shell's volume layer, with file system types and sources from the mount table, for the
// volume names of the analysis.
class ShellVolumes final : public catalog_core::media_tools::Volumes {
public:
    ShellVolumes(const shell::default_library::Volumes& volumes, std::function<std::string()> mountinfo);
    std::vector<catalog_core::media_tools::VolumeEntry> list() const override;

private:
    const shell::default_library::Volumes& volumes_;
    std::function<std::string()> mountinfo_;
};

// The process-wide environment: the system's volumes and the shared image mounter.
const catalog_core::media_tools::Environment& system_environment();

// path: absolute; the analysis runs on its canonical form.
catalog_core::Result<MediaAnalysis> analyze_media_blocking(const fs::path& tool, const fs::path& path,
                                                           std::optional<std::string> title,
                                                           std::span<const std::string> codes,
                                                           const catalog_core::media_tools::Environment& env);

MediainfoStatus mediainfo_status_blocking(const catalog_core::AppSettings& settings,
                                          const catalog_core::media_tools::ToolPlaces& places);

// "path" refused when empty or relative (a validation issue at "path").
catalog_core::Result<fs::path> checked_path(const std::string& text);

void register_media_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands::media
