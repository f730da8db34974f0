/*
 * Turns the current row of a SQLite statement into domain values, for works and editions and the
 * rows that hang below them. The functions neither prepare nor step a statement; the caller does
 * that and calls them while the row is current. Columns are mostly found by name, so their order
 * in a query is free but a missing one is noticed only at run time. Ids and credits also have a
 * path by column index that reads SQLite's text without copying it. The first column that cannot
 * be read ends the function with its error.
 */
#include "catalog_core/db/child_rows.hpp"

#include <sqlite3.h>

namespace catalog_core::db::rows {

// Accepts only a column stored as TEXT that parses as a UUID. For another type, row.text is called
// just for the error it gives.
Result<Uuid> uuid(const Statement& row, int column) {
    // read in place: a work's credits alone are hundreds of these
    if (sqlite3_column_type(row.handle(), column) != SQLITE_TEXT) return fail(row.text(column).error());
    // The type has to be asked before this call, because sqlite3_column_text may convert the
    // value, after which the type is no longer defined. The pointer lasts only until the row moves
    // on or the column is converted, so it is parsed at once.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), column));
    // SQLite can return a null pointer, for instance when memory runs out; an empty view then goes
    // to the parser.
    auto parsed = Uuid::parse(std::string_view(text ? text : "", text ? size : 0));
    // The parser's error is a plain message and is wrapped here as a database error.
    if (!parsed) return fail(CatalogError::database(std::move(parsed).error()));
    return *parsed;
}

Result<std::optional<Uuid>> optional_uuid(const Statement& row, int column) {
    // Only NULL counts as absent; text that is present but does not parse is still an error.
    if (row.is_null(column)) return std::optional<Uuid>{};
    return std::optional<Uuid>(TRY(uuid(row, column)));
}

} // namespace catalog_core::db::rows

namespace catalog_core::db::work_repo {

using rows::code;
using rows::id;
using rows::optional_code;
using rows::optional_id;

Result<Release> release_from_row(const Statement& row) {
    Release r;
    r.id = TRY(id(row, "id"));
    // The date stays as the stored text; its form is not checked here.
    r.date = TRY(row.text("released_on"));
    r.country = TRY(row.optional_text("country"));
    // A release may lack a kind, whereas a title's kind below is required.
    r.kind = TRY(optional_code<ReleaseKind>(row, "kind"));
    r.note = TRY(row.optional_text("note"));
    return r;
}

Result<WorkTitle> title_from_row(const Statement& row) {
    WorkTitle t;
    t.id = TRY(id(row, "id"));
    t.title = TRY(row.text("title"));
    t.kind = TRY(code<TitleKind>(row, "kind"));
    t.language_code = TRY(row.optional_text("language_code"));
    t.region = TRY(row.optional_text("region"));
    return t;
}

Result<Cut> cut_from_row(const Statement& row) {
    Cut c;
    c.id = TRY(id<CutId>(row, "id"));
    c.name = TRY(row.text("name"));
    c.runtime_min = TRY(row.optional_int32("runtime_min"));
    c.notes = TRY(row.optional_text("notes"));
    return c;
}

// Looks all five columns up by name for this one row. A loop over many credits does better to call
// credit_columns once and credit_at for each row.
Result<Credit> credit_from_row(const Statement& row) { return credit_at(row, TRY(credit_columns(row))); }

// The indexes belong to this statement's column list. Used with a query that orders its columns
// differently, they would read the wrong ones.
Result<CreditColumns> credit_columns(const Statement& row) {
    return CreditColumns{TRY(row.column_index("id")), TRY(row.column_index("person_id")),
                         TRY(row.column_index("person_name")), TRY(row.column_index("role")),
                         TRY(row.column_index("character"))};
}

Result<Credit> credit_at(const Statement& row, const CreditColumns& at) {
    Credit c;
    c.id = TRY(rows::uuid(row, at.id));
    c.person_id = PersonId(TRY(rows::uuid(row, at.person_id)));
    c.person_name = TRY(row.text(at.person_name));
    // the role's word read in place: it only picks a value
    if (sqlite3_column_type(row.handle(), at.role) != SQLITE_TEXT) return fail(row.text(at.role).error());
    // As in uuid, the text is fetched before its length, and the view is used up before the
    // statement moves on.
    const auto* role = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), at.role));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), at.role));
    // A word that is no known role fails the credit; it does not fall back to a default.
    c.role = TRY(from_stored<CreditRole>(std::string_view(role ? role : "", role ? size : 0)));
    c.character = TRY(row.optional_text(at.character));
    return c;
}

Result<Viewing> viewing_from_row(const Statement& row) {
    Viewing v;
    v.id = TRY(id(row, "id"));
    // A viewing may have no date, and likewise no edition, rating or notes.
    v.watched_on = TRY(row.optional_text("watched_on"));
    v.edition_id = TRY(optional_id<EditionId>(row, "edition_id"));
    v.rating = TRY(row.optional_int32("rating"));
    v.notes = TRY(row.optional_text("notes"));
    return v;
}

Result<ExternalId> external_id_from_row(const Statement& row) {
    // There is no row id to read: external ids are list entries, keyed by their parent and
    // position.
    ExternalId e;
    e.provider = TRY(row.text("provider"));
    e.value = TRY(row.text("value"));
    e.label = TRY(row.optional_text("label"));
    return e;
}

} // namespace catalog_core::db::work_repo

