#pragma once
// PendingImport: what a merge with a metadata source leaves to be remembered when the work is saved:
// the source's record (kept as the work's snapshot), the genres it proposes and the people it names.
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/source/imported_work.hpp"

namespace catalog_core {

// Each record is read from an object (members in byte order, unknown ones skipped) or from an
// array of exactly its members, and written compact with every member, `work` whole.

// A genre the source names; is_new asks for it to be created unless a live genre of that name exists.
struct GenreLink {
    GenreId id;
    std::optional<std::string> source_id;
    std::string name;
    bool is_new = false;
    bool operator==(const GenreLink&) const = default;

    std::string write_json() const { return json::to_compact(*this); }
};
constexpr auto describe(For<GenreLink>) {
    using json::field;
    return json::record<GenreLink>("GenreLink", field<&GenreLink::id>("id"),
                                   field<&GenreLink::source_id>("sourceId").optional(),
                                   field<&GenreLink::name>("name"), field<&GenreLink::is_new>("isNew"));
}

struct PersonLink {
    PersonId id;
    std::string source_id;
    bool operator==(const PersonLink&) const = default;

    std::string write_json() const { return json::to_compact(*this); }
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

    std::string write_json() const { return json::to_compact(*this); }
};
constexpr auto describe(For<PendingImport>) {
    using json::field;
    return json::record<PendingImport>("PendingImport", field<&PendingImport::work>("work"),
                                       field<&PendingImport::genres>("genres"),
                                       field<&PendingImport::people>("people"));
}

} // namespace catalog_core
