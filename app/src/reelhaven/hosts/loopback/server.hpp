#pragma once
// The loopback host: the page over HTTP on 127.0.0.1 only, for a browser on the same machine and for
// the browser tests. A per-run random token (set as a cookie by the first address, or sent as the
// header X-Reelhaven-Token) is required on every request; Host and Origin are checked; events go
// out as Server-Sent Events.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "reelhaven/web/events.hpp"
#include "reelhaven/web/web.hpp"

namespace httplib {
class Server;
}

namespace reelhaven::hosts::loopback {

inline constexpr std::string_view kTokenHeader = "X-Reelhaven-Token";

struct Parts {
    dispatch::Dispatcher& dispatcher;
    const web::EmbeddedFiles& files;
    const web::PlatformServices& platform;
    const web::Thumbnails& thumbnails;
    web::EventHub& events;
};

struct Options {
    std::uint16_t port = 0; // 0: a free port chosen by the system
    // Open the browser tests' event endpoint, in a program that has it (test_events.hpp); in any
    // other program, `reelhaven` among them, there is no such route to open.
    bool test_events = false;
    // How long a connection may take to send a request line and headers, or wait for its next one.
    std::chrono::milliseconds header_deadline{5000};
    // How long a request worker with nothing to do stays before it leaves.
    std::chrono::milliseconds idle_spell{5000};
};

// Routes that only test programs link in, installed before the page's own.
using TestRoutes = void (*)(httplib::Server& http, web::EventHub& events);
void set_test_routes(TestRoutes routes);

class Server {
public:
    static tl::expected<std::unique_ptr<Server>, std::string> bind(Parts parts, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // The address that logs a browser in: http://127.0.0.1:PORT/?token=TOKEN
    std::string address() const;
    // Serves until stop(); false when serving failed.
    bool run();
    // Any thread; streams end within a couple of seconds.
    void stop();
    // The request workers running now: as many as requests under way and open event streams, and
    // none once the host has been idle a while.
    std::size_t request_workers() const;

private:
    Server(Parts parts, Options options);
    void install_routes();

    struct Impl;
    Parts parts_;
    Options options_;
    std::uint16_t port_ = 0;
    std::string token_;
    std::unique_ptr<Impl> impl_;
};

// A fresh random token: 32 bytes as 64 hexadecimal digits.
tl::expected<std::string, std::string> new_token();
// The value of one cookie in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

} // namespace reelhaven::hosts::loopback
