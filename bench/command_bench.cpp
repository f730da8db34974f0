// Command round trips: matching a name, reading arguments, a call, a task and pool work through
// the dispatcher in process, the shared request handler, and whole HTTP calls to the loopback host;
// a command's round trip beside the HTTP layer alone, and a listing's answer of 47,000 ids through
// the host beside the bare HTTP library sending the same bytes.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "catalog_core/db/library_query.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/hosts/loopback/server.hpp"
#include "reelhaven/web/web.hpp"

namespace {

using namespace reelhaven;
using nlohmann::json;

const std::string kId = "0190f2a4-7b3c-7def-8123-456789abcdef";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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

// The loopback host over a core, serving on its own thread while it lives.
struct Hosted {
    std::unique_ptr<hosts::loopback::Server> server;
    std::thread serving;
    std::string error;
    explicit Hosted(Core& core) {
        auto bound = hosts::loopback::Server::bind(
            {core.dispatcher, core.files, core.platform, core.thumbnails, core.events}, {0, false});
        if (!bound) {
            error = bound.error();
            return;
        }
        server = std::move(*bound);
        serving = std::thread([this] { server->run(); });
    }
    ~Hosted() {
        if (!server) return;
        server->stop();
        serving.join();
    }
};

// One kept-alive connection, as the page makes them, once the server answers.
void connect(httplib::Client& client) {
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true); // as browsers do
    for (int i = 0; i < 200 && !client.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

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
    Hosted hosted(core);
    if (!hosted.server) {
        state.SkipWithError(hosted.error.c_str());
        return;
    }
    httplib::Client client("127.0.0.1", hosted.server->port());
    connect(client);
    const httplib::Headers headers{{"X-Reelhaven-Token", hosted.server->token()}};
    const std::string path = body.empty() ? command : "/invoke/" + command;
    for (auto _ : state) {
        auto r = body.empty() ? client.Get(path.c_str(), headers) : client.Post(path.c_str(), headers, body, "application/json");
        if (!r || r->status != (body.empty() ? 404 : 200)) {
            state.SkipWithError("the call failed");
            break;
        }
        benchmark::DoNotOptimize(r->body);
    }
}
BENCHMARK_CAPTURE(BM_Loopback, call_get_settings, "get_settings", "{}")->UseRealTime();
// The same connection with no command behind it: what the HTTP layer alone costs.
BENCHMARK_CAPTURE(BM_Loopback, no_command_missing_file, "/missing.png", "")->UseRealTime();
BENCHMARK_CAPTURE(BM_Loopback, task_delete_tag, "delete_tag", R"({"id":"0190f2a4-7b3c-7def-8123-456789abcdef"})")
    ->UseRealTime();

// The command round trip beside the HTTP layer alone, over one kept-alive connection: get_settings
// through the host against the same host answering a missing file (headers, token, routing and the
// answer, no command), and against a bare httplib server answering the same bytes. The calls
// alternate so that a loaded machine weighs on each alike. Goal: at most 1.5 times the HTTP layer.
void BM_CommandRoundTripAgainstHttpLayer(benchmark::State& state) {
    constexpr int kRounds = 2000;
    constexpr double kGoalRatio = 1.5;
    Core core;
    Hosted hosted(core);
    if (!hosted.server) {
        state.SkipWithError(hosted.error.c_str());
        return;
    }
    const auto settings = core.call("get_settings", json::object()).json;
    httplib::Server bare;
    bare.Post("/invoke/get_settings", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(settings, "application/json");
    });
    bare.set_tcp_nodelay(true); // as the host: else a small answer's body waits on a delayed ACK
    const int bare_port = bare.bind_to_any_port("127.0.0.1");
    std::thread bare_serving([&] { bare.listen_after_bind(); });
    const httplib::Headers headers{{"X-Reelhaven-Token", hosted.server->token()}};
    httplib::Client host("127.0.0.1", hosted.server->port()), anchor("127.0.0.1", bare_port);
    connect(host);
    connect(anchor);
    using Clock = std::chrono::steady_clock;
    auto timed = [](auto&& call) {
        const auto start = Clock::now();
        const bool ok = call();
        return ok ? std::chrono::duration<double, std::micro>(Clock::now() - start).count() : -1.0;
    };
    std::vector<double> command, layer, theirs;
    for (auto _ : state) {
        for (int round = 0; round < kRounds + 50; ++round) {
            const double a = timed([&] {
                auto r = host.Post("/invoke/get_settings", headers, "{}", "application/json");
                return r && r->status == 200 && r->body == settings;
            });
            const double b = timed([&] {
                auto r = host.Get("/missing.png", headers);
                return r && r->status == 404;
            });
            const double c = timed([&] {
                auto r = anchor.Post("/invoke/get_settings", headers, "{}", "application/json");
                return r && r->status == 200;
            });
            if (a < 0 || b < 0 || c < 0) {
                state.SkipWithError("a call failed");
                break;
            }
            if (round < 50) continue; // connections and allocator warmed
            command.push_back(a);
            layer.push_back(b);
            theirs.push_back(c);
        }
    }
    bare.stop();
    bare_serving.join();
    if (command.empty()) return;
    const double ours = median(command), http = median(layer), bare_us = median(theirs);
    state.counters["command_us"] = ours;
    state.counters["http_layer_us"] = http;
    state.counters["bare_http_us"] = bare_us;
    state.counters["ratio"] = ours / http;
    state.counters["goal_ratio"] = kGoalRatio;
    std::printf("command round trip get_settings: %.1f us against the HTTP layer %.1f us: %.2fx, goal <= %.1fx: %s"
                " (bare httplib %.1f us: %.2fx)\n",
                ours, http, ours / http, kGoalRatio, ours / http <= kGoalRatio ? "met" : "missed", bare_us,
                ours / bare_us);
}
BENCHMARK(BM_CommandRoundTripAgainstHttpLayer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A repeated library_ids on a large library: its 46,988 ids (1.83 MB) answered through the loopback
// host, written straight into the text and, as before, through the generic writer, beside a bare
// httplib server sending the same bytes on a kept-alive connection. The three alternate round by
// round so that a loaded machine weighs on each alike. Goal: at most 1.5 times the bare server.
void BM_LibraryIdsAnswerAgainstBareHttp(benchmark::State& state) {
    using catalog_core::WorkId;
    constexpr int kRounds = 40;
    constexpr double kGoalRatio = 1.5;
    std::vector<WorkId> ids;
    for (int i = 0; i < 46'988; ++i) ids.push_back(*WorkId::generate());
    std::atomic<bool> generic{false};
    Core core;
    core.dispatcher.register_record_check("LibraryQuery", commands::record_reader<catalog_core::db::LibraryQuery>());
    core.dispatcher.register_body("library_ids", [&](dispatch::CommandContext&) {
        auto kept = ids; // the command copies the kept order out under the lock
        if (generic) return dispatch::Outcome::json(catalog_core::json::to_compact(kept));
        return commands::answer(catalog_core::Result<std::vector<WorkId>>(std::move(kept)));
    });
    Hosted hosted(core);
    if (!hosted.server) {
        state.SkipWithError(hosted.error.c_str());
        return;
    }

    const std::string bytes = catalog_core::json::to_compact(ids);
    httplib::Server bare;
    bare.Post("/invoke/library_ids", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes, "application/json");
    });
    const int bare_port = bare.bind_to_any_port("127.0.0.1");
    std::thread bare_serving([&] { bare.listen_after_bind(); });

    const std::string body = R"({"query":{"sort":"title","descending":false,"titleLanguage":""}})";
    const httplib::Headers headers{{"X-Reelhaven-Token", hosted.server->token()}};
    httplib::Client host("127.0.0.1", hosted.server->port()), anchor("127.0.0.1", bare_port);
    connect(host);
    connect(anchor);
    auto call_ms = [&](httplib::Client& client) {
        const auto start = std::chrono::steady_clock::now();
        auto r = client.Post("/invoke/library_ids", headers, body, "application/json");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!r || r->status != 200 || r->body != bytes) return -1.0;
        return ms;
    };
    std::vector<double> streamed, tree, theirs;
    for (auto _ : state) {
        for (int round = 0; round < kRounds + 3; ++round) {
            generic = false;
            const double a = call_ms(host);
            generic = true;
            const double b = call_ms(host);
            const double c = call_ms(anchor);
            if (a < 0 || b < 0 || c < 0) {
                state.SkipWithError("a call failed or answered other bytes");
                break;
            }
            if (round < 3) continue; // connections and allocator warmed
            streamed.push_back(a);
            tree.push_back(b);
            theirs.push_back(c);
        }
    }
    bare.stop();
    bare_serving.join();
    if (streamed.empty()) return;
    const double ours = median(streamed), before = median(tree), bare_ms = median(theirs);
    state.counters["ours_ms"] = ours;
    state.counters["generic_writer_ms"] = before;
    state.counters["bare_http_ms"] = bare_ms;
    state.counters["ratio"] = ours / bare_ms;
    state.counters["goal_ratio"] = kGoalRatio;
    std::printf("library_ids 46,988 ids: %.2f ms (generic writer %.2f ms) against bare HTTP %.2f ms: %.2fx, goal <= %.1fx: %s\n",
                ours, before, bare_ms, ours / bare_ms, kGoalRatio, ours / bare_ms <= kGoalRatio ? "met" : "missed");
}
BENCHMARK(BM_LibraryIdsAnswerAgainstBareHttp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
