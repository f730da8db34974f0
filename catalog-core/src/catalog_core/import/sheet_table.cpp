/*
 * Turns numbered rows into a table of headers and equally wide data rows. header_names first
 * measures the widest row and the total text, then check_table_size weighs the padded size against
 * the limits, and only after that are cells moved or padded. The byte arithmetic saturates, so an
 * oversized product fails the limit test instead of wrapping to a small number.
 */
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
    // Reached only when `kind` holds a value outside the enumerators.
    return "csv";
}

CatalogError unreadable(std::string detail) { return CatalogError::with_text(ErrorKind::InvalidSheet, std::move(detail)); }

std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::uint64_t times_bytes(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

CatalogError table_too_large() { return unreadable(fmt::format("the cells would take more than {} MiB", kMaxTableBytes >> 20)); }

Result<void> check_table_size(std::uint64_t width, std::uint64_t rows, std::uint64_t text_bytes) {
    if (width > kMaxColumns) return fail(unreadable(fmt::format("more than {} columns", kMaxColumns)));
    std::uint64_t cells = times_bytes(width, rows);
    if (cells > kMaxCells) return fail(unreadable(fmt::format("more than {} cells", kMaxCells)));
    // Empty cells count too: if a std::string takes 32 bytes, 8,388,608 cells fill the 256 MiB
    // before any text is added.
    if (add_bytes(times_bytes(cells, kCellBytes), text_bytes) > kMaxTableBytes) return fail(table_too_large());
    return {};
}

Result<SheetTable> header_names(std::vector<NumberedRow> rows) {
    if (rows.empty()) return fail(unreadable("no header row"));
    std::size_t width = 0;
    std::uint64_t text_bytes = 0;
    for (const auto& row : rows) {
        width = std::max(width, row.cells.size());
        for (const auto& cell : row.cells) text_bytes += cell.size();
    }
    // Short rows are padded to the widest one, so a single wide row multiplies the whole table.
    TRY(check_table_size(width, rows.size(), text_bytes));

    SheetTable table;
    table.headers = std::move(rows.front().cells);
    table.headers.resize(width);
    for (std::size_t i = 0; i < width; ++i) {
        // Covers blank names and padded ones alike: an empty third header becomes "Column 3".
        if (table.headers[i].empty()) table.headers[i] = fmt::format("Column {}", i + 1);
    }
    table.rows.reserve(rows.size() - 1);
    table.row_numbers.reserve(rows.size() - 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Only ever lengthens a row, because `width` is the maximum over all rows.
        rows[i].cells.resize(width);
        table.rows.push_back(std::move(rows[i].cells));
        // Pushed together with the row, so both vectors share one index.
        table.row_numbers.push_back(rows[i].number);
    }
    return table;
}

} // namespace catalog_core::sheet
