#include "reelhaven/hosts/loopback/server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>

#include "reelhaven/hosts/loopback/connections.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::hosts::loopback {

namespace {

const shell::logging::Target log{"reelhaven_lib::loopback"};

constexpr auto kStreamWake = std::chrono::seconds(2);
// Each open event stream holds a request worker: past this many the rest of the workers stay for the
// page's calls, and a further stream is answered 429. The page opens one per tab; a closed tab's
// stream ends at its next keepalive.
constexpr int kMaxEventStreams = 16;
static_assert(kMaxEventStreams * 2 <= static_cast<int>(ConnectionLimits{}.workers));

std::atomic<TestRoutes> test_routes{nullptr};

bool same_token(std::string_view given, std::string_view token) {
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

web::Headers headers_of(const httplib::Request& req) {
    web::Headers out;
    for (const auto& [k, v] : req.headers) out.emplace_back(k, v);
    return out;
}

void send(web::WebResponse&& response, httplib::Response& res) {
    res.status = response.status;
    std::string type = "application/octet-stream";
    for (const auto& [k, v] : response.headers) {
        if (iequals(k, "Content-Type")) type = v;
        else res.set_header(k, v);
    }
    if (response.file) {
        // Read as it goes out: a stored original may be larger than is worth holding.
        auto file = response.file;
        res.set_content_provider(file->size, type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
            char chunk[1 << 16];
            const ssize_t n = ::pread(file->file.get(), chunk, std::min(length, sizeof chunk), static_cast<off_t>(offset));
            // A file cut short while it is sent ends the answer early instead of waiting for bytes.
            if (n <= 0) return false;
            return sink.write(chunk, static_cast<size_t>(n));
        });
        return;
    }
    // A failure of the thumb scheme is headers alone: no body, no type.
    if (response.body.empty() && !response.header("Content-Type")) return;
    // Always through a provider, which the library never compresses: embedded files are brotli
    // already, and compressing answers on the loopback saves nothing (at brotli's default quality a
    // 0.5 MB answer took two seconds).
    // Moved, not copied: a listing's answer is megabytes.
    auto body = std::make_shared<std::string>(std::move(response.body));
    res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        sink.write(body->data() + offset, length);
        return true;
    });
}

} // namespace

void set_test_routes(TestRoutes routes) { test_routes = routes; }

tl::expected<std::string, std::string> new_token() {
    // From the kernel: the library's generator would first read its configuration files, at every start.
    unsigned char bytes[32];
    for (std::size_t got = 0; got < sizeof bytes;) {
        const auto n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return tl::unexpected(std::string("no random bytes for the token"));
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto semi = header.find(';');
        auto item = header.substr(0, semi);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        const auto eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name) return std::string(item.substr(eq + 1));
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return std::nullopt;
}

struct Server::Impl {
    explicit Impl(const Options& options)
        : http(ConnectionLimits{.header_deadline = options.header_deadline, .idle_spell = options.idle_spell}) {}
    Http http;
    std::mutex calls;
    std::unique_ptr<web::Handler> handler;
    std::atomic<bool> stopping{false};
    std::atomic<int> event_streams{0};
};

Server::Server(Parts parts, Options options)
    : parts_(parts), options_(options),
      impl_(std::make_unique<Impl>(options)) {}

Server::~Server() {
    stop();
}

