#pragma once
// The fields of a work that a metadata source can supply, by their names in the work's JSON form.
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog_core/domain/enum_table.hpp"

namespace catalog_core {

enum class ImportField : std::uint8_t {
    OriginalTitle, OriginalLanguages, Year, RuntimeMin, Releases, Certification, Overview, Titles,
    GenreIds, Countries, Studios, Credits, TrailerUrl, Seasons, ExternalIds,
};
constexpr auto describe(For<ImportField>) {
    using E = ImportField;
    return enum_table<E>("ImportField",
                         {{E::OriginalTitle, "originalTitle"}, {E::OriginalLanguages, "originalLanguages"}, {E::Year, "year"},
                          {E::RuntimeMin, "runtimeMin"}, {E::Releases, "releases"}, {E::Certification, "certification"},
                          {E::Overview, "overview"}, {E::Titles, "titles"}, {E::GenreIds, "genreIds"},
                          {E::Countries, "countries"}, {E::Studios, "studios"}, {E::Credits, "credits"},
                          {E::TrailerUrl, "trailerUrl"}, {E::Seasons, "seasons"}, {E::ExternalIds, "externalIds"}});
}

// The field named exactly `name`, letter case included; none for any other text.
constexpr std::optional<ImportField> import_field_from_name(std::string_view name) {
    return enum_table_of<ImportField>.find(name);
}

} // namespace catalog_core
