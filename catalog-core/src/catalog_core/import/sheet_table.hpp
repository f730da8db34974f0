#pragma once
// SheetTable: a workbook sheet or CSV file read as header names and numbered data rows;
// SheetFormat: how the file was read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/error.hpp"

namespace catalog_core::sheet {

// Bounds of what an import reads into memory. A row of a million cells, or a sheet whose repeated
// cells would expand into billions, is refused instead of being materialised.
inline constexpr std::size_t kMaxColumns = 16384;
inline constexpr std::size_t kMaxCells = 25'000'000;
// The memory one table may take: each cell costs its text and its string, counted at every place
// it fills, however the file stores it once (a shared string, a repeated cell or row) and however
// it pads short rows. A collection of a hundred thousand copies in thirty columns takes about half.
inline constexpr std::uint64_t kMaxTableBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kCellBytes = sizeof(std::string);

// Byte counts that stop at the largest value instead of wrapping: past any bound they stay past it.
std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b);
std::uint64_t times_bytes(std::uint64_t a, std::uint64_t b);

// The bounds above for a table of `width` columns and `rows` rows whose cells hold `text_bytes` of
// text in all; checked on the counts, before anything is built.
Result<void> check_table_size(std::uint64_t width, std::uint64_t rows, std::uint64_t text_bytes);
// `import.unreadable` for cells that pass kMaxTableBytes.
CatalogError table_too_large();

struct SheetTable {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows; // each exactly as long as headers
    std::vector<std::uint32_t> row_numbers;     // 1-based CSV line or sheet row where each row starts

    bool operator==(const SheetTable&) const = default;
};

enum class SheetFormatKind : std::uint8_t { csv, workbook, dvd_profiler, letterboxd, editions };
std::string_view format_kind_text(SheetFormatKind kind);

struct SheetFormat {
    SheetFormatKind kind = SheetFormatKind::csv;
    std::optional<std::string> separator; // CSV only: the delimiter as one character
    std::optional<std::string> encoding;  // CSV only: "utf-8" or "windows-1252"
    std::vector<std::string> sheets;      // workbooks only, in workbook order
    std::optional<std::string> sheet;     // workbooks only: the sheet that was read

    bool operator==(const SheetFormat&) const = default;
};

struct NumberedRow {
    std::uint32_t number = 0;
    std::vector<std::string> cells;

    bool operator==(const NumberedRow&) const = default;
};

// First row as header names, the rest as data rows completed to the common width.
Result<SheetTable> header_names(std::vector<NumberedRow> rows);

// `import.unreadable` with its detail.
CatalogError unreadable(std::string detail);

} // namespace catalog_core::sheet
