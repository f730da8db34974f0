// The Excel export: the catalogue is read from a snapshot, and the workbook is built and written
// from what was read, so that a large library never holds up other commands.
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/excel.hpp"
#include "catalog_core/export/library_data.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/snapshots.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/write_targets.hpp"

namespace reelhaven::commands {

namespace {

namespace excel = catalog_core::excel;

Outcome export_excel(AppState& state, const CommandContext& ctx) {
    const std::filesystem::path target(ctx.args().text("path"));
    const auto options = arg<excel::ExcelOptions>(ctx, "options");
    if (auto refused = refuse_inside_library(state, ctx)) return std::move(*refused);
    catalog_core::exports::LibraryData data;
    std::vector<catalog_core::Language> languages;
    {
        // One state of the library, read without the lock; the stand-in catalogue of an unavailable
        // library, which would give an empty workbook, is refused.
        auto snapshot = library_snapshot(state);
        if (!snapshot) return failure(snapshot.error());
        catalog_core::backup::testing::reached("excel export under way");
        auto loaded = catalog_core::exports::load_catalog(snapshot->database());
        if (!loaded) return failure(loaded.error());
        auto listed = catalog_core::db::reference_repo::languages(snapshot->database());
        if (!listed) return failure(listed.error());
        data = std::move(*loaded);
        languages = std::move(*listed);
    }
    return answer(excel::export_excel(data, languages, options, target));
}

} // namespace

void register_excel_export_commands(dispatch::Dispatcher& d) {
    d.register_record_check("ExcelOptions", record_reader<excel::ExcelOptions>());
    add(d, "export_excel", export_excel);
}

} // namespace reelhaven::commands
