#pragma once
// For the repository tests that write their rows by hand in SQL: a fixed identifier per number, so
// that scripts can name rows and tests can read the ids back, and a migrated in-memory library.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/open.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace sql_fixture {

// The migrations log a line each; keep test output to failures.
inline const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

using Rows = std::vector<std::string>;

// 01900000-0000-7000-8000-0000000000NN
inline std::string id(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "01900000-0000-7000-8000-%012d", n);
    return buf;
}

template <class Id = catalog_core::Uuid>
Id typed(int n) {
    return Id(*catalog_core::Uuid::try_parse(id(n)));
}

// A migrated in-memory library; `sql` runs a script on it and fails the test when the script fails.
struct MemoryLibrary : ::testing::Test {
    catalog_core::db::Database db = std::move(*catalog_core::db::open_memory());

    void sql(const std::string& script) {
        auto r = db.exec(script);
        ASSERT_TRUE(r) << r.error().message() << "\n" << script;
    }
};

} // namespace sql_fixture
