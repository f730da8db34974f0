/*
 * Finds a newer release and installs it beside the running one. check asks the endpoints in turn,
 * keeps the manifest of a newer version in `checked_` and gives the caller its `rid`;
 * download_and_install takes that `rid`, so a check has to come first. The installation then runs
 * in a fixed order: download to a private folder, verify, match the signed version, unpack, rename
 * into place and switch `current`. `mutex_` guards the manifests and the id counter only, and is
 * not held during network or disk work.
 */
#include "reelhaven/updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "reelhaven/shell/logging.hpp"

#include "reelhaven/updater/fetch.hpp"
#include "reelhaven/updater/install.hpp"
#include "reelhaven/updater/minisign.hpp"

namespace reelhaven::updater {

namespace fs = std::filesystem;

namespace {

using Fail = tl::unexpected<std::string>;

const shell::logging::Target log{"reelhaven_lib::updater"};

// A key that does not parse counts as no key, so configured answers false for it as well as for an
// empty one.
bool usable_key(const std::string& key) { return !key.empty() && parse_public_key(key).has_value(); }

// Removes the download folder on every way out.
struct TempFolder {
    fs::path path;
    ~TempFolder() {
        std::error_code ec;
        // The path stays empty until the folder exists, so a failed mkdtemp removes nothing.
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

} // namespace

ProgressCoalescer::ProgressCoalescer(std::function<void(std::uint64_t)> report, std::int64_t interval_ms,
                                     std::function<std::int64_t()> clock_ms)
    : report_(std::move(report)), interval_ms_(interval_ms), clock_ms_(std::move(clock_ms)) {}

void ProgressCoalescer::add(std::uint64_t bytes) {
    pending_ += bytes;
    const auto now = clock_ms_();
    // The first call reports at once, as `last_` is empty. With an interval of 100, adding 10
    // bytes at 0 ms reports 10; 20 more at 40 ms wait, and 5 at 100 ms report 25. What comes after
    // the last report waits for flush.
    if (!last_ || now - *last_ >= interval_ms_) {
        last_ = now;
        report_(pending_);
        pending_ = 0;
    }
}

void ProgressCoalescer::flush() {
    // Nothing held back means no report, so a second flush is silent.
    if (pending_ > 0) report_(pending_);
    pending_ = 0;
}

bool Updater::configured() const { return usable_key(config_.public_key) && !config_.endpoints.empty(); }

tl::expected<std::optional<UpdateRecord>, std::string> Updater::check(const std::atomic<bool>* cancel) {
    if (!configured())
        return Fail("updates are not set up in this build");
    auto current = parse_semver(config_.current_version);
    if (!current) return Fail("the program's version is not a semantic version");
    std::string last_failure = "no update endpoint answered";
    // The first endpoint with a 204 or a readable manifest decides. Failed fetches, other statuses
    // and bad manifests move on to the next one, and only the last failure reaches the caller.
    for (const auto& endpoint : config_.endpoints) {
        std::string body;
        FetchOptions options;
        options.user_agent = config_.user_agent;
        options.ca_file = config_.ca_file;
        options.max_bytes = config_.max_manifest_bytes;
        options.timeout_ms = 30'000;
        options.cancel = cancel;
        // Looked at before each endpoint, so a stopped check does not go on to the fallback.
        if (cancel && *cancel) return Fail("the check was stopped");
        auto fetched = fetch(endpoint, options, [](std::optional<std::uint64_t>) {},
                             [&body](const char* data, std::size_t size) {
                                 body.append(data, size);
                                 return true;
                             });
        if (!fetched) {
            last_failure = fmt::format("{}: {}", endpoint, fetched.error());
            log.warn("an update endpoint could not be reached", {{"endpoint", endpoint}, {"error", fetched.error()}});
            continue;
        }
        // An empty optional is a success that means no update; an error would tell the caller that
        // the check itself failed.
        if (fetched->status == 204) return std::optional<UpdateRecord>{};
        if (fetched->status < 200 || fetched->status >= 300) {
            last_failure = fmt::format("{} answered {}", endpoint, fetched->status);
            continue;
        }
        auto manifest = parse_manifest(body, config_.platform);
        if (!manifest) {
            last_failure = fmt::format("{}: {}", endpoint, manifest.error());
            continue;
        }
        // The same version or an older one is no update, and no further endpoint is asked. With
        // 1.4.0 running, 1.4.0 compares as 0 and gives nothing; with 1.4.0-rc.1 running, 1.4.0
        // compares as 1 and is offered.
        if (compare(manifest->parsed, *current) <= 0) return std::optional<UpdateRecord>{};
        UpdateRecord record;
        record.current_version = config_.current_version;
        record.version = manifest->version;
        record.date = manifest->pub_date;
        record.body = manifest->notes;
        record.raw_json = manifest->raw_json;
        // The record's fields are copied out above because the manifest is moved into the map
        // here. Each find gets a new id, even for the same version, and earlier ids stay valid.
        std::lock_guard lock(mutex_);
        record.rid = next_rid_++;
        checked_[record.rid] = std::move(*manifest);
        return std::optional<UpdateRecord>{std::move(record)};
    }
    return Fail(last_failure);
}

tl::expected<void, std::string> Updater::download_and_install(int rid, const ProgressSink& sink,
                                                              const std::atomic<bool>& cancel) {
    Manifest manifest;
    {
        std::lock_guard lock(mutex_);
        auto it = checked_.find(rid);
        if (it == checked_.end()) return Fail("no such update was offered");
        // Copied so that the lock can go before the long download, while another check may add to
        // the map.
        manifest = it->second;
    }
    auto key = parse_public_key(config_.public_key);
    if (!key) return Fail("updates are not set up in this build");
    auto signature = parse_signature(manifest.signature);
    if (!signature) return Fail(signature.error());
    // Checked before anything is fetched: a system package is not ours to replace.
    auto install = find_install_root(config_.program);
    if (!install) {
        log.warn("the update cannot be installed", {{"reason", install.error()}});
        return Fail(install.error());
    }
    const fs::path& root = install->root;
    // Must run before the new download folder is made, since it removes folders of that kind. For
    // the same reason two installations must not run in one root at once.
    remove_leftovers(root);

    TempFolder folder;
    std::string pattern = (root / (std::string(kDownloadPrefix) + "XXXXXX")).string();
    // mkdtemp writes the name it chose over the X's in `pattern`, which therefore holds the real
    // path afterwards.
    if (!::mkdtemp(pattern.data())) return Fail(fmt::format("a download folder could not be made in {}: {}", root.string(), std::strerror(errno)));
    folder.path = pattern;
    const fs::path file = folder.path / "update.tar";
    // Opened for reading too, because the same descriptor is later verified and unpacked. O_EXCL
    // makes the open fail if the name exists already.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(fmt::format("{} could not be made: {}", file.string(), std::strerror(errno)));
    // Declared after `folder`, so it is destroyed first: the file is closed before its folder is
    // removed.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};

    FetchOptions options;
    options.user_agent = config_.user_agent;
    options.ca_file = config_.ca_file;
    options.max_bytes = config_.max_download_bytes;
    options.cancel = &cancel;
    std::string write_failure;
    auto fetched = fetch(
        manifest.url, options, [&](std::optional<std::uint64_t> length) { if (sink.started) sink.started(length); },
        [&](const char* data, std::size_t size) {
            if (cancel) return false;
            std::size_t left = size;
            while (left > 0) {
                // write may take fewer bytes than asked, so the loop goes on from where it
                // stopped. Of 1000 bytes with 600 taken, `left` is 400 and `data` has moved on by
                // 600.
                const ssize_t n = ::write(fd, data, left);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    write_failure = fmt::format("{} could not be written: {}", file.string(), std::strerror(errno));
                    return false;
                }
                data += n;
                left -= static_cast<std::size_t>(n);
            }
            // Progress counts a chunk only once it is written in full.
            if (sink.progress) sink.progress(size);
            return true;
        });
    // A full disk ends the fetch from within the callback, so its own message is looked at ahead
    // of whatever the fetch reports.
    if (!write_failure.empty()) return Fail(write_failure);
    if (!fetched) return Fail(fmt::format("the update could not be downloaded: {}", fetched.error()));
    if (fetched->status < 200 || fetched->status >= 300)
        return Fail(fmt::format("the update could not be downloaded: the server answered {}", fetched->status));
    if (::fsync(fd) != 0) return Fail(fmt::format("{} could not be written to disk: {}", file.string(), std::strerror(errno)));

