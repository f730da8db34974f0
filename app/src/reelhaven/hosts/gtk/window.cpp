/*
 * Puts a web view in a GTK window and joins it to the shared request handler. A load on the app or
 * thumb scheme enters a static callback, is checked for the view it came from and, for app, its
 * origin, then goes to the handler; the answer returns through finisher() to finish(). Events and
 * drag records travel the other way, as script calls into the page. The callbacks share one Impl
 * by raw pointer, whose view and window turn null on destruction, so later tasks must test them.
 * create() comes before run(), while close() and restart() post their work to the main thread.
 */
#include "reelhaven/hosts/gtk/window.hpp"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "reelhaven/hosts/gtk/clipboard.hpp"
#include "reelhaven/hosts/gtk/dialogs.hpp"
#include "reelhaven/hosts/gtk/drag.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::hosts::gtk {

namespace {

const shell::logging::Target log{"reelhaven_lib::window"};

using Task = std::function<void()>;

// Reads a request body asynchronously (the main loop keeps running), never holding more than the cap.
struct BodyReader {
    GInputStream* stream;
    std::string body;
    std::function<void(std::optional<std::string>)> done; // none: past the cap

    // The reader owns itself and a reference to the stream. finish() gives up both, so each read
    // must lead either to next() or to finish(), and nothing may touch the reader after finish().
    static void start(GInputStream* stream, std::function<void(std::optional<std::string>)> done) {
        auto* reader = new BodyReader{stream, {}, std::move(done)};
        reader->next();
    }
    void next() {
        // The next read is asked for only after the last chunk is stored, so chunks stay in order.
        // A body of 150000 bytes takes at least three reads of up to 65536 bytes, then an empty
        // one that ends it.
        g_input_stream_read_bytes_async(stream, 65536, G_PRIORITY_DEFAULT, nullptr, &BodyReader::on_read, this);
    }
    static void on_read(GObject*, GAsyncResult* result, gpointer data) {
        auto* reader = static_cast<BodyReader*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(reader->stream, result, &error);
        if (error) g_error_free(error);
        const gsize n = bytes ? g_bytes_get_size(bytes) : 0;
        if (n == 0) {
            if (bytes) g_bytes_unref(bytes);
            reader->finish(std::move(reader->body));
            return;
        }
        // Tested before the append, so the stored body never passes the cap; a body of exactly
        // kMaxBody bytes is still accepted.
        if (reader->body.size() + n > web::kMaxBody) {
            g_bytes_unref(bytes);
            reader->finish(std::nullopt);
            return;
        }
        reader->body.append(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), n);
        g_bytes_unref(bytes);
        reader->next();
    }
    void finish(std::optional<std::string> result) {
        // Moved out first because `delete this` destroys the members. The result is a parameter
        // held by value, so it survives as well.
        auto callback = std::move(done);
        g_object_unref(stream);
        delete this;
        callback(std::move(result));
    }
};

// Builds WebKit's reply from the handler's answer. A file answer is read whole into memory at this
// point, and if that fails a 500 replaces the given status, headers and body together.
void finish(WebKitURISchemeRequest* request, const web::WebResponse& given) {
    web::WebResponse response = given;
    if (response.file) {
        auto read = catalog_core::files::read_up_to(response.file->file.get(), {}, response.file->size);
        if (!read) response = web::text_response(500, "could not read the image");
        else response.body = std::move(*read);
    }
    // g_bytes_new copies the body, and the stream and the reply take their own references. The
    // unrefs at the end therefore drop only this function's share, and the local response may go
    // at return.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(in, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    // Setting the headers replaces the content type, so it goes into the header set as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (auto type = response.header("Content-Type")) webkit_uri_scheme_response_set_content_type(reply, std::string(*type).c_str());
    // This call takes ownership of the header set, which is why it is not freed below.
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(in);
    g_bytes_unref(bytes);
}

// Hands the answer back to the main thread, where WebKit must receive it.
std::function<void(web::WebResponse)> finisher(WebKitURISchemeRequest* request) {
    // The request has to live until it is answered, long after the scheme callback has returned.
    // The reference sits in a shared_ptr because a std::function needs captures it can copy; the
    // last copy to go releases the request.
    auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    auto owner = std::shared_ptr<WebKitURISchemeRequest>(held, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    return [owner](web::WebResponse response) {
        on_main_thread([owner, response = std::move(response)] { finish(owner.get(), response); });
    };
}

// Appends instead of replacing, so a repeated header stays as separate entries in the order
// received.
void collect_header(const char* name, const char* value, gpointer data) {
    static_cast<web::Headers*>(data)->emplace_back(name, value);
}

} // namespace

