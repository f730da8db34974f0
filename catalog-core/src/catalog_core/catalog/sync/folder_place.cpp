/*
 * Stores byte blobs as files below a root folder, with slash-separated keys mapped to paths by
 * `path`. A put writes a uniquely named temporary file beside the target, flushes it, renames it
 * over the target and flushes the folder, so readers do not meet a half-written file under the
 * final name. Listings hide the temporaries, and those left by an interrupted put stay until
 * `remove_stale_partials` takes them by age. A missing file or folder mostly counts as an empty
 * result, not as an error. Apart from the root and the hooks for rename, sleep and write, no state
 * is kept between calls.
 */
#include "catalog_core/catalog/sync/folder_place.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::sync {

namespace fs = std::filesystem;

namespace {

CatalogError io_error(const fs::path& path, int err) { return CatalogError::io_at(path, ErrorCause::io(err)); }

// ENOTDIR belongs here because a key like "a/b" is just as absent when "a" is a plain file.
bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

// Denials that a virus scanner or a cloud client holding the file open give for a while.
bool is_denied(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

// Owns one descriptor and cannot be copied, so two objects never close the same number.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // The error of closing, which is where some file systems report a failed write.
    int close() {
        // Forgotten before closing, even if closing fails: the destructor would otherwise close a
        // number that may by then belong to another open file.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Returns 0 or an errno value. A short write continues where it stopped: if 60 of 100 bytes are
// taken, the next call starts at offset 60 with 40 left.
int write_all(const FolderHooks& hooks, int fd, std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = hooks.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without progress the loop would never end, so a write of zero bytes counts as an I/O
        // error.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// "<name>.<uuid>.partial", as a put names its temporary file.
bool is_own_partial(std::string_view name) {
    constexpr std::string_view suffix = ".partial";
    // The shortest match has 46 characters: one of the name, a dot, 36 of the uuid and 8 of the
    // suffix. The check also keeps the subtractions below from wrapping around.
    if (!name.ends_with(suffix) || name.size() < suffix.size() + 38) return false;
    const auto uuid = name.substr(name.size() - suffix.size() - 36, 36);
    return name[name.size() - suffix.size() - 37] == '.' && Uuid::try_parse(uuid).has_value();
}

int sync_folder(const fs::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    if (::fsync(fd.get()) != 0) return errno;
    return fd.close();
}

} // namespace

// A replacement hook has to set errno on failure as the system calls do, since `put` and
// `write_all` read it right after the call.
FolderHooks FolderHooks::system() {
    return {
        [](const char* from, const char* to) { return ::rename(from, to); },
        [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
    };
}

FolderPlace::FolderPlace(fs::path root, FolderHooks hooks) : root_(std::move(root)), hooks_(std::move(hooks)) {}

// A key without segments gives the root itself, which is why `put` and `remove` treat that case
// apart.
Result<fs::path> FolderPlace::path(std::string_view key) const {
    fs::path p = root_;
    for (const auto seg : TRY(place_keys::segments(key))) p /= fs::path(std::string(seg));
    return p;
}

Result<std::optional<Bytes>> FolderPlace::get(std::string_view key) {
    return get_bounded(key, std::numeric_limits<std::uint64_t>::max());
}

Result<std::optional<Bytes>> FolderPlace::get_bounded(std::string_view key, std::uint64_t limit) {
    const fs::path file = TRY(path(key));
    // Without waiting: a pipe put in a shared folder would hold the cycle, and every command that
    // waits for it, for good.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (is_missing(errno)) return std::optional<Bytes>();
        return fail(io_error(file, errno));
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the answer is about the very file that is
    // read below. A folder also opens read-only without error and is only caught here.
    if (::fstat(fd.get(), &st) != 0) return fail(io_error(file, errno));
    if (S_ISDIR(st.st_mode)) return fail(io_error(file, EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(CatalogError::io_at(file, ErrorCause::io_message("not a regular file", EINVAL)));
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // The limit is inclusive: with a limit of 10, a file of 10 bytes is read and one of 11 is
    // refused before any memory is reserved for it.
    if (size > limit) return fail(too_large(key, limit));
    Bytes out;
    out.reserve(static_cast<std::size_t>(size));
    std::byte buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error(file, errno));
        }
        if (n == 0) break;
        // A file still growing is not read past the bound either.
        if (out.size() + static_cast<std::size_t>(n) > limit) return fail(too_large(key, limit));
        out.insert(out.end(), buf, buf + n);
    }
    return std::optional<Bytes>(std::move(out));
}

Result<void> FolderPlace::put(std::string_view key, std::span<const std::byte> bytes) {
    if (TRY(place_keys::segments(key)).empty()) return fail(io_error(root_, EISDIR));
    const fs::path target = TRY(path(key));
    // The folders on the way are made one at a time below the root, never the root itself: a place
    // whose disk went away must not grow again on the mount point beneath it.
    fs::path folder = root_;
    const auto segments = TRY(place_keys::segments(key));
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        folder /= fs::path(std::string(segments[i]));
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            // ENOENT on the first folder means its parent, the root, is gone.
            if (errno == ENOENT && i == 0) return fail(CatalogError::with_path(ErrorKind::SyncFolderMissing, root_));
            return fail(io_error(folder, errno));
        }
    }
    // A key of one segment makes no folder above, so a missing root would otherwise go unnoticed
    // until the open.
    struct stat root_stat {};
    if (::stat(root_.c_str(), &root_stat) != 0 || !S_ISDIR(root_stat.st_mode))
        return fail(CatalogError::with_path(ErrorKind::SyncFolderMissing, root_));

    const Uuid uuid = TRY(Uuid::new_v7());
    // In the target's own folder, so that the rename stays within one file system; the fresh uuid
    // keeps two writers of the same key apart.
    fs::path temp = target;
    temp += "." + uuid.to_string() + ".partial";
    {
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) return fail(io_error(temp, errno));
        int err = write_all(hooks_, fd.get(), bytes);
        // Flushed before the rename: after a power cut the target holds the old bytes or the new ones.
        if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
        // Closed here and not by the destructor, so that a write error reported only on closing
        // still stops the rename.
        if (err == 0) err = fd.close();
        if (err != 0) {
            ::unlink(temp.c_str()); // a full disk is not made fuller by the unfinished copy
            return fail(io_error(temp, err));
        }
    }