namespace catalog_core::db::edition_repo {

using rows::code;
using rows::id;
using rows::optional_id;

Result<EditionItem> item_from_row(const Statement& row) {
    EditionItem i;
    i.id = TRY(id(row, "id"));
    i.work_id = TRY(id<WorkId>(row, "work_id"));
    // Without a cut the item refers to the work alone.
    i.cut_id = TRY(optional_id<CutId>(row, "cut_id"));
    return i;
}

Result<Disc> disc_from_row(const Statement& row) {
    Disc d;
    d.id = TRY(id(row, "id"));
    // Apart from the id, every field of a disc may be absent.
    d.medium = TRY(row.optional_text("medium"));
    d.disc_type = TRY(row.optional_text("disc_type"));
    d.region = TRY(row.optional_text("region"));
    d.label = TRY(row.optional_text("label"));
    d.notes = TRY(row.optional_text("notes"));
    return d;
}

Result<MediaFile> media_file_from_row(const Statement& row) {
    MediaFile f;
    f.id = TRY(id(row, "id"));
    f.role = TRY(code<FileRole>(row, "role"));
    f.container = TRY(row.optional_text("container"));
    // Read as 64 bits, since a 32-bit count would end at 2147483647 bytes, just under 2 GiB.
    f.size_bytes = TRY(row.optional_int64("size_bytes"));
    f.current_name = TRY(row.optional_text("current_name"));
    f.original_name = TRY(row.optional_text("original_name"));
    f.release_name = TRY(row.optional_text("release_name"));
    f.cut_id = TRY(optional_id<CutId>(row, "cut_id"));
    // A file need not lie on a disc; NULL gives an empty id, not an error.
    f.disc_id = TRY(optional_id(row, "disc_id"));
    f.notes = TRY(row.optional_text("notes"));
    return f;
}

Result<FileHash> hash_from_row(const Statement& row) {
    FileHash h;
    h.algorithm = TRY(row.text("algorithm"));
    h.value = TRY(row.text("value"));
    return h;
}

Result<FileLocation> location_from_row(const Statement& row) {
    FileLocation l;
    l.id = TRY(id(row, "id"));
    // The volume may be unknown, but a location without a path is an error.
    l.volume = TRY(row.optional_text("volume"));
    l.path = TRY(row.text("path"));
    l.last_seen_at = TRY(row.optional_int64("last_seen_at"));
    return l;
}

Result<SourceLink> link_from_row(const Statement& row) {
    SourceLink l;
    l.id = TRY(id(row, "id"));
    l.url = TRY(row.text("url"));
    l.label = TRY(row.optional_text("label"));
    return l;
}

Result<VideoTrack> video_track_from_row(const Statement& row) {
    VideoTrack v;
    v.id = TRY(id(row, "id"));
    // A track can name a disc, a media file, both or neither; that is passed on as stored, without
    // a check. The audio and subtitle tracks below do the same.
    v.disc_id = TRY(optional_id(row, "disc_id"));
    v.media_file_id = TRY(optional_id(row, "media_file_id"));
    v.codec = TRY(row.optional_text("codec"));
    v.resolution = TRY(row.optional_text("resolution"));
    v.width = TRY(row.optional_int32("width"));
    v.height = TRY(row.optional_int32("height"));
    v.frame_rate = TRY(row.optional_text("frame_rate"));
    v.bit_depth = TRY(row.optional_int32("bit_depth"));
    // The format flags are independent columns, so one track can be marked both hdr10 and
    // dolby_vision.
    v.hdr10 = TRY(row.boolean("hdr10"));
    v.hdr10_plus = TRY(row.boolean("hdr10_plus"));
    v.dolby_vision = TRY(row.boolean("dolby_vision"));
    v.hlg = TRY(row.boolean("hlg"));
    // Here the column is spelled is_3d and the field is3d, and format_3d differs in the same way.
    // The string must follow the schema, not the field.
    v.is3d = TRY(row.boolean("is_3d"));
    v.format3d = TRY(row.optional_text("format_3d"));
    v.dv_profile = TRY(row.optional_text("dv_profile"));
    v.aspect_ratio = TRY(row.optional_text("aspect_ratio"));
    v.bitrate_kbps = TRY(row.optional_int32("bitrate_kbps"));
    v.notes = TRY(row.optional_text("notes"));
    return v;
}

Result<AudioTrack> audio_track_from_row(const Statement& row) {
    AudioTrack a;
    a.id = TRY(id(row, "id"));
    a.disc_id = TRY(optional_id(row, "disc_id"));
    a.media_file_id = TRY(optional_id(row, "media_file_id"));
    a.language_code = TRY(row.optional_text("language_code"));
    a.language_variant = TRY(row.optional_text("language_variant"));
    a.codec = TRY(row.optional_text("codec"));
    // Text and not a number, so a layout such as 5.1 can be kept as written.
    a.channels = TRY(row.optional_text("channels"));
    a.object_format = TRY(row.optional_text("object_format"));
    a.bitrate_kbps = TRY(row.optional_int32("bitrate_kbps"));
    a.is_commentary = TRY(row.boolean("is_commentary"));
    a.is_audio_description = TRY(row.boolean("is_audio_description"));
    a.comment = TRY(row.optional_text("comment"));
    return a;
}

Result<SubtitleTrack> subtitle_track_from_row(const Statement& row) {
    SubtitleTrack s;
    s.id = TRY(id(row, "id"));
    s.disc_id = TRY(optional_id(row, "disc_id"));
    s.media_file_id = TRY(optional_id(row, "media_file_id"));
    s.language_code = TRY(row.optional_text("language_code"));
    s.language_variant = TRY(row.optional_text("language_variant"));
    s.format = TRY(row.optional_text("format"));
    // The three flags do not exclude one another: a forced track may also be marked is_sdh.
    s.is_forced = TRY(row.boolean("is_forced"));
    s.is_sdh = TRY(row.boolean("is_sdh"));
    s.is_commentary = TRY(row.boolean("is_commentary"));
    s.comment = TRY(row.optional_text("comment"));
    return s;
}

} // namespace catalog_core::db::edition_repo
