/*
 * Decides where a library may live, copies its files to another file system, and handles copies
 * set aside and the list of recent libraries. The location checks, the mount lookup and the recent
 * list all compare paths as the lists made by location_components, without touching the disk. The
 * network test resolves the nearest existing ancestor, then asks statfs and, failing that, the
 * mount table. For a move, files are listed first and then copied one at a time; copies set aside
 * are recognised by their names beside the library.
 */
#include "catalog_core/db/library_folders.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include "catalog_core/db/log.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::path {

// Splits a path into comparable parts by its text alone. A leading run of slashes becomes one "/",
// and empty parts vanish: "//a/./b/" gives "/", "a", "b". A ".." stays, because what it leads to
// depends on links.
std::vector<std::string> location_components(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '/') {
        out.emplace_back("/");
        while (i < s.size() && s[i] == '/') ++i;
    }
    const bool relative = out.empty();
    while (i < s.size()) {
        const std::size_t end = std::min(s.find('/', i), s.size());
        const std::string_view part(s.data() + i, end - i);
        // A "." is kept only when it opens a relative path: "./a" gives ".", "a", while "a/./b"
        // gives "a", "b".
        if (!part.empty() && !(part == "." && !(relative && out.empty() && i == 0))) out.push_back(utf8_lossy(part));
        i = end + 1;
    }
    return out;
}

} // namespace catalog_core::path

namespace catalog_core::library_location {

namespace {

CatalogError io_error(const fs::path& p, int err) { return CatalogError::io_at(p, ErrorCause::io(err)); }
CatalogError io_error(const fs::path& p, std::error_code ec) { return CatalogError::io_at(p, ErrorCause::io(ec)); }

// Whole components are compared, so "/a/bc" does not start with "/a/b", as it would with a text
// prefix. Equal lists do count.
bool starts_with_components(const std::vector<std::string>& whole, const std::vector<std::string>& lead) {
    return whole.size() >= lead.size() && std::equal(lead.begin(), lead.end(), whole.begin());
}

// "/a/b/" and "/a/b" alike: the path without trailing separators (the root stays "/").
fs::path without_trailing_separators(const fs::path& p) {
    std::string s = p.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

// A relative path, the root, or a path of "." and ".." only has no parent that could hold a library.
bool has_parent(const std::vector<std::string>& key) { return key.size() >= 2; }

bool is_network_magic(long magic) {
    // The value is signed and some of these constants have bit 31 set; cutting to 32 bits keeps a
    // sign-extended value equal to its constant.
    switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC: return true;
    default: return false;
    }
}

// GNOME's gvfs shows every remote location it has mounted as a folder of one FUSE mount; the
// folder's name says which kind of location it is.
bool is_gvfs_remote(const fs::path& resolved, const std::string& mount_point) {
    const auto whole = path::location_components(resolved);
    const auto lead = path::location_components(mount_point);
    // The mount folder itself is above all the locations, so it is not remote; the first component
    // below it decides.
    if (whole.size() <= lead.size()) return false;
    static constexpr std::array<std::string_view, 8> kRemote = {"smb-share:", "sftp:", "ftp:",  "dav:",
                                                                "davs:",      "nfs:",  "afp-volume:", "ssh:"};
    const std::string& first = whole[lead.size()];
    return std::any_of(kRemote.begin(), kRemote.end(), [&](std::string_view p) { return first.starts_with(p); });
}

// The nearest entry at or above the path whose metadata can be read, resolved with its links.
std::optional<fs::path> resolved_ancestor(const fs::path& start) {
    // Walks up because the folder of a new library does not exist yet: with only "/mnt/disk"
    // present, "/mnt/disk/a/b" resolves as "/mnt/disk". A relative path with no existing part runs
    // out of parents and gives nothing.
    fs::path p = start;
    while (!p.empty()) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) == 0) {
            // lstat also succeeds on a dangling link, which realpath cannot resolve; the result is
            // then empty and no further parent is tried.
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
            if (!real) return std::nullopt;
            return fs::path(real.get());
        }
        fs::path up = p.parent_path();
        // The root is its own parent; without this test the loop would not end.
        if (up == p) break;
        p = std::move(up);
    }
    return std::nullopt;
}

