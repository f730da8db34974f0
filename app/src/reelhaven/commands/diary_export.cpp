// The diary export: the viewings written as Letterboxd diary files, under the catalogue lock so
// that the files show one state of the diary.
#include <limits>

#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/diary_export.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/write_targets.hpp"

namespace reelhaven::commands {

namespace {

// A year is a number, or the text the diary view keeps its choice in ("" for the undated viewings).
std::optional<std::string> year_defect(const nlohmann::json& value) {
    if (value.is_string()) return std::nullopt;
    if (value.is_number_integer()) {
        constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
        if (value.is_number_unsigned() ? value.get<std::uint64_t>() <= std::uint64_t{kHigh}
                                       : value.get<std::int64_t>() >= kLow && value.get<std::int64_t>() <= kHigh)
            return std::nullopt;
    }
    return std::string("invalid type: expected a year, as a number or a text");
}

std::optional<std::string> year_of(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return std::to_string(value.get<std::int64_t>());
}

Outcome export_diary(AppState& state, const CommandContext& ctx) {
    const std::filesystem::path target(ctx.args().text("path"));
    const auto year = year_of(ctx.args().json("year"));
    if (auto refused = refuse_inside_library(state, ctx)) return std::move(*refused);
    auto guard = state.lock_catalog_for_read();
    // The empty stand-in catalogue of an unavailable library would give an empty diary.
    if (auto library = state.current_library(); !library) return failure(library.error());
    // Exports to one file run one at a time under the lock: a temporary file of it is a killed one's.
    catalog_core::backup::remove_temporaries_of(target);
    return answer(catalog_core::diary_export::export_diary(*guard, target, year));
}

} // namespace

void register_diary_export_commands(dispatch::Dispatcher& d) {
    d.register_record_check("DiaryYear", year_defect);
    add(d, "export_diary", export_diary);
}

} // namespace reelhaven::commands
