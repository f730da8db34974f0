/*
 * Connects the page's updater commands to the Updater. `configured` is answered at once, while
 * checks and installations each get a thread of their own through run, which answers the page when
 * the work ends. The atomic `stopping_` ends running work and bars new work at shutdown, and
 * `installing_` lets one installation run at a time. Progress passes from the Updater's sink
 * through a coalescer to `emit_`, which offer must set before any command can arrive.
 */
#include "reelhaven/updater/service.hpp"

#include <chrono>
#include <sstream>

#include <nlohmann/json.hpp>

#include "reelhaven/dispatch/command_error.hpp"
#include "reelhaven/shell/config.hpp"

namespace reelhaven::updater {

namespace {

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string record_json(const UpdateRecord& r) {
    nlohmann::ordered_json out;
    out["rid"] = r.rid;
    out["currentVersion"] = r.current_version;
    out["version"] = r.version;
    out["date"] = r.date ? nlohmann::ordered_json(*r.date) : nlohmann::ordered_json(nullptr);
    out["body"] = r.body ? nlohmann::ordered_json(*r.body) : nlohmann::ordered_json(nullptr);
    // Parsed again so that the page gets the manifest as a JSON object and not as a string holding
    // JSON.
    out["rawJson"] = nlohmann::ordered_json::parse(r.raw_json, nullptr, false);
    return out.dump();
}

} // namespace

UpdaterConfig build_config(const std::function<std::optional<std::string>(std::string_view)>& getenv) {
    const shell::AppConfig app;
    UpdaterConfig config;
    // The order is kept, and it matters: the check asks the endpoints one after another, so the
    // fallback comes second.
    for (auto endpoint : {app.update_endpoint, app.update_fallback_endpoint})
        if (!endpoint.empty()) config.endpoints.emplace_back(endpoint);
    config.public_key = std::string(app.update_public_key);
    config.ca_file = std::string(app.update_ca_file);
    config.current_version = std::string(app.version);
    config.user_agent = std::string(app.user_agent);
#ifdef RVH_UPDATER_TEST_SETTINGS
    if (auto endpoints = getenv("RVH_UPDATE_ENDPOINTS")) {
        // The setting replaces the built-in endpoints and does not add to them; a blank value
        // leaves none, and the updater then counts as not configured.
        config.endpoints.clear();
        std::istringstream words(*endpoints);
        for (std::string e; words >> e;) config.endpoints.push_back(e);
    }
    if (auto key = getenv("RVH_UPDATE_PUBKEY")) config.public_key = *key;
    if (auto ca = getenv("RVH_UPDATE_CA_FILE")) config.ca_file = *ca;
#else
    (void)getenv;
#endif
    return config;
}

// One to 18 digits must follow the prefix: "update-progress-7" passes, the bare prefix does not.
// This keeps the page from choosing the name of some other event.
bool is_progress_channel(std::string_view name) {
    constexpr std::string_view prefix = "update-progress-";
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 18) return false;
    for (char c : name.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

UpdateService::UpdateService(UpdaterConfig config) : updater_(std::move(config)) {}

// `stopping_` is set before the lock is taken, so a run that gets the lock after the swap sees it
// and adds no thread. The joins happen outside the lock and before the members the workers use are
// destroyed.
UpdateService::~UpdateService() {
    stopping_ = true;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers)
        if (w.joinable()) w.join();
}

// The flag is read under the same lock that the destructor swaps the list with, so each thread
// started is one the destructor joins.
void UpdateService::run(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    workers_.emplace_back(std::move(work));
}

void UpdateService::offer(web::PlatformServices& platform, Emit emit) {
    emit_ = std::move(emit);
    platform.offer("plugin:updater|configured", [this](const nlohmann::json&, dispatch::Responder reply) {
        reply.resolve(updater_.configured() ? "true" : "false");
    });
    platform.offer("plugin:updater|check", [this](const nlohmann::json&, dispatch::Responder reply) {
        // std::function needs a callable that can be copied, so the responder is held through a
        // shared pointer that the copies share.
        auto shared = std::make_shared<dispatch::Responder>(std::move(reply));
        run([this, shared] {
            // Three outcomes: an error rejects the call, an empty optional means no newer version
            // and answers null, and a record is sent as JSON.
            auto found = updater_.check(&stopping_);
            if (!found) shared->reject(dispatch::json_text(found.error()));
            else if (!*found) shared->resolve("null");
            else shared->resolve(record_json(**found));
        });
    });
    platform.offer("plugin:updater|download_and_install", [this](const nlohmann::json& args, dispatch::Responder reply) {
        // Arguments that are not an object take the same path as a missing `rid`, so the lookup of
        // `onEvent` below runs on objects only.
        const auto rid = args.is_object() ? args.find("rid") : args.end();
        if (rid == args.end() || !rid->is_number_integer()) {
            reply.reject(dispatch::json_text("invalid args `rid` for command `download_and_install`: expected an integer"));
            return;
        }
        std::string channel;
        if (auto on = args.find("onEvent"); on != args.end()) {
            if (!on->is_string() || !is_progress_channel(on->get<std::string>())) {
                reply.reject(dispatch::json_text("invalid args `onEvent` for command `download_and_install`"));
                return;
            }
            channel = on->get<std::string>();
        }
        // The exchange tests and sets in one step, so of two calls at once only one goes on. It
        // comes after the argument checks, so that a refused call does not leave the flag set.
        if (installing_.exchange(true)) {
            reply.reject(dispatch::json_text("an update is being installed already"));
            return;
        }
        auto shared = std::make_shared<dispatch::Responder>(std::move(reply));
        run([this, shared, channel, id = rid->get<int>()] {
            auto send = [this, &channel](nlohmann::ordered_json message) {
                if (!channel.empty() && emit_) emit_(channel, message.dump());
            };
            // Many small chunks become at most about one event per 100 ms, each with the bytes
            // since the last one. `send` drops events when the page named no channel.
            ProgressCoalescer chunks(
                [&send](std::uint64_t bytes) {
                    send({{"event", "Progress"}, {"data", {{"chunkLength", bytes}}}});
                },
                100, steady_ms);
            ProgressSink sink;
            sink.started = [&send](std::optional<std::uint64_t> length) {
                nlohmann::ordered_json data = nlohmann::ordered_json::object();
                if (length) data["contentLength"] = *length;
                send({{"event", "Started"}, {"data", data}});
            };
            sink.progress = [&chunks](std::uint64_t bytes) { chunks.add(bytes); };
            sink.finished = [&send, &chunks] {
                // The bytes still held back go out first, so the chunk lengths add up to the whole
                // download before "Finished".
                chunks.flush();
                send({{"event", "Finished"}});
            };
            auto done = updater_.download_and_install(id, sink, stopping_);
            // Cleared before the answer goes out, so a page that tries again on a rejection is not
            // told that an update is still being installed.
            installing_ = false;
            if (!done) shared->reject(dispatch::json_text(done.error()));
            else shared->resolve("null");
        });
    });
}

} // namespace reelhaven::updater
