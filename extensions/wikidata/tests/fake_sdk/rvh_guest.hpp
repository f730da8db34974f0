#pragma once
// The guest interface as the native build of the extension sees it: a fake whose answers and
// records the tests and the fuzz target control.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define RVH_EXPORT(name) extern "C" std::int32_t rvh_export_##name()

namespace rvh {

struct HttpAnswer {
    std::int32_t status = 0;
    std::string headers;
    std::string body;
};

std::string input();
void output(std::string_view bytes);
std::int32_t fail(std::string_view text);
std::optional<std::string> config(std::string_view key);
HttpAnswer http(std::string_view request, std::optional<std::string_view> body = std::nullopt);

namespace fake {
struct State {
    std::string input;
    std::optional<std::string> output;
    std::optional<std::string> error;
    std::map<std::string, std::string, std::less<>> config;
    std::vector<std::string> requests;  // each request record as sent
    std::function<HttpAnswer(const std::string& url)> server;
};
State& state();
void reset();
}  // namespace fake

}  // namespace rvh
