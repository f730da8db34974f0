#pragma once
// The program: reads the command line, builds the dispatcher and the shared request handler, and
// runs one of the two hosts: the window, or the loopback server (--serve, or when there is no display).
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

int run(int argc, char** argv);

} // namespace reelhaven::hosts
