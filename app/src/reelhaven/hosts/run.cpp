#include "reelhaven/hosts/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/hosts/bodies.hpp"
#include "reelhaven/hosts/gtk/window.hpp"
#include "reelhaven/hosts/loopback/server.hpp"
#include "reelhaven/hosts/opener.hpp"
#include "reelhaven/hosts/state_bodies.hpp"
#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/folders.hpp"
#include "reelhaven/web/assets.hpp"
#include "reelhaven/web/events.hpp"
#include "reelhaven/web/platform.hpp"
#include "reelhaven/web/thumbnails.hpp"

namespace reelhaven::hosts {

namespace fs = std::filesystem;

namespace {

// Everything both hosts share; torn down with the state last.
struct Core {
    dispatch::AppHandle app;
    web::EmbeddedFiles files;
    web::PlatformServices platform;
    web::EventHub events;
    web::Thumbnails thumbnails;
    dispatch::Dispatcher dispatcher{app};

    explicit Core(std::string thumb_origin) : thumbnails(std::move(thumb_origin)) {}
    ~Core() {
        events.close();
        dispatcher.shutdown();
        app.states().clear(); // closes the library
    }

    void register_bodies(const shell::Environment& env) {
        BodyPlaces places;
        if (auto folders = shell::folders::resolve(env, shell::AppConfig{}.identifier)) places.log_folder = folders->logs;
        register_platform_bodies(dispatcher, places);
        register_state_bodies(dispatcher);
    }

