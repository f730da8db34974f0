#pragma once
// Image files between the library's store and the place's "images" folder: what to send and to
// fetch, a transfer by at most four workers, and the record of what is now on the place. Only a
// digest of 64 lower-case hex digits with one of the store's extensions ever becomes a path or key.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog_core/catalog/sync/place_store.hpp"
#include "catalog_core/db/database.hpp"

namespace catalog_core::sync_repo {

struct ImageName {
    std::string sha256;
    std::string ext;
    friend auto operator<=>(const ImageName&, const ImageName&) = default;
};

// Images of live artwork whose names are sound, by digest; the others are logged and skipped.
// `skipped` (when given) counts them.
Result<std::vector<ImageName>> live_images(db::Database& db, std::uint32_t* skipped = nullptr);
Result<bool> image_known(db::Database& db, std::string_view file);
Result<void> add_image(db::Database& db, std::string_view file);

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

using ImageFile = sync_repo::ImageName;

struct MissingImages {
    std::vector<ImageFile> send;
    std::vector<ImageFile> fetch;
    // Artwork whose digest or extension is unsound: never a path, counted missing.
    std::uint32_t unsound = 0;
};

struct ImageTransferResult {
    std::vector<std::string> files;
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    std::uint32_t missing = 0;
    std::uint32_t workers = 0; // how many threads ran
};

inline constexpr std::size_t kImageWorkers = 4;

std::string image_file_name(const ImageFile& image);
std::string image_key(const ImageFile& image);

Result<MissingImages> missing_images(db::Database& db, const std::filesystem::path& library);
// Called on the calling thread with (done, total).
using ImageProgress = std::function<void(std::size_t, std::size_t)>;
Result<ImageTransferResult> image_transfer(PlaceStore& store, const std::filesystem::path& library,
                                           const MissingImages& missing, const ImageProgress& progress = {});
Result<void> mark_images_sent(db::Database& db, const std::vector<std::string>& files);

} // namespace catalog_core::sync
