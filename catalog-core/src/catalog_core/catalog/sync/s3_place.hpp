#pragma once
// The place of an S3-compatible bucket: each key an object below an optional prefix, every request
// a presigned URL, listings read page by page with ListObjectsV2.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/sync/http_client.hpp"
#include "catalog_core/catalog/sync/place_store.hpp"
#include "catalog_core/catalog/sync/sigv4.hpp"

namespace catalog_core::sync {

namespace s3 {

// The domain under which Cloudflare R2 serves its S3 API account endpoints.
inline constexpr std::string_view kR2Suffix = ".r2.cloudflarestorage.com";

// The region of an endpoint host when none is typed: "auto" for R2, the second label of
// s3.<region>.<domain>.<tld>, else "us-east-1".
std::string derived_region(std::string_view host);

struct Listing {
    std::vector<std::string> keys;
    std::vector<std::string> prefixes;
    std::optional<std::string> next_token;
};
// A ListBucketResult page, url-encoded texts decoded; "sync.format" when it does not read.
Result<Listing> read_listing(std::string_view body);

// The error of a failed reply, by its <Code> first and then by its status.
CatalogError error_code(std::string_view bucket, const http::HttpReply& reply);

// Where the objects of a bucket live, in path or virtual-host style.
struct Bucket {
    std::string scheme;
    std::string authority; // of the endpoint
    std::string base_path; // of the endpoint, without the trailing "/"
    std::string name;
    std::string region;
    bool path_style = false;

    // The host the requests go to and the path of an object key (decoded).
    std::string host() const;
    std::string path(std::string_view object_key) const;
};

} // namespace s3

class S3Place final : public PlaceStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::chrono::seconds kValid{600};

    static Result<std::unique_ptr<S3Place>> create(std::string_view endpoint, std::string_view region, std::string_view bucket,
                                                   std::string_view prefix, bool path_style, std::string_view access_key,
                                                   std::string_view secret_key, std::shared_ptr<const http::Agent> agent = nullptr,
                                                   Clock clock = {});

    const s3::Bucket& bucket() const { return bucket_; }
    const std::string& prefix() const { return prefix_; }
    std::string object_key(std::string_view key) const;
    // The presigned URL of a request on an object (or on the bucket, for an empty key and a query).
    std::string presigned(std::string_view method, std::string_view object_key,
                          std::vector<std::pair<std::string, std::string>> query = {}) const;
    Result<std::vector<std::string>> list_objects(std::string_view key, bool one_level);

    Result<std::optional<Bytes>> get(std::string_view key) override;
    Result<void> put(std::string_view key, std::span<const std::byte> bytes) override;
    Result<std::vector<std::string>> list(std::string_view key) override;
    Result<bool> exists(std::string_view key) override;
    Result<std::vector<std::string>> list_nested(std::string_view key) override;
    Result<void> remove(std::string_view key) override;

private:
    S3Place(s3::Bucket bucket, sigv4::Credentials credentials, std::string prefix, std::shared_ptr<const http::Agent> agent, Clock clock)
        : bucket_(std::move(bucket)), credentials_(std::move(credentials)), prefix_(std::move(prefix)), agent_(std::move(agent)),
          clock_(std::move(clock)) {}

    Result<http::HttpReply> send(std::string_view method, std::string_view key, std::span<const std::byte> body = {});

    const s3::Bucket bucket_;
    const sigv4::Credentials credentials_;
    const std::string prefix_;
    const std::shared_ptr<const http::Agent> agent_;
    const Clock clock_;
};

} // namespace catalog_core::sync
