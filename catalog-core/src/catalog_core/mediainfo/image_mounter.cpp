// Disc images mounted by our read-only FUSE program. The program gets an argument vector (the image
// after "--"), reports its mount on one line and keeps its standard input open on a pipe whose other
// end only we hold: when the application ends, however it ends, the pipe closes and the program
// unmounts and exits.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "catalog_core/mediainfo/child_process.hpp"
#include "catalog_core/mediainfo/media_tools.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::media_tools {

// Shared state of one image's mount, held by active_ and by each lease on it. The thread that
// mounts fills it in; other threads asking for the same image wait on cv until done is set.
struct ImageMounter::Active {
    fs::path image;
    std::size_t users = 0; // under the unmount lock
    std::mutex m;
    std::condition_variable cv;
    // Set after folder and label are in place, because roots() and label_of() read those two
    // without taking m once they see it true.
    std::atomic<bool> ready{false}; // mounted and usable
    bool done = false;              // under m
    std::optional<CatalogError> error;
    fs::path folder;
    std::string label;
    // Stays -1 when no program was left running. That must be checked before signalling, since
    // kill() with -1 would reach every process we may signal.
    pid_t pid = -1;
    int lifeline = -1;
};

namespace {

constexpr std::string_view kMounted = "mounted\t";
constexpr std::string_view kMountFailed = "could not mount the image: ";

// The prefix is added only when missing, because failure_text() hands over a line that already
// carries it. Blank text becomes "no answer".
CatalogError mount_error(std::string_view detail) {
    std::string text(text::trim(detail));
    if (!text.starts_with(kMountFailed)) text = std::string(kMountFailed) + (text.empty() ? "no answer" : text);
    return CatalogError::with_text(ErrorKind::MediaInfo, utf8_lossy(text));
}

using child_process::errno_text;

// The folder that receives our mount folders: ours alone (no link, our owner, 0700).
tl::expected<void, std::string> own_folder(const fs::path& folder) {
    // A folder left from an earlier run is fine here; the checks below decide whether it can be
    // used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(errno_text(errno));
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return tl::unexpected(errno_text(errno));
    // lstat() does not follow a link, so a link to a folder fails S_ISDIR. The mask 077 refuses
    // rights for group or others: 0755 leaves 055 and is refused, 0700 leaves 0.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return tl::unexpected(folder.string() + " is not a private folder of ours");
    return {};
}

void reap(pid_t pid) {
    int status = 0;
    // Only an interrupted wait is repeated; any other error, such as no such child, ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The label of a complete "mounted" line in what the program said (other libraries may write
// their own lines first); none before it is there.
std::optional<std::string> mounted_label(std::string_view said) {
    std::size_t start = 0;
    while (start < said.size()) {
        // A line without its newline may still be growing, so it is not used: "mounted\tDIS" gives
        // none, "mounted\tDISC\n" gives "DISC". An empty label is still a label and counts as
        // mounted.
        const auto end = said.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;
        const auto line = said.substr(start, end - start);
        if (line.starts_with(kMounted)) return std::string(line.substr(kMounted.size()));
        start = end + 1;
    }
    return std::nullopt;
}

// The line that tells why the mount failed, else everything said.
std::string_view failure_text(std::string_view said) {
    // The last such line wins; if its newline is missing, the text runs to the end.
    if (const auto at = said.rfind(kMountFailed); at != std::string_view::npos) {
        auto line = said.substr(at);
        return line.substr(0, line.find('\n'));
    }
    return said;
}

// Reads what the program says until it is mounted, its output ends or the deadline passes.
std::string read_until_mounted(int fd, int timeout_ms, bool& ended) {
    std::string text;
    ended = false;
    // One deadline covers all the reads, so a program that keeps writing cannot extend it. The
    // steady clock is not moved by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return text;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return text;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Stays false on a timeout or a poll error, which tells attach() that the program may
            // still be running and has to be killed.
            ended = true; // the program closed its output: it ended
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (mounted_label(text)) return text;
    }
}

} // namespace

ImageMounter::Lease::Lease(Lease&& other) noexcept { *this = std::move(other); }

