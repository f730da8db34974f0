#pragma once
// sheet::read_workbook: a workbook (xlsx, xlsm, xlsb, xls, ods) or a delimited text file read into
// a SheetTable, with the SheetFormat that says how it was read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "catalog_core/error.hpp"
#include "catalog_core/import/sheet_table.hpp"

namespace catalog_core::sheet {

enum class WorkbookType : std::uint8_t { xlsx, ods, xls, xlsb };

// The workbook reader that a file name's extension selects; none for the CSV reader.
std::optional<WorkbookType> workbook_type(const std::filesystem::path& path);

class ZipArchive;
// What a zip holds, told by its parts: an xlsx or ods workbook, whatever the name. A zip of the
// program's own (an export, a backup) fails with the error that names it; any other one is read as
// the workbook its name says, else fails with `import.unknown_format`.
Result<WorkbookType> zipped_type(const ZipArchive& archive, std::optional<WorkbookType> named);

// The file read by its content: a zip as the workbook zipped_type finds, a compound file as an xls
// workbook, anything else as CSV text. A file named as a workbook is read as one, so a damaged
// workbook fails with `import.unreadable`.
Result<std::pair<SheetTable, SheetFormat>> read_workbook(const std::filesystem::path& path,
                                                         const std::optional<std::string>& sheet);

// A zip-based workbook held in memory (the fuzz target reads through this).
Result<std::pair<SheetTable, SheetFormat>> read_workbook_bytes(std::string_view bytes, WorkbookType type,
                                                               const std::optional<std::string>& sheet);

} // namespace catalog_core::sheet
