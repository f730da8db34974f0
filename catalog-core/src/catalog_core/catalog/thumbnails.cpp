/*
 * Serves JPEG thumbnails of stored originals from a cache folder and makes those that are not
 * there yet. The file name carries the image's hash, the size and the crop, so the path alone
 * tells whether a request is already met. On a miss the original is read, cut as
 * thumbnail_geometry decides, written to that path and counted against the cache bound.
 * make_thumbnails does the same ahead of requests for a set of sizes, reading the original at most
 * once.
 */
#include "catalog_core/catalog/thumbnails.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "catalog_core/catalog/image_engine.hpp"
#include "catalog_core/catalog/image_store.hpp"

namespace catalog_core::media {

namespace fs = std::filesystem;

namespace {

// A cached thumbnail is a regular file; a link or anything else there is made again over it.
bool cached_at(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Trimming removes the least recently changed files first, so a thumbnail in use is marked
    // now and then; once an hour is close enough and spares a write per request.
    const auto now = std::chrono::system_clock::now();
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    if (now - changed > std::chrono::hours(1)) {
        // The first entry is the access time, left as it is; the second is the change time, set to
        // now. The result is not looked at, as the thumbnail can be served either way.
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return true;
}

// lround takes halves away from zero whatever the rounding mode: 2.5 gives 3 and -2.5 gives -3.
int round_half_away(double v) { return static_cast<int>(std::lround(v)); }

// Makes one thumbnail from the original's bytes and writes it to `target`.
Result<void> render(const fs::path& target, std::string_view bytes, std::uint32_t size, const ThumbnailCrop& crop) {
    const auto format = detect_format(bytes);
    if (!format) return fail(CatalogError::image("the original is in no known image format"));
    // The callback receives the picture's width and height, so the cut and the output size are
    // worked out from its real dimensions.
    const auto jpeg = TRY(TRY(image_engine())->thumbnail(bytes, *format, [&](int width, int height) {
        const auto g = thumbnail_geometry(width, height, size, crop);
        return ImageCut{g.x, g.y, g.width, g.height, g.out_width, g.out_height};
    }));
    return write_file(target, jpeg);
}

// Makes the thumbnail from the original's bytes and keeps the cache within its bound.
Result<void> render_cached(const fs::path& library, const fs::path& target, std::string_view bytes,
                           const ThumbnailRequest& request, std::uint64_t cache_bound) {
    TRY(render(target, bytes, request.size, request.crop));
    struct stat st {};
    // The size counted is that of the file as written. If it can't be read, nothing is counted and
    // the call still succeeds.
    if (::lstat(target.c_str(), &st) == 0)
        count_new_thumbnail(library, target, static_cast<std::uint64_t>(st.st_size), cache_bound);
    return {};
}

Result<std::string> original_bytes(const fs::path& library, const ThumbnailRequest& request) {
    return read_stored_file(library, TRY(read_original(library, request.sha256, request.ext)));
}

} // namespace

std::string crop_text(const ThumbnailCrop& crop) {
    switch (crop.kind) {
    case ThumbnailCrop::Kind::Auto: return "auto";
    case ThumbnailCrop::Kind::Full: return "full";
    case ThumbnailCrop::Kind::Rect: break;
    }
    // Adding 0.0 turns -0.0 into 0.0, so that the name has no sign.
    const auto& c = crop.rect;
    // Six decimals are kept, so rectangles that agree that far share one file. One at 0.1, 0 of
    // size 0.5 by 1 gives "0.100000_0.000000_0.500000_1.000000".
    return fmt::format("{:.6f}_{:.6f}_{:.6f}_{:.6f}", c.x + 0.0, c.y + 0.0, c.width + 0.0, c.height + 0.0);
}

Result<fs::path> thumbnail_path(const fs::path& library, const ThumbnailRequest& request) {
    // The hash and extension are checked before they become part of a path, and the substr below
    // takes the hash's first two characters as the folder name.
    TRY(check_image_name(request.sha256, request.ext));
    if (std::find(kThumbnailSizes.begin(), kThumbnailSizes.end(), request.size) == kThumbnailSizes.end())
        return fail(CatalogError::validation({Issue::error("size", IssueCode::OutOfRange)}));
    if (request.crop.kind == ThumbnailCrop::Kind::Rect && !request.crop.rect.is_valid())
        return fail(CatalogError::validation({Issue::error("crop", IssueCode::OutOfRange)}));
    const std::string name = request.sha256 + "_" + std::to_string(request.size) + "_" + crop_text(request.crop) + ".jpg";
    return thumbs_folder(library) / request.sha256.substr(0, 2) / name;
}

ThumbnailGeometry thumbnail_geometry(int W, int H, std::uint32_t size_u, const ThumbnailCrop& crop) {
    ThumbnailGeometry g;
    const int size = static_cast<int>(size_u);
    if (crop.kind == ThumbnailCrop::Kind::Full) {
        g = {0, 0, W, H, W, H};
        // A full picture is only ever made smaller: 4000x3000 at 320 gives 320x240, while 300x200
        // stays as it is. The lower bound of 1 keeps a very flat picture from rounding to height
        // 0.
        if (W > size) {
            g.out_width = size;
            g.out_height = std::max(1, round_half_away(static_cast<double>(H) * size / W));
        }
        return g;
    }
    int rx = 0, ry = 0, rw = W, rh = H;
    if (crop.kind == ThumbnailCrop::Kind::Rect) {
        const auto& c = crop.rect;
        // The corner stays within the last pixel, so W - rx and H - ry are at least 1 and the cut
        // below can't become empty.
        rx = std::min(std::max(round_half_away(c.x * W), 0), W - 1);
        ry = std::min(std::max(round_half_away(c.y * H), 0), H - 1);
        const int w = round_half_away(c.width * W);
        const int h = round_half_away(c.height * H);
        rw = w <= 0 ? 1 : std::min(w, W - rx);
        rh = h <= 0 ? 1 : std::min(h, H - ry);
    }
    // Narrow to 2:3 around the centre.
    if (3LL * rw > 2LL * rh) {
        // Too wide, so the sides go: 1000x900 keeps a width of 600 and starts at x 200. The long
        // long factors keep the products from overflowing int.
        const int nw = std::max(1, static_cast<int>(2LL * rh / 3));
        rx += (rw - nw) / 2;
        rw = nw;
    } else {
        // Too tall or already 2:3: 600x1200 keeps a height of 900 and starts at y 150. The min
        // stops rounding from exceeding the height there is.
        const int nh = std::max(1, static_cast<int>(std::min<long long>(rh, 3LL * rw / 2)));
        ry += (rh - nh) / 2;
        rh = nh;
    }
    g = {rx, ry, rw, rh, rw, rh};
    if (rw > size) {
        g.out_width = size;
        // Multiplying first keeps the ratio whole: 320 gives 480 and 640 gives 960. A cut no wider
        // than the size keeps its own pixels and is not enlarged.
        g.out_height = size * 3 / 2;
    }
    return g;
}

Result<fs::path> thumbnail(const fs::path& library, const ThumbnailRequest& request) {
    return thumbnail(library, request, kThumbnailCacheBytes);
}

Result<fs::path> thumbnail(const fs::path& library, const ThumbnailRequest& request, std::uint64_t cache_bound) {
    auto path = TRY(thumbnail_path(library, request));
    // A hit returns here without touching the original.
    if (cached_at(path)) return path;
    const auto bytes = TRY(original_bytes(library, request));
    TRY(render_cached(library, path, bytes, request, cache_bound));
    return path;
}

Result<void> make_thumbnails(const fs::path& library, const StoredImage& image,
                             const std::optional<ThumbnailCrop>& crop, bool also_full) {
    // Without a crop only the full versions are wanted, and without either the list stays empty.
    // If the crop is itself the full one, paths occur twice, and the second pass finds the file
    // just written.
    std::vector<ThumbnailRequest> wanted;
    for (std::uint32_t size : {320u, 640u}) {
        if (crop) wanted.push_back({image.sha256, image.ext, size, *crop});
    }
    if (also_full)
        for (std::uint32_t size : {320u, 640u}) wanted.push_back({image.sha256, image.ext, size, ThumbnailCrop::full()});
    std::optional<std::string> bytes;
    for (const auto& request : wanted) {
        const auto path = TRY(thumbnail_path(library, request));
        if (cached_at(path)) continue;
        // Read at the first miss and kept: the requests all name the same image, so one read
        // serves them all. A later failure leaves the thumbnails already written in place.
        if (!bytes) bytes = TRY(original_bytes(library, request));
        TRY(render_cached(library, path, *bytes, request, kThumbnailCacheBytes));
    }
    return {};
}

} // namespace catalog_core::media
