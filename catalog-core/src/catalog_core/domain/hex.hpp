#pragma once
// The lower-case hexadecimal text of bytes, as digests are written everywhere.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace catalog_core {

// Appends two lower-case hexadecimal digits per byte, high nibble first.
void hex_lower(std::span<const unsigned char> bytes, std::string& text);
void hex_lower(std::span<const std::byte> bytes, std::string& text);
void hex_lower(std::string_view bytes, std::string& text);

} // namespace catalog_core
