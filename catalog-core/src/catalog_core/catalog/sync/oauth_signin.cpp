/*
 * Signs an account in through the browser with the OAuth code flow and PKCE. auth_url opens a
 * loopback listener and builds the sign-in URL, keeping listener, verifier and state together in
 * one AuthRequest. exchange_code takes over that request, lets wait_for_code answer connections
 * until a redirect brings back the same state, then trades code and verifier for tokens and reads
 * the account with them. A cancel comes back as an empty optional, while a refusal or a time-out
 * is an error.
 */
#include "catalog_core/catalog/sync/oauth_signin.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::sync::oauth {

namespace {

// A clock set in Waiting replaces the steady clock for the deadline of wait_for_code; read_head
// keeps to the real one.
std::chrono::steady_clock::time_point now_of(const Waiting& w) { return w.now ? w.now() : std::chrono::steady_clock::now(); }

void sleep_of(const Waiting& w, std::chrono::milliseconds wait) {
    if (w.sleep) return w.sleep(wait);
    std::this_thread::sleep_for(wait);
}

Result<std::string> random_simple() {
    const auto id = Uuid::new_v4();
    if (!id) return fail(id.error());
    return id->to_simple();
}

// The head of one request: up to the blank line, the limit, the end of the stream or a time-out.
// A client that trickles bytes gets kHeadTime in all, and a cancel is seen between reads.
std::string read_head(const Socket& connection, const std::atomic<bool>& cancel) {
    const auto until = std::chrono::steady_clock::now() + kHeadTime;
    std::string head;
    char chunk[2048];
    // The whole head is searched again after each read, so a blank line split over two reads is
    // still found.
    while (head.size() < kHeadLimit && head.find("\r\n\r\n") == std::string::npos) {
        if (cancel.load() || std::chrono::steady_clock::now() >= until) break;
        // Asking for no more than the room left keeps the head from growing past kHeadLimit.
        const std::size_t want = std::min(sizeof chunk, kHeadLimit - head.size());
        const ssize_t n = ::recv(connection.fd(), chunk, want, 0);
        // Zero is the end of the stream, a negative value a time-out or an error. What came so far
        // is still returned, and request_target decides whether it is of use.
        if (n <= 0) break;
        head.append(chunk, static_cast<std::size_t>(n));
    }
    return head;
}

// The cast matters where char is signed: the bytes of UTF-8 text would otherwise be negative and
// count as below 0x20.
bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

} // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The source is left at -1, so its destructor doesn't close the descriptor that now
        // belongs here.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

// One flag for the whole process, created at the first call.
std::atomic<bool>& cancel_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

CatalogError io_error(int error_number) { return CatalogError::with_text(ErrorKind::SyncUnreachable, std::strerror(error_number)); }

Result<Listening> listen() {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd() < 0) return fail(io_error(errno));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 lets the system choose a free port; getsockname reads it back below, once bind has
    // set it.
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.fd(), 8) != 0) return fail(io_error(errno));
    const int flags = ::fcntl(s.fd(), F_GETFL);
    // Without O_NONBLOCK, accept4 in wait_for_code would block, and neither a cancel nor the
    // deadline would be seen until a client came.
    if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(io_error(errno));
    socklen_t n = sizeof a;
    if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &n) != 0) return fail(io_error(errno));
    return Listening{"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), std::move(s)};
}

// The S256 challenge of PKCE: the SHA-256 of the verifier in URL-safe base64 without padding. The
// 32 digest bytes make 44 base64 characters, the last one '=', so 43 remain.
std::string challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    std::string out = http::base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

