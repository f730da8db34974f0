#pragma once
// AppHandle: what a command body may ask of the running application (events to the page, the
// opener, restart, close) and the registry of shared state by type. The host fills in the services
// before it serves the first request.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include <tl/expected.hpp>

namespace reelhaven::dispatch {

// The one shared state (the shell's AppState), registered once setup has built it.
class StateSlot {
public:
    template <class T>
    void set(std::shared_ptr<T> state) {
        std::lock_guard lock(mutex_);
        state_ = std::move(state);
        type_ = typeid(T);
    }
    // Null until a state of type T is registered.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        if (!state_ || type_ != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(state_);
    }
    bool registered() const {
        std::lock_guard lock(mutex_);
        return state_ != nullptr;
    }
    // Drops the state, closing its library once the last user lets go.
    void clear() {
        std::lock_guard lock(mutex_);
        state_.reset();
        type_ = typeid(void);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<void> state_;
    std::type_index type_ = typeid(void);
};

struct HostServices {
    // Sends a named event with its JSON payload to the page.
    std::function<void(std::string_view event, std::string payload)> emit;
    // Opens an http/https address with the user's default handler.
    std::function<tl::expected<void, std::string>(std::string_view url)> open_url;
    // Opens a folder in the file manager.
    std::function<tl::expected<void, std::string>(const std::filesystem::path& folder)> open_folder;
    // Starts the program again and leaves the event loop.
    std::function<void()> restart;
    // Closes the window (or stops the loopback server).
    std::function<void()> close;
};

class AppHandle {
public:
    void emit(std::string_view event, std::string payload) const {
        if (services_.emit) services_.emit(event, std::move(payload));
    }
    tl::expected<void, std::string> open_url(std::string_view url) const {
        if (!services_.open_url) return tl::unexpected(std::string("no opener in this host"));
        return services_.open_url(url);
    }
    tl::expected<void, std::string> open_folder(const std::filesystem::path& folder) const {
        if (!services_.open_folder) return tl::unexpected(std::string("no opener in this host"));
        return services_.open_folder(folder);
    }
    void restart() const {
        if (services_.restart) services_.restart();
    }
    void close() const {
        if (services_.close) services_.close();
    }

    StateSlot& states() { return states_; }
    const StateSlot& states() const { return states_; }
    template <class T>
    std::shared_ptr<T> state() const {
        return states_.get<T>();
    }

    // Set by the host before it serves requests.
    void set_services(HostServices services) { services_ = std::move(services); }
    const HostServices& services() const { return services_; }

private:
    HostServices services_;
    StateSlot states_;
};

} // namespace reelhaven::dispatch
