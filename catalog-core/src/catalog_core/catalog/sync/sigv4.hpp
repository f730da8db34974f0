#pragma once
// AWS Signature Version 4 in its query form, for S3-compatible stores: only the host header is
// signed, the payload is not, and the whole authorisation travels in the URL.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace catalog_core::sync::sigv4 {

struct Credentials {
    std::string access_key;
    std::string secret_key;
};

struct Request {
    std::string_view method;
    std::string_view scheme;    // "http" or "https"
    std::string_view authority; // host, with ":port" when not the scheme's default
    std::string_view path;      // decoded, starting with "/"
    std::vector<std::pair<std::string, std::string>> query; // decoded names and values
};

// RFC 3986 encoding: unreserved characters stay, every other byte is "%XX" (upper case); "/"
// stays when `keep_slash`.
std::string uri_encode(std::string_view text, bool keep_slash);

// The full presigned URL: canonical query in byte order, the signature last.
std::string presign(const Request& request, const Credentials& credentials, std::string_view region,
                    std::chrono::system_clock::time_point at, std::chrono::seconds valid);

// The signing key of a day, region and service, in lower-case hex; for the reference checks.
std::string signing_key_hex(std::string_view secret, std::string_view date, std::string_view region, std::string_view service);

} // namespace catalog_core::sync::sigv4
