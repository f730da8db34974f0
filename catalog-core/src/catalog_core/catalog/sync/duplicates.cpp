/*
 * Matches incoming units against the rows already in the database and keeps the references between
 * tables whole. duplicate_of and other_primary_artwork only look for a clashing live row, while
 * release_source_ids, repoint_references and adopt_child_rows change rows so that one id can stand
 * for both. WrittenRows gathers what a round touched, and orphan_rows_near uses it to search for
 * dangling references without reading each table whole. What either orphan search returns can be
 * handed row by row to fix_orphan_row. The SQL takes its table and column names from fixed tables
 * or the schema, and the values are bound.
 */
#include "catalog_core/catalog/sync/duplicates.hpp"

#include <algorithm>

#include "catalog_core/catalog/sync/unit_writer.hpp"

namespace catalog_core::sync_repo {

namespace {

// One table that ties an outside identifier to a unit: `column` holds the id of the owning unit,
// and `source_condition` compares the source with ?1.
struct SourceTable {
    UnitKind kind;
    std::string_view table;
    std::string_view column;
    std::string_view source_condition;
};

// In SQL "= NULL" matches no row, so genre_alias compares with IS: an alias without a source can
// then match another without one.
constexpr SourceTable kSourceTables[] = {
    {UnitKind::Genre, "genre_source_id", "genre_id", "source = ?1"},
    {UnitKind::Genre, "genre_alias", "genre_id", "source IS ?1"},
    {UnitKind::Person, "person_source_id", "person_id", "source = ?1"},
};

// A row that lacks deleted_at altogether thus counts as live, the same as one where it is null.
bool is_null_or_absent(const ValueMap& row, const std::string& column) {
    const auto it = row.find(column);
    return it == row.end() || it->second.is_null();
}

// Null only when the column is absent; a JSON null still gives a pointer, so callers test the type
// too. The pointer is into `row` and must not outlive it.
const nlohmann::json* value_at(const ValueMap& row, const std::string& column) {
    const auto it = row.find(column);
    return it == row.end() ? nullptr : &it->second;
}

std::optional<UnitKind> kind_of_root(std::string_view table) {
    for (const auto& t : UNIT_TABLES)
        if (t.link == Link::Root && t.table == table) return t.kind;
    return std::nullopt;
}

// Languages are keyed by their code, so references to them are matched against that column.
std::string_view root_key_column(UnitKind kind) { return kind == UnitKind::Language ? "code" : "id"; }

// Calls `each` with (source, value) for every source-id row of the incoming unit with a text value.
template <class F>
Result<std::optional<std::string>> each_source_id(const SourceTable& t, const UnitRows& rows, F&& each) {
    const auto table = rows.find(std::string(t.table));
    if (table == rows.end()) return std::optional<std::string>{};
    for (const auto& [key, row] : table->second) {
        const auto* value = value_at(row, "value");
        if (!value || !value->is_string()) continue;
        const auto* source = value_at(row, "source");
        // A source that is missing or not text is passed on as none, which the IS comparison of
        // genre_alias can match.
        std::optional<std::string> s;
        if (source && source->is_string()) s = source->template get<std::string>();
        // The first id that `each` returns ends the walk; a callback that returns none sees all
        // the rows.
        if (auto found = TRY(each(s, value->template get<std::string>()))) return found;
    }
    return std::optional<std::string>{};
}

} // namespace

// Gives the id of another live row that stands for the same thing, or none. Tags are matched by
// name, people by source ids, and genres by name first and then by source ids and aliases. Other
// kinds have no test here and yield none.
Result<std::optional<std::string>> duplicate_of(db::Database& db, UnitKind kind, std::string_view id, const UnitRows& rows) {
    const auto root = root_row(kind, id, rows);
    if (!root) return std::optional<std::string>{};
    if (kind == UnitKind::Tag || kind == UnitKind::Genre) {
        const auto* name = value_at(*root, "name");
        // A removed unit is not matched by its name, but its source ids are still compared below.
        if (is_null_or_absent(*root, "deleted_at") && name && name->is_string()) {
            // NOCASE folds ASCII letters only: "Drama" meets "drama", but "Épique" does not meet
            // "épique". The order by id makes the choice the same each time when several rows
            // match.
            const std::string sql = std::string("SELECT id FROM ") + (kind == UnitKind::Genre ? "genre" : "tag") +
                                    " WHERE name = ?1 COLLATE NOCASE AND deleted_at IS NULL\n"
                                    "                   AND id <> ?2 ORDER BY id LIMIT 1";
            auto found = TRY(db::query_one(db, sql, {name->get<std::string>(), id}, db::text_at_0));
            if (found) return found;
        }
    }
    // Say the incoming genre g2 carries value "18" of source "x", and the live genre g1 has that
    // pair in genre_source_id: g1 is returned.
    for (const auto& t : kSourceTables) {
        if (t.kind != kind) continue;
        // The name of the kind serves as the name of its root table in the query.
        const std::string owner(kind_name(kind));
        const std::string column(t.column);
        // Only a live holder is a duplicate: a removed one loses its links at the next cleanup.
        const std::string sql = "SELECT " + column + " FROM " + std::string(t.table) + " WHERE " +
                                std::string(t.source_condition) + " AND value = ?2 AND " + column + " <> ?3\n" +
                                "                     AND " + column + " IN (SELECT id FROM " + owner +
                                " WHERE deleted_at IS NULL) ORDER BY 1 LIMIT 1";
        auto found = TRY(each_source_id(t, rows, [&](const std::optional<std::string>& source, const std::string& value) {
            return db::query_one(db, sql, {source, value, id}, db::text_at_0);
        }));
        if (found) return found;
    }
    return std::optional<std::string>{};
}

// Deletes the rows by which other units hold the incoming unit's source ids, so that the pair is
// free for `id`. Unlike duplicate_of it does not ask whether the holder is live, so the links of
// removed units go too.
Result<void> release_source_ids(db::Database& db, UnitKind kind, std::string_view id, const UnitRows& rows) {
    for (const auto& t : kSourceTables) {
        if (t.kind != kind) continue;
        const std::string column(t.column);
        const std::string sql = "DELETE FROM " + std::string(t.table) + " WHERE " + std::string(t.source_condition) +
                                " AND value = ?2 AND " + column + " <> ?3";
        TRY(each_source_id(t, rows, [&](const std::optional<std::string>& source, const std::string& value)
                                        -> Result<std::optional<std::string>> {
            auto s = TRY(db.prepare(sql));
            TRY(s.execute({source, value, id}));
            // None keeps each_source_id going; returning a value here would leave the later rows
            // unreleased.
            return std::optional<std::string>{};
        }));
    }
    return {};
}

// Looks for a live artwork already marked primary for the same work or edition. The question
// arises only when the incoming artwork is itself live and primary, and the work is asked before
// the edition.
Result<std::optional<std::string>> other_primary_artwork(db::Database& db, std::string_view id, const UnitRows& rows) {
    const auto root = root_row(UnitKind::Artwork, id, rows);
    if (!root) return std::optional<std::string>{};
    const auto* primary = value_at(*root, "is_primary");
    // Only the integer 1 counts as primary; a JSON true is not an integer and ends the search.
    if (!primary || !primary->is_number_integer() || primary->get<std::int64_t>() != 1) return std::optional<std::string>{};
    if (!is_null_or_absent(*root, "deleted_at")) return std::optional<std::string>{};
    for (const std::string column : {"work_id", "edition_id"}) {
        const auto* owner = value_at(*root, column);
        if (!owner || !owner->is_string()) continue;
        const std::string sql = "SELECT id FROM artwork WHERE " + column +
                                " = ?1 AND is_primary = 1\n"
                                "                   AND deleted_at IS NULL AND id <> ?2 LIMIT 1";
        auto found = TRY(db::query_one(db, sql, {owner->get<std::string>(), id}, db::text_at_0));
        if (found) return found;
    }
    return std::optional<std::string>{};
}

// Moves the references to the root row `from` over to `to`, in each child table the schema knows.
// The root row itself is left in place.
Result<void> repoint_references(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view from,
                                std::string_view to) {
    const auto root = kind_name(kind);
    const auto key_column = root_key_column(kind);
    for (const auto& fk : schema.foreign_keys) {
        // References to some other column of the root table do not carry the unit's id and are
        // left alone.
        if (fk.table != root || fk.to != key_column) continue;
        const TableInfo& child = table_of(schema, fk.child);
        const auto q = db::quoted_identifier(fk.from);
        // Where the reference is part of the child's own key, moving it can collide. Say g2 merges
        // into g1 and a link table has (w1, g1) and (w1, g2): the update of the second row is
        // ignored, and the delete then removes it.
        if (std::find(child.key.begin(), child.key.end(), fk.from) != child.key.end()) {
            // The survivor may already hold a row of the same key: the merged-away one is dropped.
            auto move = TRY(db.prepare("UPDATE OR IGNORE " + fk.child + " SET " + q + " = ?2 WHERE " + q + " = ?1"));
            TRY(move.execute({from, to}));
            auto drop = TRY(db.prepare("DELETE FROM " + fk.child + " WHERE " + q + " = ?1"));
            TRY(drop.execute({from}));
        } else {
            auto move = TRY(db.prepare("UPDATE " + fk.child + " SET " + q + " = ?2 WHERE " + q + " = ?1"));
            TRY(move.execute({from, to}));
        }
    }
    return {};
}

// Inserts the incoming unit's child rows under the id `to`. Only tables linked straight to the
// root by a column are handled, not those reached through another table.
Result<void> adopt_child_rows(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view to,
                              const UnitRows& rows) {
    for (const auto& t : UNIT_TABLES) {
        if (t.kind != kind || t.link != Link::Column) continue;
        const auto table = rows.find(std::string(t.table));
        if (table == rows.end()) continue;
        const TableInfo& info = table_of(schema, t.table);
        for (const auto& [key, row] : table->second) {
            ValueMap values = row;
            // The rows still name the id they came with, so the link column is overwritten before
            // the insert.
            values.insert_or_assign(std::string(t.column), nlohmann::json(std::string(to)));
            std::vector<std::string> columns;
            // Only columns that both the schema and the row have are written: an unknown one is
            // dropped, and an absent one gets the table's default.
            for (const auto& c : info.columns)
                if (values.contains(c)) columns.push_back(c);
            // Where a row of the same key exists already it wins, and the incoming one is ignored.
            auto s = TRY(db.prepare("INSERT OR IGNORE INTO " + std::string(t.table) + " (" + column_list(columns) +
                                    ") VALUES (" + placeholder_list(columns.size()) + ")"));
            const auto params = row_params(columns, values);
            TRY(execute_with(s, params));
        }
    }
    return {};
}

// Notes the unit's id under its kind. Rows linked through another table do not carry that id, so
// for them the values of their link column are kept per table, and orphan_rows_near searches by
// those.
void WrittenRows::add(UnitKind kind, std::string_view id, const UnitRows& rows) {
    units[kind].emplace(id);
    for (const auto& [table, table_rows] : rows) {
        const UnitTable* entry = unit_table(table);
        if (!entry || entry->link != Link::Through) continue;
        auto& named = links[table];
        for (const auto& [key, row] : table_rows)
            if (const auto* v = value_at(row, std::string(entry->column)); v && v->is_string())
                named.insert(v->get<std::string>());
    }
}

namespace {

// Lets a set of any size be bound as one text parameter, which json_each opens up again inside the
// query.
std::string json_array(const std::set<std::string>& values) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : values) out.push_back(v);
    return out.dump();
}

