#pragma once
// The threads commands start for long work of their own (a fingerprint, an extension's
// preparation), which outlive the command that started them. Each holds a ticket for its whole
// run, given back after everything else the thread holds (the state among it), and the host waits
// for every ticket before the handle those threads report to goes.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace reelhaven::shell {

class JobThreads {
    struct Count {
        std::mutex mutex;
        std::condition_variable given_back;
        int out = 0;
    };

public:
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&&) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

    private:
        friend class JobThreads;
        explicit Ticket(std::shared_ptr<Count> count) : count_(std::move(count)) {}
        void give_back();
        std::shared_ptr<Count> count_; // kept by the ticket: the state that made it may be gone first
    };

    // Taken before the thread starts; a thread that never ran gives it back with its body.
    Ticket take();
    // True once no ticket is out, at the latest by `bound`.
    bool wait_all(std::chrono::milliseconds bound) const;

private:
    std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

} // namespace reelhaven::shell
