#include "reelhaven/hosts/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>

#include "reelhaven/hosts/core.hpp"
#include "reelhaven/hosts/loopback/server.hpp"
#include "reelhaven/shell/memory.hpp"
#include "reelhaven/updater/service.hpp"

namespace reelhaven::hosts {

namespace fs = std::filesystem;

namespace {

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
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0 || !(p.revents & POLLIN)) return false;
        // Drained, so that a second signal is a request of its own.
        char bytes[16];
        while (read(fds_[0], bytes, sizeof bytes) > 0) {
        }
        return true;
    }

private:
    int fds_[2] = {-1, -1};
    struct sigaction old_int_ {}, old_term_ {};
};

// Starts `program` with the arguments this run was given (after the program's name) and leaves.
int start_again(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> args{program.string()};
    for (std::size_t i = 1; i < arguments.size(); ++i) args.push_back(arguments[i]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
        std::fprintf(stderr, "reelhaven: the restart failed: %s could not start: %s\n", program.c_str(), std::strerror(rc));
        return 1;
    }
    return 0;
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
    // Ended before the core, so no download outlives the events it reports on.
    updater::UpdateService updates(updater::build_config([&env](std::string_view name) { return env.get(name); }));
    updates.offer(core.platform, [&core](std::string_view name, std::string payload) {
        core.events.publish(name, std::move(payload));
    });

    const bool test_events = env.get("RVH_TEST_EVENTS").value_or("") == "1";
    auto bound = loopback::Server::bind({core.dispatcher, core.files, core.platform, core.thumbnails, core.events},
                                        {cli.port.value_or(0), test_events});
    if (!bound) {
        std::fprintf(stderr, "reelhaven: could not serve: %s\n", bound.error().c_str());
        return 1;
    }
    auto& server = **bound;
    // A restart starts the program again once this listener has closed (the same port may be asked).
    std::atomic<bool> restart_requested{false};
    // The listener stops from the watching thread below, so that this answer is written first.
    core.platform.offer("plugin:process|restart", [&restart_requested](const nlohmann::json&, dispatch::Responder reply) {
        restart_requested = true;
        reply.resolve("null");
    });
    auto services = core.services();
    services.close = [&server] { server.stop(); };

    core.app.set_services(std::move(services));

    finish_startup(startup, core.app, core.thumbnails);

    std::printf("serving at %s\n", server.address().c_str());
    std::fflush(stdout);

    std::atomic<bool> done{false};
    // A stop signal may be held back for a last sync; the sync's end only raises this flag.
    auto exit_due = std::make_shared<std::atomic<bool>>(false);
    std::thread signals([&server, &done, &stop_signals, &restart_requested, &core, exit_due] {
        // A restart asked for stops the listener one period after it was seen, once its answer is out.
        bool restart_seen = false;
        while (!done) {
            const bool stop = stop_signals.wait(std::chrono::milliseconds(200));
            if (stop && !restart_seen && hold_exit(core.app, [exit_due] { *exit_due = true; })) continue;
            if (stop || restart_seen || exit_due->load()) {
                server.stop();
                return;
            }
            restart_seen = restart_requested.load();
        }
    });
    const bool served = server.run();
    server.stop();
    done = true;
    signals.join();
    before_teardown(core.app); // before the listener goes
    if (restart_requested) return start_again(updates.restart_program(), cli.arguments);
    return served ? 0 : 1;
}

// The program that holds the window host, beside this one: the loopback host and the command line
// never load the window's libraries.
constexpr std::string_view kWindowProgram = "reelhaven-window";

int exec_window_program(char** argv) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "reelhaven: the program's own path is unknown: %s\n", ec.message().c_str());
        return 1;
    }
    const fs::path program = self.parent_path() / kWindowProgram;
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "reelhaven: the window program %s is missing; use --serve to run without a window\n",
                     program.c_str());
        return 1;
    }
    execv(program.c_str(), argv);
    std::fprintf(stderr, "reelhaven: the window program %s could not start: %s\n", program.c_str(),
                 std::strerror(errno));
    return 1;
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

int run(int argc, char** argv, WindowHost window) {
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
        std::printf("Reelhaven %s\n", program_version().c_str());
        return 0;
    }
    if (cli->library) {
        // Read by the start exactly as if it came from the environment; set before any thread runs.
        std::error_code ec;
        auto folder = fs::absolute(*cli->library, ec);
        setenv("RVH_LIBRARY_DIR", (ec ? fs::path(*cli->library) : folder).c_str(), 1);
    }
    const bool loopback = cli->serve || !has_display();
    if (!loopback && !window) return exec_window_program(argv);
    shell::memory::limit_arenas();
    auto startup = begin_startup();
    return loopback ? serve(*cli, *startup) : window(*cli, *startup, argc, argv);
}

} // namespace reelhaven::hosts
