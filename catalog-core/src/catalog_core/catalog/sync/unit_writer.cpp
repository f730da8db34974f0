/*
 * Brings the database rows of one unit to a merged state, writing only where the values differ.
 * apply_unit_rows reads the rows held now and passes them to apply_unit_rows_over, which clears
 * shifted id lists, then writes in the order of UNIT_TABLES, then deletes in reverse. The
 * statements are built from the schema's column names with numbered placeholders, so parameters
 * must be bound in the order in which the columns were listed. restore_value and unit_title work
 * apart from this path, on a single value and on a title to show.
 */
#include "catalog_core/catalog/sync/unit_writer.hpp"

#include <algorithm>
#include <vector>

#include "catalog_core/catalog/sync/state.hpp"
#include "catalog_core/domain/json/reader.hpp"

namespace catalog_core::sync_repo {

namespace {

using Rows = std::map<std::string, ValueMap>;

// Walks both maps side by side, which works because they share one key order; equal sizes keep `j`
// from running past its end. A column missing on one side makes the rows differ, even if the other
// side holds null.
bool same_values(const ValueMap& a, const ValueMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !sync::json_equal(i->second, j->second)) return false;
    return true;
}

// Keyed by (owner, position) and unique on (owner, provider): a shifted list would collide with
// its own old rows unless those leave first. Nothing references these rows.
bool deletes_first(std::string_view table) { return table == "external_id" || table == "edition_external_id"; }

// For a table tag with key id and columns id and name this gives, quoting aside, INSERT INTO tag
// (id, name) VALUES (?1, ?2) ON CONFLICT (id) DO UPDATE SET name = excluded.name. A column not in
// the list is not named, so a row already there keeps its value in it.
std::string upsert_sql(std::string_view table, const TableInfo& info, std::span<const std::string> columns) {
    const std::string names = column_list(columns);
    std::string sql = "INSERT INTO " + std::string(table) + " (" + names + ") ";
    if (!info.has_primary_key) {
        // Without a key there is no conflict to name, so the row is compared in all given columns.
        // The condition reuses ?1 onwards, so the values are bound just once.
        sql += "SELECT " + placeholder_list(columns.size()) + "\n             WHERE NOT EXISTS (SELECT 1 FROM " +
               std::string(table) + " WHERE " + condition_list(columns, 1) + ")";
        return sql;
    }
    sql += "VALUES (" + placeholder_list(columns.size()) + ") ON CONFLICT (" + column_list(info.key) + ") DO ";
    std::string assignments;
    for (const auto& c : columns) {
        if (std::find(info.key.begin(), info.key.end(), c) != info.key.end()) continue;
        if (!assignments.empty()) assignments += ", ";
        const auto q = db::quoted_identifier(c);
        assignments += q + " = excluded." + q;
    }
    // A row made up of key columns alone has nothing to update.
    sql += assignments.empty() ? "NOTHING" : "UPDATE SET " + assignments;
    return sql;
}

std::string insert_sql(std::string_view table, std::span<const std::string> columns) {
    return "INSERT INTO " + std::string(table) + " (" + column_list(columns) + ") VALUES (" +
           placeholder_list(columns.size()) + ")";
}

// A value bound as it stands: text by view into the row, only the rare encoded kinds copied out
// (into `kept`, which outlives the binding).
db::Param param_of(const nlohmann::json& value, std::vector<SqlValue>& kept) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
    case T::null: return nullptr;
    case T::boolean: return value.get<bool>();
    case T::number_integer: return value.get<std::int64_t>();
    // Points into the row itself, which must therefore live until the statement has run.
    case T::string: return std::string_view(value.get_ref<const std::string&>());
    default: kept.push_back(json_to_sql(value)); return kept.back().param();
    }
}

