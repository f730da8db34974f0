#pragma once
// The command dispatcher: matches a name against the command table, reads the arguments, runs the
// body as a call, a task or pool work, and sends exactly one reply. Bodies are registered by name.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "catalog_core/error.hpp"
#include "reelhaven/dispatch/app_handle.hpp"
#include "reelhaven/dispatch/arguments.hpp"
#include "reelhaven/dispatch/command_error.hpp"
#include "reelhaven/dispatch/command_table.hpp"
#include "reelhaven/dispatch/pool.hpp"

namespace reelhaven::dispatch {

// One answer: a JSON result, or a JSON failure (a text or the error record).
struct Reply {
    bool ok = false;
    std::string json;
};

// One-shot reply channel. Whatever path a request takes, it answers once: a responder dropped
// without an answer sends a failure text itself.
class Responder {
public:
    using Sink = std::function<void(Reply)>;

    Responder() = default;
    Responder(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}
    Responder(Responder&& other) noexcept { *this = std::move(other); }
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void send(Reply reply);
    void resolve(std::string json) { send({true, std::move(json)}); }
    void reject(std::string json) { send({false, std::move(json)}); }
    bool pending() const { return static_cast<bool>(sink_); }

private:
    std::string command_;
    Sink sink_;
};

struct CommandRequest {
    std::string name;
    RequestPayload payload = nlohmann::json::object();
    Responder reply;
};

// What a body answers.
class Outcome {
public:
    static Outcome value(const nlohmann::json& result);
    static Outcome value(const nlohmann::ordered_json& result);
    // Already written JSON text.
    static Outcome json(std::string text) { return Outcome(true, std::move(text)); }
    static Outcome null() { return Outcome(true, "null"); }
    // The error record; validation failures are logged at info, the rest at error.
    static Outcome error(std::string_view command, const catalog_core::CatalogError& error);
    static Outcome error(const CommandError& error) { return Outcome(false, to_json(error)); }
    // A failure sent as a text, like the dispatcher's own.
    static Outcome text(std::string_view message) { return Outcome(false, json_text(message)); }

    bool ok() const { return ok_; }
    const std::string& body() const { return body_; }
    Reply into_reply() && { return {ok_, std::move(body_)}; }

private:
    Outcome(bool ok, std::string body) : ok_(ok), body_(std::move(body)) {}
    bool ok_;
    std::string body_;
};

class CommandContext {
public:
    CommandContext(const CommandSpec& spec, const Args& args, const RawPayload* raw, AppHandle& app)
        : spec_(spec), args_(args), raw_(raw), app_(app) {}

    const CommandSpec& spec() const { return spec_; }
    const Args& args() const { return args_; }
    // The raw body and headers; only "import_artwork_bytes" receives one.
    const RawPayload* raw() const { return raw_; }
    AppHandle& app() const { return app_; }
    template <class T>
    std::shared_ptr<T> state() const {
        return app_.state<T>();
    }

private:
    const CommandSpec& spec_;
    const Args& args_;
    const RawPayload* raw_;
    AppHandle& app_;
};

using Body = std::function<Outcome(CommandContext&)>;

struct DispatcherOptions {
    unsigned workers = 0;  // 0: one per core, at least 4
    unsigned blocking = 16;
    // How long a pool thread with nothing to do stays before it leaves.
    std::chrono::milliseconds idle_spell = Pool::kIdleSpell;
};

class Dispatcher {
public:
    explicit Dispatcher(AppHandle& app, DispatcherOptions options = {});
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // False when no command of that name exists (a body for a name outside the table is a fault).
    // Register before serving requests or at any later time; a newer body replaces an older one.
    bool register_body(std::string_view name, Body body);
    bool has_body(std::string_view name) const;
    void register_record_check(std::string name, RecordCheck check);
    // A check whose record is kept for the body (Args::kept); it checks the record in lists too.
    void register_record_reader(std::string name, RecordRead read);
    // Reads a command's arguments straight from the text of the call, skipping the parsed form:
    // nothing when the text does not read, which is then parsed and read as usual, so that every
    // refusal stays what it was. The host leaves such a call's text unparsed (reads_text).
    using TextArguments = std::function<std::optional<Args>(std::string_view text)>;
    void register_text_arguments(std::string_view command, TextArguments read);
    bool reads_text(std::string_view command) const;

    // True for a known name, once the command has replied (call) or started (task, pool); the
    // request has then been taken. False for an unknown name: the request is left untouched and
    // unanswered, for the host to answer.
    bool invoke(CommandRequest& request);
    // invoke, and the host's answer "Command <name> not found" for an unknown name.
    void dispatch(CommandRequest request);
    // dispatch for a caller that waits for the answer on a thread of its own: a task runs on that
    // thread instead of waking one of the pool's and then the caller again.
    void dispatch_here(CommandRequest request);

    AppHandle& app() { return app_; }
    // The pool for blocking work, also used by the "thumb" addresses.
    Pool& blocking_pool() { return blocking_; }
    // The pool tasks run on.
    Pool& task_pool() { return workers_; }
    // Waits for running tasks and stops the pools; later requests get a failure text.
    void shutdown();

private:
    bool invoke(CommandRequest& request, bool here);
    void run(const CommandSpec& spec, CommandRequest& request);
    // A task's run, on whichever thread it runs.
    void run_task(const CommandSpec& spec, CommandRequest& request);
    std::shared_ptr<const Body> find_body(std::string_view name) const;

    AppHandle& app_;
    mutable std::shared_mutex bodies_mutex_;
    // Shared, so that a call takes its body without copying what the body holds.
    std::unordered_map<std::string_view, std::shared_ptr<const Body>> bodies_;
    RecordChecks checks_;
    RecordReads reads_;
    std::map<std::string_view, std::shared_ptr<const TextArguments>, std::less<>> text_reads_;
    Pool workers_;
    Pool blocking_;
    std::atomic<bool> stopped_{false};
};

std::string not_found_text(std::string_view name);
std::string not_registered_text(std::string_view command);

} // namespace reelhaven::dispatch
