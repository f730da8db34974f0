/*
 * Takes a named request from the host, finds its table entry, picks the thread it runs on and
 * turns the result into one reply. Control goes from the dispatch entry points through invoke,
 * which moves the request out of the caller's hands, to run, which checks state, reads arguments,
 * calls the body and answers. Bodies, record checks and text readers share one shared mutex:
 * registration locks it exclusively, calls lock it shared. Refusals and exceptions from a body
 * become failure replies, and a request dropped on the way is answered by its responder's
 * destructor.
 */
#include "reelhaven/dispatch/dispatcher.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/memory.hpp"

namespace reelhaven::dispatch {

namespace {

const shell::logging::Target log{"reelhaven_lib::dispatch"};

// Rethrows the stored exception to get its type back, so the pointer must not be null; run passes
// the one it is just handling.
std::string exception_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown failure";
    }
}

// The record sent when a body ends abnormally instead of answering.
CommandError abnormal_end(const CommandSpec& spec, const std::string& what) {
    if (spec.runs == Runs::Pool) {
        // For pool work the family picks the code: Extension gives "extension.failed", every other
        // family "network". Calls and tasks skip this branch and get "internal" with the command's
        // name.
        if (spec.family == Family::Extension) return {"extension.failed", "extension failed: " + what, {}};
        return {"network", "network error: " + what, {}};
    }
    return {"internal", fmt::format("command {} failed: {}", spec.name, what), {}};
}

unsigned worker_count(unsigned wanted) {
    if (wanted > 0) return wanted;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, which also ends up as 4. With
    // nothing wanted, 2 cores give 4 threads and 12 give 12; a wanted 2 stays 2.
    return cores < 4 ? 4 : cores;
}

} // namespace

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // A request still waiting on this responder gets its failure before the sink is
        // overwritten, or its caller would never hear back.
        if (sink_) send({false, json_text(fmt::format("the command {} was replaced before it answered", command_))});
        command_ = std::move(other.command_);
        sink_ = std::move(other.sink_);
        // A moved-from std::function may still hold a target. Clearing it keeps the other
        // responder's destructor from sending a second answer.
        other.sink_ = nullptr;
    }
    return *this;
}

Responder::~Responder() {
    if (sink_) send({false, json_text(fmt::format("the command {} ended without an answer", command_))});
}

void Responder::send(Reply reply) {
    if (!sink_) return; // answered already: a second answer is dropped
    // The sink is taken out before it is called, so pending() is already false if the sink
    // re-enters or throws.
    auto sink = std::move(sink_);
    sink_ = nullptr;
    try {
        sink(std::move(reply));
    } catch (...) {
        // A host that cannot deliver (the page went away) must not take the worker with it.
    }
}

