#pragma once
// The SQL texts of the migrations; entry N - 1 produces schema version N.
#include <array>
#include <cstddef>
#include <string_view>

namespace catalog_core::db {

inline constexpr std::size_t kMigrationCount = 45;

extern const std::array<std::string_view, kMigrationCount> kMigrationSql;

} // namespace catalog_core::db
