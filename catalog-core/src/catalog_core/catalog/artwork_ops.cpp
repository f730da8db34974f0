/*
 * Writes the artwork rows of works and editions in one steady pattern: refuse bad input and load
 * the live row, take a timestamp, write inside a savepoint, read the row back. The entry points
 * stack up, with attach_user_image ending in add_user_artwork, and that and import_source_artwork
 * both ending in insert_artwork for an image the owner does not show yet. What they share is the
 * owner's primary flag, moved through repo::set_primary, and the position that orders the list.
 * Lightening takes two calls: stored_images proposes candidates, and replace_stored_image checks
 * the store and the roles again before it swaps one.
 */
#include "catalog_core/catalog/artwork_ops.hpp"

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::artwork_ops {

namespace repo = db::artwork_repo;

namespace {

// The rows selected with this list go to repo::artwork_from_row, so the columns must stay in step
// with what that reader expects.
constexpr std::string_view kColumns =
    "id, work_id, edition_id, role, sha256, ext, width, height, original_name, source, crop_x, crop_y, crop_w,"
    " crop_h, mat_width, mat_color, is_primary, created_at, updated_at";

// Every use comes before the first write of its operation, so a caller that gets this error finds
// the table unchanged.
CatalogError single_issue(std::string path, IssueCode code) {
    return CatalogError::validation({Issue::error(std::move(path), code)});
}

// A fixed statement with the owner's column (from the owner's kind, never from a text) put in.
std::string with_owner_column(std::string_view head, const ArtworkOwner& owner, std::string_view tail) {
    std::string sql(head);
    // A bound parameter can stand for a value but not for a column name, so the name has to be
    // part of the text. The owner's id is still bound.
    sql += repo::owner_column(owner).column;
    sql += tail;
    return sql;
}

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

Result<bool> owner_has_primary(db::Database& db, const ArtworkOwner& owner) {
    return TRY(repo::primary_artwork_id(db, owner)).has_value();
}

} // namespace

Result<Artwork> live_artwork(db::Database& db, const ArtworkId& id) {
    auto found = TRY(db::query_one(db, "SELECT " + std::string(kColumns) + " FROM artwork WHERE id = ?1 AND deleted_at IS NULL",
                                   {id}, repo::artwork_from_row));
    // The query filters deleted rows, so a deleted id and an unknown one end here alike.
    if (!found) return fail(CatalogError::not_found("artwork", id));
    return std::move(*found);
}

Result<std::vector<Artwork>> artworks(db::Database& db, const ArtworkOwner& owner) {
    return repo::list_artworks(db, owner);
}

Result<Artwork> insert_artwork(db::Database& db, const ArtworkOwner& owner, const StoredImage& image, ArtworkRole role,
                               const std::optional<std::string>& original_name, bool make_primary,
                               std::string_view source) {
    // The owner's id alone does not say which table holds it; the kind picks the table for the
    // check below.
    const auto table = owner.is_work() ? db::RootTable::Work : db::RootTable::Edition;
    // is_live has three answers: no value for an id never stored, false for a deleted row, true
    // for a live one. Comparing with a filled optional refuses the first two together.
    if (TRY(db::reference_repo::is_live(db, table, owner.id)) != std::optional<bool>(true))
        return fail(single_issue("owner", IssueCode::UnknownReference));
    // The row's digest and extension become a path in the image store.
    if (!image.is_well_formed()) return fail(single_issue("image", IssueCode::InvalidFormat));

    Artwork artwork;
    artwork.id = TRY(ArtworkId::generate());
    artwork.owner = owner;
    artwork.role = role;
    artwork.image = image;
    // A name of blanks alone is stored as no name; any other is kept as given, outer blanks
    // included.
    if (original_name && !is_blank(*original_name)) artwork.original_name = original_name;
    artwork.source = std::string(source);

    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db, "insert_artwork", [&]() -> Result<void> {
        // The row must exist before set_primary can name its id. An error from any step in here
        // leaves the lambda, and the savepoint takes the inserted row back with it.
        TRY(repo::insert_artwork(db, artwork, now));
        // With make_primary false, a backdrop stays without the flag even when its owner has no
        // primary, while any other role takes it in that case. The lookup runs only when the
        // answer depends on it.
        const bool primary = role == ArtworkRole::Backdrop ? make_primary : make_primary || !TRY(owner_has_primary(db, owner));
        if (primary) TRY(repo::set_primary(db, owner, artwork.id, now));
        return {};
    }));
    // The local value was filled before the primary flag was settled, so the caller gets the
    // stored row instead.
    return live_artwork(db, artwork.id);
}

