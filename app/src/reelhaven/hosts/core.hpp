/*
 * Holds the parts a host runs on and ties them together: commands go through the dispatcher, and
 * events emitted by the app are published on the hub. The lambdas from services() point back at
 * this object, so it is neither copied nor moved and must outlive the services it hands out. The
 * destructor takes the parts down in a fixed order before the members themselves are destroyed.
 */
#pragma once
// What both hosts share: the dispatcher, the page's files, the platform services, the events and
// the thumbnails, torn down with the state last.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/hosts/bodies.hpp"
#include "reelhaven/hosts/opener.hpp"
#include "reelhaven/hosts/state_bodies.hpp"
#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/folders.hpp"
#include "reelhaven/web/assets.hpp"
#include "reelhaven/web/events.hpp"
#include "reelhaven/web/platform.hpp"
#include "reelhaven/web/thumbnails.hpp"

namespace reelhaven::hosts {

struct Core {
    dispatch::AppHandle app;
    web::EmbeddedFiles files;
    web::PlatformServices platform;
    web::EventHub events;
    web::Thumbnails thumbnails;
    // Built from app, so app must stay declared above it: members are constructed in order of
    // declaration and destroyed in reverse.
    dispatch::Dispatcher dispatcher{app};

    explicit Core(std::string thumb_origin) : thumbnails(std::move(thumb_origin)) {}
    ~Core() {
        before_teardown(app); // the sync threads first, while every part they reach still stands
        events.close();
        dispatcher.shutdown();
        // Comes after the dispatcher's shutdown, because command bodies reach the app through
        // their context.
        app.states().clear(); // closes the library
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void register_bodies(const shell::Environment& env) {
        BodyPlaces places;
        // When the folders cannot be resolved log_folder stays empty, and "reveal_log" answers
        // with an error instead of opening anything.
        if (auto folders = shell::folders::resolve(env, shell::AppConfig{}.identifier)) places.log_folder = folders->logs;
        register_platform_bodies(dispatcher, places);
        register_state_bodies(dispatcher);
    }

    dispatch::HostServices services() {
        dispatch::HostServices s;
        s.emit = [this](std::string_view name, std::string payload) { events.publish(name, std::move(payload)); };
        s.open_url = [](std::string_view url) { return hosts::open_url(url); };
        s.open_folder = [](const std::filesystem::path& folder) { return hosts::open_folder(folder); };
        return s;
    }
};

// The string is built on the first call and lives until the program ends, so the returned
// reference stays valid.
inline const std::string& program_version() {
    static const std::string version(shell::AppConfig{}.version);
    return version;
}

inline void offer_version(web::PlatformServices& platform) {
    platform.offer("plugin:app|version", [](const nlohmann::json&, dispatch::Responder reply) {
        reply.resolve(dispatch::json_text(program_version()));
    });
}

} // namespace reelhaven::hosts
