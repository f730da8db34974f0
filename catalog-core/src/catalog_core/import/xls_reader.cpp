// Excel 97-2003 workbooks through FreeXL. FreeXL hands dates and times over as text and opens
// from a path only.
#include <freexl.h>

#include <charconv>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "catalog_core/import/workbook_reader.hpp"
#include "catalog_core/regular_file.hpp"

namespace catalog_core::sheet {

namespace {

// Codes that mean the same to a user share one text; a code without a case keeps its number in the
// message.
std::string freexl_message(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file does not exist or cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "not an xls workbook";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "read error, the file is truncated or damaged";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_BIFF_INVALID_SST: return "damaged shared strings";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER: return "text in an unsupported character set";
    case FREEXL_CRAFTED_FILE: return "a severely damaged workbook";
    default: return fmt::format("damaged xls workbook (FreeXL error {})", code);
    }
}

struct Closer {
    void operator()(const void* handle) const { freexl_close(handle); }
};

// "13:45:30" as a fraction of a day, so that it reads like a time cell of the other formats.
std::optional<double> time_of_day(std::string_view text) {
    // Parts that are not given stay 0, so "13:45" counts as 13:45:00. Reading into an unsigned
    // accepts digits only, and a sign or a space where a part should start gives none.
    unsigned parts[3] = {0, 0, 0};
    std::size_t n = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end && n < 3) {
        auto [next, ec] = std::from_chars(p, end, parts[n]);
        if (ec != std::errc()) return std::nullopt;
        ++n;
        p = next;
        if (p < end && *p == ':') ++p;
        else break;
    }
    // Hours and minutes are the least, and no other text may follow: "13" and "13:45 PM" both give
    // none.
    if (n < 2 || p != end) return std::nullopt;
    // "13:45:30" gives 49530 / 86400, about 0.5733.
    return (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]) / 86400.0;
}

// open must succeed before a sheet is read; open_xls sees to that. The FreeXL handle has one
// active worksheet at a time, so each read_sheet call replaces the selection of the one before.
class XlsReader final : public WorkbookReader {
public:
    Result<void> open(const std::filesystem::path& path) {
        // FreeXL opens by name and would wait on a FIFO: it is given the file already opened and
        // checked, by its descriptor's name.
        const auto fd = TRY(files::open_regular(path));
        // This name holds only while `fd` is open, which is why `fd` lives to the end of the
        // method.
        const std::string opened = fmt::format("/proc/self/fd/{}", fd.get());
        const void* handle = nullptr;
        int rc = freexl_open(opened.c_str(), &handle);
        // Owned before the code is checked, so that a handle FreeXL has set is closed on the
        // failure path too.
        handle_.reset(handle);
        if (rc != FREEXL_OK) return fail(unreadable(freexl_message(rc)));
        unsigned int count = 0;
        // A workbook whose count cannot be had is left with no names, and read_from then refuses
        // it with "no sheet".
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            // The list ends here instead of skipping the sheet: positions in names_ are the
            // indexes that read_sheet passes back to FreeXL, and a gap would shift the later ones.
            if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK) break;
            names_.emplace_back(name ? name : "");
        }
        return {};
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    Result<SheetGrid> read_sheet(std::size_t index) override {
        const void* handle = handle_.get();
        // The dimensions and cell values below refer to the active worksheet, so this call comes
        // first.
        int rc = freexl_select_active_worksheet(handle, static_cast<unsigned short>(index));
        if (rc != FREEXL_OK) return fail(unreadable(freexl_message(rc)));
        unsigned int rows = 0;
        unsigned short columns = 0;
        rc = freexl_worksheet_dimensions(handle, &rows, &columns);
        if (rc != FREEXL_OK) return fail(unreadable(freexl_message(rc)));
        SheetGrid grid;
        // FreeXL hands every cell of one shared string the same text, which is held once.
        std::unordered_map<const char*, std::optional<std::size_t>> held_shared;
        for (unsigned int r = 0; r < rows; ++r) {
            RowBuilder cells;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                rc = freexl_get_cell_value(handle, r, c, &value);
                if (rc != FREEXL_OK) return fail(unreadable(freexl_message(rc)));
                std::optional<std::size_t> text;
                if (value.type == FREEXL_CELL_SST_TEXT && value.value.text_value) {
                    auto [shared, fresh] = held_shared.try_emplace(value.value.text_value);
                    // The entry exists even when the text is empty, so `fresh` is true once per
                    // string, and its cells are converted and charged to the budget once.
                    if (fresh) shared->second = TRY(grid.hold(cell_text(raw_cell(value))));
                    text = shared->second;
                } else {
                    text = TRY(grid.hold(cell_text(raw_cell(value))));
                }
                // An empty text gives no index and no run. A row without runs is left out below,
                // but `r` is the real position, so the rows that are kept have their true numbers.
                if (text) cells.add(c, 1, *text);
            }
            if (!cells.empty()) grid.rows.push_back({r, 1, cells.take()});
        }
        return grid;
    }

private:
    // FreeXL has already counted dates in the workbook's own date system.
    static Cell raw_cell(const FreeXL_CellValue& value) {
        Cell cell;
        switch (value.type) {
        case FREEXL_CELL_INT:
            cell.kind = Cell::Kind::integer;
            cell.integer = value.value.int_value;
            break;
        case FREEXL_CELL_DOUBLE:
            cell.kind = Cell::Kind::number;
            cell.number = value.value.double_value;
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            cell.kind = Cell::Kind::text;
            cell.text = value.value.text_value ? value.value.text_value : "";
            break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
            cell.kind = Cell::Kind::iso_date_time;
            cell.text = value.value.text_value ? value.value.text_value : "";
            break;
        case FREEXL_CELL_TIME: {
            std::string_view text = value.value.text_value ? value.value.text_value : "";
            // A time that time_of_day cannot read stays as the text FreeXL gave, so the cell is
            // not lost.
            if (auto day = time_of_day(text)) {
                cell.kind = Cell::Kind::date_time;
                cell.number = *day;
            } else {
                cell.kind = Cell::Kind::text;
                cell.text = std::string(text);
            }
            break;
        }
        default: cell.kind = Cell::Kind::empty; break;
        }
        return cell;
    }

    // unique_ptr runs its deleter only for a non-null handle, so a reader that was never opened
    // closes nothing.
    std::unique_ptr<const void, Closer> handle_;
    std::vector<std::string> names_;
};

} // namespace

// When open fails, TRY returns its error and the half-built reader is destroyed, which closes its
// handle.
Result<std::unique_ptr<WorkbookReader>> open_xls(const std::filesystem::path& path) {
    auto reader = std::make_unique<XlsReader>();
    TRY(reader->open(path));
    return std::unique_ptr<WorkbookReader>(std::move(reader));
}

} // namespace catalog_core::sheet
