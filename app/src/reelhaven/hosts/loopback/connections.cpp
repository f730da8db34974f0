#include "reelhaven/hosts/loopback/connections.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaven::hosts::loopback {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events`; false when the time ran out.
bool ready(int sock, short events, std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd p{sock, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// False once the peer has closed its side.
bool peer_alive(int sock) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;
    char byte;
    return ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    auto* raw = reinterpret_cast<sockaddr*>(&addr);
    if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

} // namespace

struct Http::Connection {
    int sock = -1;
    std::string buffer; // read from the socket, not yet taken by a request
    std::size_t taken = 0;
    Clock::time_point deadline;
    std::size_t requests_left = 0;
    // Answered for the last time: what the client still sends is read and dropped until it closes,
    // so that it reads the answer instead of a reset.
    bool draining = false;
    // Whether a send may wait in the kernel: only with a send timeout set on the socket.
    bool send_waits = false;

    ~Connection() {
        if (sock >= 0) ::close(sock);
    }
    std::string_view pending() const { return std::string_view(buffer).substr(taken); }
    bool headers_complete() const { return !draining && pending().find("\r\n\r\n") != std::string_view::npos; }
    void compact() {
        buffer.erase(0, taken);
        taken = 0;
    }
    // The last answer is out: from now on only what the client still sends is read, and dropped.
    void linger(Clock::duration for_at_most) {
        ::shutdown(sock, SHUT_WR);
        draining = true;
        buffer.clear();
        taken = 0;
        deadline = Clock::now() + for_at_most;
    }
    // A refusal sent by the waiting room, which never blocks on a client.
    void refuse(std::string_view status, Clock::duration linger_for) {
        const std::string answer =
            "HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        [[maybe_unused]] const auto sent = ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        linger(linger_for);
    }
};

namespace {

enum class Intake : std::uint8_t { Open, Gone };

// Reads what the socket holds without waiting: into the buffer, up to one byte past the header cap,
// or into nothing while draining.
Intake take_in(Http::Connection& c, std::size_t cap) {
    char scratch[16384];
    c.compact();
    for (;;) {
        std::size_t room = sizeof scratch;
        if (!c.draining) {
            if (c.buffer.size() > cap) return Intake::Open;
            room = std::min(room, cap + 1 - c.buffer.size());
        }
        const auto n = ::recv(c.sock, scratch, room, MSG_DONTWAIT);
        if (n == 0) return Intake::Gone;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Intake::Open : Intake::Gone;
        }
        if (!c.draining) c.buffer.append(scratch, static_cast<std::size_t>(n));
    }
}

// One request's view of its connection: first the bytes the waiting room read, then the socket.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(Http::Connection& c, std::chrono::milliseconds read_timeout, std::chrono::milliseconds write_timeout)
        : c_(c), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

    bool trusted = false;     // the token was checked: a body may take the long read timeout
    bool close_after = false; // the answer says "Connection: close"

    bool is_readable() const override { return c_.taken < c_.buffer.size() || ready(c_.sock, POLLIN, read_wait()); }
    bool is_writable() const override { return ready(c_.sock, POLLOUT, write_timeout_) && peer_alive(c_.sock); }

    ssize_t read(char* ptr, size_t size) override {
        if (c_.taken < c_.buffer.size()) {
            const auto n = std::min(size, c_.buffer.size() - c_.taken);
            std::memcpy(ptr, c_.buffer.data() + c_.taken, n);
            c_.taken += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (!ready(c_.sock, POLLIN, read_wait())) return -1;
            const auto n = ::recv(c_.sock, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            if (!ready(c_.sock, POLLOUT, write_timeout_)) return -1;
            // Waits in the kernel for room, bounded by the socket's send timeout: a large answer goes
            // out in one call instead of a poll and a wake-up for every refill of the send buffer.
            const auto n = ::send(c_.sock, ptr, size, MSG_NOSIGNAL | (c_.send_waits ? 0 : MSG_DONTWAIT));
            if (n >= 0) return n;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(c_.sock, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(c_.sock, false, ip, port); }
    socket_t socket() const override { return c_.sock; }

private:
    // Before the token is checked a read waits no longer than the header deadline.
    std::chrono::milliseconds read_wait() const {
        if (trusted) return read_timeout_;
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(c_.deadline - Clock::now()));
    }

    Http::Connection& c_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds write_timeout_;
};

thread_local ConnectionStream* current = nullptr;

} // namespace

// httplib hands each accepted socket to its task queue; this one passes it straight on to the
// waiting room, so the accepting thread never waits on a client.
struct Http::Queue final : httplib::TaskQueue {
    explicit Queue(Http& owner) : http(owner) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { http.close_all(); }
    Http& http;
};

Http::Http(ConnectionLimits limits) : limits_(limits), workers_(limits.workers, limits.idle_spell) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    new_task_queue = [this] { return new Queue(*this); };
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (current && res.get_header_value("Connection") == "close") current->close_after = true;
    });
    waiting_room_ = std::thread([this] { wait_for_headers(); });
}

