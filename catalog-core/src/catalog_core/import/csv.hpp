#pragma once
// Delimited text files: records with their line numbers, the choice of delimiter, and a whole CSV
// file read into a SheetTable.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/error.hpp"
#include "catalog_core/import/sheet_table.hpp"

namespace catalog_core::sheet {

struct CsvOptions {
    bool trim = true;           // cells trimmed of white space; false keeps them as written
    std::optional<char> escape; // makes the next character plain text, inside quotes and out
};

// Records split at `delimiter` with the double quote as quote character; cells trimmed (unless the
// options keep them), records whose cells are all empty dropped; reading stops once `limit` rows
// are kept.
Result<std::vector<NumberedRow>> read_csv(std::string_view text, char delimiter, std::optional<std::size_t> limit,
                                          const CsvOptions& options = {});

// ";", "," or tab, whichever splits the first 50 rows most consistently; "," when none does.
char choose_delimiter(std::string_view text);

// CSV text (already decoded) into a table and its format.
Result<std::pair<SheetTable, SheetFormat>> read_csv_text(std::string text, std::string encoding);
// The bytes of a CSV file decoded (decode_text) and read; bytes whose text is not plain text
// (is_plain_text) fail with `import.unreadable`.
Result<std::pair<SheetTable, SheetFormat>> read_csv_bytes(std::string bytes);
Result<std::pair<SheetTable, SheetFormat>> read_csv_file(const std::filesystem::path& path);

} // namespace catalog_core::sheet
