#pragma once
// The MediaInfo command-line tool and what runs around it: finding the tool, reading its version,
// running it through an argument vector on a file, on the chosen title of a DVD or on the chosen
// playlist of a Blu-ray, and disc images mounted read-only by our own mount program. Every path
// handed to a child process is absolute and canonical, so that no file name reads as an option.
#include <sys/types.h>

#include <atomic>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalog_core/error.hpp"
#include "catalog_core/mediainfo/bluray.hpp"
#include "catalog_core/mediainfo/disc_detect.hpp"
#include "catalog_core/mediainfo/disc_title.hpp"

namespace catalog_core::media_tools {

namespace fs = std::filesystem;

// ---- the tool

enum class MediainfoSource : std::uint8_t { Custom, Bundled, System };
std::string_view source_name(MediainfoSource source);

struct FoundTool {
    fs::path path;
    MediainfoSource source = MediainfoSource::System;
    bool operator==(const FoundTool&) const = default;
};

// Where the copy beside the program and the system copies are looked for.
struct ToolPlaces {
    fs::path program_dir;      // the folder of the running executable
    std::string path_variable; // the "PATH" environment variable
    static ToolPlaces current();
};

inline constexpr std::string_view kToolName = "mediainfo";

// A regular file (links followed), not empty, executable by us.
bool is_usable_tool(const fs::path& candidate);
// The custom program (an absolute path, see AppSettings::mediainfo_program), then "mediainfo"
// beside the executable, then the first absolute folder of PATH holding a usable one.
std::optional<FoundTool> find_mediainfo(const std::optional<fs::path>& custom, const ToolPlaces& places);
std::optional<FoundTool> find_mediainfo(const std::optional<fs::path>& custom);

// ---- child processes

struct Command {
    fs::path program;
    std::vector<std::string> args;
};

// Runs the program to its end with standard input on /dev/null and both outputs drained together;
// the standard output, or MediaInfo's error (the start error, or the trimmed standard error).
Result<std::string> run_captured(const Command& command);

// The text after the last " - v", trimmed; 1 to 19 bytes, else "unexpected version output: ...".
Result<std::string> version_from_output(std::string_view output);
Result<std::string> mediainfo_version(const fs::path& tool);
Result<std::string> mediainfo_json(const fs::path& tool, const fs::path& file);

// ---- volumes

// A mounted file system as the application's volume layer sees it.
struct VolumeEntry {
    fs::path mount_point;
    std::optional<std::string> label;
    std::string fs_type;
    std::string source; // device, "//server/share", "server:/export"...
};

class Volumes {
public:
    virtual ~Volumes() = default;
    virtual std::vector<VolumeEntry> list() const = 0;
};

class NoVolumes final : public Volumes {
public:
    std::vector<VolumeEntry> list() const override { return {}; }
};

// "//server/share" from a network mount's source: "//server/share/sub" or "server:/export".
std::optional<std::string> network_share(std::string_view source);

// ---- disc images

// A loop device and the file it is backed by.
struct LoopDevice {
    std::string device; // "/dev/loop3"
    fs::path backing_file;
};

// What the system says of mounts and loop devices; the real one reads /proc and /sys.
class MountSystem {
public:
    virtual ~MountSystem() = default;
    virtual std::string mountinfo() const = 0;
    virtual std::vector<LoopDevice> loop_devices() const = 0;
};

class SystemMounts final : public MountSystem {
public:
    std::string mountinfo() const override;
    std::vector<LoopDevice> loop_devices() const override;
};

// The mount point of a loop device backed by the image, when one is mounted.
std::optional<fs::path> attached_elsewhere(const fs::path& image, const MountSystem& system);

inline constexpr std::string_view kMountProgram = "reelhaven-discfs";

// Disc images mounted read-only through our mount program. Concurrent users of one image share one
// counted mount; the last one to leave starts the dismount and does not wait for it. A later mount
// of the same image waits for that dismount first; other finished dismounts are collected then.
class ImageMounter {
public:
    struct Active;
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        const fs::path& root() const { return root_; }
        bool by_us() const { return active_ != nullptr; }

    private:
        friend class ImageMounter;
        ImageMounter* owner_ = nullptr;
        std::shared_ptr<Active> active_; // null for an image attached elsewhere
        fs::path root_;
    };

    // program: the mount program; base: the folder that receives one new 0700 folder per mount.
    ImageMounter(fs::path program, fs::path base, std::shared_ptr<const MountSystem> system);
    ~ImageMounter();

    // `reelhaven-discfs` beside /proc/self/exe.
    static fs::path default_program();
    // $XDG_RUNTIME_DIR/reelhaven when that is an absolute folder, else a private temporary folder.
    static fs::path default_base();
    // The process-wide mounter over the default program, base and system.
    static ImageMounter& shared();

    // image: absolute and canonical.
    Result<Lease> attach(const fs::path& image);
    // The label of the image mounted by us at that root.
    std::optional<std::string> label_of(const fs::path& root) const;
    std::vector<fs::path> roots() const;
    // Waits for every dismount started so far and removes its folder.
    void wait_for_dismounts();

    // How long the mount program may take to report its mount.
    int ready_timeout_ms = 20000;

private:
    // A dismount under way: a thread of its own waits for the program and then removes the empty
    // folder, so that nothing is left behind while no one calls here again.
    struct Pending {
        fs::path image;
        std::thread reaper;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void dismount(const fs::path& image, pid_t pid, const fs::path& folder);
    void release(const std::shared_ptr<Active>& active);
    void collect_pending(const fs::path& image);

    fs::path program_;
    fs::path base_;
    std::shared_ptr<const MountSystem> system_;
    mutable std::mutex mutex_; // the unmount lock: active mounts and pending dismounts
    std::map<fs::path, std::shared_ptr<Active>> active_;
    std::vector<Pending> pending_;
};

// ---- analysis

// What analyze_path and analyze_disc need of the outside world.
struct Environment {
    const Volumes& volumes;
    ImageMounter& mounter;
};

struct ToolReport {
    std::string report;
    std::optional<DiscTitle> title;
    std::optional<bluray::PlaylistVideoAttributes> playlist_video;
    std::optional<mediainfo::DiscSummary> summary;
    std::optional<std::uint32_t> title_seconds;
    bool is_protected = false;
    bool stereo = false;
};

// A mount point of the volume layer or of ours: what a drive root is here.
bool is_drive_root(const fs::path& path, const Environment& env);
// A "VIDEO_TS" folder (any case) directly in a drive root gives that root; else the path itself.
fs::path disc_root(const fs::path& path, const Environment& env);
// The label of the path's volume, or the share of a network mount; none when it has neither.
std::optional<std::string> volume_name(const fs::path& path, const Environment& env);

bool is_image_path(const fs::path& path);

// path: absolute and canonical.
Result<ToolReport> analyze_path(const fs::path& tool, const fs::path& path, std::optional<std::string_view> title,
                                const Environment& env);
Result<ToolReport> analyze_disc(const fs::path& tool, const fs::path& root, std::optional<std::string_view> title,
                                const Environment& env);

} // namespace catalog_core::media_tools
