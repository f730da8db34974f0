#pragma once
// Test servers on 127.0.0.1: started by the test on a port the system picks, stopped by their pid.
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "catalog_core/catalog/sync/http_client.hpp"

extern char** environ;

namespace server_support {

namespace fs = std::filesystem;

// A client that sleeps through no wait and gives up on a stall after 2 s.
inline std::shared_ptr<const catalog_core::sync::http::Agent> quick_agent() {
    using catalog_core::sync::http::Agent;
    return std::make_shared<const Agent>(Agent::Limits{std::chrono::milliseconds(2000), std::chrono::seconds(2), 64 << 20},
                                         [](std::chrono::milliseconds) {}, "");
}

inline fs::path scripts_dir() { return fs::path(RVH_SOURCE_DIR) / "scripts" / "testing"; }

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls until the condition holds; false after `limit`.
template <class Condition>
bool wait_until(Condition holds, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits for a file that a starting server writes.
inline bool wait_for(const fs::path& p) {
    return wait_until([&] {
        std::error_code ec;
        return fs::exists(p, ec) && fs::file_size(p, ec) > 0;
    });
}

// A port that was free a moment ago.
inline int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// Whether something answers on the port.
inline bool listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

inline bool wait_listening(int port) {
    return wait_until([&] { return listening(port); });
}

// A child process, ended by its pid when the object goes.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv, const fs::path& output = "/dev/null") {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end; its exit status.
inline int run(const std::vector<std::string>& argv, const fs::path& output = "/dev/null", const fs::path& errors = "") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const fs::path& err = errors.empty() ? output : errors;
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have(const char* program) { return run({"sh", "-c", std::string("command -v ") + program}) == 0; }

// On CI every test server is installed, so one that does not start is a failure, not a skip.
inline bool servers_required() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}
#define RVH_NO_SERVER(msg)                                                                         \
    do {                                                                                           \
        if (server_support::servers_required()) FAIL() << msg;                                     \
        GTEST_SKIP() << msg;                                                                       \
    } while (0)

// The scripted server: answers in the order of its plan, notes every request.
class ScriptedServer {
public:
    ScriptedServer(const fs::path& dir, const nlohmann::json& plan) : dir_(dir) {
        // A plan of one answer may come as the answer itself.
        std::ofstream(dir / "plan.json") << (plan.is_array() ? plan : nlohmann::json::array({plan})).dump();
        process_.emplace(std::vector<std::string>{"python3", (scripts_dir() / "scripted_http_server.py").string(),
                                                  (dir / "plan.json").string(), (dir / "requests.jsonl").string(),
                                                  (dir / "port").string()},
                         dir / "server.log");
        if (wait_for(dir / "port")) port_ = std::stoi(slurp(dir / "port"));
    }
    int port() const { return port_; }
    std::string url(std::string_view path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::istringstream in(slurp(dir_ / "requests.jsonl"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // "METHOD path" of each request.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
        return out;
    }

private:
    fs::path dir_;
    std::optional<Process> process_;
    int port_ = 0;
};

// The standard output of a command run to its end.
inline std::string output_of(const std::vector<std::string>& argv, const fs::path& scratch) {
    const fs::path out = scratch / "command.out";
    const fs::path err = scratch / "command.err";
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(err, ec);
    if (run(argv, out, err) != 0) return "<failed: " + slurp(err) + ">";
    return slurp(out);
}

// Apache with mod_dav and Basic auth from a private configuration; "probe"/"secret" may write
// under /dav/. Its access log holds "METHOD path status" per request.
class ApacheDav {
public:
    explicit ApacheDav(const fs::path& dir) : dir_(dir) {
        if (!have("/usr/sbin/apache2") || !have("htpasswd")) return;
        fs::create_directories(dir / "files" / "dav");
        fs::create_directories(dir / "lock");
        if (run({"htpasswd", "-bc", (dir / "htpasswd").string(), "probe", "secret"}) != 0) return;
        const bool root = ::geteuid() == 0;
        // The server's user must reach its files through the test's private folder.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
        if (root) run({"chown", "-R", "www-data:www-data", (dir / "files").string(), (dir / "lock").string()});
        port_ = free_port();
        const std::string d = dir.string();
        std::ofstream conf(dir / "httpd.conf");
        conf << "ServerRoot \"/etc/apache2\"\nPidFile " << d << "/httpd.pid\nListen 127.0.0.1:" << port_
             << "\nServerName 127.0.0.1\n" << (root ? "User www-data\nGroup www-data\n" : "") << "ErrorLog " << d
             << "/error.log\nLogFormat \"%m %U %>s\" plain\nCustomLog " << d << "/access.log plain\n";
        for (const char* m : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav", "dav_fs", "mime"})
            conf << "LoadModule " << m << "_module /usr/lib/apache2/modules/mod_" << m << ".so\n";
        conf << "TypesConfig /etc/mime.types\nDAVLockDB " << d << "/lock/DAVLock\nDocumentRoot " << d << "/files\n<Directory " << d
             << "/files>\n  Dav On\n  AuthType Basic\n  AuthName \"dav\"\n  AuthUserFile " << d
             << "/htpasswd\n  Require valid-user\n</Directory>\n";
        conf.close();
        if (run({"/usr/sbin/apache2", "-f", (dir / "httpd.conf").string(), "-k", "start"}, dir / "start.log") != 0 ||
            !wait_for(dir / "httpd.pid") || !wait_listening(port_))
            port_ = 0;
    }
    ApacheDav(const ApacheDav&) = delete;
    ApacheDav& operator=(const ApacheDav&) = delete;
    ~ApacheDav() {
        if (!fs::exists(dir_ / "httpd.pid")) return;
        const pid_t pid = std::stoi(slurp(dir_ / "httpd.pid"));
        ::kill(pid, SIGTERM);
        // Not our child: wait until the pid is gone.
        for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool up() const { return port_ != 0; }
    std::string url(std::string_view path = "/dav") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
    fs::path files() const { return dir_ / "files"; }
    // Requests logged so far, waiting a little for `at_least` of them (a line lands after its
    // answer); `forget` drops them from later readings.
    std::vector<std::string> log(std::size_t at_least = 0) const {
        for (int i = 0; i < 200 && read_log().size() < at_least; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_log();
    }
    // Waits for the lines of earlier requests to land (the log stays the same for 100 ms) first.
    void forget() {
        std::size_t seen = read_log().size();
        for (int quiet = 0; quiet < 10; ++quiet) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (const std::size_t now = read_log().size(); now != seen) seen = now, quiet = 0;
        }
        skipped_ += seen;
    }

private:
    std::vector<std::string> read_log() const {
        std::vector<std::string> out;
        std::istringstream in(slurp(dir_ / "access.log"));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (n++ >= skipped_) out.push_back(line);
        return out;
    }

    fs::path dir_;
    int port_ = 0;
    std::size_t skipped_ = 0;
};

// `rclone serve webdav` over a folder, the same user; the place lives under /dav/.
class RcloneDav {
public:
    explicit RcloneDav(const fs::path& dir) : dir_(dir) {
        if (!have("rclone")) return;
        fs::create_directories(dir / "files" / "dav");
        port_ = free_port();
        process_.emplace(std::vector<std::string>{"rclone", "serve", "webdav", (dir / "files").string(), "--addr",
                                                  "127.0.0.1:" + std::to_string(port_), "--user", "probe", "--pass", "secret",
                                                  "--config", (dir / "rclone.conf").string()},
                         dir / "rclone.log");
        if (!wait_listening(port_)) port_ = 0;
    }
    bool up() const { return port_ != 0; }
    std::string url(std::string_view path = "/dav") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
    fs::path files() const { return dir_ / "files"; }

private:
    fs::path dir_;
    int port_ = 0;
    std::optional<Process> process_;
};

// rclone's own WebDAV client pointed at a URL with the test user, as an on-the-fly remote.
inline std::string rclone_webdav_remote(const std::string& url, const fs::path& scratch) {
    std::string pass = output_of({"rclone", "obscure", "secret"}, scratch);
    while (!pass.empty() && (pass.back() == '\n' || pass.back() == '\r')) pass.pop_back();
    return ":webdav,url='" + url + "',user=probe,pass=" + pass + ":";
}

// s3rver (which checks no signature) with one bucket, behind the proxy of scripts/testing/s3 that
// recomputes every presigned signature; credentials S3RVER/S3RVER.
class S3Servers {
public:
    S3Servers(const fs::path& dir, const std::string& bucket) : dir_(dir) {
        const fs::path s3 = scripts_dir() / "s3";
        if (!have("node") || !fs::exists(s3 / "node_modules" / "s3rver")) return;
        fs::create_directories(dir / "data");
        s3rver_port_ = free_port();
        ::setenv("NODE_OPTIONS", "--openssl-legacy-provider", 1);
        s3rver_.emplace(std::vector<std::string>{"node", (s3 / "node_modules" / "s3rver" / "bin" / "s3rver.js").string(), "-d",
                                                 (dir / "data").string(), "-a", "127.0.0.1", "-p", std::to_string(s3rver_port_),
                                                 "--silent", "--configure-bucket", bucket},
                        dir / "s3rver.log");
        ::unsetenv("NODE_OPTIONS");
        if (!wait_listening(s3rver_port_)) return;
        proxy_.emplace(std::vector<std::string>{"node", (s3 / "signing_proxy.js").string(), (dir / "proxy.port").string(),
                                                std::to_string(s3rver_port_), (dir / "inject.json").string()},
                       dir / "proxy.log");
        if (wait_for(dir / "proxy.port")) proxy_port_ = std::stoi(slurp(dir / "proxy.port"));
    }
    bool up() const { return proxy_port_ != 0; }
    // Through the proxy, or straight to s3rver.
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }
    std::string direct() const { return "http://127.0.0.1:" + std::to_string(s3rver_port_); }
    // The proxy answers the next requests with these instead.
    void inject(const nlohmann::json& answers) const { std::ofstream(dir_ / "inject.json") << answers.dump(); }

private:
    fs::path dir_;
    int s3rver_port_ = 0;
    int proxy_port_ = 0;
    std::optional<Process> s3rver_;
    std::optional<Process> proxy_;
};

} // namespace server_support
