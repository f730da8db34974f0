#pragma once
// The updater's two platform commands, "plugin:updater|check" and
// "plugin:updater|download_and_install", run off the caller's thread; the download's progress goes
// to the page as events under the name the page chose for the call.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reelhaven/updater/updater.hpp"
#include "reelhaven/web/platform.hpp"

namespace reelhaven::updater {

// The build's updater settings: the endpoints, key and trusted certificates of AppConfig; a test
// build also takes RVH_UPDATE_ENDPOINTS (blank-separated), RVH_UPDATE_PUBKEY and RVH_UPDATE_CA_FILE.
UpdaterConfig build_config(const std::function<std::optional<std::string>(std::string_view)>& getenv);

// A channel name the page may choose: "update-progress-" and digits.
bool is_progress_channel(std::string_view name);

class UpdateService {
public:
    using Emit = std::function<void(std::string_view name, std::string payload)>;

    explicit UpdateService(UpdaterConfig config);
    ~UpdateService(); // stops a running download and waits for the workers
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    void offer(web::PlatformServices& platform, Emit emit);
    std::filesystem::path restart_program() const { return updater_.restart_program(); }

private:
    void run(std::function<void()> work);

    Updater updater_;
    Emit emit_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> installing_{false};
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

} // namespace reelhaven::updater
