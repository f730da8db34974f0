// "import_sheet_read" reads the whole file on the pool for blocking work and takes no lock;
// "import_covers" stores each scan without the lock and takes it only to attach one image, so a
// long slice of covers never holds up the other commands.
#include "reelhaven/commands/import_files.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/catalog/cover_import.hpp"
#include "catalog_core/import/import_file.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

namespace {

namespace fs = std::filesystem;
namespace covers = catalog_core::import_covers;

std::optional<std::string> optional_text(const CommandContext& ctx, std::string_view key) {
    const auto& value = ctx.args().json(key);
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

Outcome import_sheet_read(AppState&, const CommandContext& ctx) {
    const fs::path path(ctx.args().text("path"));
    auto read = catalog_core::sheet::read_import_file(path, optional_text(ctx, "sheet"), optional_text(ctx, "images"));
    if (!read) return failure(read.error());
    return Outcome::value(catalog_core::sheet::to_json(*read));
}

Outcome import_covers(AppState& state, const CommandContext& ctx) {
    const fs::path dir(ctx.args().text("dir"));
    const auto profiles = arg<std::vector<covers::ImportedProfile>>(ctx, "profiles");
    // The place is fixed once: a library switched meanwhile refuses the attaching, and the scans are
    // counted as failed rather than attached to another library.
    auto place = state.require_library();
    if (!place) return failure(place.error());
    const covers::WithCatalog with_catalog = [&](const std::function<Result<void>(Catalog&)>& body) -> Result<void> {
        auto held = TRY(state.lock_catalog(*place));
        return body(*held);
    };
    const auto result = covers::import_covers(with_catalog, place->image_root, dir, profiles, state.lighten_imports());
    return answer(Result<covers::CoversImportResult>(result));
}

} // namespace

void register_import_file_commands(dispatch::Dispatcher& d) {
    d.register_record_check("CoverProfile", record_reader<covers::ImportedProfile>());
    add(d, "import_sheet_read", import_sheet_read);
    add(d, "import_covers", import_covers);
}

} // namespace reelhaven::commands
