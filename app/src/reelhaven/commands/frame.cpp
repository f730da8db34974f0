/*
 * Turns catalogue errors into command answers and registers the bodies that need the shell's
 * state. An error passes through from_error, which logs and converts it, and failure wraps the
 * converted record as an outcome; a body registered through add gets the state looked up when its
 * command runs.
 */
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/snapshots.hpp"

#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace {
const shell::logging::Target log{"reelhaven_lib::commands"};
} // namespace

dispatch::CommandError from_error(const CatalogError& error) {
    using shell::logging::Level;
    if (error.kind() == catalog_core::ErrorKind::Validation) {
        if (log.enabled(Level::Info)) log.info("validation failed", {{"error", shell::logging::message_of(error)}});
    } else if (log.enabled(Level::Error)) {
        log.error("command failed", {{"error", shell::logging::message_of(error)}});
    }
    return dispatch::CommandError::from(error);
}

Outcome failure(const CatalogError& error) { return Outcome::error(from_error(error)); }

Result<catalog_core::LibrarySnapshot> library_snapshot(AppState& state) {
    // Taken before the current library is read and held until open returns, so both steps run
    // under one lock.
    auto guard = state.lock_catalog_for_read();
    const auto library = TRY(state.current_library());
    return catalog_core::LibrarySnapshot::open(*guard, library);
}

void add(dispatch::Dispatcher& dispatcher, std::string_view name, StateBody body) {
    dispatcher.register_body(name, [body](CommandContext& ctx) {
        auto state = ctx.state<AppState>();
        if (!state) return Outcome::text(dispatch::not_registered_text(ctx.spec().name));
        return body(*state, ctx);
    });
}

} // namespace reelhaven::commands
