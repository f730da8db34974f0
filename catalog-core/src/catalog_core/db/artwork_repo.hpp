#pragma once
// The artwork rows: one use of a stored image by a work or an edition. New uses go to the end of
// their owner's order (deleted rows count), at most one live primary per owner, the stored images in
// use, and the move of every use of an image to a re-encoded file. Runs inside the caller's
// savepoint; single-column changes (role, crop, mat, position, deletion) belong to the facade.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/artwork.hpp"

namespace catalog_core::db::artwork_repo {

// The owner's column ("work_id" or "edition_id", from the owner's kind only) and its id as text.
struct OwnerColumn {
    std::string_view column;
    std::string id;
};
OwnerColumn owner_column(const ArtworkOwner& owner);

// One stored image file in use, with the roles of its live uses.
struct StoredImageUse {
    std::string sha256;
    std::string ext;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<ArtworkRole> roles;
    bool operator==(const StoredImageUse&) const = default;
};

// A new row after every row of the owner, never primary; created_at and updated_at are `now`.
Result<void> insert_artwork(Database& db, const Artwork& artwork, std::int64_t now);
// The owner's live primary artwork.
Result<std::optional<ArtworkId>> primary_artwork_id(Database& db, const ArtworkOwner& owner);
// Clears the owner's other primaries, then makes the chosen live artwork of that owner primary;
// both touched. An id that is not a live artwork of the owner only clears.
Result<void> set_primary(Database& db, const ArtworkOwner& owner, const ArtworkId& id, std::int64_t now);
// The owner's live artworks by position.
Result<std::vector<Artwork>> list_artworks(Database& db, const ArtworkOwner& owner);
// The distinct images of live rows, by digest.
Result<std::vector<StoredImageUse>> stored_images(Database& db);
// Every row (deleted ones too) of the old digest takes the new image; the number of rows changed.
Result<std::int64_t> replace_image(Database& db, std::string_view old_sha256, const StoredImage& image);

// One row of the artwork columns, read by name.
Result<Artwork> artwork_from_row(const Statement& row);
// The mat of two columns: none when the width is NULL; no colour (white) when the colour is NULL.
Result<std::optional<Mat>> read_mat(const Statement& row, std::string_view width_column,
                                    std::string_view color_column);

} // namespace catalog_core::db::artwork_repo
