#pragma once
// The whole live catalogue as the ten lists of an export (also the body of an edition package's
// document), the names of its image entries, and the short account of an export.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/export/records.hpp"

namespace catalog_core {
class Catalog;
}

namespace catalog_core::exports {

// Declaration order is the order of the keys in the documents.
struct LibraryData {
    std::vector<Language> languages; // custom ones only
    std::vector<Category> categories;
    std::vector<ExportedGenre> genres;
    std::vector<Tag> tags;
    std::vector<ExportedPerson> people;
    std::vector<Work> works;
    std::vector<Edition> editions;
    std::vector<Artwork> artworks;
    std::vector<TmdbSnapshot> tmdb_snapshots;
    std::vector<ImportSnapshot> import_snapshots;
    bool operator==(const LibraryData&) const = default;
};
constexpr auto describe(For<LibraryData>) {
    using json::field;
    using L = LibraryData;
    return json::record<L>(
        "LibraryData", field<&L::languages>("languages").optional(), field<&L::categories>("categories").optional(),
        field<&L::genres>("genres").optional(), field<&L::tags>("tags").optional(),
        field<&L::people>("people").optional(), field<&L::works>("works").optional(),
        field<&L::editions>("editions").optional(), field<&L::artworks>("artworks").optional(),
        field<&L::tmdb_snapshots>("tmdbSnapshots").optional(),
        field<&L::import_snapshots>("importSnapshots").optional().omit_when_empty());
}

// Every live record of the open library; deleted records and what hangs only on them left out.
Result<LibraryData> load_catalog(Catalog& catalog);

// "images/<first two>/<sha256>.<ext>": the digest 64 lower-case hexadecimal digits, the extension
// one of the image store's; "export.invalid" "invalid image name {sha256}.{ext}" otherwise.
Result<std::string> image_entry_name(std::string_view sha256, std::string_view ext);

struct ImageEntry {
    std::string sha256;
    std::string ext;
    bool operator==(const ImageEntry&) const = default;
};
// The images of the artworks by entry name, byte order, each once; the first bad name fails.
Result<std::map<std::string, ImageEntry>> image_entries(const LibraryData& data);

struct ExportSummary {
    std::string app_version;
    std::int64_t exported_at = 0;
    std::int32_t works = 0;    // without a parent: movies and series
    std::int32_t editions = 0;
    std::int32_t images = 0;   // distinct digests
    bool operator==(const ExportSummary&) const = default;
};
constexpr auto describe(For<ExportSummary>) {
    using json::field;
    using S = ExportSummary;
    return json::record<S>("ExportSummary", field<&S::app_version>("appVersion"),
                           field<&S::exported_at>("exportedAt"), field<&S::works>("works"),
                           field<&S::editions>("editions"), field<&S::images>("images"));
}

ExportSummary summarize(const LibraryData& data, std::string_view app_version, std::int64_t exported_at);

} // namespace catalog_core::exports
