#pragma once
// The image store of a library: every picture once, as images/<2 hex>/<sha256>.<ext>, written
// atomically; scaling and re-encoding on import when that makes a picture smaller; pictures that
// arrive through sync, checked against their digest; the removal of an image with its thumbnails;
// and the lightening of one stored image. Every path is built from a checked digest and extension.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/regular_file.hpp"

namespace catalog_core::media {

// "images" and "cache/thumbs" under the library folder.
std::filesystem::path images_folder(const std::filesystem::path& library);
std::filesystem::path thumbs_folder(const std::filesystem::path& library);

// Validation error (path "sha256" or "ext", code invalid_format) unless the digest is 64 lower-case
// hex digits and the extension one of the store's five.
Result<void> check_image_name(std::string_view digest, std::string_view ext);

// images/<d2>/<digest>.<ext> under the library; touches no file.
Result<std::filesystem::path> original_path(const std::filesystem::path& library, std::string_view digest,
                                            std::string_view ext);

// The SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// Replaces the file at `target` by the bytes, through a uniquely named temporary file in the same
// folder that is flushed to disk before the rename; makes the missing folders.
Result<void> write_file(const std::filesystem::path& target, std::string_view bytes);

// A picture file the user picks is held to the bound of one sent by the page or downloaded.
inline constexpr std::uint64_t kMaxImageFileBytes = 52'428'800;
// No way into the store admits a larger original (edition packages and library transfers cap
// their images at this), so a larger file there was planted.
inline constexpr std::uint64_t kMaxStoredFileBytes = std::uint64_t{512} << 20;

// Reads a whole file that must be a regular one, refused before it is read when it is larger than
// kMaxImageFileBytes (files::read_regular_file_within); io error naming it.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads a whole file of the library's image store or thumbnail cache: `file` lies inside the
// library folder and is opened without following a link at any step below that folder. not_found
// "image" (the file's stem as id) for a link or anything but a regular file; io error naming the
// file otherwise (a missing file too, as for read_file); a file past kMaxStoredFileBytes is refused.
Result<std::string> read_stored_file(const std::filesystem::path& library, const std::filesystem::path& file);
// The same file opened, for a reader that copies it in pieces.
Result<files::Descriptor> open_stored_file(const std::filesystem::path& library, const std::filesystem::path& file);

// The original of an image, opened to be copied into an archive; none, after a warning in the log,
// when it is missing or a link or something other than a regular file stands in its place (it is
// left out, as the backup leaves it out). Other failures are io errors naming the file.
Result<std::optional<files::Stdio>> open_original_to_copy(const std::filesystem::path& library,
                                                          std::string_view digest, std::string_view ext);

// Detects the format, reads the size as displayed (EXIF orientation applied) from the header alone,
// and writes the original unless a file of that name and length is there already.
Result<StoredImage> store_image(const std::filesystem::path& library, std::string_view bytes);

// The largest size at which a role's pictures are kept when made lighter.
struct ImageBox {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageBox&) const = default;
};
ImageBox role_box(ArtworkRole role);
// The largest width and the largest height over the roles, taken separately.
ImageBox roles_box(std::span<const ArtworkRole> roles);

// The picture decoded, turned upright, fitted into the box (Lanczos) and encoded as JPEG at quality
// 82, or as PNG when a pixel is not fully opaque. Only a result strictly shorter than the input
// comes back; nothing means "keep the input".
Result<std::optional<std::string>> normalize_image(std::string_view bytes, std::uint32_t max_width,
                                                   std::uint32_t max_height);

// What an import stored, with the bytes it stored (needed again should the original vanish before
// the artwork row names it).
struct ImportedImage {
    StoredImage image;
    std::string bytes;
};

// Stores the bytes of a picture for a role: unchanged without lightening or for a GIF, otherwise
// through normalize_image within the role's box.
Result<ImportedImage> import_image_bytes(const std::filesystem::path& library, std::string_view bytes,
                                         ArtworkRole role, bool lighten);

// To be called under the catalogue lock just before an artwork row names the image: lightening or
// the cleanup may have removed the original since it was stored, and then it is written again.
Result<void> ensure_original(const std::filesystem::path& library, const ImportedImage& imported);

// The original's path; not_found "image" with the digest unless a regular file (not a link) is
// there. Nothing is opened: read it with read_stored_file.
Result<std::filesystem::path> read_original(const std::filesystem::path& library, std::string_view digest,
                                            std::string_view ext);

// Deletes the original (already gone is fine) and every thumbnail of the digest.
Result<void> remove_image(const std::filesystem::path& library, std::string_view digest, std::string_view ext);

// The bound on the bytes of a library's thumbnail cache.
inline constexpr std::uint64_t kThumbnailCacheBytes = std::uint64_t{2} << 30; // 2 GiB

// Counts the `bytes` of the thumbnail `file` just written to the library's cache. When the cache
// then holds more than `bound` bytes, the least recently used thumbnails (oldest modification time
// first, `file` spared) are removed until it holds at most nine tenths of the bound. The first call
// for a library measures its cache; the count is exact again after each trim. Links are neither
// followed nor removed.
void count_new_thumbnail(const std::filesystem::path& library, const std::filesystem::path& file,
                         std::uint64_t bytes, std::uint64_t bound);

// Writes an image received through sync over whatever is there; false, writing nothing, when the
// bytes do not have the digest.
Result<bool> store_synced_image(const std::filesystem::path& library, std::string_view digest, std::string_view ext,
                                std::string_view bytes);

// One stored image that lightening may make smaller.
struct LightenCandidate {
    std::string sha256;
    std::string ext;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<ArtworkRole> roles; // the roles of the live artworks that use it
    std::uint64_t size_bytes = 0;   // the original's length on disk
    bool operator==(const LightenCandidate&) const = default;
};

// Whether an image of this length is worth lightening within the box of its roles.
bool is_lighten_candidate(const LightenCandidate& candidate);

// Re-encodes the original within its roles' box and stores the result; nothing when the picture
// did not become smaller.
Result<std::optional<StoredImage>> lighten_image(const std::filesystem::path& library,
                                                 const LightenCandidate& candidate);

} // namespace catalog_core::media
