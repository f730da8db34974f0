/*
 * Carries out the extension commands, writes extension state as JSON and prepares extension data
 * on detached threads. Successful commands that change settings, secrets or the installed set
 * answer with the whole list, read again after the change. The shared state is the `preparations`
 * table: an entry goes in before a thread starts and comes out when its run ends, and in between
 * install and uninstall refuse that id and a cancel is recorded in the entry. Secrets live in the
 * secret store and plain settings in the saved settings; each is kept first and then pushed to the
 * host.
 */
#include "reelhaven/commands/extensions.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/json/writer.hpp"
#include "catalog_core/text/unicode.hpp"
#include "extension_host/package.hpp"
#include "extension_host/prepare.hpp"
#include "reelhaven/commands/library_config.hpp"
#include "reelhaven/commands/settings.hpp"
#include "reelhaven/shell/extensions.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands::extension_commands {

namespace fs = std::filesystem;
namespace eh = extension_host;
using catalog_core::json::TextWriter;
using dispatch::CommandError;
using eh::SettingKind;

namespace {

const shell::logging::Target log{"reelhaven_lib::extension_commands"};

void optional_string(TextWriter& w, std::string_view key, const std::optional<std::string>& value) {
    w.key(key);
    if (value) w.string(*value);
    else w.null();
}

void string_member(TextWriter& w, std::string_view key, std::string_view value) {
    w.key(key);
    w.string(value);
}

void bool_member(TextWriter& w, std::string_view key, bool value) {
    w.key(key);
    w.boolean(value);
}

// An empty list is written as [], never as null.
void strings_member(TextWriter& w, std::string_view key, const std::vector<std::string>& values) {
    w.key(key);
    w.begin_array();
    for (const auto& v : values) w.string(v);
    w.end_array();
}

// Choice leaves the switch and takes the final return, which also gives a value outside the enum a
// word. With no default case, a compiler can still warn when a new kind is not handled.
std::string_view kind_word(SettingKind kind) {
    switch (kind) {
    case SettingKind::Folder: return "folder";
    case SettingKind::Secret: return "secret";
    case SettingKind::Choice: break;
    }
    return "choice";
}

void write_preparation(TextWriter& w, const eh::Status& status) {
    w.begin_object();
    bool_member(w, "ready", status.ready);
    w.key("items");
    // An unknown count is null, which keeps it apart from a count of zero.
    if (status.items) w.unsigned_integer(capped_items(*status.items));
    else w.null();
    w.key("preparedAt");
    if (status.prepared_at) w.integer(*status.prepared_at);
    else w.null();
    w.end_object();
}

// For callers that choose the code themselves, such as "extension.refused" or "secrets"; the
// overload below derives the code from the error's kind.
Outcome failed(std::string_view code, const ExtensionError& error) { return Outcome::error(log_call_failed(code, error)); }
Outcome failed(const ExtensionError& error) { return failed(extension_error_code(error.kind), error); }

Outcome list_answer(AppState& state) { return Outcome::json(list_extensions(state)); }

// A missing host is treated as a broken setup and thrown, not answered as a command error. The
// reference owns nothing: it is good only while the state keeps its host.
eh::ExtensionHost& host_of(AppState& state) {
    if (!state.extension_host()) throw std::logic_error("the application state has no extension host");
    return *state.extension_host();
}

// True from the moment `extension_prepare` enters the id until `preparation_thread` removes it.
// The lock is given back on return, so the answer holds for the moment of the call.
bool preparing(AppState& state, const std::string& id) {
    auto table = state.preparations.lock();
    return table->count(id) > 0;
}

CommandError busy(const std::string& id) {
    return log_call_failed("extension.busy", ExtensionError::failed(id + " is preparing its data"));
}

// The description of the extension when it has a secret setting with that key.
tl::expected<ExtensionInfo, CommandError> secret_setting(AppState& state, const std::string& id, const std::string& key) {
    // Callers use only the ids, keys and kinds from this description, so the language asked for
    // does not matter.
    for (auto& info : host_of(state).list("en")) {
        if (info.id != id) continue;
        for (const auto& s : info.settings)
            if (s.key == key && s.kind == SettingKind::Secret) return std::move(info);
        break;
    }
    // An unknown id, an unknown key and a key of a plain setting all end in this one error.
    return tl::unexpected(log_call_failed(
        "extension.unknown", ExtensionError::failed(id + " has no secret " + eh::quoted_form(key))));
}

// Reads all the extension's secrets from the store again and hands them over as one set. That
// serves after adding and after removing alike, but the store must be changed before this is
// called.
void push_secrets(AppState& state, const ExtensionInfo& info) {
    (void)host_of(state).set_secrets(info.id, shell::extensions::read_secrets(state.secrets(), info));
}

// ---- the bodies

Outcome extensions_list(AppState& state, const CommandContext&) { return list_answer(state); }

// Changes the saved setting and tells the host nothing; the setting takes effect where it is read,
// as in `list_sources`.
Outcome set_enabled(AppState& state, const CommandContext& ctx) {
    const std::string& id = ctx.args().text("id");
    const bool enabled = ctx.args().flag("enabled");
    auto saved = save_extension_enabled(state, enabled, id);
    if (!saved) return Outcome::error(std::move(saved).error());
    log.info("extension turned on or off", {{"id", id}, {"enabled", enabled}});
    return list_answer(state);
}

Outcome set_setting(AppState& state, const CommandContext& ctx) {
    const std::string& id = ctx.args().text("id");
    const std::string& key = ctx.args().text("key");
    const std::optional<std::string> value = ctx.args().optional_text("value");
    // Stays false for an unknown id, an unknown key and a secret, so all three are refused below.
    // Secrets must go through `secret_set`, which checks them and keeps them out of the plain
    // settings.
    bool accepted = false;
    for (const auto& info : host_of(state).list("en")) {
        if (info.id != id) continue;
        auto s = std::find_if(info.settings.begin(), info.settings.end(), [&](const auto& v) { return v.key == key; });
        if (s == info.settings.end() || s->kind == SettingKind::Secret) break;
        // A folder takes any text, and a missing value is accepted for both kinds. A choice must
        // equal one of its option values: with options "a" and "b", "c" is refused.
        accepted = s->kind != SettingKind::Choice || !value ||
                   std::any_of(s->options.begin(), s->options.end(), [&](const auto& o) { return o.value == *value; });
        break;
    }
    if (!accepted)
        return failed("extension.refused",
                      ExtensionError::failed(id + " has no setting " + eh::quoted_form(key) + " taking that value"));
    auto saved = save_extension_setting(state, id, key, value, catalog_core::SettingSecrecy::Plain);
    if (!saved) return Outcome::error(std::move(saved).error());
    // The host is given the extension's whole map, not the one changed value, so an id with
    // nothing saved gets an empty map.
    const auto it = saved->extension_settings.find(id);
    auto pushed = host_of(state).set_settings(id, it == saved->extension_settings.end() ? eh::TextMap{} : it->second);
    // The value is already saved by now; this error reports the host's side only.
    if (!pushed) return failed(pushed.error());
    return list_answer(state);
}

// Tries the new secret before keeping it: the extension checks it together with its other
// settings, and only then is it stored and pushed to the host. A refused value therefore leaves an
// earlier secret in place.
Outcome secret_set(AppState& state, const CommandContext& ctx) {
    const std::string& id = ctx.args().text("id");
    const std::string& key = ctx.args().text("key");
    // Trimmed before the test for emptiness, so a value of spaces alone is refused as an empty
    // secret.
    const std::string value(catalog_core::text::trim(ctx.args().text("value")));
    auto info = secret_setting(state, id, key);
    if (!info) return Outcome::error(std::move(info).error());
    if (value.empty()) return failed("extension.refused", ExtensionError::failed("an empty secret"));

    eh::CheckRequest request;
    {
        const auto settings = state.settings();
        if (auto it = settings.extension_settings.find(id); it != settings.extension_settings.end())
            request.settings = it->second;
    }
    // The order of these layers matters: plain settings, then the stored secrets, then the new
    // value. With "old" stored under the key and "new" given, the check sees "new"; the other way
    // round it would test the old secret again.
    for (auto& [k, v] : shell::extensions::read_secrets(state.secrets(), *info)) request.settings.insert_or_assign(k, v);
    request.settings.insert_or_assign(key, value);
    request.ui_language = ui_language(state);
    auto checked = host_of(state).call_check(id, request);
    if (!checked) {
        // A check that ends in Failed is answered as a refusal of the value, not as
        // "extension.failed". The other kinds keep their usual code.
        if (checked.error().kind == ExtensionErrorKind::Failed) return failed("extension.refused", checked.error());
        return failed(checked.error());
    }

    auto stored = shell::secrets::set(state.secrets(), shell::extensions::secret_account(id, key), value);
    if (!stored) return failed("secrets", ExtensionError::failed(stored.error().text()));
    push_secrets(state, *info);
    // Only the id and the key's name are logged, never the value.
    log.info("extension secret kept", {{"id", id}, {"key", key}});
    return list_answer(state);
}

Outcome remove_secret(AppState& state, const CommandContext& ctx) {
    const std::string& id = ctx.args().text("id");
    const std::string& key = ctx.args().text("key");
    auto info = secret_setting(state, id, key);
    if (!info) return Outcome::error(std::move(info).error());
    // Must come before the push, which reads the store again: that is how the host's set loses
    // this key. The extension is not asked to check anything here.
    auto removed = shell::secrets::remove(state.secrets(), shell::extensions::secret_account(id, key));
    if (!removed) return failed("secrets", ExtensionError::failed(removed.error().text()));
    push_secrets(state, *info);
    log.info("extension secret removed", {{"id", id}, {"key", key}});
    return list_answer(state);
}

Outcome extension_status(AppState& state, const CommandContext& ctx) {
    auto status = host_of(state).call_status(ctx.args().text("id"));
    if (!status) return failed(status.error());
    TextWriter w;
    write_preparation(w, *status);
    return Outcome::json(w.take());
}

Outcome extension_inspect(AppState& state, const CommandContext& ctx) {
    auto inspected = host_of(state).inspect_package(fs::path(ctx.args().text("path")), ui_language(state));
    if (!inspected) return failed(inspected.error());
    return Outcome::json(inspect_json(inspected->first, inspected->second));
}

Outcome extension_install(AppState& state, const CommandContext& ctx) {
    auto& host = host_of(state);
    // Read once: the busy test and the installation see the same package.
    auto contents = eh::package::read(fs::path(ctx.args().text("path")));
    if (!contents) return failed(contents.error());
    // Needed for the id alone, which the busy test below takes from the package and not from the
    // command's arguments.
    auto inspected = host.inspect_contents(*contents, "en");
    if (!inspected) return failed(inspected.error());
    const std::string id = inspected->first.id;
    if (preparing(state, id)) return Outcome::error(busy(id));
    auto installed = host.install_contents(*contents, ui_language(state));
    if (!installed) return failed(installed.error());
    // Secrets already stored under this id, as when a package replaces an earlier one, are handed
    // to the new installation.
    push_secrets(state, *installed);
    return list_answer(state);
}

Outcome extension_uninstall(AppState& state, const CommandContext& ctx) {
    const std::string& id = ctx.args().text("id");
    if (preparing(state, id)) return Outcome::error(busy(id));
    auto& host = host_of(state);
    // Taken before the uninstall, because the list no longer names the extension afterwards and
    // its secret keys would be unknown. It stays empty for an id that is not listed.
    std::optional<ExtensionInfo> info;
    for (auto& i : host.list("en"))
        if (i.id == id) info = std::move(i);
    auto removed = host.uninstall(id);
    // Leaving here keeps the secrets and settings of an extension that could not be removed.
    if (!removed) return failed(removed.error());
    // Its keys go with it: a package installed later under the same id must not find them.
    for (const auto& s : info ? info->settings : std::vector<eh::SettingView>{}) {
        if (s.kind != SettingKind::Secret) continue;
        // One failure is logged and the loop goes on: the extension is already gone, and the
        // remaining keys still have to be removed.
        if (auto gone = shell::secrets::remove(state.secrets(), shell::extensions::secret_account(id, s.key)); !gone)
            log.warn("secret not removed", {{"id", id}, {"key", s.key}, {"err", gone.error().text()}});
    }
    auto forgotten = forget_extension_settings(state, id);
    if (!forgotten) return Outcome::error(std::move(forgotten).error());
    return list_answer(state);
}

// ---- data preparation

struct PreparationRun {
    shell::JobThreads::Ticket ticket; // first, so given back last
    // Not owned, so the app handle must outlive the thread; the state below is held by a shared
    // pointer instead.
    const dispatch::AppHandle* app;
    std::shared_ptr<AppState> state;
    std::string id;
    eh::PrepareRequest request;
};

// Body of the preparation thread: runs the preparation, takes the id out of the table, logs, then
// sends the one "extension-finished" event. The entry goes before the event, so a page that reacts
// by starting again or asking for the list does not find this run still in the table.
void preparation_thread(const PreparationRun& run) {
    const auto started = std::chrono::steady_clock::now();
    // The gate holds a mutex and cannot be copied. Sharing it keeps the sink copyable and lets its
    // copies count against the same 250 ms.
    auto gate = std::make_shared<ProgressGate>();
    eh::ProgressSink sink = [app = run.app, id = run.id, gate](const eh::Progress& p) {
        if (gate->pass(p)) app->emit("extension-progress", progress_json(id, p));
    };
    const std::string id = run.id;
    auto outcome = eh::preparation::run(host_of(*run.state), id, run.request, std::move(sink),
                                        [&](const eh::CancelHandle& cancel) {
                                            auto table = run.state->preparations.lock();
                                            auto it = table->find(id);
                                            if (it == table->end()) return;
                                            // A cancel that came before this handle existed could
                                            // only set the flag, so it is passed on now. Saving
                                            // the handle under the same lock lets a later
                                            // `extension_cancel` reach the run directly; as that
                                            // command holds the lock too, no request falls between
                                            // the two.
                                            if (it->second.cancelled) cancel.cancel();
                                            it->second.cancel = cancel;
                                        });
    bool cancelled = false;
    {
        // Reading the flag and erasing the entry under one lock settles the race with
        // `extension_cancel`: a request either comes first and is seen here, or finds no entry and
        // does nothing.
        auto table = run.state->preparations.lock();
        if (auto it = table->find(id); it != table->end()) {
            cancelled = it->second.cancelled;
            table->erase(it);
        }
    }
    // Whole seconds, cut and not rounded: 2.9 s is logged as 2.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    if (outcome) {
        if (outcome->items)
            log.info("extension data prepared",
                     {{"id", id}, {"seconds", static_cast<std::int64_t>(seconds)}, {"items", *outcome->items}});
        else log.info("extension data prepared", {{"id", id}, {"seconds", static_cast<std::int64_t>(seconds)}});
    } else {
        // After a cancel, "error" says so in place of the code, while "err" keeps the host's own
        // message.
        log.warn("extension data not prepared",
                 {{"id", id},
                  {"err", outcome.error().message()},
                  {"error", cancelled ? std::string("cancelled") : std::string(extension_error_code(outcome.error().kind))}});
    }
    run.app->emit("extension-finished", finished_json(id, outcome, cancelled));
}

