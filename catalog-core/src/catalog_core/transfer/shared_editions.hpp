#pragma once
// Editions handed over as packages, turned into the collection import's rows: every record of a
// package gets a new id with its references rewired, people and genres are resolved against the
// catalogue and the other packages of the import, and tags and categories travel as names. It only
// reads the catalogue.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/export/library_data.hpp"
#include "catalog_core/transfer/planned_row.hpp"

namespace catalog_core::shared_editions {

// One package of the import: its content and whether it carries the sender's personal data.
struct SharedPackage {
    exports::LibraryData data;
    bool personal = false;
};

struct PersonSourceId {
    PersonId person_id;
    std::string source;
    std::string value;
    bool operator==(const PersonSourceId&) const = default;
};

struct NewGenre {
    GenreId id;
    std::string name;
    std::vector<std::pair<std::string, std::string>> source_ids;
    bool operator==(const NewGenre&) const = default;
};

struct SharedEditionPlan {
    std::vector<import_rows::PlannedRow> rows; // one per package, in package order
    std::vector<Language> languages;
    std::vector<PersonSourceId> person_source_ids;
    std::vector<NewGenre> new_genres;
    std::uint32_t repeated = 0; // packages of an edition an earlier package carries, passed over
};

Result<SharedEditionPlan> plan_import(Catalog& catalog, const std::vector<SharedPackage>& packages,
                                      Ownership ownership);

// ("tmdb", the number) first when there is one, then every source in byte order of its name.
std::vector<std::pair<std::string, std::string>> source_id_pairs(const std::optional<std::int32_t>& tmdb_id,
                                                                 const std::map<std::string, std::string>& source_ids);

} // namespace catalog_core::shared_editions

namespace catalog_core {

// A category's names from the root; empty when it is not in the list.
std::vector<std::string> category_path(const std::vector<Category>& categories, const CategoryId& id);
// The category a path of names designates (names compared with eq_ignore_case).
std::optional<CategoryId> category_by_path(const std::vector<Category>& categories,
                                           const std::vector<std::string>& path);
// Full Unicode lower-case mapping on both sides, then byte equality.
bool eq_ignore_case(std::string_view a, std::string_view b);

} // namespace catalog_core
