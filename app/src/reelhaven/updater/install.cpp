/*
 * Manages an install laid out as root/versions/<folder>, with the link root/current naming the
 * folder in use. A release is unpacked into a folder of its own next to the running one, and only
 * activate_version changes what `current` names, so a failed unpacking leaves the link as it was.
 * new_version_folder picks a free name, unpack_release fills a folder and syncs it to disk, and
 * activate_version must come after that. remove_leftovers clears by name what an interrupted run
 * left behind.
 */
#include "reelhaven/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "reelhaven/shell/late_library.hpp"

namespace reelhaven::updater {

namespace fs = std::filesystem;

namespace {

using Fail = tl::unexpected<std::string>;

// libarchive, loaded when an update is first unpacked instead of linked: binding it and what it
// brings (libxml2, liblzma, libzstd, nettle, ...) weighed on every start. Debian's libarchive13, which
// libarchive-dev links to.
constexpr const char* kArchiveLibrary = "libarchive.so.13";

// The libarchive functions used here, as pointers. decltype takes each signature from the header,
// so a call through the table is checked like a direct one. A function added here also needs its
// bind line in load_archive.
struct Archive {
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip;
    decltype(&::archive_read_support_filter_xz) read_support_filter_xz;
    decltype(&::archive_read_support_filter_zstd) read_support_filter_zstd;
    decltype(&::archive_read_support_format_tar) read_support_format_tar;
    decltype(&::archive_read_open_fd) read_open_fd;
    decltype(&::archive_error_string) error_string;
    decltype(&::archive_read_next_header) read_next_header;
    decltype(&::archive_entry_pathname) entry_pathname;
    decltype(&::archive_entry_mode) entry_mode;
    decltype(&::archive_entry_hardlink) entry_hardlink;
    decltype(&::archive_entry_filetype) entry_filetype;
    decltype(&::archive_read_data) read_data;
    decltype(&::archive_entry_symlink) entry_symlink;
};

struct LoadedArchive {
    Archive f{};
    std::string error; // empty when the functions are there
};

// Fills the table by name. A single missing function sets the error for the whole table, so
// archive_library never hands out a half-filled one.
LoadedArchive load_archive() {
    LoadedArchive out;
    constexpr const char* kFailed = "updates cannot be unpacked:";
    void* handle = shell::open_library(kArchiveLibrary, kFailed, out.error);
    if (!handle) return out;
    shell::Binder bind(handle, kArchiveLibrary);
    Archive& f = out.f;
    bind(f.read_new, "archive_read_new");
    bind(f.read_free, "archive_read_free");
    bind(f.read_support_filter_gzip, "archive_read_support_filter_gzip");
    bind(f.read_support_filter_xz, "archive_read_support_filter_xz");
    bind(f.read_support_filter_zstd, "archive_read_support_filter_zstd");
    bind(f.read_support_format_tar, "archive_read_support_format_tar");
    bind(f.read_open_fd, "archive_read_open_fd");
    bind(f.error_string, "archive_error_string");
    bind(f.read_next_header, "archive_read_next_header");
    bind(f.entry_pathname, "archive_entry_pathname");
    bind(f.entry_mode, "archive_entry_mode");
    bind(f.entry_hardlink, "archive_entry_hardlink");
    bind(f.entry_filetype, "archive_entry_filetype");
    bind(f.read_data, "archive_read_data");
    bind(f.entry_symlink, "archive_entry_symlink");
    if (const std::string missing = bind.error(); !missing.empty()) out.error = std::string(kFailed) + " " + missing;
    return out; // kept loaded for the rest of the process
}

// The static is set up once, even with several threads calling. A failure is kept too: later calls
// get the same error without a new attempt. The pointer stays valid until the process ends.
tl::expected<const Archive*, std::string> archive_library() {
    static const LoadedArchive loaded = load_archive();
    if (!loaded.error.empty()) return Fail(loaded.error);
    return &loaded.f;
}

// Carries the table because the freeing function is known only at run time.
struct ArchiveDeleter {
    const Archive* ar;
    void operator()(archive* a) const { ar->read_free(a); }
};

// Owns a descriptor and closes it on every way out. Copying is deleted since two owners would
// close the same number twice, perhaps after it was given to another file.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Must be called before anything else can change errno.
std::string errno_text() { return std::strerror(errno); }

// A relative name of plain components, none "." or "..": the form every entry and link must have.
std::optional<fs::path> inside_name(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    while (name.ends_with('/')) name.remove_suffix(1);
    // "./lib/a/" has become "lib/a" by now, while "/" has become empty and is refused here.
    if (name.empty() || name.starts_with('/')) return std::nullopt;
    fs::path out;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty part comes from a doubled slash, so "a//b" is refused just like "a/../b".
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        // c_str() would end the path at a null character and so name a different file.
        for (char c : part)
            if (c == '\0') return std::nullopt;
        out /= std::string(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// A link at `entry` pointing at `target` stays inside when its lexical resolution does.
bool link_stays_inside(const fs::path& entry, std::string_view target) {
    if (target.empty() || target.starts_with('/')) return false;
    // The stack holds the folders above the link. For entry "bin/tool" and target "../lib/x" it
    // goes from [bin] to [] to [lib, x] and is accepted; "../../x" meets its second ".." with an
    // empty stack and is refused.
    std::vector<std::string> stack;
    for (const auto& part : entry.parent_path()) stack.push_back(part.string());
    std::size_t start = 0;
    while (start <= target.size()) {
        const auto slash = target.find('/', start);
        const auto part = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") {
            if (stack.empty()) return false;
            stack.pop_back();
        } else if (!part.empty() && part != ".") {
            stack.emplace_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// Syncing a folder makes the names in it durable, which syncing the files alone does not.
// O_NOFOLLOW makes the open fail when the last component is a link.
tl::expected<void, std::string> fsync_path(const fs::path& path, int flags) {
    Fd f(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (f.fd < 0 || ::fsync(f.fd) != 0) return Fail(fmt::format("{} could not be written to disk: {}", path.string(), errno_text()));
    return {};
}

// Folders a tarball leaves implicit; made before any link exists, so none can redirect them.
tl::expected<void, std::string> make_parents(const fs::path& target, const fs::path& relative,
                                             std::vector<fs::path>& folders) {
    // For "lib/x/a.so" this makes lib, then lib/x. New folders are appended parent first, an order
    // the syncing at the end of unpack_release relies on; one that already exists is not added
    // again.
    fs::path at = target;
    for (const auto& part : relative.parent_path()) {
        at /= part;
        if (::mkdir(at.c_str(), 0755) == 0) folders.push_back(at);
        else if (errno != EEXIST) return Fail(fmt::format("{} could not be made: {}", at.string(), errno_text()));
    }
    return {};
}

// A link held back until the files are written: `name` is its full path below the target folder,
// `target` the text exactly as the archive gives it.
struct Link {
    fs::path name;
    std::string target;
};

} // namespace

tl::expected<InstallRoot, std::string> find_install_root(const fs::path& exe) {
    std::error_code ec;
    // Resolves links first, so a program started through `current` is seen in its real version
    // folder. "/opt/app/versions/1.4.0/bin/app" gives the root "/opt/app" and the folder "1.4.0".
    const fs::path program = fs::weakly_canonical(exe, ec);
    if (ec) return Fail("the program's own path is unknown");
    const std::string text = program.string();
    if (text.starts_with("/usr/") || text.starts_with("/bin/") || text.starts_with("/sbin/"))
        return Fail(fmt::format("{} belongs to a system package, which the system updates", text));
    const fs::path bin = program.parent_path();
    const fs::path version = bin.parent_path();
    const fs::path versions = version.parent_path();
    if (bin.filename() != "bin" || versions.filename() != "versions")
        return Fail(fmt::format("{} is not in a self-contained install (root/versions/<version>/bin)", text));
    const fs::path root = versions.parent_path();
    if (!fs::is_symlink(root / "current", ec))
        return Fail(fmt::format("the install at {} has no link \"current\"", root.string()));
    // The second value is the folder's name, so it can carry a suffix as in "1.4.0~2";
    // folder_version takes that off.
    return InstallRoot{root, version.filename().string()};
}

// The target must not exist yet, while its parent must. On failure the folder stays with whatever
// was unpacked so far, and removing it is left to the caller.
tl::expected<void, std::string> unpack_release(int fd, const fs::path& target, const UnpackLimits& limits) {
    const auto library = archive_library();
    if (!library) return Fail(library.error());
    const Archive& ar = **library;
    if (::mkdir(target.c_str(), 0755) != 0)
        return Fail(fmt::format("{} could not be made: {}", target.string(), errno_text()));
    std::unique_ptr<archive, ArchiveDeleter> a(ar.read_new(), ArchiveDeleter{&ar});
    // libarchive recognises only what is enabled here: tar, plain or packed with gzip, xz or zstd.
    // A release in another format fails when it is opened or at its first header.
    ar.read_support_filter_gzip(a.get());
    ar.read_support_filter_xz(a.get());
    ar.read_support_filter_zstd(a.get());
    ar.read_support_format_tar(a.get());
    // The descriptor may stand at the end after the download was written or read, so it is rewound
    // first. It stays the caller's to close.
    if (::lseek(fd, 0, SEEK_SET) != 0 || ar.read_open_fd(a.get(), fd, 1 << 16) != ARCHIVE_OK)
        return Fail(fmt::format("the update is not a release archive: {}", ar.error_string(a.get()) ? ar.error_string(a.get()) : "unreadable"));
    // Both counters run over the whole archive, not per file.
    std::uint64_t total = 0, entries = 0;
    std::vector<Link> links;
    std::vector<fs::path> folders{target};
    std::vector<char> buffer(1 << 16);
    while (true) {
        archive_entry* entry = nullptr;
        const int rc = ar.read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        // Warnings from libarchive end the unpacking too, since anything but ARCHIVE_OK counts as
        // damage.
        if (rc != ARCHIVE_OK)
            return Fail(fmt::format("the update archive is damaged: {}", ar.error_string(a.get()) ? ar.error_string(a.get()) : "unreadable"));
        if (++entries > limits.max_entries) return Fail("the update archive has too many entries");
        const char* raw = ar.entry_pathname(entry);
        const std::string name = raw ? raw : "";
        // Many tarballs name their own top folder. The target already exists, and inside_name
        // would refuse this name, so the entry is passed over.
        if (name == "." || name == "./") continue;
        auto relative = inside_name(name);
        if (!relative) return Fail(fmt::format("the update archive holds an entry outside its folder: {}", name));
        const fs::path path = target / *relative;
        if (auto made = make_parents(target, *relative, folders); !made) return made;
        const mode_t mode = ar.entry_mode(entry);
        // Applies to folders as well: one with the set-group-id bit is refused like a file.
        if (mode & (S_ISUID | S_ISGID)) return Fail(fmt::format("the update archive holds a set-id file: {}", name));
        // Asked before the type, because a tar hard link can otherwise look like a regular file
        // without data.
        if (ar.entry_hardlink(entry)) return Fail(fmt::format("the update archive holds a hard link: {}", name));
        switch (ar.entry_filetype(entry)) {
        case AE_IFDIR:
            // An existing folder is fine, since make_parents may have made it for an earlier
            // entry. If a file has the name instead, the O_DIRECTORY sync at the end fails.
            if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
                return Fail(fmt::format("{} could not be made: {}", path.string(), errno_text()));
            // A folder may be listed twice this way, which costs only a second sync.
            folders.push_back(path);
            break;
        // O_EXCL makes a repeated file name an error instead of overwriting the first. Of the
        // archive's mode only the execute bits count: 0700 becomes 0755 and 0640 becomes 0644,
        // less the process's umask.
        case AE_IFREG: {
            // Links are made last, so no earlier entry can lead a file out through one.
            Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode & 0111) ? 0755 : 0644));
            if (out.fd < 0) return Fail(fmt::format("{} could not be written: {}", path.string(), errno_text()));
            while (true) {
                const la_ssize_t n = ar.read_data(a.get(), buffer.data(), buffer.size());
                if (n < 0) return Fail(fmt::format("the update archive is damaged: {}", ar.error_string(a.get()) ? ar.error_string(a.get()) : "unreadable"));
                if (n == 0) break;
                total += static_cast<std::uint64_t>(n);
                // Counts unpacked bytes before they are written, so a small archive that expands
                // enormously stops at the limit.
                if (total > limits.max_bytes) return Fail(fmt::format("the update archive unpacks to more than {} bytes", limits.max_bytes));
                const char* p = buffer.data();
                std::size_t left = static_cast<std::size_t>(n);
                // write may take less than asked: if 40000 of 65536 bytes go out, p moves on by
                // 40000 and the loop writes the other 25536.
                while (left > 0) {
                    const ssize_t w = ::write(out.fd, p, left);
                    if (w < 0) {
                        if (errno == EINTR) continue;
                        return Fail(fmt::format("{} could not be written: {}", path.string(), errno_text()));
                    }
                    p += w;
                    left -= static_cast<std::size_t>(w);
                }
            }
            // Reports write errors that surface only when the data reaches the disk.
            if (::fsync(out.fd) != 0) return Fail(fmt::format("{} could not be written to disk: {}", path.string(), errno_text()));
            break;
        }
        case AE_IFLNK: {
            const char* to = ar.entry_symlink(entry);
            const std::string link_target = to ? to : "";
            if (!link_stays_inside(*relative, link_target))
                return Fail(fmt::format("the update archive holds a link leading outside: {} -> {}", name, link_target));
            links.push_back({path, link_target});
            break;
        }
        default:
            return Fail(fmt::format("the update archive holds a special file: {}", name));
        }
    }
    // symlink never replaces anything, so a link whose name a file, folder or earlier link already
    // has ends the unpacking.
    for (const auto& link : links)
        if (::symlink(link.target.c_str(), link.name.c_str()) != 0)
            return Fail(fmt::format("{} could not be made: {}", link.name.string(), errno_text()));
    // Runs from the last folder made to the first, so a subfolder is on disk before the parent
    // that names it, and the target comes last. The target's own name lies in its parent, which is
    // not synced here.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (auto done = fsync_path(*it, O_DIRECTORY); !done) return done;
    return {};
}

// "1.4.0~2" gives "1.4.0"; without a "~" the whole name comes back. The result is a view into the
// argument and lives no longer than it.
std::string_view folder_version(std::string_view folder) { return folder.substr(0, folder.find('~')); }

std::string new_version_folder(const fs::path& root, std::string_view version) {
    const fs::path versions = root / "versions";
    // A name is taken also while its partial folder exists. symlink_status does not follow links,
    // so a dangling link counts as taken too.
    const auto taken = [&](const std::string& name) {
        std::error_code ec;
        return fs::symlink_status(versions / name, ec).type() != fs::file_type::not_found ||
               fs::symlink_status(versions / (name + std::string(kPartialSuffix)), ec).type() != fs::file_type::not_found;
    };
    std::string name(version);
    // With "1.4.0" present the next try is "1.4.0~2", then "1.4.0~3". Nothing is reserved: the
    // name is free only at the moment of the check.
    for (unsigned n = 2; taken(name); ++n) name = fmt::format("{}~{}", version, n);
    return name;
}

// `folder` and `running` are compared with names on disk, so both must be full folder names
// including any "~2". An error can also come after the switch, when the last sync fails; `current`
// then already names the new folder and no old ones are removed.
tl::expected<void, std::string> activate_version(const fs::path& root, std::string_view folder, std::string_view running) {
    std::error_code ec;
    const fs::path current = root / "current";
    std::string before;
    // The link reads "versions/1.3.0", of which the last part is kept. Without a link this stays
    // empty and no previous version is held.
    if (fs::is_symlink(current, ec)) before = fs::read_symlink(current, ec).filename().string();
    // The new folder's name on disk before `current` names it.
    if (auto done = fsync_path(root / "versions", O_DIRECTORY); !done) return done;
    const fs::path fresh = root / fmt::format(".current-{}", ::getpid());
    // A link left by an earlier process with the same id would make symlink fail.
    fs::remove(fresh, ec);
    // Relative to the root, so the link still holds when the whole install is moved.
    const std::string to = "versions/" + std::string(folder);
    if (::symlink(to.c_str(), fresh.c_str()) != 0)
        return Fail(fmt::format("{} could not be made: {}", fresh.string(), errno_text()));
    // rename swaps the link in one step: whoever opens `current` finds the old folder or the new
    // one, never a gap. Removing it first and linking anew would leave such a gap.
    if (::rename(fresh.c_str(), current.c_str()) != 0) {
        // Taken before the removal, which may change errno.
        const std::string why = errno_text();
        fs::remove(fresh, ec);
        return Fail(fmt::format("{} could not be replaced: {}", current.string(), why));
    }
    if (auto done = fsync_path(root, O_DIRECTORY); !done) return done;
    // The new version, the running one (a restart may still need it) and the one before; a
    // reinstall's old folder of the same version goes.
    const bool keep_before = !before.empty() && folder_version(before) != folder_version(folder);
    // Going from "1.3.0" to "1.4.0" keeps "1.3.0". Going from "1.4.0" to "1.4.0~2" does not keep
    // "1.4.0", unless it is the one running.
    const fs::path versions = root / "versions";
    std::vector<std::string> names; // read whole first: the renames below change the folder
    for (const auto& e : fs::directory_iterator(versions, ec)) names.push_back(e.path().filename().string());
    for (const auto& name : names) {
        if (name == folder || name == running || (keep_before && name == before)) continue;
        const fs::path removing =
            versions / (name.ends_with(kRemovingSuffix) ? name : name + std::string(kRemovingSuffix));
        // Renamed before deletion, so a folder that is half deleted never carries a plain version
        // name, and remove_leftovers can finish the job by its suffix. If the rename fails the
        // folder is left whole. A failed deletion does not fail the activation.
        if (removing.filename() != name && ::rename((versions / name).c_str(), removing.c_str()) != 0) continue;
        fs::remove_all(removing, ec);
    }
    return {};
}

// Goes by names alone and cannot tell an abandoned folder from one in use, so it must not run
// during a download, an unpacking or a switch. Failed removals are not reported.
void remove_leftovers(const fs::path& root) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "versions", ec)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(kPartialSuffix) || name.ends_with(kRemovingSuffix)) fs::remove_all(e.path(), ec);
    }
    for (const auto& e : fs::directory_iterator(root, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(kDownloadPrefix)) fs::remove_all(e.path(), ec);
        // a link made for the swap and never renamed over `current`
        else if (name.starts_with(".current-") && fs::is_symlink(e.symlink_status(ec))) fs::remove(e.path(), ec);
    }
}

} // namespace reelhaven::updater
