/*
 * Starts a child process with its output on pipes and hands the read ends and the process id to
 * the caller. Each early return closes the pipe ends opened so far, so a failed start leaves no
 * descriptors behind. Both ends are close-on-exec; the child keeps only the copies that dup2
 * places on 1 and 2.
 */
#include "catalog_core/mediainfo/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace catalog_core::media_tools::child_process {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

tl::expected<Spawned, std::string> spawn(const fs::path& program, const std::vector<std::string>& args, bool merge,
                                         int stdin_fd) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return tl::unexpected(errno_text(errno));
    if (!merge && ::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(out[0]);
        ::close(out[1]);
        return tl::unexpected(errno_text(e));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, merge ? out[1] : err[1], 2);

    // argv points into these strings, so it is filled only once the vector is complete; a later
    // reallocation could move the characters.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    for (const auto& a : args) owned.push_back(a);
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // While the parent holds a write end, a reader of that pipe never sees end of file.
    if (!merge) ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        if (!merge) ::close(err[0]);
        // posix_spawn returns its error number instead of setting errno.
        return tl::unexpected(errno_text(rc));
    }
    return Spawned{pid, out[0], merge ? -1 : err[0]};
}

} // namespace catalog_core::media_tools::child_process
