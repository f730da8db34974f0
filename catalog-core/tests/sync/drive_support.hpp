/*
 * Gives the Drive tests a local HTTP server in place of Google, with time and waits under their
 * control. FakeGoogle starts the server and learns its port from a file, and client_for builds a
 * DriveClient whose hosts point at that port. A test steers the fake over /_control, reads its
 * contents over /_files and takes the request log from disk. ManualClock and Sleeps keep their
 * state behind shared pointers, so a copy inside a client and the one in the test see the same
 * values.
 */
#pragma once
// The fake Google of scripts/testing/fake_google.py, started on a free port and stopped by its pid,
// and Drive clients pointed at it with a recorded sleeper and a clock the test may move.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../db/temp_dir.hpp"
#include "catalog_core/catalog/sync/drive_client.hpp"
#include "place_support.hpp"
#include "server_support.hpp"

namespace drive_support {

using catalog_core::sync::drive::DriveClient;
using catalog_core::sync::drive::Hosts;
using catalog_core::sync::drive::OAuthClient;
using nlohmann::json;

inline const OAuthClient kClient{"fake-client.apps.example", "fake-client-secret"};
inline constexpr const char* kScope = "https://www.googleapis.com/auth/drive.file";

class FakeGoogle {
public:
    FakeGoogle() : agent_(server_support::quick_agent()) {
        process_.emplace(std::vector<std::string>{"python3", (server_support::scripts_dir() / "fake_google.py").string(), dir_.path().string()},
                         dir_.path() / "fake.log");
        // If the port file does not appear in time, port_ stays 0 and up() returns false, which
        // the fixture turns into a skip.
        if (server_support::wait_for(dir_.path() / "port")) port_ = std::stoi(server_support::slurp(dir_.path() / "port"));
    }
    bool up() const { return port_ != 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    Hosts hosts() const { return Hosts{base(), base(), base(), base(), kScope}; }

    json control(const json& change) const {
        const std::string text = change.dump();
        auto r = catalog_core::sync::http::send_with_retry(*agent_, "POST", base() + "/_control", place_support::bytes_of(text));
        // EXPECT does not stop the caller, so a failed request goes on to return a null value.
        EXPECT_TRUE(r && r->status == 200);
        return r ? json::parse(place_support::text_of(r->body)) : json();
    }
    // Makes a file or folder straight in the fake; its id.
    std::string add(const std::string& name, const std::string& parent, bool folder = false, const std::string& content = "") const {
        // The parent is sent as a list of one id. If control returned null there is no id to
        // convert, and the conversion to a string throws.
        return control({{"add", {{"name", name}, {"parents", {parent}}, {"folder", folder}, {"content", content}}}})["id"];
    }
    json files() const {
        auto r = catalog_core::sync::http::send_with_retry(*agent_, "GET", base() + "/_files", {});
        // A failed request gives an empty array, so loops over the files run zero times.
        return r ? json::parse(place_support::text_of(r->body)) : json::array();
    }
    // The requests since the last `forget`, each "endpoint".
    std::vector<json> requests() const {
        std::vector<json> out;
        std::istringstream in(server_support::slurp(dir_.path() / "requests.jsonl"));
        // Counts the non-empty lines from the start of the log: with skipped_ at 3, the first
        // three are passed over and the fourth is returned.
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && n++ >= skipped_) out.push_back(json::parse(line));
        return out;
    }
    std::vector<std::string> endpoints() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r["endpoint"]);
        return out;
    }
    // requests() already leaves out the skipped lines, hence the addition: 5 skipped and 2 new
    // make 7. The log on disk is not touched.
    void forget() { skipped_ += requests().size(); }
    std::filesystem::path dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::shared_ptr<const catalog_core::sync::http::Agent> agent_;
    // Declared after dir_, so the process ends before the folder it writes to is removed.
    std::optional<server_support::Process> process_;
    int port_ = 0;
    std::size_t skipped_ = 0;
};

// A clock that stands still until moved.
struct ManualClock {
    // Atomic because a place used by two threads may read the clock from both.
    std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
    std::chrono::steady_clock::time_point operator()() const { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds->load())); }
    void advance(std::int64_t s) const { *seconds += s; }
};

// The waits asked of the sleeper.
struct Sleeps {
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<long>> ms = std::make_shared<std::vector<long>>();
    std::vector<long> taken() const {
        std::lock_guard l(*lock);
        return *ms;
    }
};

inline std::shared_ptr<const catalog_core::sync::http::Agent> agent_for(const FakeGoogle& fake, const Sleeps& sleeps) {
    using catalog_core::sync::http::Agent;
    return std::make_shared<const Agent>(Agent::Limits{std::chrono::milliseconds(2000), std::chrono::seconds(5), 64 << 20},
                                         [sleeps](std::chrono::milliseconds w) {
                                             // Records the wait and returns at once, so retries
                                             // take no real time. The lock is needed as requests
                                             // may run on several threads.
                                             std::lock_guard l(*sleeps.lock);
                                             sleeps.ms->push_back(static_cast<long>(w.count()));
                                         },
                                         fake.base() + "/token");
}

inline constexpr const char* kRefresh = "1//fake-refresh";

inline std::unique_ptr<DriveClient> client_for(const FakeGoogle& fake, const Sleeps& sleeps = {}, catalog_core::sync::drive::Clock clock = {},
                                               std::string refresh = kRefresh) {
    return std::make_unique<DriveClient>(kClient, refresh, fake.hosts(), agent_for(fake, sleeps), std::move(clock));
}

} // namespace drive_support
