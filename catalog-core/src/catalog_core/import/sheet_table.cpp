#include "catalog_core/import/sheet_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace catalog_core::sheet {

std::string_view format_kind_text(SheetFormatKind kind) {
    switch (kind) {
    case SheetFormatKind::csv: return "csv";
    case SheetFormatKind::workbook: return "workbook";
    case SheetFormatKind::dvd_profiler: return "dvd_profiler";
    case SheetFormatKind::letterboxd: return "letterboxd";
    case SheetFormatKind::editions: return "editions";
    }
    return "csv";
}

CatalogError unreadable(std::string detail) { return CatalogError::with_text(ErrorKind::InvalidSheet, std::move(detail)); }

Result<SheetTable> header_names(std::vector<NumberedRow> rows) {
    if (rows.empty()) return fail(unreadable("no header row"));
    std::size_t width = rows.front().cells.size();
    for (std::size_t i = 1; i < rows.size(); ++i) width = std::max(width, rows[i].cells.size());
    // Short rows are padded to the widest one, so a single wide row multiplies the whole table.
    if (width > kMaxColumns) return fail(unreadable(fmt::format("more than {} columns", kMaxColumns)));
    if (width * rows.size() > kMaxCells) return fail(unreadable(fmt::format("more than {} cells", kMaxCells)));

    SheetTable table;
    table.headers = std::move(rows.front().cells);
    table.headers.resize(width);
    for (std::size_t i = 0; i < width; ++i) {
        if (table.headers[i].empty()) table.headers[i] = fmt::format("Column {}", i + 1);
    }
    table.rows.reserve(rows.size() - 1);
    table.row_numbers.reserve(rows.size() - 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        rows[i].cells.resize(width);
        table.rows.push_back(std::move(rows[i].cells));
        table.row_numbers.push_back(rows[i].number);
    }
    return table;
}

} // namespace catalog_core::sheet