// Gives up the lease held so far before taking the other one. The source is left without an owner,
// so its destructor does not release the same use a second time.
ImageMounter::Lease& ImageMounter::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        if (owner_ && active_) owner_->release(active_);
        owner_ = std::exchange(other.owner_, nullptr);
        active_ = std::move(other.active_);
        other.active_.reset();
        root_ = std::move(other.root_);
    }
    return *this;
}

ImageMounter::Lease::~Lease() {
    if (owner_ && active_) owner_->release(active_);
}

ImageMounter::ImageMounter(fs::path program, fs::path base, std::shared_ptr<const MountSystem> system)
    : program_(std::move(program)), base_(std::move(base)), system_(std::move(system)) {}

// The lock is dropped before wait_for_dismounts(), which takes mutex_ itself. All programs are
// told to end first and waited for afterwards, so they can unmount side by side.
ImageMounter::~ImageMounter() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [image, active] : active_) {
            if (active->pid <= 0) continue;
            if (active->lifeline >= 0) ::close(active->lifeline);
            ::kill(active->pid, SIGTERM);
            dismount(image, active->pid, active->folder);
        }
        active_.clear();
    }
    wait_for_dismounts();
}

fs::path ImageMounter::default_program() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::path() : exe.parent_path()) / kMountProgram;
}

// Prefers the session's runtime folder when it is absolute and exists. An empty path, when no
// temporary folder can be made either, makes attach() fail with "no place to mount it".
fs::path ImageMounter::default_base() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        fs::path dir(runtime);
        std::error_code ec;
        if (dir.is_absolute() && fs::is_directory(dir, ec)) return dir / "reelhaven";
    }
    // A private folder of this process, made once.
    static const fs::path temporary = [] {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "reelhaven-XXXXXX").string();
        if (ec || !::mkdtemp(pattern.data())) return fs::path();
        return fs::path(pattern);
    }();
    return temporary;
}

ImageMounter& ImageMounter::shared() {
    // Built at the first call, when the program and base paths are fixed for the life of the
    // process.
    static ImageMounter mounter(default_program(), default_base(), std::make_shared<SystemMounts>());
    return mounter;
}

std::optional<std::string> ImageMounter::label_of(const fs::path& root) const {
    std::lock_guard lock(mutex_);
    for (const auto& [image, active] : active_)
        if (active->ready && active->folder == root) return active->label.empty() ? std::nullopt : std::optional(active->label);
    return std::nullopt;
}

std::vector<fs::path> ImageMounter::roots() const {
    std::lock_guard lock(mutex_);
    std::vector<fs::path> roots;
    for (const auto& [image, active] : active_)
        if (active->ready) roots.push_back(active->folder);
    return roots;
}

// Called with mutex_ held, since it adds to pending_. The thread gets copies of all it needs and
// never takes mutex_, so it can be joined under the lock.
void ImageMounter::dismount(const fs::path& image, pid_t pid, const fs::path& folder) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const auto finish = [pid, folder, ended] {
        // The order matters: the folder can be removed only once the program has gone and the
        // mount with it, and the flag comes last so that a join after it hardly waits.
        reap(pid);
        ::rmdir(folder.c_str());
        ended->store(true);
    };
    std::thread reaper;
    try {
        reaper = std::thread(finish);
    } catch (const std::system_error&) {
        finish(); // no thread to spare: the caller waits instead
        return;
    }
    pending_.push_back({image, std::move(reaper), std::move(ended)});
}

