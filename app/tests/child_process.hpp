#pragma once
// A child started from an argument vector (no shell), its standard output on a pipe, and the
// environment of a `reelhaven` that keeps its settings, data and library in a test folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace rvh_test {

class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args, vars;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), vars.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ > 0; }

    // One line of its output, waiting at most `seconds`.
    std::optional<std::string> line(int seconds) {
        std::string text;
        char c;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, seconds * 1000) <= 0) return std::nullopt;
            if (read(out_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return text;
            text += c;
        }
    }
    // Everything it writes until it ends, and its exit status.
    std::pair<std::string, int> finish() {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(out_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    void signal(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// This process's environment without the user's folders and settings, with home, the XDG folders
// and the library inside `root`.
inline std::vector<std::string> isolated_environment(const std::filesystem::path& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view var(*e);
        if (!var.starts_with("HOME=") && !var.starts_with("XDG_") && !var.starts_with("RVH_") &&
            !var.starts_with("DISPLAY=") && !var.starts_with("WAYLAND_DISPLAY="))
            env.emplace_back(var);
    }
    const auto home = root / "home";
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("RVH_LIBRARY_DIR=" + (root / "library").string());
    return env;
}

} // namespace rvh_test
