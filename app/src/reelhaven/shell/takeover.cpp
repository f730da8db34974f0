/*
 * Moves entries from folders under a former identifier into the current ones, and finds the former
 * place of whatever stayed behind. take_over gives each base's pair of folders to move_tree, which
 * opens both and passes the descriptors to move_entries; that works entry by entry relative to
 * them and recurses into folders present on both sides. Entries move by rename, not by copying,
 * and the outcomes gather in the one TakeOver passed down.
 */
#include "reelhaven/shell/takeover.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "catalog_core/error.hpp"
#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/folders.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::shell::former_name {

namespace fs = std::filesystem;

namespace {

const logging::Target log{"reelhaven_lib::former_name"};

std::string os_error_text(int err) { return catalog_core::ErrorCause::io(err).message; }

// Owns one descriptor and closes it on destruction; -1, which a failed open also returns, means
// none.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Swapping leaves the old descriptor to the source, whose destructor closes it.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

Fd open_dir_at(int parent, const char* name) {
    return Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Names of a folder's entries, read before anything is renamed out of it.
std::vector<std::string> entry_names(int dir_fd) {
    std::vector<std::string> names;
    // closedir also closes the descriptor given to fdopendir, so it gets a copy and dir_fd stays
    // usable for the renames. Both share one read position: a second listing of the same dir_fd
    // would begin at the end.
    int copy = ::dup(dir_fd);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// "/a/b/" gives "/a/b", while "/" has no relative part and stays as it is.
fs::path without_trailing_separator(const fs::path& p) {
    fs::path n = p.lexically_normal();
    return n.has_relative_path() && n.filename().empty() ? n.parent_path() : n;
}

bool is_real_dir(const struct stat& st) { return S_ISDIR(st.st_mode); }

void move_entries(int old_fd, const fs::path& old_path, int new_fd, const fs::path& new_path, TakeOver& result) {
    for (const auto& name : entry_names(old_fd)) {
        struct stat src {};
        if (::fstatat(old_fd, name.c_str(), &src, AT_SYMLINK_NOFOLLOW) != 0) continue;
        struct stat dst {};
        // The link itself is looked at, so even a dangling link at the target counts as existing.
        const bool dst_exists = ::fstatat(new_fd, name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
        if (dst_exists) {
            // Only real folders on both sides are merged; a link on either side is never entered.
            if (is_real_dir(src) && is_real_dir(dst) && name != "library") {
                Fd old_sub = open_dir_at(old_fd, name.c_str());
                if (!old_sub) continue;
                Fd new_sub = open_dir_at(new_fd, name.c_str());
                if (!new_sub) {
                    result.not_taken.push_back({new_path / name, os_error_text(errno)});
                    continue;
                }
                // Emptied first, since the removal that follows succeeds only on an empty folder;
                // entries left inside keep it in place.
                move_entries(old_sub.get(), old_path / name, new_sub.get(), new_path / name, result);
                ::unlinkat(old_fd, name.c_str(), AT_REMOVEDIR);
            }
            continue;
        }
        // RENAME_NOREPLACE keeps "never overwrite" even when something appears at the target meanwhile.
        if (::renameat2(old_fd, name.c_str(), new_fd, name.c_str(), RENAME_NOREPLACE) == 0) {
            result.taken.push_back(new_path / name);
        } else if (errno != EEXIST) {
            // EEXIST means the name was taken since the check, and is passed over like other taken
            // names. Further failures are recorded, such as EXDEV when the sides lie on different
            // file systems.
            result.not_taken.push_back({old_path / name, os_error_text(errno)});
        }
    }
}

} // namespace

std::vector<fs::path> base_folders(const Environment& env) {
    std::vector<fs::path> bases;
    for (auto base : {folders::config_home(env), folders::data_home(env)}) {
        if (!base) continue;
        bool seen = false;
        for (const auto& b : bases) seen = seen || without_trailing_separator(b) == without_trailing_separator(*base);
        if (!seen) bases.push_back(*base);
    }
    return bases;
}

TakeOver take_over(std::string_view identifier, const std::vector<fs::path>& bases) {
    TakeOver result;
    for (const auto& base : bases) move_tree(base / kFormerIdentifier, base / identifier, result);
    return result;
}

void move_tree(const fs::path& old_dir, const fs::path& new_dir, TakeOver& result) {
    Fd old_fd(::open(old_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // An absent old_dir, or one that is a link, ends here before new_dir is made.
    if (!old_fd) return;
    std::error_code ec;
    fs::create_directories(new_dir, ec);
    Fd new_fd;
    if (!ec) {
        // Without O_NOFOLLOW, so the current folder may itself be a link to a folder.
        new_fd = Fd(::open(new_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!new_fd) ec = std::error_code(errno, std::generic_category());
    }
    if (ec) {
        result.not_taken.push_back({new_dir, catalog_core::ErrorCause::io(ec).message});
        return;
    }
    move_entries(old_fd.get(), old_dir, new_fd.get(), new_dir, result);
    // Fails, as it should, while entries are left in it.
    ::rmdir(old_dir.c_str());
}

// Compares whole components: with identifier "app", "/c/app/x" changes in its middle part, while
// "/c/app2/x" stays.
fs::path former_path(const fs::path& path, std::string_view identifier) {
    fs::path out;
    for (const auto& part : path) {
        if (part.native() == identifier) out /= kFormerIdentifier;
        else out /= part;
    }
    return out;
}

fs::path prefer_existing(const fs::path& path, std::string_view identifier) {
    std::error_code ec;
    // A dangling link counts as existing. An error other than absence also leads on to the former
    // path, which is taken only when its own check succeeds.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec) return path;
    fs::path former = former_path(path, identifier);
    ec.clear();
    if (fs::symlink_status(former, ec).type() == fs::file_type::not_found || ec) return path;
    log.warn("former folder used: not taken over", {{"path", former}});
    return former;
}

} // namespace reelhaven::shell::former_name
