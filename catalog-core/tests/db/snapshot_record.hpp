#pragma once
// A small source record for the snapshot tests, shaped as the repository expects of one: its source
// in `source`, a field table for its JSON form, and a reader of its stored form that also takes an
// older member name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/json/record.hpp"

namespace snapshot_test {

struct SourceWork {
    std::string source;
    std::string title;
    std::vector<std::string> releases;
    bool operator==(const SourceWork&) const = default;

    static std::optional<SourceWork> from_stored_json(std::string_view text);
};

constexpr auto describe(catalog_core::For<SourceWork>) {
    using catalog_core::json::field;
    return catalog_core::json::record<SourceWork>("SourceWork", field<&SourceWork::source>("source"),
                                                  field<&SourceWork::title>("title").alias("name"),
                                                  field<&SourceWork::releases>("releases").defaulted());
}

inline std::optional<SourceWork> SourceWork::from_stored_json(std::string_view text) {
    auto read = catalog_core::json::read_text<SourceWork>(text);
    if (!read) return std::nullopt;
    return *read;
}

} // namespace snapshot_test
