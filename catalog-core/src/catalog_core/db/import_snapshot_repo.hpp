#pragma once
// Import snapshots: the record a metadata source delivered for a work, one per work and source, kept
// as the base of the next three-way merge from that source. The payload is the record's compact JSON;
// a payload that no longer reads is no snapshot. Runs inside the caller's savepoint.
//
// The record type is the caller's: it names its source in a member `source`, writes itself through
// json::to_compact, and reads its stored form back with `R::from_stored_json(text)`, whose result
// tests true on success and gives the record by `*`.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::db::import_repo {

template <class R>
concept SourceRecord = requires(const R& record, std::string_view text) {
    { record.source } -> std::convertible_to<std::string_view>;
    { json::to_compact(record) } -> std::same_as<std::string>;
    { static_cast<bool>(R::from_stored_json(text)) };
    { *R::from_stored_json(text) } -> std::convertible_to<R>;
};

// One snapshot of a work as the export carries it.
template <class R>
struct WorkSnapshot {
    WorkId work_id;
    std::int64_t fetched_at = 0;
    R work;
};

// Inserts the row of (work, provider), or replaces its time and payload.
Result<void> save_payload(Database& db, const WorkId& work, std::string_view provider, std::string_view payload,
                          std::int64_t fetched_at);
// The stored payload text of (work, provider), compared byte for byte.
Result<std::optional<std::string>> load_payload(Database& db, const WorkId& work, std::string_view provider);

// The snapshot lands under the source the record itself names.
template <SourceRecord R>
Result<void> save_snapshot(Database& db, const WorkId& work, const R& record, std::int64_t fetched_at) {
    return save_payload(db, work, record.source, json::to_compact(record), fetched_at);
}

// None when there is no row, or when its payload does not read as the record.
template <SourceRecord R>
Result<std::optional<R>> load_snapshot(Database& db, const WorkId& work, std::string_view provider) {
    auto payload = TRY(load_payload(db, work, provider));
    if (!payload) return std::optional<R>{};
    auto record = R::from_stored_json(*payload);
    if (!record) return std::optional<R>{};
    return std::optional<R>(R(*std::move(record)));
}

} // namespace catalog_core::db::import_repo
