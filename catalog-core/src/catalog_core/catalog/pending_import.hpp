#pragma once
// PendingImport: what a merge with a metadata source leaves to be remembered when the work is saved:
// the source's record (kept as the work's snapshot), the genres it proposes and the people it names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core {

// The record of a work as a source delivered it. Only the source's name is read here; the merge
// with metadata sources fills in the rest.
struct ImportedWork {
    std::string source; // "tmdb" or an extension's identifier
    bool operator==(const ImportedWork&) const = default;

    // The record from a stored snapshot's text.
    static json::ReadResult<ImportedWork> from_stored_json(std::string_view text);
};
constexpr auto describe(For<ImportedWork>) {
    using json::field;
    return json::record<ImportedWork>("ImportedWork", field<&ImportedWork::source>("source"));
}
inline json::ReadResult<ImportedWork> ImportedWork::from_stored_json(std::string_view text) {
    return json::read_text<ImportedWork>(text);
}

// A genre the source names; is_new asks for it to be created unless a live genre of that name exists.
struct GenreLink {
    GenreId id;
    std::optional<std::string> source_id;
    std::string name;
    bool is_new = false;
    bool operator==(const GenreLink&) const = default;
};
constexpr auto describe(For<GenreLink>) {
    using json::field;
    return json::record<GenreLink>("GenreLink", field<&GenreLink::id>("id"),
                                   field<&GenreLink::source_id>("sourceId").defaulted(),
                                   field<&GenreLink::name>("name"), field<&GenreLink::is_new>("isNew").defaulted());
}

struct PersonLink {
    PersonId id;
    std::string source_id;
    bool operator==(const PersonLink&) const = default;
};
constexpr auto describe(For<PersonLink>) {
    using json::field;
    return json::record<PersonLink>("PersonLink", field<&PersonLink::id>("id"),
                                    field<&PersonLink::source_id>("sourceId"));
}

struct PendingImport {
    ImportedWork work;
    std::vector<GenreLink> genres;
    std::vector<PersonLink> people;
    bool operator==(const PendingImport&) const = default;
};
constexpr auto describe(For<PendingImport>) {
    using json::field;
    return json::record<PendingImport>("PendingImport", field<&PendingImport::work>("work"),
                                       field<&PendingImport::genres>("genres").defaulted(),
                                       field<&PendingImport::people>("people").defaulted());
}

} // namespace catalog_core
