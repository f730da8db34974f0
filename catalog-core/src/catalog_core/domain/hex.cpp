#include "catalog_core/domain/hex.hpp"

namespace catalog_core {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}

void hex_lower(std::span<const std::byte> bytes, std::string& out) {
    out.reserve(out.size() + bytes.size() * 2);
    for (auto b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        out += kDigits[v >> 4];
        out += kDigits[v & 0x0F];
    }
}

void hex_lower(std::string_view bytes, std::string& out) {
    hex_lower(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())), out);
}

} // namespace catalog_core
