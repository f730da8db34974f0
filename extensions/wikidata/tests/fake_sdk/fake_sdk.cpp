/*
 * Stands in for the guest calls with one shared state: input and settings are read from it, and
 * output, error text and requests are recorded in it. A caller resets it, fills in input and
 * server, runs the export and then reads the records.
 */
#include "rvh_guest.hpp"

#include <nlohmann/json.hpp>

namespace rvh {

namespace fake {
State& state() {
    static State s;
    return s;
}
void reset() { state() = State{}; }
}  // namespace fake

std::string input() { return fake::state().input; }
void output(std::string_view bytes) { fake::state().output = std::string(bytes); }
std::int32_t fail(std::string_view text) {
    fake::state().error = std::string(text);
    return 1;
}

std::optional<std::string> config(std::string_view key) {
    auto& c = fake::state().config;
    auto it = c.find(key);
    if (it == c.end()) return std::nullopt;
    return it->second;
}

HttpAnswer http(std::string_view request, std::optional<std::string_view>) {
    auto& s = fake::state();
    s.requests.emplace_back(request);
    // With exceptions off, a malformed request parses to a discarded value, leaving url empty.
    const auto j = nlohmann::json::parse(request, nullptr, false);
    std::string url;
    if (j.is_object() && j.contains("url") && j["url"].is_string()) url = j["url"].get<std::string>();
    if (!s.server) return {404, "{}", ""};
    return s.server(url);
}

}  // namespace rvh
