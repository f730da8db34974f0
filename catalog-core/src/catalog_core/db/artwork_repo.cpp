/*
 * Stores and loads the uses of images by a work or an edition. Statements that depend on the owner
 * take their column name from two fixed words, while the owner's id is always bound as a
 * parameter. Insertion leaves a row non-primary, so a caller that wants it primary must call
 * set_primary afterwards. Listing passes its rows through artwork_from_row, which reads by column
 * name and leaves the mat to read_mat. A failing step returns its error at once through TRY, and
 * undoing earlier writes is left to the caller.
 */
#include "catalog_core/db/artwork_repo.hpp"

#include <fmt/format.h>

#include "catalog_core/db/child_rows.hpp"

namespace catalog_core::db::artwork_repo {

namespace {

// Every name that artwork_from_row asks for must stand here; the order is free, since it looks
// columns up by name. Position is left out because it only sorts the rows.
constexpr std::string_view kColumns =
    "id, work_id, edition_id, role, sha256, ext, width, height, original_name, source, crop_x, crop_y, crop_w,"
    " crop_h, mat_width, mat_color, is_primary, created_at, updated_at";

// The owner's column comes from its kind alone, never from a text.
std::string_view column_of(ArtworkOwner::Kind kind) {
    return kind == ArtworkOwner::Kind::Work ? "work_id" : "edition_id";
}

// A fixed text with the owner's column put in between its two parts.
std::string owner_sql(std::string_view head, const ArtworkOwner& owner, std::string_view tail) {
    // With a work as owner, "SELECT id FROM artwork WHERE " and " = ?1" become "SELECT id FROM
    // artwork WHERE work_id = ?1". The head must therefore end in a space and the tail begin with
    // one.
    std::string sql(head);
    sql += column_of(owner.kind);
    sql += tail;
    return sql;
}

} // namespace

// The column view points at a string literal and stays valid after the owner is gone.
OwnerColumn owner_column(const ArtworkOwner& owner) { return {column_of(owner.kind), owner.id.to_string()}; }

Result<void> insert_artwork(Database& db, const Artwork& a, std::int64_t now) {
    const OwnerColumn owner = owner_column(a.owner);
    // Deleted rows count, so a new artwork never takes the place of one that is restored later.
    auto next = TRY(query_one(db, owner_sql("SELECT coalesce(max(position) + 1, 0) FROM artwork WHERE ", a.owner, " = ?1"),
                              {owner.id}, int64_at_0));
    // Exactly one of the two ids is filled. The empty one matters when reading back:
    // artwork_from_row takes a row for a work's as soon as work_id is not NULL.
    std::optional<std::string> work_id, edition_id;
    (a.owner.is_work() ? work_id : edition_id) = owner.id;
    // The four crop values are set together or not at all; the reader tests crop_x alone and then
    // expects the other three.
    std::optional<double> cx, cy, cw, ch;
    if (a.crop) cx = a.crop->x, cy = a.crop->y, cw = a.crop->width, ch = a.crop->height;
    // A mat may have a width without a colour, so the two stay separate optionals.
    std::optional<std::int64_t> mat_width;
    std::optional<std::string> mat_color;
    if (a.mat) mat_width = a.mat->width, mat_color = a.mat->color;

    // The literal 0 means that a.is_primary is ignored, and ?18 fills both time columns, so the
    // times held in the artwork are ignored too.
    auto statement = TRY(db.prepare(
        "INSERT INTO artwork (id, work_id, edition_id, role, sha256, ext, width, height, original_name, source,"
        " crop_x, crop_y, crop_w, crop_h, mat_width, mat_color, is_primary, position, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, 0, ?17, ?18, ?18)"));
    // Values follow the placeholder numbers ?1 to ?18. Positions 0, 1 and 4 give the new row 5, so
    // gaps are not filled; an owner without rows gets 0 from the coalesce.
    return statement.execute({a.id, work_id, edition_id, enum_text(a.role), a.image.sha256, a.image.ext, a.image.width,
                              a.image.height, a.original_name, a.source, cx, cy, cw, ch, mat_width,
                              mat_color, next.value_or(0), now});
}

Result<std::optional<ArtworkId>> primary_artwork_id(Database& db, const ArtworkOwner& owner) {
    // A primary flag on a deleted row does not count here, so the answer can be empty although
    // such a row exists.
    return query_one(db,
                     owner_sql("SELECT id FROM artwork WHERE ", owner,
                               " = ?1 AND is_primary = 1 AND deleted_at IS NULL LIMIT 1"),
                     {owner.id}, rows::id_at_0<ArtworkId>);
}

Result<void> set_primary(Database& db, const ArtworkOwner& owner, const ArtworkId& id, std::int64_t now) {
    // Clearing first keeps the unique index of live primaries satisfied.
    auto clear = TRY(db.prepare(owner_sql(
        "UPDATE artwork SET is_primary = 0, updated_at = ?2 WHERE ", owner, " = ?1 AND is_primary = 1 AND id != ?3")));
    // Deleted rows are not exempt: they lose the flag too, and cannot come back as a second
    // primary when restored. The chosen row is spared by id != ?3.
    TRY(clear.execute({owner.id, now, id}));
    // Only a live artwork of this owner: another owner's artwork would leave this owner without a
    // primary and give the other one a second, and a deleted one cannot stand for its owner.
    auto set = TRY(db.prepare(owner_sql(
        "UPDATE artwork SET is_primary = 1, updated_at = ?2 WHERE id = ?1 AND ", owner, " = ?3 AND deleted_at IS NULL")));
    // Here ?1 is the artwork and ?3 the owner, the other way round from the clearing statement.
    return set.execute({id, now, owner.id});
}

Result<std::vector<Artwork>> list_artworks(Database& db, const ArtworkOwner& owner) {
    auto statement = TRY(db.prepare(owner_sql(
        "SELECT " + std::string(kColumns) + " FROM artwork WHERE ", owner, " = ?1 AND deleted_at IS NULL ORDER BY position")));
    TRY(statement.bind_all({owner.id}));
    // One row that cannot be read fails the whole list; it is not skipped.
    std::vector<Artwork> out;
    while (TRY(statement.step())) out.push_back(TRY(artwork_from_row(statement)));
    return out;
}

Result<std::vector<StoredImageUse>> stored_images(Database& db) {
    // The order by digest is what lets the loop compare with the last entry only. A digest used
    // twice in one role and once in another, with equal size and extension, comes as two rows and
    // becomes one entry with two roles.
    auto statement = TRY(db.prepare_uncached(
        "SELECT DISTINCT sha256, ext, width, height, role FROM artwork WHERE deleted_at IS NULL ORDER BY sha256"));
    std::vector<StoredImageUse> out;
    while (TRY(statement.step())) {
        std::string sha256 = TRY(statement.text(0));
        const ArtworkRole role = TRY(from_stored<ArtworkRole>(TRY(statement.text(4))));
        // A digest seen with another extension or size joins the first row's entry.
        if (out.empty() || out.back().sha256 != sha256)
            out.push_back({std::move(sha256), TRY(statement.text(1)), TRY(statement.int32(2)), TRY(statement.int32(3)), {}});
        out.back().roles.push_back(role);
    }
    return out;
}

Result<std::int64_t> replace_image(Database& db, std::string_view old_sha256, const StoredImage& image) {
    // One reading of the clock, so all the moved rows carry the same updated_at.
    const std::int64_t now = now_ms();
    auto statement = TRY(db.prepare(
        "UPDATE artwork SET sha256 = ?2, ext = ?3, width = ?4, height = ?5, updated_at = ?6 WHERE sha256 = ?1"));
    TRY(statement.execute({old_sha256, image.sha256, image.ext, image.width, image.height, now}));
    // Must be asked right after the update, before another statement replaces the count.
    return db.changes();
}

Result<Artwork> artwork_from_row(const Statement& row) {
    Artwork a;
    if (!row.is_null(TRY(row.column_index("work_id"))))
        a.owner = {ArtworkOwner::Kind::Work, TRY(rows::id(row, "work_id"))};
    else
        a.owner = {ArtworkOwner::Kind::Edition, TRY(rows::id(row, "edition_id"))};
    // A NULL crop_x alone means no crop.
    if (auto x = TRY(row.optional_real("crop_x")))
        a.crop = Crop{*x, TRY(row.real("crop_y")), TRY(row.real("crop_w")), TRY(row.real("crop_h"))};
    a.id = TRY(rows::id<ArtworkId>(row, "id"));
    a.role = TRY(from_stored<ArtworkRole>(TRY(row.text("role"))));
    a.image = StoredImage{TRY(row.text("sha256")), TRY(row.text("ext")), TRY(row.int32("width")), TRY(row.int32("height"))};
    a.original_name = TRY(row.optional_text("original_name"));
    a.source = TRY(row.text("source"));
    a.mat = TRY(read_mat(row, "mat_width", "mat_color"));
    a.is_primary = TRY(row.boolean("is_primary"));
    a.created_at = TRY(row.int64("created_at"));
    a.updated_at = TRY(row.int64("updated_at"));
    return a;
}

Result<std::optional<Mat>> read_mat(const Statement& row, std::string_view width_column, std::string_view color_column) {
    const auto width = TRY(row.optional_int64(width_column));
    if (!width) return std::optional<Mat>{};
    // Checked before the cast, which would quietly turn 300 into 44. Both 0 and 255 pass, and a
    // width of 0 is still a mat, unlike NULL.
    if (*width < 0 || *width > 255)
        return fail(binding_error(fmt::format("Integer {} out of range at column {}", *width, width_column)));
    return std::optional<Mat>(Mat{static_cast<std::uint8_t>(*width), TRY(row.optional_text(color_column))});
}

} // namespace catalog_core::db::artwork_repo
