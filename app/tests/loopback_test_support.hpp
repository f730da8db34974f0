#pragma once
// Driving the loopback host from outside: raw sockets on 127.0.0.1, child programs started from an
// argument vector, and the real program serving on a fresh home folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "shell_test_support.hpp"


namespace rvh_test {

// A connected socket to 127.0.0.1:port, or -1.
inline int open_socket(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends raw bytes and returns the status line and body of the answer.
inline std::string raw_exchange(std::uint16_t port, const std::string& request, std::size_t extra_body = 0) {
    const int fd = open_socket(port);
    if (fd < 0) return "no connection";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string chunk(65536, 'x');
    for (std::size_t sent = 0; sent < extra_body; sent += chunk.size())
        if (send(fd, chunk.data(), std::min(chunk.size(), extra_body - sent), MSG_NOSIGNAL) <= 0) break;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    while (true) {
        const auto n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        const auto end = out.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const auto length = out.find("Content-Length: ");
        if (length != std::string::npos && length < end &&
            out.size() >= end + 4 + std::stoul(out.substr(length + 16)))
            break;
    }
    close(fd);
    return out;
}

// The real program serving on a fresh home and library: `--serve`, its address read from its first line.
class ServedProgram {
public:
    ServedProgram(const std::string& name, std::vector<std::string> extra_env = {}) {
        program_ = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
        if (!std::filesystem::exists(program_)) return;
        env_ = isolated_environment(tmp_.path());
        for (auto& v : extra_env) env_.push_back(std::move(v));
        child_ = std::make_unique<Child>(std::vector<std::string>{program_.string(), "--serve"}, env_);
        if (!child_->started()) return;
        const auto first = child_->line(30);
        std::smatch m;
        if (first && std::regex_match(*first, m, std::regex(R"(serving at http://127\.0\.0\.1:(\d+)/\?token=(\S+))"))) {
            port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
            token_ = m[2];
        }
    }

    bool built() const { return std::filesystem::exists(program_); }
    bool serving() const { return port_ != 0; }
    const std::filesystem::path& program() const { return program_; }
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    Child& child() { return *child_; }

    // The head of a request with the token and the right Host, without the blank line that ends it.
    std::string head(std::string_view method, std::string_view path) const {
        return std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
               std::to_string(port_) + "\r\nX-Reelhaven-Token: " + token_ + "\r\n";
    }
    // A whole JSON POST.
    std::string post(std::string_view path, std::string_view body) const {
        return head("POST", path) + "Content-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }

private:
    shell_test::TempDir tmp_;
    std::filesystem::path program_;
    std::vector<std::string> env_;
    std::unique_ptr<Child> child_;
    std::uint16_t port_ = 0;
    std::string token_;
};

} // namespace rvh_test
