// The readers of what a remote server lists (LISTING_READER): 0 the WebDAV multistatus, 1 the S3
// ListBucketResult. Whatever they take from hostile bytes must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/catalog/sync/place_store.hpp"
#include "catalog_core/catalog/sync/s3_place.hpp"
#include "catalog_core/catalog/sync/webdav_place.hpp"

using namespace catalog_core::sync;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
#if LISTING_READER == 0
    for (const auto& href : webdav::multistatus_hrefs(body)) {
        // Each href lies inside the body, decoding never grows it past three bytes per byte.
        if (href.size() > size) std::abort();
        if (webdav::href_path(href).size() > 3 * href.size()) std::abort();
    }
#else
    if (auto page = s3::read_listing(body)) {
        for (const auto& k : page->keys)
            if (k.size() > 3 * size) std::abort();
    } else if (page.error().code() != "sync.format") {
        std::abort();
    }
#endif
    return 0;
}