    int err = 0;
    // Only denials are retried; any other error ends the loop at once. There is no wait after the
    // last try.
    for (int attempt = 1; attempt <= kRenameTries; ++attempt) {
        err = hooks_.rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
        if (err == 0 || !is_denied(err) || attempt == kRenameTries) break;
        hooks_.sleep(kRenameWait);
    }
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(io_error(target, err));
    }
    // The rename itself is durable only once the folder is.
    if (const int sync_err = sync_folder(folder); sync_err != 0) return fail(io_error(folder, sync_err));
    return {};
}

Result<std::vector<std::string>> FolderPlace::list_path(const fs::path& folder) const {
    std::vector<std::string> names;
    struct stat st {};
    // A plain file lists as empty, which lets `list_nested` pass over files lying among the
    // subfolders.
    if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (is_missing(errno)) return names;
        return fail(io_error(folder, errno));
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int err = errno;
            ::closedir(dir);
            if (err != 0) return fail(io_error(folder, err));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name.ends_with(".partial")) continue;
        // A name that the conversion to UTF-8 would alter could not be turned back into the same
        // path, so it is left out.
        if (utf8_lossy(name) != name) continue;
        names.emplace_back(name);
    }
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::vector<std::string>> FolderPlace::list(std::string_view key) { return list_path(TRY(path(key))); }

Result<bool> FolderPlace::exists(std::string_view key) {
    const fs::path p = TRY(path(key));
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

Result<std::vector<std::string>> FolderPlace::list_nested(std::string_view key) {
    const fs::path folder = TRY(path(key));
    std::vector<std::string> out;
    for (const auto& sub : TRY(list_path(folder)))
        for (const auto& name : TRY(list_path(folder / sub))) out.push_back(sub + "/" + name);
    return out;
}

Result<std::uint32_t> FolderPlace::remove_stale_partials(std::string_view key, std::int64_t before_ms) {
    const fs::path folder = TRY(path(key));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (is_missing(errno)) return 0u;
        return fail(io_error(folder, errno));
    }
    // Names are gathered first and removed after the folder is closed, so the listing is not
    // changed while it is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!is_own_partial(name)) continue;
        struct stat st {};
        const fs::path file = folder / std::string(name);
        // lstat does not follow links, so a symbolic link with a matching name is left alone.
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Milliseconds since the epoch, like `before_ms`: 2 s and 500,000,000 ns give 2500. A file
        // written exactly at `before_ms` stays.
        const std::int64_t written = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        if (written < before_ms) stale.emplace_back(name);
    }
    ::closedir(dir);
    std::uint32_t removed = 0;
    for (const auto& name : stale) {
        const fs::path file = folder / name;
        if (::unlink(file.c_str()) == 0) ++removed;
        else if (!is_missing(errno)) return fail(io_error(file, errno));
    }
    return removed;
}

Result<void> FolderPlace::remove(std::string_view key) {
    const auto segs = TRY(place_keys::segments(key));
    const fs::path p = TRY(path(key));
    struct stat st {};
    // With lstat, a link to a folder is unlinked as a link and its target stays untouched.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!segs.empty()) ::rmdir(p.c_str()); // only once empty; a failure is no error
        return {};
    }
    if (::unlink(p.c_str()) != 0) {
        if (is_missing(errno)) return {};
        return fail(io_error(p, errno));
    }
    // One level is pruned, never the root.
    if (segs.size() > 1) ::rmdir(p.parent_path().c_str());
    return {};
}

} // namespace catalog_core::sync
