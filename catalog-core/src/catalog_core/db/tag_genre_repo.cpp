/*
 * Retires tags and genres in the database, either by detaching one from all its works and editions
 * or by merging it into another that is kept. Both paths stamp the linked rows with `now`, remove
 * the link rows and mark the tag or genre itself as deleted instead of removing its row. The
 * stamping finds its rows through the links, so it has to come before they are dropped. No
 * transaction is opened here: an error returns at once, and undoing the statements already run is
 * up to the caller.
 */
#include "catalog_core/db/tag_genre_repo.hpp"

#include <limits>
#include <string>

namespace catalog_core::db::reference_repo {

namespace {

// The change count belongs to the statement that ran last, so it is read before anything else is
// executed on `db`.
Result<std::int64_t> run_counted(Database& db, std::string_view sql, std::initializer_list<Param> params) {
    auto statement = TRY(db.prepare(sql));
    TRY(statement.execute(params));
    return db.changes();
}

// Clamps instead of wrapping: -1 gives 0, and 4294967296 gives 4294967295.
std::uint32_t saturated(std::int64_t count) {
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    if (count < 0) return 0;
    return count > std::int64_t{max} ? max : static_cast<std::uint32_t>(count);
}

// An id for which `is_live` has no answer counts as not live.
Result<bool> live(Database& db, RootTable table, const Uuid& id) {
    auto state = TRY(is_live(db, table, id));
    return state.value_or(false);
}

// Touches the works and editions of the tag, then drops its links.
Result<void> unlink_tag(Database& db, const TagId& tag, std::int64_t now) {
    TRY(run_counted(db, "UPDATE work SET updated_at = ?2 WHERE id IN (SELECT work_id FROM work_tag WHERE tag_id = ?1)",
                    {tag, now}));
    TRY(run_counted(db,
                    "UPDATE edition SET updated_at = ?2 WHERE id IN (SELECT edition_id FROM edition_tag WHERE tag_id = ?1)",
                    {tag, now}));
    TRY(run_counted(db, "DELETE FROM work_tag WHERE tag_id = ?1", {tag}));
    TRY(run_counted(db, "DELETE FROM edition_tag WHERE tag_id = ?1", {tag}));
    return {};
}

// Drops the genre's source identifiers, touches its works, then drops its links.
Result<void> unlink_genre(Database& db, const GenreId& genre, std::int64_t now) {
    TRY(run_counted(db, "DELETE FROM genre_source_id WHERE genre_id = ?1", {genre}));
    TRY(run_counted(db,
                    "UPDATE work SET updated_at = ?2 WHERE id IN (SELECT work_id FROM work_genre WHERE genre_id = ?1)",
                    {genre, now}));
    TRY(run_counted(db, "DELETE FROM work_genre WHERE genre_id = ?1", {genre}));
    return {};
}

} // namespace

// The table name is joined into the text because SQL cannot bind identifiers; the values stay
// bound. The `deleted_at IS NULL` condition keeps the first deletion time, so a second call
// changes no row and answers false.
Result<bool> soft_delete(Database& db, RootTable table, const Uuid& id, std::int64_t now) {
    std::string sql = "UPDATE ";
    sql += root_table_name(table);
    sql += " SET deleted_at = ?2, updated_at = ?2 WHERE id = ?1 AND deleted_at IS NULL";
    return TRY(run_counted(db, sql, {id, now})) == 1;
}

Result<bool> detach_tag(Database& db, const TagId& tag, std::int64_t now) {
    // Checked first: a tag already deleted (or unknown) must not touch or unlink anything, since the
    // caller answers "not_found" and keeps whatever was written.
    if (!TRY(live(db, RootTable::Tag, tag.uuid()))) return false;
    TRY(unlink_tag(db, tag, now));
    return soft_delete(db, RootTable::Tag, tag.uuid(), now);
}

Result<bool> detach_genre(Database& db, const GenreId& genre, std::int64_t now) {
    if (!TRY(live(db, RootTable::Genre, genre.uuid()))) return false;
    TRY(unlink_genre(db, genre, now));
    return soft_delete(db, RootTable::Genre, genre.uuid(), now);
}

// The result adds works and editions: a tag on 3 works and 2 editions gives 5, including those
// that already carry the kept tag.
Result<std::uint32_t> merge_tag(Database& db, const TagId& merged, const TagId& kept, std::int64_t now) {
    std::int64_t count = 0;
    count += TRY(run_counted(
        db, "UPDATE work SET updated_at = ?2 WHERE id IN (SELECT work_id FROM work_tag WHERE tag_id = ?1)", {merged, now}));
    // A work with both tags gets no second link to the kept one; it just loses the merged link in
    // `unlink_tag` below.
    TRY(run_counted(db,
                    "INSERT INTO work_tag (work_id, tag_id) SELECT m.work_id, ?2 FROM work_tag m WHERE m.tag_id = ?1"
                    " AND NOT EXISTS (SELECT 1 FROM work_tag k WHERE k.work_id = m.work_id AND k.tag_id = ?2)",
                    {merged, kept}));
    count += TRY(run_counted(
        db, "UPDATE edition SET updated_at = ?2 WHERE id IN (SELECT edition_id FROM edition_tag WHERE tag_id = ?1)",
        {merged, now}));
    TRY(run_counted(db,
                    "INSERT INTO edition_tag (edition_id, tag_id) SELECT m.edition_id, ?2 FROM edition_tag m"
                    " WHERE m.tag_id = ?1"
                    " AND NOT EXISTS (SELECT 1 FROM edition_tag k WHERE k.edition_id = m.edition_id AND k.tag_id = ?2)",
                    {merged, kept}));
    // Stamps the same rows again with the same `now`; that pass is not added to `count`.
    TRY(unlink_tag(db, merged, now));
    TRY(soft_delete(db, RootTable::Tag, merged.uuid(), now));
    return saturated(count);
}

Result<std::uint32_t> merge_genre(Database& db, const GenreId& merged, const GenreId& kept, std::int64_t now) {
    // Read before any write, so an unknown genre fails with nothing changed.
    auto name = TRY(query_one(db, "SELECT name FROM genre WHERE id = ?1", {merged}, text_at_0));
    if (!name) return fail(binding_error("Query returned no rows"));

    const std::int64_t count = TRY(run_counted(
        db, "UPDATE work SET updated_at = ?2 WHERE id IN (SELECT work_id FROM work_genre WHERE genre_id = ?1)",
        {merged, now}));
    // The kept genre takes the merged one's place in each work's list.
    TRY(run_counted(db,
                    "INSERT INTO work_genre (work_id, genre_id, position)"
                    " SELECT m.work_id, ?2, m.position FROM work_genre m WHERE m.genre_id = ?1"
                    " AND NOT EXISTS (SELECT 1 FROM work_genre k WHERE k.work_id = m.work_id AND k.genre_id = ?2)",
                    {merged, kept}));
    // Names that already led to the merged genre now lead to the kept one.
    TRY(run_counted(db, "UPDATE genre_alias SET genre_id = ?2 WHERE genre_id = ?1", {merged, kept}));
    // Must run before `unlink_genre`, which deletes these source identifiers. Rows skipped by OR
    // IGNORE are not counted, so `aliased` is 0 both when there are no identifiers and when every
    // insert was ignored.
    const std::int64_t aliased = TRY(run_counted(db,
                                                 "INSERT OR IGNORE INTO genre_alias (genre_id, name, source, value)"
                                                 " SELECT ?2, ?3, source, value FROM genre_source_id WHERE genre_id = ?1",
                                                 {merged, kept, *name}));
    // At least the name must lead to the kept genre.
    if (aliased == 0) TRY(add_genre_alias(db, kept, *name, std::nullopt));
    TRY(unlink_genre(db, merged, now));
    TRY(soft_delete(db, RootTable::Genre, merged.uuid(), now));
    return saturated(count);
}

} // namespace catalog_core::db::reference_repo
