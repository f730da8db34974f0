#pragma once
// The one client of Google's Drive API and token endpoint: a bearer token refreshed under a lock a
// minute before Google's expiry, 401 answered by one more refresh, rate limits waited out through
// the agent's sleeper, and every answer read with each member at most once. No token, code or
// secret ever reaches an error text.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/catalog/sync/http_client.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::sync::drive {

struct OAuthClient {
    std::string id;
    std::string secret;
};

// Scheme and authority of each service (no path), and the scope asked for.
struct Hosts {
    std::string auth;
    std::string token;
    std::string api;
    std::string upload;
    std::string scope;
};

// The build's client, or none when the build has none. A build with the tests takes the fake
// Google of `test_service` instead when the environment names one it accepts.
std::optional<OAuthClient> builtin_client();
Hosts builtin_hosts();

struct Service {
    OAuthClient client;
    Hosts hosts;
};
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;
// Builds with the tests only: RVH_TEST_GOOGLE_CLIENT_ID, RVH_TEST_GOOGLE_CLIENT_SECRET and
// RVH_TEST_GOOGLE_HOSTS (one base for all four services, or four blank-separated: auth, token, api,
// upload). None when they are not set, or in a build without tests; the reason when refused: a
// missing value, or a host that is not a loopback address.
std::optional<tl::expected<Service, std::string>> test_service(const EnvReader& getenv);
// Whether a base's host is a loopback address (127.0.0.0/8 or [::1]), by its text alone.
bool loopback_host(std::string_view base);
// https, or plain http on 127.0.0.1 only; scheme and host only, no user-info, path or query.
bool allowed_host(std::string_view base);
bool allowed_hosts(const Hosts& hosts);

struct Token {
    std::string access_token;
    std::uint64_t expires_in = 0;
    std::optional<std::string> refresh_token;
    std::string scope;
};

struct DriveEntry {
    std::string id;
    std::string name;
    std::string parent;
    bool folder = false;
    friend bool operator==(const DriveEntry&, const DriveEntry&) = default;
};

struct DriveAccount {
    std::string email;
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> total;
    friend bool operator==(const DriveAccount&, const DriveAccount&) = default;
};

inline constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";
// Content above this size goes by a resumable upload.
inline constexpr std::size_t kSingleUploadLimit = 5'242'880;
inline constexpr std::string_view kBoundary = "reelhaven-part";

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Pair = std::pair<std::string, std::string>;

class DriveClient {
public:
    // Sends nothing; the first request refreshes an access token. Without an agent one is made with
    // the default limits and the token endpoint of the hosts.
    DriveClient(OAuthClient client, std::string_view refresh_token, Hosts hosts = builtin_hosts(),
                std::shared_ptr<const http::Agent> agent = nullptr, Clock clock = {});

    const OAuthClient& client() const { return client_; }
    const Hosts& hosts() const { return hosts_; }
    const http::Agent& agent() const { return *agent_; }
    const std::string& refresh_token() const { return refresh_; }
    std::chrono::steady_clock::time_point now() const;

    void set_refresh_token(std::string token);
    // Held until now + (expires_in - 60 s), or until now below a minute.
    void set_access(std::string token, std::uint64_t expires_in);
    // The instant the held token stops being used, or none.
    std::optional<std::chrono::steady_clock::time_point> access_expiry() const;

    // The held token while it is fresh, else a refresh under the lock.
    Result<std::string> access_token();
    // Forgets the token if it is still the one a request used.
    void drop_access(const std::string& used);

    std::string files_url() const { return hosts_.api + "/drive/v3/files"; }
    std::string upload_url() const { return hosts_.upload + "/upload/drive/v3/files"; }
    std::string about_url() const { return hosts_.api + "/drive/v3/about"; }

private:
    OAuthClient client_;
    std::string refresh_;
    Hosts hosts_;
    std::shared_ptr<const http::Agent> agent_;
    Clock clock_;
    mutable std::mutex access_lock_;
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> access_;
};

// The WHATWG application/x-www-form-urlencoded serialiser: letters, digits and "*-._" stay, a blank
// is "+", every other byte "%XX" in upper case.
std::string form_urlencode(std::string_view text);
std::string form_urlencode(std::span<const Pair> pairs);

// The answer readers; "sync.format" with the prefix of their callers.
Result<Token> read_token(std::string_view body);
Result<std::vector<DriveEntry>> read_page(std::string_view body, const std::optional<std::string>& parent,
                                          std::optional<std::string>& next_page);
Result<std::string> read_created_body(std::string_view body);
Result<DriveAccount> read_about(std::string_view body);
// An optional "+" and decimal digits within 64 bits.
std::optional<std::uint64_t> read_count(std::string_view text);

Result<Token> token_form(const DriveClient& client, std::span<const Pair> pairs);
Result<http::HttpReply> authorized_request(DriveClient& client, std::string_view method, const std::string& url,
                                           std::optional<std::string_view> content_type, std::span<const std::byte> body);
CatalogError answer_error(const http::HttpReply& reply);
bool rate_limited(std::span<const std::byte> body);

std::string query_escape(std::string_view text);
std::string parents_query(std::span<const std::string> ids);

Result<std::vector<DriveEntry>> files_list(DriveClient& client, const std::string& query, const std::optional<std::string>& parent);
Result<std::vector<DriveEntry>> search_named(DriveClient& client, const std::string& parent, std::string_view name);
Result<std::vector<DriveEntry>> list_children(DriveClient& client, std::span<const std::string> parents);
Result<std::string> create_folder(DriveClient& client, const std::string& parent, std::string_view name);
Result<std::string> create_file(DriveClient& client, const std::string& parent, std::string_view name, std::span<const std::byte> bytes);
// False when the file is gone.
Result<bool> update_file(DriveClient& client, const std::string& id, std::span<const std::byte> bytes);
Result<http::HttpReply> upload(DriveClient& client, std::string_view method, const std::string& prefix,
                               const std::optional<std::string>& metadata, std::span<const std::byte> bytes);
Result<std::string> read_created(const http::HttpReply& reply);
Result<std::optional<std::vector<std::byte>>> download(DriveClient& client, const std::string& id);
Result<void> delete_file(DriveClient& client, const std::string& id);
Result<DriveAccount> about(DriveClient& client);

// The multipart body of a new file's single upload.
std::string multipart_body(std::string_view metadata, std::span<const std::byte> bytes);

} // namespace catalog_core::sync::drive