    // The very file that was written is checked and unpacked: no name is opened again.
    if (auto verified = verify_file(*key, *signature, fd); !verified) return Fail(verified.error());
    // The signature covers the file and this comment but not the manifest, so this is what ties
    // the two: a manifest for 1.5.0 with a file signed as "version:1.4.0" is refused. It has to
    // follow verify_file, which checks the comment.
    if (!comment_names_version(signature->trusted_comment, manifest.version))
        return Fail(fmt::format("the update's signature was not made for version {}", manifest.version));

    // A folder of its own, whatever is installed already: `current` and the running program keep
    // theirs whole until the switch, and a kill at any point leaves `current` on a complete one.
    const fs::path versions = root / "versions";
    const std::string name = new_version_folder(root, manifest.version);
    // Unpacking goes to a name with the partial suffix, so an interrupted one is never taken for a
    // version and a later remove_leftovers can find it.
    const fs::path partial = versions / (name + std::string(kPartialSuffix));
    const fs::path final_folder = versions / name;
    std::error_code ec;
    if (auto unpacked = unpack_release(fd, partial); !unpacked) {
        fs::remove_all(partial, ec);
        return Fail(unpacked.error());
    }
    if (::rename(partial.c_str(), final_folder.c_str()) != 0) {
        // Kept before remove_all, which may change errno.
        const std::string why = std::strerror(errno);
        fs::remove_all(partial, ec);
        return Fail(fmt::format("{} could not be put in place: {}", final_folder.string(), why));
    }
    // The running version is named so that its folder survives the clean-up while the program
    // still uses it.
    if (auto activated = activate_version(root, name, install->running); !activated) return Fail(activated.error());
    // Reported after the switch, not at the end of the download, so a failed verification or
    // unpacking never shows as finished.
    if (sink.finished) sink.finished();
    return {};
}

fs::path Updater::restart_program() const {
    // Goes through `current`, since the running program's own path lies in the old version's
    // folder and would start that one again. Outside such an install the running executable itself
    // is used, and the configured path if the link cannot be read.
    if (auto install = find_install_root(config_.program)) return install->root / "current" / "bin" / "reelhaven";
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(config_.program) : self;
}

} // namespace reelhaven::updater
