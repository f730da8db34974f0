// The diary export: the viewings written as Letterboxd diary files, under the catalogue lock so
// that the files show one state of the diary.
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/diary_export.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/write_targets.hpp"

namespace reelhaven::commands {

namespace {

Outcome export_diary(AppState& state, const CommandContext& ctx) {
    const std::filesystem::path target(ctx.args().text("path"));
    const auto year = arg<std::optional<std::string>>(ctx, "year");
    if (auto refused = refuse_inside_library(state, ctx)) return std::move(*refused);
    auto guard = state.lock_catalog_for_read();
    // The empty stand-in catalogue of an unavailable library would give an empty diary.
    if (auto library = state.current_library(); !library) return failure(library.error());
    // Exports to one file run one at a time under the lock: a temporary file of it is a killed one's.
    catalog_core::backup::remove_temporaries_of(target);
    return answer(catalog_core::diary_export::export_diary(*guard, target, year));
}

} // namespace

void register_diary_export_commands(dispatch::Dispatcher& d) { add(d, "export_diary", export_diary); }

} // namespace reelhaven::commands