    dispatch::HostServices services() {
        dispatch::HostServices s;
        s.emit = [this](std::string_view name, std::string payload) { events.publish(name, std::move(payload)); };
        s.open_url = [](std::string_view url) { return hosts::open_url(url); };
        s.open_folder = [](const fs::path& folder) { return hosts::open_folder(folder); };
        return s;
    }
};

const std::string kVersion(shell::AppConfig{}.version);

// SIGINT and SIGTERM end the loopback host. A library may have started a thread before main that
// does not block them, so a handler (on whichever thread) writes to a pipe that one thread watches.
// The pipe's write end is the one process-wide value a signal handler can reach.
std::atomic<int> signal_pipe_write{-1};

class StopSignals {
public:
    StopSignals() {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
        signal_pipe_write = fds_[1];
        struct sigaction action {};
        action.sa_handler = [](int sig) {
            const int fd = signal_pipe_write.load();
            const char byte = static_cast<char>(sig);
            if (fd >= 0) [[maybe_unused]] auto n = write(fd, &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        signal_pipe_write = -1;
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once a stop signal came.
    bool wait(std::chrono::milliseconds timeout) {
        if (fds_[0] < 0) {
            std::this_thread::sleep_for(timeout);
            return false;
        }
        pollfd p{fds_[0], POLLIN, 0};
        return poll(&p, 1, static_cast<int>(timeout.count())) > 0 && (p.revents & POLLIN);
    }

private:
    int fds_[2] = {-1, -1};
    struct sigaction old_int_ {}, old_term_ {};
};

void offer_version(web::PlatformServices& platform) {
    platform.offer("plugin:app|version", [](const nlohmann::json&, dispatch::Responder reply) {
        reply.resolve(dispatch::json_text(kVersion));
    });
}

int serve(const CommandLine& cli, Startup& startup) {
    StopSignals stop_signals; // a stop during the start is kept and honoured once serving
    const auto env = shell::Environment::from_process();
    Core core("");
    core.register_bodies(env);
    offer_version(core.platform);
    // The browser draws its own frame: the window theme has nothing to change here.
    core.platform.offer("plugin:window|set_theme",
                        [](const nlohmann::json&, dispatch::Responder reply) { reply.resolve("null"); });

    const bool test_events = env.get("RVH_TEST_EVENTS").value_or("") == "1";
    auto bound = loopback::Server::bind({core.dispatcher, core.files, core.platform, core.thumbnails, core.events},
                                        {cli.port.value_or(0), test_events});
    if (!bound) {
        std::fprintf(stderr, "reelhaven: could not serve: %s\n", bound.error().c_str());
        return 1;
    }
    auto& server = **bound;
    auto services = core.services();
    services.close = [&server] { server.stop(); };
    core.app.set_services(std::move(services));

    finish_startup(startup, core.app, core.thumbnails);

    std::printf("serving at %s\n", server.address().c_str());
    std::fflush(stdout);

    std::atomic<bool> done{false};
    std::thread signals([&server, &done, &stop_signals] {
        while (!done) {
            if (stop_signals.wait(std::chrono::milliseconds(200))) {
                server.stop();
                return;
            }
        }
    });
    const bool served = server.run();
    server.stop();
    done = true;
    signals.join();
    return served ? 0 : 1;
}

int show_window(const CommandLine& cli, Startup& startup, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "reelhaven: the display cannot be opened; use --serve to run without a window\n");
        return 1;
    }
    const auto env = shell::Environment::from_process();
    Core core("app://main");
    core.register_bodies(env);
    offer_version(core.platform);

    const std::string identifier(shell::AppConfig{}.identifier);
    gtk::Options options;
    if (auto folders = shell::folders::resolve(env, identifier)) options.data_dir = folders->data / "webview";
    options.cache_dir = fs::path(g_get_user_cache_dir()) / identifier / "webview";
    options.devtools = cli.devtools || env.get("RVH_DEVTOOLS").value_or("") == "1";
    options.automation = cli.automation;
    options.sandbox = env.get("RVH_WEB_SANDBOX").value_or("") != "0";
    options.version = kVersion;
    options.arguments = cli.arguments;

    auto created = gtk::Window::create({core.dispatcher, core.files, core.platform, core.thumbnails, core.events},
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

    // SIGTERM and SIGINT close the window as its close button would, without asking the guard.
    auto stop = +[](gpointer data) -> gboolean {
        static_cast<gtk::Window*>(data)->close();
        return G_SOURCE_CONTINUE;
    };
    const guint term = g_unix_signal_add(SIGTERM, stop, &window);
    const guint interrupt = g_unix_signal_add(SIGINT, stop, &window);

    finish_startup(startup, core.app, core.thumbnails);
    window.run();
    g_source_remove(term);
    g_source_remove(interrupt);
    return 0;
}

} // namespace

std::string usage() {
    return "usage: reelhaven [--serve [--port N]] [--library DIR] [--devtools] [--automation]\n"
           "  --serve        serve the page on 127.0.0.1 instead of opening a window (also when there is no display)\n"
           "  --port N       the port to serve on (default: a free one)\n"
           "  --library DIR  open the library in DIR, as RVH_LIBRARY_DIR does\n"
           "  --devtools     allow the web inspector in the window\n"
           "  --automation   let WebKitWebDriver drive the window\n";
}

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

tl::expected<CommandLine, std::string> parse_command_line(std::span<char* const> argv) {
    CommandLine cli;
    for (auto* a : argv) cli.arguments.emplace_back(a ? a : "");
    for (std::size_t i = 1; i < cli.arguments.size(); ++i) {
        const std::string& a = cli.arguments[i];
        auto value = [&](std::string_view flag) -> tl::expected<std::string, std::string> {
            if (i + 1 >= cli.arguments.size()) return tl::unexpected(std::string(flag) + " needs a value");
            return cli.arguments[++i];
        };
        if (a == "--serve") cli.serve = true;
        else if (a == "--devtools") cli.devtools = true;
        else if (a == "--automation") cli.automation = true;
        else if (a == "--help" || a == "-h") cli.help = true;
        else if (a == "--version") cli.version = true;
        else if (a == "--port") {
            auto v = value(a);
            if (!v) return tl::unexpected(v.error());
            unsigned port = 0;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
            if (ec != std::errc() || end != v->data() + v->size() || port == 0 || port > 65535)
                return tl::unexpected("--port takes a number from 1 to 65535, not " + *v);
            cli.port = static_cast<std::uint16_t>(port);
            cli.serve = true;
        } else if (a == "--library") {
            auto v = value(a);
            if (!v) return tl::unexpected(v.error());
            if (v->empty()) return tl::unexpected(std::string("--library needs a folder"));
            cli.library = *v;
        } else {
            return tl::unexpected("unknown argument " + a);
        }
    }
    return cli;
}

int run(int argc, char** argv) {
    auto cli = parse_command_line({argv, static_cast<std::size_t>(argc)});
    if (!cli) {
        std::fprintf(stderr, "reelhaven: %s\n%s", cli.error().c_str(), usage().c_str());
        return 2;
    }
    if (cli->help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (cli->version) {
        std::printf("Reelhaven %s\n", kVersion.c_str());
        return 0;
    }
    if (cli->library) {
        // Read by the start exactly as if it came from the environment; set before any thread runs.
        std::error_code ec;
        auto folder = fs::absolute(*cli->library, ec);
        setenv("RVH_LIBRARY_DIR", (ec ? fs::path(*cli->library) : folder).c_str(), 1);
    }
    const bool loopback = cli->serve || !has_display();
    auto startup = begin_startup();
    return loopback ? serve(*cli, *startup) : show_window(*cli, *startup, argc, argv);
}

} // namespace reelhaven::hosts
