#pragma once
// Import rows: one copy (an Edition) with the works it holds and the names of genres, tags and
// categories resolved only when the import runs, built from the cells of a sheet under the user's
// column mapping; and the small steps the import run takes on them (work keys, merging rows of one
// work, row titles, the failed fields of a row, id remapping, the log line of a stopped row).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/issue.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/import/columns.hpp"
#include "catalog_core/import/sheet_table.hpp"
#include "catalog_core/import/values.hpp"

namespace catalog_core {

// A value a reader could not use, as found in the source.
struct InvalidValue {
    std::string column; // the column header (a spreadsheet letter beyond the header row)
    std::string value;
    std::uint32_t row = 0;
    bool operator==(const InvalidValue&) const = default;
};

struct ImportWork {
    Work work;
    std::optional<Work> series; // the series a season or episode belongs to
    std::vector<std::string> genres;
    std::vector<std::string> tags;
    std::vector<std::string> category; // top level first
    std::vector<std::size_t> discs;    // positions in the edition's discs
    bool operator==(const ImportWork&) const = default;

    // Takes from a later row of the same work what this one lacks.
    void absorb(const ImportWork& other);
};

struct ImportRow {
    Edition edition;
    std::vector<ImportWork> works;
    std::vector<std::string> tags; // edition tags
    std::vector<InvalidValue> invalid;
    std::optional<std::string> cover_id;
    std::uint32_t row = 0;
    bool operator==(const ImportRow&) const = default;
};

// What the row builder reads of a collection import's settings.
struct ImportSettings {
    std::optional<std::string> sheet;
    std::vector<std::optional<SheetField>> columns;
    values::DateOrder date_order = values::DateOrder::day_first;
    std::string currency;
    std::string medium;
    Ownership ownership = Ownership::Owned;
    std::string title_language;
    values::CountryNames countries;
};

// Rows whose works have equal keys are one work to the run: the series' key and the number, a
// TMDB or IMDb id, else the sort title and the year.
std::string import_work_key(const ImportWork& work);
// The same key for a work and the series it belongs to, whatever record carries them.
std::string import_work_key(const Work& work, const std::optional<Work>& series);

namespace rows {

// The medium of an edition when neither its row nor the settings name one.
inline constexpr std::string_view kFallbackMedium = "DVD";

// One scale per mapped column: 5, 10 or 100 for a "rating" column, from its largest plain number;
// 0 for the others.
std::vector<std::uint32_t> rating_scales(const std::vector<std::optional<SheetField>>& columns,
                                         const std::vector<std::vector<std::string>>& rows);

// One row's ImportRow; an unusable value becomes a note line and an InvalidValue. Fails only when
// the system gives no random bytes for the new ids.
Result<ImportRow> build_row(const std::vector<std::string>& headers, const ImportSettings& settings,
                            const std::vector<std::uint32_t>& scales, const std::vector<std::string>& cells,
                            std::uint32_t row);

// What takes the rows of an input one at a time, so that no reader holds them all.
using RowTaker = std::function<Result<void>(ImportRow)>;

// Every row of the table, in order, with its row number.
Result<std::vector<ImportRow>> rows_from_sheet(const sheet::SheetTable& table, const ImportSettings& settings);
// The same rows handed to `take` as each is built; the first failure of either ends the walk.
Result<void> each_sheet_row(const sheet::SheetTable& table, const ImportSettings& settings, const RowTaker& take);

// "Column A", "Column AB": the name of a column the header row does not reach.
std::string column_letter_name(std::size_t column);

// One new viewing per watched date; an empty text gives a viewing without a date.
Result<std::vector<Viewing>> viewings_from_dates(const std::vector<std::string>& dates);

} // namespace rows

namespace import {

// The title a problem shows for a row: a box set's label, else its first work's title, behind its
// series' title when it has one.
std::string row_title(const ImportRow& row);
// Trimmed and lower-cased, an empty text counting as absent.
bool texts_match(const std::optional<std::string>& a, const std::optional<std::string>& b);
// The paths of the errors (not the warnings) that validation finds in the row's works, their series,
// then its edition.
std::vector<std::string> error_paths(const ImportRow& row);
std::vector<std::string> error_paths(const Issues& issues);

// Each id found in the map replaced by its mapped id; order and count kept.
template <class Id>
std::vector<Id> remap_ids(const std::vector<Id>& ids, const std::unordered_map<Id, Id>& map) {
    std::vector<Id> out;
    out.reserve(ids.size());
    for (const auto& id : ids) {
        auto found = map.find(id);
        out.push_back(found == map.end() ? id : found->second);
    }
    return out;
}

inline constexpr std::string_view kLogTarget = "catalog_core::catalog::import";
// Logs "import stopped" with the row and the error, and hands the error back.
CatalogError log_stopped(std::uint32_t row, CatalogError error);

} // namespace import

} // namespace catalog_core
