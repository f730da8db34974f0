/*
 * Stores and reads the import snapshot payloads as plain text, one row per work and provider.
 */
#include "catalog_core/db/import_snapshot_repo.hpp"

namespace catalog_core::db::import_repo {

Result<void> save_payload(Database& db, const WorkId& work, std::string_view provider, std::string_view payload,
                          std::int64_t fetched_at) {
    // The upsert relies on a unique key over (work_id, provider): a second save for the same pair
    // overwrites the time and payload, so the earlier payload is gone.
    auto statement = TRY(db.prepare("INSERT INTO import_snapshot (work_id, provider, fetched_at, payload)"
                                    " VALUES (?1, ?2, ?3, ?4)"
                                    " ON CONFLICT (work_id, provider) DO UPDATE SET fetched_at = excluded.fetched_at,"
                                    " payload = excluded.payload"));
    return statement.execute({work, provider, fetched_at, payload});
}

Result<std::optional<std::string>> load_payload(Database& db, const WorkId& work, std::string_view provider) {
    // No matching row gives an empty optional, not an error.
    return query_one(db, "SELECT payload FROM import_snapshot WHERE work_id = ?1 AND provider = ?2", {work, provider},
                     text_at_0);
}

} // namespace catalog_core::db::import_repo
