/*
 * Turns rows of the tables in UNIT_TABLES into maps of JSON values, turns JSON values back into
 * bindable SQL values, and holds the statements for the sync bookkeeping tables. table_info comes
 * first: the readers take column lists, key columns and SELECT text from its SyncSchema, and
 * UnitRowsReader and CopiedRows keep pointers into it, so it must outlive them. One unit is read
 * with unit_rows, while many units of a kind go through UnitRowsReader in ascending id order. Its
 * copy separates the reading from SQLite from the building of JSON, which CopiedRows::rows does
 * later. These paths meet in add_row_of and value_json, so they file and convert rows alike.
 */
#include "catalog_core/catalog/sync/sync_repo.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <limits>

#include "catalog_core/domain/hex.hpp"
#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/domain/json/writer.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sync_repo {

namespace {

// Valid text is copied unchanged; other text is decoded and encoded again one code point at a
// time. The loop has no step of its own and ends only because next_code_point moves pos on. The 8
// spare bytes save a reallocation when mending makes the text slightly longer.
std::string mended_utf8(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) text::append_utf8(out, text::next_code_point(bytes, pos));
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two characters at a time; a pair that is not an unsigned base-16 byte is skipped, a lone last
// character ignored.
std::vector<std::byte> blob_from_hex(std::string_view hex) {
    std::vector<std::byte> out;
    out.reserve(hex.size() / 2);
    // Writing the test as i + 1 < size keeps it right for empty input, where size - 1 would wrap
    // around. "0aZZ+f" gives the bytes 10 and 15: "0a" is 10, "ZZ" is skipped, and "+f" is 15.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int low = hex_value(hex[i + 1]);
        if (low < 0) continue;
        // A plus sign counts only in the first place of a pair; in the second, hex_value gives -1
        // and the pair has already been skipped.
        if (hex[i] == '+') {
            out.push_back(static_cast<std::byte>(low));
            continue;
        }
        const int high = hex_value(hex[i]);
        if (high >= 0) out.push_back(static_cast<std::byte>(high * 16 + low));
    }
    return out;
}

// The WHERE text for one unit, whose id is bound as ?1. A Through table holds the id of a parent
// row, so its unit is found in the parent's edition_id; otherwise the column holds the unit's id
// itself.
std::string row_condition(const UnitTable& t) {
    if (t.link == Link::Through)
        return db::quoted_identifier(t.column) + " IN (SELECT id FROM " + std::string(t.parent) + " WHERE edition_id = ?1)";
    return db::quoted_identifier(t.column) + " = ?1";
}

// The pointer leads into the schema's map, whose nodes do not move when other tables are added. It
// is null for an unlisted table, and callers must test it.
const TableInfo* info_of(const SyncSchema& schema, std::string_view table) {
    const auto found = schema.tables.find(table);
    return found == schema.tables.end() ? nullptr : &found->second;
}

// Columns come out in the order of info.columns. Readers fetch them by position, so result column
// i must stay columns[i]; reordering here would file values under the wrong names.
std::string select_list(const TableInfo& info, std::string_view prefix) {
    std::string select;
    for (const auto& c : info.columns) {
        if (!select.empty()) select += ", ";
        select += std::string(prefix) + db::quoted_identifier(c);
    }
    return select;
}

// A value as SQLite's column types give it; see sql_to_json.
nlohmann::json value_json(int type, std::int64_t integer, double real, std::string_view bytes) {
    switch (type) {
    case SQLITE_INTEGER: return nlohmann::json(integer);
    case SQLITE_FLOAT:
        if (!std::isfinite(real)) return nullptr;
        return nlohmann::json(real);
    case SQLITE_TEXT: return nlohmann::json(mended_utf8(bytes));
    case SQLITE_BLOB: {
        // The one-key object is the shape json_to_sql recognises, so bytes survive the round trip:
        // 0x0a 0xff becomes {"blob": "0aff"} and comes back as the same two bytes.
        std::string hex;
        hex_lower(std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), hex);
        return nlohmann::json{{"blob", std::move(hex)}};
    }
    default: return nullptr;
    }
}

