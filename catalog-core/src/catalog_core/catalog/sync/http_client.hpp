#pragma once
// The one HTTP client of the remote places: blocking requests tried up to three times on the
// statuses and transport failures that may pass, every status handed back as a reply. Nothing
// secret (query, user-info, authorisation, token form) ever reaches an error text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/error.hpp"

namespace catalog_core::sync::http {

struct HttpReply {
    std::uint16_t status = 0;
    std::vector<std::byte> body;
    std::optional<std::string> location;
    std::optional<std::uint64_t> retry_after; // seconds
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;
using Header = std::pair<std::string, std::string>;

struct Shared;

// The configuration and connection pool a place shares between its threads.
class Agent {
public:
    struct Limits {
        std::chrono::milliseconds connect{10'000};
        // A body that moves less than one byte a second for this long, either way, has stalled.
        std::chrono::seconds stall{300};
        std::uint64_t body = std::uint64_t{1} << 30;
    };

    Agent();
    explicit Agent(Limits limits, Sleeper sleep = {}, std::string token_endpoint = std::string(kGoogleTokenEndpoint));
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    static constexpr std::string_view kGoogleTokenEndpoint = "https://oauth2.googleapis.com/token";

    const Limits& limits() const { return limits_; }
    void sleep(std::chrono::milliseconds wait) const;
    const std::string& token_endpoint() const { return token_endpoint_; }
    Shared& shared() const { return *shared_; }

private:
    Limits limits_;
    Sleeper sleep_;
    std::string token_endpoint_;
    std::unique_ptr<Shared> shared_;
};

// The statuses that are asked again.
bool is_retried_status(std::uint16_t status);
// The waits of the loop: 1 s, then 4 s.
inline constexpr std::chrono::seconds kFirstWait{1};
inline constexpr std::chrono::seconds kLongestServerWait{30};
inline constexpr int kAttempts = 3;

// The raw value of "retry-after": digits with at most one leading "+", blanks around; a date reads as none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);
// Printable ASCII and tab only.
bool is_printable_header(std::string_view value);

// The URL as error texts may show it: no user-info, no query, no fragment.
std::string redacted(std::string_view url);

// Whether a host is on the home network: loopback, private and link-local addresses, and names
// without a dot or under .local, .lan, .home.arpa or .internal.
bool is_local_host(std::string_view host);

// An absolute http or https URL with a host, normalised (scheme and host in lower case, default
// port dropped, no trailing "/"). Refused with invalid_format at `field`: user-info, a query or
// fragment, and plain http to a host off the home network.
Result<std::string> checked_place_url(std::string_view url, std::string_view field);
// The host of a URL that `checked_place_url` accepted, brackets of IPv6 removed.
std::string host_of(std::string_view url);

Result<HttpReply> send_with_retry(const Agent& agent, std::string_view method, const std::string& url,
                                  std::span<const std::byte> body);
Result<HttpReply> send_with_retry_auth(const Agent& agent, std::string_view method, const std::string& url,
                                       std::string_view authorization, std::span<const Header> headers,
                                       std::span<const std::byte> body);
Result<HttpReply> send_with_retry_bearer(const Agent& agent, std::string_view method, const std::string& url,
                                         std::string_view authorization, std::optional<std::string_view> content_type,
                                         std::span<const std::byte> body);
Result<HttpReply> post_token_form(const Agent& agent, std::span<const std::byte> form);

// A response as it came off the wire: its status, its header lines in order (names as sent), its body.
struct RawResponse {
    long status = 0;
    std::vector<Header> headers;
    std::vector<std::byte> body;
};
// The reply the places read: the last "location" and "retry-after" headers, names in any case.
HttpReply read_reply(RawResponse response);

std::string base64(std::string_view bytes);

// RFC 3986: letters, digits and "-._~" stay (and "/" when `keep_slash`), every other byte is "%XX"
// in upper case.
std::string percent_encode(std::string_view text, bool keep_slash = false);
// "%XX" of either case becomes the byte, a "%" without two hex digits stays, "+" is a blank when
// `plus_is_blank` (query encoding); the bytes are read as UTF-8, ill-formed ones replaced.
std::string percent_decode(std::string_view text, bool plus_is_blank = false);

} // namespace catalog_core::sync::http