// Refuses control characters and the characters Windows does not take in file names. A "/" would
// also split the name into several components.
bool forbidden_in_name(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return false;
    }
}

CatalogError name_issue(IssueCode code) { return CatalogError::validation({Issue::error("name", code)}); }

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Total size of a file, or of everything in a folder; links count as themselves and are never followed.
std::uint64_t walk_bytes(const fs::path& p) {
    // What cannot be read adds 0, and so do links and special files; errors are not reported, so
    // the total can be too low but the walk goes on.
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec) return 0;
    if (st.type() == fs::file_type::regular) {
        const auto n = fs::file_size(p, ec);
        return ec ? 0 : n;
    }
    if (st.type() != fs::file_type::directory) return 0;
    std::uint64_t total = 0;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) total += walk_bytes(it->path());
    return total;
}

std::optional<std::int64_t> parse_made_at(std::string_view tail) {
    while (tail.ends_with(".zip")) tail.remove_suffix(4);
    // from_chars takes no plus sign, so one is stripped here; the next test keeps "+-5" from
    // passing as -5.
    if (tail.starts_with('+')) {
        tail.remove_prefix(1);
        if (tail.starts_with('-')) return std::nullopt;
    }
    if (tail.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), v);
    // The whole tail has to be a number that fits 64 bits: "1700000000.zip" gives 1700000000, but
    // "1700000000-2" gives nothing.
    if (ec != std::errc() || ptr != tail.data() + tail.size()) return std::nullopt;
    return v;
}

} // namespace

