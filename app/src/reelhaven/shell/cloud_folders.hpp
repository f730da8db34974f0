#pragma once
// Folders that cloud-storage clients keep synchronised, offered as ready sync places. Reads only:
// the environment, Dropbox's account file, volumes labelled "Google Drive" and folders under home.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "reelhaven/shell/environment.hpp"

namespace reelhaven::shell::default_library {

struct CloudFolder {
    std::string service; // "OneDrive", "Dropbox", "Google Drive", ... or "Test" for RVH_CLOUD_DIR
    std::filesystem::path path;
    bool operator==(const CloudFolder&) const = default;
};

// A mounted volume: where it is mounted, its label, and whether it is a fixed (not removable,
// not network) drive.
struct Volume {
    std::filesystem::path mount_point;
    std::optional<std::string> label;
    bool fixed = false;
};

class Volumes {
public:
    virtual ~Volumes() = default;
    virtual std::vector<Volume> list() const = 0;
};

// The volumes of this system, from /proc/self/mountinfo, /dev/disk/by-label and /sys/class/block.
class SystemVolumes final : public Volumes {
public:
    std::vector<Volume> list() const override;
};

class FakeVolumes final : public Volumes {
public:
    explicit FakeVolumes(std::vector<Volume> volumes = {}) : volumes_(std::move(volumes)) {}
    std::vector<Volume> list() const override { return volumes_; }

private:
    std::vector<Volume> volumes_;
};

inline constexpr std::string_view kCloudOverrideVariable = "RVH_CLOUD_DIR";

// The folders found, in the order of their sources, each folder once. Never fails.
std::vector<CloudFolder> cloud_folders(const Environment& env, const Volumes& volumes);

// Appends {service, candidate} when the candidate is an existing folder (links followed) that no
// entry already names.
void add_cloud_folder(std::vector<CloudFolder>& list, std::string_view service, const std::filesystem::path& candidate);

// The "path" of "personal", then of "business", where they are texts.
std::vector<std::filesystem::path> dropbox_paths(const nlohmann::json& account_file);

// For each fixed volume labelled exactly "Google Drive", the first existing root folder of its
// localised names.
std::vector<std::filesystem::path> google_drive_folders(const std::vector<Volume>& volumes);
std::optional<std::filesystem::path> google_drive_root(const std::filesystem::path& mount_point);

// One line of /proc/self/mountinfo: mount point and source device, octal escapes decoded.
struct Mount {
    std::filesystem::path mount_point;
    std::string fs_type;
    std::string source;
};
std::vector<Mount> parse_mountinfo(std::string_view text);
// A name in /dev/disk/by-label with its \xHH escapes decoded ("My\x20Disk" -> "My Disk").
std::string decode_label(std::string_view name);

} // namespace reelhaven::shell::default_library
