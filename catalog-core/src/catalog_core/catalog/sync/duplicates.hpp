#pragma once
// Units that compete with an incoming one (a tag, genre or person that is the same thing under
// another id; a second primary artwork), the folding of a merged-away unit into its survivor, and
// the finding and repair of rows whose reference points to a row that is not there. Generic over
// UNIT_TABLES and the schema's foreign keys; everything runs in the caller's transaction.
#include <map>
#include <optional>
#include <set>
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

// What a round wrote, so that the search for dangling references looks only where those writes can
// have made one: the library was whole when the round began, since a commit refuses a broken
// reference.
struct WrittenRows {
    std::map<UnitKind, std::set<std::string>> units; // units whose rows were written or removed
    // Per table reached through a parent row: the parent ids its written rows name, which a row
    // whose parent is missing can only be found by.
    std::map<std::string, std::set<std::string>, std::less<>> links;
    std::set<std::string, std::less<>> removed_from; // tables rows left outside a unit's write
    bool everything = false;                         // a join: the whole library was written

    void add(UnitKind kind, std::string_view id, const UnitRows& rows = {});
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
// Every row of the listed tables whose reference points nowhere.
Result<std::vector<OrphanRow>> orphan_rows(db::Database& db, const SyncSchema& schema);
// The same among the rows the writes can have left so: rows of the written units, rows referring to
// them, and every row of a reference whose target lies beyond the units' ids (a row of a removed
// unit's child table, a table rows left). Nothing written, nothing read.
Result<std::vector<OrphanRow>> orphan_rows_near(db::Database& db, const SyncSchema& schema, const WrittenRows& written);
Result<void> fix_orphan_row(db::Database& db, const SyncSchema& schema, const OrphanRow& row);

} // namespace catalog_core::sync_repo