std::string unescape_mount_field(std::string_view field) {
    const auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits after a backslash make one byte: \040 is 0 * 64 + 4 * 8 + 0 = 32, a
        // space, which the kernel escapes because spaces separate the fields. An incomplete
        // sequence is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && oct(field[i + 1]) && oct(field[i + 2]) && oct(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// ---- locations ----

bool has_catalog(const fs::path& folder) {
    struct stat st{};
    // stat follows links, so a catalog reached through a symbolic link counts, while a folder of
    // that name does not.
    return ::stat((folder / kCatalogFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares the written paths only: "/a/b/" and "/a//b" are the same, but a link and its target are
// not.
bool same_location(const fs::path& a, const fs::path& b) {
    return path::location_components(a) == path::location_components(b);
}

// ---- network file systems ----

MountTable MountTable::current() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    // An empty table is no error: mount_of then finds nothing, and is_network_path rests on statfs
    // alone.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

MountTable MountTable::parse(std::string_view mountinfo) {
    // "36 35 98:0 /root /mount/point rw,noatime shared:1 - ext4 /dev/sda1 rw": the mount point is the
    // fifth field; the type follows the lone "-" that ends the optional fields.
    MountTable table;
    while (!mountinfo.empty()) {
        const std::size_t nl = std::min(mountinfo.find('\n'), mountinfo.size());
        std::string_view line = mountinfo.substr(0, nl);
        mountinfo.remove_prefix(std::min(nl + 1, mountinfo.size()));

        std::vector<std::string_view> fields;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && line[i] == ' ') ++i;
            const std::size_t end = std::min(line.find(' ', i), line.size());
            if (end > i) fields.push_back(line.substr(i, end - i));
            i = end;
        }
        if (fields.size() < 7) continue;
        // In the sample line "-" is at index 7 and "ext4" at 8. The search starts at 6, where the
        // optional fields begin, so a "-" among the fixed fields is not taken for the end.
        const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
        if (dash == fields.end() || dash + 1 == fields.end()) continue;
        table.mounts_.push_back({unescape_mount_field(fields[4]), std::string(*(dash + 1))});
    }
    return table;
}

const MountTable::Mount* MountTable::mount_of(const fs::path& resolved) const {
    const auto whole = path::location_components(resolved);
    const Mount* best = nullptr;
    std::size_t best_len = 0;
    for (const auto& m : mounts_) {
        const auto lead = path::location_components(m.point);
        if (lead.empty() || lead.front() != "/" || !starts_with_components(whole, lead)) continue;
        // The deepest mount point wins: for "/mnt/nas/x", "/mnt/nas" beats "/mnt" and "/". At
        // equal depth the later line wins, since a mount laid over another at the same point hides
        // it.
        if (!best || lead.size() >= best_len) {
            best = &m;
            best_len = lead.size();
        }
    }
    return best;
}

bool is_network_fs_type(std::string_view type) {
    static constexpr std::array<std::string_view, 13> kKernel = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "ncp", "afs", "coda", "ceph", "glusterfs", "lustre", "davfs"};
    static constexpr std::array<std::string_view, 15> kFuse = {
        "sshfs",   "rclone", "s3fs",      "gcsfuse", "davfs2", "glusterfs",  "ceph-fuse", "cephfs",
        "goofys", "juicefs", "smbnetfs", "curlftpfs", "afpfs", "blobfuse2", "nfs"};
    if (std::find(kKernel.begin(), kKernel.end(), type) != kKernel.end()) return true;
    for (std::string_view prefix : {std::string_view("fuse."), std::string_view("fuseblk.")}) {
        if (type.starts_with(prefix)) {
            const std::string_view sub = type.substr(prefix.size());
            // A FUSE type is judged by what follows its prefix: "fuse.sshfs" matches through
            // "sshfs". "fuse.gvfsd-fuse" does not match, so is_network_path looks at it
            // separately.
            return std::find(kFuse.begin(), kFuse.end(), sub) != kFuse.end();
        }
    }
    return false;
}

bool is_network_path(const fs::path& path, const MountTable& mounts) {
    const auto resolved = resolved_ancestor(path);
    // A path that cannot be resolved counts as local; the caller gets no error.
    if (!resolved) return false;
    struct statfs sf{};
    // This recognises the kernel's own network file systems. FUSE mounts share one magic number
    // whatever is behind them, so they need the type name from the mount table.
    if (::statfs(resolved->c_str(), &sf) == 0 && is_network_magic(sf.f_type)) return true;
    const auto* mount = mounts.mount_of(*resolved);
    if (!mount) return false;
    if (is_network_fs_type(mount->type)) return true;
    return mount->type == "fuse.gvfsd-fuse" && is_gvfs_remote(*resolved, mount->point);
}

bool is_network_path(const fs::path& path) { return is_network_path(path, MountTable::current()); }

// ---- checks ----

Result<fs::path> validate_name(const fs::path& parent, std::string_view name) {
    // The name is judged and used without surrounding white space: " Films " gives parent /
    // "Films".
    const std::string_view trimmed = text::trim(name);
    if (trimmed.empty()) return fail(name_issue(IssueCode::Required));
    // Text that utf8_lossy has to alter is refused rather than stored changed.
    if (utf8_lossy(trimmed) != trimmed) return fail(name_issue(IssueCode::InvalidFormat));
    for (std::size_t i = 0; i < trimmed.size();)
        if (forbidden_in_name(text::next_code_point(trimmed, i))) return fail(name_issue(IssueCode::InvalidFormat));
    // Also shuts out "." and "..", which would name the parent itself or the folder above it.
    if (trimmed.back() == '.') return fail(name_issue(IssueCode::InvalidFormat));
    return parent / fs::path(std::string(trimmed));
}

Result<void> check_new_location(const fs::path& target, const std::optional<fs::path>& current,
                                const MountTable& mounts) {
    // The checks go from the path's text to the disk, and the first failure decides the error.
    // Nothing is created here.
    const auto key = path::location_components(target);
    if (!target.is_absolute() || !has_parent(key)) return fail(CatalogError::with_path(ErrorKind::InvalidLocation, target));
    // The current library itself counts as inside, so choosing its folder again gives
    // InvalidLocation, not LibraryExists.
    if (current && starts_with_components(key, path::location_components(*current)))
        return fail(CatalogError::with_path(ErrorKind::InvalidLocation, target));
    // A dangling link still takes the name, so it counts as existing.
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0) return fail(CatalogError::with_path(ErrorKind::LibraryExists, target));
    if (is_network_path(target, mounts)) return fail(CatalogError::with_path(ErrorKind::NetworkLocation, target));
    return {};
}

Result<void> check_new_location(const fs::path& target, const std::optional<fs::path>& current) {
    return check_new_location(target, current, MountTable::current());
}

