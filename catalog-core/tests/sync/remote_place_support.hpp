#pragma once
// What the tests of the places on a server share: the names they use, and the check of an
// operation's result against the error code a case expects.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/place_store.hpp"
#include "place_support.hpp"
#include "server_support.hpp"

namespace remote_place_support {

using namespace catalog_core::sync;
using namespace place_support;
using nlohmann::json;
using server_support::quick_agent;
using server_support::ScriptedServer;
using Strings = std::vector<std::string>;

// Succeeded when `code` is empty; else failed with that code.
inline void expect_code(const catalog_core::Result<void>& r, std::string_view code) {
    if (code.empty()) {
        EXPECT_TRUE(r) << r.error().message();
        return;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), code);
}

} // namespace remote_place_support
