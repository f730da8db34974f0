#pragma once
// Google sign-in through the browser: a loopback listener on 127.0.0.1, PKCE S256 with a verifier
// and state from the system's random generator, the one redirect the browser brings back, and the
// code exchanged for the account's refresh token. The browser is opened by the caller.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/catalog/sync/drive_client.hpp"

namespace catalog_core::sync::oauth {

// A listening or accepted socket, closed when dropped.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct Listening {
    std::string redirect;
    Socket listener;
};

struct SignInPage {
    std::string done;
    std::string refused;
};

constexpr auto describe(For<SignInPage>) {
    using json::field;
    return json::record<SignInPage>("SignInPage", field<&SignInPage::done>("done"), field<&SignInPage::refused>("refused"));
}

struct AuthRequest {
    drive::OAuthClient client;
    std::string redirect;
    Socket listener;
    std::string verifier;
    std::string state;
    std::string url;
    drive::Hosts hosts;
};

struct ConnectedAccount {
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> total;
    std::string account;
    std::string refresh_token;
};

// The clock and the sleep of the accept loop, for tests.
struct Waiting {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

inline constexpr std::size_t kHeadLimit = 16'383;
inline constexpr std::chrono::milliseconds kPoll{100};
// How long one connection may take to send its request head.
inline constexpr std::chrono::seconds kHeadTime{5};
inline constexpr std::chrono::seconds kWaitLimit{600};

// The process-wide flag a cancel sets.
std::atomic<bool>& cancel_flag();

Result<Listening> listen();
// SHA-256 of the verifier in URL-safe base64 without padding.
std::string challenge(std::string_view verifier);
Result<AuthRequest> auth_url(const drive::OAuthClient& client, const std::optional<std::string>& login_hint,
                             const drive::Hosts& hosts = drive::builtin_hosts());

// The target of a request head's first line when it is "GET /..."; none otherwise.
std::optional<std::string> request_target(std::string_view head);
// The path and query of a target read as a URL on 127.0.0.1; none when it does not parse.
struct Target {
    std::string path;
    std::string query;
};
std::optional<Target> parse_target(std::string_view target);
std::optional<std::string> query_value(std::string_view query, std::string_view name);
// Equal in length and every byte, in time that does not depend on where they differ.
bool same_state(std::string_view a, std::string_view b);

std::string page_html(std::string_view text);
// The head and the body as written to the browser.
std::string reply_bytes(std::string_view status, std::string_view body);
void reply(const Socket& connection, std::string_view status, std::string_view body);
CatalogError io_error(int error_number);

// The code, or none when cancelled.
Result<std::optional<std::string>> wait_for_code(const Socket& listener, std::string_view state, const SignInPage& page,
                                                 const std::atomic<bool>& cancel, std::chrono::nanoseconds time_out,
                                                 const Waiting& waiting = {});

// The account, or none when cancelled. The listener is closed on return.
Result<std::optional<ConnectedAccount>> exchange_code(AuthRequest request, const SignInPage& page, const std::atomic<bool>& cancel,
                                                      std::shared_ptr<const http::Agent> agent = nullptr, const Waiting& waiting = {});

} // namespace catalog_core::sync::oauth
