#include "reelhaven/hosts/state_bodies.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/folders.hpp"

#if RVH_HAVE_SHELL_SETUP
#include "catalog_core/db/settings.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/settings.hpp"
#include "reelhaven/commands/sync.hpp"
#include "reelhaven/commands/sync_google.hpp"
#include "reelhaven/shell/cloud_folders.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/setup.hpp"
#include "reelhaven/shell/state.hpp"
#endif

namespace reelhaven::hosts {

namespace fs = std::filesystem;
using dispatch::CommandContext;
using dispatch::Outcome;

#if RVH_HAVE_SHELL_SETUP

const shell::logging::Target log{"reelhaven_lib::host"};

struct Startup {
    shell::Context context;
};

StartupPtr begin_startup() { return StartupPtr(new Startup{shell::build_context()}); }

void finish_startup(Startup& startup, dispatch::AppHandle& app, web::Thumbnails& thumbnails) {
    auto state = shell::setup(startup.context);
    // fatal_setup_failure must not return: the next line dereferences the state without another
    // check.
    if (!state) shell::fatal_setup_failure(state.error());
    app.states().set(*state);
    // The loop is handed just the app handle, so the state has to be registered before it starts.
    sync_commands::spawn_sync_loop(app);
    auto source = web::image_store_source();
    // Held weakly, so that the thumbnail source does not keep the state alive past teardown. Once
    // the state is gone, a request gets LibraryUnavailable instead of a path.
    source.current_place = [weak = std::weak_ptr<shell::AppState>(*state)]() -> catalog_core::Result<fs::path> {
        auto s = weak.lock();
        if (!s) return catalog_core::fail(catalog_core::CatalogError::plain(catalog_core::ErrorKind::LibraryUnavailable));
        return s->current_place();
    };
    thumbnails.set_source(std::move(source));
}

void register_state_bodies(dispatch::Dispatcher& dispatcher) {
    dispatcher.register_body("get_settings", [](CommandContext& ctx) {
        // Null until finish_startup has registered the state; the body then answers with an error
        // text rather than touching it.
        auto state = ctx.state<shell::AppState>();
        if (!state) return Outcome::text("the application state is not ready");
        return Outcome::json(catalog_core::json::to_compact(state->settings()));
    });

    // The small commands the dispatcher answers itself.
    dispatcher.register_body("set_keep_original_images", [](CommandContext& ctx) {
        auto state = ctx.state<shell::AppState>();
        if (!state) return Outcome::text("the application state is not ready");
        // Read out first, so that the change captures a plain bool and nothing of the command's
        // context.
        const bool keep = ctx.args().flag("keep");
        return commands::change_settings(*state, [keep](catalog_core::AppSettings& s) { s.set_keep_original_images(keep); });
    });
    dispatcher.register_body("set_subcategories_in_parent", [](CommandContext& ctx) {
        auto state = ctx.state<shell::AppState>();
        if (!state) return Outcome::text("the application state is not ready");
        const bool shown = ctx.args().flag("shown");
        return commands::change_settings(*state,
                                         [shown](catalog_core::AppSettings& s) { s.set_subcategories_in_parent(shown); });
    });
    // Needs no application state. Environment and mounts are read anew on each call, so a drive
    // mounted since the last call is found.
    dispatcher.register_body("sync_suggestions", [](CommandContext&) {
        const auto env = shell::Environment::from_process();
        const shell::default_library::SystemVolumes volumes;
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& folder : shell::default_library::cloud_folders(env, volumes)) {
            const fs::path place = folder.path / "Reelhaven";
            std::error_code ec;
            // "library" tells an existing library from a mere suggestion: for a cloud folder
            // /home/u/Dropbox the path is /home/u/Dropbox/Reelhaven, and the flag is true if
            // format.json lies in it. With the error code, a folder that cannot be read counts as
            // false instead of throwing.
            out.push_back(nlohmann::ordered_json{{"service", folder.service},
                                                 {"path", catalog_core::display_path(place)},
                                                 {"library", fs::exists(place / "format.json", ec)}});
        }
        return Outcome::value(out);
    });