// A row of a unit table, column i's value from `value_at(i)`, filed under its key.
template <class ValueAt>
void add_row_of(const TableInfo& info, ValueAt value_at, std::map<std::string, ValueMap>& rows) {
    ValueMap values;
    // In the map's order, each value goes in at its end without a search.
    for (const std::size_t i : info.by_name) values.emplace_hint(values.end(), info.columns[i], value_at(i));
    // The key is built from the values before they are moved into the map below. Its names are
    // taken from the table's own columns, so the lookup finds an entry and adds none.
    std::vector<nlohmann::json> key;
    key.reserve(info.key.size());
    for (const auto& k : info.key) key.push_back(values[k]);
    // A later row with the same key replaces the earlier one. In a table without a primary key the
    // whole row is the key, so exact duplicates collapse into one entry.
    rows.insert_or_assign(row_key(key), std::move(values));
}

// The current row of a unit table, its columns from `first` on.
void add_row(const db::Statement& s, const TableInfo& info, int first, std::map<std::string, ValueMap>& rows) {
    // by_name visits columns out of table order, so each is fetched by its place plus `first`: 0
    // for unit_select, 1 for the ordered statement, whose column 0 is the unit's id.
    add_row_of(info, [&](std::size_t i) { return sql_to_json(sqlite3_column_value(s.handle(), first + static_cast<int>(i))); }, rows);
}

// Every row of the table with its unit's id first, in the order of those ids; rows naming no unit
// are left out, as a search by id never finds them.
std::string ordered_rows_sql(const UnitTable& t, const TableInfo& info) {
    // ORDER BY 1 sorts by the unit's id. UnitRowsReader::walk compares ids as bytes and relies on
    // the same order here, which is what SQLite's default BINARY collation gives. In the join, the
    // "t." prefix keeps columns apart from parent columns of the same name.
    const std::string column = db::quoted_identifier(t.column);
    if (t.link == Link::Through)
        return "SELECT p.edition_id, " + select_list(info, "t.") + " FROM " + std::string(t.table) + " AS t JOIN " +
               std::string(t.parent) + " AS p ON p.id = t." + column + " WHERE p.edition_id IS NOT NULL ORDER BY 1";
    return "SELECT " + column + ", " + select_list(info, "") + " FROM " + std::string(t.table) + " WHERE " + column +
           " IS NOT NULL ORDER BY 1";
}

// Runs a statement and collects what `read` makes of each row. An empty optional from `read` drops
// that row and goes on, whereas an error ends the whole read.
template <class T, class Read>
Result<std::vector<T>> all_rows(db::Database& db, std::string_view sql, std::initializer_list<db::Param> params, Read read) {
    auto s = TRY(db.prepare(sql));
    TRY(s.bind_all(params));
    std::vector<T> out;
    while (TRY(s.step())) {
        auto row = TRY(read(s));
        if (row) out.push_back(std::move(*row));
    }
    return out;
}

} // namespace

// Text is handed over as a std::string_view and not as a new string, so keep the SqlValue alive
// and unchanged while the Param is in use.
db::Param SqlValue::param() const {
    return std::visit(
        [](const auto& v) -> db::Param {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) return db::Param(nullptr);
            else if constexpr (std::is_same_v<V, std::vector<std::byte>>) return db::Param(db::Blob{v});
            else if constexpr (std::is_same_v<V, std::string>) return db::Param(std::string_view(v));
            else return db::Param(v);
        },
        value);
}

