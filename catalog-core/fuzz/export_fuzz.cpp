// Export documents from outside ("library.json", and the lists an edition package's document
// shares): parsed, upgraded and read as records, without faults whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog_core/export/export_json.hpp"
#include "catalog_core/export/upgrade.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ej = catalog_core::export_json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Within the bounds of a document from outside too: what is kept must still read.
    if (auto bounded = catalog_core::json::parse_bounded(text, catalog_core::json::ValueBounds::document(ej::is_document_key)))
        (void)ej::read_document(*bounded);
    auto value = catalog_core::json::parse_bounded(text);
    if (!value) return 0;
    auto lists = *value;
    if (auto file = ej::read_document(*value)) (void)ej::document_text(*file);
    catalog_core::exports::upgrade_editions_json(lists);
    catalog_core::exports::upgrade_works_json(lists);
    (void)catalog_core::json::read<catalog_core::exports::LibraryData>(lists, catalog_core::json::ReadMode::Stored);
    return 0;
}
