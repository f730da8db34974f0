/*
 * Keeps one replaceable clock per process, created on the first call.
 */
#include "reelhaven/commands/progress.hpp"

namespace reelhaven::commands {

ProgressClock& progress_clock() {
    static ProgressClock clock = [] { return std::chrono::steady_clock::now(); };
    return clock;
}

} // namespace reelhaven::commands