Result<SyncSchema> table_info(db::Database& db) {
    SyncSchema schema;
    for (const auto& t : UNIT_TABLES) {
        TableInfo info;
        std::vector<std::pair<std::int64_t, std::string>> keyed;
        {
            auto s = TRY(db.prepare("SELECT name, pk FROM pragma_table_info(?1) ORDER BY cid"));
            TRY(s.bind_all({t.table}));
            while (TRY(s.step())) {
                auto name = TRY(s.text(0));
                const auto pk = TRY(s.int64(1));
                // The name is copied here first, because the next line moves it away.
                if (pk > 0) keyed.emplace_back(pk, name);
                info.columns.push_back(std::move(name));
            }
        }
        // by_name holds indexes sorted by column name. For the columns id, name, at it becomes 2,
        // 0, 1, the order in which a ValueMap keeps them.
        info.by_name.resize(info.columns.size());
        std::iota(info.by_name.begin(), info.by_name.end(), std::size_t{0});
        std::sort(info.by_name.begin(), info.by_name.end(), [&](std::size_t a, std::size_t b) { return info.columns[a] < info.columns[b]; });
        // Needs the complete column list, so it has to follow the loop that reads it.
        info.unit_select = "SELECT " + select_list(info, "") + " FROM " + std::string(t.table) + " WHERE " + row_condition(t);
        std::sort(keyed.begin(), keyed.end());
        info.has_primary_key = !keyed.empty();
        // Without a primary key the whole row names itself, so changing any column gives the row a
        // different key.
        if (keyed.empty()) info.key = info.columns;
        else
            for (auto& [pk, name] : keyed) info.key.push_back(std::move(name));
        {
            // "from", "table" and "to" are SQL keywords and must be quoted as column names. A
            // foreign key over several columns yields one row for each, hence several
            // ForeignKeyInfo entries.
            auto s = TRY(db.prepare("SELECT \"from\", \"table\", \"to\", on_delete\n"
                                    "                     FROM pragma_foreign_key_list(?1)"));
            TRY(s.bind_all({t.table}));
            while (TRY(s.step())) {
                ForeignKeyInfo fk{TRY(s.text(0)), TRY(s.text(1)), TRY(s.optional_text(2)).value_or("id"), TRY(s.text(3)),
                                  std::string(t.table)};
                schema.foreign_keys.push_back(std::move(fk));
            }
        }
        schema.tables.emplace(std::string(t.table), std::move(info));
    }
    return schema;
}

// Tables without rows for the unit are left out, so an id that owns nothing gives an empty map and
// not an error.
Result<UnitRows> unit_rows(db::Database& db, const SyncSchema& schema, UnitKind kind, std::string_view id) {
    UnitRows out;
    for (const auto& t : UNIT_TABLES) {
        if (t.kind != kind) continue;
        const TableInfo* info = info_of(schema, t.table);
        // An error here keeps an incomplete schema from looking like a table that merely has no
        // rows.
        if (!info) return fail(CatalogError::database("no schema for table " + std::string(t.table)));
        auto s = TRY(db.prepare(info->unit_select));
        TRY(s.bind_all({id}));
        std::map<std::string, ValueMap> rows;
        while (TRY(s.step())) add_row(s, *info, 0, rows);
        if (!rows.empty()) out.emplace(std::string(t.table), std::move(rows));
    }
    return out;
}

Result<UnitRowsReader> UnitRowsReader::open(db::Database& db, const SyncSchema& schema, UnitKind kind) {
    UnitRowsReader reader(db, schema, kind);
    for (const auto& t : UNIT_TABLES) {
        if (t.kind != kind) continue;
        const TableInfo* info = info_of(schema, t.table);
        if (!info) return fail(CatalogError::database("no schema for table " + std::string(t.table)));
        // The statement stays open, part way through its rows, between calls, so each cursor has
        // one of its own.
        Cursor cursor{t.table, info, TRY(db.prepare_uncached(ordered_rows_sql(t, *info))), false};
        // Stepping once here sets up the rule walk depends on: while `more` is true, the statement
        // stands on a row not yet handed out.
        cursor.more = TRY(cursor.statement.step());
        reader.cursors_.push_back(std::move(cursor));
    }
    return reader;
}

// Moves each cursor forward only. With rows for a, c and c, asking for b drops a, stops at the
// first c and hands out nothing; asking for c next gives both rows. Rows passed over cannot be
// reached again through the cursor, so callers must turn away ids not above last_ first.
Result<void> UnitRowsReader::walk(std::string_view id, const std::function<void(Cursor&)>& row,
                                  const std::function<void(Cursor&)>& done) {
    last_ = std::string(id);
    for (auto& cursor : cursors_) {
        const auto unit_of = [&] {
            // The text is fetched before its length, the order SQLite asks for, since fetching may
            // convert the value. The view is good only until the next step, so the loops call this
            // again for each row.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(cursor.statement.handle(), 0));
            return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(cursor.statement.handle(), 0)));
        };
        while (cursor.more && unit_of() < id) cursor.more = TRY(cursor.statement.step());
        while (cursor.more && unit_of() == id) {
            row(cursor);
            cursor.more = TRY(cursor.statement.step());
        }
        // Runs for every cursor, even one that had no rows, so the callbacks check for that
        // themselves.
        done(cursor);
    }
    return {};
}