// Starts the preparation and returns at once with null; progress and result arrive as events. The
// entry in the table marks the id as taken, so each handled failure before the thread runs has to
// erase it.
Outcome extension_prepare(AppState& state, const CommandContext& ctx) {
    const std::string id = ctx.args().text("id");
    {
        // The look-up and the insertion share one lock, so two calls for the same id start one
        // thread. The second call answers null like the first.
        auto table = state.preparations.lock();
        if (table->count(id)) return Outcome::null();
        table->emplace(id, shell::RunningPreparation{});
    }
    auto options = library_config::import_config(state);
    if (!options) {
        // Left in the table, the id would count as preparing with no thread to clear it: install
        // and uninstall would refuse it and later calls here would do nothing.
        state.preparations.lock()->erase(id);
        return Outcome::error(std::move(options).error());
    }
    PreparationRun run{state.job_threads.take(), &ctx.app(), ctx.app().state<AppState>(), id,
                       eh::PrepareRequest{preparation_languages(*options), catalog_core::db::now_unix_millis(),
                                          ui_language(state)}};
    if (!run.state) throw std::logic_error("extension_prepare without the shell's state");
    log.info("extension data being prepared", {{"id", id}});
    try {
        std::thread([run = std::move(run)]() mutable {
            // Moved into a local so that the run ends with this body. Its members go in reverse
            // order, the state before the ticket.
            const PreparationRun own = std::move(run);
            preparation_thread(own);
        }).detach();
    } catch (const std::system_error&) {
        // std::thread throws system_error when no thread can be started. Nothing else would then
        // remove the entry.
        state.preparations.lock()->erase(id);
        throw std::runtime_error("failed to spawn thread");
    }
    return Outcome::null();
}

