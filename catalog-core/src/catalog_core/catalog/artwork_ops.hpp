#pragma once
// The artwork operations of the catalogue over its open database: attaching a stored image to a
// work or an edition, the one primary artwork of an owner with the backdrop treated apart, roles,
// crops, mats, order, deletion, pictures from metadata sources, copies between editions; and the
// two steps of lightening that touch the artwork table. Each writing operation takes one timestamp
// and writes inside one savepoint. The caller holds the catalogue lock; no image file is read here
// except by the lightening and attach steps, which check the store under that lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::artwork_ops {

// The live artwork; not_found "artwork" when absent or deleted.
Result<Artwork> live_artwork(db::Database& db, const ArtworkId& id);

// The owner's live artworks by position.
Result<std::vector<Artwork>> artworks(db::Database& db, const ArtworkOwner& owner);

// A new artwork after all of the owner's rows. It becomes primary when asked, or when it is no
// backdrop and the owner has no live primary. The owner must be a live work or edition.
Result<Artwork> insert_artwork(db::Database& db, const ArtworkOwner& owner, const StoredImage& image, ArtworkRole role,
                               const std::optional<std::string>& original_name, bool make_primary,
                               std::string_view source);

// A picture the user brings: the owner's live artwork that already shows it (made primary when
// asked, nothing else changed), or a new one with the source "user".
Result<Artwork> add_user_artwork(db::Database& db, const ArtworkOwner& owner, const StoredImage& image,
                                 ArtworkRole role, const std::optional<std::string>& original_name, bool make_primary);

// add_user_artwork for an image just imported outside the lock: the original is written again when
// lightening or the cleanup removed it meanwhile, so that the row never names a missing file.
Result<Artwork> attach_user_image(db::Database& db, const std::filesystem::path& library, const ArtworkOwner& owner,
                                  const media::ImportedImage& imported, ArtworkRole role,
                                  const std::optional<std::string>& original_name, bool make_primary);

// The owner's first live artwork from this source whose original name is the reference.
Result<std::optional<Artwork>> find_source_artwork(db::Database& db, const ArtworkOwner& owner,
                                                   std::string_view source, std::string_view reference);

// A picture from a metadata source, recorded with the reference as its original name; an image
// the owner already shows is taken as it is. Put forward when `promote`.
Result<Artwork> import_source_artwork(db::Database& db, const ArtworkOwner& owner, const StoredImage& image,
                                      ArtworkRole role, std::string_view source, std::string_view reference,
                                      bool promote);

// The artwork becomes its owner's primary, whatever its role.
Result<void> set_primary_artwork(db::Database& db, const ArtworkId& id);

// A backdrop moves before every row of its owner; any other artwork becomes primary.
Result<void> promote_artwork(db::Database& db, const ArtworkId& id);

// Marks the artwork deleted; the first remaining live artwork takes over a lost primary.
Result<void> delete_artwork(db::Database& db, const ArtworkId& id);

Result<Artwork> set_artwork_mat(db::Database& db, const ArtworkId& id, const std::optional<Mat>& mat);
Result<Artwork> set_artwork_crop(db::Database& db, const ArtworkId& id, const std::optional<Crop>& crop);
// A backdrop hands the primary on to the first other artwork that is no backdrop; another role
// takes the primary when the owner has none.
Result<Artwork> set_artwork_role(db::Database& db, const ArtworkId& id, ArtworkRole role);

// Positions 0, 1, 2, ... in the order given, which must name every live artwork of the owner once.
Result<void> reorder_artworks(db::Database& db, const ArtworkOwner& owner, std::span<const ArtworkId> order);

// Copies of the live artworks of `from` after those of `to`; the copy of the primary becomes the
// target's primary. Returns the target's live artworks.
Result<std::vector<Artwork>> copy_edition_artworks(db::Database& db, const EditionId& from, const EditionId& to);

// The stored images of live artworks worth lightening, by digest, with their lengths on disk.
// Images whose original is missing, or whose digest or extension has no store form, are passed over.
Result<std::vector<media::LightenCandidate>> stored_images(db::Database& db, const std::filesystem::path& library);

// Moves every artwork row of the old image to the new one, then removes the old original and its
// thumbnails. False, changing nothing, when the new digest is the old one, when the new original is
// no longer in the store, or when the image is now also used under a role of a larger box than it
// was made lighter for.
Result<bool> replace_stored_image(db::Database& db, const std::filesystem::path& library,
                                  const media::LightenCandidate& old, const StoredImage& image);

} // namespace catalog_core::artwork_ops