Result<UnitRows> UnitRowsReader::rows(std::string_view id) {
    // An id equal to the last one is already behind the cursors too. The separate read leaves
    // last_ and the cursors alone, so ascending requests can continue afterwards.
    if (last_ && id <= *last_) return unit_rows(*db_, *schema_, kind_, id);
    UnitRows out;
    std::map<std::string, ValueMap> rows;
    TRY(walk(
        id, [&](Cursor& cursor) { add_row(cursor.statement, *cursor.info, 1, rows); },
        [&](Cursor& cursor) {
            if (!rows.empty()) out.emplace(std::string(cursor.table), std::move(rows));
            // The same map collects rows for each table in turn. It was just moved from, so it is
            // set to empty before the next table starts.
            rows = {};
        }));
    return out;
}

// Adds to `out` without clearing it. Use a fresh CopiedRows for each unit: CopiedRows::rows files
// rows by table name and keeps only the first entry of a name.
Result<bool> UnitRowsReader::copy(std::string_view id, CopiedRows& out) {
    if (last_ && id <= *last_) return false;
    std::size_t rows = 0;
    TRY(walk(
        id,
        [&](Cursor& cursor) {
            auto* s = cursor.statement.handle();
            for (std::size_t i = 0; i < cursor.info->columns.size(); ++i) {
                const int column = 1 + static_cast<int>(i);
                // The place in `bytes` is kept as an offset because appending may move the buffer,
                // which would leave a pointer dangling. Columns start at 1, after the unit's id.
                CopiedRows::Value v{sqlite3_column_type(s, column), 0, 0, out.bytes.size(), 0};
                if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(s, column);
                else if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(s, column);
                else if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
                    const auto* p = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(s, column))
                                                          : sqlite3_column_blob(s, column);
                    v.size = static_cast<std::size_t>(sqlite3_column_bytes(s, column));
                    // SQLite returns a null pointer for a BLOB of length zero; it is recorded with
                    // size 0 and nothing is appended.
                    if (p) out.bytes.append(static_cast<const char*>(p), v.size);
                    else v.size = 0;
                }
                out.values.push_back(v);
            }
            ++rows;
        },
        [&](Cursor& cursor) {
            if (rows != 0) out.tables.push_back({cursor.table, cursor.info, rows});
            rows = 0;
        }));
    return true;
}

// `at` runs on across tables and grows by the column count after each row. If the first table has
// 2 rows of 3 columns, it takes values 0 to 5 and the next table starts at 6. The TableInfo
// pointers must still be valid, so the schema has to be alive on the thread that calls this.
UnitRows CopiedRows::rows() const {
    UnitRows out;
    std::size_t at = 0;
    for (const auto& table : tables) {
        std::map<std::string, ValueMap> rows;
        const std::size_t width = table.info->columns.size();
        for (std::size_t n = 0; n < table.rows; ++n, at += width)
            add_row_of(
                *table.info,
                [&](std::size_t i) {
                    const Value& v = values[at + i];
                    // Numbers and NULL carry size 0 and an offset within `bytes`, so substr gives
                    // an empty view and does not throw.
                    return value_json(v.type, v.integer, v.real, std::string_view(bytes).substr(v.at, v.size));
                },
                rows);
        out.emplace(std::string(table.name), std::move(rows));
    }
    return out;
}

// The JSON type is part of the name: the integer 1 gives [1] and the text 1 gives ["1"]. Lookups
// must build their keys here too, as root_row does.
std::string row_key(std::span<const nlohmann::json> values) {
    json::TextWriter w(json::Layout::Compact);
    w.begin_array();
    for (const auto& v : values) w.value(v);
    w.end_array();
    return w.take();
}

nlohmann::json sql_to_json(sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    switch (type) {
    case SQLITE_INTEGER: return value_json(type, sqlite3_value_int64(value), 0, {});
    case SQLITE_FLOAT: return value_json(type, 0, sqlite3_value_double(value), {});
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // The pointer is fetched before the size because sqlite3_value_text may convert the value
        // and change its length.
        const auto* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
        const auto size = p ? static_cast<std::size_t>(sqlite3_value_bytes(value)) : 0;
        return value_json(type, 0, 0, std::string_view(static_cast<const char*>(p), size));
    }
    default: return nullptr;
    }
}

