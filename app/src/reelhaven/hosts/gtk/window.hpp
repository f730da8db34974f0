#pragma once
// The desktop host: one GTK 3 window with a WebKitGTK 4.1 view. The page and its command calls go
// through the "app" scheme (origin app://main), images through the "thumb" scheme; events reach the
// page as calls of a function it installs. The view may not leave the app origin, open windows or
// show developer tools unless asked for.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "reelhaven/web/events.hpp"
#include "reelhaven/web/web.hpp"

namespace reelhaven::hosts::gtk {

inline constexpr std::string_view kOrigin = "app://main";
inline constexpr int kWidth = 1280, kHeight = 800;
inline constexpr int kMinWidth = 900, kMinHeight = 600;

struct Parts {
    dispatch::Dispatcher& dispatcher;
    const web::EmbeddedFiles& files;
    web::PlatformServices& platform;
    const web::Thumbnails& thumbnails;
    web::EventHub& events;
};

struct Options {
    std::filesystem::path data_dir;  // the view's own storage (local storage persists here)
    std::filesystem::path cache_dir;
    bool devtools = false;
    bool automation = false; // driven by WebKitWebDriver
    bool sandbox = true;     // the web process in bubblewrap
    std::string version;
    std::vector<std::string> arguments; // for a restart with the same arguments
    // What a restart starts: after an update, the install's current launcher, not this program.
    std::filesystem::path restart_program;
};

class Window {
public:
    // gtk_init must have run. Registers the schemes, builds the view and starts loading the page.
    static tl::expected<std::unique_ptr<Window>, std::string> create(Parts parts, Options options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Asked on every close request; true keeps the window open (a last sync runs first).
    void set_close_guard(std::function<bool()> guard) { close_guard_ = std::move(guard); }
    // Runs the event loop until the window is gone.
    void run();
    // Any thread: closes the window without asking the guard.
    void close();
    // Any thread: starts the program again with the same arguments, then closes.
    void restart();

    struct Impl;

private:
    Window(Parts parts, Options options);
    std::unique_ptr<Impl> impl_;
    std::function<bool()> close_guard_;
    friend struct Impl;
};

// Whether a request of the app scheme may go on: one without an Origin (the page's own loads), or
// one from the page's origin. "null" (a sandboxed frame, a data: or file: page) is as foreign as
// any other origin.
bool admits_origin(std::optional<std::string_view> origin);

// Runs fn on the GTK main thread (at once when already there).
void on_main_thread(std::function<void()> fn);

} // namespace reelhaven::hosts::gtk