Result<Artwork> add_user_artwork(db::Database& db, const ArtworkOwner& owner, const StoredImage& image,
                                 ArtworkRole role, const std::optional<std::string>& original_name, bool make_primary) {
    for (const auto& existing : TRY(repo::list_artworks(db, owner))) {
        // The digest alone decides. The same picture brought again under another role or name
        // gives back the first row found, with its old role and name.
        if (existing.image.sha256 != image.sha256) continue;
        // A row that is primary already is left alone, so its updated_at does not move.
        if (make_primary && !existing.is_primary) TRY(set_primary_artwork(db, existing.id));
        return live_artwork(db, existing.id);
    }
    return insert_artwork(db, owner, image, role, original_name, make_primary, "user");
}

Result<Artwork> attach_user_image(db::Database& db, const std::filesystem::path& library, const ArtworkOwner& owner,
                                  const media::ImportedImage& imported, ArtworkRole role,
                                  const std::optional<std::string>& original_name, bool make_primary) {
    // The file comes before the row: if the row then fails, the store holds a file without a user,
    // never a row without its file.
    TRY(media::ensure_original(library, imported));
    return add_user_artwork(db, owner, imported.image, role, original_name, make_primary);
}

Result<std::optional<Artwork>> find_source_artwork(db::Database& db, const ArtworkOwner& owner,
                                                   std::string_view source, std::string_view reference) {
    for (auto& artwork : TRY(repo::list_artworks(db, owner)))
        if (artwork.source == source && artwork.original_name && *artwork.original_name == reference)
            return std::optional<Artwork>(std::move(artwork));
    return std::optional<Artwork>();
}

Result<Artwork> import_source_artwork(db::Database& db, const ArtworkOwner& owner, const StoredImage& image,
                                      ArtworkRole role, std::string_view source, std::string_view reference,
                                      bool promote) {
    std::optional<ArtworkId> id;
    for (const auto& existing : TRY(repo::list_artworks(db, owner)))
        if (existing.image.sha256 == image.sha256) {
            id = existing.id;
            break;
        }
    // make_primary is false because putting forward is left to promote_artwork, which treats
    // backdrops differently. The insert can still make the row primary when it is no backdrop and
    // the owner has no primary.
    if (!id) id = TRY(insert_artwork(db, owner, image, role, std::string(reference), false, source)).id;
    if (promote) TRY(promote_artwork(db, *id));
    return live_artwork(db, *id);
}

Result<void> set_primary_artwork(db::Database& db, const ArtworkId& id) {
    // Supplies the owner that repo::set_primary needs, and stops a deleted or unknown id before
    // the savepoint opens.
    const auto artwork = TRY(live_artwork(db, id));
    return db::with_savepoint(db, "set_primary_artwork", [&]() -> Result<void> {
        return repo::set_primary(db, artwork.owner, id, db::now_ms());
    });
}

Result<void> promote_artwork(db::Database& db, const ArtworkId& id) {
    const auto artwork = TRY(live_artwork(db, id));
    const std::int64_t now = db::now_ms();
    return db::with_savepoint(db, "promote_artwork", [&]() -> Result<void> {
        if (artwork.role != ArtworkRole::Backdrop) return repo::set_primary(db, artwork.owner, id, now);
        // Deleted rows count, as for a new artwork, so that the backdrop stays first when one of them returns.
        auto move = TRY(db.prepare(with_owner_column(
            "UPDATE artwork SET updated_at = ?3, position = (SELECT min(position) - 1 FROM artwork WHERE ", artwork.owner,
            " = ?1) WHERE id = ?2")));
        // With positions 0, 1 and 2 the backdrop gets -1, and the next one promoted gets -2, so
        // positions can be negative until reorder_artworks numbers them from 0. The minimum always
        // exists, as the moved row is itself among the owner's rows.
        return move.execute({artwork.owner.id, id, now});
    });
}