// The rows of the reference whose target is missing; `among`, when given, is a column of the
// child row that must hold one of the JSON array `values`.
Result<void> dangling_rows(db::Database& db, const SyncSchema& schema, const ForeignKeyInfo& fk,
                           const std::string* among, const std::string& values, std::set<std::string>& seen,
                           std::vector<OrphanRow>& out) {
    const TableInfo& child = table_of(schema, fk.child);
    // The key columns come first and the reference last; the reading loop below counts on that
    // order.
    std::string keys;
    for (const auto& k : child.key) {
        if (!keys.empty()) keys += ", ";
        keys += "c." + db::quoted_identifier(k);
    }
    const auto from = db::quoted_identifier(fk.from);
    // A null reference points at nothing and so is not dangling.
    std::string sql = "SELECT " + keys + ", c." + from + " FROM " + fk.child + " c\n" + "             WHERE c." + from +
                      " IS NOT NULL\n" + "               AND NOT EXISTS (SELECT 1 FROM " + fk.table + " p WHERE p." +
                      db::quoted_identifier(fk.to) + " = c." + from + ")";
    if (among) sql += "\n               AND c." + db::quoted_identifier(*among) + " IN (SELECT value FROM json_each(?1))";
    auto s = TRY(db.prepare(sql));
    if (among) TRY(s.bind_all({values}));
    const auto parent_kind = kind_of_root(fk.table);
    const UnitTable* entry = unit_table(fk.child);
    // True when the reference is the very column that ties a unit's child row to its root, so the
    // missing target is the row's own unit.
    const bool own_link = parent_kind && entry && entry->kind == *parent_kind && entry->link == Link::Column &&
                          entry->column == fk.from;
    std::vector<nlohmann::json> key_values;
    while (TRY(s.step())) {
        OrphanRow row{fk.from, fk.on_delete, nullptr, fk.child, {}, own_link, parent_kind};
        key_values.clear();
        for (std::size_t i = 0; i < child.key.size(); ++i) {
            // SQLite keeps a column's value only until the next step, so it is turned into JSON at
            // once.
            key_values.push_back(sql_to_json(sqlite3_column_value(s.handle(), static_cast<int>(i))));
            row.key.emplace(child.key[i], key_values.back());
        }
        // Both halves of a narrowed search can meet the same row.
        if (among && !seen.insert(fk.child + "\n" + fk.from + "\n" + row_key(key_values)).second) continue;
        row.value = sql_to_json(sqlite3_column_value(s.handle(), static_cast<int>(child.key.size())));
        out.push_back(std::move(row));
    }
    return {};
}

