#pragma once
// The open library's configuration ("config.json"): the page's three commands, and what the
// metadata-source commands need of it: the data language, the source options, opening a source by
// its extension identifier, and the answer of a profile merge.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "catalog_core/db/library_config.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/integrations/source/metadata_source.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

// What a source's details call takes from the configuration.
using SourceOptions = catalog_core::ImportOptions;

namespace library_config {

// The configuration's data language. When it has none, the one of the interface language is chosen
// and saved into the library's folder (with the title languages of an untouched default list),
// and `config` becomes the saved record.
CommandResult<std::string> ensure_data_language(shell::AppState& state, const std::filesystem::path& folder,
                                                catalog_core::LibraryConfig& config);

// The open library's source options, its data language made sure of first.
CommandResult<SourceOptions> import_config(shell::AppState& state);

} // namespace library_config

// A metadata source opened for one command; the caller owns it.
using MetadataSource = catalog_core::MetadataSource;

namespace extension_source {

// The source of the listed extension with that identifier; "source.unknown" (logged as a warning)
// when no listed source has it (its readiness is not looked at).
CommandResult<std::unique_ptr<MetadataSource>> open(shell::AppState& state, std::string_view id);
// "source.unknown" for the identifier, after the warning "unknown source of metadata".
dispatch::CommandError unknown_source(std::string_view id);

} // namespace extension_source

// How one source of a profile took part in a merge.
enum class ProfileSourceState : std::uint8_t { Used, NotFound, Failed, Unavailable };
constexpr auto describe(catalog_core::For<ProfileSourceState>) {
    using E = ProfileSourceState;
    return catalog_core::enum_table<E>("ProfileSourceState",
                                       {{E::Used, "used"}, {E::NotFound, "notFound"}, {E::Failed, "failed"},
                                        {E::Unavailable, "unavailable"}});
}

struct ProfileOutcome {
    std::string source;
    ProfileSourceState state = ProfileSourceState::Used;
    std::optional<std::string> id;
    std::optional<std::string> message;
    bool operator==(const ProfileOutcome&) const = default;
};

constexpr auto describe(catalog_core::For<ProfileOutcome>) {
    using catalog_core::json::field;
    using P = ProfileOutcome;
    return catalog_core::json::record<P>("ProfileOutcome", field<&P::source>("source"), field<&P::state>("state"),
                                         field<&P::id>("id"), field<&P::message>("message"));
}

// {"merge": the merge's JSON as written by its own writer, "outcomes": [...]}.
std::string profile_merge_answer(std::string_view merge_json, const std::vector<ProfileOutcome>& outcomes);

} // namespace reelhaven::commands
