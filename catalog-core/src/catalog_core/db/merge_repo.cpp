/*
 * Folds one work into another by moving or copying its rows table by table, in the order set by
 * merge_work. Where the kept work already has a matching row under a unique key, that row stays
 * and the other is dropped or left behind with the merged work. Lists with positions are appended
 * after the kept work's own through next_position, which reads the table afresh at each call. Each
 * step returns its first failure, and nothing here undoes the steps before it: the caller's
 * savepoint has to.
 */
#include "catalog_core/db/merge_repo.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/db/work_repo.hpp"

namespace catalog_core::db::duplicate_repo {

namespace {

// For statements whose rows nobody reads. Values are bound as parameters, so ?1 is the first of
// the list whatever order the SQL names them in; several calls here pass gone first and kept
// second.
Result<void> run(Database& db, std::string_view sql, std::initializer_list<Param> params) {
    auto statement = TRY(db.prepare(sql));
    return statement.execute(params);
}

// A table name cannot be bound as a parameter, so next_position puts it into the SQL text; it
// comes from these fixed words and never from outside. A new enumerator needs its case here, or it
// would read positions from cut.
std::string_view position_table_name(PositionTable table) {
    switch (table) {
    case PositionTable::Cut: return "cut";
    case PositionTable::Viewing: return "viewing";
    case PositionTable::Artwork: return "artwork";
    case PositionTable::ExternalId: return "external_id";
    }
    return "cut";
}

struct NamedCut {
    CutId id;
    std::string name;
};

// The cuts are read into a list before the loop, because the loop changes and deletes the very
// rows the query selects. Taking them in position order keeps their order when they are appended
// to the kept work.
Result<void> move_cuts(Database& db, const WorkId& kept, const WorkId& gone) {
    const auto cuts = TRY(rows::collect(db, "SELECT id, name FROM cut WHERE work_id = ?1 ORDER BY position", {gone},
                                        [](const Statement& s) -> Result<NamedCut> {
                                            return NamedCut{CutId(TRY(rows::uuid(s, 0))), TRY(s.text(1))};
                                        }));
    for (const auto& cut : cuts) {
        // Looked up again for each cut, so cuts moved earlier in this loop count too: if the
        // merged work has "Extended" and "extended" and the kept work neither, the first is moved
        // and the second folds into it.
        auto same = TRY(query_one(db, "SELECT id FROM cut WHERE work_id = ?1 AND name = ?2 COLLATE NOCASE LIMIT 1",
                                  {kept, cut.name}, rows::id_at_0<CutId>));
        if (same) {
            // References are moved before the cut is deleted: the foreign keys of edition_item and
            // media_file set cut_id to NULL on deletion, and the items and files would forget
            // which cut they hold.
            TRY(run(db, "UPDATE edition_item SET cut_id = ?2 WHERE cut_id = ?1", {cut.id, *same}));
            TRY(run(db, "UPDATE media_file SET cut_id = ?2 WHERE cut_id = ?1", {cut.id, *same}));
            // A disc listing both keeps the found cut; its row for this one goes with the cut.
            TRY(run(db, "UPDATE OR IGNORE disc_cut SET cut_id = ?2 WHERE cut_id = ?1", {cut.id, *same}));
            // A real deletion, unlike that of the work. The runtime and notes of this cut go with
            // it; the cut found keeps its own.
            TRY(run(db, "DELETE FROM cut WHERE id = ?1", {cut.id}));
        } else {
            // Read for each moved cut, since the one before raised the maximum: with cuts at 0 and
            // 1 in the kept work, two moved cuts get 2 and 3.
            const auto position = TRY(next_position(db, kept, PositionTable::Cut));
            TRY(run(db, "UPDATE cut SET work_id = ?2, position = ?3 WHERE id = ?1", {cut.id, kept, position}));
        }
    }
    return {};
}

// Items are read by position and the first one leads its edition (cards, shelves): after items
// were dropped, the edition's positions are made 0, 1, 2, ... again in their order.
Result<void> renumber_items(Database& db, const EditionId& edition) {
    struct Item {
        Uuid id;
        std::int64_t position;
    };
    // Equal positions are ordered by id, so the result does not depend on the order in which the
    // rows are stored.
    const auto items = TRY(rows::collect(db, "SELECT id, position FROM edition_item WHERE edition_id = ?1 ORDER BY position, id",
                                         {edition}, [](const Statement& s) -> Result<Item> {
                                             return Item{TRY(rows::uuid(s, 0)), TRY(s.int64(1))};
                                         }));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto want = static_cast<std::int64_t>(i);
        // Rows already in place are not written. Positions 0, 2, 3 become 0, 1, 2 with two
        // updates; the table has no unique key on position, so a passing tie during the loop does
        // no harm.
        if (items[i].position != want) TRY(run(db, "UPDATE edition_item SET position = ?2 WHERE id = ?1", {items[i].id, want}));
    }
    return {};
}

// Leaves no item naming the merged work: items are dropped where the edition also holds the kept
// work, and all the others are pointed to it.
Result<void> move_items(Database& db, const WorkId& kept, const WorkId& gone) {
    // Must be read first: after the next two statements no item names the merged work, and the
    // editions to renumber could no longer be found.
    const auto editions = TRY(rows::collect(db, "SELECT DISTINCT edition_id FROM edition_item WHERE work_id = ?1", {gone},
                                            rows::id_at_0<EditionId>));
    // Runs before the update below, which would otherwise leave such an edition with two items for
    // the kept work. A cut named by a dropped item is lost with it; the kept work's item is not
    // changed.
    TRY(run(db,
            "DELETE FROM edition_item WHERE work_id = ?1"
            " AND edition_id IN (SELECT edition_id FROM edition_item WHERE work_id = ?2)",
            {gone, kept}));
    TRY(run(db, "UPDATE edition_item SET work_id = ?2 WHERE work_id = ?1", {gone, kept}));
    for (const auto& edition : editions) TRY(renumber_items(db, edition));
    return {};
}

// The primary keys allow a work once per disc and once per file. OR IGNORE skips a row where the
// kept work is already listed, and the DELETE after it removes what was skipped. The order
// matters: deleting first would lose every content row of the merged work. Moved rows keep their
// position on the disc or file.
Result<void> move_contents(Database& db, const WorkId& kept, const WorkId& gone) {
    TRY(run(db, "UPDATE OR IGNORE disc_content SET work_id = ?2 WHERE work_id = ?1", {gone, kept}));
    TRY(run(db, "DELETE FROM disc_content WHERE work_id = ?1", {gone}));
    TRY(run(db, "UPDATE OR IGNORE file_content SET work_id = ?2 WHERE work_id = ?1", {gone, kept}));
    TRY(run(db, "DELETE FROM file_content WHERE work_id = ?1", {gone}));
    return {};
}

Result<void> move_viewings_and_watchlist(Database& db, const WorkId& kept, const WorkId& gone) {
    // Read once, because one offset is added to all the viewings: with 0 to 2 taken in the kept
    // work, the offset is 3 and merged viewings 0 and 1 become 3 and 4. Their order and any gaps
    // between them stay.
    const auto after = TRY(next_position(db, kept, PositionTable::Viewing));
    TRY(run(db, "UPDATE viewing SET work_id = ?2, position = position + ?3 WHERE work_id = ?1", {gone, kept, after}));
    // A work has at most one watchlist row, as work_id is the primary key. The merged work's
    // entry, with its date and edition, moves if the kept work has none; otherwise the update is
    // ignored and the next statement deletes it.
    TRY(run(db, "UPDATE OR IGNORE watchlist SET work_id = ?2 WHERE work_id = ?1", {gone, kept}));
    TRY(run(db, "DELETE FROM watchlist WHERE work_id = ?1", {gone}));
    return {};
}

Result<void> move_artwork(Database& db, const WorkId& kept, const WorkId& gone) {
    // A unique index allows one live primary image per work, so the flag is cleared before the
    // rows move; otherwise the update below would fail when both works have one. If the kept work
    // has no live primary, the merged work's flags stay and its primary image becomes the primary
    // of both sets.
    TRY(run(db,
            "UPDATE artwork SET is_primary = 0 WHERE work_id = ?1"
            " AND EXISTS (SELECT 1 FROM artwork WHERE work_id = ?2 AND is_primary = 1 AND deleted_at IS NULL)",
            {gone, kept}));
    // Deleted images are moved as well and count in the maximum, so live and deleted images share
    // one run of positions.
    const auto after = TRY(next_position(db, kept, PositionTable::Artwork));
    return run(db, "UPDATE artwork SET work_id = ?2, position = position + ?3 WHERE work_id = ?1", {gone, kept, after});
}

// Copies instead of moving: the merged work keeps its own identifiers. A provider that the kept
// work has is left out, whatever its value, since a unique index allows one row per provider other
// than "other".
Result<void> copy_external_ids(Database& db, const WorkId& kept, const WorkId& gone) {
    struct Row {
        std::string provider;
        std::string value;
        std::optional<std::string> label;
    };
    const auto missing = TRY(rows::collect(db,
                                           "SELECT provider, value, label FROM external_id g"
                                           " WHERE work_id = ?1 AND provider <> 'other'"
                                           " AND NOT EXISTS (SELECT 1 FROM external_id k"
                                           " WHERE k.work_id = ?2 AND k.provider = g.provider)"
                                           " ORDER BY position",
                                           {gone, kept}, [](const Statement& s) -> Result<Row> {
                                               return Row{TRY(s.text(0)), TRY(s.text(1)), TRY(s.optional_text(2))};
                                           }));
    for (const auto& row : missing) {
        // The primary key is (work_id, position), so each insert needs a fresh position; reusing
        // one for all rows would fail at the second.
        const auto position = TRY(next_position(db, kept, PositionTable::ExternalId));
        TRY(run(db, "INSERT INTO external_id (work_id, position, provider, value, label) VALUES (?1, ?2, ?3, ?4, ?5)",
                {kept, position, row.provider, row.value, row.label}));
    }
    return {};
}

// One UPDATE on the kept work, reading the merged one through subqueries. coalesce keeps the kept
// work's value and takes the other just when it is NULL. The flags are 0 or 1, so max means
// "either is set" and min means "both are set". For notes, blank counts as empty and texts equal
// apart from outer spaces are not doubled: "A" and "B" give "A", an empty line, then "B". The kept
// notes come first.
Result<void> fill_kept_fields(Database& db, const WorkId& kept, const WorkId& gone, std::int64_t now) {
    return run(db,
               "UPDATE work SET"
               " personal_rating = coalesce(personal_rating, (SELECT personal_rating FROM work WHERE id = ?1)),"
               " liked = max(liked, (SELECT liked FROM work WHERE id = ?1)),"
               " outside_collection = min(outside_collection, (SELECT outside_collection FROM work WHERE id = ?1)),"
               " category_id = coalesce(category_id, (SELECT category_id FROM work WHERE id = ?1)),"
               " sort_as = coalesce(sort_as, (SELECT sort_as FROM work WHERE id = ?1)),"
               " notes = (SELECT CASE"
               " WHEN trim(coalesce(g.notes, '')) = '' THEN work.notes"
               " WHEN trim(coalesce(work.notes, '')) = '' THEN g.notes"
               " WHEN trim(g.notes) = trim(work.notes) THEN work.notes"
               " ELSE work.notes || char(10) || char(10) || g.notes END"
               " FROM work g WHERE g.id = ?1),"
               " updated_at = ?3"
               " WHERE id = ?2",
               {gone, kept, now});
}

} // namespace

