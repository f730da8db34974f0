#pragma once
// Progress events of long operations, at most one per interval plus the ones the caller forces
// (the first, the last). The clock can be replaced so that tests need not wait.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "reelhaven/dispatch/app_handle.hpp"

namespace reelhaven::commands {

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// The clock every throttle of this process reads; the steady clock unless a test set another.
ProgressClock& progress_clock();

class ProgressThrottle {
public:
    ProgressThrottle(const dispatch::AppHandle& app, std::string_view event, std::chrono::nanoseconds interval)
        : app_(app), event_(event), interval_(interval), last_(progress_clock()()) {}

    // Sends when forced or when more than the interval has passed since the last event; a failure
    // to send is the host's and is ignored.
    void send(const std::string& payload, bool force) {
        const auto now = progress_clock()();
        if (!force && now - last_ <= interval_) return;
        last_ = now;
        app_.emit(event_, payload);
    }

private:
    const dispatch::AppHandle& app_;
    std::string_view event_;
    std::chrono::nanoseconds interval_;
    std::chrono::steady_clock::time_point last_;
};

} // namespace reelhaven::commands
