#pragma once
// The Excel workbook of the whole live catalogue: six sheets (works, editions, video, audio and
// subtitle tracks, files), each with a bold coloured header row frozen in view, a filter over its
// rows and fitted column widths. Built in memory after the catalogue lock is released, saved under
// the target's "xlsx.partial" name and renamed over the target once complete.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog_core/domain/reference.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/export/excel_options.hpp"
#include "catalog_core/export/library_data.hpp"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace catalog_core::excel {

// Excel's own limits, counted in UTF-16 units as Excel counts them.
inline constexpr std::size_t kMaxCellText = 32'767;
inline constexpr std::size_t kMaxSheetName = 31;
inline constexpr double kWideColumn = 60;

// Milliseconds since the Unix epoch, written as a UTC date cell.
struct Timestamp {
    std::int64_t ms = 0;
    bool operator==(const Timestamp&) const = default;
};
// An empty cell is not written at all.
using ExcelCell = std::variant<std::monostate, std::string, double, Timestamp>;

// The formats every sheet shares, made once per workbook.
struct Formats {
    lxw_format* header = nullptr;
    lxw_format* date = nullptr;
    lxw_format* number = nullptr;
};

// One sheet being written.
struct SheetWriter {
    lxw_worksheet* sheet = nullptr;
    Formats formats;
    std::string name;
    std::uint32_t rows = 0;
    std::uint16_t columns = 0;
    std::vector<std::size_t> widths; // the largest display length seen per column
};

// The label with every character of []:*?/\ dropped, cut after 31 Unicode scalar values.
std::string sheet_name(std::string_view label);
// The target with its last extension replaced by "xlsx.partial" (added when there is none).
std::filesystem::path partial_path(const std::filesystem::path& target);
// The fitted width of a column whose longest text is `length` characters long.
double fitted_width(std::size_t length);

// Excel's UTF-16 length of UTF-8 text.
std::size_t utf16_length(std::string_view text);

Result<SheetWriter> add_sheet(lxw_workbook* workbook, const Formats& formats, const ExcelOptions& options,
                              ExcelLabel sheet, std::span<const ExcelLabel> headers,
                              std::vector<std::string>& names_so_far);
Result<void> write_row(SheetWriter& writer, std::span<const ExcelCell> cells);
// Wide columns counted from 1.
Result<void> finish_sheet(SheetWriter& writer, std::span<const std::uint16_t> wide_columns);

// Writes the workbook of `data` to `target`, replacing a file there; on failure no workbook and no
// temporary file remain.
Result<void> export_excel(const exports::LibraryData& data, const std::vector<Language>& languages,
                          const ExcelOptions& options, const std::filesystem::path& target);

} // namespace catalog_core::excel
