/*
 * Answers a web request by its path and method: /invoke/ paths run commands, /thumb/ paths fetch
 * images, and other GET or HEAD paths get an embedded file. handle_async picks the branch, and the
 * answer travels through the done callback, possibly on another thread. A command is checked and
 * turned into a payload first, then goes through the event thread or straight on to its target;
 * images go to the blocking pool. handle is the waiting form and joins the callback to the
 * caller's thread through a Handoff. Queued work holds a plain pointer to the Handler, so the
 * Handler must outlive it.
 */
#include "reelhaven/web/web.hpp"

#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace reelhaven::web {

namespace {

// The casts to unsigned char matter: std::tolower is undefined for a negative char, which a byte
// above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips spaces and tabs only; a line break or other control character stays part of the text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Cuts at the first ? or #, whichever comes first, so "/a?b#c" gives "/a". The result is a view
// into the argument and lives no longer than it.
std::string_view strip_query(std::string_view path) {
    const auto q = path.find_first_of("?#");
    return q == std::string_view::npos ? path : path.substr(0, q);
}

// The media type of a Content-Type header, lower case, without parameters.
std::string media_type(const WebRequest& request) {
    // "Application/JSON; charset=utf-8" becomes "application/json". A missing header gives an
    // empty string, which invoke_async refuses for raw and JSON calls alike. The result is a copy,
    // so it stays valid after the request's headers are moved away.
    auto value = request.header("Content-Type");
    if (!value) return {};
    auto v = *value;
    if (auto semi = v.find(';'); semi != std::string_view::npos) v = v.substr(0, semi);
    return lower(trim(v));
}

// Walks the comma-separated list and stops at the first "br" that is not switched off.
// "gzip;q=0.5, br" gives true, "gzip, br;q=0" gives false. A wildcard does not count as "br".
bool accepts_brotli(const WebRequest& request) {
    auto value = request.header("Accept-Encoding");
    if (!value) return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // Without a further comma, comma is npos and substr takes all that remains; the npos test
        // below then ends the loop.
        auto item = trim(rest.substr(0, comma));
        if (auto semi = item.find(';'); semi != std::string_view::npos) {
            if (trim(item.substr(semi + 1)) == "q=0") item = {};
            else item = trim(item.substr(0, semi));
        }
        if (iequals(item, "br")) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Looks at the last segment alone, so a dot in a folder name does not count: "/v1.2/settings" has
// no extension, "/app.js" has one.
bool has_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last.find('.') != std::string_view::npos;
}

// serve_file adds these to each of its answers, the 404 and 500 included.
void add_common(WebResponse& response, const HostProfile& profile) {
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    if (profile.allow_origin_header) response.headers.emplace_back("Access-Control-Allow-Origin", profile.origin);
}

// Moves the fields across one by one, as the two response types are unrelated. The open file stays
// behind its shared pointer and is not read here. Image answers do not pass through add_common;
// they carry the headers Thumbnails gave them.
WebResponse from_thumb(ThumbResponse t) {
    WebResponse r;
    r.status = t.status;
    r.headers = std::move(t.headers);
    r.body = std::move(t.body);
    r.file = std::move(t.file);
    return r;
}

} // namespace

// The view points into the given headers, so it must not be used after they are moved or changed.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return std::string_view(v);
    return std::nullopt;
}

// Malformed escapes are kept as they stand: "%41" gives "A", while "%4" and "%zz" come out
// unchanged. A plus sign is not turned into a space. One pass only, so "%2541" gives "%41".
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex(text[i + 1]);
            const int lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view ext;
        std::string_view type;
    };
    // The array size must match the number of rows. A larger size would add rows with an empty
    // extension, and those would match a name ending in a dot.
    static constexpr std::array<Type, 21> kTypes{{
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/vnd.microsoft.icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"txt", "text/plain; charset=utf-8"},
        {"wasm", "application/wasm"},
    }};
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The last dot counts, and lower makes the match ignore case: "a.min.JS" is looked up as "js".
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const auto ext = lower(name.substr(dot + 1));
    for (const auto& t : kTypes)
        if (t.ext == ext) return t.type;
    return "application/octet-stream";
}

// The hashes and image sources are joined in with a space and nothing else, so each must already
// be a complete policy source, quotes included where the syntax wants them. With the single image
// source "x:", img-src becomes 'self' data: blob: x: https:.
std::string build_content_security_policy(const HostProfile& profile, const std::vector<std::string>& script_hashes) {
    std::string script = "'self'";
    for (const auto& h : script_hashes) script += " " + h;
    std::string images = "'self' data: blob:";
    for (const auto& s : profile.image_sources) images += " " + s;
    images += " https:";
    return fmt::format("default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline'; img-src {}; "
                       "connect-src 'self'; font-src 'self' data:; media-src 'self'; worker-src 'self'; "
                       "base-uri 'none'; form-action 'none'; frame-src 'none'; object-src 'none'; "
                       "frame-ancestors 'none'",
                       script, images);
}

WebResponse json_response(int status, std::string body) {
    return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, std::move(body)};
}

