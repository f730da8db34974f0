// A review's HTML as text. Tags and entities are cut at ASCII characters only, so well-formed UTF-8
// must stay well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/import/letterboxd.hpp"
#include "catalog_core/text/unicode.hpp"

using namespace catalog_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    auto text = letterboxd::review_text(html);
    auto decoded = letterboxd::decode_entities(html);
    if (text::is_valid_utf8(html) && (!text::is_valid_utf8(text) || !text::is_valid_utf8(decoded))) std::abort();
    return 0;
}
