#pragma once
// Child processes of the media analysis: started with posix_spawn from an argument vector, never
// through a shell, with their outputs on pipes that no other child inherits.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace catalog_core::media_tools::child_process {

struct Spawned {
    pid_t pid = -1;
    int out = -1;
    int err = -1; // -1 when the error output goes with the standard output
};

// Standard input from stdin_fd, or /dev/null when it is -1; the caller closes the pipes and reaps
// the child. The error is the start error's text.
tl::expected<Spawned, std::string> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         bool merge, int stdin_fd);

std::string errno_text(int error);

} // namespace catalog_core::media_tools::child_process
