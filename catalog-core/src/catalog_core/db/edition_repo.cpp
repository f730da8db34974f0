/*
 * Stores and loads an edition as one row plus the rows hanging on it: items, discs, files, tracks,
 * tags and external identifiers. A save upserts the row, deletes the old child rows and writes the
 * new ones in list order, with the index as position; load_edition reads them back by that
 * position, so the two sides have to name the same columns. Changes that can alter what a work
 * shows of its editions collect the root works concerned and pass them to refresh_works, and when
 * the roots are read relative to the write matters. No function here begins a transaction; the
 * statements run in whichever one the caller has open.
 */
#include "catalog_core/db/edition_repo.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/work_repo.hpp"

namespace catalog_core::db::edition_repo {

namespace {

// Positions of child rows start at 0, while those of edition rows start at 1.
std::int64_t pos(std::size_t i) { return static_cast<std::int64_t>(i); }

// For statements whose rows nobody reads. After an UPDATE, db.changes() has to be read before the
// next run, which would replace the count.
Result<void> run(Database& db, std::string_view sql, std::initializer_list<Param> params) {
    auto statement = TRY(db.prepare(sql));
    return statement.execute(params);
}

// Keeps an unset value apart from any code, so the nullable enum columns can be written without
// inventing a text for "none".
template <TabledEnum E>
std::optional<std::string_view> optional_text(const std::optional<E>& value) {
    if (!value) return std::nullopt;
    return enum_text(*value);
}

// The works listed for a disc or a file: the only two tables these statements name.
enum class ContentOwner { Disc, File };

struct ContentStatements {
    std::string_view select;
    std::string_view insert;
};

// A table name cannot be a bound parameter, so the statement is picked from fixed texts. Both
// variants take the same parameters in the same order, and the default label makes each path
// return a value.
constexpr ContentStatements content_statements(ContentOwner owner) {
    switch (owner) {
    case ContentOwner::File:
        return {"SELECT work_id FROM file_content WHERE file_id = ?1 ORDER BY position",
                "INSERT INTO file_content (file_id, work_id, position) VALUES (?1, ?2, ?3)"};
    case ContentOwner::Disc:
    default:
        return {"SELECT work_id FROM disc_content WHERE disc_id = ?1 ORDER BY position",
                "INSERT INTO disc_content (disc_id, work_id, position) VALUES (?1, ?2, ?3)"};
    }
}

Result<std::vector<WorkId>> content_work_ids(Database& db, ContentOwner owner, const Uuid& owner_id) {
    return rows::collect(db, content_statements(owner).select, {owner_id}, rows::id_at_0<WorkId>);
}

// The order of the list is kept through position: works A, B are stored with 0 and 1, and
// content_work_ids sorts by it. The disc or file row has to exist first, since these rows name it.
Result<void> insert_content(Database& db, ContentOwner owner, const Uuid& owner_id, std::span<const WorkId> works) {
    const auto sql = content_statements(owner).insert;
    for (std::size_t i = 0; i < works.size(); ++i) TRY(run(db, sql, {owner_id, works[i], pos(i)}));
    return {};
}

// For a new id the position is one above the highest of all editions, deleted ones included: 8
// after 7, and 1 in an empty table, where MAX is NULL. For a known id the update leaves
// created_at, position and deleted_at alone, so an edit neither moves the edition nor brings a
// deleted one back. The parameters are not in column order near the end: ?25 is on_shelf, and ?24
// serves both created_at and updated_at.
constexpr std::string_view kUpsertEdition =
    "INSERT INTO edition (id, label, medium, nature, ownership, lent_to, lent_on, publisher,"
    " country, release_date, ean_upc, derived_from_id, bonus_text, notes, purchase_date, purchase_price_cents,"
    " currency, store, packaging, slipcover, copy_number, condition, location, on_shelf, created_at, updated_at,"
    " form, position)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    " ?19, ?20, ?21, ?22, ?23, ?25, ?24, ?24, ?26, (SELECT COALESCE(MAX(position), 0) + 1 FROM edition))"
    " ON CONFLICT (id) DO UPDATE SET label = excluded.label, medium = excluded.medium, nature = excluded.nature,"
    " ownership = excluded.ownership, lent_to = excluded.lent_to, lent_on = excluded.lent_on,"
    " publisher = excluded.publisher, country = excluded.country, release_date = excluded.release_date,"
    " ean_upc = excluded.ean_upc, derived_from_id = excluded.derived_from_id, bonus_text = excluded.bonus_text,"
    " notes = excluded.notes, purchase_date = excluded.purchase_date,"
    " purchase_price_cents = excluded.purchase_price_cents, currency = excluded.currency, store = excluded.store,"
    " packaging = excluded.packaging, slipcover = excluded.slipcover, copy_number = excluded.copy_number,"
    " condition = excluded.condition, location = excluded.location, on_shelf = excluded.on_shelf,"
    " updated_at = excluded.updated_at, form = excluded.form";

// The values are bound by place, so their order has to follow ?1 to ?26, with now as the 24th,
// on_shelf the 25th and form the 26th. The edition's own created_at and updated_at are not
// written; now stands for both.
Result<void> write_row(Database& db, const Edition& e, std::int64_t now) {
    auto upsert = TRY(db.prepare(kUpsertEdition));
    return upsert.execute({e.id,
                           e.label,
                           e.medium,
                           enum_text(e.nature),
                           enum_text(e.ownership),
                           e.lent_to,
                           e.lent_on,
                           e.publisher,
                           e.country,
                           e.release_date,
                           e.ean_upc,
                           e.derived_from_id,
                           e.bonus_text,
                           e.notes,
                           e.purchase_date,
                           e.purchase_price_cents,
                           e.currency,
                           e.store,
                           optional_text(e.packaging),
                           e.slipcover,
                           e.copy_number,
                           optional_text(e.condition),
                           e.location,
                           now,
                           e.on_shelf,
                           optional_text(e.form)});
}

// The file row goes in first because the content, hash, location and link rows all carry its id. A
// disc or cut it names has to be stored already. Hashes have no position, so their given order is
// lost and loading sorts them by algorithm.
Result<void> save_media_file(Database& db, const std::string& edition_id, const MediaFile& f, std::size_t position) {
    TRY(run(db,
            "INSERT INTO media_file (id, edition_id, role, container, size_bytes, current_name,"
            " original_name, release_name, cut_id, disc_id, notes, position)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
            {f.id, edition_id, enum_text(f.role), f.container, f.size_bytes, f.current_name, f.original_name,
             f.release_name, f.cut_id, f.disc_id, f.notes, pos(position)}));
    TRY(insert_content(db, ContentOwner::File, f.id, f.work_ids));
    for (const auto& h : f.hashes)
        TRY(run(db, "INSERT INTO file_hash (file_id, algorithm, value) VALUES (?1, ?2, ?3)", {f.id, h.algorithm, h.value}));
    for (std::size_t i = 0; i < f.locations.size(); ++i) {
        const auto& l = f.locations[i];
        TRY(run(db,
                "INSERT INTO file_location (id, file_id, volume, path, last_seen_at, position)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                {l.id, f.id, l.volume, l.path, l.last_seen_at, pos(i)}));
    }
    for (std::size_t i = 0; i < f.links.size(); ++i) {
        const auto& l = f.links[i];
        TRY(run(db, "INSERT INTO source_link (id, file_id, url, label, position) VALUES (?1, ?2, ?3, ?4, ?5)",
                {l.id, f.id, l.url, l.label, pos(i)}));
    }
    return {};
}

// Rows that do not exist yet: an edition first written into a library that never held it has no
// child rows to clear.
enum class Children : bool { Replace, New };

Result<void> write_children(Database& db, const Edition& e, const std::string& id,
                            Children children = Children::Replace) {
    // Tracks name files and discs, and files name discs: children go before their parents, and the
    // schema's cascades take the disc and file lists with them.
    if (children == Children::Replace) {
        TRY(run(db, "DELETE FROM video_track WHERE edition_id = ?1", {id}));
        TRY(run(db, "DELETE FROM audio_track WHERE edition_id = ?1", {id}));
        TRY(run(db, "DELETE FROM subtitle_track WHERE edition_id = ?1", {id}));
        TRY(run(db, "DELETE FROM media_file WHERE edition_id = ?1", {id}));
        TRY(run(db, "DELETE FROM disc WHERE edition_id = ?1", {id}));
        TRY(run(db, "DELETE FROM edition_item WHERE edition_id = ?1", {id}));
        TRY(run(db, "DELETE FROM edition_tag WHERE edition_id = ?1", {id}));
        TRY(run(db, "DELETE FROM edition_external_id WHERE edition_id = ?1", {id}));
    }

    // Items keep the ids given in the edition, so replacing the rows does not change their
    // identity. Their order is what makes the first item the one with position 0.
    for (std::size_t i = 0; i < e.items.size(); ++i) {
        const auto& item = e.items[i];
        TRY(run(db, "INSERT INTO edition_item (id, edition_id, work_id, cut_id, position) VALUES (?1, ?2, ?3, ?4, ?5)",
                {item.id, id, item.work_id, item.cut_id, pos(i)}));
    }

    // Inserts run opposite to the deletes: discs first, then the files that may name them, then
    // the tracks that may name either.
    for (std::size_t i = 0; i < e.discs.size(); ++i) {
        const auto& d = e.discs[i];
        TRY(run(db,
                "INSERT INTO disc (id, edition_id, medium, disc_type, region, label, notes, position)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                {d.id, id, d.medium, d.disc_type, d.region, d.label, d.notes, pos(i)}));
        TRY(insert_content(db, ContentOwner::Disc, d.id, d.work_ids));
        for (std::size_t c = 0; c < d.cut_ids.size(); ++c)
            TRY(run(db, "INSERT INTO disc_cut (disc_id, cut_id, position) VALUES (?1, ?2, ?3)", {d.id, d.cut_ids[c], pos(c)}));
    }

    for (std::size_t i = 0; i < e.files.size(); ++i) TRY(save_media_file(db, id, e.files[i], i));

    // The track's place in its list is the last value bound. A track can name a disc, a file or
    // neither; both links are passed on as they are, without a check here.
    for (std::size_t i = 0; i < e.video_tracks.size(); ++i) {
        const auto& v = e.video_tracks[i];
        TRY(run(db,
                "INSERT INTO video_track (id, edition_id, disc_id, media_file_id, codec, resolution, width, height,"
                " frame_rate, bit_depth, hdr10, hdr10_plus, dolby_vision, hlg, is_3d, format_3d, dv_profile,"
                " aspect_ratio, bitrate_kbps, notes, position)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)",
                {v.id, id, v.disc_id, v.media_file_id, v.codec, v.resolution, v.width, v.height, v.frame_rate,
                 v.bit_depth, v.hdr10, v.hdr10_plus, v.dolby_vision, v.hlg, v.is3d, v.format3d, v.dv_profile,
                 v.aspect_ratio, v.bitrate_kbps, v.notes, pos(i)}));
    }
    for (std::size_t i = 0; i < e.audio_tracks.size(); ++i) {
        const auto& a = e.audio_tracks[i];
        TRY(run(db,
                "INSERT INTO audio_track (id, edition_id, disc_id, media_file_id, language_code, language_variant,"
                " codec, channels, object_format, bitrate_kbps, is_commentary, is_audio_description, comment, position)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                {a.id, id, a.disc_id, a.media_file_id, a.language_code, a.language_variant, a.codec, a.channels,
                 a.object_format, a.bitrate_kbps, a.is_commentary, a.is_audio_description, a.comment, pos(i)}));
    }
    for (std::size_t i = 0; i < e.subtitle_tracks.size(); ++i) {
        const auto& s = e.subtitle_tracks[i];
        TRY(run(db,
                "INSERT INTO subtitle_track (id, edition_id, disc_id, media_file_id, language_code, language_variant,"
                " format, is_forced, is_sdh, is_commentary, comment, position)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                {s.id, id, s.disc_id, s.media_file_id, s.language_code, s.language_variant, s.format, s.is_forced,
                 s.is_sdh, s.is_commentary, s.comment, pos(i)}));
    }

    // Tags carry no position, so the order of tag_ids is not stored; load_edition returns them by
    // tag name.
    for (const auto& tag : e.tag_ids) TRY(run(db, "INSERT INTO edition_tag (edition_id, tag_id) VALUES (?1, ?2)", {id, tag}));
    // The old identifiers were removed above with the other child rows, so these are plain
    // inserts; with Children::New nothing was removed and none may exist.
    return work_repo::insert_external_ids(db, work_repo::ExternalIdOwner::Edition, e.id.uuid(), e.external_ids);
}

// Columns are read by name, so their order in the SELECT is free, but each name used here has to
// appear in the query of load_edition. A field added to the edition needs a change here, in that
// query, in kUpsertEdition and in write_row.
Result<Edition> edition_from_row(const Statement& row) {
    Edition e;
    e.id = TRY(rows::id<EditionId>(row, "id"));
    e.label = TRY(row.optional_text("label"));
    e.medium = TRY(row.text("medium"));
    e.nature = TRY(rows::code<EditionNature>(row, "nature"));
    e.form = TRY(rows::optional_code<EditionForm>(row, "form"));
    e.ownership = TRY(rows::code<Ownership>(row, "ownership"));
    e.lent_to = TRY(row.optional_text("lent_to"));
    e.lent_on = TRY(row.optional_text("lent_on"));
    e.publisher = TRY(row.optional_text("publisher"));
    e.country = TRY(row.optional_text("country"));
    e.release_date = TRY(row.optional_text("release_date"));
    e.ean_upc = TRY(row.optional_text("ean_upc"));
    e.derived_from_id = TRY(rows::optional_id<EditionId>(row, "derived_from_id"));
    e.bonus_text = TRY(row.optional_text("bonus_text"));
    e.notes = TRY(row.optional_text("notes"));
    e.purchase_date = TRY(row.optional_text("purchase_date"));
    e.purchase_price_cents = TRY(row.optional_int64("purchase_price_cents"));
    e.currency = TRY(row.optional_text("currency"));
    e.store = TRY(row.optional_text("store"));
    e.packaging = TRY(rows::optional_code<Packaging>(row, "packaging"));
    e.slipcover = TRY(row.boolean("slipcover"));
    e.copy_number = TRY(row.optional_text("copy_number"));
    e.condition = TRY(rows::optional_code<Condition>(row, "condition"));
    e.location = TRY(row.optional_text("location"));
    e.on_shelf = TRY(row.boolean("on_shelf"));
    e.created_at = TRY(row.int64("created_at"));
    e.updated_at = TRY(row.int64("updated_at"));
    return e;
}

// The counterpart of save_media_file: it fills the four lists that are not columns of media_file.
// It runs its queries once per file, and f.id has to be set before.
Result<void> load_file_details(Database& db, MediaFile& f) {
    f.work_ids = TRY(content_work_ids(db, ContentOwner::File, f.id));
    f.hashes = TRY(rows::collect(db, "SELECT algorithm, value FROM file_hash WHERE file_id = ?1 ORDER BY algorithm",
                                 {f.id}, hash_from_row));
    f.locations = TRY(rows::collect(
        db, "SELECT id, volume, path, last_seen_at FROM file_location WHERE file_id = ?1 ORDER BY position", {f.id},
        location_from_row));
    f.links = TRY(rows::collect(db, "SELECT id, url, label FROM source_link WHERE file_id = ?1 ORDER BY position",
                                {f.id}, link_from_row));
    return {};
}

} // namespace

// The works an edition held are known only from its item rows, which write_children deletes, so
// they have to be read first. If an edition is changed from film A to film B, roots_before is A
// and roots_after is B, and both are refreshed. For an edition not stored before, the first list
// is empty.
Result<void> save(Database& db, const Edition& edition, std::int64_t now) {
    const std::string id = edition.id.to_string();
    const auto roots_before = TRY(root_work_ids(db, edition.id));
    TRY(write_row(db, edition, now));
    TRY(write_children(db, edition, id));
    // a work the edition no longer holds loses its publisher as a work it now holds gains it
    const auto roots_after = TRY(root_work_ids(db, edition.id));
    return refresh_works(db, roots_before, roots_after);
}

// An unknown id and a soft-deleted edition both give an empty optional. The child lists are read
// only once the row is found, and each is sorted by position, so a loaded edition has its lists in
// the order in which they were saved.
Result<std::optional<Edition>> load_edition(Database& db, const EditionId& edition_id) {
    const std::string id = edition_id.to_string();
    auto found = TRY(query_one(db,
                               "SELECT id, label, medium, nature, form, ownership, lent_to, lent_on, publisher, country,"
                               " release_date, ean_upc, derived_from_id, bonus_text, notes, purchase_date,"
                               " purchase_price_cents, currency, store, packaging, slipcover, copy_number, condition,"
                               " location, on_shelf, created_at, updated_at"
                               " FROM edition WHERE id = ?1 AND deleted_at IS NULL",
                               {id}, edition_from_row));
    if (!found) return std::optional<Edition>{};
    // A reference into the optional, so the lists filled in below are part of what is returned.
    Edition& e = *found;

    e.items = TRY(rows::collect(db, "SELECT id, work_id, cut_id FROM edition_item WHERE edition_id = ?1 ORDER BY position",
                                {id}, item_from_row));
    e.discs = TRY(rows::collect(
        db, "SELECT id, medium, disc_type, region, label, notes FROM disc WHERE edition_id = ?1 ORDER BY position", {id},
        disc_from_row));
    // The works and cuts of a disc lie in tables of their own and are read per disc, in the order
    // save gave them.
    for (auto& d : e.discs) {
        d.work_ids = TRY(content_work_ids(db, ContentOwner::Disc, d.id));
        d.cut_ids = TRY(rows::collect(db, "SELECT cut_id FROM disc_cut WHERE disc_id = ?1 ORDER BY position", {d.id},
                                      rows::id_at_0<CutId>));
    }
    // The media_file rows give the plain fields only; load_file_details adds the works, hashes,
    // locations and links of each file.
    e.files = TRY(rows::collect(db,
                                "SELECT id, role, container, size_bytes, current_name, original_name, release_name,"
                                " cut_id, disc_id, notes FROM media_file WHERE edition_id = ?1 ORDER BY position",
                                {id}, media_file_from_row));
    for (auto& f : e.files) TRY(load_file_details(db, f));
    e.video_tracks = TRY(rows::collect(db,
                                       "SELECT id, disc_id, media_file_id, codec, resolution, width, height, frame_rate,"
                                       " bit_depth, hdr10, hdr10_plus, dolby_vision, hlg, is_3d, format_3d, dv_profile,"
                                       " aspect_ratio, bitrate_kbps, notes"
                                       " FROM video_track WHERE edition_id = ?1 ORDER BY position",
                                       {id}, video_track_from_row));
    e.audio_tracks = TRY(rows::collect(db,
                                       "SELECT id, disc_id, media_file_id, language_code, language_variant, codec,"
                                       " channels, object_format, bitrate_kbps, is_commentary, is_audio_description,"
                                       " comment FROM audio_track WHERE edition_id = ?1 ORDER BY position",
                                       {id}, audio_track_from_row));
    e.subtitle_tracks = TRY(rows::collect(db,
                                          "SELECT id, disc_id, media_file_id, language_code, language_variant, format,"
                                          " is_forced, is_sdh, is_commentary, comment"
                                          " FROM subtitle_track WHERE edition_id = ?1 ORDER BY position",
                                          {id}, subtitle_track_from_row));
    // The join with tag is there for the sort by name. NOCASE ignores case for ASCII letters only.
    e.tag_ids = TRY(rows::collect(db,
                                  "SELECT et.tag_id FROM edition_tag et JOIN tag t ON t.id = et.tag_id"
                                  " WHERE et.edition_id = ?1 ORDER BY t.name COLLATE NOCASE",
                                  {id}, rows::id_at_0<TagId>));
    e.external_ids = TRY(work_repo::load_external_ids(db, work_repo::ExternalIdOwner::Edition, edition_id.uuid()));
    return found;
}

// Returns true only if this call marked the edition; an unknown or already deleted one gives
// false. The links are cleared and the works refreshed in either case. Because of the test on
// deleted_at, a second delete does not overwrite the time of the first.
Result<bool> soft_delete_edition(Database& db, const EditionId& edition_id, std::int64_t now) {
    TRY(run(db, "UPDATE edition SET deleted_at = ?2, updated_at = ?2 WHERE id = ?1 AND deleted_at IS NULL",
            {edition_id, now}));
    // Read at once, since the updates in forget_editions set the count anew.
    const bool marked = db.changes() == 1;
    const EditionId ids[] = {edition_id};
    TRY(forget_editions(db, ids));
    // the items stay; only the search entries of their works lose the publisher
    const auto roots = TRY(root_work_ids(db, edition_id));
    TRY(refresh_works(db, roots));
    return marked;
}

// The viewing, watchlist and derived edition rows stay and only lose their link to the edition.
// The updated_at of a derived edition is left as it was. An empty list does nothing.
Result<void> forget_editions(Database& db, std::span<const EditionId> ids) {
    // by id, through the indexes on each link: a delete reads its own editions' links only
    for (const auto& id : ids) {
        TRY(run(db, "UPDATE viewing SET edition_id = NULL WHERE edition_id = ?1", {id}));
        TRY(run(db, "UPDATE watchlist SET edition_id = NULL WHERE edition_id = ?1", {id}));
        TRY(run(db, "UPDATE edition SET derived_from_id = NULL WHERE derived_from_id = ?1", {id}));
    }
    return {};
}

// Given a root work, this also finds editions that hold only works below it, such as a season of a
// series; any other work gets just the editions naming it directly. Position and creation time
// depend on the id, so DISTINCT still leaves one row per edition, and only the first column is
// read.
Result<std::vector<EditionId>> work_edition_ids(Database& db, const WorkId& id) {
    return rows::collect(db,
                         "SELECT DISTINCT e.id, e.position, e.created_at FROM edition e"
                         " JOIN edition_item i ON i.edition_id = e.id"
                         " JOIN work w ON w.id = i.work_id"
                         " WHERE e.deleted_at IS NULL AND (w.id = ?1 OR w.root_id = ?1)"
                         " ORDER BY e.position, e.created_at, e.id",
                         {id}, rows::id_at_0<EditionId>);
}

Result<std::uint32_t> rename_publisher(Database& db, std::string_view from, std::string_view to, std::int64_t now) {
    // The works are found by the old name, so this has to come before the update; afterwards no
    // live edition would match it.
    const auto roots = TRY(rows::collect(db,
                                         "SELECT DISTINCT w.root_id FROM edition e"
                                         " JOIN edition_item i ON i.edition_id = e.id"
                                         " JOIN work w ON w.id = i.work_id"
                                         " WHERE e.deleted_at IS NULL AND e.publisher = ?1 AND w.root_id IS NOT NULL",
                                         {from}, rows::id_at_0<WorkId>));
    TRY(run(db, "UPDATE edition SET publisher = ?2, updated_at = ?3 WHERE publisher = ?1 AND deleted_at IS NULL",
            {from, to, now}));
    // Taken before refresh_works can run statements of its own and change the count.
    const std::int64_t changed = db.changes();
    TRY(refresh_works(db, roots));
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // A count above the 32-bit range is capped at the maximum instead of wrapping round to a small
    // number.
    return changed > static_cast<std::int64_t>(kMax) ? kMax : static_cast<std::uint32_t>(changed);
}

// Deals the positions these editions already hold out again in the order of ids, so editions not
// listed keep their places. With A at 2, B at 5 and C at 9, the order C, A, B gives C 2, A 5 and B
// 9. All positions are read before the first write, so an unknown id fails with nothing changed.
Result<void> reorder(Database& db, std::span<const EditionId> ids, std::int64_t now) {
    std::vector<std::int64_t> positions;
    positions.reserve(ids.size());
    for (const auto& id : ids) {
        auto position = TRY(query_one(db, "SELECT position FROM edition WHERE id = ?1", {id}, int64_at_0));
        if (!position) return fail(binding_error("Query returned no rows"));
        positions.push_back(*position);
    }
    std::sort(positions.begin(), positions.end());
    // The test on position leaves an edition already in its place untouched, so its updated_at
    // does not change.
    for (std::size_t i = 0; i < ids.size(); ++i)
        TRY(run(db, "UPDATE edition SET position = ?2, updated_at = ?3 WHERE id = ?1 AND position <> ?2",
                {ids[i], positions[i], now}));
    return {};
}

// Several items can lead to one root, such as two cuts of a film or two seasons of a series;
// DISTINCT gives it once. An edition without items gives an empty list.
Result<std::vector<WorkId>> root_work_ids(Database& db, const EditionId& id) {
    return rows::collect(db,
                         "SELECT DISTINCT w.root_id FROM edition_item i JOIN work w ON w.id = i.work_id"
                         " WHERE i.edition_id = ?1 AND w.root_id IS NOT NULL",
                         {id}, rows::id_at_0<WorkId>);
}

// For an id with no edition or child rows in the database: the deletes are skipped, so leftover
// rows would remain beside the new ones. Unlike save it neither collects root works nor calls
// refresh_works, so the search entries of the works are not renewed by this call.
Result<void> insert_new_edition(Database& db, const Edition& edition, std::int64_t now) {
    TRY(write_row(db, edition, now));
    return write_children(db, edition, edition.id.to_string(), Children::New);
}

} // namespace catalog_core::db::edition_repo
