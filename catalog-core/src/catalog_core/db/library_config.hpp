#pragma once
// LibraryConfig: the settings that travel with a library, the content of its "config.json": how
// imports from metadata sources behave and which flags are drawn over posters. The same JSON form
// serves the file, the command answers and the export member "config".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/domain/import_field.hpp"
#include "catalog_core/domain/issue.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

enum class ProfileKind : std::uint8_t { Movie, Series, Both };
constexpr auto describe(For<ProfileKind>) {
    using E = ProfileKind;
    return enum_table<E>("ProfileKind", {{E::Movie, "movie"}, {E::Series, "series"}, {E::Both, "both"}});
}

// A field of a profile that takes another of its sources first.
struct FieldFirst {
    ImportField field = ImportField::OriginalTitle;
    std::string source;
    bool operator==(const FieldFirst&) const = default;
};

// Sources used together: the first one is asked, each next one fills what the others left empty.
struct ImportProfile {
    std::string id;
    std::string name;
    ProfileKind kind = ProfileKind::Both;
    std::vector<std::string> sources;
    std::vector<FieldFirst> firsts;
    bool operator==(const ImportProfile&) const = default;
};

struct LinkSite {
    std::string site;
    bool complete = false;
    bool operator==(const LinkSite&) const = default;
};

struct ImportConfig {
    std::optional<std::string> language; // "fr-FR"; none: not chosen yet
    std::vector<std::string> title_languages = {"en-US", "fr-FR"};
    std::optional<std::uint32_t> cast_limit = 10; // none: every actor
    std::vector<ImportProfile> profiles;
    std::vector<LinkSite> links; // empty: the default sites
    bool complete_links = true;
    bool operator==(const ImportConfig&) const = default;

    // The issues of a configuration, in profile then link order; empty when it may be stored.
    static Issues validate(const ImportConfig& config);
    // What storing a new configuration requires: well-formed language tags (else one issue at
    // "import", invalid_format), then no issue from validate.
    static Result<void> check_for_store(const ImportConfig& config);
};

struct PosterFlags {
    bool series = true;
    bool edition_count = true;
    bool watched = true;
    bool lent = true;
    bool operator==(const PosterFlags&) const = default;
};

struct LibraryConfig {
    ImportConfig import;
    PosterFlags poster_flags;
    bool operator==(const LibraryConfig&) const = default;

    static constexpr std::string_view kFileName = "config.json";
    // The empty file locked across a load, change and save; never copied with the library.
    static constexpr std::string_view kLockFileName = ".config.json.lock";

    // folder/config.json; the defaults when it does not exist. "io" or "settings.invalid". Never writes.
    static Result<LibraryConfig> load(const std::filesystem::path& folder);
    // Replaces folder/config.json whole, under the library's config lock.
    static Result<void> save(const std::filesystem::path& folder, const LibraryConfig& config);
    // Load, change, save under the library's config lock, so that overlapping changes (other threads
    // or processes) each see the last saved file and none is lost. Returns the saved record; when the
    // change or the save fails, the file stays as it was.
    static Result<LibraryConfig> update(const std::filesystem::path& folder,
                                        const std::function<Result<void>(LibraryConfig&)>& change);

    // A parsed value (file, export member): the older key "tmdb" taken as "import" when "import" is
    // missing, then the record, then ill-formed language tags dropped.
    static json::ReadResult<LibraryConfig> from_value(nlohmann::json value);
    // The file form: pretty JSON, every key written.
    std::string to_file_text() const;
};

// Two ASCII lower-case letters, "-", two ASCII upper-case letters: "en-US".
bool is_language_tag(std::string_view text);

constexpr auto describe(For<FieldFirst>) {
    using json::field;
    return json::record<FieldFirst>("FieldFirst", field<&FieldFirst::field>("field"), field<&FieldFirst::source>("source"));
}

constexpr auto describe(For<ImportProfile>) {
    using json::field;
    using P = ImportProfile;
    return json::record<P>("ImportProfile", field<&P::id>("id"), field<&P::name>("name"), field<&P::kind>("kind").defaulted(),
                           field<&P::sources>("sources"), field<&P::firsts>("firsts").defaulted());
}

constexpr auto describe(For<LinkSite>) {
    using json::field;
    return json::record<LinkSite>("LinkSite", field<&LinkSite::site>("site"), field<&LinkSite::complete>("complete"));
}

constexpr auto describe(For<ImportConfig>) {
    using json::field;
    using C = ImportConfig;
    return json::record<C>("ImportConfig", field<&C::language>("language").defaulted(),
                           field<&C::title_languages>("titleLanguages").defaulted(),
                           field<&C::cast_limit>("castLimit").defaulted(), field<&C::profiles>("profiles").defaulted(),
                           field<&C::links>("links").defaulted(), field<&C::complete_links>("completeLinks").defaulted());
}

constexpr auto describe(For<PosterFlags>) {
    using json::field;
    using F = PosterFlags;
    return json::record<F>("PosterFlags", field<&F::series>("series").defaulted(),
                           field<&F::edition_count>("editionCount").defaulted(), field<&F::watched>("watched").defaulted(),
                           field<&F::lent>("lent").defaulted());
}

constexpr auto describe(For<LibraryConfig>) {
    using json::field;
    using L = LibraryConfig;
    return json::record<L>("LibraryConfig", field<&L::import>("import").defaulted(),
                           field<&L::poster_flags>("posterFlags").defaulted());
}

// The debug forms of the import settings, for log lines: the record's name and its members,
// `ImportConfig { language: Some("fr-FR"), title_languages: ["en-US"], ... }`, enumeration values by
// their capitalised names (Both, OriginalTitle).
std::string debug_text(ImportField field);
std::string debug_text(ProfileKind kind);
std::string debug_text(const FieldFirst& first);
std::string debug_text(const ImportProfile& profile);
std::string debug_text(const LinkSite& link);
std::string debug_text(const ImportConfig& config);

} // namespace catalog_core
