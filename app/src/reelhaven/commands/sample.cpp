// The sample library's commands: its status, a newer release, opening it (downloading and
// installing it the first time), reinstalling or updating it, and leaving it.
#include <fmt/format.h>

#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/export/sample.hpp"
#include "catalog_core/text/unicode.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/libraries.hpp"
#include "reelhaven/commands/progress.hpp"
#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/environment.hpp"

namespace reelhaven::commands {

namespace fs = std::filesystem;
namespace location = catalog_core::library_location;
namespace sample = catalog_core::sample;
using catalog_core::ErrorKind;

namespace sample_commands {

// The environment variable comes before the configured endpoint. One that is unset or not valid
// UTF-8 falls through to the endpoint, but a valid text that fails to resolve is answered as an
// error, without trying the endpoint.
Result<std::string> index_url() {
    const auto env = shell::Environment::from_process();
    if (auto named = env.get("RVH_SAMPLE_URL"); named && catalog_core::text::is_valid_utf8(*named)) {
        // Absolute only: resolving against nothing fails for a relative text.
        return sample::resolve_url(*named, *named);
    }
    const std::string endpoint(shell::AppConfig{}.update_endpoint);
    if (endpoint.empty()) return tl::unexpected(CatalogError::with_text(ErrorKind::Network, "no address for updates"));
    // By the usual rules for relative URLs, the leading slash replaces the endpoint's whole path:
    // an endpoint path of /a/b becomes /sample/index.json, not /a/sample/index.json.
    return sample::resolve_url(endpoint, "/sample/index.json");
}

// Each TRY returns the first failure, so the caller gets the error of the step that stopped: the
// address, the fetch or the choice of a release.
Result<sample::SampleRelease> latest_release() {
    const auto url = TRY(index_url());
    const auto index = TRY(sample::fetch_index(url, shell::AppConfig{}.user_agent));
    return sample::pick_release(index);
}

std::optional<sample::SampleRelease> newer_release(const sample::SampleRelease& installed) {
    auto latest = latest_release();
    // A failed lookup counts as no newer release, so being offline is not an error for the caller.
    if (!latest) return std::nullopt;
    // Both conditions are needed. With file A of time 10 installed, file B of time 12 is newer;
    // file B of time 9 is not, nor is file A listed again with time 12.
    if (latest->file != installed.file && latest->created_at > installed.created_at) return std::move(*latest);
    return std::nullopt;
}

// Gets the archive, prepares the library from it, then takes one of two ways: a plain install and
// switch when another library is open, or a swap under the catalogue lock when the sample itself
// is open. The commands below call it while holding the sample lock.
Result<void> install_release(const dispatch::AppHandle& app, AppState& state, const sample::SampleRelease& release) {
    const fs::path dir = state.sample_dir();
    fs::path archive;
    // A kept archive is used without the network only while it is still the published file: a
    // damaged or swapped one is downloaded again rather than restored.
    const auto cached = sample::cached_archive(dir, release);
    // Stays empty when there is no kept archive and also when its digest cannot be computed; both
    // lead to a download and not to an error.
    std::optional<sample::ArchiveDigest> kept;
    if (cached)
        if (auto digest = sample::archive_digest(*cached)) kept = std::move(*digest);
    if (kept && kept->size == release.size && kept->sha256 == release.sha256) {
        archive = *cached;
    } else {
        // Resolved only in this branch, so a matching kept archive installs even when no address
        // is available. The release's file is relative to the index: "x.zip" beside
        // /sample/index.json gives /sample/x.zip.
        const auto index = TRY(index_url());
        const auto url = TRY(sample::resolve_url(index, release.file));
        // A cancel sent while nothing was downloading leaves the flag set, and without this reset
        // it would stop the new download at once.
        state.sample_cancel = false;
        ProgressThrottle throttle(app, "sample-progress", std::chrono::milliseconds(150));
        bool first = true;
        sample::DownloadHooks hooks{[&](std::uint64_t done, std::uint64_t total) {
                                        // The doubled braces are fmt's escape for single ones: 5
                                        // of 10 gives {"done":5,"total":10}. The first report and
                                        // the one where done equals total are forced. If reports
                                        // come at 0, 50 and 60 ms and the last is complete, the
                                        // middle one is dropped and the others are sent.
                                        throttle.send(fmt::format(R"({{"done":{},"total":{}}})", done, total),
                                                      first || done == total);
                                        first = false;
                                    },
                                    &state.sample_cancel, std::string(shell::AppConfig{}.user_agent)};
        archive = TRY(sample::download_release(url, release, dir, hooks));
    }
    // Done before the open library is touched, so a failure here returns with that library still
    // in use.
    TRY(sample::prepare_library(archive, dir));

    const fs::path library = dir / "library";
    // One snapshot serves both the comparison and lock_catalog below.
    const auto place = state.place();
    if (!location::same_location(place.path, library)) {
        // The switch comes last, so when the install or the opening fails, the library that was
        // open stays the current one.
        TRY(sample::install_library(dir, release));
        auto catalog = TRY(shell::open_catalog(library, false));
        return library_commands::switch_to(state, std::move(catalog), library);
    }
    // The open sample library's database must be closed before its folder moves.
    auto held = TRY(state.lock_catalog(place));
    // Something has to take the place of the real catalogue while its folder moves. It is opened
    // into a local first: if that fails, the function returns with the real database still in
    // place.
    auto interim = TRY(Catalog::open_in_memory());
    *held = std::move(interim);
    // No TRY here on purpose: returning now would leave the empty in-memory catalogue in place.
    // The result is kept until the library has been reopened, whether or not the install
    // succeeded.
    auto installed = sample::install_library(dir, release);
    auto reopened = Catalog::open(library);
    if (!reopened) {
        // Writes are refused rather than kept in the stand-in.
        state.mark_unavailable(held, std::string(reopened.error().code()));
        // The error of the reopening is answered even if the install failed too, since it is the
        // one that leaves no usable library.
        return tl::unexpected(std::move(reopened).error());
    }
    state.set_place(held, std::move(*reopened), library);
    // A failed install is still reported here, although a library is open again by now.
    return installed;
}

} // namespace sample_commands

namespace {

struct SampleStatus {
    bool open = false;
    std::optional<sample::SampleRelease> installed;
    // False when this build has no address to fetch a sample from: the page then offers none.
    bool available = false;
};
constexpr auto describe(catalog_core::For<SampleStatus>) {
    using catalog_core::json::field;
    return catalog_core::json::record<SampleStatus>("SampleStatus", field<&SampleStatus::open>("open"),
                                                    field<&SampleStatus::installed>("installed"),
                                                    field<&SampleStatus::available>("available"));
}

// Must name the same folder as the one install_release puts the library in, otherwise
// sample_is_open would not recognise an installed sample.
fs::path sample_library(const AppState& state) { return state.sample_dir() / "library"; }
bool sample_is_open(const AppState& state) { return location::same_location(state.place().path, sample_library(state)); }

CatalogError busy() { return CatalogError::plain(ErrorKind::Busy); }

// An error in done wins; otherwise the answer is read from the state after the change. Callers
// with nothing to do pass {}, which is a success.
Outcome status_answer(const AppState& state, Result<void> done) {
    if (!done) return failure(done.error());
    return library_commands::status_answer(state);
}

// Only checks that an address can be formed and does not fetch the index, so available being true
// does not mean that the server answers.
Outcome sample_status(AppState& state, const CommandContext&) {
    return Outcome::json(catalog_core::json::to_compact(SampleStatus{
        sample_is_open(state), sample::installed_release(state.sample_dir()), sample_commands::index_url().has_value()}));
}

Outcome sample_newer(AppState& state, const CommandContext&) {
    const auto installed = sample::installed_release(state.sample_dir());
    // Null has several causes the page cannot tell apart: nothing installed here, and further down
    // no newer release or a failed lookup.
    if (!installed) return Outcome::null();
    const auto newer = sample_commands::newer_release(*installed);
    if (!newer) return Outcome::null();
    return Outcome::json(catalog_core::json::to_compact(*newer));
}

// The body of open, reset and update: under the sample lock, taken only if free.
template <class Work>
Result<void> under_sample_lock(AppState& state, Work&& work) {
    // Refuses at once instead of waiting, with the same Busy error for running hash jobs and for a
    // lock already taken.
    if (state.hash_jobs.is_busy()) return tl::unexpected(busy());
    auto held = state.sample_lock.try_lock();
    if (!held) return tl::unexpected(busy());
    // The lock object lives until work has returned, so it covers the whole download and
    // installation.
    return work();
}

Outcome open_sample(AppState& state, const CommandContext& ctx) {
    // Repeats the check of under_sample_lock because the next line can answer without going
    // through it.
    if (state.hash_jobs.is_busy()) return failure(busy());
    if (sample_is_open(state)) return status_answer(state, {});
    return status_answer(state, under_sample_lock(state, [&]() -> Result<void> {
        // An installed sample is just opened, with no lookup of a release; only a missing one goes
        // on to the download below.
        if (sample::installed_release(state.sample_dir())) {
            auto catalog = TRY(shell::open_catalog(sample_library(state), false));
            return library_commands::switch_to(state, std::move(catalog), sample_library(state));
        }
        const auto release = TRY(sample_commands::latest_release());
        return sample_commands::install_release(ctx.app(), state, release);
    }));
}

Outcome reset_sample(AppState& state, const CommandContext& ctx) {
    return status_answer(state, under_sample_lock(state, [&]() -> Result<void> {
        // Reinstalls the release that is installed, not the latest, so a reset is never an update
        // and can use the kept archive.
        if (auto installed = sample::installed_release(state.sample_dir()))
            return sample_commands::install_release(ctx.app(), state, *installed);
        const auto release = TRY(sample_commands::latest_release());
        return sample_commands::install_release(ctx.app(), state, release);
    }));
}

Outcome update_sample(AppState& state, const CommandContext& ctx) {
    return status_answer(state, under_sample_lock(state, [&]() -> Result<void> {
        // Makes no comparison with the installed release: the latest one is installed even when it
        // is the same.
        const auto release = TRY(sample_commands::latest_release());
        return sample_commands::install_release(ctx.app(), state, release);
    }));
}

Outcome leave_sample(AppState& state, const CommandContext&) {
    if (state.hash_jobs.is_busy()) return failure(busy());
    if (!sample_is_open(state)) return status_answer(state, {});
    // The fallback when no known library lies outside the sample. The first one in list order that
    // does is taken: sample, A, B gives A, while the sample alone gives the default library.
    fs::path back = state.default_library();
    for (const auto& known : state.known_libraries()) {
        if (!location::same_location(fs::path(known), sample_library(state))) {
            back = known;
            break;
        }
    }
    // Called on the spot: TRY needs a function returning Result<void>, while this command returns
    // an Outcome.
    return status_answer(state, [&]() -> Result<void> {
        auto catalog = TRY(shell::open_catalog(back, location::same_location(back, state.default_library())));
        return library_commands::switch_to(state, std::move(catalog), back);
    }());
}

// A download in progress stops after its current chunk; none running, the next one clears it.
Outcome cancel_sample_download(AppState& state, const CommandContext&) {
    // The download reads this flag through the pointer in its hooks. The sample lock must not be
    // taken here, because the running download holds it and the cancel would be refused.
    state.sample_cancel = true;
    return Outcome::null();
}

} // namespace

void register_sample_commands(dispatch::Dispatcher& d) {
    add(d, "sample_status", sample_status);
    add(d, "sample_newer", sample_newer);
    add(d, "open_sample", open_sample);
    add(d, "reset_sample", reset_sample);
    add(d, "update_sample", update_sample);
    add(d, "leave_sample", leave_sample);
    add(d, "cancel_sample_download", cancel_sample_download);
}

} // namespace reelhaven::commands