// Takes back the shapes value_json produces and also accepts other JSON: booleans become 1 or 0,
// and arrays are stored as their JSON text.
SqlValue json_to_sql(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
    case T::null: return {};
    case T::boolean: return {std::int64_t{value.get<bool>() ? 1 : 0}};
    case T::number_integer: return {value.get<std::int64_t>()};
    case T::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        // SQLite integers are signed 64-bit. A value up to 9223372036854775807 stays exact; a
        // larger one becomes a double and may lose its low digits.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {static_cast<std::int64_t>(u)};
        return {static_cast<double>(u)};
    }
    case T::number_float: return {value.get<double>()};
    case T::string: return {value.get<std::string>()};
    case T::object:
        // Only an object with the single key "blob" and a string value counts as bytes. With a
        // second key, or a number under "blob", it is stored as JSON text.
        if (value.size() == 1 && value.begin().key() == "blob" && value.begin()->is_string())
            return {blob_from_hex(value.begin()->get_ref<const std::string&>())};
        return {json::to_text(value)};
    default: return {json::to_text(value)};
    }
}

// Relies on the root table being filed under kind_name(kind) with one text column as its key: id x
// is looked up as ["x"]. The row is returned as a copy.
std::optional<ValueMap> root_row(UnitKind kind, std::string_view id, const UnitRows& rows) {
    const auto table = rows.find(std::string(kind_name(kind)));
    if (table == rows.end()) return std::nullopt;
    const nlohmann::json key[] = {nlohmann::json(std::string(id))};
    const auto row = table->second.find(row_key(key));
    if (row == table->second.end()) return std::nullopt;
    return row->second;
}

// Gives exactly one value per column, in the order of `columns`, so the result lines up with a
// statement's placeholders. A column missing from `values` becomes NULL, and names in `values`
// that are not in `columns` are ignored.
std::vector<SqlValue> row_params(std::span<const std::string> columns, const ValueMap& values) {
    std::vector<SqlValue> out;
    out.reserve(columns.size());
    for (const auto& c : columns) {
        const auto v = values.find(c);
        out.push_back(v == values.end() ? SqlValue{} : json_to_sql(v->second));
    }
    return out;
}

std::vector<SqlValue> row_params_or_null(std::span<const std::string> columns, const ValueMap& values) {
    return row_params(columns, values);
}

Result<std::optional<std::string>> state(db::Database& db, std::string_view key) {
    return db::query_one(db, "SELECT value FROM sync_state WHERE key = ?1", {key}, db::text_at_0);
}

Result<std::map<std::string, std::string>> state_prefix(db::Database& db, std::string_view prefix) {
    // substr compares the prefix literally, where LIKE would treat % and _ as wildcards and ignore
    // ASCII case. length and substr both count characters, so prefixes beyond ASCII match as well.
    auto s = TRY(db.prepare("SELECT key, value FROM sync_state WHERE substr(key, 1, length(?1)) = ?1"));
    TRY(s.bind_all({prefix}));
    std::map<std::string, std::string> out;
    while (TRY(s.step())) {
        auto key = TRY(s.text(0));
        // std::string::substr throws when the start lies past the end, which the minimum rules
        // out. A key equal to the prefix is filed under an empty name.
        out.insert_or_assign(key.substr(std::min(prefix.size(), key.size())), TRY(s.text(1)));
    }
    return out;
}

Result<void> set_state(db::Database& db, std::string_view key, std::string_view value) {
    auto s = TRY(db.prepare("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?1, ?2)"));
    return s.execute({key, value});
}

Result<void> delete_state_prefix(db::Database& db, std::string_view prefix) {
    // An empty prefix, bound as text, matches every key and would empty the table.
    auto s = TRY(db.prepare("DELETE FROM sync_state WHERE substr(key, 1, length(?1)) = ?1"));
    return s.execute({prefix});
}

Result<void> note_unit(db::Database& db, UnitKind kind, std::string_view id, std::int64_t changed_at) {
    // OR REPLACE acts only on a uniqueness conflict, so keeping one row per unit, with its latest
    // changed_at, rests on a unique key over kind and id.
    auto s = TRY(db.prepare("INSERT OR REPLACE INTO sync_unit (kind, id, changed_at) VALUES (?1, ?2, ?3)"));
    return s.execute({kind_name(kind), id, changed_at});
}

