/*
 * Answers thumb addresses with image bytes or an error status. The path is parsed as a sized or an
 * original request, the configured source turns it into a file, and that file is read through the
 * store's own functions. Sized images are loaded into the body, while originals are passed on as
 * an open file. The mutex guards the source, which is copied out before its functions are called,
 * so slow image work does not block a change of source.
 */
#include "reelhaven/web/thumbnails.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::web {

namespace {

const shell::logging::Target log{"reelhaven_lib::thumbnails"};

// The parsers compare whole pieces, so "original?v=2" would be refused unless it is cut to
// "original" first.
std::string_view strip_query(std::string_view path) {
    const auto q = path.find_first_of("?#");
    return q == std::string_view::npos ? path : path.substr(0, q);
}

} // namespace

// Connects the two lookups to the image store and does not set current_place; place() has no
// answer for as long as that is empty.
ImageSource image_store_source() {
    namespace media = catalog_core::media;
    ImageSource source;
    source.thumbnail = [](const std::filesystem::path& folder, const ThumbnailRequest& r) {
        // Starts with the automatic crop, which is what Auto needs; the two checks below replace
        // it for the other modes. The crop fractions of the request are read only in Crop mode.
        media::ThumbnailRequest request{r.sha256, r.ext, r.size, media::ThumbnailCrop::automatic()};
        if (r.mode == ThumbnailMode::Full) request.crop = media::ThumbnailCrop::full();
        if (r.mode == ThumbnailMode::Crop)
            request.crop = media::ThumbnailCrop::of(catalog_core::Crop{r.crop.x, r.crop.y, r.crop.width, r.crop.height});
        return media::thumbnail(folder, request);
    };
    source.original = [](const std::filesystem::path& folder, const OriginalRequest& r) {
        return media::read_original(folder, r.sha256, r.ext);
    };
    return source;
}

void Thumbnails::set_source(ImageSource source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

// Gives nothing when the source is incomplete, has no current_place, or that call fails; the
// caller cannot tell these apart. The call is made after the lock is released.
std::optional<std::filesystem::path> Thumbnails::place() const {
    std::function<catalog_core::Result<std::filesystem::path>()> current;
    {
        std::lock_guard lock(mutex_);
        if (!source_.thumbnail || !source_.original) return std::nullopt;
        current = source_.current_place;
    }
    if (!current) return std::nullopt;
    auto place = current();
    if (!place) return std::nullopt;
    return *place;
}

// no-store keeps a failure out of caches, so the next request asks again. Successful answers may
// be kept for 31536000 seconds, which is 365 days, since their address contains the image's hash.
ThumbResponse Thumbnails::error_response(std::uint16_t status) {
    return {status, {{"Cache-Control", "no-store"}}, {}, nullptr};
}

// Covers a file that was located but could not be opened or read. One that is gone by then is an
// ordinary 404 and is not logged.
ThumbResponse Thumbnails::failed(const catalog_core::CatalogError& error, const std::filesystem::path& file) {
    if (error.kind() == catalog_core::ErrorKind::NotFound) return error_response(404);
    log.error("could not read thumbnail", {{"error", error.message()}, {"path", file}});
    return error_response(500);
}

ThumbResponse Thumbnails::respond(const std::filesystem::path& folder, std::string_view raw_path) const {
    const auto path = strip_query(raw_path);
    ImageSource source;
    {
        std::lock_guard lock(mutex_);
        source = source_;
    }
    // Checked before the path is parsed, so without a complete source even a malformed address
    // gets 503 and not 400.
    if (!source.thumbnail || !source.original) return error_response(503);

    // A starting value only: each branch below either replaces it or returns.
    catalog_core::Result<std::filesystem::path> file = std::filesystem::path();
    std::string content_type;
    bool is_original = false;
    if (auto sized = parse_sized(path)) {
        file = source.thumbnail(folder, *sized);
        content_type = "image/jpeg";
    } else if (auto original = parse_original(path)) {
        is_original = true;
        file = source.original(folder, *original);
        content_type = std::string(original_content_type(original->ext));
    } else {
        return error_response(400);
    }
    if (!file) {
        if (file.error().kind() == catalog_core::ErrorKind::NotFound) return error_response(404);
        log.error("thumbnail failed", {{"error", file.error().message()}, {"path", path}});
        return error_response(500);
    }
    // Never through a link: one planted in the store could name any file of the user's.
    ThumbResponse response{200, {{"Content-Type", content_type}, {"Cache-Control", "public, max-age=31536000, immutable"}},
                           {}, nullptr};
    if (is_original) {
        // Sent in pieces as it is read: an original may be far larger than is worth holding.
        auto fd = catalog_core::media::open_stored_file(folder, *file);
        struct stat st {};
        // The size is taken from the open descriptor and not from the path, so it belongs to the
        // very file that will be sent. A failed fstat turns into the same kind of error as a
        // failed open, with errno read straight away.
        if (fd && ::fstat(fd->get(), &st) != 0)
            fd = catalog_core::fail(catalog_core::CatalogError::io_at(*file, catalog_core::ErrorCause::io(errno)));
        if (!fd) return failed(fd.error(), *file);
        // The descriptor moves into the response, so the file stays open after this function
        // returns.
        response.file = std::make_shared<const OpenBody>(OpenBody{std::move(*fd), static_cast<std::uint64_t>(st.st_size)});
    } else {
        auto bytes = catalog_core::media::read_stored_file(folder, *file);
        if (!bytes) return failed(bytes.error(), *file);
        response.body = std::move(*bytes);
    }
    // Added to successful answers only, and left out when no origin is set.
    if (!allow_origin_.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", allow_origin_);
    return response;
}

} // namespace reelhaven::web
