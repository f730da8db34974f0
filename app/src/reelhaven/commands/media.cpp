// Media analysis commands. "analyze_media", "mediainfo_status", "set_mediainfo_path" and
// "hashes_from_file" run on the blocking pool (the dispatcher puts them there); locks are held only
// while the settings or the language rows are copied, never while a tool runs.
#include "reelhaven/commands/media.hpp"

#include <chrono>
#include <map>
#include <system_error>

#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/mediainfo/bluray.hpp"
#include "catalog_core/mediainfo/checksum_list.hpp"
#include "catalog_core/mediainfo/disc_bytes.hpp"
#include "catalog_core/text/unicode.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/settings.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands::media {

namespace {

using namespace catalog_core;
namespace mt = catalog_core::media_tools;

const shell::logging::Target log{"media_commands"};

// Passed as a function, so that each volume listing reads the mounts of that moment.
std::string read_mountinfo() { return mt::SystemMounts().mountinfo(); }

// The copy of the whole settings, taken under the settings lock.
AppSettings mediainfo_path_setting(AppState& state) { return state.settings(); }

// A bad path is answered before a missing tool, and both before the catalogue is touched.
Outcome analyze_media(AppState& state, const CommandContext& ctx) {
    auto path = checked_path(ctx.args().text("path"));
    if (!path) return failure(path.error());
    const auto title = ctx.args().optional_text("title");
    const auto settings = mediainfo_path_setting(state);
    const auto tool = mt::find_mediainfo(settings.mediainfo_program());
    if (!tool) return failure(CatalogError::plain(ErrorKind::MediaInfoMissing));
    auto languages = with_catalog(state, Access::Read, [](Catalog& c) { return c.languages(); });
    if (!languages) return failure(languages.error());
    std::vector<std::string> codes;
    codes.reserve(languages->size());
    for (auto& l : *languages) codes.push_back(std::move(l.code));
    return answer(analyze_media_blocking(tool->path, *path, title, codes, system_environment()));
}

Outcome mediainfo_status(AppState& state, const CommandContext&) {
    const auto status = mediainfo_status_blocking(mediainfo_path_setting(state), mt::ToolPlaces::current());
    return Outcome::json(json::to_compact(status));
}

Outcome set_mediainfo_path(AppState& state, const CommandContext& ctx) {
    std::optional<std::string> path;
    // An absent path and one of blanks alone both end as nullopt; "  /opt/tool " is saved as
    // "/opt/tool".
    if (auto given = ctx.args().optional_text("path")) {
        const auto trimmed = text::trim(*given);
        if (!trimmed.empty()) path = std::string(trimmed);
    }
    auto saved = save_mediainfo_path(state, std::move(path));
    if (!saved) return Outcome::error(std::move(saved).error());
    return Outcome::json(json::to_compact(mediainfo_status_blocking(*saved, mt::ToolPlaces::current())));
}

// Answers false instead of an error for an empty or relative path; the tests run left to right, so
// such a path never reaches the disk.
Outcome is_disc_folder(CommandContext& ctx) {
    const fs::path path(ctx.args().text("path"));
    const bool disc = path.is_absolute() && disc_bytes::is_directory(path) &&
                      mediainfo::disc_kind(path) != mediainfo::DiscKind::None;
    return Outcome::json(disc ? "true" : "false");
}

Outcome hashes_from_file(CommandContext& ctx) {
    auto path = checked_path(ctx.args().text("path"));
    if (!path) return failure(path.error());
    return answer(hashing::hashes_from_file(*path, ctx.args().text("fileName")));
}

} // namespace

ShellVolumes::ShellVolumes(const shell::default_library::Volumes& volumes, std::function<std::string()> mountinfo)
    : volumes_(volumes), mountinfo_(std::move(mountinfo)) {}

