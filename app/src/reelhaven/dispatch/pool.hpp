#pragma once
// Threads for queued work that start when work comes and leave after an idle spell: an idle
// program holds none of them, a busy one up to the pool's limit. Work is taken in the order it
// was posted.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace reelhaven::dispatch {

class Pool {
public:
    static constexpr std::chrono::milliseconds kIdleSpell{5000};

    explicit Pool(std::size_t limit, std::chrono::milliseconds idle_spell = kIdleSpell);
    ~Pool(); // shutdown()
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs `job` on a thread of the pool: an idle one, else a new one below the limit, else the
    // next to be free. After the shutdown has ended the job is dropped unrun.
    void post(std::function<void()> job);
    // Runs every job taken, those posted by them meanwhile included, and waits for the threads.
    void shutdown();
    // The threads started and not yet gone.
    std::size_t threads() const;
    std::size_t limit() const { return limit_; }

private:
    void work(std::list<std::thread>::iterator self);
    void join_gone();

    const std::size_t limit_;
    const std::chrono::milliseconds idle_spell_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> running_;
    std::list<std::thread> gone_; // left after their idle spell, to be joined by the next caller
    std::size_t live_ = 0;        // started and not yet gone
    std::size_t idle_ = 0;        // of those, waiting for a job
    bool stopping_ = false;
    bool stopped_ = false;
};

} // namespace reelhaven::dispatch
