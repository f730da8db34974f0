/*
 * Lets place tests work in plain strings by converting to and from the store's bytes, and turns a
 * store error into a test failure.
 */
#pragma once
// Bytes and texts for the place tests.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/place_store.hpp"

namespace place_support {

using catalog_core::sync::Bytes;

inline Bytes bytes_of(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(p, p + text.size());
}

inline std::string text_of(const Bytes& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

// The whole text stored at the key, or "<none>".
inline std::string read(catalog_core::sync::PlaceStore& store, std::string_view key) {
    auto got = store.get(key);
    EXPECT_TRUE(got) << key << ": " << got.error().message();
    // A failed get ends here too, already recorded by EXPECT_TRUE; an empty result gives the same
    // text without a failure.
    if (!got || !*got) return "<none>";
    return text_of(**got);
}

inline void write(catalog_core::sync::PlaceStore& store, std::string_view key, std::string_view text) {
    auto r = store.put(key, bytes_of(text));
    // ASSERT_TRUE returns from this helper only, so the calling test runs on after a failed put.
    ASSERT_TRUE(r) << key << ": " << r.error().message();
}

inline std::vector<std::string> names(catalog_core::Result<std::vector<std::string>> r) {
    EXPECT_TRUE(r) << r.error().message();
    // After an error the caller still gets a usable, empty list.
    return r ? *r : std::vector<std::string>{};
}

} // namespace place_support
