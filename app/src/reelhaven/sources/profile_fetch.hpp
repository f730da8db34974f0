#pragma once
// Fetching one work through an import profile: the first source is asked for the chosen hit, each
// further one must recognise the same work from the identifiers gathered so far (its own provider
// among them, its find operation, or the links bridge). Works only with what it is given; runs on
// the blocking pool and touches neither the catalogue nor the settings.
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog_core/integrations/source/metadata_source.hpp"
#include "reelhaven/commands/library_config.hpp"

namespace reelhaven::sources {

// Further identifiers of the same work, asked of another source of links.
using LinksBridge = std::function<catalog_core::Result<std::vector<catalog_core::ImportedId>>(
    catalog_core::ImportKind kind, const std::vector<catalog_core::ImportedId>& links)>;

struct ProfileSource {
    std::string id;
    std::string provider; // under which the source knows works of the requested kind; empty when unlisted
    // The opened source, or why it is unavailable ("off", "setting", "preparation", an opening error).
    std::variant<catalog_core::BoxedSource, std::string> source;
};

struct ProfileFetch {
    std::vector<catalog_core::FetchedWork> works;
    std::vector<commands::ProfileOutcome> outcomes;
};

namespace profile {

catalog_core::Result<ProfileFetch> fetch(std::vector<ProfileSource> sources, std::string_view id,
                                         catalog_core::ImportKind kind, const catalog_core::ImportOptions& options,
                                         const LinksBridge& bridge);

} // namespace profile

// Links kept at most one per provider, in order; a value blank after trimming never enters.
class KnownLinks {
public:
    void add(const std::vector<catalog_core::ImportedId>& links);
    void add_record(const catalog_core::ImportedWork& work); // its own (provider, id), then its ids
    const std::vector<catalog_core::ImportedId>& all() const { return links_; }
    const std::string* value_for(std::string_view provider) const;

private:
    std::vector<catalog_core::ImportedId> links_;
};

} // namespace reelhaven::sources
