#pragma once
// MetadataSource: what the source commands ask of a source of film and series data (search, the
// details of one work, the bytes of an image it offered, its own id of a work known elsewhere),
// with the records that pass through it. A source is owned by one command call and moved whole
// into one task of the blocking pool, so it holds nothing tied to the thread that made it; every
// call blocks until the source answers, and never runs while the catalogue is locked.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalog_core/domain/import_field.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/source/imported_work.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

// What a source needs of the library's import settings.
struct ImportOptions {
    std::optional<std::uint32_t> cast_limit; // none: every actor
    std::string language;                    // the data language, "fr-FR"
    std::vector<std::pair<std::string, std::string>> title_languages; // (language, region)
    bool operator==(const ImportOptions&) const = default;
};

// One search result.
struct SourceHit {
    std::string id; // passed back to details
    std::string title;
    std::string original_title;
    std::optional<std::int32_t> year;
    std::optional<std::string> overview;
    std::optional<std::string> poster; // a picture link for the result list
    bool operator==(const SourceHit&) const = default;

    std::string write_json() const { return json::to_compact(*this); }
};
constexpr auto describe(For<SourceHit>) {
    using json::field;
    using H = SourceHit;
    return json::record<H>("SourceHit", field<&H::id>("id"), field<&H::title>("title"),
                           field<&H::original_title>("originalTitle"), field<&H::year>("year"),
                           field<&H::overview>("overview"), field<&H::poster>("poster"));
}

// One poster or backdrop a source offers for a work.
struct SourceImage {
    std::string source;
    std::string reference; // passed back to image
    std::string preview;   // an https link
    std::optional<std::string> language;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const SourceImage&) const = default;

    std::string write_json() const { return json::to_compact(*this); }
};
constexpr auto describe(For<SourceImage>) {
    using json::field;
    using I = SourceImage;
    return json::record<I>("SourceImage", field<&I::source>("source"), field<&I::reference>("reference"),
                           field<&I::preview>("preview"), field<&I::language>("language"), field<&I::width>("width"),
                           field<&I::height>("height"));
}

// The images of a work, as the "images" of a merge: {"posters": [...], "backdrops": [...]}.
struct SourceImages {
    std::vector<SourceImage> posters;
    std::vector<SourceImage> backdrops;
    bool operator==(const SourceImages&) const = default;

    std::string write_json() const { return json::to_compact(*this); }
};
constexpr auto describe(For<SourceImages>) {
    using json::field;
    using I = SourceImages;
    return json::record<I>("SourceImages", field<&I::posters>("posters"), field<&I::backdrops>("backdrops"));
}

// What details delivers.
struct FetchedWork {
    ImportedWork work;
    std::vector<SourceImage> posters;
    std::vector<SourceImage> backdrops;
    // The fields the source says it supplies, in its order; none: every field. A present list,
    // also an empty one, limits the record to those fields in a merge.
    std::optional<std::vector<ImportField>> fields;
    bool operator==(const FetchedWork&) const = default;

    SourceImages images() const { return {posters, backdrops}; }
};

class MetadataSource {
public:
    virtual ~MetadataSource() = default;

    // In the source's order.
    virtual Result<std::vector<SourceHit>> search(std::string_view query, std::optional<std::int32_t> year,
                                                  ImportKind kind, std::string_view language) = 0;
    virtual Result<FetchedWork> details(std::string_view id, ImportKind kind, const ImportOptions& options) = 0;
    // The bytes as the source delivers them, unexamined.
    virtual Result<std::string> image(std::string_view reference) = 0;
    // None: the source knows no work for these links.
    virtual Result<std::optional<std::string>> find(ImportKind kind, const std::vector<ImportedId>& links) = 0;
};

// What a command holds and hands to the blocking pool.
using BoxedSource = std::unique_ptr<MetadataSource>;
static_assert(std::is_nothrow_move_constructible_v<BoxedSource>);

// A failed call of a source: "source.failed" with the source's own text.
CatalogError source_failed(std::string text);

} // namespace catalog_core
