#pragma once
// The collection import's planned rows: what one row of the input becomes before it is matched
// against the library and written. Sheets, collection files and edition packages all end here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core::import_rows {

struct PlannedWork {
    Work work;
    std::optional<Work> parent;             // a season's series
    std::vector<std::string> tags;          // by name: the import matches them by name
    std::vector<std::string> category_path; // names, root first
    std::vector<Work> children;             // a series' seasons and episodes
    std::vector<Artwork> artworks;
    std::vector<std::string> genre_names;   // genres still to resolve by name
    std::vector<std::uint32_t> disc_positions;
};

struct PlannedRow {
    Edition edition;
    std::vector<PlannedWork> works; // one per item, in item order
    std::vector<std::string> edition_tags;
    std::vector<Artwork> edition_artworks;
    std::uint32_t row = 0; // the input's position, from 1
    std::vector<std::string> remaining;
    std::optional<std::string> source_id; // rows of a collection file only
};

} // namespace catalog_core::import_rows