Result<AuthRequest> auth_url(const drive::OAuthClient& client, const std::optional<std::string>& login_hint, const drive::Hosts& hosts) {
    // The listener comes first because the redirect address in the URL holds its port.
    auto listening = TRY(listen());
    AuthRequest r;
    r.client = client;
    r.redirect = std::move(listening.redirect);
    r.listener = std::move(listening.listener);
    // PKCE asks for a verifier of 43 to 128 characters: one UUID of 32 hex digits would be too
    // short, two make 64.
    r.verifier = TRY(random_simple()) + TRY(random_simple());
    r.state = TRY(random_simple());
    r.hosts = hosts;
    // Offline access asks for a refresh token, and the consent prompt makes Google give one again
    // to an account that agreed before. The account chooser is added when no hint names the
    // account.
    std::vector<drive::Pair> pairs{{"client_id", client.id},
                                   {"redirect_uri", r.redirect},
                                   {"response_type", "code"},
                                   {"scope", hosts.scope},
                                   {"state", r.state},
                                   {"access_type", "offline"},
                                   {"code_challenge", challenge(r.verifier)},
                                   {"code_challenge_method", "S256"},
                                   {"prompt", login_hint ? "consent" : "consent select_account"}};
    if (login_hint) pairs.emplace_back("login_hint", *login_hint);
    r.url = hosts.auth + "/o/oauth2/v2/auth?" + drive::form_urlencode(pairs);
    return r;
}