Http::~Http() {
    close_all();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void Http::trust_current_request() {
    if (current) current->trusted = true;
}

void Http::widen_backlog() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool Http::process_and_close_socket(socket_t sock) {
    // A send waits in the kernel for the client to read; a client that stops reading holds the
    // worker no longer than the write timeout. Without one a send would wait forever: it polls.
    const timeval patience{static_cast<time_t>(write_timeout_sec_), static_cast<suseconds_t>(write_timeout_usec_)};
    const bool bounded = (patience.tv_sec > 0 || patience.tv_usec > 0) &&
                         ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience) == 0;
    auto connection = std::make_unique<Connection>();
    connection->sock = sock;
    connection->send_waits = bounded;
    connection->requests_left = std::max<std::size_t>(keep_alive_max_count_, 1);
    connection->deadline = Clock::now() + limits_.header_deadline;
    admit(std::move(connection));
    return true;
}

void Http::wake() {
    const char byte = 1;
    if (wake_[1] < 0) return;
    [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1); // a full pipe wakes the room already
}

void Http::admit(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (connection->headers_complete()) {
        // Held so that a job the pool drops unrun still closes its connection.
        auto held = std::make_shared<std::unique_ptr<Connection>>(std::move(connection));
        workers_.post([this, held] { serve(std::move(*held)); });
        return;
    }
    arriving_.push_back(std::move(connection));
    wake();
}

void Http::serve(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        busy_.insert(connection->sock);
    }
    ConnectionStream stream(*connection, std::chrono::seconds(read_timeout_sec_),
                            std::chrono::seconds(write_timeout_sec_));
    const bool last = connection->requests_left <= 1;
    bool closed = false;
    bool served = false;
    current = &stream;
    try {
        served = process_request(stream, last, closed, nullptr);
    } catch (...) {
        served = false;
    }
    current = nullptr;
    {
        std::lock_guard lock(mutex_);
        busy_.erase(connection->sock);
    }
    connection->compact();
    if (!served || closed || last || stream.close_after) {
        connection->linger(limits_.header_deadline);
    } else {
        --connection->requests_left;
        // Waiting for the next request counts against the same short deadline.
        connection->deadline = Clock::now() + limits_.header_deadline;
    }
    admit(std::move(connection));
}

void Http::wait_for_headers() {
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            for (auto& c : arriving_) waiting.push_back(std::move(c));
            arriving_.clear();
        }
        while (waiting.size() > limits_.max_waiting) {
            auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                           [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
            waiting.erase(oldest);
        }
        fds.assign(1, pollfd{wake_[0], POLLIN, 0});
        auto next = Clock::time_point::max();
        for (const auto& c : waiting) {
            fds.push_back(pollfd{c->sock, POLLIN, 0});
            next = std::min(next, c->deadline);
        }
        int timeout = -1;
        if (next != Clock::time_point::max())
            timeout = static_cast<int>(std::clamp<std::int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1, 0, 60'000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (fds[0].revents) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        const auto now = Clock::now();
        std::vector<std::unique_ptr<Connection>> kept, complete;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            auto& c = waiting[i];
            if (fds[i + 1].revents) {
                if (take_in(*c, limits_.max_header_bytes) == Intake::Gone) continue;
                if (c->headers_complete()) {
                    complete.push_back(std::move(c));
                    continue;
                }
                if (!c->draining && c->pending().size() > limits_.max_header_bytes)
                    c->refuse("431 Request Header Fields Too Large", limits_.header_deadline);
            }
            if (now >= c->deadline) {
                // Only a request begun and not finished is told why; an idle connection just closes.
                if (c->draining || c->pending().empty()) continue;
                c->refuse("408 Request Timeout", limits_.header_deadline);
            }
            kept.push_back(std::move(c));
        }
        waiting = std::move(kept);
        for (auto& c : complete) admit(std::move(c));
    }
}

void Http::close_all() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // Requests under way end at once instead of at their timeouts.
        for (int sock : busy_) ::shutdown(sock, SHUT_RDWR);
        arriving_.clear();
    }
    wake();
    if (waiting_room_.joinable()) waiting_room_.join();
    workers_.shutdown();
}

} // namespace reelhaven::hosts::loopback
