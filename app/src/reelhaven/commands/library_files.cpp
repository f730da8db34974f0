// The library's files as a whole: the JSON export and its summary, edition packages, the JSON
// import that replaces the library's content, and the cleanup of what a library accumulates.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/export/edition_package.hpp"
#include "catalog_core/export/export_json.hpp"
#include "catalog_core/transfer/library_transfer.hpp"
#include "reelhaven/commands/backups.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/snapshots.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/write_targets.hpp"

namespace reelhaven::commands {

namespace {

namespace fs = std::filesystem;
namespace cleanup = catalog_core::cleanup;
namespace exports = catalog_core::exports;
using catalog_core::EditionId;
using catalog_core::ErrorKind;

struct ImportAnswer {
    exports::ExportSummary summary;
    std::optional<std::string> previous_library;
    bool sync_ended = false; // the library synced before the import and does not now
};
constexpr auto describe(catalog_core::For<ImportAnswer>) {
    using catalog_core::json::field;
    return catalog_core::json::record<ImportAnswer>("ImportAnswer", field<&ImportAnswer::summary>("summary"),
                                                    field<&ImportAnswer::previous_library>("previousLibrary"),
                                                    field<&ImportAnswer::sync_ended>("syncEnded"));
}

// The library replacement with the export archive as its staging step; the archive's summary goes
// to `summary`.
Result<std::optional<std::string>> replace_with_import(AppState& state, const fs::path& archive,
                                                       std::optional<exports::ExportSummary>& summary, ReplaceSync& sync) {
    return replace_library(
        state, "import",
        [&](const fs::path& staging) -> Result<void> {
            summary = TRY(catalog_core::transfer::import_json_library(archive, staging));
            return {};
        },
        sync);
}

// Runs `op(catalogue, library folder)` under the catalogue lock, taken without a place snapshot;
// the stand-in catalogue of an unavailable library is never exported or cleaned.
template <class Op>
auto with_library(AppState& state, Op&& op) -> decltype(op(std::declval<Catalog&>(), std::declval<const fs::path&>())) {
    auto guard = state.lock_catalog_for_read();
    auto library = state.current_library();
    if (!library) return tl::unexpected(std::move(library).error());
    return op(*guard, *library);
}

Outcome export_json(AppState& state, const CommandContext& ctx) {
    const fs::path target(ctx.args().text("path"));
    if (auto refused = refuse_inside_library(state, ctx)) return std::move(*refused);
    // One state of the library, read and archived without the lock.
    auto snapshot = library_snapshot(state);
    if (!snapshot) return failure(snapshot.error());
    return answer(catalog_core::export_json::export_json(*snapshot, target));
}

Outcome export_editions(AppState& state, const CommandContext& ctx) {
    const auto ids = arg<std::vector<EditionId>>(ctx, "ids");
    const fs::path target(ctx.args().text("path"));
    const bool personal = ctx.args().flag("personal");
    if (auto refused = refuse_inside_library(state, ctx)) return std::move(*refused);
    return answer(with_library(state, [&](Catalog& c, const fs::path& library) {
        return catalog_core::editions::export_editions(c, library, ids, target, personal);
    }));
}

Outcome import_json(AppState& state, const CommandContext& ctx) {
    const fs::path archive(ctx.args().text("path"));
    // A fingerprint job must not report into a library replaced under it.
    if (state.hash_jobs.is_busy()) return failure(CatalogError::plain(ErrorKind::Busy));
    std::optional<exports::ExportSummary> summary;
    ReplaceSync sync;
    auto previous = replace_with_import(state, archive, summary, sync);
    if (!previous) return failure(previous.error());
    if (!summary) throw std::logic_error("staged");
    return answer(Result<ImportAnswer>(ImportAnswer{std::move(*summary), std::move(*previous), sync.ended}));
}

Outcome cleanup_preview(AppState& state, const CommandContext&) {
    return answer(with_library(state, [](Catalog& c, const fs::path& library) {
        return cleanup::cleanup_preview(c, library);
    }));
}

Outcome run_cleanup(AppState& state, const CommandContext& ctx) {
    const auto choice = arg<cleanup::CleanupChoice>(ctx, "choice");
    // A fingerprint job reports into the catalogue that the purge compacts.
    if (state.hash_jobs.is_busy()) return failure(CatalogError::plain(ErrorKind::Busy));
    // The compaction rewrites the whole file: it runs on a connection of its own after the lock is
    // let go, giving way to the catalogue's writes, while the library is neither moved nor replaced
    // (as for a move, those are busy meanwhile). While one of them runs, it compacts under the lock.
    const bool compacting_alone = !state.moving.exchange(true);
    std::optional<shell::FlagGuard> running;
    if (compacting_alone) running.emplace(state.moving);
    auto deferred = with_library(state, [&](Catalog& c, const fs::path& library) -> Result<cleanup::DeferredCleanup> {
        auto done = TRY(cleanup::cleanup_before_compaction(c, library, choice));
        if (compacting_alone) return done;
        done.report = TRY(cleanup::finish_cleanup(std::move(done)));
        done.compaction.reset();
        return done;
    });
    if (!deferred) return failure(deferred.error());
    if (!compacting_alone) return answer(Result<cleanup::CleanupReport>(std::move(deferred->report)));
    return answer(cleanup::finish_cleanup(std::move(*deferred)));
}

} // namespace

void register_library_file_commands(dispatch::Dispatcher& d) {
    d.register_record_check("CleanupChoice", record_reader<cleanup::CleanupChoice>());
    add(d, "export_json", export_json);
    add(d, "export_editions", export_editions);
    add(d, "import_json", import_json);
    add(d, "cleanup_preview", cleanup_preview);
    add(d, "cleanup", run_cleanup);
    d.register_body("inspect_export", [](CommandContext& ctx) {
        return answer(catalog_core::export_json::inspect_export(fs::path(ctx.args().text("path"))));
    });
}

} // namespace reelhaven::commands
