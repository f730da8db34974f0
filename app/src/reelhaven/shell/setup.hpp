#pragma once
// The start-up sequence of the program, before and after the window exists.
//
//   auto context = shell::build_context();          // before any window; exits with 101 on failure
//   ... create the window ...
//   auto state = shell::setup(context);             // logging, settings, default library, AppState
//   if (!state) shell::fatal_setup_failure(state.error());
#include <memory>
#include <optional>
#include <string>

#include "catalog_core/error.hpp"
#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/secrets.hpp"
#include "reelhaven/shell/takeover.hpp"

namespace reelhaven::shell {

class AppState;
using catalog_core::CatalogError;
using catalog_core::Result;

inline constexpr int kStartFailureExitCode = 101;
inline constexpr std::string_view kFixedLibraryVariable = "RVH_LIBRARY_DIR";

struct Context {
    AppConfig config;
    Environment env;
    // Absent when RVH_LIBRARY_DIR is defined (then nothing is taken over).
    std::optional<former_name::TakeOver> take_over;
};

// The identity, a snapshot of the environment and the take-over of folders left under the former
// name, on the calling thread. Nothing is logged: logging starts in `setup`.
Context make_context(Environment env);

// `make_context` on a thread of its own with an 8 MiB stack. When that thread cannot be made or ends
// by an exception, a line goes to standard error and the process ends with exit code 101.
Context build_context();

// Starts logging, logs "starting Reelhaven" and the take-over, resolves settings.json, moves the
// default library when it must and builds the application state. Call once, on the main thread,
// after the window exists. An error here is fatal to the start.
// The credential store is the Secret Service unless one is given (tests).
Result<std::shared_ptr<AppState>> setup(const Context& context, std::shared_ptr<secrets::Store> store = nullptr);

// Ends the process after a failed `setup`: the report goes to the log (target "panic") and to
// standard error, and the exit code is 101.
[[noreturn]] void fatal_setup_failure(const CatalogError& error);

} // namespace reelhaven::shell
