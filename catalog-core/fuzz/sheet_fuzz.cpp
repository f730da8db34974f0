// One input drives one reader: the first byte picks CSV text, xlsx or ods, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalog_core/import/csv.hpp"
#include "catalog_core/import/text_decode.hpp"
#include "catalog_core/import/workbook.hpp"

using namespace catalog_core::sheet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        auto decoded = decode_text(std::move(bytes));
        (void)read_csv_text(std::move(decoded.text), std::move(decoded.encoding));
        break;
    }
    case 1: (void)read_workbook_bytes(bytes, WorkbookType::xlsx, std::nullopt); break;
    default: (void)read_workbook_bytes(bytes, WorkbookType::ods, std::nullopt); break;
    }
    return 0;
}
