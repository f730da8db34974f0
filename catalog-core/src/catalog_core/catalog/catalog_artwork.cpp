// The artwork operations of the facade: each hands on to artwork_ops over the open database.
#include "catalog_core/catalog/artwork_ops.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"

namespace catalog_core {

// Gives the facade its artwork calls as plain pass-throughs: db_ goes in as the first argument,
// and the result or error comes back unchanged. No savepoint is opened and no check is made at
// this level, so whatever an operation needs of either has to be in artwork_ops. The facade holds
// the database but not the library folder, which is why the calls that deal with stored image
// files take the folder from the caller.
Result<Artwork> Catalog::add_user_artwork(const std::filesystem::path& library, const ArtworkOwner& owner,
                                          const media::ImportedImage& imported, ArtworkRole role,
                                          const std::optional<std::string>& name, bool make_primary) {
    return artwork_ops::attach_user_image(db_, library, owner, imported, role, name, make_primary);
}

Result<void> Catalog::delete_artwork(const ArtworkId& id) { return artwork_ops::delete_artwork(db_, id); }

Result<Artwork> Catalog::set_artwork_crop(const ArtworkId& id, const std::optional<Crop>& crop) {
    return artwork_ops::set_artwork_crop(db_, id, crop);
}

Result<Artwork> Catalog::set_artwork_mat(const ArtworkId& id, const std::optional<Mat>& mat) {
    return artwork_ops::set_artwork_mat(db_, id, mat);
}

Result<Artwork> Catalog::set_artwork_role(const ArtworkId& id, ArtworkRole role) {
    return artwork_ops::set_artwork_role(db_, id, role);
}

Result<void> Catalog::set_primary_artwork(const ArtworkId& id) { return artwork_ops::set_primary_artwork(db_, id); }

Result<void> Catalog::reorder_artworks(const ArtworkOwner& owner, std::span<const ArtworkId> order) {
    return artwork_ops::reorder_artworks(db_, owner, order);
}

Result<std::vector<Artwork>> Catalog::copy_edition_artworks(const EditionId& from, const EditionId& to) {
    return artwork_ops::copy_edition_artworks(db_, from, to);
}

Result<std::vector<Artwork>> Catalog::artworks(const ArtworkOwner& owner) { return artwork_ops::artworks(db_, owner); }

// Takes the folder on each call, as Catalog does not remember the one it was opened from.
Result<std::vector<media::LightenCandidate>> Catalog::stored_images(const std::filesystem::path& library) {
    return artwork_ops::stored_images(db_, library);
}

// Three outcomes reach the caller: an error, false and true. Test the value as well as the Result,
// since false is a success that switched nothing.
Result<bool> Catalog::replace_stored_image(const std::filesystem::path& library, const media::LightenCandidate& old,
                                           const StoredImage& image) {
    return artwork_ops::replace_stored_image(db_, library, old, image);
}

} // namespace catalog_core
