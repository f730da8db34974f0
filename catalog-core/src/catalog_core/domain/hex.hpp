#pragma once
// Lower-case hexadecimal text of bytes, two digits a byte.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace catalog_core {

void hex_lower(std::span<const std::byte> bytes, std::string& out);
void hex_lower(std::string_view bytes, std::string& out);

} // namespace catalog_core
