// Backup commands: an archive of the open library, the manifest of an archive, and the restore
// that replaces the library's content with an archive's.
#include "reelhaven/commands/backups.hpp"

#include <cerrno>
#include <stdexcept>

#include "catalog_core/catalog/image_pins.hpp"
#include "catalog_core/catalog/sync/standing.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"
#include "catalog_core/export/backup.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/snapshots.hpp"
#include "reelhaven/commands/write_targets.hpp"

namespace reelhaven::commands {

namespace fs = std::filesystem;
namespace backup = catalog_core::backup;
using catalog_core::ErrorCause;

namespace {

struct RestoreAnswer {
    backup::BackupManifest manifest;
    std::optional<std::string> previous_library;
    bool sync_ended = false;
};
constexpr auto describe(catalog_core::For<RestoreAnswer>) {
    using catalog_core::json::field;
    return catalog_core::json::record<RestoreAnswer>("RestoreAnswer", field<&RestoreAnswer::manifest>("manifest"),
                                                     field<&RestoreAnswer::previous_library>("previousLibrary"),
                                                     field<&RestoreAnswer::sync_ended>("syncEnded"));
}

// Where the library lies after a swap whose move back failed: the newest folder set aside for it.
std::optional<fs::path> set_aside_folder(const fs::path& library, std::string_view kind) {
    const std::string prefix = backup::set_aside_prefix(library, kind);
    const fs::path staging = backup::restoring_path(library);
    auto found = catalog_core::numbered_files::list(staging.parent_path(), prefix, "",
                                                    catalog_core::numbered_files::Width::u64);
    if (!found || found->empty()) return std::nullopt;
    const auto newest = std::max_element(found->begin(), found->end(),
                                         [](const auto& a, const auto& b) { return a.number < b.number; });
    return newest->path;
}

Outcome create_backup(AppState& state, const CommandContext& ctx) {
    const fs::path target(ctx.args().text("path"));
    if (auto refused = refuse_inside_library(state, ctx)) return std::move(*refused);
    // One state of the library, copied and archived without the lock.
    auto snapshot = library_snapshot(state);
    if (!snapshot) return failure(snapshot.error());
    return answer(backup::create_backup(*snapshot, target));
}

Outcome restore_backup(AppState& state, const CommandContext& ctx) {
    const fs::path archive(ctx.args().text("path"));
    std::optional<backup::BackupManifest> manifest;
    ReplaceSync sync{.refuse_synced = true};
    auto previous = replace_with_backup(state, archive, manifest, sync);
    if (!previous) return failure(previous.error());
    if (!manifest) throw std::logic_error("staged");
    return answer(Result<RestoreAnswer>(RestoreAnswer{std::move(*manifest), std::move(*previous), sync.ended}));
}

} // namespace

Result<std::optional<std::string>> replace_library(AppState& state, std::string_view kind, const StagingStep& stage,
                                                   ReplaceSync& sync) {
    const auto busy = [] { return tl::unexpected(catalog_core::CatalogError::plain(catalog_core::ErrorKind::Busy)); };
    // A fingerprint job must not report into a library replaced under it; a move, a lightening or
    // another replacement would work in the folders swapped.
    if (state.hash_jobs.is_busy() || state.lightening.load() || state.moving.exchange(true)) return busy();
    shell::FlagGuard running{state.moving};
    // An export still reads the folder that the swap would set aside.
    if (catalog_core::media::has_pins(state.place().path)) return busy();
    // A sync cycle writes images into the library folder: none runs from here to the end.
    const auto sync_held = state.sync_busy.try_lock();
    if (!sync_held) return busy();
    const auto place = TRY(state.require_library());
    const bool synced = [&]() -> Result<bool> {
        auto held = TRY(state.lock_catalog(place));
        return catalog_core::sync::is_enabled(held->database());
    }().value_or(false);
    if (synced && sync.refuse_synced) return tl::unexpected(catalog_core::CatalogError::plain(catalog_core::ErrorKind::SyncOn));
    const fs::path staging = backup::restoring_path(place.path);
    TRY(backup::prepare_staging(staging));
    // Until the swap begins, every way out (an exception of the staging included) removes the
    // staged folder; from then on it may be the only copy of the library.
    struct StagingGuard {
        const fs::path& staging;
        bool armed = true;
        ~StagingGuard() {
            if (armed) backup::remove_staging(staging);
        }
    } staged_folder{staging};
    TRY(stage(staging));

    auto guard = TRY(state.lock_catalog(place));
    // Exports take their snapshots under the lock: none can begin from here on.
    if (catalog_core::media::has_pins(place.path)) return busy();
    auto stand_in = TRY(Catalog::open_in_memory());
    // The library's catalogue closes as it leaves, so that its folder can be moved.
    state.replace_catalog(guard, std::move(stand_in));
    staged_folder.armed = false;
    auto swapped = backup::replace_library(place.path, staging, kind);

    // Reopen only a folder that is there: never create an empty library in the user's place.
    std::error_code ec;
    if (!fs::is_directory(place.path, ec)) {
        const auto aside = set_aside_folder(place.path, kind);
        const auto cause = !swapped && swapped.error().cause() ? *swapped.error().cause() : ErrorCause::io(ENOENT);
        auto error = catalog_core::CatalogError::io_at(aside.value_or(place.path), cause);
        state.mark_unavailable(guard, std::string(error.code()));
        return tl::unexpected(std::move(error));
    }
    auto reopened = shell::open_catalog(place.path, false);
    if (!reopened) {
        // The stand-in stays, and writes are refused rather than lost with it.
        state.mark_unavailable(guard, std::string(reopened.error().code()));
        return tl::unexpected(std::move(reopened).error());
    }
    if (synced) sync.ended = !catalog_core::sync::is_enabled(reopened->database()).value_or(false);
    state.replace_catalog(guard, std::move(*reopened));
    if (!swapped) {
        // The library is back in its place: the staged folder of this run is not wanted any more.
        backup::remove_staging(staging);
        return tl::unexpected(std::move(swapped).error());
    }

    std::error_code ignored;
    fs::remove(place.path / std::string(backup::kStagingMarker), ignored);
    if (!*swapped) return std::optional<std::string>{};
    return std::optional<std::string>{(*swapped)->string()};
}

Result<std::optional<std::string>> replace_with_backup(AppState& state, const fs::path& archive,
                                                       std::optional<backup::BackupManifest>& manifest,
                                                       ReplaceSync& sync) {
    return replace_library(
        state, "restore",
        [&](const fs::path& staging) -> Result<void> {
            manifest = TRY(backup::restore_backup(archive, staging));
            return {};
        },
        sync);
}

void register_backup_commands(dispatch::Dispatcher& d) {
    add(d, "create_backup", create_backup);
    add(d, "restore_backup", restore_backup);
    d.register_body("inspect_backup", [](CommandContext& ctx) {
        return answer(backup::inspect_backup(fs::path(ctx.args().text("path"))));
    });
}

} // namespace reelhaven::commands
