#pragma once
// The loopback host's connections. A connection waits for its request line and headers in one poll
// thread, holding no worker and for a short deadline only; once the headers are all there a worker
// runs the request, and gives the connection back to wait for the next one. So sockets that never
// finish their headers cost a descriptor each, never a worker, and no token is needed to be cut off.
// Reading a body may take the long read timeout only after the request's token was checked.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>

#include "reelhaven/dispatch/pool.hpp"

namespace reelhaven::hosts::loopback {

struct ConnectionLimits {
    std::chrono::milliseconds header_deadline{5000};
    std::size_t max_header_bytes = 65536;
    std::size_t max_waiting = 1024; // past it the connection waiting longest is dropped
    std::size_t workers = 48;       // at most; each open event stream holds one
    // A worker with no request to run leaves after this long: an idle host holds none.
    std::chrono::milliseconds idle_spell = dispatch::Pool::kIdleSpell;
};

class Http : public httplib::Server {
public:
    explicit Http(ConnectionLimits limits);
    ~Http() override;
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // From a handler of the running request: its token is checked, so its body may be read with
    // the long read timeout.
    static void trust_current_request();
    // After binding: room for a burst of connections the accepting thread has not taken yet (the
    // library listens with a backlog of 5, past which a connection waits a second for its retry).
    void widen_backlog();
    // The workers running now, busy or idle.
    std::size_t workers() const { return workers_.threads(); }

    struct Connection;

private:
    struct Queue;
    bool process_and_close_socket(socket_t sock) override;
    // A connection between requests: to a worker when its headers are there, else to the waiting room.
    void admit(std::unique_ptr<Connection> connection);
    void serve(std::unique_ptr<Connection> connection);
    void wait_for_headers();
    void close_all();
    void wake();

    ConnectionLimits limits_;
    dispatch::Pool workers_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<Connection>> arriving_;
    std::set<int> busy_; // sockets a worker is on, shut down when stopping
    bool stopping_ = false;
    int wake_[2] = {-1, -1};
    std::thread waiting_room_;
};

} // namespace reelhaven::hosts::loopback
