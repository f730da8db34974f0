#pragma once
// The two doors to an extension's `links` export: the command `extension_links`, which names the
// extension, and the links bridge that carries identifiers from one metadata source to the next,
// always through the built-in "wikidata".
#include <memory>
#include <vector>

#include "catalog_core/domain/source/imported_work.hpp"
#include "catalog_core/error.hpp"
#include "extension_host/host.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/state.hpp"

namespace reelhaven::commands::extension_commands {

inline constexpr std::string_view kLinksExtension = "wikidata";

// Whether "wikidata" was turned on is read once, when the bridge is made: turning it on or off
// later does not change a fetch already under way. Holds the host alive while it exists.
class LinksBridge {
public:
    LinksBridge(std::shared_ptr<extension_host::ExtensionHost> host, bool enabled)
        : host_(std::move(host)), enabled_(enabled) {}
    bool enabled() const { return enabled_; }
    // Blocks for the whole extension call; a failure is "source.failed" with the host's text.
    catalog_core::Result<std::vector<catalog_core::ImportedId>> bridge_links(
        catalog_core::ImportKind kind, const std::vector<catalog_core::ImportedId>& ids) const;

private:
    std::shared_ptr<extension_host::ExtensionHost> host_;
    bool enabled_;
};

// A poisoned settings lock ends the operation, as every reader of the settings does.
std::shared_ptr<const LinksBridge> links_bridge(shell::AppState& state);

void register_links_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands::extension_commands