// Takes the target from the request line: "GET /?state=a&code=b HTTP/1.1" gives
// "/?state=a&code=b". Another method, or a target that doesn't start with '/', gives nothing.
std::optional<std::string> request_target(std::string_view head) {
    const std::string text = utf8_lossy(head);
    std::string_view line(text);
    // find gives npos when there is no line feed, and min turns that into the full length; the
    // same idiom serves the other cuts below.
    line = line.substr(0, std::min(line.find('\n'), line.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto first = line.find(' ');
    if (first == std::string_view::npos || line.substr(0, first) != "GET") return std::nullopt;
    const std::string_view rest = line.substr(first + 1);
    const std::string_view target = rest.substr(0, std::min(rest.find(' '), rest.size()));
    if (target.empty() || target.front() != '/') return std::nullopt;
    return std::string(target);
}

std::optional<Target> parse_target(std::string_view target) {
    if (target.empty() || target.front() != '/' || has_control(target)) return std::nullopt;
    // The fragment goes first, so that a '?' behind '#' doesn't start a query: "/?a=1#b?c" gives
    // path "/" and query "a=1".
    target = target.substr(0, std::min(target.find('#'), target.size()));
    const auto q = target.find('?');
    Target out;
    out.path = std::string(target.substr(0, std::min(q, target.size())));
    if (q != std::string_view::npos) out.query = std::string(target.substr(q + 1));
    return out;
}

// The first pair with the name wins. In "a=1&b&a=2", "a" gives "1", "b" gives an empty string and
// "c" gives nothing. Pairs are split before they are decoded, so an encoded '&' or '=' stays
// inside its value.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, std::min(amp, query.size()));
        const auto eq = pair.find('=');
        const std::string key = http::percent_decode(pair.substr(0, std::min(eq, pair.size())), true);
        if (!pair.empty() && key == name)
            return eq == std::string_view::npos ? std::string() : http::percent_decode(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// CRYPTO_memcmp takes one length for both sides, so the sizes must match first. Its time doesn't
// depend on where the bytes differ.
bool same_state(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

std::string page_html(std::string_view text) {
    std::string escaped;
    // One pass over the characters, so the '&' of an entity just written isn't escaped again.
    // Quotes can stay, as the text lands between tags and not in an attribute.
    for (const char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped.push_back(c);
    }
    return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
           "<title>Reelhaven</title><style>body{margin:0;min-height:90vh;display:grid;place-items:center;"
           "font:16px/1.5 system-ui,sans-serif;background:#f4f4f5;color:#1f2937}main{max-width:32em;padding:2em;text-align:center}"
           "h1{font-size:20px}@media (prefers-color-scheme:dark){body{background:#18181b;color:#e5e7eb}}</style></head>"
           "<body><main><h1>Reelhaven</h1><p>" +
           escaped + "</p></main></body></html>";
}

// The length counts bytes, not characters, as HTTP requires; a page with accented text is longer
// in bytes.
std::string reply_bytes(std::string_view status, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

void reply(const Socket& connection, std::string_view status, std::string_view body) {
    const std::string bytes = reply_bytes(status, body);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only a part, hence the loop. MSG_NOSIGNAL turns a closed browser
        // connection into an error instead of a SIGPIPE that would end the process. A failed reply
        // is dropped and doesn't change the result of the sign-in.
        const ssize_t n = ::send(connection.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

Result<std::optional<std::string>> wait_for_code(const Socket& listener, std::string_view state, const SignInPage& page,
                                                 const std::atomic<bool>& cancel, std::chrono::nanoseconds time_out,
                                                 const Waiting& waiting) {
    const auto deadline = now_of(waiting) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(time_out);
    for (;;) {
        // Checked before the deadline, so a cancel that comes together with the time-out still
        // counts as a cancel.
        if (cancel.load()) return std::optional<std::string>();
        if (now_of(waiting) >= deadline) return fail(CatalogError::plain(ErrorKind::SyncNotGranted));
        Socket connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.fd() < 0) {
            // No client is waiting yet, or a signal broke in: pause and look again. Other errors
            // end the wait.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                sleep_of(waiting, kPoll);
                continue;
            }
            return fail(io_error(errno));
        }
        // read_head takes a failed recv as the end of the request, so the connection has to block,
        // with each recv held to two seconds. Each continue from here on closes the connection
        // through its destructor.
        const int flags = ::fcntl(connection.fd(), F_GETFL);
        timeval limit{2, 0};
        if (flags < 0 || ::fcntl(connection.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
            ::setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
            continue;
        const auto target = request_target(read_head(connection, cancel));
        if (!target) continue;
        const auto url = parse_target(*target);
        if (!url) continue;
        // Browsers also ask for things like /favicon.ico; such a request must not end the wait.
        if (url->path != "/") {
            reply(connection, "404 Not Found", "");
            continue;
        }
        const auto given = query_value(url->query, "state");
        // A missing or different state means the request doesn't belong to this sign-in, so the
        // wait goes on for the right one.
        if (!given || !same_state(*given, state)) {
            reply(connection, "400 Bad Request", page_html(page.refused));
            continue;
        }
        auto code = query_value(url->query, "code");
        if (code && !code->empty()) {
            reply(connection, "200 OK", page_html(page.done));
            return std::optional<std::string>(std::move(*code));
        }
        // The state is right but there is no code, as when the user declines: the answer is final,
        // and the wait ends.
        reply(connection, "200 OK", page_html(page.refused));
        return fail(CatalogError::plain(ErrorKind::SyncNotGranted));
    }
}

Result<std::optional<ConnectedAccount>> exchange_code(AuthRequest request, const SignInPage& page, const std::atomic<bool>& cancel,
                                                      std::shared_ptr<const http::Agent> agent, const Waiting& waiting) {
    auto code = TRY(wait_for_code(request.listener, request.state, page, cancel, kWaitLimit, waiting));
    // Assigning an empty Socket closes the port now instead of after the network calls below.
    request.listener = Socket();
    if (!code) return std::optional<ConnectedAccount>();
    drive::DriveClient client(request.client, "", request.hosts, std::move(agent));
    // The redirect address must equal the one in the sign-in URL, and the verifier must be the one
    // its challenge was made from, or the token request is refused.
    const drive::Pair pairs[] = {{"code", *code},
                                 {"code_verifier", request.verifier},
                                 {"redirect_uri", request.redirect},
                                 {"grant_type", "authorization_code"}};
    auto token = TRY(drive::token_form(client, pairs));
    bool granted = false;
    // The granted scopes come separated by spaces and are compared as whole words, so a longer
    // scope that merely begins with the wanted one doesn't count. The user may have left the
    // wanted one out.
    for (std::string_view rest = token.scope;;) {
        const auto space = rest.find(' ');
        if (rest.substr(0, std::min(space, rest.size())) == request.hosts.scope) granted = true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    if (!granted) return fail(CatalogError::plain(ErrorKind::SyncNotGranted));
    if (!token.refresh_token) return fail(CatalogError::with_text(ErrorKind::SyncFormat, "Google gave no refresh token"));
    // Both tokens have to be in the client before about asks for the account. The refresh token is
    // moved into the result only at the end, after its last use here.
    client.set_refresh_token(*token.refresh_token);
    client.set_access(std::move(token.access_token), token.expires_in);
    const auto account = TRY(drive::about(client));
    return std::optional<ConnectedAccount>(ConnectedAccount{account.used, account.total, account.email, std::move(*token.refresh_token)});
}

} // namespace catalog_core::sync::oauth