WebResponse text_response(int status, std::string_view body) {
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}}, std::string(body)};
}

// Status 400 rather than 413, because a failed command is answered with 400 and a JSON record as
// well; the page can read both in the same way.
WebResponse image_too_large() {
    return json_response(400, dispatch::to_json(dispatch::image_too_large()));
}

// Takes the path as sent: the query is cut off but escapes are not decoded, so only the literal
// command name gets the image record.
WebResponse body_too_large(std::string_view path) {
    if (strip_query(path) == std::string("/invoke/") + std::string(kRawCommand)) return image_too_large();
    return text_response(413, "the request is too large");
}

Handler::Handler(dispatch::Dispatcher& dispatcher, const EmbeddedFiles& files, const PlatformServices& platform,
                 const Thumbnails& thumbnails, HostProfile profile)
    : dispatcher_(dispatcher), files_(files), platform_(platform), thumbnails_(thumbnails),
      profile_(std::move(profile)) {}

// call_once lets several threads ask at once: one builds the text and the others wait for it.
// Afterwards csp_ is not written again, which is why a reference to it can be handed out without a
// lock. If the build throws, the next call tries again.
const std::string& Handler::content_security_policy() const {
    std::call_once(csp_built_, [this] { csp_ = build_content_security_policy(profile_, files_.script_hashes()); });
    return csp_;
}

WebResponse Handler::serve_file(std::string_view raw_path, bool accept_br) const {
    // The query is cut before decoding, so an escaped %3F stays part of the file name instead of
    // starting a query.
    auto path = percent_decode(strip_query(raw_path));
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // The empty case must be settled before front() is called below, which is undefined on an
    // empty string.
    if (path.empty() || path == "/") path = "/index.html";
    if (path.front() != '/') path.insert(path.begin(), '/');

    // For "/work/12" the tries are /work/12, /work/12.html, /work/12/index.html and then
    // /index.html. "/gone.js" stops after the first and gets the 404.
    const StoredFile* file = files_.find(path);
    if (!file && !has_extension(path)) {
        // Routes of the page (/settings, /work/…) get the page; a missing asset never does.
        file = files_.find(path + ".html");
        if (!file) file = files_.find(path + "/index.html");
        if (!file) file = files_.find("/index.html");
    }
    WebResponse response;
    if (!file) {
        response = text_response(404, "not found");
        add_common(response, profile_);
        return response;
    }
    // The type comes from the file that was found, not from the address: "/settings" answered with
    // /index.html must be sent as HTML.
    const auto type = content_type_for(file->path);
    // The stored bytes go out unchanged only when both the client and the host allow it; otherwise
    // they are decoded here, and a decoding failure becomes a 500.
    if (accept_br && profile_.brotli_passthrough) {
        response.body.assign(reinterpret_cast<const char*>(file->data), file->stored_size);
        response.headers.emplace_back("Content-Encoding", "br");
        response.headers.emplace_back("Vary", "Accept-Encoding");
    } else {
        auto body = files_.decoded(*file);
        if (!body) {
            response = text_response(500, body.error());
            add_common(response, profile_);
            return response;
        }
        response.body = std::move(*body);
    }
    response.headers.emplace_back("Content-Type", std::string(type));
    if (file->path.ends_with(".html")) response.headers.emplace_back("Content-Security-Policy", content_security_policy());
    add_common(response, profile_);
    return response;
}

void Handler::thumb_async(std::string path, std::function<void(WebResponse)> done) {
    // Only the lookup of the folder happens here; files and decoding go to the blocking pool.
    auto place = thumbnails_.place();
    if (!place) {
        done(from_thumb(thumbnails_.unavailable()));
        return;
    }
    // The path is an owned string because the request it came from may be gone when the task runs.
    dispatcher_.blocking_pool().post(
        [this, folder = std::move(*place), path = std::move(path), done = std::move(done)]() mutable {
            WebResponse response;
            // An exception becomes a 500 here, so that done is still called and a caller blocked
            // in handle is released.
            try {
                response = from_thumb(thumbnails_.respond(folder, path));
            } catch (...) {
                response = from_thumb(Thumbnails::error_response(500));
            }
            done(std::move(response));
        });
}

