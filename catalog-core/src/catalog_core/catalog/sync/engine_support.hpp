#pragma once
// Small pieces the lifecycle, the round's bookkeeping and the tidy share: one transaction around a
// step, and the reading of a signed decimal kept in the sync state.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/database.hpp"

namespace catalog_core::sync::detail {

// One transaction around a step: the catalogue's own.
using facade::in_transaction;

// Optional sign and digits within 64 bits, nothing else.
inline std::optional<std::int64_t> signed_decimal(std::string_view text) {
    std::int64_t n = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

} // namespace catalog_core::sync::detail