Outcome Outcome::value(const nlohmann::json& result) {
    // Invalid UTF-8 in a string would make a strict dump throw; with replace it becomes U+FFFD and
    // the reply still goes out. The -1 keeps the text on one line.
    return Outcome(true, result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Outcome Outcome::value(const nlohmann::ordered_json& result) {
    return Outcome(true, result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Outcome Outcome::error(std::string_view command, const catalog_core::CatalogError& error) {
    if (error.kind() == catalog_core::ErrorKind::Validation)
        log.info("validation failed", {{"command", command}, {"error", shell::logging::debug_of(error)}});
    else
        log.error("command failed", {{"command", command}, {"error", error.message()}});
    return Outcome(false, to_json(CommandError::from(error)));
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string not_registered_text(std::string_view command) {
    return fmt::format("state not managed for field `state` on command `{}`. You must call `.manage()` before "
                       "using this command",
                       command);
}

Dispatcher::Dispatcher(AppHandle& app, DispatcherOptions options)
    : app_(app), workers_(worker_count(options.workers), options.idle_spell),
      blocking_(options.blocking ? options.blocking : 16, options.idle_spell) {}

Dispatcher::~Dispatcher() { shutdown(); }

void Dispatcher::shutdown() {
    // The first call wins the exchange, so the destructor does nothing more after an explicit
    // shutdown. The flag is set before the pools stop, so that invoke refuses new work meanwhile.
    if (stopped_.exchange(true)) return;
    workers_.shutdown();
    blocking_.shutdown();
}

bool Dispatcher::register_body(std::string_view name, Body body) {
    const auto* spec = find_command(name);
    if (!spec) {
        log.error("no command to register a body for", {{"command", name}});
        return false;
    }
    std::unique_lock lock(bodies_mutex_);
    // keyed by the table's own name, which outlives the map
    bodies_[spec->name] = std::make_shared<const Body>(std::move(body));
    return true;
}

bool Dispatcher::has_body(std::string_view name) const {
    std::shared_lock lock(bodies_mutex_);
    return bodies_.find(name) != bodies_.end();
}

void Dispatcher::register_record_check(std::string name, RecordCheck check) {
    std::unique_lock lock(bodies_mutex_);
    // A plain check takes the place of an earlier reader of the same name, so its read must go
    // too. The erase comes first because the next line moves the name away.
    reads_.erase(name);
    checks_[std::move(name)] = std::move(check);
}

void Dispatcher::register_record_reader(std::string name, RecordRead read) {
    // The check holds its own copy of the reader, since the original is moved into reads_ below.
    // It runs the full read and keeps just the error.
    RecordCheck check = [read](const nlohmann::json& value) -> std::optional<std::string> {
        auto record = read(value);
        if (!record) return std::move(record).error();
        return std::nullopt;
    };
    std::unique_lock lock(bodies_mutex_);
    checks_[name] = std::move(check);
    reads_[std::move(name)] = std::move(read);
}

void Dispatcher::register_text_arguments(std::string_view command, TextArguments read) {
    const auto* spec = find_command(command);
    if (!spec) {
        log.error("no command to read arguments from text for", {{"command", command}});
        return;
    }
    std::unique_lock lock(bodies_mutex_);
    text_reads_[spec->name] = std::make_shared<const TextArguments>(std::move(read));
}

bool Dispatcher::reads_text(std::string_view command) const {
    std::shared_lock lock(bodies_mutex_);
    return text_reads_.find(command) != text_reads_.end();
}

// Returns a shared owner, so a body replaced during a call lives until that call ends, and no lock
// is held while it runs.
std::shared_ptr<const Body> Dispatcher::find_body(std::string_view name) const {
    std::shared_lock lock(bodies_mutex_);
    auto it = bodies_.find(name);
    return it == bodies_.end() ? nullptr : it->second;
}

bool Dispatcher::invoke(CommandRequest& request) { return invoke(request, false); }

void Dispatcher::run_task(const CommandSpec& spec, CommandRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    {
        // Moved into a local because the caller's object, such as the one the pool's task shares,
        // outlives this block.
        auto taken = std::move(request);
        run(spec, taken);
    } // the request and what it holds go before memory is given back
    if (std::chrono::steady_clock::now() - started >= shell::memory::kGiveBackAfter) shell::memory::give_back();
}

bool Dispatcher::invoke(CommandRequest& request, bool here) {
    const CommandSpec* spec = find_command(request.name);
    // Looked up before the stop check, so an unknown name is reported as not found even after
    // shutdown.
    if (!spec) return false;
    if (stopped_) {
        auto taken = std::move(request);
        taken.reply.reject(json_text("the application is shutting down"));
        return true;
    }
    if (spec->runs == Runs::Call) {
        auto taken = std::move(request);
        run(*spec, taken);
        return true;
    }
    // Pool commands go to the blocking pool even when the caller offers its own thread.
    if (here && spec->runs == Runs::Task) {
        run_task(*spec, request);
        return true;
    }
    // The request is move-only because of its responder; holding it by shared_ptr keeps the lambda
    // copyable, as std::function requires.
    auto& pool = spec->runs == Runs::Pool ? blocking_ : workers_;
    // The request moves into the task; the task reads the arguments when it runs.
    pool.post([this, spec, req = std::make_shared<CommandRequest>(std::move(request))]() mutable {
        run_task(*spec, *req);
    });
    return true;
}

void Dispatcher::dispatch(CommandRequest request) {
    // A false return means the request was not moved from, so its name and reply are still usable
    // here.
    if (!invoke(request, false)) request.reply.reject(json_text(not_found_text(request.name)));
}

void Dispatcher::dispatch_here(CommandRequest request) {
    if (!invoke(request, true)) request.reply.reject(json_text(not_found_text(request.name)));
}

void Dispatcher::run(const CommandSpec& spec, CommandRequest& request) {
    auto& reply = request.reply;
    // The handle needs no lookup; the state must have been registered by setup.
    if (spec.takes_state() && !app_.states().registered()) {
        reply.reject(json_text(not_registered_text(spec.name)));
        return;
    }
    Args args;
    bool read_from_text = false;
    if (const auto* text = std::get_if<JsonText>(&request.payload)) {
        std::shared_ptr<const TextArguments> reader;
        {
            std::shared_lock lock(bodies_mutex_);
            // Copies the pointer under the lock so that the reader itself runs without it.
            if (auto it = text_reads_.find(spec.name); it != text_reads_.end()) reader = it->second;
        }
        // A NUL byte makes the whole text malformed, which the parse below says.
        if (reader && *reader && text->text.find('\0') == std::string::npos) {
            // An empty result falls through to the ordinary read below, which produces the refusal
            // text.
            if (auto read = (*reader)(text->text)) {
                args = std::move(*read);
                read_from_text = true;
            }
        }
    }
    if (!read_from_text) {
        // Held during the whole read because the maps are passed by address. A record check or
        // reader must therefore not register anything on this dispatcher, as that would wait for
        // this same lock.
        std::shared_lock lock(bodies_mutex_);
        auto read = read_arguments(spec, request.payload, &checks_, &reads_);
        if (!read) {
            // Released before answering, since the sink is the host's code and may call back in.
            lock.unlock();
            reply.reject(json_text(read.error()));
            return;
        }
        args = std::move(*read);
    }
    // Looked up after the arguments, so a call with bad arguments gets that refusal even when no
    // body exists. A missing and an empty body are answered alike.
    const auto body = find_body(spec.name);
    if (!body || !*body) {
        reply.reject(to_json(CommandError{
            "command.unavailable", fmt::format("the command {} is not available in this build", spec.name), {}}));
        return;
    }
    const auto* raw = std::get_if<RawPayload>(&request.payload);
    // The context only refers to these locals and the request, so a body must not keep it, or
    // references from it, after returning.
    CommandContext context(spec, args, raw, app_);
    try {
        auto outcome = (*body)(context);
        reply.send(std::move(outcome).into_reply());
    } catch (...) {
        const auto what = exception_text(std::current_exception());
        log.error("command ended abnormally", {{"command", spec.name}, {"error", what}});
        // The reply is still pending here when the body threw, because send comes after the body
        // and swallows what the sink throws.
        reply.reject(to_json(abnormal_end(spec, what)));
    }
}

} // namespace reelhaven::dispatch
