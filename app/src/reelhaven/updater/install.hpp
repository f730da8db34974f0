#pragma once
// A self-contained install: <root>/versions/<version>/ holds one unpacked release, <root>/current
// links to the running one, and the launcher and desktop file use current/bin/reelhaven. An update
// unpacks beside the others and swaps `current` by renaming a new link over it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace reelhaven::updater {

struct InstallRoot {
    std::filesystem::path root;
    std::string running; // the version folder the program runs from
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

// Points <root>/current at versions/<version> by an atomic rename, then removes every version but
// the new one and the one `current` pointed to before.
tl::expected<void, std::string> activate_version(const std::filesystem::path& root, std::string_view version);

// What an interrupted installation left: partial version folders and download folders.
void remove_leftovers(const std::filesystem::path& root);

// The download folder's name prefix inside the install root.
inline constexpr std::string_view kDownloadPrefix = ".download-";

} // namespace reelhaven::updater
