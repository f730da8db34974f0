// The Excel export: the catalogue is read under the lock, and the workbook is built and written
// after the lock is released, so that a large workbook never holds up other commands.
#include "catalog_core/export/excel.hpp"
#include "catalog_core/export/library_data.hpp"
#include "reelhaven/commands/commands.hpp"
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
        auto guard = state.lock_catalog_for_read();
        // The empty stand-in catalogue of an unavailable library would give an empty workbook.
        if (auto library = state.current_library(); !library) return failure(library.error());
        auto loaded = catalog_core::exports::load_catalog(*guard);
        if (!loaded) return failure(loaded.error());
        auto listed = guard->languages();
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
