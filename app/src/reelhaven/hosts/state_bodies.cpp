#include "reelhaven/hosts/state_bodies.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/folders.hpp"

#if RVH_HAVE_SHELL_SETUP
#include "catalog_core/db/settings.hpp"
#include "reelhaven/shell/setup.hpp"
#include "reelhaven/shell/state.hpp"
#endif

namespace reelhaven::hosts {

namespace fs = std::filesystem;
using dispatch::CommandContext;
using dispatch::Outcome;

#if RVH_HAVE_SHELL_SETUP

struct Startup {
    shell::Context context;
};

StartupPtr begin_startup() { return StartupPtr(new Startup{shell::build_context()}); }

void finish_startup(Startup& startup, dispatch::AppHandle& app, web::Thumbnails& thumbnails) {
    auto state = shell::setup(startup.context);
    if (!state) shell::fatal_setup_failure(state.error());
    app.states().set(*state);
    web::ImageSource source;
    source.current_place = [weak = std::weak_ptr<shell::AppState>(*state)]() -> catalog_core::Result<fs::path> {
        auto s = weak.lock();
        if (!s) return catalog_core::fail(catalog_core::CatalogError::plain(catalog_core::ErrorKind::LibraryUnavailable));
        return s->current_place();
    };
    // The image store hands its thumbnail and original lookups in here once it exists.
    thumbnails.set_source(std::move(source));
}

void register_state_bodies(dispatch::Dispatcher& dispatcher) {
    dispatcher.register_body("get_settings", [](CommandContext& ctx) {
        auto state = ctx.state<shell::AppState>();
        if (!state) return Outcome::text("the application state is not ready");
        return Outcome::json(catalog_core::json::to_compact(state->settings()));
    });
}

#else

// Stands in for the shell's state: only where the settings file lives.
struct InterimState {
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

void register_state_bodies(dispatch::Dispatcher& dispatcher) {
    dispatcher.register_body("get_settings", [](CommandContext& ctx) {
        auto state = ctx.state<InterimState>();
        nlohmann::json settings = nlohmann::json::object();
        if (state) {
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

void StartupDeleter::operator()(Startup* s) const { delete s; }

} // namespace reelhaven::hosts
