#pragma once
// Helpers of the shell's tests: a temporary folder, file writing, and running a start-up in a child
// process (logging is installed once per process, so each start needs a process of its own).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

namespace shell_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "rvh-shell-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        path_ = made ? fs::path(made) : fs::path();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& p) const { return path_ / p; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets the last-write time of p itself (not of a link's target).
inline void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Whether every other thread of this process is asleep (none running or waiting for a core).
inline bool other_threads_asleep() {
    const auto self = std::to_string(::gettid());
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self) continue;
        std::ifstream in(task.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // The state follows the name, which is in parentheses and may hold anything.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') return false;
    }
    return true;
}

// A fork copies only the calling thread: one inside the allocator at that moment (a dispatcher worker
// freeing its last task, a warming's first statement) leaves the allocator's lock held in the child
// for ever. So the child is forked once every other thread has been seen asleep twice running.
inline void wait_for_quiet_threads() {
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 5s;
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < until) {
        quiet = other_threads_asleep() ? quiet + 1 : 0;
        std::this_thread::sleep_for(1ms);
    }
}

// Runs body in a forked child and gives its exit code (-1 when it did not exit normally).
template <class Body>
int run_in_child(Body body) {
    wait_for_quiet_threads();
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 99;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace shell_test
