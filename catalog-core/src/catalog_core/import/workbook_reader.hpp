#pragma once
// The spreadsheet readers behind sheet::read_workbook: xlsx/xlsm and ods (libzip + pugixml, our
// own), xls (FreeXL). Each lists its sheets and reads one sheet as a sparse grid of cell texts in
// which repeated rows and cells stay counts, never copies.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/error.hpp"
#include "catalog_core/import/sheet_table.hpp"
#include "catalog_core/text/cell_text.hpp"

namespace catalog_core::sheet {

// `repeat` equal, non-empty cell texts from `column` on (0-based); `text` indexes SheetGrid::texts.
struct CellRun {
    std::uint64_t column = 0;
    std::uint64_t repeat = 1;
    std::size_t text = 0;
};

// `repeat` equal rows from `row` on (0-based), each with at least one non-empty cell.
struct RowRun {
    std::uint64_t row = 0;
    std::uint64_t repeat = 1;
    std::vector<CellRun> cells; // ascending columns
};

// Rows in ascending order; rows without any text are left out. Each text is held once, however
// many cells show it, and the held texts never pass the table budget.
struct SheetGrid {
    std::vector<RowRun> rows;
    std::vector<std::string> texts;
    std::uint64_t held_bytes = 0;

    bool empty() const { return rows.empty(); }
    // The index of `text`, now held; none for an empty text, which no cell keeps. Refused once the
    // held texts alone would pass the table budget.
    Result<std::optional<std::size_t>> hold(std::string text);
    // How much text one more cell may still bring.
    std::uint64_t bytes_left() const { return held_bytes < kMaxTableBytes ? kMaxTableBytes - held_bytes : 0; }
};

class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    virtual const std::vector<std::string>& sheet_names() const = 0;
    virtual Result<SheetGrid> read_sheet(std::size_t index) = 0;
};

class ZipArchive;

Result<std::unique_ptr<WorkbookReader>> open_xlsx(ZipArchive archive);
Result<std::unique_ptr<WorkbookReader>> open_ods(ZipArchive archive);
Result<std::unique_ptr<WorkbookReader>> open_xls(const std::filesystem::path& path);

// The used range of a grid cut into numbered rows of its width; refuses grids whose expansion
// would pass the table bounds. The grid's texts are moved into their last cell.
Result<std::vector<NumberedRow>> table_rows(SheetGrid grid);

// Accumulates one row's cells into runs of held texts, merging nothing.
class RowBuilder {
public:
    void add(std::uint64_t column, std::uint64_t repeat, std::size_t text);
    bool empty() const { return cells_.empty(); }
    std::vector<CellRun> take();

private:
    std::vector<CellRun> cells_;
    bool sorted_ = true;
};

} // namespace catalog_core::sheet