// `fresh`: the unit held no row of the table, so the row is most likely new, and a plain insert
// writes it. Whatever that insert refuses (a row there after all, another unit's) leaves nothing
// behind and goes the upsert's way, so the outcome is the upsert's in every case.
Result<void> upsert(db::Database& db, std::string_view table, const TableInfo& info, const ValueMap& values, bool fresh) {
    // The row's values and `by_name` are both in byte order of the names: one walk places each
    // value at its column.
    thread_local std::vector<const nlohmann::json*> at;
    // The vector is kept between calls to save allocations; assign clears what the previous row
    // left in it.
    at.assign(info.columns.size(), nullptr);
    auto v = values.begin();
    // For columns id, name, code the order by name is 2, 0, 1. A row with id and name then fills
    // at[0] and at[1] and leaves at[2] null. Values whose name is no column of this schema are
    // stepped over.
    for (const std::size_t i : info.by_name) {
        const std::string& name = info.columns[i];
        while (v != values.end() && v->first < name) ++v;
        if (v == values.end()) break;
        if (v->first == name) at[i] = &(v++)->second;
    }
    std::vector<std::string> columns;
    std::vector<db::Param> params;
    std::vector<SqlValue> kept;
    // Parameters may point into `kept`, so it must not reallocate while they are collected.
    kept.reserve(info.columns.size());
    params.reserve(info.columns.size());
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < info.columns.size(); ++i)
        if (at[i]) {
            // One bit for each column present: columns 0 and 2 give 5. The mask identifies the
            // shape of the row in the statement cache; a shift of 64 or more would be undefined,
            // and wider tables are not cached.
            if (i < 64) written |= std::uint64_t{1} << i;
            params.push_back(param_of(*at[i], kept));
        }
    // A row with none of the table's columns writes nothing and counts as success.
    if (params.empty()) return {};
    // A join writes hundreds of thousands of rows of a few shapes: each statement text is made once.
    const bool cached = info.columns.size() <= 64;
    // The names are gathered only when a statement text has to be made, so a cached shape skips
    // the copying.
    const auto named = [&]() -> std::span<const std::string> {
        if (columns.empty())
            for (std::size_t i = 0; i < info.columns.size(); ++i)
                if (at[i]) columns.push_back(info.columns[i]);
        return columns;
    };
    std::string uncached;
    const auto text_of = [&](auto& held, auto make) -> const std::string& {
        if (!cached) return uncached = make(named());
        // Inserts and upserts have maps of their own, since the same mask needs a different text
        // in each.
        const auto [found, added] = held.try_emplace(written);
        if (added) found->second = make(named());
        return found->second;
    };
    const auto run = [&](const std::string& sql) -> Result<void> {
        auto s = TRY(db.prepare(sql));
        return execute_with(s, std::span<const db::Param>(params));
    };
    // Without a primary key the upsert skips a row already there, which a plain insert would add.
    if (fresh && info.has_primary_key) {
        // The error of a refused insert is dropped, whatever its cause; if the cause is more than
        // a conflict, the upsert below meets it again and reports it.
        if (run(text_of(info.inserts, [&](auto columns) { return insert_sql(table, columns); }))) return {};
    }
    return run(text_of(info.upserts, [&](auto columns) { return upsert_sql(table, info, columns); }));
}

// The pointer leads into `rows` and holds as long as that table stays in the map; null means the
// unit has no rows there.
const Rows* rows_of(const UnitRows& rows, std::string_view table) {
    const auto it = rows.find(std::string(table));
    return it == rows.end() ? nullptr : &it->second;
}

} // namespace

std::string column_list(std::span<const std::string> columns) {
    std::string out;
    for (const auto& c : columns) {
        if (!out.empty()) out += ", ";
        out += db::quoted_identifier(c);
    }
    return out;
}

std::string placeholder_list(std::size_t count) {
    std::string out;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1) out += ", ";
        out += "?" + std::to_string(i);
    }
    return out;
}

// Compares with IS, so a null key value matches a stored null, which = would not. Columns a and b
// with start 2 give a IS ?2 AND b IS ?3, leaving ?1 to the caller.
std::string condition_list(std::span<const std::string> columns, std::size_t start) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) out += " AND ";
        out += db::quoted_identifier(columns[i]) + " IS ?" + std::to_string(start + i);
    }
    return out;
}

