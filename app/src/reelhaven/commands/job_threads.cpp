// The jobs on threads of their own at the exit: stopped, then waited for.
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/shell/state.hpp"

namespace reelhaven::commands {

bool end_jobs(shell::AppState& state, std::chrono::milliseconds bound) {
    state.hash_jobs.cancel_all();
    {
        // a preparation whose instance is not made yet stops as soon as it is
        auto table = state.preparations.lock();
        for (auto& [id, running] : *table) {
            running.cancelled = true;
            if (running.cancel) running.cancel->cancel();
        }
    }
    return state.job_threads.wait_all(bound);
}

} // namespace reelhaven::commands
