#pragma once
// The program: reads the command line, builds the dispatcher and the shared request handler, and
// runs one of the two hosts: the window, or the loopback server (--serve, or when there is no display).
// The window host lives in a program of its own ("reelhaven-window"), so that only it maps GTK and
// WebKitGTK.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace reelhaven::hosts {

struct CommandLine {
    bool serve = false;
    std::optional<std::uint16_t> port;
    std::optional<std::string> library;
    bool devtools = false;
    bool automation = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> arguments; // as given, for a restart
};

tl::expected<CommandLine, std::string> parse_command_line(std::span<char* const> argv);
std::string usage();
// True when a window can be shown: DISPLAY or WAYLAND_DISPLAY is set.
bool has_display();

struct Startup;

// The window host of the program that links it: shows the window until it closes.
using WindowHost = int (*)(const CommandLine& cli, Startup& startup, int argc, char** argv);

// Serves on the loopback address, or shows the window: through `window` when given, else by running
// the window program that lies beside this one in its place.
int run(int argc, char** argv, WindowHost window = nullptr);

} // namespace reelhaven::hosts