// With these two actions SQLite changes the child rows itself when the parent row is deleted,
// provided that foreign keys are enforced.
bool acts_on_delete(const ForeignKeyInfo& fk) { return fk.on_delete == "CASCADE" || fk.on_delete == "SET NULL"; }

} // namespace

// The full search: each reference is read once without narrowing, so `seen` stays empty and no row
// can come twice for one reference.
Result<std::vector<OrphanRow>> orphan_rows(db::Database& db, const SyncSchema& schema) {
    std::vector<OrphanRow> out;
    std::set<std::string> seen;
    for (const auto& fk : schema.foreign_keys) TRY(dangling_rows(db, schema, fk, nullptr, {}, seen, out));
    return out;
}

// Does the work of orphan_rows for the rows a round could have affected. A reference can break at
// two ends: a written child row names a missing target, or a target was removed under an old row.
// So each reference is searched by the child's ids and by the parent's, unless it has to be read
// whole.
Result<std::vector<OrphanRow>> orphan_rows_near(db::Database& db, const SyncSchema& schema, const WrittenRows& written) {
    if (written.everything) return orphan_rows(db, schema);
    std::vector<OrphanRow> out;
    std::set<std::string> seen;
    // An empty set is treated like an absent one, which spares a query that could match nothing.
    const auto ids_of = [&](UnitKind kind) -> const std::set<std::string>* {
        const auto found = written.units.find(kind);
        return found == written.units.end() || found->second.empty() ? nullptr : &found->second;
    };
    for (const auto& fk : schema.foreign_keys) {
        const UnitTable* child = unit_table(fk.child);
        const UnitTable* parent = unit_table(fk.table);
        // Only then are the ids noted in `units` the same values that the child's reference column
        // holds.
        const bool parent_is_root = parent && parent->link == Link::Root && parent->column == fk.to;
        // A removed parent row that is not a unit's root is known by no id of ours; a reference with
        // an action on delete followed it at once, any other is read whole.
        const bool whole = written.removed_from.contains(fk.table) ||
                           (parent && !parent_is_root && !acts_on_delete(fk) && ids_of(parent->kind));
        if (whole) {
            TRY(dangling_rows(db, schema, fk, nullptr, {}, seen, out));
            // The whole read has covered both ends, so the narrowed searches are skipped.
            continue;
        }
        // Rows the round wrote that name a missing target.
        if (child) {
            if (child->link == Link::Through) {
                // add can leave an empty set behind for a table without usable rows, hence the
                // second test.
                if (const auto named = written.links.find(fk.child); named != written.links.end() && !named->second.empty()) {
                    const std::string column(child->column);
                    TRY(dangling_rows(db, schema, fk, &column, json_array(named->second), seen, out));
                }
            } else if (const auto* ids = ids_of(child->kind)) {
                const std::string column(child->column);
                // A written child row that names a unit also noted in this round is met here and
                // again below; `seen` keeps it to one entry.
                TRY(dangling_rows(db, schema, fk, &column, json_array(*ids), seen, out));
            }
        }
        // Rows anywhere that name a unit the round removed.
        if (parent_is_root)
            if (const auto* ids = ids_of(parent->kind)) TRY(dangling_rows(db, schema, fk, &fk.from, json_array(*ids), seen, out));
    }
    return out;
}

// Applies the reference's delete action after the fact: SET NULL clears the column and keeps the
// row, and any other action, not just CASCADE, deletes the row.
Result<void> fix_orphan_row(db::Database& db, const SyncSchema& schema, const OrphanRow& row) {
    const TableInfo& info = table_of(schema, row.table);
    if (row.on_delete == "SET NULL") {
        auto s = TRY(db.prepare("UPDATE " + row.table + " SET " + db::quoted_identifier(row.from) + " = ?1 WHERE " +
                                condition_list(info.key, 2)));
        // The null takes ?1, so the key values start at ?2, as condition_list was told; a key of
        // two columns uses ?2 and ?3.
        std::vector<SqlValue> params{SqlValue{}};
        for (auto& v : row_params(info.key, row.key)) params.push_back(std::move(v));
        return execute_with(s, params);
    }
    return delete_row(db, info.key, row.table, row.key);
}

} // namespace catalog_core::sync_repo
