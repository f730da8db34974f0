#pragma once
// Answering "thumb" addresses from the open library's image store: an original, or a JPEG
// thumbnail of width 320, 640 or 1280; images cached for a year, failures never.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/error.hpp"
#include "catalog_core/regular_file.hpp"
#include "reelhaven/web/thumb_url.hpp"

namespace reelhaven::web {

// An image file held open for the answer, sent in pieces: an original can be far larger than
// what is worth holding in memory.
struct OpenBody {
    catalog_core::files::Descriptor file;
    std::uint64_t size = 0;
};

struct ThumbResponse {
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<const OpenBody> file; // the body instead, when set
};

// What the image store and the application state offer; set once both exist.
struct ImageSource {
    // The image folder of the current library, or an error while no library is open.
    std::function<catalog_core::Result<std::filesystem::path>()> current_place;
    // The file of a thumbnail (made when missing) or of an original; "not_found" when the
    // original is not in the store.
    std::function<catalog_core::Result<std::filesystem::path>(const std::filesystem::path&, const ThumbnailRequest&)>
        thumbnail;
    std::function<catalog_core::Result<std::filesystem::path>(const std::filesystem::path&, const OriginalRequest&)>
        original;
};

// The thumbnail and original lookups of the library's image store; current_place is left to the
// caller.
ImageSource image_store_source();

class Thumbnails {
public:
    // allow_origin: the value of Access-Control-Allow-Origin on images (the window's page origin);
    // empty to send none (the loopback page is same-origin).
    explicit Thumbnails(std::string allow_origin = {}) : allow_origin_(std::move(allow_origin)) {}

    void set_source(ImageSource source);
    // The library folder, or 503 while there is no source or no open library. Cheap: no disk.
    std::optional<std::filesystem::path> place() const;
    // Blocks: decodes the path (its query ignored), asks the store and reads the file.
    ThumbResponse respond(const std::filesystem::path& folder, std::string_view path) const;
    ThumbResponse unavailable() const { return error_response(503); }

    static ThumbResponse error_response(std::uint16_t status);
    // 404 for a file the store does not serve, 500 (logged) for any other failure to read it.
    static ThumbResponse failed(const catalog_core::CatalogError& error, const std::filesystem::path& file);

private:
    mutable std::mutex mutex_;
    ImageSource source_;
    std::string allow_origin_;
};

} // namespace reelhaven::web
