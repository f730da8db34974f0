#include "catalog_core/domain/hex.hpp"

namespace catalog_core {

void hex_lower(std::span<const unsigned char> bytes, std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    text.reserve(text.size() + bytes.size() * 2);
    for (unsigned char b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xf]);
    }
}

} // namespace catalog_core