// Asks the run to stop and does not wait for it; the end is told by "extension-finished". An id
// that is not being prepared is no error and gives null.
Outcome extension_cancel(AppState& state, const CommandContext& ctx) {
    auto table = state.preparations.lock();
    auto it = table->find(ctx.args().text("id"));
    if (it == table->end()) return Outcome::null();
    // Set even when a handle is there: the thread reads it at the end to report "cancelled"
    // instead of an error code, and applies it itself if the handle comes later.
    it->second.cancelled = true;
    if (it->second.cancel) it->second.cancel->cancel();
    return Outcome::null();
}

} // namespace

// Several kinds can share a code: an extension that is not found and one that lacks the export are
// both "extension.unknown". The return after the switch covers values outside the enum.
std::string_view extension_error_code(ExtensionErrorKind kind) {
    switch (kind) {
    case ExtensionErrorKind::NotFound:
    case ExtensionErrorKind::NotProvided: return "extension.unknown";
    case ExtensionErrorKind::Unusable: return "extension.unavailable";
    case ExtensionErrorKind::Failed: return "extension.failed";
    case ExtensionErrorKind::Package: return "extension.package";
    case ExtensionErrorKind::BuiltIn: return "extension.built_in";
    }
    return "extension.failed";
}

CommandError log_call_failed(std::string_view code, const ExtensionError& error) {
    const std::string text = error.message();
    log.warn("extension call failed", {{"code", code}, {"error", text}});
    return CommandError{std::string(code), text, {}};
}

