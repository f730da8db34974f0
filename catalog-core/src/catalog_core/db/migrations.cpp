#include "catalog_core/db/migrations.hpp"

#include <array>

#include <fmt/format.h>

#include "catalog_core/db/change_tracking.hpp"
#include "catalog_core/db/give_way.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/migration_sql.hpp"
#include "catalog_core/db/value_counts.hpp"

namespace catalog_core::db {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Built at first use: the SQL texts live in another translation unit.
const std::array<Migration, kMigrationCount>& table() {
    static const std::array<Migration, kMigrationCount> list = [] {
        std::array<Migration, kMigrationCount> out{};
        for (std::uint32_t n = 1; n <= kMigrationCount; ++n) out[n - 1] = Migration{n, kMigrationSql[n - 1], nullptr, false};
        out[2].data_step = &m0003_backfill;
        out[24].data_step = &m0025_edition_form;
        // dropping the old edition table with foreign keys on would delete every row that refers to it
        out[25].foreign_keys_off = true;
        out[31].data_step = &m0032_releases;
        return out;
    }();
    return list;
}

Result<std::uint32_t> count_broken_references(Database& db) {
    auto count = TRY(query_one(db, "SELECT count(*) FROM pragma_foreign_key_check", {}, uint32_at_0));
    return count.value_or(0);
}

} // namespace

static_assert(kMigrationCount == kSchemaVersion, "one migration per schema version");

std::span<const Migration> migrations() { return table(); }

Result<std::uint32_t> schema_version(Database& db) {
    auto version = TRY(query_one(db, "PRAGMA user_version", {}, uint32_at_0));
    if (!version) return fail(binding_error("Query returned no rows"));
    return *version;
}

Result<void> apply_migration(Database& db, const Migration& m) {
    if (m.foreign_keys_off) TRY(db.exec("PRAGMA foreign_keys = OFF"));

    auto body = [&]() -> Result<void> {
        TRY(db.exec("BEGIN DEFERRED"));
        TRY(db.exec(m.sql));
        if (m.data_step) TRY(m.data_step(db));
        if (m.foreign_keys_off) {
            std::uint32_t broken = TRY(count_broken_references(db));
            if (broken > 0) return fail(CatalogError::broken_migration(m.number, broken));
        }
        // formatted from the number in code: pragmas take no parameters
        TRY(db.exec(fmt::format("PRAGMA user_version = {}", m.number)));
        TRY(db.exec("COMMIT"));
        return {};
    };
    auto result = body();
    if (!result && db.in_transaction()) (void)db.exec("ROLLBACK");

    if (m.foreign_keys_off) TRY(db.exec("PRAGMA foreign_keys = ON"));
    if (!result) return result;
    log::info("applied database migration", {{"version", m.number}});
    return {};
}

Result<void> migrate_to(Database& db, std::uint32_t target) {
    std::uint32_t version = TRY(schema_version(db));
    if (version > kSchemaVersion) return fail(CatalogError::schema_too_new(version, kSchemaVersion));
    for (const auto& m : migrations()) {
        if (m.number <= version || m.number > target) continue;
        TRY(apply_migration(db, m));
    }
    return {};
}

Result<void> migrate(Database& db) {
    TRY(db.exec("PRAGMA foreign_keys = ON"));
    db.set_cache_capacity(Database::kDefaultCacheCapacity);
    // a compaction running on another connection gives way to this one's writes
    TRY(wait_when_busy(db, kBusyTimeoutMs));
    // The counts' triggers name tables a migration may rebuild: left out while they run, then made
    // again and counted.
    if (TRY(schema_version(db)) < kSchemaVersion) TRY(value_counts::pause(db));
    TRY(migrate_to(db, kSchemaVersion));
    TRY(install_change_tracking(db));
    return value_counts::install(db);
}

} // namespace catalog_core::db
