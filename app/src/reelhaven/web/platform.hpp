#pragma once
// Platform commands ("plugin:" + service + "|" + command): the window's own services. Only the
// ten the page uses are granted; everything else is refused before it runs.
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reelhaven/dispatch/dispatcher.hpp"

namespace reelhaven::web {

inline constexpr std::string_view kPlatformPrefix = "plugin:";

// The grant of the page's window.
std::span<const std::string_view> granted_platform_commands();
bool is_granted(std::string_view name);

std::string not_allowed_text(std::string_view name);

// A host's answer to one platform command: may reply later (a dialog), from any thread.
using PlatformCommand = std::function<void(const nlohmann::json& args, dispatch::Responder reply)>;

class PlatformServices {
public:
    // A host offers a granted command; offering one outside the grant is refused.
    bool offer(std::string_view name, PlatformCommand command);
    // Refuses names outside the grant with the permission text; a granted command the host does
    // not offer answers that it is not available here.
    void invoke(std::string_view name, const nlohmann::json& args, dispatch::Responder reply) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, PlatformCommand, std::less<>> commands_;
};

} // namespace reelhaven::web
