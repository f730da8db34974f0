#pragma once
// EventHub: fans the native events out to whoever shows the page (the window, each event stream).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace reelhaven::web {

struct Event {
    std::string name;
    std::string payload; // JSON text
};

class EventHub {
public:
    // One reader's queue (an event stream); bounded, dropping the oldest when a reader stalls.
    class Subscription {
    public:
        // Waits up to `timeout`; empty when nothing came or the hub closed.
        std::vector<Event> wait(std::chrono::milliseconds timeout);
        bool closed() const;

    private:
        friend class EventHub;
        void push(const Event& event);
        void close();

        mutable std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<Event> queue_;
        bool closed_ = false;
    };

    static constexpr std::size_t kQueueLimit = 1024;

    void publish(std::string_view name, std::string payload);
    std::shared_ptr<Subscription> subscribe();
    void unsubscribe(const std::shared_ptr<Subscription>& subscription);
    // Called for every event on the publishing thread; the window hops to its own thread.
    void set_listener(std::function<void(const Event&)> listener);
    // Ends every stream.
    void close();
    std::size_t subscribers() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    std::function<void(const Event&)> listener_;
    bool closed_ = false;
};

// The text of one Server-Sent Event: event name, then the payload as data lines.
std::string sse_frame(const Event& event);

} // namespace reelhaven::web