Result<std::vector<ChangedUnit>> changed_units(db::Database& db) {
    // In the order of the edits, so that the clock ticks the way they were made.
    return all_rows<ChangedUnit>(db, "SELECT kind, id, changed_at FROM sync_unit ORDER BY changed_at, kind, id", {},
                                 [](const db::Statement& s) -> Result<std::optional<ChangedUnit>> {
                                     const auto kind = kind_from_name(TRY(s.text(0)));
                                     // The empty optional makes all_rows skip the row; it stays in
                                     // the table.
                                     if (!kind) return std::optional<ChangedUnit>{};
                                     return ChangedUnit{*kind, TRY(s.text(1)), TRY(s.int64(2))};
                                 });
}

Result<std::vector<UnitName>> pending_units(db::Database& db) {
    return all_rows<UnitName>(db, "SELECT kind, id FROM sync_pending ORDER BY kind, id", {},
                              [](const db::Statement& s) -> Result<std::optional<UnitName>> {
                                  const auto kind = kind_from_name(TRY(s.text(0)));
                                  if (!kind) return std::optional<UnitName>{};
                                  return UnitName{*kind, TRY(s.text(1))};
                              });
}

Result<std::optional<std::optional<std::string>>> pending_before(db::Database& db, UnitKind kind, std::string_view id) {
    return db::query_one(db, "SELECT before FROM sync_pending WHERE kind = ?1 AND id = ?2", {kind_name(kind), id},
                         [](const db::Statement& s) { return s.optional_text(0); });
}

Result<std::optional<std::vector<std::byte>>> base_state(db::Database& db, UnitKind kind, std::string_view id) {
    return db::query_one(db, "SELECT state FROM sync_base WHERE kind = ?1 AND id = ?2", {kind_name(kind), id},
                         [](const db::Statement& s) { return s.blob(0); });
}

Result<std::vector<BaseRow>> base_rows(db::Database& db) {
    return all_rows<BaseRow>(db, "SELECT kind, id, state FROM sync_base ORDER BY kind, id", {},
                             [](const db::Statement& s) -> Result<std::optional<BaseRow>> {
                                 const auto kind = kind_from_name(TRY(s.text(0)));
                                 if (!kind) return std::optional<BaseRow>{};
                                 return BaseRow{*kind, TRY(s.text(1)), TRY(s.blob(2))};
                             });
}

Result<std::vector<OutboxRow>> outbox(db::Database& db) {
    return all_rows<OutboxRow>(db, "SELECT seq, data FROM sync_outbox ORDER BY seq", {},
                               [](const db::Statement& s) -> Result<std::optional<OutboxRow>> {
                                   return OutboxRow{TRY(s.int64(0)), TRY(s.blob(1))};
                               });
}

Result<std::vector<LogRow>> log_rows(db::Database& db) {
    return all_rows<LogRow>(db, "SELECT id, at, event, kind, unit, detail FROM sync_log ORDER BY id DESC", {},
                            [](const db::Statement& s) -> Result<std::optional<LogRow>> {
                                // Unlike the readers above, a row whose kind is unknown is kept,
                                // with no kind set.
                                LogRow row{TRY(s.int64(0)), TRY(s.int64(1)), TRY(s.text(2)),
                                           kind_from_name(TRY(s.text(3))), TRY(s.text(4)), nullptr};
                                const auto detail = TRY(s.text(5));
                                // Text that does not parse leaves detail null, so one bad entry
                                // does not stop the log from being read.
                                if (auto parsed = json::parse(detail)) row.detail = std::move(*parsed);
                                return row;
                            });
}

// Looks only for the presence of rows, not at their kind, so a row that changed_units or
// pending_units skips still counts.
Result<bool> has_pending(db::Database& db) {
    const auto found = TRY(db::query_one(db,
                                         "SELECT EXISTS (SELECT 1 FROM sync_unit) OR EXISTS (SELECT 1 FROM sync_pending)\n"
                                         "                 OR EXISTS (SELECT 1 FROM sync_outbox)",
                                         {}, db::boolean_at_0));
    return found.value_or(false);
}

} // namespace catalog_core::sync_repo
