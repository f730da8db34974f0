/*
 * Turns an opened file, or a zip held in memory, into a table with its format. read_workbook looks
 * at the first bytes and at the name, picks the zip, xls or CSV path, and hands both workbook
 * kinds to read_from through the common WorkbookReader interface. read_from chooses a sheet and
 * gets it as a sparse SheetGrid; table_rows measures that grid against the table limits before it
 * expands the runs into full rows, and header_names makes the table from them. SheetGrid::hold and
 * RowBuilder serve the readers that fill the grid.
 */
#include "catalog_core/import/workbook.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "catalog_core/import/csv.hpp"
#include "catalog_core/import/file_bytes.hpp"
#include "catalog_core/import/workbook_reader.hpp"
#include "catalog_core/import/zip_reader.hpp"
#include "catalog_core/regular_file.hpp"

namespace catalog_core::sheet {

namespace {

std::string lower_ascii(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A requested name picks the first sheet that equals it exactly, case included. Without a match
// the sheets are tried in order: with an empty first sheet and a filled second one, `chosen`
// becomes 1.
Result<std::pair<SheetTable, SheetFormat>> read_from(WorkbookReader& reader, const std::optional<std::string>& requested) {
    const auto& names = reader.sheet_names();
    if (names.empty()) return fail(unreadable("no sheet"));

    std::optional<std::size_t> chosen;
    std::optional<SheetGrid> grid;
    if (requested) {
        auto found = std::find(names.begin(), names.end(), *requested);
        if (found != names.end()) chosen = static_cast<std::size_t>(found - names.begin());
    }
    if (!chosen) {
        // A name that no sheet has is no error: the first sheet that holds anything is read.
        for (std::size_t i = 0; i < names.size() && !chosen; ++i) {
            auto candidate = reader.read_sheet(i);
            // A sheet that fails to read is passed over here like an empty one, so one damaged
            // sheet does not hide a later good one.
            if (candidate && !candidate->empty()) {
                chosen = i;
                grid = std::move(*candidate);
            }
        }
        // No sheet held anything. Sheet 0 is read again below, so that its own error, if it has
        // one, reaches the caller.
        if (!chosen) chosen = 0;
    }
    if (!grid) grid = TRY(reader.read_sheet(*chosen));

    auto table = TRY(header_names(TRY(table_rows(std::move(*grid)))));
    SheetFormat format;
    format.kind = SheetFormatKind::workbook;
    format.sheets = names;
    format.sheet = names[*chosen];
    return std::pair{std::move(table), std::move(format)};
}

constexpr std::string_view kXlsbRefusal = "binary workbooks (xlsb) are not read; save the file as xlsx";
// The compound file of Excel 97-2003 workbooks.
constexpr std::string_view kCompoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// A local file header, or the end record of an empty archive.
bool is_zip(std::string_view head) { return head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06"); }

Result<std::unique_ptr<WorkbookReader>> open_zipped(ZipArchive archive, WorkbookType type) {
    if (type == WorkbookType::ods) return open_ods(std::move(archive));
    return open_xlsx(std::move(archive));
}

} // namespace

Result<WorkbookType> zipped_type(const ZipArchive& archive, std::optional<WorkbookType> named) {
    // Tested first, because a binary workbook carries [Content_Types].xml as well and would pass
    // for an xlsx on the next line.
    if (archive.has("xl/workbook.bin")) return fail(unreadable(std::string(kXlsbRefusal)));
    if (archive.has("xl/workbook.xml") || archive.has("[Content_Types].xml")) return WorkbookType::xlsx;
    if (archive.has("content.xml") || archive.has("mimetype")) return WorkbookType::ods;
    // The program's own archives, given to the import page by mistake.
    if (archive.has("library.json")) return fail(CatalogError::plain(ErrorKind::LibraryExport));
    if (archive.has("manifest.json") && archive.has("catalog.db"))
        return fail(CatalogError::with_text(ErrorKind::InvalidBackup, "a library backup, restored from the settings"));
    // None of the known parts is there. A name of xlsx or ods still leads to that reader; a zip
    // named .xls is an unknown format.
    if (named == WorkbookType::xlsx || named == WorkbookType::ods) return *named;
    return fail(CatalogError::plain(ErrorKind::UnknownImport));
}

Result<std::optional<std::size_t>> SheetGrid::hold(std::string text) {
    if (text.empty()) return std::nullopt;
    // Each text is charged kCellBytes on top of its length, so many tiny texts use up the budget
    // too. A refused text leaves the grid unchanged.
    std::uint64_t cost = add_bytes(text.size(), kCellBytes);
    if (cost > bytes_left()) return fail(table_too_large());
    held_bytes += cost;
    texts.push_back(std::move(text));
    return std::optional<std::size_t>(texts.size() - 1);
}

void RowBuilder::add(std::uint64_t column, std::uint64_t repeat, std::size_t text) {
    // A run of no cells is dropped: table_rows computes column + repeat - 1 and counts on at least
    // one.
    if (repeat == 0) return;
    if (!cells_.empty() && column < cells_.back().column) sorted_ = false;
    cells_.push_back({column, repeat, text});
}

std::vector<CellRun> RowBuilder::take() {
    if (!sorted_) {
        // Stable, so that of two cells given for one column the later added stays behind the
        // earlier and wins when table_rows writes them in order.
        std::stable_sort(cells_.begin(), cells_.end(), [](const CellRun& a, const CellRun& b) { return a.column < b.column; });
    }
    sorted_ = true;
    return std::move(cells_);
}

Result<std::vector<NumberedRow>> table_rows(SheetGrid grid) {
    std::vector<NumberedRow> out;
    if (grid.rows.empty()) return out;
    std::uint64_t first = UINT64_MAX;
    std::uint64_t last = 0;
    std::uint64_t rows = 0;
    std::uint64_t text_bytes = 0;
    // `places` counts the cells of the finished table that show each text: a run of 3 cells in a
    // row repeated 2 times adds 6.
    std::vector<std::uint64_t> places(grid.texts.size(), 0);
    for (const auto& row : grid.rows) {
        std::uint64_t row_bytes = 0;
        for (const auto& cell : row.cells) {
            first = std::min(first, cell.column);
            last = std::max(last, cell.column + cell.repeat - 1);
            row_bytes = add_bytes(row_bytes, times_bytes(cell.repeat, grid.texts[cell.text].size()));
            places[cell.text] = add_bytes(places[cell.text], times_bytes(cell.repeat, row.repeat));
        }
        rows = add_bytes(rows, row.repeat);
        text_bytes = add_bytes(text_bytes, times_bytes(row.repeat, row_bytes));
    }
    // Bounds checked on the counts, before anything repeated or shared is expanded.
    TRY(check_table_size(last - first + 1, rows, text_bytes));
    // With text in columns 2 and 4 only, first is 2, last is 4 and the width is 3; the empty
    // column between them stays.
    auto width = static_cast<std::size_t>(last - first + 1);

    out.reserve(static_cast<std::size_t>(rows));
    for (const auto& row : grid.rows) {
        std::vector<std::string> cells(width);
        for (const auto& cell : row.cells) {
            auto& text = grid.texts[cell.text];
            for (std::uint64_t i = 0; i < cell.repeat; ++i) {
                auto& place = cells[static_cast<std::size_t>(cell.column - first + i)];
                // A text shown in one place only is moved, so the grid and the table never both hold it.
                if (places[cell.text] == 1) place = std::move(text);
                else place = text;
            }
        }
        // Row numbers are 1-based: a run of 3 rows from row 5 gives 6, 7 and 8. All but the last
        // are copies, and the last takes the cells themselves.
        for (std::uint64_t i = 0; i + 1 < row.repeat; ++i) {
            out.push_back({static_cast<std::uint32_t>(row.row + i + 1), cells});
        }
        out.push_back({static_cast<std::uint32_t>(row.row + row.repeat), std::move(cells)});
    }
    return out;
}

std::optional<WorkbookType> workbook_type(const std::filesystem::path& path) {
    auto ext = lower_ascii(path.extension().string());
    if (ext == ".xlsx" || ext == ".xlsm") return WorkbookType::xlsx;
    if (ext == ".ods") return WorkbookType::ods;
    if (ext == ".xls") return WorkbookType::xls;
    if (ext == ".xlsb") return WorkbookType::xlsb;
    return std::nullopt;
}

Result<std::pair<SheetTable, SheetFormat>> read_workbook(const std::filesystem::path& path,
                                                         const std::optional<std::string>& sheet) {
    // The reader is chosen by what the file holds; the name only decides for a damaged workbook.
    auto fd = TRY(files::open_regular(path));
    TRY(files::size_within(fd.get(), path, kMaxSheetFileBytes));
    char head[8] = {};
    // pread leaves the file offset where it was, so the later full read of the same descriptor is
    // not shifted by this look.
    const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    if (got < 0) return fail(CatalogError::io_at(path, ErrorCause::io(errno)));
    const std::string_view signature(head, static_cast<std::size_t>(got));
    const auto named = workbook_type(path);
    if (named == WorkbookType::xlsb) return fail(unreadable(std::string(kXlsbRefusal)));
    const bool compound = signature.starts_with(kCompoundFile);
    // Content outranks the name: a compound file named .xlsx goes to the xls reader below, and a
    // zip named .xls is read as a zip.
    if (is_zip(signature) || (!compound && (named == WorkbookType::xlsx || named == WorkbookType::ods))) {
        auto archive = TRY(ZipArchive::open_descriptor(std::move(fd)));
        const auto type = TRY(zipped_type(archive, named));
        auto reader = TRY(open_zipped(std::move(archive), type));
        return read_from(*reader, sheet);
    }
    if (compound || named == WorkbookType::xls) {
        // open_xls opens the path itself, so this descriptor is closed first.
        fd = {};
        auto reader = TRY(open_xls(path));
        return read_from(*reader, sheet);
    }
    return read_csv_bytes(TRY(files::read_within(fd.get(), path, kMaxSheetFileBytes)));
}

Result<std::pair<SheetTable, SheetFormat>> read_workbook_bytes(std::string_view bytes, WorkbookType type,
                                                               const std::optional<std::string>& sheet) {
    if (type == WorkbookType::xls || type == WorkbookType::xlsb) return fail(unreadable("only zip-based workbooks are read from memory"));
    auto reader = TRY(open_zipped(TRY(ZipArchive::open_memory(bytes)), type));
    return read_from(*reader, sheet);
}

} // namespace catalog_core::sheet
