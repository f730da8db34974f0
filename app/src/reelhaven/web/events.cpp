/*
 * Delivers published events to reader queues and to one listener. The hub's mutex guards the list
 * of readers, the listener and the closed flag, while each subscription has its own mutex for its
 * queue. Publishing copies the targets under the hub's lock and delivers after releasing it.
 * Closing is final: later events are dropped, and later subscribers get a queue that is already
 * closed.
 */
#include "reelhaven/web/events.hpp"

#include <algorithm>

namespace reelhaven::web {

// Hands over the whole backlog in one go. Events queued before the close are still returned, and
// after it the wait no longer blocks, so a reader's loop must check closed() or it will spin.
std::vector<Event> EventHub::Subscription::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
    std::vector<Event> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    return out;
}

bool EventHub::Subscription::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void EventHub::Subscription::push(const Event& event) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        // At 1024 waiting events the oldest gives way to the new one, so a stalled reader loses
        // early events but never holds up the publisher.
        if (queue_.size() >= kQueueLimit) queue_.pop_front();
        queue_.push_back(event);
    }
    ready_.notify_all();
}

void EventHub::Subscription::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

void EventHub::publish(std::string_view name, std::string payload) {
    // An empty payload is sent as the JSON text null, so readers can parse what they get.
    Event event{std::string(name), payload.empty() ? std::string("null") : std::move(payload)};
    std::vector<std::shared_ptr<Subscription>> targets;
    std::function<void(const Event&)> listener;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        targets = subscriptions_;
        listener = listener_;
    }
    // Runs without the hub's lock, so the listener may call back into the hub. A reader that
    // unsubscribes during this loop can still receive the event.
    for (auto& s : targets) s->push(event);
    if (listener) listener(event);
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
    auto s = std::make_shared<Subscription>();
    std::lock_guard lock(mutex_);
    // Closing it here lets a late reader's first wait return at once instead of running to its
    // timeout.
    if (closed_) s->close();
    else subscriptions_.push_back(s);
    return s;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(mutex_);
    std::erase(subscriptions_, subscription);
}

void EventHub::set_listener(std::function<void(const Event&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void EventHub::close() {
    std::vector<std::shared_ptr<Subscription>> targets;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Emptying the list under the lock leaves the subscriptions to be closed outside it; the
        // shared pointers in targets keep them alive until then.
        targets.swap(subscriptions_);
        listener_ = nullptr;
    }
    for (auto& s : targets) s->close();
}

std::size_t EventHub::subscribers() const {
    std::lock_guard lock(mutex_);
    return subscriptions_.size();
}

// Event "x" with payload "a\nb" becomes "event: x", "data: a", "data: b" and an empty line, which
// tells the reader that the event is complete. Line breaks are taken out of the name because one
// would start a new field.
std::string sse_frame(const Event& event) {
    std::string name = event.name;
    std::erase_if(name, [](char c) { return c == '\r' || c == '\n'; });
    std::string out = "event: " + name + "\n";
    std::string_view data = event.payload;
    // Each line of the payload becomes its own data line; the reader joins them with newlines.
    while (true) {
        const auto nl = data.find_first_of("\r\n");
        out += "data: ";
        out += data.substr(0, nl);
        out += "\n";
        if (nl == std::string_view::npos) break;
        data.remove_prefix(nl + 1);
    }
    return out + "\n";
}

} // namespace reelhaven::web
