#pragma once
// ExtensionSource: a metadata source over one extension that is a source. Each operation is one
// call of the extension's matching export; the answers become the catalogue's records, and only
// picture addresses on the hosts the extension's manifest names are let through, so that the page
// never loads a picture from anywhere else.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/integrations/source/metadata_source.hpp"
#include "extension_host/host.hpp"
#include "reelhaven/shell/state.hpp"

namespace reelhaven::commands::extension_commands {

// The address unchanged when it is "https://" followed by a host the list allows ("*.example.org"
// for every name below example.org, not the domain itself), else none. An address whose host part
// holds "\", "@", "%", white space or a control character, or whose parsed host differs from its
// host part, is refused: a web view would load it from elsewhere.
std::optional<std::string> allowed_link(const std::vector<std::string>& hosts, std::string_view address);

// The images whose previews are allowed, in order, offered under the source's identifier.
std::vector<catalog_core::SourceImage> convert_images(const std::vector<extension_host::ImageDetails>& images,
                                                      std::string_view source, const std::vector<std::string>& hosts);

} // namespace reelhaven::commands::extension_commands

namespace reelhaven::sources {

struct SourceDescription {
    std::string id;
    std::vector<std::string> tracked;
    std::vector<std::string> hosts;
    std::optional<extension_host::Providers> providers;
};

class ExtensionSource final : public catalog_core::MetadataSource {
public:
    // None unless the id is a listed source (ready or not) that the host describes.
    static std::optional<std::unique_ptr<ExtensionSource>> open(shell::AppState& state, std::string_view id);
    static SourceDescription from_info(const extension_host::ExtensionInfo& info);

    ExtensionSource(SourceDescription description, std::string ui_language,
                    std::shared_ptr<extension_host::ExtensionHost> host);

    catalog_core::Result<std::vector<catalog_core::SourceHit>> search(std::string_view query,
                                                                      std::optional<std::int32_t> year,
                                                                      catalog_core::ImportKind kind,
                                                                      std::string_view language) override;
    catalog_core::Result<catalog_core::FetchedWork> details(std::string_view id, catalog_core::ImportKind kind,
                                                            const catalog_core::ImportOptions& options) override;
    catalog_core::Result<std::string> image(std::string_view reference) override;
    catalog_core::Result<std::optional<std::string>> find(catalog_core::ImportKind kind,
                                                          const std::vector<catalog_core::ImportedId>& links) override;

    // The record of a details answer (the images already converted).
    catalog_core::FetchedWork convert(extension_host::WorkDetails details) const;

private:
    SourceDescription d_;
    std::string ui_language_;
    std::shared_ptr<extension_host::ExtensionHost> host_;
};

} // namespace reelhaven::sources
