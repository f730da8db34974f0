#pragma once
// Cover import from a folder of DVD Profiler cover scans: <profile>f.<ext> is the front and
// <profile>b.<ext> the back (jpg, jpeg, png tried in that order). Each file is stored and
// thumbnailed without the catalogue lock and attached to its edition under the lock, one file at a
// time; a failure is logged and counted, never the end of the import.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::import_covers {

struct ImportedProfile {
    EditionId edition_id;
    std::string profile_id; // used as it comes, not trimmed
    bool operator==(const ImportedProfile&) const = default;
};
constexpr auto describe(For<ImportedProfile>) {
    using json::field;
    using P = ImportedProfile;
    return json::record<P>("ImportedProfile", field<&P::edition_id>("editionId"), field<&P::profile_id>("profileId"));
}

struct CoversImportResult {
    std::uint32_t imported = 0; // cover files attached
    std::uint32_t missing = 0;  // profiles without a front cover file
    std::uint32_t failed = 0;   // cover files found but not attached
    bool operator==(const CoversImportResult&) const = default;
};
constexpr auto describe(For<CoversImportResult>) {
    using json::field;
    using R = CoversImportResult;
    return json::record<R>("CoversImportResult", field<&R::imported>("imported"), field<&R::missing>("missing"),
                           field<&R::failed>("failed"));
}

enum class CoverSide : std::uint8_t { Front, Back };

// True for an identifier that is one file name component: not empty, no "/", "\" or NUL, not "."
// or "..". Other identifiers (they come from a collection file) have no cover files.
bool is_profile_id(std::string_view id);

// The cover file of a side; none when no regular file has one of the names, or for an identifier
// that is no single name component. Nothing is opened.
std::optional<std::filesystem::path> find_cover_file(const std::filesystem::path& covers, std::string_view profile_id,
                                                     CoverSide side);

// How many identifiers have a front cover file.
std::uint32_t count_front_covers(const std::filesystem::path& covers, std::span<const std::string> profile_ids);

// Runs the body with the open catalogue held exclusively (the caller takes the catalogue lock
// around each call, not around the whole import).
using WithCatalog = std::function<Result<void>(const std::function<Result<void>(Catalog&)>&)>;

// Attaches the covers of each profile to its edition: the front as primary "cover_front", the back
// as "cover_back", stored lightened within 1500 × 1500 when `lighten`, with the automatic and full
// thumbnails. Never fails.
CoversImportResult import_covers(const WithCatalog& with_catalog, const std::filesystem::path& library,
                                 const std::filesystem::path& covers, std::span<const ImportedProfile> profiles,
                                 bool lighten);

} // namespace catalog_core::import_covers