// The parameters refer to `values`, which has to stay alive until the statement has run.
Result<void> execute_with(db::Statement& statement, std::span<const SqlValue> values) {
    std::vector<db::Param> params;
    params.reserve(values.size());
    for (const auto& v : values) params.push_back(v.param());
    return execute_with(statement, std::span<const db::Param>(params));
}

Result<void> execute_with(db::Statement& statement, std::span<const db::Param> params) {
    TRY(statement.bind_all(params));
    auto done = statement.run();
    // Reset after a failed run as well, so the statement can be used again; the outcome is kept
    // first and returned afterwards.
    statement.reset();
    return done;
}

// Null for a name that is not in UNIT_TABLES, which lets restore_value refuse a table before its
// name reaches any SQL.
const UnitTable* unit_table(std::string_view table) {
    for (const auto& t : UNIT_TABLES)
        if (t.table == table) return &t;
    return nullptr;
}

const TableInfo& table_of(const SyncSchema& schema, std::string_view table) {
    // An unknown table gets this empty description; having no columns, it makes upsert write
    // nothing. Static, so that the returned reference stays valid.
    static const TableInfo none;
    const auto it = schema.tables.find(table);
    return it == schema.tables.end() ? none : it->second;
}

Result<void> apply_unit_rows(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view id,
                             const UnitRows& rows) {
    return apply_unit_rows_over(db, schema, kind, id, rows, TRY(unit_rows(db, schema, kind, id)));
}

// `current` must be what the database holds now: rows equal to it are skipped, and the deletes are
// drawn from it. It is taken by value because the first pass erases from it.
Result<void> apply_unit_rows_over(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view id,
                                  const UnitRows& rows, UnitRows current) {
    std::vector<const UnitTable*> order;
    for (const auto& t : UNIT_TABLES)
        if (t.kind == kind) order.push_back(&t);

    // Say a list holds A at 0 and B at 1, and the merged one holds only B at 0. Writing B at 0
    // would break the uniqueness of its provider while the old row 1 stands, so both old rows go
    // first.
    for (const auto* t : order) {
        if (!deletes_first(t->table)) continue;
        const auto held = current.find(std::string(t->table));
        if (held == current.end()) continue;
        const Rows* merged = rows_of(rows, t->table);
        const TableInfo& info = table_of(schema, t->table);
        for (auto row = held->second.begin(); row != held->second.end();) {
            const ValueMap* want = nullptr;
            if (merged)
                if (auto m = merged->find(row->first); m != merged->end()) want = &m->second;
            if (want && same_values(*want, row->second)) {
                ++row;
                continue;
            }
            TRY(delete_row(db, info.key, t->table, row->second));
            // Erased here too, so that the passes below see what the database still holds.
            row = held->second.erase(row);
        }
    }

    for (const auto* t : order) {
        const Rows* merged = rows_of(rows, t->table);
        if (!merged) continue;
        const TableInfo& info = table_of(schema, t->table);
        const Rows* held = rows_of(current, t->table);
        for (const auto& [key, values] : *merged) {
            if (held)
                if (auto h = held->find(key); h != held->end() && same_values(h->second, values)) continue;
            // Without any held row in this table the row is most likely new, and upsert may try
            // the plain insert first.
            TRY(upsert(db, t->table, info, values, !held));
        }
    }

    const auto root = std::string(kind_name(kind));
    // A work that loses its root row leaves the search index as well. This runs before the deletes
    // below, while work_search_doc still leads from the work to its doc_id.
    if (kind == UnitKind::Work && !rows.contains(root) && current.contains(root)) {
        auto s = TRY(db.prepare("DELETE FROM work_search\n"
                                "             WHERE rowid IN (SELECT doc_id FROM work_search_doc WHERE work_id = ?1)"));
        TRY(s.execute({id}));
    }

    // Runs against the order of writing, so rows of later tables are gone before those of the
    // tables listed ahead of them.
    for (auto t = order.rbegin(); t != order.rend(); ++t) {
        const Rows* held = rows_of(current, (*t)->table);
        if (!held) continue;
        const Rows* merged = rows_of(rows, (*t)->table);
        const TableInfo& info = table_of(schema, (*t)->table);
        for (const auto& [key, values] : *held)
            if (!merged || !merged->contains(key)) TRY(delete_row(db, info.key, (*t)->table, values));
    }
    return {};
}

