#pragma once
// The metadata-source commands: the list of sources, a search, the merge of one hit into the work
// being edited, the import of an offered image as an artwork, and the fetch through an import
// profile. Every call of a source runs on the blocking pool with no catalogue lock held.
#include <functional>
#include <string_view>
#include <vector>

#include "reelhaven/commands/extensions.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/library_config.hpp"
#include "reelhaven/sources/profile_fetch.hpp"

namespace reelhaven::commands::source_commands {

// What the commands take from the extensions; the tests put their own in.
struct Seams {
    std::function<CommandResult<catalog_core::BoxedSource>(AppState&, std::string_view id)> open;
    std::function<std::vector<extension_commands::SourceEntry>(AppState&)> list;
    std::function<sources::LinksBridge(AppState&)> bridge;
};
Seams default_seams();
// Replaces the seams for every later call; default_seams() puts the real ones back.
void set_seams(Seams seams);

// The sentence the page shows when the first source of a profile cannot be asked.
std::string unavailable_sentence(std::string_view name, std::string_view reason);

inline constexpr std::size_t kMaxSourceImageBytes = std::size_t{50} << 20;

void register_source_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands::source_commands
