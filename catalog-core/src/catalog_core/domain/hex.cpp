/*
 * Appends two lower-case digits per byte, high half first, and keeps what the string already
 * holds. The other two overloads view their input as unsigned bytes and call the first.
 */
#include "catalog_core/domain/hex.hpp"

namespace catalog_core {

void hex_lower(std::span<const unsigned char> bytes, std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    text.reserve(text.size() + bytes.size() * 2);
    for (unsigned char b : bytes) {
        // Byte 0x4f gives index 4, then 15: "4f".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xf]);
    }
}

void hex_lower(std::span<const std::byte> bytes, std::string& text) {
    hex_lower(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), text);
}

void hex_lower(std::string_view bytes, std::string& text) {
    hex_lower(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), text);
}

} // namespace catalog_core