// max over no rows is NULL, and NULL + 1 stays NULL, so coalesce gives 0 for an empty list. Gaps
// are not filled: positions 0, 1, 4 give 5. The result holds until the next insert or move into
// that list, so a caller adding rows one by one has to ask again for each.
Result<std::int64_t> next_position(Database& db, const WorkId& work, PositionTable table) {
    std::string sql = "SELECT coalesce(max(position) + 1, 0) FROM ";
    sql += position_table_name(table);
    sql += " WHERE work_id = ?1";
    auto next = TRY(query_one(db, sql, {work}, int64_at_0));
    // An aggregate without GROUP BY yields one row even for an empty table, so the fallback merely
    // unwraps the optional.
    return next.value_or(0);
}

// The two ids must name different works: with one id for both, move_cuts would match a cut to
// itself and delete it, and move_items would delete the work's items. The same now stamps the kept
// work's update and is passed to the deletion. Rows are moved one kind at a time, so after a
// failure the database holds a partly merged pair until the caller rolls back.
Result<void> merge_work(Database& db, const WorkId& kept, const WorkId& gone, std::int64_t now) {
    TRY(move_cuts(db, kept, gone));
    TRY(move_items(db, kept, gone));
    TRY(move_contents(db, kept, gone));
    TRY(move_viewings_and_watchlist(db, kept, gone));
    TRY(move_artwork(db, kept, gone));
    // Tags are copied and the merged work keeps its rows; a tag that both works have is skipped
    // through the primary key (work_id, tag_id).
    TRY(run(db, "INSERT OR IGNORE INTO work_tag (work_id, tag_id) SELECT ?2, tag_id FROM work_tag WHERE work_id = ?1",
            {gone, kept}));
    TRY(copy_external_ids(db, kept, gone));
    // Snapshots are keyed by work and provider, so OR IGNORE keeps the kept work's snapshot of a
    // provider and adds those of providers it had none for.
    TRY(run(db,
            "INSERT OR IGNORE INTO import_snapshot (work_id, provider, fetched_at, payload)"
            " SELECT ?2, provider, fetched_at, payload FROM import_snapshot WHERE work_id = ?1",
            {gone, kept}));
    TRY(fill_kept_fields(db, kept, gone, now));
    // Comes after the moves, so that what the merged work still owns by then is just what was
    // copied or deliberately left.
    TRY(work_repo::soft_delete_work(db, gone, now));
    // Last, because the refresh has to see the final state: fill_kept_fields may have set sort_as,
    // and the moved items can bring in editions with other publishers.
    return library_repo::refresh_work(db, kept);
}

} // namespace catalog_core::db::duplicate_repo
