#include "reelhaven/dispatch/pool.hpp"

#include <iterator>
#include <system_error>
#include <utility>

namespace reelhaven::dispatch {

Pool::Pool(std::size_t limit, std::chrono::milliseconds idle_spell)
    : limit_(limit ? limit : 1), idle_spell_(idle_spell) {}

Pool::~Pool() { shutdown(); }

std::size_t Pool::threads() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void Pool::post(std::function<void()> job) {
    std::function<void()> dropped; // destroyed outside the lock: its destructor may post again
    std::list<std::thread> gone;
    {
        std::lock_guard lock(mutex_);
        gone.splice(gone.end(), gone_);
        // While stopping, a thread not yet gone takes it: each looks at the queue once more before it leaves.
        if (stopped_ || (stopping_ && live_ == 0)) {
            dropped = std::move(job);
        } else {
            jobs_.push_back(std::move(job));
            if (!stopping_ && idle_ < jobs_.size() && live_ < limit_) {
                running_.emplace_back();
                const auto self = std::prev(running_.end());
                try {
                    *self = std::thread([this, self] { work(self); });
                    ++live_;
                } catch (const std::system_error&) {
                    running_.erase(self);
                    // No thread to be had: with none running the job would wait for ever.
                    if (live_ == 0) {
                        dropped = std::move(jobs_.back());
                        jobs_.pop_back();
                    }
                }
            } else {
                wake_.notify_one();
            }
        }
    }
    for (auto& t : gone) t.join();
}

void Pool::work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (jobs_.empty()) {
            if (stopping_) {
                --live_;
                return; // joined by shutdown, which holds this thread now
            }
            ++idle_;
            const bool woken = wake_.wait_for(lock, idle_spell_, [&] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (!woken) {
                gone_.splice(gone_.end(), running_, self);
                --live_;
                return;
            }
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

void Pool::shutdown() {
    std::list<std::thread> all;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        all.splice(all.end(), running_);
        all.splice(all.end(), gone_);
    }
    wake_.notify_all();
    for (auto& t : all) {
        if (t.get_id() == std::this_thread::get_id()) t.detach(); // stopped from one of its own jobs
        else if (t.joinable()) t.join();
    }
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        left.swap(jobs_);
    }
}

} // namespace reelhaven::dispatch
