/*
 * Finds the folders that cloud storage clients keep on this machine, so that a library can be
 * suggested inside one. cloud_folders asks the sources in turn: environment variables, Dropbox's
 * account files, mounted volumes, then well-known names under the home folder. Candidates pass
 * through add_cloud_folder, which drops missing folders and repeats, so an earlier source wins
 * over a later one. An override variable replaces the whole search. Files or devices that cannot
 * be read yield nothing rather than an error.
 */
#include "reelhaven/shell/cloud_folders.hpp"

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/error.hpp"

namespace reelhaven::shell::default_library {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxAccountFileBytes = 1 << 20;

struct HomeRow {
    std::string_view service;
    std::string_view folder;
};

// Tried from top to bottom, several names for one service where the folder's name varies. The size
// must match the rows: a surplus entry would have an empty folder name, and base / "" is the home
// folder itself, which would then be listed.
constexpr std::array<HomeRow, 11> kHomeRows{{
    {"Dropbox", "Dropbox"},
    {"OneDrive", "OneDrive"},
    {"iCloud Drive", "iCloudDrive"},
    {"Google Drive", "My Drive"},
    {"Google Drive", "Mon Drive"},
    {"Google Drive", "Meine Ablage"},
    {"Google Drive", "Google Drive"},
    {"Nextcloud", "Nextcloud"},
    {"ownCloud", "ownCloud"},
    {"Synology Drive", "SynologyDrive"},
    {"kDrive", "kDrive"},
}};

// Names the root can have inside a mounted Google Drive volume; the first one that exists is used.
constexpr std::array<std::string_view, 5> kGoogleDriveRoots{"My Drive", "Mon Drive", "Meine Ablage", "Mi unidad",
                                                            "Il mio Drive"};

constexpr std::array<std::string_view, 3> kOneDriveVariables{"OneDriveConsumer", "OneDrive", "OneDriveCommercial"};

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && !ec;
}

// Gives nothing for a file that cannot be opened or read or is over the limit. Reading asks for
// one byte more than allowed, which shows an oversized file without asking for its size: 1048576
// bytes pass, 1048577 are refused.
std::optional<std::string> read_small_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(kMaxAccountFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    // A shorter file ends the read with eof and fail set but not bad, so gcount holds its true
    // length.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxAccountFileBytes) return std::nullopt;
    return text;
}

void collect_dropbox(const fs::path& account_file, std::vector<fs::path>& out) {
    auto text = read_small_file(account_file);
    if (!text) return;
    // The parser refuses ill-formed UTF-8, so such a file is passed over like any unreadable one.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) return;
    for (auto& p : dropbox_paths(json)) out.push_back(std::move(p));
}

// The line comes without its newline, so a flag can be compared with "0" directly. An empty file
// counts as unreadable.
std::optional<std::string> read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// "0" in the block device's (or its disk's) removable flag; anything unreadable is not fixed.
bool is_fixed_block_device(const std::string& device_name) {
    const fs::path sys = fs::path("/sys/class/block") / device_name;
    if (auto flag = read_line(sys / "removable")) return *flag == "0";
    std::error_code ec;
    // A partition has no removable flag of its own. Its resolved sysfs path lies inside its disk's
    // folder, as in .../block/sda/sda1, so the parent folder is asked next.
    fs::path real = fs::canonical(sys, ec);
    if (ec) return false;
    if (auto flag = read_line(real.parent_path() / "removable")) return *flag == "0";
    return false;
}

// Maps the real device, such as /dev/sdb1, to its decoded label by following the links in
// by-label. A link that does not resolve is skipped, and a missing directory leaves the map empty.
std::map<fs::path, std::string> labels_by_device() {
    std::map<fs::path, std::string> labels;
    std::error_code ec;
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code canon;
        fs::path device = fs::canonical(it->path(), canon);
        if (canon) continue;
        labels.emplace(device, decode_label(it->path().filename().native()));
    }
    return labels;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The pieces are views into the given line and must not outlive it. Runs of blanks yield no empty
// fields.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

} // namespace

// The results must own their text, since SystemVolumes::list passes a temporary string. Lines that
// do not have the expected fields are skipped.
std::vector<Mount> parse_mountinfo(std::string_view text) {
    std::vector<Mount> mounts;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        auto fields = split_spaces(line);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        // The number of optional fields varies, so type and source are counted from the dash. In
        // "41 28 8:17 / /media/usb rw shared:9 - ext4 /dev/sdb1 rw" the dash is field 7, the type
        // field 8 and the source field 9.
        if (fields.size() < 5 || dash + 2 >= fields.size()) continue;
        using catalog_core::library_location::unescape_mount_field;
        // Unescaped only after the split, because a blank inside a path is written as \040 and
        // would otherwise cut the field in two.
        mounts.push_back({fs::path(unescape_mount_field(fields[4])), unescape_mount_field(fields[dash + 1]),
                          unescape_mount_field(fields[dash + 2])});
    }
    return mounts;
}

