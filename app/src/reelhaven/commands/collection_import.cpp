// The import page's commands: describing an import file, the preview and run of a collection
// import and of a Letterboxd export, and the covers of a DVD Profiler collection. The file is read
// on the pool outside every lock; the place is taken first and checked when the catalogue is
// locked, so that an import read for one library never lands in another.
#include <any>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/catalog/cover_import.hpp"
#include "catalog_core/collection/import_run.hpp"
#include "catalog_core/collection/letterboxd_import.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/import/import_file.hpp"
#include "reelhaven/commands/collection_import.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace {

namespace fs = std::filesystem;
namespace ci = catalog_core::collection_import;
namespace sheet = catalog_core::sheet;
using catalog_core::ErrorKind;
using catalog_core::LetterboxdSettings;
using catalog_core::SheetImportSettings;
using catalog_core::import_covers::ImportedProfile;
using catalog_core::letterboxd::LetterboxdExport;

const shell::logging::Target log{"reelhaven_lib::commands"};

Result<sheet::ImportInput> read_sheet(const fs::path& path, const SheetImportSettings& settings) {
    return sheet::read_import_input(path, settings.sheet);
}

Result<LetterboxdExport> read_letterboxd(const fs::path& path, const LetterboxdSettings&) {
    auto read = TRY(sheet::read_letterboxd_input(path));
    auto* data = std::any_cast<LetterboxdExport>(&read.export_data);
    if (!data) return tl::unexpected(CatalogError::plain(ErrorKind::UnknownImport));
    return std::move(*data);
}

// The safety backup of the place's library, then `op` on the catalogue of that same place; its
// result names the backup.
template <class Op>
auto with_backup(AppState& state, const shell::LibraryPlace& place, Op&& op) -> decltype(op(std::declval<Catalog&>())) {
    auto held = TRY(state.lock_catalog(place));
    auto backup = TRY(catalog_core::backup::import_safety_backup(*held, place.path));
    auto done = TRY(op(*held));
    done.backup = backup.string();
    return done;
}

// The file at "path" read with the "settings" for the library open now, outside every lock; then
// `body(place, path, input, settings)` answers.
template <class Settings, class Read, class Body>
Outcome with_import_file(AppState& state, const CommandContext& ctx, Read read, Body body) {
    const fs::path path(ctx.args().text("path"));
    const auto settings = arg<Settings>(ctx, "settings");
    auto place = state.require_library();
    if (!place) return failure(place.error());
    auto input = read(path, settings);
    if (!input) return failure(input.error());
    return body(*place, path, *input, settings);
}

// A preview of the file, under the lock of the catalogue of the place it was read for.
template <class Settings, class Read, class Preview>
Outcome import_preview(AppState& state, const CommandContext& ctx, Read read, Preview preview) {
    return with_import_file<Settings>(state, ctx, read,
                                      [&](const shell::LibraryPlace& place, const fs::path&, const auto& input,
                                          const Settings& settings) {
                                          auto held = state.lock_catalog(place);
                                          if (!held) return failure(held.error());
                                          return answer(preview(**held, input, settings));
                                      });
}

Outcome import_sheet_read(const CommandContext& ctx) {
    const fs::path path(ctx.args().text("path"));
    const auto sheet_name = ctx.args().optional_text("sheet");
    const auto images = ctx.args().optional_text("images");
    auto read = sheet::read_import_file(path, sheet_name, images);
    if (!read) return failure(read.error());
    return Outcome::value(sheet::to_json(*read));
}

Outcome import_sheet_preview(AppState& state, const CommandContext& ctx) {
    return import_preview<SheetImportSettings>(state, ctx, read_sheet, ci::import_sheet_preview);
}

Outcome import_sheet_run(AppState& state, const CommandContext& ctx) {
    return with_import_file<SheetImportSettings>(
        state, ctx, read_sheet,
        [&](const shell::LibraryPlace& place, const fs::path& path, const sheet::ImportInput& input,
            const SheetImportSettings& settings) {
            auto result = with_backup(
                state, place, [&](Catalog& c) { return ci::import_collection(c, input, settings, path, place.path); });
            if (result)
                log.info("collection imported", {{"path", path.string()}, {"editions", std::uint64_t{result->editions}}});
            return answer(std::move(result));
        });
}

Outcome letterboxd_preview(AppState& state, const CommandContext& ctx) {
    return import_preview<LetterboxdSettings>(state, ctx, read_letterboxd, ci::letterboxd_preview);
}

Outcome letterboxd_run(AppState& state, const CommandContext& ctx) {
    return with_import_file<LetterboxdSettings>(
        state, ctx, read_letterboxd,
        [&](const shell::LibraryPlace& place, const fs::path&, const LetterboxdExport& data,
            const LetterboxdSettings& settings) {
            return answer(with_backup(state, place, [&](Catalog& c) { return ci::letterboxd_run(c, data, settings); }));
        });
}

Outcome import_covers(AppState& state, const CommandContext& ctx) {
    const fs::path dir(ctx.args().text("dir"));
    const auto profiles = arg<std::vector<ImportedProfile>>(ctx, "profiles");
    auto place = state.require_library();
    if (!place) return failure(place.error());
    // The lock is taken for each attach only: decoding and storing run outside it.
    catalog_core::import_covers::WithCatalog with_catalog =
        [&](const std::function<Result<void>(Catalog&)>& body) -> Result<void> {
        auto held = TRY(state.lock_catalog(*place));
        return body(*held);
    };
    auto result = catalog_core::import_covers::import_covers(with_catalog, place->image_root, dir, profiles,
                                                             state.lighten_imports());
    return answer(Result<catalog_core::import_covers::CoversImportResult>(result));
}

} // namespace

void register_collection_import_commands(dispatch::Dispatcher& d) {
    d.register_record_check("ImportSettings", record_reader<SheetImportSettings>());
    d.register_record_check("LetterboxdSettings", record_reader<LetterboxdSettings>());
    d.register_record_check("CoverProfile", record_reader<ImportedProfile>());
    d.register_body("import_sheet_read", [](CommandContext& ctx) { return import_sheet_read(ctx); });
    add(d, "import_sheet_preview", import_sheet_preview);
    add(d, "import_sheet_run", import_sheet_run);
    add(d, "letterboxd_preview", letterboxd_preview);
    add(d, "letterboxd_run", letterboxd_run);
    add(d, "import_covers", import_covers);
}

} // namespace reelhaven::commands