std::vector<mt::VolumeEntry> ShellVolumes::list() const {
    // Indexed by mount point. When several mounts share one, the last parsed replaces the earlier
    // ones; without a mountinfo function the map stays empty.
    std::map<fs::path, shell::default_library::Mount> mounts;
    if (mountinfo_)
        for (auto& m : shell::default_library::parse_mountinfo(mountinfo_())) mounts[m.mount_point] = std::move(m);
    std::vector<mt::VolumeEntry> entries;
    for (const auto& v : volumes_.list()) {
        mt::VolumeEntry e{v.mount_point, v.label, {}, {}};
        // A volume with no matching mount is still listed, with an empty file system type and
        // source.
        if (auto it = mounts.find(v.mount_point); it != mounts.end()) {
            e.fs_type = it->second.fs_type;
            e.source = it->second.source;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Built on the first call and shared by later ones. The order of the statics matters: volumes is
// made from system and env from volumes, and they are destroyed in reverse.
const mt::Environment& system_environment() {
    static const shell::default_library::SystemVolumes system;
    static const ShellVolumes volumes(system, read_mountinfo);
    static const mt::Environment env{volumes, mt::ImageMounter::shared()};
    return env;
}

// An empty text is Required, a relative one such as "film.mkv" InvalidFormat. Whether the path
// exists is left to the callers.
Result<fs::path> checked_path(const std::string& text) {
    if (text.empty()) return fail(CatalogError::validation({Issue::error("path", IssueCode::Required)}));
    const fs::path path(text);
    if (!path.is_absolute()) return fail(CatalogError::validation({Issue::error("path", IssueCode::InvalidFormat)}));
    return path;
}

Result<MediaAnalysis> analyze_media_blocking(const fs::path& tool, const fs::path& given, std::optional<std::string> title,
                                             std::span<const std::string> codes, const mt::Environment& env) {
    const auto start = std::chrono::steady_clock::now();
    // The tool and the mounter only ever see the canonical path: no name can pass for an option.
    std::error_code ec;
    // canonical needs an existing path and resolves links, so a missing file fails here, before
    // the tool runs; the message names the path as it was given.
    const auto path = fs::canonical(given, ec);
    if (ec) return fail(CatalogError::with_text(ErrorKind::MediaInfo, display_path(given) + ": " + ec.message()));

    auto report = TRY(mt::analyze_path(tool, path, title, env));
    const bool folder = disc_bytes::is_directory(path);
    // The volume, displayed path and file name below come from this path, for a folder the disc
    // root instead of the folder that was given.
    const auto analysed = folder ? mt::disc_root(path, env) : path;

    auto analysis = TRY(mediainfo::read_output(report.report, codes));
    analysis.disc_title = report.title;
    // Rounds to the nearest minute: 5430 seconds give 5460 / 60 = 91, 5429 give 90. An absent or
    // zero length keeps the runtime read from the report.
    if (report.title_seconds && *report.title_seconds > 0)
        analysis.runtime_min = static_cast<std::int32_t>((*report.title_seconds + 30) / 60);
    if (report.summary) mediainfo::note_protected_disc(report.is_protected, analysis);
    if (report.playlist_video) TRY(mediainfo::video_names(analysis, *report.playlist_video));
    if (report.stereo) bluray::mark_3d(analysis);

    MediaAnalysis result;
    // Needed before the size is set: a disc folder takes its size from the disc's content bytes.
    if (report.summary) result.disc = mediainfo::disc_type_name(analysis, *report.summary, !folder);
    if (folder) {
        // A folder is no container and has no file size of its own; without a recognised disc the
        // size is cleared rather than left at what the report said.
        analysis.container.reset();
        analysis.size_bytes = result.disc ? std::optional<std::int64_t>(result.disc->content_bytes) : std::nullopt;
    } else if (auto size = fs::file_size(analysed, ec); !ec) {
        analysis.size_bytes = static_cast<std::int64_t>(size);
    }
    result.volume = mt::volume_name(analysed, env);
    result.path = display_path(analysed);
    const auto name = analysed.filename().string();
    // A path such as "/" has no last component; then the volume's name stands in, and without one
    // the whole path.
    result.file_name = !name.empty() ? utf8_lossy(name) : result.volume.value_or(result.path);
    if (!folder) result.hashes = hashing::hashes_for_media(analysed);

    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // Whole seconds and the rest are counted apart and the fraction of a millisecond dropped:
    // 2.3456 s gives 2000 + 345 = 2345.
    const auto ms = seconds.count() * 1000 +
                    std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds).count() / 1000000;
    log.info("media analysed",
             {{"path", result.path}, {"ms", static_cast<std::int64_t>(ms)},
              {"tracks", static_cast<std::uint64_t>(analysis.video_tracks.size() + analysis.audio_tracks.size() +
                                                    analysis.subtitle_tracks.size())}});
    // Moved last, because the log entry above still counts its tracks.
    result.analysis = std::move(analysis);
    return result;
}

MediainfoStatus mediainfo_status_blocking(const AppSettings& settings, const mt::ToolPlaces& places) {
    MediainfoStatus status;
    const bool custom_set = settings.mediainfo_path && !settings.mediainfo_path->empty();
    const auto tool = mt::find_mediainfo(settings.mediainfo_program(), places);
    if (!tool) {
        // With no tool found, a path the user set is reported as invalid; the other fields keep
        // their defaults.
        status.custom_invalid = custom_set;
        return status;
    }
    // A tool whose version does not read is still used by the analysis, so it is available.
    status.available = true;
    if (auto version = mt::mediainfo_version(tool->path)) status.version = std::move(*version);
    status.path = display_path(tool->path);
    status.source = std::string(mt::source_name(tool->source));
    // The set path was passed over when the tool came from another place: a missing custom program
    // with one found elsewhere gives available and custom_invalid both true.
    status.custom_invalid = custom_set && tool->source != mt::MediainfoSource::Custom;
    return status;
}

void register_media_commands(dispatch::Dispatcher& d) {
    add(d, "analyze_media", analyze_media);
    add(d, "mediainfo_status", mediainfo_status);
    add(d, "set_mediainfo_path", set_mediainfo_path);
    // These two take no application state: they work from their arguments alone.
    d.register_body("is_disc_folder", is_disc_folder);
    d.register_body("hashes_from_file", hashes_from_file);
}

} // namespace reelhaven::commands::media
