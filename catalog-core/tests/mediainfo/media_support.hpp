/*
 * Gives a test a private folder that vanishes with its TempDir, reads and writes whole files as
 * raw bytes, and starts external programs and collects their output. has_tool() lets a test find
 * out beforehand whether a program is there. run() reports a failed start in its result, while a
 * failed pipe, folder or file throws std::runtime_error.
 */
#pragma once
// Helpers of the media analysis tests: temporary folders, files, fixtures, and running the tools
// that make or read media (ffmpeg, dvdauthor, lsdvd) as child processes with argument vectors.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Declared at global scope, because inside media_test it would name a different variable.
extern char** environ;

namespace media_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X's, hence a mutable string and not a path.
        std::string pattern = (fs::temp_directory_path() / "rvh-media-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // Keep p relative: joining an absolute path drops the folder and yields p alone.
    fs::path operator/(const fs::path& p) const { return path_ / p; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline fs::path fixture(std::string_view name) { return fs::path(RVH_FIXTURES_DIR) / name; }
inline std::string read_fixture(std::string_view name) { return read_file(fixture(name)); }

inline bool has_tool(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest = path;
    // For "a:b" the first pass tries a and drops "a:"; the second takes all of b and leaves
    // through the break.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path dir(std::string(rest.substr(0, colon)));
        if (::access((dir / name).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

struct RunResult {
    // -1 stands for a program that did not start or was ended by a signal; otherwise this is its
    // own exit status.
    int exit_code = -1;
    std::string output; // standard output and standard error together
};

// Runs the program with its arguments in `cwd`, stdin from /dev/null, both outputs drained together.
inline RunResult run(const std::vector<std::string>& argv, const fs::path& cwd, std::vector<std::string> extra_env = {}) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // All strings are in place before any pointer is taken, since a growing vector moves them and
    // would leave env pointing at freed memory.
    std::vector<std::string> env_storage;
    for (char** e = environ; *e; ++e) env_storage.emplace_back(*e);
    for (auto& e : extra_env) env_storage.push_back(std::move(e));
    std::vector<char*> env;
    for (auto& e : env_storage) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    RunResult result;
    if (rc != 0) {
        ::close(pipefd[0]);
        result.output = "cannot start " + argv[0];
        return result;
    }
    char buf[4096];
    // The read ends only when every write end is closed, so the parent's own copy had to go first.
    // Waiting for the child before draining could block it on a full pipe.
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace media_test