void Handler::invoke_async(std::string name, WebRequest request, std::function<void(WebResponse)> done,
                           bool caller_waits) {
    const bool platform = name.starts_with(kPlatformPrefix);
    const bool raw = name == kRawCommand;
    // Read before the headers are moved into the raw payload.
    const auto type = media_type(request);

    if (platform && !is_granted(name)) {
        done(json_response(400, dispatch::json_text(not_allowed_text(name))));
        return;
    }
    dispatch::RequestPayload payload;
    if (raw && type != "application/json") {
        // Form posts must never reach a command: they are what another page can send without asking.
        if (type.empty() || type == "text/plain" || type == "application/x-www-form-urlencoded" ||
            type == "multipart/form-data") {
            done(text_response(415, "the image must be sent with its own content type"));
            return;
        }
        if (request.body.size() > kMaxBody) {
            done(image_too_large());
            return;
        }
        payload = dispatch::RawPayload{std::move(request.body), std::move(request.headers)};
    } else {
        if (type != "application/json") {
            done(text_response(415, "commands take a JSON object (Content-Type: application/json)"));
            return;
        }
        // Platform calls are kept out of this branch because their run step takes the payload as
        // parsed JSON with std::get, which throws if it holds text. An empty body also goes on to
        // the branch below and becomes an empty object.
        if (!platform && !request.body.empty() && dispatcher_.reads_text(name)) {
            // read by the command straight from the text, or parsed there when it does not read
            payload = dispatch::JsonText{std::move(request.body)};
        } else {
            nlohmann::json args = nlohmann::json::object();
            if (!request.body.empty()) {
                auto parsed = dispatch::parse_payload(request.body);
                if (!parsed) {
                    done(json_response(400, dispatch::json_text(parsed.error())));
                    return;
                }
                args = std::move(*parsed);
            }
            payload = std::move(args);
        }
    }

    // Only calls need the event thread; a task or pool work would pass through it just to be posted
    // to its pool, one more thread to wake on the way in.
    const auto* spec = platform ? nullptr : dispatch::find_command(name);
    // Platform calls have no spec and so count as not queued: they go through the event thread
    // when the host has one.
    const bool queued = spec && spec->runs != dispatch::Runs::Call;
    auto finish = std::make_shared<std::function<void(WebResponse)>>(std::move(done));
    // The name is copied here, and was looked up above, before the closure below moves it away.
    dispatch::Responder reply(name, [finish](dispatch::Reply r) {
        (*finish)(json_response(r.ok ? 200 : 400, std::move(r.json)));
    });
    // std::function needs a copyable closure, so the responder sits behind a shared pointer. The
    // closure moves its contents out and must run just once.
    auto run = [this, platform, caller_waits, name = std::move(name), payload = std::move(payload),
                reply = std::make_shared<dispatch::Responder>(std::move(reply))]() mutable {
        if (platform) {
            const auto& args = std::get<nlohmann::json>(payload);
            platform_.invoke(name, args, std::move(*reply));
            return;
        }
        if (caller_waits) dispatcher_.dispatch_here({std::move(name), std::move(payload), std::move(*reply)});
        else dispatcher_.dispatch({std::move(name), std::move(payload), std::move(*reply)});
    };
    if (profile_.on_event_thread && !queued) profile_.on_event_thread(std::move(run));
    else run();
}

void Handler::handle_async(WebRequest request, std::function<void(WebResponse)> done, bool caller_waits) {
    const auto path = strip_query(request.path);
    if (path.starts_with("/invoke/")) {
        if (request.method != "POST") {
            done(text_response(405, "commands are sent with POST"));
            return;
        }
        // Decoded into a string of its own before the request is moved, since path is a view into
        // request.path. The 8 skips "/invoke/".
        auto name = percent_decode(path.substr(8));
        invoke_async(std::move(name), std::move(request), std::move(done), caller_waits);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        done(text_response(405, "method not allowed"));
        return;
    }
    if (path.starts_with("/thumb/")) {
        // Skips the six characters of "/thumb" and keeps the slash after it: "/thumb/a/b" is
        // passed on as "/a/b", query included.
        thumb_async(std::string(request.path.substr(6)), std::move(done));
        return;
    }
    done(serve_file(request.path, accepts_brotli(request)));
}

namespace {

// The answer of a request handed to a worker. Most answer within tens of microseconds, so the
// waiter watches for a moment before it sleeps: a sleeping waiter costs a second thread wake-up.
class Handoff {
public:
    void put(WebResponse r) {
        bool wake = false;
        {
            // The response is stored before ready_ is set, and both happen under the lock. Either
            // take finds ready_ set when it gets the lock, or put finds sleeping_ set and wakes
            // it; no wake-up is lost in between.
            std::lock_guard lock(mutex_);
            response_ = std::move(r);
            ready_.store(true, std::memory_order_release);
            wake = sleeping_;
        }
        if (wake) woken_.notify_one();
    }

    WebResponse take() {
        const auto until = std::chrono::steady_clock::now() + kWatch;
        while (!ready_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        // Also taken when the watch saw the answer: it waits until put has left its locked part.
        // The predicate is then already true and wait returns at once.
        std::unique_lock lock(mutex_);
        sleeping_ = true;
        woken_.wait(lock, [&] { return ready_.load(std::memory_order_relaxed); });
        // Moves the answer out, so take may be called once per Handoff.
        return std::move(*response_);
    }

private:
    static constexpr auto kWatch = std::chrono::microseconds(100);
    std::mutex mutex_;
    std::condition_variable woken_;
    std::atomic<bool> ready_{false};
    bool sleeping_ = false; // under mutex_
    std::optional<WebResponse> response_;
};

} // namespace

WebResponse Handler::handle(WebRequest request) {
    // Shared with the callback because put may still be about to call notify_one when take has
    // returned and this function ends.
    auto handoff = std::make_shared<Handoff>();
    handle_async(std::move(request), [handoff](WebResponse r) { handoff->put(std::move(r)); }, true);
    return handoff->take();
}

} // namespace reelhaven::web