    dispatcher.register_body("sync_status", [](CommandContext& ctx) {
        auto state = ctx.state<shell::AppState>();
        if (!state) return Outcome::text("the application state is not ready");
        return Outcome::json(catalog_core::json::to_compact(sync_commands::status(*state)));
    });

    // Served at once, also while a sign-in holds a worker thread.
    dispatcher.register_body("sync_google_cancel", [](CommandContext&) {
        sync_commands::google_cancel();
        return Outcome::null();
    });

    // The catalogue commands.
    commands::register_catalog_commands(dispatcher);
}

bool hold_exit(dispatch::AppHandle& app, std::function<void()> exit_now) {
    // One flag for the whole process, never reset. The exchange lets exactly one caller through
    // even when two requests arrive together; the others get false and may exit at once.
    static std::atomic<bool> asked{false};
    if (asked.exchange(true)) return false;
    auto state = app.state<shell::AppState>();
    if (!state) return false;
    // Not started: nothing holds the exit back.
    // The state is let go of before the exit is let through: the host's teardown is its last owner.
    return sync_commands::start_gated(app, "exit hold",
                                      [&app, weak = std::weak_ptr<shell::AppState>(state), exit_now = std::move(exit_now)] {
                                          // True means sync_before_exit has taken over the duty to
                                          // call exit_now. If the state is already gone, held
                                          // stays false and the exit goes through directly.
                                          bool held = false;
                                          if (const auto s = weak.lock())
                                              held = sync_commands::sync_before_exit(app, s, exit_now);
                                          if (!held) exit_now();
                                      });
}

void before_teardown(dispatch::AppHandle& app) {
    sync_commands::before_teardown(app);
    // A fingerprint or a preparation still running holds the state and reports to the handle.
    const auto state = app.state<shell::AppState>();
    // With no state there are no jobs to end. A true answer from end_jobs lets the normal teardown
    // go on; otherwise destroying the state under a running job has to be avoided.
    if (!state || commands::end_jobs(*state, sync_commands::kTeardownWait)) return;
    log.warn("a fingerprint or an extension's preparation still runs at the exit: ending now");
    // _Exit runs no destructors or exit handlers and need not flush C streams, so their buffers
    // are written out first.
    std::fflush(nullptr);
    std::_Exit(0);
}

#else

// Stands in for the shell's state: only where the settings file lives.
struct InterimState {
    // Stays empty when the folders cannot be resolved; get_settings then finds no file and answers
    // {}.
    fs::path settings_path;
};

struct Startup {
    shell::Environment env;
};

StartupPtr begin_startup() { return StartupPtr(new Startup{shell::Environment::from_process()}); }

void finish_startup(Startup& startup, dispatch::AppHandle& app, web::Thumbnails&) {
    auto state = std::make_shared<InterimState>();
    if (auto folders = shell::folders::resolve(startup.env, shell::AppConfig{}.identifier))
        state->settings_path = folders->config / "settings.json";
    app.states().set(std::move(state));
}

// There is no sync in this build, so the host is told to exit without waiting.
bool hold_exit(dispatch::AppHandle&, std::function<void()>) { return false; }

void before_teardown(dispatch::AppHandle&) {}

void register_state_bodies(dispatch::Dispatcher& dispatcher) {
    dispatcher.register_body("get_settings", [](CommandContext& ctx) {
        auto state = ctx.state<InterimState>();
        nlohmann::json settings = nlohmann::json::object();
        if (state) {
            // A missing file needs no check of its own: the text stays empty, the parse is
            // discarded without throwing, and the empty object remains. A file holding valid JSON
            // that is no object, such as [1,2], gives {} as well.
            std::ifstream in(state->settings_path);
            std::stringstream text;
            text << in.rdbuf();
            auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
            if (parsed.is_object()) settings = std::move(parsed);
        }
        return Outcome::value(settings);
    });
}

#endif

// Defined here because the header only declares Startup, and deleting it needs the complete type
// of whichever build is chosen.
void StartupDeleter::operator()(Startup* s) const { delete s; }

} // namespace reelhaven::hosts
