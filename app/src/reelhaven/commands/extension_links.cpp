/*
 * Turns identifiers into linked ones by asking an extension, along two paths that meet in the
 * host's `call_links`. The command path answers with JSON or a logged error record; the bridge
 * path answers C++ callers with a Result and writes no log line here. The two also differ on a
 * turned-off extension: the command reads the setting at each call and answers an error, while the
 * bridge keeps the answer it was made with and gives back an empty list.
 */
#include "reelhaven/commands/extension_links.hpp"

#include "catalog_core/domain/json/writer.hpp"
#include "reelhaven/commands/extensions.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands::extension_commands {

namespace eh = extension_host;
using catalog_core::ExternalId;
using catalog_core::ImportedId;

namespace {

const shell::logging::Target log{"reelhaven_lib::extension_commands"};

// Tests only the set of disabled ids, so an id that was never installed counts as turned on and
// goes on to the host.
bool turned_off(shell::AppState& state, std::string_view id) {
    return state.settings().disabled_extensions.count(std::string(id)) > 0;
}

// Whatever is not Series becomes Movie, so a further catalog kind would need a case of its own
// here.
eh::ImportKind host_kind(catalog_core::ImportKind kind) {
    return kind == catalog_core::ImportKind::Series ? eh::ImportKind::Series : eh::ImportKind::Movie;
}

// Runs on the blocking pool: the extension call may wait on the network for its whole time limit.
eh::ExtResult<std::vector<eh::Link>> links_task(eh::ExtensionHost& host, const std::string& id,
                                                const eh::LinksRequest& request) {
    return host.call_links(id, request);
}

std::string links_json(const std::vector<eh::Link>& links) {
    catalog_core::json::TextWriter w;
    w.begin_array();
    for (const auto& l : links) {
        w.begin_object();
        w.key("provider");
        w.string(l.provider);
        w.key("value");
        w.string(l.value);
        // Written as null in each record, so the three keys are always present.
        w.key("label");
        w.null();
        w.end_object();
    }
    w.end_array();
    return w.take();
}

Outcome extension_links(AppState& state, const CommandContext& ctx) {
    const std::string& id = ctx.args().text("id");
    const bool series = ctx.args().flag("series");
    const auto ids = arg<std::vector<ExternalId>>(ctx, "ids");
    // Before anything else, even for an id that is not installed.
    if (turned_off(state, id)) {
        const std::string text = id + " is turned off";
        log.warn("extension call failed", {{"code", "extension.disabled"}, {"error", text}});
        return Outcome::error(dispatch::CommandError{"extension.disabled", text, {}});
    }
    eh::LinksRequest request;
    request.kind = series ? eh::ImportKind::Series : eh::ImportKind::Movie;
    for (const auto& e : ids) request.ids.push_back({e.provider, e.value});  // labels stay here
    // This shared pointer keeps the host alive through the blocking call.
    const std::shared_ptr<eh::ExtensionHost> host = state.extension_host();
    if (!host) throw std::logic_error("the application state has no extension host");
    auto links = links_task(*host, id, request);
    if (!links) return Outcome::error(log_call_failed(extension_error_code(links.error().kind), links.error()));
    return Outcome::json(links_json(*links));
}

} // namespace

catalog_core::Result<std::vector<ImportedId>> LinksBridge::bridge_links(catalog_core::ImportKind kind,
                                                                        const std::vector<ImportedId>& ids) const {
    // A missing host gives the same empty success as a bridge that is off, so the caller goes on
    // without links and sees no error.
    if (!enabled_ || !host_) return std::vector<ImportedId>{};
    eh::LinksRequest request;
    request.kind = host_kind(kind);
    for (const auto& i : ids) request.ids.push_back({i.provider, i.value});
    auto links = host_->call_links(kLinksExtension, request);
    // The host's error kind is dropped here: each failure becomes Source, and only the message
    // tells them apart.
    if (!links)
        return catalog_core::fail(catalog_core::CatalogError::with_text(catalog_core::ErrorKind::Source, links.error().message()));
    std::vector<ImportedId> out;
    out.reserve(links->size());
    for (auto& l : *links) out.push_back({std::move(l.provider), std::move(l.value)});
    return out;
}

std::shared_ptr<const LinksBridge> links_bridge(shell::AppState& state) {
    const bool enabled = !turned_off(state, kLinksExtension);
    return std::make_shared<const LinksBridge>(state.extension_host(), enabled);
}

void register_links_commands(dispatch::Dispatcher& d) {
    // Names the reader for the records that `extension_links` takes in its "ids" argument.
    d.register_record_check("ExternalId", record_reader<ExternalId>());
    add(d, "extension_links", extension_links);
}

} // namespace reelhaven::commands::extension_commands
