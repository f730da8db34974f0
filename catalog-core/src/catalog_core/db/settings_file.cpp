/*
 * Reads small text files whole and replaces them whole through a temporary file in the same
 * folder. Reading yields checked UTF-8 text, and a file that cannot be read can first be renamed
 * out of the way, so that its contents outlive the next write. Writing fills and flushes the
 * temporary file before a rename puts it under the target's name. Failures come back as errors
 * that carry a path and, for system calls, the errno value.
 */
#include "catalog_core/db/settings_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog_core/db/log.hpp"
#include "catalog_core/db/unfinished_writes.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"

namespace catalog_core::settings_file {

namespace fs = std::filesystem;

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // close() can report a failed delayed write.
    int release_and_close() {
        const int f = fd;
        // Cleared before the close so that the destructor does not close the same number again,
        // which could by then belong to another open file.
        fd = -1;
        return ::close(f);
    }
};

CatalogError io_error(const fs::path& p, int err) { return CatalogError::io_at(p, ErrorCause::io(err)); }


} // namespace

// Only the last extension moves behind the placeholder: "a.b.json" gives "a.b.XXXXXX.json.tmp".
std::string temporary_pattern(const fs::path& target) {
    const std::string stem = target.stem().string();
    const std::string ext = target.extension().string(); // ".json"
    return stem + ".XXXXXX" + ext + ".tmp";
}

Result<std::optional<std::string>> read_utf8(const fs::path& path) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        // A missing file is a success without a value, while an empty file gives an empty string.
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(io_error(path, errno));
    }
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error(path, errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    // The lossy conversion alters only ill-formed input, so any difference means the bytes were
    // not valid UTF-8.
    if (utf8_lossy(text) != text)
        return fail(CatalogError::io_at(path, ErrorCause::io_message("stream did not contain valid UTF-8", EILSEQ)));
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    return std::optional<std::string>(std::move(text));
}

Result<void> set_aside_damaged(const fs::path& path, const CatalogError& why) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const std::string prefix = path.stem().string() + ".damaged-";
    auto moved = numbered_files::move_to_next_free(path, folder, prefix, path.extension().string(), [&](std::error_code ec) {
        db::log::warn("cannot read a folder entry", {{"path", folder}, {"err", ec.message()}});
    });
    if (!moved) {
        const ErrorCause* cause = moved.error().cause();
        // ENOENT alone does not prove that the source vanished, so the path is looked up again
        // before this counts as success.
        if (cause && cause->code == ENOENT && ::lstat(path.c_str(), &st) != 0) return {}; // gone meanwhile
        return fail(moved.error());
    }
    db::log::warn("unreadable file set aside before it is written over",
                  {{"path", path}, {"copy", *moved}, {"error", why.message()}});
    return {};
}

Result<void> replace(const fs::path& target, std::string_view bytes) {
    // A folder is never replaced, nor its name used for a temporary file inside it ("dir/").
    struct stat st{};
    const bool there = ::lstat(target.c_str(), &st) == 0;
    if (!target.has_filename() || (there && S_ISDIR(st.st_mode))) return fail(io_error(target, EISDIR));
    const fs::path folder = target.parent_path();
    const std::string pattern = temporary_pattern(target);
    std::string name = (folder / pattern).string();
    // mkostemps must know how many characters follow the placeholder: "settings.XXXXXX.json.tmp"
    // has 24, the X's start at 9, and 24 - 9 - 6 leaves 9 for ".json.tmp".
    const int suffix = static_cast<int>(pattern.size() - pattern.find("XXXXXX") - 6);
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    Fd out(::mkostemps(buf.data(), suffix, O_CLOEXEC));
    if (out.fd < 0) return fail(io_error(folder / pattern, errno));
    const fs::path temp(buf.data());
    const auto noted = unfinished_writes::note(temp);

    // The error number is passed by value, so the unlink cannot change what is reported.
    const auto give_up = [&](int err) {
        ::unlink(temp.c_str());
        return fail(io_error(temp, err));
    };
    // mkostemps makes the file private; keep the mode the target file had, else an ordinary file's.
    const mode_t mode = there && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
    if (::fchmod(out.fd, mode) != 0) return give_up(errno);
    if (!unfinished_writes::write_all(out.fd, bytes)) return give_up(errno);
    // Flushed before the rename, or a crash could leave the target's name on incomplete contents.
    if (::fsync(out.fd) != 0) return give_up(errno);
    if (out.release_and_close() != 0) return give_up(errno);

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(io_error(target, err));
    }

    // The rename itself reaches the disk only with the folder.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place here, so a folder that cannot be opened or flushed does not
    // turn the result into a failure.
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {};
}

} // namespace catalog_core::settings_file