Result<void> delete_artwork(db::Database& db, const ArtworkId& id) {
    const auto artwork = TRY(live_artwork(db, id));
    const std::int64_t now = db::now_ms();
    return db::with_savepoint(db, "delete_artwork", [&]() -> Result<void> {
        // The flag is cleared in the same statement as the deletion, so a deleted row does not
        // keep the primary.
        auto mark = TRY(db.prepare(
            "UPDATE artwork SET deleted_at = ?2, updated_at = ?2, is_primary = 0 WHERE id = ?1 AND deleted_at IS NULL"));
        TRY(mark.execute({id, now}));
        // This value was read before the update and still tells whether the row held the flag; the
        // table no longer does.
        if (!artwork.is_primary) return {};
        // Listed after the mark, so the deleted artwork cannot be chosen as its own successor.
        const auto remaining = TRY(repo::list_artworks(db, artwork.owner));
        // The first by position takes over whatever its role, so a backdrop can become primary
        // here. An owner with nothing left simply has no primary.
        if (!remaining.empty()) TRY(repo::set_primary(db, artwork.owner, remaining.front().id, now));
        return {};
    });
}

Result<Artwork> set_artwork_mat(db::Database& db, const ArtworkId& id, const std::optional<Mat>& mat) {
    if (mat && !mat->is_valid()) return fail(single_issue("mat", IssueCode::OutOfRange));
    // Only the check matters here: the update below names the id alone and would also touch a
    // deleted row.
    TRY(live_artwork(db, id));
    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db, "set_artwork_mat", [&]() -> Result<void> {
        auto update = TRY(db.prepare("UPDATE artwork SET mat_width = ?2, mat_color = ?3, updated_at = ?4 WHERE id = ?1"));
        std::optional<std::int64_t> width;
        std::optional<std::string> color;
        // Without a mat both values stay empty, so width and colour are cleared together and never
        // stand half set.
        if (mat) width = mat->width, color = mat->color;
        return update.execute({id, width, color, now});
    }));
    return live_artwork(db, id);
}

Result<Artwork> set_artwork_crop(db::Database& db, const ArtworkId& id, const std::optional<Crop>& crop) {
    // No crop at all passes this check; it is the way to remove one.
    if (crop && !crop->is_valid()) return fail(single_issue("crop", IssueCode::OutOfRange));
    TRY(live_artwork(db, id));
    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db, "set_artwork_crop", [&]() -> Result<void> {
        auto update = TRY(db.prepare(
            "UPDATE artwork SET crop_x = ?2, crop_y = ?3, crop_w = ?4, crop_h = ?5, updated_at = ?6 WHERE id = ?1"));
        std::optional<double> x, y, w, h;
        // The commas make one statement of the four assignments, so the condition governs them all
        // and the columns are set or cleared as a group.
        if (crop) x = crop->x, y = crop->y, w = crop->width, h = crop->height;
        return update.execute({id, x, y, w, h, now});
    }));
    return live_artwork(db, id);
}

Result<Artwork> set_artwork_role(db::Database& db, const ArtworkId& id, ArtworkRole role) {
    const auto artwork = TRY(live_artwork(db, id));
    // Nothing is written for an unchanged role, so updated_at keeps its value.
    if (artwork.role == role) return artwork;
    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db, "set_artwork_role", [&]() -> Result<void> {
        auto update = TRY(db.prepare("UPDATE artwork SET role = ?2, updated_at = ?3 WHERE id = ?1"));
        TRY(update.execute({id, enum_text(role), now}));
        if (role == ArtworkRole::Backdrop) {
            // A backdrop that was not primary has nothing to hand on.
            if (!artwork.is_primary) return {};
            for (const auto& other : TRY(repo::list_artworks(db, artwork.owner)))
                if (other.id != id && other.role != ArtworkRole::Backdrop)
                    return repo::set_primary(db, artwork.owner, other.id, now);
            // Reached when the owner has only backdrops: the artwork then keeps the primary in its
            // new role.
            return {};
        }
        // Covers an owner whose artworks were all backdrops without a primary: the first one given
        // another role takes the flag.
        if (!TRY(owner_has_primary(db, artwork.owner))) TRY(repo::set_primary(db, artwork.owner, id, now));
        return {};
    }));
    return live_artwork(db, id);
}

Result<void> reorder_artworks(db::Database& db, const ArtworkOwner& owner, std::span<const ArtworkId> order) {
    const auto live = TRY(repo::list_artworks(db, owner));
    std::set<ArtworkId> wanted;
    for (const auto& a : live) wanted.insert(a.id);
    std::set<ArtworkId> given(order.begin(), order.end());
    // The size test finds repeats, as a, a, b makes a set of two from three entries; the set
    // comparison finds missing and foreign ids. An empty order is right for an owner without live
    // artworks.
    if (given.size() != order.size() || given != wanted) return fail(single_issue("artworks", IssueCode::InvalidFormat));
    const std::int64_t now = db::now_ms();
    return db::with_savepoint(db, "reorder_artworks", [&]() -> Result<void> {
        auto update = TRY(db.prepare("UPDATE artwork SET position = ?2, updated_at = ?3 WHERE id = ?1"));
        // One prepared statement serves all rows. Deleted rows are not in the order and keep their
        // old positions.
        for (std::size_t i = 0; i < order.size(); ++i)
            TRY(update.execute({order[i], static_cast<std::int64_t>(i), now}));
        return {};
    });
}