Result<void> check_library_folder(const fs::path& folder, const MountTable& mounts) {
    // Comes first, so that a folder found to be on a network file system gets this answer even if
    // it is missing or holds no catalog.
    if (is_network_path(folder, mounts)) return fail(CatalogError::with_path(ErrorKind::NetworkLocation, folder));
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) return fail(CatalogError::with_path(ErrorKind::LibraryMissing, folder));
    if (!has_catalog(folder)) return fail(CatalogError::with_path(ErrorKind::NotALibrary, folder));
    // A relative folder would name another library whenever the working folder changes.
    if (!folder.is_absolute() || !has_parent(path::location_components(folder)))
        return fail(CatalogError::with_path(ErrorKind::InvalidLocation, folder));
    return {};
}

Result<void> check_library_folder(const fs::path& folder) { return check_library_folder(folder, MountTable::current()); }

bool is_cross_device(std::error_code error) {
    // errno 17 is EEXIST here; only EXDEV means another file system.
    return error == std::errc::cross_device_link;
}

// ---- moving to another file system ----

Result<void> list_library_files(const fs::path& root, const fs::path& relative, std::vector<LibraryFile>& out) {
    // Paths are added to out relative to root, in the order the system lists them. Only files and
    // links are recorded, so an empty folder leaves no trace, and after a failure out keeps what
    // was found so far.
    const fs::path folder = relative.empty() ? root : root / relative;
    Dir dir(::opendir(folder.c_str()));
    if (!dir) return fail(io_error(folder, errno));
    const bool in_cache = relative.native() == "cache";
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return fail(io_error(folder, errno));
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // Tested before the type is known, so a folder with such a name is skipped with all its
        // content. The leading dot also covers the lock file of the configuration.
        if (name.starts_with('.') || name.ends_with(".tmp") || (in_cache && name.starts_with("backup-"))) continue;

        struct stat st{};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // gone since the listing
            return fail(io_error(folder, errno));
        }
        const fs::path child = relative.empty() ? fs::path(name) : relative / name;
        if (S_ISDIR(st.st_mode)) {
            TRY(list_library_files(root, child, out));
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            // For a link, st_size is the length of its target text, which is also what
            // copy_library_file returns for it, so listed and copied totals can be compared.
            out.push_back({child, static_cast<std::uint64_t>(st.st_size), S_ISLNK(st.st_mode)});
        }
        // Sockets, pipes and devices cannot be copied as files and belong to no library.
    }
    return {};
}

Result<std::uint64_t> copy_library_file(const fs::path& from_root, const fs::path& to_root, const LibraryFile& file) {
    const fs::path from = from_root / file.relative;
    const fs::path to = to_root / file.relative;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) return fail(io_error(to.parent_path(), ec));
    if (file.link) {
        // The link is made again with the same target text, so a relative one resolves from its
        // new place.
        const fs::path target = fs::read_symlink(from, ec);
        if (ec) return fail(io_error(from, ec));
        fs::create_symlink(target, to, ec);
        if (ec) return fail(io_error(to, ec));
        return static_cast<std::uint64_t>(target.native().size());
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return fail(io_error(from, errno));
    struct Fd {
        int fd;
        ~Fd() { ::close(fd); }
    } in_fd{in};
    // O_EXCL makes an existing destination an error instead of overwriting it. The new file gets
    // mode 0644 less the umask, not the mode of the source.
    const int outfd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (outfd < 0) return fail(io_error(to, errno));
    Fd out_fd{outfd};
    std::uint64_t copied = 0;
    std::array<char, 1 << 16> buf{};
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error(from, errno));
        }
        if (n == 0) break;
        // write may take less than asked: after 40000 of 65536 bytes, the next turn writes the
        // remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(outfd, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(io_error(to, errno));
            }
            done += w;
        }
        copied += static_cast<std::uint64_t>(n);
    }
    // A write can succeed while the data is still only in memory. Flushing brings out late disk
    // errors before the file is reported as copied.
    if (::fsync(outfd) != 0) return fail(io_error(to, errno));
    return copied;
}

// ---- copies set aside ----

std::string_view copy_kind_text(CopyKind kind) {
    switch (kind) {
    case CopyKind::Import: return "import";
    case CopyKind::Restore: return "restore";
    case CopyKind::Lighten: return "lighten";
    case CopyKind::Migration: return "migration";
    case CopyKind::Join: return "join";
    }
    return "import";
}