std::string ui_language(AppState& state) {
    return std::string(shell::extensions::language_code(state.settings().ui_language));
}

// Compares in 64 bits before narrowing: 5,000,000,000 becomes 4,294,967,295, where a plain cast
// would wrap to 705,032,704.
std::uint32_t capped_items(std::uint64_t items) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(items, std::numeric_limits<std::uint32_t>::max()));
}

// The caller must open and close the object around this call. That lets `list_extensions` put
// further members into the same object.
void write_info(TextWriter& w, const ExtensionInfo& info) {
    string_member(w, "id", info.id);
    string_member(w, "name", info.name);
    string_member(w, "version", info.version);
    string_member(w, "description", info.description);
    string_member(w, "notice", info.notice);
    strings_member(w, "hosts", info.hosts);
    bool_member(w, "builtIn", info.built_in);
    optional_string(w, "problem", info.problem);
    w.key("settings");
    w.begin_array();
    for (const auto& s : info.settings) {
        w.begin_object();
        string_member(w, "key", s.key);
        string_member(w, "kind", kind_word(s.kind));
        string_member(w, "label", s.label);
        string_member(w, "hint", s.hint);
        optional_string(w, "link", s.link);
        // A secret goes out as null even when one is set; the page learns from "isSet" whether it
        // has a value.
        optional_string(w, "value", s.kind == SettingKind::Secret ? std::nullopt : s.value);
        bool_member(w, "isSet", s.is_set);
        bool_member(w, "optional", s.optional);
        w.key("options");
        w.begin_array();
        for (const auto& o : s.options) {
            w.begin_object();
            string_member(w, "value", o.value);
            string_member(w, "label", o.label);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    bool_member(w, "storage", info.storage);
    bool_member(w, "prepares", info.prepares);
    w.key("source");
    if (!info.source) {
        w.null();
    } else {
        const auto& src = *info.source;
        w.begin_object();
        string_member(w, "name", src.name);
        string_member(w, "searchHint", src.search_hint);
        optional_string(w, "idPattern", src.id_pattern);
        optional_string(w, "linkPattern", src.link_pattern);
        optional_string(w, "seriesLinkPattern", src.series_link_pattern);
        w.key("providers");
        // Null when the extension names no providers. `list_sources` puts the extension's id in
        // their place, this record does not.
        if (src.providers) {
            w.begin_object();
            string_member(w, "movie", src.providers->movie);
            string_member(w, "series", src.providers->series);
            w.end_object();
        } else {
            w.null();
        }
        strings_member(w, "tracked", src.tracked);
        string_member(w, "attribution", src.attribution);
        optional_string(w, "attributionLink", src.attribution_link);
        w.end_object();
    }
    optional_string(w, "logo", info.logo);
}

std::string info_json(const ExtensionInfo& info) {
    TextWriter w;
    w.begin_object();
    write_info(w, info);
    w.end_object();
    return w.take();
}

std::string preparation_json(const eh::Status& status) {
    TextWriter w;
    write_preparation(w, status);
    return w.take();
}

std::string inspect_json(const ExtensionInfo& info, const std::optional<std::string>& replaces) {
    TextWriter w;
    w.begin_object();
    w.key("info");
    w.begin_object();
    write_info(w, info);
    w.end_object();
    optional_string(w, "replaces", replaces);
    w.end_object();
    return w.take();
}

std::string sources_json(const std::vector<SourceEntry>& sources) {
    TextWriter w;
    w.begin_array();
    for (const auto& s : sources) {
        w.begin_object();
        string_member(w, "id", s.id);
        string_member(w, "name", s.name);
        string_member(w, "searchHint", s.search_hint);
        optional_string(w, "idPattern", s.id_pattern);
        optional_string(w, "linkPattern", s.link_pattern);
        optional_string(w, "seriesLinkPattern", s.series_link_pattern);
        string_member(w, "movieProvider", s.movie_provider);
        string_member(w, "seriesProvider", s.series_provider);
        string_member(w, "attribution", s.attribution);
        optional_string(w, "attributionLink", s.attribution_link);
        optional_string(w, "logo", s.logo);
        // Derived from `needs`, so the two cannot disagree: needs "setting" gives false, no need
        // gives true with a null "needs".
        bool_member(w, "ready", !s.needs);
        optional_string(w, "needs", s.needs);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

std::string list_extensions(AppState& state) {
    const std::string language = ui_language(state);
    // Copies the running ids so that the table's lock is released before the host is asked for its
    // list.
    std::vector<std::string> running;
    {
        auto table = state.preparations.lock();
        for (const auto& [id, run] : *table) running.push_back(id);
    }
    // Taken once before the loop, so all rows are judged by the same settings.
    const auto settings = state.settings();
    TextWriter w;
    w.begin_array();
    for (const auto& info : host_of(state).list(language)) {
        w.begin_object();
        write_info(w, info);
        bool_member(w, "enabled", !settings.disabled_extensions.count(info.id));
        bool_member(w, "preparing", std::find(running.begin(), running.end(), info.id) != running.end());
        w.end_object();
    }
    w.end_array();
    return w.take();
}

// Builds one entry for each enabled extension that has a source part, including those not ready
// for use, whose `needs` names what is missing.
std::vector<SourceEntry> list_sources(AppState& state) {
    const std::string language = ui_language(state);
    const auto disabled = state.settings().disabled_extensions;
    auto& host = host_of(state);
    std::vector<SourceEntry> out;
    for (const auto& info : host.list(language)) {
        if (disabled.count(info.id) || !info.source) continue;
        const auto& src = *info.source;
        std::optional<std::string> needs;
        // Only a secret that is required and not set counts. Optional secrets and unset folders or
        // choices do not hold a source back.
        const bool key_missing = std::any_of(info.settings.begin(), info.settings.end(), [](const auto& s) {
            return s.kind == SettingKind::Secret && !s.is_set && !s.optional;
        });
        // A missing key comes first: the status is then not asked for, and the page is told of one
        // need at a time. An extension that lacks both shows "setting" until the key is there,
        // then "preparation".
        if (key_missing) {
            needs = "setting";
        } else if (info.prepares) {
            auto status = host.call_status(info.id);
            // A status call that fails counts as data not prepared and does not stop the list.
            if (!status || !status->ready) needs = "preparation";
        }
        // Without providers of its own, a source uses its extension id for both: id "abc" gives
        // "abc" for movies and for series.
        out.push_back(SourceEntry{info.id, src.name, src.search_hint, src.id_pattern, src.link_pattern,
                                  src.series_link_pattern, src.providers ? src.providers->movie : info.id,
                                  src.providers ? src.providers->series : info.id, src.attribution,
                                  src.attribution_link, info.logo, std::move(needs)});
    }
    return out;
}

// Starting a full second back lets the first report through, as 1000 ms is past the 250 ms limit.
// The clock is called here, so `clock_` must stay declared before `last_`.
ProgressGate::ProgressGate(Clock clock) : clock_(std::move(clock)), last_(clock_() - std::chrono::seconds(1)) {}

bool ProgressGate::pass(const eh::Progress& progress) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // With reports at 0, 100, 250 and 260 ms, the first and third pass and the second is dropped;
    // the fourth passes only if done equals total, which 0 of 0 also does.
    if (now - last_ < std::chrono::milliseconds(250) && progress.done != progress.total) return false;
    // Moved only by a report that passes. If dropped ones counted too, a steady stream faster than
    // 250 ms would be held back until its end.
    last_ = now;
    return true;
}

std::string progress_json(std::string_view id, const eh::Progress& progress) {
    TextWriter w;
    w.begin_object();
    string_member(w, "id", id);
    w.key("done");
    w.unsigned_integer(progress.done);
    w.key("total");
    w.unsigned_integer(progress.total);
    string_member(w, "step", progress.step);
    w.end_object();
    return w.take();
}

// Success wins over the flag: a run that finished despite a cancel request carries its status,
// with null error and message. A cancelled failure has the error "cancelled" and no message; other
// failures have a code and a text.
std::string finished_json(std::string_view id, const eh::ExtResult<eh::Status>& outcome, bool cancelled) {
    TextWriter w;
    w.begin_object();
    string_member(w, "id", id);
    w.key("status");
    if (outcome) write_preparation(w, *outcome);
    else w.null();
    w.key("error");
    if (outcome) w.null();
    else w.string(cancelled ? std::string_view("cancelled") : extension_error_code(outcome.error().kind));
    w.key("message");
    if (outcome || cancelled) {
        w.null();
    } else {
        const auto& e = outcome.error();
        // These two kinds send the error's own text; the others send `message()`, the form used in
        // the log.
        const bool bare = e.kind == ExtensionErrorKind::Unusable || e.kind == ExtensionErrorKind::Failed;
        w.string(bare ? e.text : e.message());
    }
    w.end_object();
    return w.take();
}

// Keeps the first place of each tag and compares whole strings. Language "en-US" with the pairs
// en/US and fr/FR gives "en-US", "fr-FR"; a bare "en" would stay beside "en-US".
std::vector<std::string> preparation_languages(const SourceOptions& options) {
    std::vector<std::string> out{options.language};
    for (const auto& [language, region] : options.title_languages) {
        std::string tag = language + "-" + region;
        if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    }
    return out;
}

// The strings are the names the commands are called by, and some differ from their functions, as
// "extension_secret_remove" does from `remove_secret`.
void register_extension_commands(dispatch::Dispatcher& d) {
    add(d, "extensions_list", extensions_list);
    add(d, "set_extension_enabled", set_enabled);
    add(d, "set_extension_setting", set_setting);
    add(d, "extension_secret_set", secret_set);
    add(d, "extension_secret_remove", remove_secret);
    add(d, "extension_status", extension_status);
    add(d, "extension_inspect", extension_inspect);
    add(d, "extension_install", extension_install);
    add(d, "extension_uninstall", extension_uninstall);
    add(d, "extension_prepare", extension_prepare);
    add(d, "extension_cancel", extension_cancel);
}

} // namespace reelhaven::commands::extension_commands