Result<void> delete_row(db::Database& db, std::span<const std::string> key, std::string_view table, const ValueMap& values) {
    auto s = TRY(db.prepare("DELETE FROM " + std::string(table) + " WHERE " + condition_list(key, 1)));
    const auto params = row_params_or_null(key, values);
    return execute_with(s, params);
}

// Sets one column of one existing row. Answers false, without an error, for an unknown table or
// column, a key that is not a JSON array of the right length, or a row that is no longer there.
Result<bool> restore_value(db::Database& db, const SyncSchema& schema, std::string_view table, std::string_view row_key,
                           std::string_view column, const nlohmann::json& value) {
    const UnitTable* entry = unit_table(table);
    if (!entry) return false;
    const TableInfo& info = table_of(schema, entry->table);
    auto parsed = json::parse(row_key);
    if (!parsed || !parsed->is_array()) return false;
    // The column name becomes part of the SQL text, so it must be one the schema knows.
    if (std::find(info.columns.begin(), info.columns.end(), column) == info.columns.end()) return false;
    if (parsed->size() != info.key.size()) return false;
    // The new value is ?1 and the key values start at ?2, so the parameters below go in that same
    // order.
    auto s = TRY(db.prepare_uncached("UPDATE " + std::string(entry->table) + " SET " + db::quoted_identifier(column) +
                                     " = ?1 WHERE " + condition_list(info.key, 2)));
    std::vector<SqlValue> params{json_to_sql(value)};
    for (const auto& v : *parsed) params.push_back(json_to_sql(v));
    TRY(execute_with(s, params));
    // SQLite counts a matched row even if the value was already the same, so false here means that
    // no row has this key.
    return db.changes() > 0;
}

// Gives none both when the unit has no row and when its title is null.
Result<std::optional<std::string>> unit_title(db::Database& db, UnitKind kind, std::string_view id) {
    std::string_view sql;
    switch (kind) {
    case UnitKind::Language: sql = "SELECT name_en FROM language WHERE code = ?1"; break;
    case UnitKind::Category: sql = "SELECT name FROM category WHERE id = ?1"; break;
    case UnitKind::Tag: sql = "SELECT name FROM tag WHERE id = ?1"; break;
    case UnitKind::Genre: sql = "SELECT name FROM genre WHERE id = ?1"; break;
    case UnitKind::Person: sql = "SELECT name FROM person WHERE id = ?1"; break;
    case UnitKind::Work: sql = "SELECT original_title FROM work WHERE id = ?1"; break;
    case UnitKind::Edition:
        // The title of the edition's first work comes before the label, or before the medium if
        // there is no label. Without a work, joining null with the dash gives null, which coalesce
        // turns into nothing, so the label stands alone.
        sql = "SELECT coalesce((SELECT w.original_title FROM edition_item i\n"
              "                              JOIN work w ON w.id = i.work_id\n"
              "                              WHERE i.edition_id = e.id ORDER BY i.position LIMIT 1) || ' \u2014 ', '')\n"
              "                    || coalesce(e.label, e.medium)\n"
              "             FROM edition e WHERE e.id = ?1";
        break;
    case UnitKind::Artwork:
        // An artwork takes the title of its own work, or else that of the first work in its
        // edition; the LEFT JOIN keeps artworks that have no work.
        sql = "SELECT coalesce(w.original_title,\n"
              "                     (SELECT ew.original_title FROM edition_item i\n"
              "                      JOIN work ew ON ew.id = i.work_id\n"
              "                      WHERE i.edition_id = a.edition_id ORDER BY i.position LIMIT 1))\n"
              "             FROM artwork a LEFT JOIN work w ON w.id = a.work_id WHERE a.id = ?1";
        break;
    }
    const auto found = TRY(db::query_one(db, sql, {id}, [](const db::Statement& s) { return s.optional_text(0); }));
    if (!found) return std::optional<std::string>{};
    return *found;
}

} // namespace catalog_core::sync_repo
