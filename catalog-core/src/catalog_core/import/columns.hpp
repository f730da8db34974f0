#pragma once
// Column guessing: the catalogue field that each column of a spreadsheet feeds, guessed from its
// header, and the date order that the date columns show.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/import/sheet_table.hpp"
#include "catalog_core/import/values.hpp"

namespace catalog_core {

// Declaration order is the order of the import page's field list.
enum class SheetField : std::uint8_t {
    title, originalTitle, sortTitle, year, kind, tmdbId, imdbId, genres, tags, category, runtime, overview,
    rating, watched, workNotes, medium, label, ean, publisher, country, releaseDate, purchaseDate, price,
    currency, store, location, packaging, slipcover, condition, copyNumber, discCount, region, status,
    lentTo, lentOn, editionNotes, notes,
};
inline constexpr std::size_t kSheetFieldCount = 37;

std::string_view sheet_field_name(SheetField field); // its JSON name, "originalTitle"
std::optional<SheetField> sheet_field_from_name(std::string_view name);

namespace sheet {

// One field or none per header, in header order; a field goes to its first column only, except
// `watched` and `notes`.
std::vector<std::optional<SheetField>> guess_columns(const std::vector<std::string>& headers);
std::optional<SheetField> guess_column_field(std::string_view header, std::vector<SheetField>& given);

// The date order that the table's date columns show: one order only, or none.
std::optional<values::DateOrder> guess_date_order(const SheetTable& table, const std::vector<std::optional<SheetField>>& fields);

} // namespace sheet

} // namespace catalog_core
