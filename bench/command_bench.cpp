// Command round trips: matching a name, reading arguments, a call, a task and pool work through
// the dispatcher in process, the shared request handler, and whole HTTP calls to the loopback host.
#include <future>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/hosts/loopback/server.hpp"
#include "reelhaven/web/web.hpp"

namespace {

using namespace reelhaven;
using nlohmann::json;

const std::string kId = "0190f2a4-7b3c-7def-8123-456789abcdef";

// A dispatcher with small bodies of each kind of run.
struct Core {
    dispatch::AppHandle app;
    dispatch::Dispatcher dispatcher{app};
    std::vector<web::StoredFile> table;
    web::EmbeddedFiles files{table};
    web::PlatformServices platform;
    web::Thumbnails thumbnails;
    web::EventHub events;

    Core() {
        app.states().set(std::make_shared<int>(0));
        const auto settings = json::parse(
            R"({"uiLanguage":"en","theme":"dark","library":{"sort":"title","descending":false,"posterWidth":160,"mode":"works","editionSort":"title","editionDescending":false}})");
        dispatcher.register_body("get_settings", [settings](dispatch::CommandContext&) {
            return dispatch::Outcome::value(settings);
        });
        dispatcher.register_body("delete_tag", [](dispatch::CommandContext&) { return dispatch::Outcome::null(); });
        dispatcher.register_body("mediainfo_status", [](dispatch::CommandContext&) {
            return dispatch::Outcome::value(json{{"available", false}});
        });
    }

    dispatch::Reply call(std::string name, json payload) {
        std::promise<dispatch::Reply> done;
        auto future = done.get_future();
        dispatcher.dispatch({std::move(name), std::move(payload),
                             dispatch::Responder("bench", [&done](dispatch::Reply r) { done.set_value(std::move(r)); })});
        return future.get();
    }
};

void BM_MatchName(benchmark::State& state) {
    const auto table = dispatch::command_table();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dispatch::find_command(table[i++ % table.size()].name));
    }
}
BENCHMARK(BM_MatchName);

void BM_ReadArguments(benchmark::State& state) {
    const auto* spec = dispatch::find_command("diary");
    const json payload = {{"query", {{"search", "alien"}, {"year", 1979}, {"ascending", false}}},
                          {"titleLanguage", "en"},
                          {"after", nullptr},
                          {"limit", 50}};
    for (auto _ : state) benchmark::DoNotOptimize(dispatch::read_arguments(*spec, payload));
}
BENCHMARK(BM_ReadArguments);

void BM_InProcess(benchmark::State& state, std::string command, json payload) {
    Core core;
    for (auto _ : state) {
        auto reply = core.call(command, payload);
        if (!reply.ok) state.SkipWithError(reply.json.c_str());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK_CAPTURE(BM_InProcess, call_get_settings, "get_settings", json::object());
BENCHMARK_CAPTURE(BM_InProcess, task_delete_tag, "delete_tag", json{{"id", kId}});
BENCHMARK_CAPTURE(BM_InProcess, pool_mediainfo_status, "mediainfo_status", json::object());

void BM_RequestHandler(benchmark::State& state) {
    Core core;
    web::HostProfile profile;
    profile.origin = "app://main";
    web::Handler handler(core.dispatcher, core.files, core.platform, core.thumbnails, profile);
    for (auto _ : state) {
        auto r = handler.handle({"POST", "/invoke/get_settings", {{"Content-Type", "application/json"}}, "{}"});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RequestHandler);

// Whole HTTP calls over one kept-alive connection, as the page makes them.
void BM_Loopback(benchmark::State& state, std::string command, std::string body) {
    Core core;
    auto bound = hosts::loopback::Server::bind({core.dispatcher, core.files, core.platform, core.thumbnails, core.events},
                                               {0, false});
    if (!bound) {
        state.SkipWithError(bound.error().c_str());
        return;
    }
    auto& server = **bound;
    std::thread serving([&] { server.run(); });
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // as browsers do
    const httplib::Headers headers{{"X-Reelhaven-Token", server.token()}};
    const std::string path = body.empty() ? command : "/invoke/" + command;
    for (int i = 0; i < 200 && !client.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto _ : state) {
        auto r = body.empty() ? client.Get(path.c_str(), headers) : client.Post(path.c_str(), headers, body, "application/json");
        if (!r || r->status != (body.empty() ? 404 : 200)) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(r->body);
    }
    server.stop();
    serving.join();
}
BENCHMARK_CAPTURE(BM_Loopback, call_get_settings, "get_settings", "{}")->UseRealTime();
// The same connection with no command behind it: what the HTTP layer alone costs.
BENCHMARK_CAPTURE(BM_Loopback, no_command_missing_file, "/missing.png", "")->UseRealTime();
BENCHMARK_CAPTURE(BM_Loopback, task_delete_tag, "delete_tag", R"({"id":"0190f2a4-7b3c-7def-8123-456789abcdef"})")
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
