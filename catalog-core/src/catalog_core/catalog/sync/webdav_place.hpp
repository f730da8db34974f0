#pragma once
// The place of a WebDAV server: each key a URL below one base collection, Basic authorisation,
// collections made on the way before a file is stored, the multistatus of a listing read by a
// small tokenizer that decodes only the five named entities.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/sync/http_client.hpp"
#include "catalog_core/catalog/sync/place_store.hpp"

namespace catalog_core::sync {

namespace webdav {

// The 113-byte body of every PROPFIND: the resource type only.
inline constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop></d:propfind>";

// Letters, digits and "-._~" stay; every other byte is "%XX", upper-case.
std::string percent_encode_segment(std::string_view segment);
// "%XX" of either case becomes the byte; a stray "%" stays; the result is read as lossy UTF-8.
std::string percent_decode(std::string_view text);
// The path of an href as written: after the host of a full URL, before any query or fragment.
std::string_view raw_href_path(std::string_view href);
// The decoded path of an href, full URL or plain path, without query, fragment or trailing "/".
std::string href_path(std::string_view href);
// The trimmed texts of the href elements of a multistatus, in document order; reading stops at the
// first fault of the XML, keeping what came before.
std::vector<std::string> multistatus_hrefs(std::string_view body);

} // namespace webdav

class WebDavPlace final : public PlaceStore {
public:
    // The URL is checked (http or https with a host, plain http only on the home network, no
    // user-info) and refused with invalid_format at "url".
    static Result<std::unique_ptr<WebDavPlace>> create(std::string_view url, std::string_view user, std::string_view password,
                                                       std::shared_ptr<const http::Agent> agent = nullptr);

    const std::string& base() const { return base_; }
    const std::string& authorization() const { return authorization_; }
    std::string url_for(std::string_view key) const;
    std::string collection_url(std::string_view key) const;
    // Whether the collection is there (Depth 0).
    Result<bool> propfind(const std::string& collection_url);

    Result<std::optional<Bytes>> get(std::string_view key) override;
    Result<void> put(std::string_view key, std::span<const std::byte> bytes) override;
    Result<std::vector<std::string>> list(std::string_view key) override;
    Result<bool> exists(std::string_view key) override;
    Result<std::vector<std::string>> list_nested(std::string_view key) override;
    Result<void> remove(std::string_view key) override;

private:
    WebDavPlace(std::string base, std::string authorization, std::shared_ptr<const http::Agent> agent)
        : base_(std::move(base)), authorization_(std::move(authorization)), agent_(std::move(agent)) {}

    Result<http::HttpReply> send(std::string_view method, const std::string& url, std::span<const http::Header> headers = {},
                                 std::span<const std::byte> body = {});
    CatalogError status_error(std::uint16_t status) const;
    Result<void> make_collections(std::string_view key);
    bool known(const std::string& level);
    void note(const std::string& level);

    const std::string base_;
    const std::string authorization_;
    const std::shared_ptr<const http::Agent> agent_;
    std::mutex folders_lock_;
    std::set<std::string> folders_;
    std::mutex making_;
};

} // namespace catalog_core::sync
