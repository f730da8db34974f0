#pragma once
// Library folders: which folder is a library, the checks before one is opened, created or moved,
// names of new library folders, network file systems, the files copied when a library changes
// volume, the copies set aside beside a library, the start-up choice and the recent libraries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalog_core/error.hpp"

namespace catalog_core::path {

// The components of a path as texts, in order: "/" for the root, "." only for a leading
// current-folder component, ".." kept as it is, names otherwise. Repeated and trailing "/" make
// no component. Nothing is resolved and letter case is kept (Linux file systems tell case apart).
std::vector<std::string> location_components(const std::filesystem::path& path);

} // namespace catalog_core::path

namespace catalog_core::library_location {

namespace fs = std::filesystem;

inline constexpr std::string_view kCatalogFile = "catalog.db";
inline constexpr std::size_t kMaxRecentLibraries = 10;

// True when folder/catalog.db exists and is a file (links followed); false on any error.
bool has_catalog(const fs::path& folder);

// Same location keys: the same components, compared exactly.
bool same_location(const fs::path& a, const fs::path& b);

// A mount table field as it was before the kernel wrote space, tab, line feed and backslash as
// \ and three octal digits.
std::string unescape_mount_field(std::string_view field);

// The mounts of this process, from /proc/self/mountinfo or from a text given by a test.
class MountTable {
public:
    struct Mount {
        std::string point; // unescaped mount point
        std::string type;  // "nfs4", "fuse.sshfs", ...
    };

    static MountTable current(); // empty when /proc/self/mountinfo cannot be read
    static MountTable parse(std::string_view mountinfo);

    // The mount holding an absolute resolved path: the longest mount point that is a leading part
    // of it, the later line among equal ones (a mount over another hides it). None when no line fits.
    const Mount* mount_of(const fs::path& resolved) const;
    const std::vector<Mount>& mounts() const { return mounts_; }

private:
    std::vector<Mount> mounts_;
};

// NFS, CIFS/SMB, AFS, Ceph, ... and the FUSE file systems that reach other machines.
bool is_network_fs_type(std::string_view type);

// True when the nearest existing entry at or above the path, resolved with its links, lies on a
// network file system (by statfs, or by the mount table). False when nothing can be resolved.
bool is_network_path(const fs::path& path, const MountTable& mounts);
bool is_network_path(const fs::path& path);

// The parent joined with the trimmed name; "validation" with the issue "name" (required or
// invalid_format) for an empty name, a control character, one of < > : " / \ | ? * or a final ".".
Result<fs::path> validate_name(const fs::path& parent, std::string_view name);

// Whether a new or moved library may be made at target: "library.invalid_location" (relative, no
// parent, or the current library or inside it), "library.exists", "library.network".
Result<void> check_new_location(const fs::path& target, const std::optional<fs::path>& current,
                                const MountTable& mounts);
Result<void> check_new_location(const fs::path& target, const std::optional<fs::path>& current);

// Whether a folder may be opened as a library: "library.network", "library.missing",
// "library.not_a_library", "library.invalid_location" (the root, or a relative path).
Result<void> check_library_folder(const fs::path& folder, const MountTable& mounts);
Result<void> check_library_folder(const fs::path& folder);

// True when a rename failed because source and target lie on different file systems (EXDEV).
bool is_cross_device(std::error_code error);

// One entry to copy when a library moves to another file system.
struct LibraryFile {
    fs::path relative; // below the library root, as found on disk
    std::uint64_t size = 0;
    bool link = false; // a symbolic link, copied as a link and never followed
    bool operator==(const LibraryFile&) const = default;
};

// Appends the files below root/relative in file-system order, folders expanded where met.
// Skipped at any depth: names beginning with "." or ending with ".tmp"; directly in "cache":
// names beginning with "backup-"; sockets, pipes and devices. An unreadable folder: "io" naming it.
Result<void> list_library_files(const fs::path& root, const fs::path& relative, std::vector<LibraryFile>& out);

// Copies one listed entry from one library root to another, making the folders above it: a file
// byte for byte (never over an existing one), a link as the same link. Returns the bytes copied.
Result<std::uint64_t> copy_library_file(const fs::path& from_root, const fs::path& to_root, const LibraryFile& file);

// Migration: a database copy inside the library made before a schema migration (listed by the
// cleanup, never beside the library). Join: the archive kept before another library was joined in.
enum class CopyKind : std::uint8_t { Import, Restore, Lighten, Migration, Join };
std::string_view copy_kind_text(CopyKind kind);

// A copy set aside beside a library: "<name>.before-<kind>-<time>" with or without ".zip"
// (kinds "import", "restore", "lighten" and "join").
struct SetAsideCopy {
    fs::path entry;   // the sibling of the library folder, as found on disk
    std::string name; // its name as text
    CopyKind kind = CopyKind::Import;
    std::optional<std::int64_t> made_at; // milliseconds, from the name
    std::uint64_t bytes = 0;             // the file, or everything in the folder (links not followed)
};

// The copies set aside beside the library folder, undated first, then oldest first.
std::vector<SetAsideCopy> old_copies(const fs::path& folder);

// Removes every copy set aside beside the library (a folder with its content, never through a
// link); a copy that cannot be removed is logged ("copy set aside kept") and counted.
std::uint32_t remove_set_aside_copies(const fs::path& folder);

struct StartupChoice {
    fs::path folder;
    bool may_create = false; // false: open it only after check_library_folder
    bool operator==(const StartupChoice&) const = default;
};

// The explicit folder; else the newest recent library unless it is the default folder; else the
// default folder.
StartupChoice choose_startup_library(const std::optional<fs::path>& explicit_folder,
                                     const std::vector<std::string>& recent, const fs::path& default_folder);

// The recent-libraries list kept in the settings: newest first, at most ten after a remembering.
void forget_library(std::vector<std::string>& libraries, const fs::path& folder);
void remember_library(std::vector<std::string>& libraries, const fs::path& folder);

} // namespace catalog_core::library_location