std::vector<SetAsideCopy> old_copies(const fs::path& folder) {
    // With its trailing slash, "/x/Films/" would have "/x/Films" as its parent, and the search
    // would look inside the library.
    const fs::path library = without_trailing_separators(folder);
    const auto key = path::location_components(library);
    const bool named = !key.empty() && key.back() != "/" && key.back() != "." && key.back() != "..";
    const std::string prefix = (named ? key.back() : std::string("library")) + ".before-";

    std::vector<SetAsideCopy> out;
    const fs::path parent = library.parent_path();
    if (!named || parent.empty()) return out;
    const auto names = folder_listing::names(parent, [&](std::error_code ec) {
        db::log::warn("cannot read a folder entry", {{"path", parent}, {"err", ec.message()}});
    });
    if (!names) return out;
    for (const std::string& entry_name : *names) {
        const fs::path entry = parent / entry_name;
        std::string name = utf8_lossy(entry_name);
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        // For "Films.before-import-1700000000", word is "import" and tail "1700000000". Without a
        // dash, word is all of rest and tail is empty, which gives a copy without a time.
        const std::size_t dash = rest.find('-');
        const std::string_view word = rest.substr(0, dash);
        const std::string_view tail = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
        std::optional<CopyKind> kind;
        if (word == "import") kind = CopyKind::Import;
        else if (word == "restore") kind = CopyKind::Restore;
        else if (word == "lighten") kind = CopyKind::Lighten;
        else if (word == "join") kind = CopyKind::Join;
        // Other words are passed over, "migration" among them, so such an entry is neither listed
        // here nor deleted by remove_set_aside_copies.
        if (!kind) continue;
        out.push_back({entry, std::move(name), *kind, parse_made_at(tail), walk_bytes(entry)});
    }
    std::stable_sort(out.begin(), out.end(), [](const SetAsideCopy& a, const SetAsideCopy& b) {
        // Copies without a time come first, then the dated ones from oldest to newest.
        if (a.made_at.has_value() != b.made_at.has_value()) return !a.made_at.has_value();
        return a.made_at && *a.made_at < *b.made_at;
    });
    return out;
}

std::uint32_t remove_set_aside_copies(const fs::path& folder) {
    std::uint32_t kept = 0;
    // Whatever old_copies matches by name is deleted. A failure does not stop the rest: that copy
    // is logged and counted, and the count is returned.
    for (const auto& copy : old_copies(folder)) {
        std::error_code ec;
        // symlink_status and remove_all never follow a link: a link named like a copy goes alone.
        if (fs::symlink_status(copy.entry, ec).type() == fs::file_type::directory) fs::remove_all(copy.entry, ec);
        else fs::remove(copy.entry, ec);
        if (ec) {
            db::log::warn("copy set aside kept", {{"path", copy.entry}, {"err", ec.message()}});
            ++kept;
        }
    }
    return kept;
}

// ---- start-up and recent libraries ----

StartupChoice choose_startup_library(const std::optional<fs::path>& explicit_folder,
                                     const std::vector<std::string>& recent, const fs::path& default_folder) {
    if (explicit_folder) return {*explicit_folder, true};
    // Only the front entry is considered. When it is the default folder, the last line answers
    // instead, with true as for an explicit folder.
    if (!recent.empty() && !same_location(fs::path(recent.front()), default_folder)) return {fs::path(recent.front()), false};
    return {default_folder, true};
}

void forget_library(std::vector<std::string>& libraries, const fs::path& folder) {
    const auto key = path::location_components(folder);
    std::erase_if(libraries, [&](const std::string& entry) { return path::location_components(entry) == key; });
}

void remember_library(std::vector<std::string>& libraries, const fs::path& folder) {
    // Forgetting first leaves one entry per folder and moves it to the front: ["/a", "/b"] with
    // "/b/" becomes ["/b/", "/a"].
    forget_library(libraries, folder);
    libraries.insert(libraries.begin(), utf8_lossy(folder.native()));
    if (libraries.size() > kMaxRecentLibraries) libraries.resize(kMaxRecentLibraries);
}

} // namespace catalog_core::library_location
