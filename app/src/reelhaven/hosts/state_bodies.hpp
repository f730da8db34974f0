#pragma once
// Building the shared application state at start and the commands that only read it. The shell's
// setup builds the real state; without it a small stand-in keeps the hosts usable.
#include <memory>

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

} // namespace reelhaven::hosts