bool admits_origin(std::optional<std::string_view> origin) { return !origin || *origin == kOrigin; }

void on_main_thread(std::function<void()> fn) {
    // The task is freed by the destroy function, which GLib also calls when the source is dropped
    // without having run.
    auto* task = new Task(std::move(fn));
    // While the main loop runs, its thread owns the default context: a call from that thread runs
    // fn before returning, a call from another thread queues it. Callers must be right in both
    // cases.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<Task*>(data); });
}

// Its address is the user data of the signal handlers and scheme callbacks, so it has to stay at
// one place on the heap for as long as they can fire.
struct Window::Impl {
    Window* owner = nullptr;
    Parts parts;
    Options options;
    std::unique_ptr<web::Handler> handler;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWidget* window = nullptr;
    // Owned by window once added to it as a child, so on_destroy clears both pointers together.
    WebKitWebView* view = nullptr;
    std::unique_ptr<DragReporter> drag;
    std::unique_ptr<Dialogs> dialogs;
    ClipboardImage clipboard;
    // Set by close() before it destroys the window; from then on on_delete lets a close through
    // without asking the guard.
    std::atomic<bool> closing{false};

    Impl(Parts p, Options o) : parts(p), options(std::move(o)) {}

    bool from_our_view(WebKitURISchemeRequest* request) const {
        return webkit_uri_scheme_request_get_web_view(request) == view;
    }

    static void on_app(WebKitURISchemeRequest* request, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        if (!impl->from_our_view(request)) {
            finish(request, web::text_response(403, "not from the app's page"));
            return;
        }
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        // app://main/<path>: the host must be the app's own.
        const std::string prefix = std::string(kOrigin);
        if (uri.compare(0, prefix.size(), prefix) != 0 || (uri.size() > prefix.size() && uri[prefix.size()] != '/')) {
            finish(request, web::text_response(404, "not found"));
            return;
        }
        web::WebRequest req;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        req.method = method ? method : "GET";
        req.path = uri.size() > prefix.size() ? uri.substr(prefix.size()) : "/";
        if (auto* headers = webkit_uri_scheme_request_get_http_headers(request))
            soup_message_headers_foreach(headers, collect_header, &req.headers);
        // Checked before the body is read, so a refused POST is answered without buffering what it
        // sent.
        if (!admits_origin(req.header("Origin"))) {
            finish(request, web::text_response(403, "foreign origin"));
            return;
        }
        // Only a POST has its body read; other methods go straight to the handler. The stream
        // comes with a reference that this code must release, which BodyReader does.
        GInputStream* body = req.method == "POST" ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
        if (!body) {
            impl->handler->handle_async(std::move(req), finisher(request));
            return;
        }
        // Made before the read starts, so the request stays referenced while the body arrives over
        // several turns of the main loop.
        auto done = finisher(request);
        BodyReader::start(body, [impl, req = std::move(req), done](std::optional<std::string> read) mutable {
            if (!read) {
                done(web::body_too_large(req.path));
                return;
            }
            req.body = std::move(*read);
            impl->handler->handle_async(std::move(req), done);
        });
    }

