/*
 * Reads what a full export lists beside the ordinary records, and puts back positions, times,
 * deletion marks and flags by direct updates. Each read pairs a SELECT with a row reader that
 * takes columns by position, so the two must change together. Writes of many rows mostly travel as
 * one JSON array that json_each unfolds inside a single UPDATE. Indexes and triggers are listed,
 * dropped and made again: the caller must hold on to the list, since after the drop the schema no
 * longer has the statements. No function here opens a savepoint, so a failure midway leaves the
 * earlier statements in effect unless the caller rolls back.
 */
#include "catalog_core/db/transfer_repo.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "catalog_core/db/child_rows.hpp"

namespace catalog_core::db::transfer_repo {

namespace {

// Id is given by the caller, as no argument lets it be deduced; the SELECT must give the id as its
// first column.
template <class Id>
Result<std::vector<Id>> ids(Database& db, std::string_view sql) {
    return rows::collect(db, sql, {}, rows::id_at_0<Id>);
}

// Shared by the genre and the person query, which must both select owner, source and value in this
// order.
Result<SourceIdRow> source_id_row(const Statement& s) {
    return SourceIdRow{TRY(rows::uuid(s, 0)), TRY(s.text(1)), TRY(s.text(2))};
}

// The one update of the three times' tables, with the table's name put in.
Result<void> restore(Database& db, std::string_view table, const Uuid& id, std::int64_t created_at,
                     std::int64_t updated_at) {
    // SQL takes no parameter for a table name, so it is joined in; it comes from root_table_name
    // or a literal here, while the id and the times are bound.
    std::string sql = "UPDATE ";
    sql += table;
    sql += " SET created_at = ?2, updated_at = ?3 WHERE id = ?1";
    auto statement = TRY(db.prepare(sql));
    return statement.execute({id, created_at, updated_at});
}

// One number column of many rows in one statement, the pairs (id, number) passed as JSON.
template <class T, class Pair>
Result<void> update_numbers(Database& db, std::string_view table, std::string_view column, std::span<const T> items,
                            Pair&& pair_of) {
    if (items.empty()) return {};
    // Editions a and b at positions 0 and 3 give [["a",0],["b",3]]; a comma goes in once the text
    // is longer than its opening bracket. The id is put in unescaped, so pair_of must give text
    // without quotes or backslashes.
    std::string rows = "[";
    for (const auto& item : items) {
        const auto [id, number] = pair_of(item);
        if (rows.size() > 1) rows += ',';
        rows += "[\"" + id + "\"," + std::to_string(number) + ']';
    }
    rows += ']';
    const std::string name(table);
    // json_each gives one row per pair, and ->> takes an element out as an SQL value: 0 the id, 1
    // the number. The id is qualified with the table's name because json_each has an id column
    // too, and a bare one would be ambiguous. An id should be listed once, as either of two
    // numbers could win.
    auto statement = TRY(db.prepare("UPDATE " + name + " SET " + std::string(column) +
                                    " = j.value ->> 1 FROM json_each(?1) AS j WHERE " + name + ".id = j.value ->> 0"));
    return statement.execute({rows});
}

} // namespace

Result<std::vector<WorkId>> work_ids(Database& db) {
    return ids<WorkId>(db, "SELECT id FROM work WHERE deleted_at IS NULL ORDER BY id");
}

Result<std::vector<EditionId>> edition_ids(Database& db) {
    return ids<EditionId>(db, "SELECT id FROM edition WHERE deleted_at IS NULL ORDER BY id");
}

Result<std::vector<EditionPosition>> edition_positions(Database& db) {
    return rows::collect(db, "SELECT id, position FROM edition WHERE deleted_at IS NULL ORDER BY id", {},
                         [](const Statement& s) -> Result<EditionPosition> {
                             return EditionPosition{TRY(rows::id_at_0<EditionId>(s)), TRY(s.int64(1))};
                         });
}

Result<void> restore_edition_positions(Database& db, std::span<const EditionPosition> positions) {
    return update_numbers(db, "edition", "position", positions,
                          [](const EditionPosition& p) { return std::pair{p.edition_id.to_string(), p.position}; });
}

// The walk starts at the parents of live works and the works in live editions, then climbs
// parent_id. It passes through live works too; only the last SELECT keeps the deleted ones. UNION
// drops ids already found, so a shared ancestor is climbed once and even a cycle of parents would
// end. For a live work C under deleted B under deleted A, B is the start, the climb adds A, and
// both are returned.
Result<std::vector<DeletedWork>> named_deleted_works(Database& db) {
    return rows::collect(db,
                         "WITH RECURSIVE named(id) AS ("
                         " SELECT parent_id FROM work WHERE deleted_at IS NULL AND parent_id IS NOT NULL"
                         " UNION SELECT i.work_id FROM edition_item i JOIN edition e ON e.id = i.edition_id"
                         " WHERE e.deleted_at IS NULL"
                         " UNION SELECT w.parent_id FROM work w JOIN named n ON w.id = n.id"
                         " WHERE w.parent_id IS NOT NULL)"
                         " SELECT w.id, w.deleted_at FROM work w JOIN named n ON w.id = n.id"
                         " WHERE w.deleted_at IS NOT NULL ORDER BY w.id",
                         {}, [](const Statement& s) -> Result<DeletedWork> {
                             return DeletedWork{TRY(rows::id_at_0<WorkId>(s)), TRY(s.int64(1))};
                         });
}

// Sets the column itself instead of going through soft_delete, which would put the present time
// into deleted_at and updated_at.
Result<void> restore_deleted(Database& db, std::span<const DeletedWork> works) {
    return update_numbers(db, "work", "deleted_at", works,
                          [](const DeletedWork& w) { return std::pair{w.work_id.to_string(), w.deleted_at}; });
}

Result<std::vector<SourceIdRow>> genre_source_ids(Database& db) {
    return rows::collect(db,
                         "SELECT s.genre_id, s.source, s.value FROM genre_source_id s"
                         " JOIN genre g ON g.id = s.genre_id AND g.deleted_at IS NULL"
                         " ORDER BY s.genre_id, s.source",
                         {}, source_id_row);
}

Result<std::vector<SourceIdRow>> person_source_ids(Database& db) {
    return rows::collect(db, "SELECT person_id, source, value FROM person_source_id ORDER BY person_id, source", {},
                         source_id_row);
}

// The joins give a person once per credit; DISTINCT folds these into one row, which works because
// the four columns depend on the person alone.
Result<std::vector<CreditedPerson>> credited_people(Database& db) {
    return rows::collect(db,
                         "SELECT DISTINCT p.id, p.name, p.created_at, p.updated_at FROM person p"
                         " JOIN credit c ON c.person_id = p.id"
                         " JOIN work w ON w.id = c.work_id AND w.deleted_at IS NULL"
                         " ORDER BY p.id",
                         {}, [](const Statement& s) -> Result<CreditedPerson> {
                             return CreditedPerson{TRY(rows::id_at_0<PersonId>(s)), TRY(s.text(1)), TRY(s.int64(2)),
                                                   TRY(s.int64(3))};
                         });
}

// The provider orders the rows of a work but is not selected, so a SnapshotRow does not tell which
// provider it came from.
Result<std::vector<SnapshotRow>> import_snapshot_rows(Database& db) {
    return rows::collect(db,
                         "SELECT s.work_id, s.fetched_at, s.payload FROM import_snapshot s"
                         " JOIN work w ON w.id = s.work_id AND w.deleted_at IS NULL"
                         " ORDER BY s.work_id, s.provider",
                         {}, [](const Statement& s) -> Result<SnapshotRow> {
                             return SnapshotRow{TRY(rows::id_at_0<WorkId>(s)), TRY(s.int64(1)), TRY(s.text(2))};
                         });
}

Result<void> restore_timestamps(Database& db, RootTable table, const Uuid& id, std::int64_t created_at,
                                std::int64_t updated_at) {
    return restore(db, root_table_name(table), id, created_at, updated_at);
}

Result<void> restore_person_timestamps(Database& db, const PersonId& id, std::int64_t created_at,
                                       std::int64_t updated_at) {
    return restore(db, "person", id.uuid(), created_at, updated_at);
}

Result<void> restore_artwork_timestamps(Database& db, const ArtworkId& id, std::int64_t created_at,
                                        std::int64_t updated_at) {
    return restore(db, "artwork", id.uuid(), created_at, updated_at);
}

// One bound JSON list keeps the statement's text the same for any number of ids. Works not listed
// keep the flag they have.
Result<void> restore_outside_collection(Database& db, std::span<const WorkId> ids) {
    auto statement = TRY(db.prepare("UPDATE work SET outside_collection = 1"
                                    " WHERE id IN (SELECT value FROM json_each(?1))"));
    return statement.execute({json_string_list(ids)});
}

Result<bool> holds_no_records(Database& db) {
    // The query gives one row when either table has a row and none otherwise, so a missing result
    // means true. EXISTS stops at the first row, so a large catalogue costs no more than a small
    // one.
    auto found = TRY(query_one(db, "SELECT 1 WHERE EXISTS (SELECT 1 FROM work) OR EXISTS (SELECT 1 FROM edition)", {},
                               int64_at_0));
    return !found.has_value();
}

namespace {

// Schema objects (name and statement) that `where` picks from sqlite_schema, in the schema's order.
Result<std::vector<PlainIndex>> schema_objects(Database& db, std::string_view where) {
    // `where` becomes part of the SQL as it stands, so it must be text of this program and refer
    // to the schema table as m.
    return rows::collect(db, "SELECT m.name, m.sql FROM sqlite_schema m WHERE " + std::string(where) + " ORDER BY m.rowid",
                         {}, [](const Statement& s) -> Result<PlainIndex> { return PlainIndex{TRY(s.text(0)), TRY(s.text(1))}; });
}

Result<void> drop_all(Database& db, std::string_view kind, std::span<const PlainIndex> objects) {
    // The name comes from the schema and is quoted; `kind` is a keyword and cannot be. The first
    // failing drop ends the loop with the earlier objects already gone.
    for (const auto& object : objects) TRY(db.exec("DROP " + std::string(kind) + " " + quoted_identifier(object.name)));
    return {};
}

} // namespace

Result<std::vector<PlainIndex>> plain_indexes(Database& db) {
    // An index SQLite makes itself for a constraint has a null sql and cannot be dropped. Unique
    // indexes stay because they enforce a rule while rows go in. Only the leading column (seqno 0)
    // is checked against foreign keys: with work_id a key and position none, an index on (work_id,
    // position) stays and one on (position, work_id) is listed.
    return schema_objects(db, "m.type = 'index' AND m.sql IS NOT NULL"
                              " AND NOT (SELECT il.\"unique\" FROM pragma_index_list(m.tbl_name) il WHERE il.name = m.name)"
                              " AND NOT EXISTS (SELECT 1 FROM pragma_index_info(m.name) i"
                              " JOIN pragma_foreign_key_list(m.tbl_name) f ON f.\"from\" = i.name WHERE i.seqno = 0)");
}

Result<void> drop_indexes(Database& db, std::span<const PlainIndex> indexes) { return drop_all(db, "INDEX", indexes); }

// To be called after the matching drop: a CREATE fails while its object still exists, and the
// objects after it are then not made.
Result<void> make_again(Database& db, std::span<const PlainIndex> objects) {
    for (const auto& object : objects) TRY(db.exec(object.sql));
    return {};
}

// The guard is sought as literal text, so a trigger that words or spaces it differently is not
// listed and stays in place. A device row added between the drop and make_again would leave the
// writes in between unrecorded.
Result<std::vector<PlainIndex>> idle_change_triggers(Database& db) {
    // Only triggers that do nothing without the device, each by its own guard.
    return schema_objects(db, "m.type = 'trigger'"
                              " AND instr(m.sql, 'WHEN EXISTS (SELECT 1 FROM sync_state WHERE key = ''device'')') > 0"
                              " AND NOT EXISTS (SELECT 1 FROM sync_state WHERE key = 'device')");
}

Result<void> drop_triggers(Database& db, std::span<const PlainIndex> triggers) { return drop_all(db, "TRIGGER", triggers); }

namespace {

// A new TimedTable value needs its own case, since default answers with person.
constexpr std::string_view timed_table_name(TimedTable table) {
    switch (table) {
    case TimedTable::Category: return "category";
    case TimedTable::Genre: return "genre";
    case TimedTable::Tag: return "tag";
    case TimedTable::Work: return "work";
    case TimedTable::Edition: return "edition";
    case TimedTable::Artwork: return "artwork";
    case TimedTable::Person:
    default: return "person";
    }
}

} // namespace

Result<void> restore_all_timestamps(Database& db, TimedTable table, std::span<const RecordTimes> records) {
    if (records.empty()) return {};
    // The last listing of an id wins; the statement alone would take any one of them.
    std::unordered_map<Uuid, std::size_t> last;
    // For records a, b, a this leaves a at 2 and b at 1, so the loop below skips index 0 and
    // writes b, then the later a.
    for (std::size_t i = 0; i < records.size(); ++i) last[records[i].id] = i;
    std::string rows = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (last[records[i].id] != i) continue;
        if (rows.size() > 1) rows += ',';
        // The statement below reads these three elements by index, so their order and its ->>
        // numbers belong together.
        rows += "[\"" + records[i].id.to_string() + "\"," + std::to_string(records[i].created_at) + ',' +
                std::to_string(records[i].updated_at) + ']';
    }
    rows += ']';
    const std::string name(timed_table_name(table));
    auto statement = TRY(db.prepare("UPDATE " + name +
                                    " SET created_at = j.value ->> 1, updated_at = j.value ->> 2"
                                    " FROM json_each(?1) AS j WHERE " +
                                    name + ".id = j.value ->> 0"));
    return statement.execute({rows});
}

} // namespace catalog_core::db::transfer_repo
