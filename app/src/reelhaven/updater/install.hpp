#pragma once
// A self-contained install: <root>/versions/<version>/ holds one unpacked release, <root>/current
// links to the running one, and the launcher and desktop file use current/bin/reelhaven. An update
// unpacks beside the others, into a folder no other install has used ("<version>~<n>" when the
// version is there already), and swaps `current` by renaming a new link over it; a folder is
// removed only once `current` no longer names it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace reelhaven::updater {

struct InstallRoot {
    std::filesystem::path root;
    std::string running; // the name of the version folder the program runs from
};

// The install the program at `exe` belongs to: <root>/versions/<v>/bin/<name>, with <root>/current
// a link. A program under /usr is a system package's and is updated by the system.
tl::expected<InstallRoot, std::string> find_install_root(const std::filesystem::path& exe);

struct UnpackLimits {
    std::uint64_t max_bytes = 2ull << 30; // all files together
    std::uint64_t max_entries = 100'000;
};

// Unpacks the release tarball open at `fd` into the new folder `target`: regular files, folders and
// relative links that stay inside only; names with "..", absolute names, devices, hard links and
// set-id bits are refused. Everything is written to disk (fsync) before it answers.
tl::expected<void, std::string> unpack_release(int fd, const std::filesystem::path& target,
                                               const UnpackLimits& limits = {});

// The version a version folder holds: its name without the "~<n>" of a reinstall.
std::string_view folder_version(std::string_view folder);

// A name for a new folder of `version` inside <root>/versions that no entry there has.
std::string new_version_folder(const std::filesystem::path& root, std::string_view version);

// Points <root>/current at versions/<folder> by an atomic rename, then removes every version folder
// but the new one, the running one, and the one `current` named before unless that holds the same
// version as the new one. Each goes by a rename to "<name>.removing" first, so that one half removed
// never passes for a version.
tl::expected<void, std::string> activate_version(const std::filesystem::path& root, std::string_view folder,
                                                 std::string_view running = {});

// What an interrupted installation left: partial and half-removed version folders, download
// folders and new links to `current` that were never put in place.
void remove_leftovers(const std::filesystem::path& root);

// The download folder's name prefix inside the install root.
inline constexpr std::string_view kDownloadPrefix = ".download-";
// The suffixes of version folders being unpacked and being removed.
inline constexpr std::string_view kPartialSuffix = ".partial";
inline constexpr std::string_view kRemovingSuffix = ".removing";

} // namespace reelhaven::updater