    static void on_thumb(WebKitURISchemeRequest* request, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        if (!impl->from_our_view(request)) {
            finish(request, web::text_response(403, "not from the app's page"));
            return;
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        impl->handler->thumb_async(path && *path ? path : "/", finisher(request));
    }

    // Only the app's own pages: no navigation elsewhere, no new windows.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        // TRUE tells WebKit that the decision was made here. FALSE leaves it to the default
        // handling, which is what the app's own pages and response decisions get.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            auto* uri_request = webkit_navigation_action_get_request(action);
            const std::string uri = webkit_uri_request_get_uri(uri_request);
            const std::string own = std::string(kOrigin) + "/";
            if (uri.compare(0, own.size(), own) != 0) {
                // A URI can be very long, as data: ones are, so the log gets at most its first 200
                // bytes.
                log.warn("navigation refused", {{"uri", uri.substr(0, 200)}});
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    }

    // Returning no view refuses the new window, a second stop behind the policy decision above.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) {
        // TRUE suppresses the menu. It is left in place with the developer tools on because it
        // holds the entry that opens the inspector.
        return static_cast<Impl*>(self)->options.devtools ? FALSE : TRUE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        // TRUE keeps the window; FALSE lets GTK destroy it, which leads to on_destroy. A close
        // already decided must not be held back by asking the guard again.
        if (impl->closing) return FALSE;
        if (impl->owner->close_guard_ && impl->owner->close_guard_()) return TRUE; // held for a last sync
        return FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        // The listener goes first so that no new events come in. Tasks already queued then find
        // the pointers null and do nothing, and quitting the loop lets run() return.
        impl->parts.events.set_listener(nullptr);
        impl->window = nullptr;
        impl->view = nullptr;
        gtk_main_quit();
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        log.error("the page's process ended", {{"reason", static_cast<int>(reason)}});
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "Reelhaven");
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                             // The driver gets the window's existing view instead of a new one.
                             // WebKit expects such a view to have been built with
                             // is-controlled-by-automation set, as create() does in this mode.
                             return static_cast<Impl*>(data)->view;
                         }),
                         impl);
    }

    void emit_to_page(const web::Event& event) {
        // The event is copied because the caller may be on another thread and the task may run
        // after it has moved on. view is tested inside the task, since the window can be destroyed
        // in between.
        on_main_thread([this, event] {
            if (!view) return;
            GVariantDict args;
            g_variant_dict_init(&args, nullptr);
            // Name and payload go in as function arguments and are not spliced into the script, so
            // quotes and line breaks need no escaping. The page receives the payload as a string.
            // An event sent before the page has installed its function is dropped by the script's
            // own test.
            g_variant_dict_insert(&args, "name", "s", event.name.c_str());
            g_variant_dict_insert(&args, "payload", "s", event.payload.c_str());
            webkit_web_view_call_async_javascript_function(
                view, "if (window.__reelhavenEvent) window.__reelhavenEvent(name, payload);", -1,
                g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }

    // Unlike emit_to_page this uses the view directly on the calling thread, so the caller must
    // already be on the main one.
    void send_drag(const std::string& record) {
        if (!view) return;
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "record", "s", record.c_str());
        webkit_web_view_call_async_javascript_function(
            view, "if (window.__reelhavenDrag) window.__reelhavenDrag(record);", -1, g_variant_dict_end(&args),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

// Parts holds references only, so the objects behind them must outlive the window.
Window::Window(Parts parts, Options options) : impl_(std::make_unique<Impl>(parts, std::move(options))) {
    impl_->owner = this;
}

Window::~Window() {
    impl_->parts.events.set_listener(nullptr);
    // Already null when the window was closed earlier. Otherwise it is destroyed here, while impl_
    // still exists, because on_destroy writes to it.
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

tl::expected<std::unique_ptr<Window>, std::string> Window::create(Parts parts, Options options) {
    std::unique_ptr<Window> self(new Window(parts, std::move(options)));
    // Moving the unique_ptr out at the end leaves the Impl where it is, so the callbacks below may
    // keep &impl after create() returns.
    auto& impl = *self->impl_;

    web::HostProfile profile;
    profile.origin = std::string(kOrigin);
    profile.image_sources = {"thumb:"};
    profile.allow_origin_header = true;
    impl.handler = std::make_unique<web::Handler>(parts.dispatcher, parts.files, parts.platform, parts.thumbnails,
                                                  std::move(profile));

    auto* data_manager = webkit_website_data_manager_new("base-data-directory", impl.options.data_dir.c_str(),
                                                         "base-cache-directory", impl.options.cache_dir.c_str(),
                                                         nullptr);
    impl.context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // Has to be set before the context starts its first web process, so it comes ahead of the
    // view.
    if (impl.options.sandbox) webkit_web_context_set_sandbox_enabled(impl.context, TRUE);
    // This model keeps the least in memory. The pages come from the handler in this process, so
    // loading them again needs no network.
    webkit_web_context_set_cache_model(impl.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Every scheme is registered before the first load.
    webkit_web_context_register_uri_scheme(impl.context, "app", &Impl::on_app, &impl, nullptr);
    webkit_web_context_register_uri_scheme(impl.context, "thumb", &Impl::on_thumb, &impl, nullptr);
    auto* security = webkit_web_context_get_security_manager(impl.context);
    for (const char* scheme : {"app", "thumb"}) {
        // Secure makes WebKit treat the page as a secure context; CORS-enabled lets a page of one
        // scheme request the other under the usual CORS rules.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    if (impl.options.automation) {
        webkit_web_context_set_automation_allowed(impl.context, TRUE);
        g_signal_connect(impl.context, "automation-started", G_CALLBACK(&Impl::on_automation_started), &impl);
    }

    impl.content = webkit_user_content_manager_new();
    auto* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", impl.options.devtools ? TRUE : FALSE,
                 "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "allow-modal-dialogs", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", FALSE,
                 "enable-javascript", TRUE, nullptr);
    // Built with g_object_new because the context, the content manager and the automation flag can
    // be set only at construction. The new view has a floating reference, which the window takes
    // over when the view is added to it.
    impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
                                             impl.content, "settings", settings, "is-controlled-by-automation",
                                             impl.options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(impl.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &impl);
    g_signal_connect(impl.view, "create", G_CALLBACK(&Impl::on_create), &impl);
    g_signal_connect(impl.view, "context-menu", G_CALLBACK(&Impl::on_context_menu), &impl);
    g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), &impl);

    impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl.window), "Reelhaven");
    gtk_window_set_default_size(GTK_WINDOW(impl.window), kWidth, kHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(impl.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_set_size_request(GTK_WIDGET(impl.view), kMinWidth, kMinHeight);
    gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));
    g_signal_connect(impl.window, "delete-event", G_CALLBACK(&Impl::on_delete), &impl);
    g_signal_connect(impl.window, "destroy", G_CALLBACK(&Impl::on_destroy), &impl);

    impl.drag = std::make_unique<DragReporter>(GTK_WIDGET(impl.view),
                                               [&impl](const std::string& record) { impl.send_drag(record); });
    impl.dialogs = std::make_unique<Dialogs>(GTK_WINDOW(impl.window));
    impl.dialogs->offer(parts.platform);
    impl.clipboard.offer(parts.platform);
    parts.platform.offer("plugin:app|version", [version = impl.options.version](const nlohmann::json&,
                                                                                   dispatch::Responder reply) {
        reply.resolve(dispatch::json_text(version));
    });
    parts.platform.offer("plugin:window|set_theme", [](const nlohmann::json& args, dispatch::Responder reply) {
        const auto value = args.value("value", std::string());
        // Any other value is rejected before the GTK settings are touched.
        if (value != "dark" && value != "light") {
            reply.reject(dispatch::json_text("invalid args `value` for command `set_theme`: expected `dark` or `light`"));
            return;
        }
        // These settings are shared by the whole program on its screen, so GTK's own dialogs
        // change along with the page.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", value == "dark", nullptr);
        reply.resolve("null");
    });
    Window* window = self.get();
    parts.platform.offer("plugin:process|restart", [window](const nlohmann::json&, dispatch::Responder reply) {
        // Answered first, because restart() may end by destroying the view that the answer is
        // meant for.
        reply.resolve("null");
        window->restart();
    });
    // Set once the view exists and before the load starts, so an event never meets a half-built
    // window.
    parts.events.set_listener([&impl](const web::Event& e) { impl.emit_to_page(e); });

    webkit_web_view_load_uri(impl.view, "app://main/index.html");
    gtk_widget_show_all(impl.window);
    return self;
}

void Window::run() {
    // If the window is already gone, its destroy handler has run and nothing would be left to end
    // gtk_main, so the loop is not entered.
    if (impl_->window) gtk_main();
}

void Window::close() {
    // A second close finds window null and does nothing. gtk_widget_destroy sends no delete-event,
    // which is how the guard is passed by.
    on_main_thread([impl = impl_.get()] {
        impl->closing = true;
        if (impl->window) gtk_widget_destroy(impl->window);
    });
}

void Window::restart() {
    on_main_thread([this] {
        std::string exe = impl_->options.restart_program.string();
        if (exe.empty()) {
            char self[4096];
            // readlink adds no terminating zero, so the path is taken by its returned length. This
            // fallback serves only when no restart program was given.
            const auto n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0) {
                log.error("restart failed: the program's own path is unknown");
                return;
            }
            exe.assign(self, static_cast<std::size_t>(n));
        }
        // The first argument is replaced by the program being started and the rest are kept:
        // {"old", "--x"} with exe "/new" gives {"/new", "--x"}.
        std::vector<std::string> args{exe};
        for (std::size_t i = 1; i < impl_->options.arguments.size(); ++i) args.push_back(impl_->options.arguments[i]);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must be complete before this loop; a
        // later push_back could move the strings. The null at the end is required by the spawn
        // call.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        // Working directory and environment are inherited. On failure the function returns before
        // close(), so the user keeps the running window.
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr,
                           &error)) {
            log.error("restart failed", {{"error", error ? error->message : "unknown"}});
            if (error) g_error_free(error);
            return;
        }
        // Already on the main thread, so the window is destroyed within this call, without asking
        // the guard.
        close();
    });
}

} // namespace reelhaven::hosts::gtk
