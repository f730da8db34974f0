#pragma once
// Identifiers of a person or genre at metadata sources, as the export files write them: the numeric
// "tmdb" id apart, every other source in a map.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace catalog_core::external_ids {

struct TmdbSplit {
    std::optional<std::int32_t> tmdb_id;
    std::map<std::string, std::string> others; // byte order of the source names
    bool operator==(const TmdbSplit&) const = default;
};

// The first "tmdb" pair whose identifier is a signed 32-bit decimal becomes the number; every other
// pair goes into the map under its source, a later one replacing an earlier one.
TmdbSplit split_tmdb_id(std::vector<std::pair<std::string, std::string>> pairs);

} // namespace catalog_core::external_ids