Result<std::vector<Artwork>> copy_edition_artworks(db::Database& db, const EditionId& from, const EditionId& to) {
    if (TRY(db::reference_repo::is_live(db, db::RootTable::Edition, to.uuid())) != std::optional<bool>(true))
        return fail(CatalogError::not_found("edition", to));
    const auto target = ArtworkOwner::edition(to);
    // Read in full before the first copy is written, so the loop does not meet its own copies even
    // when both editions are the same.
    const auto sources = TRY(repo::list_artworks(db, ArtworkOwner::edition(from)));
    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db, "copy_edition_artworks", [&]() -> Result<void> {
        for (const auto& source : sources) {
            // The copy names the same digest and extension, so both rows share one stored file and
            // no image is duplicated.
            Artwork copy = source;
            copy.id = TRY(ArtworkId::generate());
            copy.owner = target;
            // The target may have a primary of its own, so the flag is not copied with the row;
            // set_primary gives it to the copy afterwards.
            copy.is_primary = false;
            TRY(repo::insert_artwork(db, copy, now));
            if (source.is_primary) TRY(repo::set_primary(db, target, copy.id, now));
        }
        return {};
    }));
    return repo::list_artworks(db, target);
}

Result<std::vector<media::LightenCandidate>> stored_images(db::Database& db, const std::filesystem::path& library) {
    std::vector<media::LightenCandidate> out;
    for (auto& use : TRY(repo::stored_images(db))) {
        // Rows arrive from other devices and archives: a digest without the store's form names no file.
        auto path = media::original_path(library, use.sha256, use.ext);
        if (!path) continue;
        struct stat st {};
        // The size on disk comes from the file itself, as the rows do not supply it; a missing
        // file drops out here.
        if (::stat(path->c_str(), &st) != 0) continue;
        // The digest and extension are moved out of the row, which is why the path was built from
        // them first.
        media::LightenCandidate candidate{std::move(use.sha256), std::move(use.ext), use.width, use.height,
                                          std::move(use.roles), static_cast<std::uint64_t>(st.st_size)};
        if (media::is_lighten_candidate(candidate)) out.push_back(std::move(candidate));
    }
    return out;
}

Result<bool> replace_stored_image(db::Database& db, const std::filesystem::path& library,
                                  const media::LightenCandidate& old, const StoredImage& image) {
    // The same digest means the same image: going on would remove the original that the rows still
    // name.
    if (image.sha256 == old.sha256) return false;
    // The old name is checked before any row changes, so a malformed one cannot stop the work
    // between the row update and the removal.
    TRY(media::check_image_name(old.sha256, old.ext));
    // The new file was written without the catalogue lock; the cleanup may have taken it since, as
    // no artwork used it yet.
    const auto new_path = TRY(media::original_path(library, image.sha256, image.ext));
    struct stat st {};
    if (::stat(new_path.c_str(), &st) != 0) return false;
    // An artwork added meanwhile may use the image under a role that needs it larger.
    std::vector<ArtworkRole> roles;
    {
        // The block ends the statement's life, so the read is finished before replace_image writes
        // to the same table.
        auto statement = TRY(db.prepare("SELECT DISTINCT role FROM artwork WHERE sha256 = ?1 AND deleted_at IS NULL"));
        TRY(statement.bind_all({old.sha256}));
        while (TRY(statement.step())) roles.push_back(TRY(from_stored<ArtworkRole>(TRY(statement.text(0)))));
    }
    const auto made_for = media::roles_box(old.roles);
    const auto needed = media::roles_box(roles);
    // One side is enough to refuse: an image made for a box of 800 by 800 does not serve a role
    // that now needs 1200 by 600.
    if (needed.width > made_for.width || needed.height > made_for.height) return false;
    // Rows first, file second: if the removal fails, an unused file remains, but no row points at
    // a removed one.
    TRY(repo::replace_image(db, old.sha256, image));
    TRY(media::remove_image(library, old.sha256, old.ext));
    return true;
}

} // namespace catalog_core::artwork_ops
