#pragma once
// Downloading a picture from a web address (http and https only, redirects included; TLS always
// verified; at most 50 MiB, enforced while the body streams in), the name the address gives it,
// and the task that downloads, stores and thumbnails a picture for an artwork import.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::media {

inline constexpr std::uint64_t kDownloadLimitBytes = 52428800;
inline constexpr std::string_view kUserAgent = "Reelhaven/0.9.0-beta.19";

struct DownloadOptions {
    // More trust anchors (a PEM file) besides the system's; verification itself is never off.
    std::optional<std::filesystem::path> extra_ca_file;
    long timeout_ms = 30000;
};

struct DownloadedImage {
    std::string bytes;
    std::optional<std::string> name; // from the address's last path segment
};

// The address trimmed, when it has an http or https scheme (any case) and is longer than 8 bytes;
// otherwise the validation issue {url, invalid_format}.
Result<std::string> checked_image_address(std::string_view address);

// The first 200 characters of the last segment of the address's path, trimmed, without query or
// fragment; none when the path is absent or ends with "/". No percent-decoding.
std::optional<std::string> download_name(std::string_view trimmed_address);

// The body of a 2xx answer that is no HTML page. image.download for client failures, other
// statuses and bodies past the limit; image.page for a "text/html" answer.
Result<DownloadedImage> download_image(std::string_view address, const DownloadOptions& options = {});

// The same written to `target` through `target` + ".partial", renamed once complete; the partial
// file is removed on any failure.
Result<std::optional<std::string>> download_image_file(std::string_view address, const std::filesystem::path& target,
                                                       const DownloadOptions& options = {});

} // namespace catalog_core::media

namespace catalog_core::import_artwork_url {

struct UrlImage {
    media::ImportedImage imported;
    std::optional<std::string> name;
};

// Downloads, stores (lightened when asked) and makes the thumbnails of the automatic crop, and of
// the whole picture when also_full; runs without the catalogue lock.
Result<UrlImage> image_task(const std::filesystem::path& library, std::string_view address, ArtworkRole role,
                            bool lighten, bool also_full, const media::DownloadOptions& options = {});

} // namespace catalog_core::import_artwork_url
