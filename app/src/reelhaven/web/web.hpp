#pragma once
// The one request handler both hosts share: the embedded page (with its content security policy),
// command calls and "thumb" addresses. A host turns its request into a WebRequest and sends back
// the WebResponse.
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/web/assets.hpp"
#include "reelhaven/web/platform.hpp"
#include "reelhaven/web/thumbnails.hpp"

namespace reelhaven::web {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup of the first header of that name.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct WebRequest {
    std::string method;
    std::string path; // as sent, query included
    Headers headers;
    std::string body;
    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

struct WebResponse {
    int status = 200;
    Headers headers;
    std::string body;
    std::shared_ptr<const OpenBody> file; // the body instead, when set: read in pieces as it is sent
    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

// Bodies larger than this are refused while they are read (the image sent by "import_artwork_bytes").
inline constexpr std::size_t kMaxBody = dispatch::kMaxImageBytes;
inline constexpr std::string_view kRawCommand = "import_artwork_bytes";

struct HostProfile {
    // The page's origin: "app://main" in the window, "http://127.0.0.1:PORT" for the loopback host.
    std::string origin;
    // Image sources besides the page's own: the window's "thumb" scheme.
    std::vector<std::string> image_sources;
    // Send Access-Control-Allow-Origin with the page's origin (the window's thumb fetches need it).
    bool allow_origin_header = false;
    // Stored brotli bytes may go out as they are when the client accepts "br".
    bool brotli_passthrough = false;
    // Runs a command on the event thread, where calls run one at a time; inline when empty.
    std::function<void(std::function<void()>)> on_event_thread;
};

class Handler {
public:
    Handler(dispatch::Dispatcher& dispatcher, const EmbeddedFiles& files, const PlatformServices& platform,
            const Thumbnails& thumbnails, HostProfile profile);

    // Answers once through `done`, possibly later and from another thread.
    // `caller_waits`: the caller blocks on its own thread until `done` (handle), so a task runs there.
    void handle_async(WebRequest request, std::function<void(WebResponse)> done, bool caller_waits = false);
    // Waits for the answer; never call it on the event thread.
    WebResponse handle(WebRequest request);

    // GET of an embedded file; `accept_br` when the client takes brotli as it is stored.
    WebResponse serve_file(std::string_view path, bool accept_br) const;
    // A "thumb" address (the path after the scheme's host or after "/thumb"); work on the blocking pool.
    void thumb_async(std::string path, std::function<void(WebResponse)> done);
    // A command call; `name` already percent-decoded.
    void invoke_async(std::string name, WebRequest request, std::function<void(WebResponse)> done,
                      bool caller_waits = false);

    // Built on the first call: it hashes the page's scripts, which no command needs.
    const std::string& content_security_policy() const;
    const HostProfile& profile() const { return profile_; }

private:
    dispatch::Dispatcher& dispatcher_;
    const EmbeddedFiles& files_;
    const PlatformServices& platform_;
    const Thumbnails& thumbnails_;
    HostProfile profile_;
    mutable std::once_flag csp_built_;
    mutable std::string csp_;
};

std::string build_content_security_policy(const HostProfile& profile, const std::vector<std::string>& script_hashes);
// By extension; application/octet-stream for anything not in the table.
std::string_view content_type_for(std::string_view path);
std::string percent_decode(std::string_view text);
WebResponse json_response(int status, std::string body);
WebResponse text_response(int status, std::string_view body);
// 400 with the error record of an image past the size limit.
WebResponse image_too_large();
// The answer to a body past kMaxBody: the image's record for the raw command, 413 otherwise.
WebResponse body_too_large(std::string_view path);

} // namespace reelhaven::web
