/*
 * Counts the tickets that are out and wakes waiters whenever one comes back.
 */
#include "reelhaven/shell/job_threads.hpp"

namespace reelhaven::shell {

JobThreads::Ticket& JobThreads::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        // The ticket held so far is returned first, or its count would never drop.
        give_back();
        count_ = std::move(other.count_);
    }
    return *this;
}

JobThreads::Ticket::~Ticket() { give_back(); }

void JobThreads::Ticket::give_back() {
    // Default-made and moved-from tickets hold no count and return nothing.
    if (!count_) return;
    {
        std::lock_guard lock(count_->mutex);
        --count_->out;
    }
    count_->given_back.notify_all();
    count_.reset();
}

JobThreads::Ticket JobThreads::take() {
    std::lock_guard lock(count_->mutex);
    ++count_->out;
    return Ticket(count_);
}

bool JobThreads::wait_all(std::chrono::milliseconds bound) const {
    std::unique_lock lock(count_->mutex);
    // The condition is rechecked under the mutex, so early wake-ups do no harm.
    return count_->given_back.wait_for(lock, bound, [&] { return count_->out == 0; });
}

} // namespace reelhaven::shell
