#pragma once
// Units that compete with an incoming one (a tag, genre or person that is the same thing under
// another id; a second primary artwork), the folding of a merged-away unit into its survivor, and
// the finding and repair of rows whose reference points to a row that is not there. Generic over
// UNIT_TABLES and the schema's foreign keys; everything runs in the caller's transaction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/sync_repo.hpp"

namespace catalog_core::sync_repo {

struct OrphanRow {
    std::string from;      // the referencing column
    std::string on_delete; // the foreign key's declared action
    nlohmann::json value;  // what the column holds
    std::string table;     // the table holding the row
    ValueMap key;          // the row's key columns
    bool own_link = false; // the row's link to its own unit's root
    std::optional<UnitKind> parent_kind;
};

// A live local unit of the same kind that is the same thing: a live tag or genre of the same name
// (letter case aside), a live genre or person holding one of the incoming source ids.
Result<std::optional<std::string>> duplicate_of(db::Database& db, UnitKind kind, std::string_view id, const UnitRows& rows);
// Source ids of the incoming genre or person still held by removed local units give way, so that
// the incoming rows do not collide with them; a live holder is a duplicate instead.
Result<void> release_source_ids(db::Database& db, UnitKind kind, std::string_view id, const UnitRows& rows);
Result<std::optional<std::string>> other_primary_artwork(db::Database& db, std::string_view id, const UnitRows& rows);
Result<void> repoint_references(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view from,
                                std::string_view to);
Result<void> adopt_child_rows(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view to,
                              const UnitRows& rows);
Result<std::vector<OrphanRow>> orphan_rows(db::Database& db, const SyncSchema& schema);
Result<void> fix_orphan_row(db::Database& db, const SyncSchema& schema, const OrphanRow& row);

} // namespace catalog_core::sync_repo
