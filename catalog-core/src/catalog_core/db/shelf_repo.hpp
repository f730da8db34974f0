#pragma once
// The shelf: which editions the editions mode of the library shows and in which order, and the card
// drawn for each. An edition is reached through its lead work: the root of the work of its item at
// position 0; an edition without such an item takes part in neither query. Reads only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/library_query.hpp"
#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"

namespace catalog_core::db::shelf_repo {

// An image of the image store as a card shows it.
struct PosterRef {
    std::string sha256;
    std::string ext;
    std::optional<Crop> crop;
    bool operator==(const PosterRef&) const = default;
};
constexpr auto describe(For<PosterRef>) {
    using json::field;
    return json::record<PosterRef>("PosterRef", field<&PosterRef::sha256>("sha256"), field<&PosterRef::ext>("ext"),
                                   field<&PosterRef::crop>("crop"));
}

struct EditionCard {
    EditionId id;
    WorkId work_id; // the lead work
    std::string title;
    std::optional<std::string> label;
    std::optional<std::int32_t> year;
    std::string medium;
    std::optional<EditionForm> form;
    std::optional<std::string> country;
    Ownership ownership = Ownership::Owned;
    std::int32_t works = 0; // distinct live root works of its items
    std::optional<PosterRef> cover; // the edition's own primary artwork, never cropped
    std::optional<Mat> cover_mat;
    std::optional<PosterRef> poster; // the lead work's primary artwork, with its crop
    bool operator==(const EditionCard&) const = default;
};
constexpr auto describe(For<EditionCard>) {
    using json::field;
    using C = EditionCard;
    return json::record<C>("EditionCard", field<&C::id>("id"), field<&C::work_id>("workId"), field<&C::title>("title"),
                           field<&C::label>("label"), field<&C::year>("year"), field<&C::medium>("medium"),
                           field<&C::form>("form"), field<&C::country>("country"), field<&C::ownership>("ownership"),
                           field<&C::works>("works"), field<&C::cover>("cover"), field<&C::cover_mat>("coverMat"),
                           field<&C::poster>("poster"));
}

// The editions on the shelf that the query selects, in its order.
Result<std::vector<EditionId>> edition_ids(Database& db, const EditionQuery& query);
// The same answer from one statement that sorts in SQL, without the kept order: what the kept
// order is held to in the tests and measured against in the benchmarks.
Result<std::vector<EditionId>> sorted_edition_ids(Database& db, const EditionQuery& query);

// One card per id that names a live edition with a lead work, in the order asked (repeats included),
// titles in `title_language`.
Result<std::vector<EditionCard>> edition_cards(Database& db, std::span<const EditionId> ids,
                                               std::string_view title_language);

// The name a set of titles shares ("Harry Potter" for two of its films), when it holds at least three
// letters or digits.
std::optional<std::string> collection_title(std::span<const std::string> titles);

} // namespace catalog_core::db::shelf_repo
