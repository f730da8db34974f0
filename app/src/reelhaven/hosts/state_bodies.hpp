#pragma once
// Building the shared application state at start and the commands that only read it. The shell's
// setup builds the real state; without it a small stand-in keeps the hosts usable.
#include <functional>
#include <memory>
#include <mutex>

#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/web/thumbnails.hpp"

namespace reelhaven::hosts {

struct Startup;
struct StartupDeleter {
    void operator()(Startup* s) const;
};
using StartupPtr = std::unique_ptr<Startup, StartupDeleter>;

// Before any window: the start-up context (identity, environment, take-over of former folders).
StartupPtr begin_startup();
// After the window exists: logging, settings and the state, registered for every command. A failure
// ends the process.
void finish_startup(Startup& startup, dispatch::AppHandle& app, web::Thumbnails& thumbnails);
void register_state_bodies(dispatch::Dispatcher& dispatcher);

// The exit hook of both hosts. The first request answers true and decides on another thread, since
// the catalogue may be held for minutes: `exit_now` follows at once when no change is pending, else
// after a last cycle or the hold's end. Every later request answers false: exit at once.
bool hold_exit(dispatch::AppHandle& app, std::function<void()> exit_now);
// Before the handle goes: the sync's own threads stop reaching it (see sync_commands::before_teardown).
void before_teardown(dispatch::AppHandle& app);

// What `exit_now` ends, dropped before it goes, so that a late call does nothing.
class ExitTarget {
public:
    explicit ExitTarget(std::function<void()> end) : end_(std::move(end)) {}
    void end() {
        std::lock_guard lock(mutex_);
        if (end_) end_();
    }
    void drop() {
        std::lock_guard lock(mutex_);
        end_ = nullptr;
    }

private:
    std::mutex mutex_;
    std::function<void()> end_;
};

} // namespace reelhaven::hosts
