#pragma once
// library.json read with its works and editions cut out of the text in one pass and parsed and
// read on a few threads, the rest parsed as before. Only for plain text: anything unusual (a list
// given twice or not as an array of objects, a key with escapes, nesting past the limit, text that
// does not parse, a record that does not read) gives up, and the one-pass reading, which reads or
// refuses it as it always did, is the answer.
#include <istream>
#include <optional>

#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/export/export_json.hpp"

namespace catalog_core::export_json {

// One record of the works or the editions, upgraded and read as the document's reading reads it.
template <class T>
bool read_listed(nlohmann::json& value, void (*upgrade)(nlohmann::json&), T& record) {
    upgrade(value);
    json::DomSource src(value, json::ReadMode::Stored);
    return json::Codec<T>::read(src, record).has_value();
}

// The file the one-pass reading gives, or nullopt where that reading must decide. Reads `text` to
// its end, or as far as it got when it gives up.
std::optional<ExportFile> read_in_slices(std::istream& text);

} // namespace catalog_core::export_json
