/*
 * Keeps the path of each temporary file in a small note file, so that leftovers of a killed
 * process can be found again. note writes the absolute path under a random name in the folder set
 * by keep_notes_in and returns a Note, whose drop unlinks the note and not the temporary file.
 * remove_left reads the remaining notes back and clears both. It must run before new writes begin,
 * as it takes every note it finds for a leftover.
 */
#include "catalog_core/db/unfinished_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "catalog_core/db/log.hpp"

namespace catalog_core::unfinished_writes {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoteSuffix = ".note";
// A note names one path; anything longer is not one of ours.
constexpr std::size_t kNoteLimit = 8192;

// Guards notes_folder; note copies the path under it and does its file work after letting go.
std::mutex folder_mutex;
std::optional<fs::path> notes_folder;

// Sixteen hex digits, four bits each from one 64-bit draw. The generator is shared, hence the
// lock.
std::string random_name() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    std::uint64_t bits = generator();
    for (int i = 0; i < 16; ++i, bits >>= 4) out += kHex[bits & 0xF];
    return out;
}

bool temporary_name(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.ends_with(".partial") || name.ends_with(".tmp");
}

} // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> read_small(const fs::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // One byte more than the limit is asked for, so a longer file can be told: at 8192, a file of
    // 9000 bytes stops at 8193 and is refused.
    std::string text(limit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got == 0 || got > limit) return std::nullopt;
    text.resize(got);
    return text;
}

void keep_notes_in(std::optional<fs::path> folder) {
    std::lock_guard lock(folder_mutex);
    notes_folder = std::move(folder);
}

Note& Note::operator=(Note&& other) noexcept {
    if (this != &other) {
        // The note held so far goes first; overwriting its path would leave its file in the
        // folder.
        drop();
        file_ = std::exchange(other.file_, {});
    }
    return *this;
}

void Note::drop() noexcept {
    if (file_.empty()) return;
    ::unlink(file_.c_str());
    file_.clear();
}

Note note(const fs::path& temporary) {
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(folder_mutex);
        folder = notes_folder;
    }
    if (!folder) return {};
    std::error_code ec;
    fs::create_directories(*folder, ec);
    // Made absolute because a later start may have another working directory. This call resets ec,
    // so a folder that could not be made shows only when the open below fails.
    const fs::path absolute = fs::absolute(temporary, ec);
    if (ec) return {};
    const fs::path file = *folder / (random_name() + std::string(kNoteSuffix));
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        db::log::warn("cannot note a temporary file", {{"path", file}, {"err", std::string(std::strerror(errno))}});
        return {};
    }
    const bool written = write_all(fd, absolute.string());
    ::close(fd);
    // A path cut short could name a different file, so a partly written note is not kept.
    if (!written) {
        ::unlink(file.c_str());
        return {};
    }
    return Note(file);
}

std::size_t remove_left(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    // Collected first, so the folder does not change while it is being iterated.
    std::vector<fs::path> notes;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().ends_with(kNoteSuffix)) notes.push_back(it->path());
    for (const auto& file : notes) {
        // A note that cannot be read, or whose file is already gone, counts nothing but is still
        // unlinked below.
        if (const auto text = read_small(file, kNoteLimit)) {
            const fs::path temporary(*text);
            struct stat st{};
            if (temporary.is_absolute() && temporary_name(temporary) && ::lstat(temporary.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode) && ::unlink(temporary.c_str()) == 0) {
                ++removed;
                db::log::info("temporary file of a write cut short removed", {{"path", temporary}});
            }
        }
        ::unlink(file.c_str());
    }
    return removed;
}

} // namespace catalog_core::unfinished_writes
