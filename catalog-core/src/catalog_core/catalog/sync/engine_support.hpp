#pragma once
// Small pieces the lifecycle, the round's bookkeeping and the tidy share: one transaction around a
// step, and the reading of a signed decimal kept in the sync state.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog_core/db/database.hpp"

namespace catalog_core::sync::detail {

// Runs the body in one transaction ("BEGIN DEFERRED"); any failure, the commit's too, rolls it back.
template <class F>
auto in_transaction(db::Database& db, F&& body) -> decltype(body()) {
    TRY(db.exec("BEGIN DEFERRED"));
    auto done = body();
    if (done) {
        if (auto committed = db.exec("COMMIT"); !committed) done = fail(std::move(committed).error());
    }
    if (!done && db.in_transaction()) (void)db.exec("ROLLBACK");
    return done;
}

// Optional sign and digits within 64 bits, nothing else.
inline std::optional<std::int64_t> signed_decimal(std::string_view text) {
    std::int64_t n = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

} // namespace catalog_core::sync::detail