// Undoes the \xNN escapes of by-label link names: "Google\x20Drive" becomes "Google Drive", as 2 *
// 16 + 0 is 32, the blank. An incomplete or malformed escape is kept as it stands.
std::string decode_label(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex_value(name[i + 2]) >= 0 &&
            hex_value(name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hex_value(name[i + 2]) * 16 + hex_value(name[i + 3])));
            // Three here and one from the loop pass over the four characters of the escape.
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::vector<Volume> SystemVolumes::list() const {
    std::vector<Volume> volumes;
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return volumes;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const auto labels = labels_by_device();
    for (const auto& mount : parse_mountinfo(buffer.str())) {
        Volume v;
        v.mount_point = mount.mount_point;
        // Only block devices have a label and a removable flag; network and FUSE mounts are not fixed.
        if (mount.source.starts_with("/dev/")) {
            std::error_code ec;
            // Resolved in the same way as the keys of the label map, so that a source given as a
            // link still finds its label.
            fs::path device = fs::canonical(mount.source, ec);
            if (!ec) {
                if (auto it = labels.find(device); it != labels.end()) v.label = it->second;
                v.fixed = is_fixed_block_device(device.filename().string());
            }
        }
        volumes.push_back(std::move(v));
    }
    return volumes;
}

// Compares by location rather than by spelling, and the first entry keeps its service name. A
// Dropbox folder found through info.json is therefore not listed again for its row in kHomeRows.
void add_cloud_folder(std::vector<CloudFolder>& list, std::string_view service, const fs::path& candidate) {
    if (!is_folder(candidate)) return;
    for (const auto& entry : list)
        if (catalog_core::library_location::same_location(entry.path, candidate)) return;
    list.push_back({std::string(service), candidate});
}

// Takes either account or both, personal first. An entry of an unexpected type is passed over, so
// a damaged file cannot make the string conversion throw.
std::vector<fs::path> dropbox_paths(const nlohmann::json& account_file) {
    std::vector<fs::path> paths;
    if (!account_file.is_object()) return paths;
    for (const char* account : {"personal", "business"}) {
        auto it = account_file.find(account);
        if (it == account_file.end() || !it->is_object()) continue;
        auto path = it->find("path");
        if (path == it->end() || !path->is_string()) continue;
        paths.emplace_back(path->get<std::string>());
    }
    return paths;
}

std::optional<fs::path> google_drive_root(const fs::path& mount_point) {
    for (auto name : kGoogleDriveRoots) {
        fs::path candidate = mount_point / name;
        if (is_folder(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<fs::path> google_drive_folders(const std::vector<Volume>& volumes) {
    std::vector<fs::path> found;
    for (const auto& v : volumes) {
        // Both must hold: a removable drive that happens to carry the label is left out, and so is
        // a mount without a block device.
        if (!v.fixed || v.label != "Google Drive") continue;
        if (auto root = google_drive_root(v.mount_point)) found.push_back(*root);
    }
    return found;
}

std::vector<CloudFolder> cloud_folders(const Environment& env, const Volumes& volumes) {
    // Returned without checking that the folder exists, and no other source is consulted.
    if (auto override_dir = env.get(kCloudOverrideVariable)) return {{"Test", fs::path(*override_dir)}};

    std::vector<CloudFolder> list;
    for (auto name : kOneDriveVariables)
        if (auto value = env.get(name)) add_cloud_folder(list, "OneDrive", fs::path(*value));

    // USERPROFILE goes before HOME where both are set. With neither, the rows under the home
    // folder are skipped but the other sources still count.
    const auto home = env.get("USERPROFILE") ? env.get("USERPROFILE") : env.get("HOME");
    std::vector<fs::path> dropbox;
    for (auto name : {"APPDATA", "LOCALAPPDATA"})
        if (auto value = env.get(name)) collect_dropbox(fs::path(*value) / "Dropbox" / "info.json", dropbox);
    // Where the Linux client keeps the same account file.
    if (auto linux_home = env.get("HOME")) collect_dropbox(fs::path(*linux_home) / ".dropbox" / "info.json", dropbox);
    // Added before the fixed names under the home folder, so a place the client itself recorded
    // comes first in the list.
    for (const auto& p : dropbox) add_cloud_folder(list, "Dropbox", p);

    for (const auto& p : google_drive_folders(volumes.list())) add_cloud_folder(list, "Google Drive", p);

    if (home) {
        const fs::path base(*home);
        for (const auto& row : kHomeRows) add_cloud_folder(list, row.service, base / row.folder);
        add_cloud_folder(list, "iCloud Drive", base / "Library/Mobile Documents/com~apple~CloudDocs");
    }
    return list;
}

} // namespace reelhaven::shell::default_library
