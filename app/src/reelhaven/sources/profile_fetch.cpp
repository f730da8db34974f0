/*
 * Builds one ProfileFetch from an ordered list of sources. The first source sets the work: if it
 * is missing or not open, fetch ends with an error, while a later source that fails only leaves an
 * outcome. KnownLinks carries the identifiers from one source to the next, so the order of the
 * sources decides what a later one can be recognised by.
 */
#include "reelhaven/sources/profile_fetch.hpp"

#include <algorithm>
#include <utility>

#include "reelhaven/shell/logging.hpp"

namespace reelhaven::sources {

namespace cc = catalog_core;
using commands::ProfileOutcome;
using commands::ProfileSourceState;

namespace {

const shell::logging::Target log{"reelhaven_lib::commands"};

bool blank(std::string_view text) {
    // Empty text counts as blank too, and the range from tab to carriage return takes in line
    // feed, vertical tab and form feed.
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

} // namespace

void KnownLinks::add(const std::vector<cc::ImportedId>& links) {
    for (const auto& link : links) {
        // The first value of a provider wins, also within one list: ("a", "1") followed by ("a",
        // "2") keeps "1".
        if (blank(link.value) || value_for(link.provider)) continue;
        links_.push_back(link);
    }
}

void KnownLinks::add_record(const cc::ImportedWork& work) {
    add({{work.provider, work.id}});
    add(work.ids);
}

// The pointer leads into links_, so a later add may leave it dangling; fetch copies the value at
// once.
const std::string* KnownLinks::value_for(std::string_view provider) const {
    for (const auto& link : links_)
        if (link.provider == provider) return &link.value;
    return nullptr;
}

namespace profile {

cc::Result<ProfileFetch> fetch(std::vector<ProfileSource> sources, std::string_view id, cc::ImportKind kind,
                               const cc::ImportOptions& options, const LinksBridge& bridge) {
    if (sources.empty()) return tl::unexpected(cc::source_failed("an import profile without sources"));
    auto* first = std::get_if<cc::BoxedSource>(&sources.front().source);
    if (!first) return tl::unexpected(cc::source_failed(std::get<std::string>(sources.front().source)));

    ProfileFetch out;
    out.works.push_back(TRY((*first)->details(id, kind, options)));
    KnownLinks known;
    known.add_record(out.works.back().work);
    out.outcomes.push_back({sources.front().id, ProfileSourceState::Used, std::string(id), std::nullopt});
    // How many links were known after the bridge was last asked. If it turns 2 links into 3, this
    // becomes 3, and the bridge is asked again only once a fetched record has added a fourth.
    std::size_t bridged = 0;

    for (std::size_t i = 1; i < sources.size(); ++i) {
        auto& s = sources[i];
        if (auto* reason = std::get_if<std::string>(&s.source)) {
            out.outcomes.push_back({s.id, ProfileSourceState::Unavailable, std::nullopt, *reason});
            continue;
        }
        auto& source = std::get<cc::BoxedSource>(s.source);
        std::optional<std::string> use;
        std::optional<std::string> message;
        if (const auto* value = known.value_for(s.provider)) use = *value;
        if (!use) {
            auto found = source->find(kind, known.all());
            // A failed find does not end the search: the bridge may still help, and the message is
            // reported only if no identifier turns up.
            if (!found) message = found.error().message();
            else if (*found) use = std::move(**found);
        }
        if (!use && known.all().size() > bridged) {
            auto more = bridge ? bridge(kind, known.all()) : cc::Result<std::vector<cc::ImportedId>>{};
            if (more) known.add(*more);
            else log.info("no bridge between the ids", {{"err", more.error().message()}});
            bridged = known.all().size();
            if (const auto* value = known.value_for(s.provider)) use = *value;
        }
        if (!use) {
            out.outcomes.push_back({s.id, ProfileSourceState::NotFound, std::nullopt, std::move(message)});
            continue;
        }
        auto fetched = source->details(*use, kind, options);
        if (!fetched) {
            out.outcomes.push_back({s.id, ProfileSourceState::Failed, *use, fetched.error().message()});
            continue;
        }
        // Must come before the move on the next line, which empties the record.
        known.add_record(fetched->work);
        out.works.push_back(std::move(*fetched));
        out.outcomes.push_back({s.id, ProfileSourceState::Used, std::move(*use), std::nullopt});
    }
    return out;
}

} // namespace profile

} // namespace reelhaven::sources
