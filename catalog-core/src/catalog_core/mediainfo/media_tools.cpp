/*
 * Runs the mediainfo tool as a child process and turns a file, a disc folder or a disc image into
 * a ToolReport. analyze_path() sorts the three cases; images are first attached through the
 * mounter in Environment, and discs go on to analyze_disc(), which tries DVD, then Blu-ray, then
 * the tool on the root itself. Volume lookups supply the disc's label and tell whether a folder is
 * the root of a mount. The loop device and mount table readers at the end let attached_elsewhere()
 * find an image that is already mounted. Nothing is kept between calls, and temporary copies and
 * leases are given back by destructors on each way out.
 */
#include "catalog_core/mediainfo/media_tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/domain/uuid.hpp"
#include "catalog_core/mediainfo/child_process.hpp"
#include "catalog_core/mediainfo/disc_bytes.hpp"
#include "catalog_core/mediainfo/dvd_ifo.hpp"
#include "catalog_core/text/unicode.hpp"


namespace catalog_core::media_tools {

namespace {

constexpr std::string_view kTarget = "media_tools";

CatalogError tool_error(std::string detail) { return CatalogError::with_text(ErrorKind::MediaInfo, std::move(detail)); }

// Folds only A to Z, whatever the locale. The sizes are compared first, which also keeps
// std::equal from reading past the end of b.
bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Reads both pipes until both are closed, so that neither output can fill up and stall the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    char buffer[65536];
    // A negative descriptor is not counted, and poll() ignores it.
    int open = (out_fd >= 0) + (err_fd >= 0);
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            // Any other poll error gives up on the output; the loop at the end still closes what
            // is open.
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, a hang-up too: what is left in the pipe comes out first,
            // then read() gives 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // Marks the slot as closed, so poll() skips it and the final loop does not close
                // the descriptor twice.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
}

// Gives the raw wait status, to be read with the WIF macros, or -1 when the child cannot be waited
// for.
int wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// A path's components joined back, without the trailing separator that a folder may carry.
fs::path clean(const fs::path& path) {
    // Works on the text alone: "." and ".." are folded, links are not resolved and the disk is not
    // touched.
    auto normal = path.lexically_normal();
    // "/media/disc/" has an empty file name, so its parent "/media/disc" is taken. The root "/" is
    // kept as it is.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// Compares whole components, so "/media/a" leads "/media/a/x" but not "/media/ab".
bool starts_with_components(const fs::path& whole, const fs::path& lead) {
    auto w = whole.begin();
    for (auto l = lead.begin(); l != lead.end(); ++l, ++w) {
        if (l->empty()) continue; // a trailing separator
        if (w == whole.end() || *w != *l) return false;
    }
    return true;
}

} // namespace

// ---- the tool

std::string_view source_name(MediainfoSource source) {
    switch (source) {
    case MediainfoSource::Custom: return "custom";
    case MediainfoSource::Bundled: return "bundled";
    case MediainfoSource::System: return "system";
    }
    return "system";
}

ToolPlaces ToolPlaces::current() {
    ToolPlaces places;
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    // Left empty when the link cannot be read; find_mediainfo() then skips the bundled tool.
    if (!ec) places.program_dir = exe.parent_path();
    if (const char* p = std::getenv("PATH")) places.path_variable = p;
    return places;
}

// stat() follows links, so a link to a tool will do. Folders, empty files, files we may not
// execute and relative paths are refused.
bool is_usable_tool(const fs::path& candidate) {
    if (candidate.empty() || !candidate.is_absolute()) return false;
    struct stat st{};
    if (::stat(candidate.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_size > 0 && ::access(candidate.c_str(), X_OK) == 0;
}

// The first usable place wins: the custom path, then the program's own folder, then PATH from left
// to right. A custom path that is not usable is passed over without an error, and the source in
// the result shows which place was taken.
std::optional<FoundTool> find_mediainfo(const std::optional<fs::path>& custom, const ToolPlaces& places) {
    if (custom && is_usable_tool(*custom)) return FoundTool{*custom, MediainfoSource::Custom};
    if (!places.program_dir.empty()) {
        const auto bundled = places.program_dir / kToolName;
        if (is_usable_tool(bundled)) return FoundTool{bundled, MediainfoSource::Bundled};
    }
    std::string_view rest = places.path_variable;
    while (true) {
        // For "/usr/bin:/bin" the first cut is at 8 and the second is npos, which makes "/bin" the
        // last entry. An empty PATH gives one empty entry, which is skipped.
        const auto cut = rest.find(':');
        const fs::path folder(std::string(rest.substr(0, cut)));
        // An empty or relative entry would make the choice depend on the working folder.
        if (folder.is_absolute()) {
            const auto system = folder / kToolName;
            if (is_usable_tool(system)) return FoundTool{system, MediainfoSource::System};
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return std::nullopt;
}

std::optional<FoundTool> find_mediainfo(const std::optional<fs::path>& custom) {
    return find_mediainfo(custom, ToolPlaces::current());
}

// ---- child processes

Result<std::string> run_captured(const Command& command) {
    // Success means exit code 0, and then only standard output is returned. Otherwise the error
    // text is what the tool wrote to standard error, or the signal or exit code if it wrote
    // nothing.
    auto child = child_process::spawn(command.program, command.args, false, -1);
    if (!child) return fail(tool_error(std::move(child).error()));
    std::string out;
    std::string err;
    // Must come before the wait: a child blocked on a full pipe would never exit.
    drain(child->out, child->err, out, err);
    const int status = wait_child(child->pid);
    if (status < 0) return fail(tool_error("the tool could not be waited for"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return out;
    auto detail = trimmed(utf8_lossy(err));
    if (detail.empty())
        detail = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                     : "exit code " + std::to_string(WEXITSTATUS(status));
    return fail(tool_error(std::move(detail)));
}

Result<std::string> version_from_output(std::string_view output) {
    std::string_view piece = output;
    constexpr std::string_view kMark = " - v";
    // Takes what follows the last mark, so "Lib - vX.Y" gives "X.Y". Without a mark the whole
    // output is tried.
    if (const auto at = output.rfind(kMark); at != std::string_view::npos) piece = output.substr(at + kMark.size());
    const auto version = text::trim(piece);
    // The limit of 19 bytes turns away help or error text that is not a version.
    if (version.empty() || version.size() >= 20)
        return fail(tool_error("unexpected version output: " + utf8_lossy(output)));
    return utf8_lossy(version);
}

Result<std::string> mediainfo_version(const fs::path& tool) {
    auto out = TRY(run_captured({tool, {"--Version"}}));
    return version_from_output(out);
}

Result<std::string> mediainfo_json(const fs::path& tool, const fs::path& file) {
    // Bytes that are not valid UTF-8 are replaced on return, so the report can be handled as text.
    auto out = TRY(run_captured({tool, {"--Output=JSON", file.string()}}));
    return utf8_lossy(out);
}

// ---- volumes

std::optional<std::string> network_share(std::string_view source) {
    // "//nas/films/sub" has server_end 5 and share_end 11, which gives "//nas/films". A source
    // with no server or no share name, such as "//nas/", gives none.
    if (source.starts_with("//")) {
        const auto server_end = source.find('/', 2);
        if (server_end == std::string_view::npos || server_end == 2) return std::nullopt;
        const auto share_end = source.find('/', server_end + 1);
        auto share = source.substr(0, share_end);
        if (share.size() == server_end + 1) return std::nullopt;
        return std::string(share);
    }
    // The "host:/path" form is brought to the same shape: "nas:/export/films/" becomes
    // "//nas/export/films". A bare "nas:/" names no share and gives none.
    const auto colon = source.find(":/");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto exported = source.substr(colon + 1);
    while (exported.size() > 1 && exported.back() == '/') exported.remove_suffix(1);
    if (exported == "/") return std::nullopt;
    return "//" + std::string(source.substr(0, colon)) + std::string(exported);
}

// Our own mounts are asked first, then the volume list; both sides are cleaned so that a trailing
// separator makes no difference.
bool is_drive_root(const fs::path& path, const Environment& env) {
    const auto p = clean(path);
    for (const auto& root : env.mounter.roots())
        if (clean(root) == p) return true;
    for (const auto& v : env.volumes.list())
        if (clean(v.mount_point) == p) return true;
    return false;
}

fs::path disc_root(const fs::path& path, const Environment& env) {
    const auto p = clean(path);
    // "/media/disc/VIDEO_TS" becomes "/media/disc" only if that is the root of a mount. A VIDEO_TS
    // folder inside an ordinary folder stays the root itself.
    if (ascii_iequals(p.filename().string(), "VIDEO_TS") && p.has_parent_path() && p.parent_path() != p &&
        is_drive_root(p.parent_path(), env))
        return p.parent_path();
    return p;
}

// Finds the mount that holds the path, then takes the share name for a network file system and the
// label for others. An empty label counts as none.
std::optional<std::string> volume_name(const fs::path& path, const Environment& env) {
    const auto p = clean(path);
    // Our own mounts first: the volume layer knows them only as FUSE mounts without a label.
    for (const auto& root : env.mounter.roots())
        if (starts_with_components(p, clean(root))) return env.mounter.label_of(root);
    const VolumeEntry* best = nullptr;
    std::size_t best_len = 0;
    // Kept in a local variable because best points into it until the end.
    const auto volumes = env.volumes.list();
    for (const auto& v : volumes) {
        const auto point = clean(v.mount_point);
        if (!point.is_absolute() || !starts_with_components(p, point)) continue;
        const auto len = static_cast<std::size_t>(std::distance(point.begin(), point.end()));
        // The mount point with the most components is the closest one: "/media/disc" has 3 and
        // beats "/" with 1. On a tie the later entry in the list wins.
        if (!best || len >= best_len) {
            best = &v;
            best_len = len;
        }
    }
    if (!best) return std::nullopt;
    if (library_location::is_network_fs_type(best->fs_type)) return network_share(best->source);
    if (best->label && !best->label->empty()) return utf8_lossy(*best->label);
    return std::nullopt;
}

// ---- analysis

bool is_image_path(const fs::path& path) {
    // Only the name decides, in any letter case; the file is not opened.
    auto ext = path.extension().string();
    return ascii_iequals(ext, ".iso");
}

namespace {

// A folder of our own in the system's temporary folder, made new (0700) for one DVD analysis.
class DvdCopy {
public:
    // The file goes first, because rmdir() removes only an empty folder. Names that were never set
    // are skipped, so this also cleans up after a make() that failed halfway.
    ~DvdCopy() {
        // Only the names we made: nothing else is followed or removed.
        if (!file_.empty()) ::unlink(file_.c_str());
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }

    // Copies the source into a new folder and returns the copy's path, which is valid while this
    // object lives. Errors are reported for the source path, even when the temporary folder is the
    // cause.
    Result<fs::path> make(const fs::path& source) {
        auto id = Uuid::new_v7();
        if (!id) return fail(CatalogError::io_at(source, ErrorCause::io(EIO)));
        std::error_code ec;
        // Absolute, so that the copy's path handed to the tool cannot read as an option.
        auto temp = fs::absolute(fs::temp_directory_path(ec), ec);
        if (ec) return fail(CatalogError::io_at(source, ErrorCause::io(ec)));
        const auto folder = temp / ("rvh-dvd-" + id->to_string());
        // mkdir() fails if the name exists, even as a link, so the folder is surely a new one.
        if (::mkdir(folder.c_str(), 0700) != 0) return fail(CatalogError::io_at(source, ErrorCause::io(errno)));
        // Recorded at once, so that each failure below still removes the folder.
        folder_ = folder;

        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return fail(CatalogError::io_at(source, ErrorCause::io(errno)));
        const auto target = folder / source.filename();
        // O_EXCL makes the open fail rather than write into something that is already there.
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            const int e = errno;
            ::close(in);
            return fail(CatalogError::io_at(source, ErrorCause::io(e)));
        }
        // Set only after the open succeeded, so the destructor unlinks nothing that we did not
        // create.
        file_ = target;
        char buffer[65536];
        int error = 0;
        while (true) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            // write() may take fewer bytes than asked: if 65536 were read and 40000 are written,
            // the next turn writes the remaining 25536.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    error = errno;
                    break;
                }
                done += w;
            }
            if (error) break;
        }
        ::close(in);
        // Some file systems report a failed write only at close. An earlier error is kept, since
        // it came first.
        if (::close(out) != 0 && !error) error = errno;
        if (error) return fail(CatalogError::io_at(source, ErrorCause::io(error)));
        return target;
    }

private:
    fs::path folder_;
    fs::path file_;
};

} // namespace

// A disc whose titles cannot be read falls through to the next way of analysis, but once a title
// is chosen, a failed copy or tool run returns its error.
Result<ToolReport> analyze_disc(const fs::path& tool, const fs::path& root, std::optional<std::string_view> title,
                                const Environment& env) {
    using mediainfo::DiscKind;
    const auto kind = mediainfo::disc_kind(root);
    std::optional<fs::path> ifo_folder;
    if (kind == DiscKind::Dvd) ifo_folder = dvd::video_ts_dir(root);

    std::optional<mediainfo::DiscSummary> summary;
    if (kind != DiscKind::None) {
        mediainfo::DiscSummary s;
        s.content_bytes = mediainfo::content_bytes(root);
        // The label is used only when the root is a whole mount; a disc folder copied to a drive
        // would otherwise get the drive's own label.
        if (is_drive_root(root, env))
            if (auto label = volume_name(root, env)) s.label = mediainfo::fold_label(*label);
        if (ifo_folder)
            if (auto vmg = disc_bytes::read_file(*ifo_folder / "VIDEO_TS.IFO")) s.region = dvd::region(*vmg);
        s.kind = kind;
        s.uhd = bluray::is_uhd(root);
        s.stereo_3d = bluray::is_3d(root);
        summary = std::move(s);
    }
    const bool is_protected = bluray::is_protected(root);

    if (ifo_folder) {
        // The title is logged before it is moved into the report below; the log line must stay
        // ahead of the move.
        if (auto chosen = dvd::read_dvd(*ifo_folder, title)) {
            db::log::write(kTarget, db::log::Level::Info, "DVD title chosen",
                           {{"title", chosen->title.playlist}, {"among", std::uint64_t{chosen->title.playlists}}});
            // Has to outlive the tool's run. It is destroyed on leaving this block, after an error
            // too, and takes the copy with it.
            DvdCopy copy;
            auto copied = TRY(copy.make(chosen->title_set_file));
            auto text = TRY(mediainfo_json(tool, copied));
            ToolReport report;
            report.report = std::move(text);
            report.title = std::move(chosen->title);
            report.title_seconds = chosen->seconds;
            report.summary = std::move(summary);
            report.is_protected = is_protected;
            return report;
        }
    }

    if (auto playlist = bluray::read_bluray(root, title)) {
        // Only the playlist's first clip is considered, and only if it is a BDAV stream. Without
        // one the tool gets the playlist alone.
        std::optional<fs::path> clip;
        if (!playlist->clip_files.empty() && bluray::is_bdav_stream(playlist->clip_files.front()))
            clip = playlist->clip_files.front();
        db::log::write(kTarget, db::log::Level::Info, "disc title chosen",
                       {{"playlist", playlist->title.playlist},
                        {"among", std::uint64_t{playlist->title.playlists}},
                        {"clip", clip ? clip->filename().string() : std::string("none")}});
        Command command{tool, {"--Output=JSON", "--File_Bdmv_ParseTargetedFile=0", playlist->playlist.string()}};
        if (clip) command.args.push_back(clip->string());
        auto out = TRY(run_captured(command));
        ToolReport report;
        report.report = utf8_lossy(out);
        report.title = std::move(playlist->title);
        // Read from the playlist file itself, not from the tool's output; if that read fails, the
        // field stays as it was and the report is still returned.
        if (auto bytes = disc_bytes::read_file(playlist->playlist)) report.playlist_video = bluray::video_attributes(*bytes);
        report.summary = std::move(summary);
        report.is_protected = is_protected;
        report.stereo = playlist->stereo;
        return report;
    }

    // Reached when neither reader found a title. The tool examines the root on its own, and the
    // report carries the summary but no title.
    ToolReport report;
    report.report = TRY(mediainfo_json(tool, root));
    report.summary = std::move(summary);
    report.is_protected = is_protected;
    return report;
}

// The title matters only for discs and images; for a plain file it is ignored, and the report
// holds just the tool's output.
Result<ToolReport> analyze_path(const fs::path& tool, const fs::path& path, std::optional<std::string_view> title,
                                const Environment& env) {
    if (disc_bytes::is_directory(path)) {
        // Checked before disc_root() and before any tool run, so an ordinary folder fails quickly
        // with NotADisc.
        if (mediainfo::disc_kind(path) == mediainfo::DiscKind::None) return fail(CatalogError::plain(ErrorKind::NotADisc));
        return analyze_disc(tool, disc_root(path, env), title, env);
    }
    if (is_image_path(path)) {
        // The lease dismounts what we mounted whatever the analysis gives.
        auto lease = TRY(env.mounter.attach(path));
        // The lease must live until the analysis returns, since the root lies inside the mount.
        return analyze_disc(tool, lease.root(), title, env);
    }
    ToolReport report;
    report.report = TRY(mediainfo_json(tool, path));
    return report;
}

// ---- disc images

std::string SystemMounts::mountinfo() const {
    // Read afresh on each call, because mounts change while we run. If it cannot be opened the
    // text is empty, which reads as no mounts.
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<LoopDevice> SystemMounts::loop_devices() const {
    std::vector<LoopDevice> devices;
    std::error_code ec;
    for (fs::directory_iterator it("/sys/block", ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with("loop")) continue;
        // The kernel shows this file only while the loop device has a backing file, so free
        // devices are skipped here.
        std::ifstream in(it->path() / "loop" / "backing_file");
        std::string backing;
        if (!in || !std::getline(in, backing) || backing.empty()) continue;
        devices.push_back({"/dev/" + name, fs::path(backing)});
    }
    return devices;
}

namespace {

// Mount point and source of each line of a mountinfo text, octal escapes decoded.
std::vector<std::pair<fs::path, std::string>> mount_sources(std::string_view text) {
    // A backslash counts only with three octal digits after it: "\040" is 0*64 + 4*8 + 0 = 32, a
    // space. Anything else is copied as it stands.
    auto unescape = [](std::string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 3 < s.size() &&
                std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i) + 1, s.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                            [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
                i += 3;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::vector<std::pair<fs::path, std::string>> mounts;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // Splitting at spaces is sound because a space inside a path is written as an escape; so
        // the decoding has to come after the split.
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        const auto dash = std::find(w.begin(), w.end(), "-");
        // The number of fields before the "-" varies, so the source is counted from there. In "36
        // 35 7:0 / /media/disc ro - iso9660 /dev/loop0 ro", w[4] is "/media/disc" and two words
        // after the dash is "/dev/loop0". Shorter lines are skipped, which keeps both accesses in
        // range.
        if (w.size() < 5 || dash == w.end() || std::distance(dash, w.end()) < 3) continue;
        mounts.emplace_back(fs::path(unescape(w[4])), unescape(*(dash + 2)));
    }
    return mounts;
}

} // namespace

std::optional<fs::path> attached_elsewhere(const fs::path& image, const MountSystem& system) {
    std::error_code ec;
    // Both sides are resolved the same way, so an image reached through a link still matches its
    // backing file.
    const auto wanted = fs::weakly_canonical(image, ec);
    if (ec) return std::nullopt;
    // The same image may back several loop devices, so all of them are collected.
    std::vector<std::string> devices;
    for (const auto& loop : system.loop_devices()) {
        std::error_code e;
        auto backing = fs::weakly_canonical(loop.backing_file, e);
        if (!e && backing == wanted) devices.push_back(loop.device);
    }
    if (devices.empty()) return std::nullopt;
    // The first mount in the table's order is returned. An image that is attached but not mounted
    // gives none, and ImageMounter::attach() then mounts it itself.
    for (const auto& [point, source] : mount_sources(system.mountinfo()))
        if (std::find(devices.begin(), devices.end(), source) != devices.end()) return point;
    return std::nullopt;
}

} // namespace catalog_core::media_tools
