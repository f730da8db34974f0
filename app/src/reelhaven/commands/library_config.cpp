// Library configuration commands: "config.json" of the open library read and changed. The folder is
// taken once per call and every change goes through LibraryConfig::update (load, change, save under
// the library's config lock), so a change lands whole in the library it was asked for and
// overlapping changes each start from the last saved file.
#include "reelhaven/commands/library_config.hpp"

#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/sources/extension_source.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;
namespace fs = std::filesystem;

const shell::logging::Target log{"reelhaven_lib::commands"};

// What an import configuration holds before anyone changes it. ensure_data_language compares
// against it, so a list set by hand to the same tags counts as unchanged.
const std::vector<std::string> kDefaultTitleLanguages = ImportConfig{}.title_languages;

std::string data_language_for(UiLanguage ui) {
    switch (ui) {
    case UiLanguage::Fr: return "fr-FR";
    case UiLanguage::De: return "de-DE";
    // English leaves the switch for the shared return, which also gives "en-US" for a value
    // outside the enumerators.
    case UiLanguage::En: break;
    }
    return "en-US";
}

Outcome get_library_config(AppState& state, const CommandContext&) {
    auto folder = state.current_library();
    if (!folder) return failure(folder.error());
    auto config = LibraryConfig::load(*folder);
    if (!config) return failure(config.error());
    // Reading can write: a library without a data language gets one saved here, and config is
    // refreshed so the answer carries it. The error is already converted and logged, hence no call
    // to failure, which takes a catalogue error and would log it.
    if (auto language = library_config::ensure_data_language(state, *folder, *config); !language)
        return Outcome::error(language.error());
    return Outcome::json(json::to_compact(*config));
}

Outcome set_import_config(AppState& state, const CommandContext& ctx) {
    auto import = arg<ImportConfig>(ctx, "import");
    // Checked before the folder is looked up, so a refused record never reaches the file.
    if (auto checked = ImportConfig::check_for_store(import); !checked) return failure(checked.error());
    auto folder = state.current_library();
    if (!folder) return failure(folder.error());
    auto saved = LibraryConfig::update(*folder, [&](LibraryConfig& c) -> Result<void> {
        // Replaces the whole import section, the language included. If a record without a language
        // is stored, the next ensure_data_language chooses one again.
        c.import = import;
        return {};
    });
    if (saved) log.info("import configuration changed", {{"config.import", json::to_compact(saved->import)}});
    return answer(std::move(saved));
}

Outcome set_poster_flags(AppState& state, const CommandContext& ctx) {
    const auto flags = arg<PosterFlags>(ctx, "flags");
    auto folder = state.current_library();
    if (!folder) return failure(folder.error());
    auto saved = LibraryConfig::update(*folder, [&](LibraryConfig& c) -> Result<void> {
        // Only the flags are replaced; the import section stays as update loaded it.
        c.poster_flags = flags;
        return {};
    });
    if (saved) log.info("poster flags changed", {{"config.poster_flags", json::to_compact(saved->poster_flags)}});
    return answer(std::move(saved));
}

} // namespace

namespace library_config {

// Returns the library's data language, choosing it from the interface language when none is
// stored. On success config holds a language; on failure it is left as the caller passed it.
CommandResult<std::string> ensure_data_language(AppState& state, const fs::path& folder, LibraryConfig& config) {
    if (config.import.language) return *config.import.language;
    // settings() holds the settings lock only while it copies.
    const std::string chosen = data_language_for(state.settings().ui_language);
    bool set_here = false;
    // The test is repeated inside update because config was loaded before it and may be out of
    // date.
    auto saved = LibraryConfig::update(folder, [&](LibraryConfig& c) -> Result<void> {
        if (c.import.language) return {}; // set by another change meanwhile: that one stands
        c.import.language = chosen;
        // With a French interface and an unchanged list, the language becomes "fr-FR" and the
        // titles {"en-US", "fr-FR"}. With "en-US" chosen, or a list already changed, the titles
        // stay as they are.
        if (chosen != "en-US" && c.import.title_languages == kDefaultTitleLanguages)
            c.import.title_languages = {"en-US", chosen};
        set_here = true;
        return {};
    });
    // Takes over the whole saved record, so the caller also sees changes made by others since its
    // load. Both ways through the change leave a language set, which the dereference below relies
    // on.
    config = TRY(converted(std::move(saved)));
    if (set_here) log.info("data language set", {{"language", chosen}});
    return *config.import.language;
}

CommandResult<SourceOptions> import_config(AppState& state) {
    auto folder = TRY(converted(state.current_library()));
    auto config = TRY(converted(LibraryConfig::load(folder)));
    SourceOptions options;
    // Must come before the loop: the call may replace config, title languages included.
    options.language = TRY(ensure_data_language(state, folder, config));
    for (const auto& tag : config.import.title_languages) {
        // Split at the first hyphen: "fr-FR" gives "fr" and "FR", "zh-Hant-TW" gives "zh" and
        // "Hant-TW". A tag without a hyphen, such as "en", is left out.
        const auto hyphen = tag.find('-');
        if (hyphen == std::string::npos) continue;
        options.title_languages.emplace_back(tag.substr(0, hyphen), tag.substr(hyphen + 1));
    }
    options.cast_limit = config.import.cast_limit;
    return options;
}

} // namespace library_config

namespace extension_source {

CommandResult<std::unique_ptr<MetadataSource>> open(AppState& state, std::string_view id) {
    if (auto source = sources::ExtensionSource::open(state, id)) return std::unique_ptr<MetadataSource>(std::move(*source));
    return tl::unexpected(unknown_source(id));
}

// Builds the record directly, without from_error, so it writes its own log line, as a warning.
dispatch::CommandError unknown_source(std::string_view id) {
    log.warn("unknown source of metadata", {{"source", id}});
    return dispatch::CommandError{"source.unknown", "no source of metadata " + std::string(id), {}};
}

} // namespace extension_source

// merge_json goes in verbatim and must already be one complete JSON value. For example, "null"
// with no outcomes gives {"merge":null,"outcomes":[]}.
std::string profile_merge_answer(std::string_view merge_json, const std::vector<ProfileOutcome>& outcomes) {
    std::string out = "{\"merge\":";
    out += merge_json;
    out += ",\"outcomes\":";
    out += json::to_compact(outcomes);
    out += '}';
    return out;
}

void register_library_config_commands(dispatch::Dispatcher& d) {
    // The bodies read these records again through arg, which throws on a mismatch, so each check
    // must read the same type as its body.
    d.register_record_check("ImportConfig", record_reader<ImportConfig>());
    d.register_record_check("PosterFlags", record_reader<PosterFlags>());
    add(d, "get_library_config", get_library_config);
    add(d, "set_import_config", set_import_config);
    add(d, "set_poster_flags", set_poster_flags);
}

} // namespace reelhaven::commands