void ImageMounter::collect_pending(const fs::path& image) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        // A new mount of the same image waits for its dismount; other finished ones are joined.
        if (it->image == image || it->ended->load()) {
            // For the same image this can block with mutex_ held until the old program has exited,
            // so the new mount never overlaps the old one.
            it->reaper.join();
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void ImageMounter::wait_for_dismounts() {
    std::lock_guard lock(mutex_);
    for (auto& p : pending_) p.reaper.join();
    pending_.clear();
}

void ImageMounter::release(const std::shared_ptr<Active>& active) {
    std::lock_guard lock(mutex_);
    // With two leases on one image, the first release takes users from 2 to 1 and stops here; the
    // second reaches 0 and dismounts.
    if (--active->users > 0) return;
    if (auto it = active_.find(active->image); it != active_.end() && it->second == active) active_.erase(it);
    active->ready = false;
    // After a failed mount pid is still -1: attach() has already ended the program and removed the
    // folder.
    if (active->pid > 0) {
        // Ends the program without waiting for it: the command goes on while it unmounts.
        ::close(active->lifeline);
        active->lifeline = -1;
        ::kill(active->pid, SIGTERM);
        dismount(active->image, active->pid, active->folder);
        active->pid = -1;
    }
}

Result<ImageMounter::Lease> ImageMounter::attach(const fs::path& image) {
    std::shared_ptr<Active> active;
    bool mount_here = false;
    {
        std::lock_guard lock(mutex_);
        collect_pending(image);
        if (auto it = active_.find(image); it != active_.end()) {
            active = it->second;
            ++active->users;
        } else {
            // Asked only when we have no mount of our own for the image. The lease gets a root but
            // no active_, so its destructor releases nothing.
            if (auto root = attached_elsewhere(image, *system_)) {
                // Attached by someone else: used and left as it is.
                Lease lease;
                lease.root_ = *root;
                return lease;
            }
            active = std::make_shared<Active>();
            active->image = image;
            active->users = 1;
            // Entered before the mount starts, so that a second caller finds the entry and waits
            // instead of mounting the image again.
            active_.emplace(image, active);
            mount_here = true;
        }
    }

    if (mount_here) {
        // Runs without mutex_, so other images can be attached and released during the wait. Being
        // a lambda called at once, each early return still reaches the code below that wakes the
        // waiters.
        auto mounted = [&]() -> Result<void> {
            if (program_.empty() || base_.empty()) return fail(mount_error("no place to mount it"));
            if (auto owned = own_folder(base_); !owned) return fail(mount_error(owned.error()));
            std::string pattern = (base_ / "mnt-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) return fail(mount_error(errno_text(errno)));
            const fs::path folder(pattern);

            int lifeline[2] = {-1, -1};
            // Close-on-exec keeps the write end out of other programs we start; a copy held there
            // would keep the pipe open after we end.
            if (::pipe2(lifeline, O_CLOEXEC) != 0) {
                // Saved first, because rmdir() may overwrite errno.
                const int e = errno;
                ::rmdir(folder.c_str());
                return fail(mount_error(errno_text(e)));
            }
            auto child = child_process::spawn(
                program_, {"-f", "-o", "ro,nosuid,nodev,noexec,auto_unmount", folder.string(), "--", image.string()}, true,
                lifeline[0]);
            ::close(lifeline[0]);
            if (!child) {
                ::close(lifeline[1]);
                ::rmdir(folder.c_str());
                return fail(mount_error(child.error()));
            }
            const pid_t pid = child->pid;
            const int out = child->out;

            bool ended = false;
            auto said = read_until_mounted(out, ready_timeout_ms, ended);
            if (auto label = mounted_label(said)) {
                ::close(out);
                active->folder = folder;
                active->label = utf8_lossy(*label);
                active->pid = pid;
                active->lifeline = lifeline[1];
                return {};
            }
            // Not mounted: end the program whatever it is doing, then say what it said.
            ::close(lifeline[1]);
            // A program that ran out of time is killed, so that reap() below does not wait on it
            // without end.
            if (!ended) {
                ::kill(pid, SIGKILL);
            }
            ::close(out);
            reap(pid);
            ::rmdir(folder.c_str());
            return fail(mount_error(ended ? failure_text(said) : "the mount program gave no answer in time"));
        }();
        // Changing done under the lock keeps a waiter from missing the wake-up between its check
        // and its sleep.
        std::lock_guard lock(active->m);
        active->done = true;
        if (!mounted) active->error = mounted.error();
        else active->ready = true;
        active->cv.notify_all();
    } else {
        std::unique_lock lock(active->m);
        active->cv.wait(lock, [&] { return active->done; });
    }

    // When the mount fails, each caller gets the same error and gives back its own use. The last
    // one removes the entry, and an attach after that tries afresh.
    if (active->error) {
        auto error = *active->error;
        release(active);
        return fail(std::move(error));
    }
    // The use was already counted in users above, so the lease takes it over without adding one.
    Lease lease;
    lease.owner_ = this;
    lease.active_ = active;
    lease.root_ = active->folder;
    return lease;
}

} // namespace catalog_core::media_tools
