/*
 * Runs the program behind a GTK window: it builds the core, the update service and the window,
 * wires them together, and blocks in the window's event loop until that ends. The restart and
 * close services need the window, so they are set once it exists, and startup is finished only
 * after that. It returns 1 when no display or window can be had, and 0 after the loop has ended.
 */
#include "reelhaven/hosts/gtk/host.hpp"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

#include "reelhaven/hosts/core.hpp"
#include "reelhaven/hosts/gtk/window.hpp"
#include "reelhaven/updater/service.hpp"

namespace reelhaven::hosts::gtk {

namespace fs = std::filesystem;

int show_window(const CommandLine& cli, Startup& startup, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "reelhaven: the display cannot be opened; use --serve to run without a window\n");
        return 1;
    }
    const auto env = shell::Environment::from_process();
    Core core("app://main");
    core.register_bodies(env);
    offer_version(core.platform);
    // Ended before the core, so no download outlives the events it reports on.
    updater::UpdateService updates(updater::build_config([&env](std::string_view name) { return env.get(name); }));
    updates.offer(core.platform, [&core](std::string_view name, std::string payload) {
        core.events.publish(name, std::move(payload));
    });

    const std::string identifier(shell::AppConfig{}.identifier);
    Options options;
    if (auto folders = shell::folders::resolve(env, identifier)) options.data_dir = folders->data / "webview";
    options.cache_dir = fs::path(g_get_user_cache_dir()) / identifier / "webview";
    // Either the command line or the variable turns the tools on, and only the exact value 1
    // counts: "true" does not.
    options.devtools = cli.devtools || env.get("RVH_DEVTOOLS").value_or("") == "1";
    options.automation = cli.automation;
    options.sandbox = env.get("RVH_WEB_SANDBOX").value_or("") != "0";
    options.version = program_version();
    options.arguments = cli.arguments;
    options.restart_program = updates.restart_program();

    auto created = Window::create({core.dispatcher, core.files, core.platform, core.thumbnails, core.events},
                                       std::move(options));
    if (!created) {
        std::fprintf(stderr, "reelhaven: the window could not be made: %s\n", created.error().c_str());
        return 1;
    }
    auto& window = **created;
    auto services = core.services();
    services.restart = [&window] { window.restart(); };
    services.close = [&window] { window.close(); };
    core.app.set_services(std::move(services));

    // The close button, SIGTERM and SIGINT all ask the one exit hook, which may hold the exit back
    // for a last sync; a second request closes at once.
    auto target = std::make_shared<ExitTarget>([&window] { window.close(); });
    // The signal callback has no captures and reaches its state through the gpointer, so the state
    // sits in a struct that the close guard shares. It must outlive both signal sources.
    struct Hook {
        dispatch::AppHandle* app;
        Window* window;
        std::shared_ptr<ExitTarget> target;
        bool held() const {
            return hold_exit(*app, [t = target] { t->end(); });
        }
    } hook{&core.app, &window, target};
    window.set_close_guard([&hook] { return hook.held(); });
    // GLib calls this from the main loop, not inside the signal handler, so it may lock and
    // allocate. The source is kept so that a second signal is heard as well.
    auto stop = +[](gpointer data) -> gboolean {
        auto* h = static_cast<Hook*>(data);
        if (!h->held()) h->window->close();
        return G_SOURCE_CONTINUE;
    };
    const guint term = g_unix_signal_add(SIGTERM, stop, &hook);
    const guint interrupt = g_unix_signal_add(SIGINT, stop, &hook);

    finish_startup(startup, core.app, core.thumbnails);
    window.run();
    before_teardown(core.app); // before the window goes
    // The callback in target refers to window, which goes on return, while copies of this pointer
    // were handed to the exit hook.
    target->drop();
    g_source_remove(term);
    g_source_remove(interrupt);
    return 0;
}

} // namespace reelhaven::hosts::gtk
