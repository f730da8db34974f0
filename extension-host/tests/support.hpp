#pragma once
// Test helpers: a temporary folder, files, and child processes run from an argument vector.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        static std::atomic<int> n{0};
        path = fs::temp_directory_path() / ("rvh-ext-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program in `cwd`; its output when `out` is given. Returns the exit status.
inline int run(const std::vector<std::string>& argv, const fs::path& cwd, std::string* out = nullptr) {
    int pipefd[2] = {-1, -1};
    if (out && ::pipe(pipefd) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        if (out) ::dup2(pipefd[1], 1);
        else ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (out) {
        ::close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
        ::close(pipefd[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support

// ---- a local TLS server for the tests: its certificates, and the program started and stopped

#include <signal.h>

#include <cstdlib>

namespace test_support {

// A CA (ca.pem) and a certificate for localhost and 127.0.0.1 signed by it (server.pem with
// server.key), made by openssl in `dir` for a day. False when openssl failed.
inline bool make_test_certificates(const fs::path& dir, const std::string& ca_name) {
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string script =
        "cd '" + dir.string() + "' && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1' > san.ext"
        " && openssl req -x509" + key + "-keyout ca.key -out ca.pem -days 1 -subj /CN=" + ca_name +
        " && openssl req" + key + "-keyout server.key -out server.csr -subj /CN=localhost"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1"
        " -extfile san.ext";
    return std::system((script + " >/dev/null 2>&1").c_str()) == 0;
}

// A program started with its standard output on a pipe, and the first line it wrote there (a
// server's port, as the fixture servers print it). The pid is -1 when it could not start.
struct Started {
    pid_t pid = -1;
    std::string first_line;
};

inline Started start_reading_first_line(const std::vector<std::string>& argv) {
    Started started;
    int out[2];
    if (::pipe(out) != 0) return started;
    started.pid = ::fork();
    if (started.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char c;
    while (started.pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') started.first_line += c;
    ::close(out[0]);
    return started;
}

// Stops a started program and waits for its end.
inline void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace test_support
