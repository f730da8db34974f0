#pragma once
// The updater: asks the endpoints for a manifest, offers only a strictly newer version, and
// installs it into the self-contained install the program runs from.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "reelhaven/updater/manifest.hpp"

namespace reelhaven::updater {

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string public_key; // the build's key; empty or a placeholder disables updates
    std::string ca_file;    // certificates to trust instead of the system's (tests)
    std::string current_version;
    std::string user_agent;
    std::string platform{platform_key()};
    std::filesystem::path program = "/proc/self/exe";
    std::uint64_t max_manifest_bytes = 1 << 20;
    std::uint64_t max_download_bytes = 1ull << 30;
};

struct UpdateRecord {
    int rid = 0;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string raw_json;
};

// The download's progress as the page's channel receives it.
struct ProgressSink {
    std::function<void(std::optional<std::uint64_t>)> started;
    std::function<void(std::uint64_t)> progress; // coalesced chunks
    std::function<void()> finished;
};

class Updater {
public:
    explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

    // Whether this build has an address to ask and a key to verify with: without them no check can
    // succeed, and the page says so instead of offering one.
    bool configured() const;

    // None when no newer version is announced; an error text when no endpoint gave a manifest.
    tl::expected<std::optional<UpdateRecord>, std::string> check(const std::atomic<bool>* cancel = nullptr);

    // Downloads, verifies and installs the update a check answered under `rid`; `current` then
    // points at it. Nothing is installed on any failure.
    tl::expected<void, std::string> download_and_install(int rid, const ProgressSink& sink,
                                                         const std::atomic<bool>& cancel);

    // What a restart starts: the install's current/bin/reelhaven, else the program itself.
    std::filesystem::path restart_program() const;

    const UpdaterConfig& config() const { return config_; }

private:
    UpdaterConfig config_;
    std::mutex mutex_;
    std::map<int, Manifest> checked_;
    int next_rid_ = 1;
};

// Coalesces progress chunks to at most one report per interval; the rest is flushed by `flush`.
class ProgressCoalescer {
public:
    ProgressCoalescer(std::function<void(std::uint64_t)> report, std::int64_t interval_ms,
                      std::function<std::int64_t()> clock_ms);
    void add(std::uint64_t bytes);
    void flush();

private:
    std::function<void(std::uint64_t)> report_;
    std::int64_t interval_ms_;
    std::function<std::int64_t()> clock_ms_;
    std::uint64_t pending_ = 0;
    std::optional<std::int64_t> last_;
};

} // namespace reelhaven::updater
