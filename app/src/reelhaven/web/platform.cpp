/*
 * Keeps the fixed list of platform commands the page may call and passes calls on to the handlers
 * a host has offered. The grant is checked both when a handler is offered and when a command is
 * invoked, so the handler map holds granted names only. A call that finds no handler is rejected
 * with a text of its own, different from the one for a refused name.
 */
#include "reelhaven/web/platform.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace reelhaven::web {

namespace {

// Names are compared whole and case-sensitively. The array size must match the number of entries:
// a larger one would fill up with empty names, and is_granted would then accept the empty name.
constexpr std::array<std::string_view, 11> kGranted{
    "plugin:event|listen",  "plugin:event|unlisten",        "plugin:dialog|open",
    "plugin:dialog|save",   "plugin:updater|configured",    "plugin:updater|check",
    "plugin:updater|download_and_install", "plugin:process|restart", "plugin:app|version",
    "plugin:window|set_theme", "plugin:clipboard|read_image",
};

} // namespace

std::span<const std::string_view> granted_platform_commands() { return kGranted; }

bool is_granted(std::string_view name) { return std::find(kGranted.begin(), kGranted.end(), name) != kGranted.end(); }

std::string not_allowed_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

// Offering the same name again replaces the earlier handler; false means the name is outside the
// grant and nothing was stored.
bool PlatformServices::offer(std::string_view name, PlatformCommand command) {
    if (!is_granted(name)) return false;
    std::lock_guard lock(mutex_);
    commands_[std::string(name)] = std::move(command);
    return true;
}

void PlatformServices::invoke(std::string_view name, const nlohmann::json& args, dispatch::Responder reply) const {
    if (!is_granted(name)) {
        reply.reject(dispatch::json_text(not_allowed_text(name)));
        return;
    }
    PlatformCommand command;
    {
        // The handler is copied out so that it runs without the lock: it may take long or call
        // offer() itself, and replacing it meanwhile does not affect this call.
        std::lock_guard lock(mutex_);
        if (auto it = commands_.find(name); it != commands_.end()) command = it->second;
    }
    if (!command) {
        reply.reject(dispatch::json_text(fmt::format("Command {} is not available in this window", name)));
        return;
    }
    try {
        command(args, std::move(reply));
    } catch (const std::exception& e) {
        // The responder was moved into the command; its destructor has answered already.
        (void)e;
    }
}

} // namespace reelhaven::web