tl::expected<std::unique_ptr<Server>, std::string> Server::bind(Parts parts, Options options) {
    auto token = new_token();
    if (!token) return tl::unexpected(token.error());
    std::unique_ptr<Server> server(new Server(parts, options));
    server->token_ = std::move(*token);
    auto& http = server->impl_->http;
    http.set_keep_alive_timeout(2);
    http.set_keep_alive_max_count(1000);
    // Headers and body leave in separate writes: without this an answer can wait on a delayed ACK.
    // Set on the listening socket, the accepted ones inherit it.
    http.set_tcp_nodelay(true);
    http.set_socket_options([](socket_t sock) {
        int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    // Only for the body of a request whose token was checked; headers have their own short deadline.
    http.set_read_timeout(30);
    http.set_payload_max_length(web::kMaxBody + 1);
    int port = options.port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0)
        return tl::unexpected(options.port == 0 ? std::string("no free port on 127.0.0.1")
                                                : fmt::format("port {} on 127.0.0.1 is not free", options.port));
    server->port_ = static_cast<std::uint16_t>(port);
    http.widen_backlog();

    web::HostProfile profile;
    profile.origin = fmt::format("http://127.0.0.1:{}", port);
    profile.brotli_passthrough = true;
    // Calls run one at a time, as they do on the window's event thread: here on the connection's own
    // thread under one lock, which spares waking a thread of ours and then the connection's again.
    auto* calls = &server->impl_->calls;
    profile.on_event_thread = [calls](std::function<void()> fn) {
        std::lock_guard lock(*calls);
        fn();
    };
    server->impl_->handler = std::make_unique<web::Handler>(parts.dispatcher, parts.files, parts.platform,
                                                            parts.thumbnails, std::move(profile));
    server->install_routes();
    return server;
}

std::string Server::address() const { return fmt::format("http://127.0.0.1:{}/?token={}", port_, token_); }

void Server::install_routes() {
    auto& http = impl_->http;
    auto& handler = *impl_->handler;
    const std::string port = std::to_string(port_);
    const std::string cookie = "rvh_" + port; // cookies are per host, not per port
    const std::string hosts[] = {"127.0.0.1:" + port, "localhost:" + port};
    const std::string origins[] = {"http://127.0.0.1:" + port, "http://localhost:" + port};

    http.set_pre_routing_handler([this, cookie, hosts, origins](const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        // Two Host headers: one checked here and the other believed by whatever reads it next.
        if (req.get_header_value_count("Host") != 1) {
            res.status = 400;
            res.set_content("one Host header is required", "text/plain");
            return R::Handled;
        }
        const auto host = req.get_header_value("Host");
        if (host != hosts[0] && host != hosts[1]) { // another name pointing here: DNS rebinding
            res.status = 421;
            res.set_content("misdirected request", "text/plain");
            return R::Handled;
        }
        const bool has_origin = req.has_header("Origin");
        const auto origin = req.get_header_value("Origin");
        if (has_origin && origin != origins[0] && origin != origins[1]) {
            res.status = 403;
            res.set_content("foreign origin", "text/plain");
            return R::Handled;
        }
        if (req.method == "GET" && req.has_param("token")) {
            if (!same_token(req.get_param_value("token"), token_)) {
                res.status = 401;
                res.set_content("wrong token", "text/plain");
                return R::Handled;
            }
            res.set_header("Set-Cookie", cookie + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
            res.set_header("Cache-Control", "no-store");
            // Always to the page itself: the token leaves the address bar, and nothing from the
            // request (a decoded path) ever goes into a header.
            res.set_redirect("/", 303);
            return R::Handled;
        }
        const bool by_header = same_token(req.get_header_value(std::string(kTokenHeader).c_str()), token_);
        const auto jar = cookie_value(req.get_header_value("Cookie"), cookie);
        const bool by_cookie = jar && same_token(*jar, token_);
        if (!by_header && !by_cookie) {
            res.status = 401;
            res.set_content("a token is required", "text/plain");
            return R::Handled;
        }
        Http::trust_current_request();
        // A page that rides on the cookie must say where it comes from; scripts use the header.
        if (!by_header && req.method == "POST" && !has_origin) {
            res.status = 403;
            res.set_content("origin required", "text/plain");
            return R::Handled;
        }
        return R::Unhandled;
    });

    http.Post(R"(/invoke/(.*))", [&handler](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
        web::WebRequest request{"POST", req.path, headers_of(req), {}};
        if (req.has_header("Content-Length")) {
            const auto declared = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
            if (declared > web::kMaxBody) {
                send(web::body_too_large(req.path), res);
                res.set_header("Connection", "close");
                return;
            }
        }
        bool too_large = false;
        reader([&](const char* data, size_t length) {
            // The cap holds while reading: stop at the first byte past it.
            if (request.body.size() + length > web::kMaxBody) {
                too_large = true;
                return false;
            }
            request.body.append(data, length);
            return true;
        });
        if (too_large) {
            send(web::body_too_large(req.path), res);
            res.set_header("Connection", "close");
            return;
        }
        send(handler.handle(std::move(request)), res);
    });

    http.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        if (impl_->event_streams.fetch_add(1) >= kMaxEventStreams) {
            impl_->event_streams.fetch_sub(1);
            res.status = 429;
            res.set_header("Retry-After", "5");
            res.set_content("too many event streams", "text/plain");
            return;
        }
        auto subscription = parts_.events.subscribe();
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");
        auto first = std::make_shared<bool>(true);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, subscription, first](size_t, httplib::DataSink& sink) {
                if (*first) {
                    *first = false;
                    const std::string hello = "retry: 2000\n: connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                if (impl_->stopping || subscription->closed()) return false;
                std::string out;
                for (const auto& e : subscription->wait(kStreamWake)) out += web::sse_frame(e);
                if (out.empty()) out = ": keepalive\n\n"; // also finds clients that left
                return sink.write(out.data(), out.size());
            },
            [this, subscription](bool) {
                parts_.events.unsubscribe(subscription);
                impl_->event_streams.fetch_sub(1);
            });
    });

    if (auto routes = test_routes.load(); routes && options_.test_events) routes(http, parts_.events);

    http.Get(R"(/.*)", [&handler](const httplib::Request& req, httplib::Response& res) {
        send(handler.handle({req.method, req.path, headers_of(req), {}}), res);
    });
}

bool Server::run() {
    if (impl_->stopping) return true;
    log.info("loopback host serving", {{"port", port_}});
    return impl_->http.listen_after_bind();
}

std::size_t Server::request_workers() const { return impl_->http.workers(); }

void Server::stop() {
    if (impl_->stopping.exchange(true)) return;
    parts_.events.close();
    impl_->http.stop();
}

} // namespace reelhaven::hosts::loopback
