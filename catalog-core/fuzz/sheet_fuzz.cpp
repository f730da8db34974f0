// One input drives one reader: the first byte picks CSV text, an xlsx or ods file, or the XML that
// goes into one. Mutated zip bytes rarely survive the archive's checksums, so the XML forms are
// zipped here and reach the sheet readers' counts and texts directly.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/import/csv.hpp"
#include "catalog_core/import/text_decode.hpp"
#include "catalog_core/import/workbook.hpp"

using namespace catalog_core::sheet;

namespace {

// Parts stored without compression into a zip in memory; empty when libzip refuses.
std::string stored_zip(const std::vector<std::pair<const char*, std::string_view>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return {};
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        return {};
    }
    for (const auto& [name, content] : parts) {
        zip_source_t* s = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!s) continue;
        auto index = zip_file_add(archive, name, s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    std::string bytes;
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        auto size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

constexpr std::string_view kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
constexpr std::string_view kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0: (void)read_csv_bytes(std::move(bytes)); break;
    case 1: (void)read_workbook_bytes(bytes, WorkbookType::xlsx, std::nullopt); break;
    case 2: (void)read_workbook_bytes(bytes, WorkbookType::ods, std::nullopt); break;
    case 3: (void)read_workbook_bytes(stored_zip({{"content.xml", bytes}}), WorkbookType::ods, std::nullopt); break;
    default: {
        // The sheet, a NUL byte, then the shared strings.
        std::string_view rest = bytes;
        auto nul = rest.find('\0');
        std::string_view sheet = rest.substr(0, nul);
        std::string_view strings = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        auto zip = stored_zip({{"xl/workbook.xml", kWorkbook},
                               {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                               {"xl/worksheets/sheet1.xml", sheet},
                               {"xl/sharedStrings.xml", strings}});
        (void)read_workbook_bytes(zip, WorkbookType::xlsx, std::nullopt);
        break;
    }
    }
    return 0;
}
