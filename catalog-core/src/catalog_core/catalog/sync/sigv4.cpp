/*
 * Builds a presigned URL from a request, credentials and a time given by the caller; nothing is
 * kept between calls. presign() encodes and sorts the query, hashes the canonical request and
 * signs that hash with a key derived for the day, region and service. The encoded path and query
 * are built once and used both in the signed text and in the URL, because the server recomputes
 * the signature from what it receives.
 */
#include "catalog_core/catalog/sync/sigv4.hpp"

#include "catalog_core/catalog/sync/http_client.hpp"

#include <algorithm>
#include <array>
#include <ctime>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace catalog_core::sync::sigv4 {

namespace {

using Digest = std::array<unsigned char, 32>;

Digest hmac(std::string_view key, std::string_view data) {
    Digest out{};
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         out.data(), &n);
    return out;
}

// A view into the digest, which must outlive it; signing_key names each step's result for that
// reason.
std::string_view view(const Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

std::string hex(const unsigned char* p, std::size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(kHex[p[i] >> 4]);
        out.push_back(kHex[p[i] & 15]);
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    Digest d{};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
    return hex(d.data(), d.size());
}

// Each step's raw 32 bytes, not their hex, are the key of the next, and the order is fixed:
// swapping two steps gives another key. The date must be the one in the scope.
Digest signing_key(std::string_view secret, std::string_view date, std::string_view region, std::string_view service) {
    const Digest k_date = hmac("AWS4" + std::string(secret), date);
    const Digest k_region = hmac(view(k_date), region);
    const Digest k_service = hmac(view(k_region), service);
    return hmac(view(k_service), "aws4_request");
}

std::string utc_text(std::chrono::system_clock::time_point at, const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // Room for 31 characters and the terminator; the longest format used here gives 16, as in
    // "20240102T030405Z".
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

} // namespace

std::string uri_encode(std::string_view text, bool keep_slash) { return http::percent_encode(text, keep_slash); }

std::string signing_key_hex(std::string_view secret, std::string_view date, std::string_view region, std::string_view service) {
    const Digest k = signing_key(secret, date, region, service);
    return hex(k.data(), k.size());
}

std::string presign(const Request& request, const Credentials& credentials, std::string_view region,
                    std::chrono::system_clock::time_point at, std::chrono::seconds valid) {
    const std::string date = utc_text(at, "%Y%m%d");
    const std::string stamp = utc_text(at, "%Y%m%dT%H%M%SZ");
    const std::string scope = date + "/" + std::string(region) + "/s3/aws4_request";

    std::vector<std::pair<std::string, std::string>> query;
    query.reserve(request.query.size() + 5);
    // Encoded before sorting, since the canonical order is that of the encoded names. Slashes are
    // encoded too: "lib/" becomes "lib%2F".
    for (const auto& [name, value] : request.query) query.emplace_back(uri_encode(name, false), uri_encode(value, false));
    query.emplace_back("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
    query.emplace_back("X-Amz-Credential", uri_encode(credentials.access_key + "/" + scope, false));
    // The stamp, like the other values added without uri_encode, holds only unreserved characters,
    // so encoding would change nothing.
    query.emplace_back("X-Amz-Date", stamp);
    query.emplace_back("X-Amz-Expires", std::to_string(valid.count()));
    query.emplace_back("X-Amz-SignedHeaders", "host");
    // Byte order puts upper case first, so the "X-Amz-" names come before "list-type" and
    // "prefix".
    std::sort(query.begin(), query.end());
    std::string canonical_query;
    for (const auto& [name, value] : query) {
        if (!canonical_query.empty()) canonical_query.push_back('&');
        canonical_query += name + "=" + value;
    }
    const std::string path = uri_encode(request.path.empty() ? std::string_view("/") : request.path, true);
    // The blank line closes the header list. The method is part of the signed text, so a URL made
    // for GET does not work for PUT.
    const std::string canonical = std::string(request.method) + "\n" + path + "\n" + canonical_query + "\nhost:" +
                                  std::string(request.authority) + "\n\nhost\nUNSIGNED-PAYLOAD";
    const std::string to_sign = "AWS4-HMAC-SHA256\n" + stamp + "\n" + scope + "\n" + sha256_hex(canonical);
    const Digest key = signing_key(credentials.secret_key, date, region, "s3");
    const Digest signature = hmac(view(key), to_sign);
    // The signature cannot be part of the text it signs, so it is appended after the sorted query.
    return std::string(request.scheme) + "://" + std::string(request.authority) + path + "?" + canonical_query +
           "&X-Amz-Signature=" + hex(signature.data(), signature.size());
}

} // namespace catalog_core::sync::sigv4
