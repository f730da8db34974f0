#pragma once
// Small pieces the lifecycle, the round's bookkeeping, the change scan and the tidy share: one
// transaction around a step, the reading of a signed decimal kept in the sync state, and work over
// many units on a few threads.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <future>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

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

// Fewer items than this are not worth a thread.
constexpr std::size_t kSlicedFrom = 512;
constexpr std::size_t kHelpers = 3;

// `work` over the items, in slices on the calling thread and a few others when there are many (a
// slice whose thread cannot start is worked here); the first failure in item order is the result.
template <class T, class Work>
Result<void> in_slices(std::span<T> items, Work work) {
    if (items.size() < kSlicedFrom) return work(items);
    const std::size_t slice = (items.size() + kHelpers) / (kHelpers + 1);
    std::vector<std::future<Result<void>>> others;
    std::size_t at = slice;
    try {
        for (; at < items.size(); at += slice)
            others.push_back(std::async(std::launch::async, work, items.subspan(at, std::min(slice, items.size() - at))));
    } catch (const std::system_error&) {
    }
    auto mine = work(items.first(slice));
    for (auto& other : others)
        if (auto done = other.get(); !done && mine) mine = std::move(done);
    if (at < items.size() && mine) mine = work(items.subspan(at));
    return mine;
}

} // namespace catalog_core::sync::detail
