#pragma once
// The works mode of the library: the ordered ids of a query (with the full-text search), the cards of
// a slice of them, and the facet counts of the filter panel. Reads only; statements come from the
// connection's cache and their text never holds a value of the query.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/library_query.hpp"
#include "catalog_core/db/settings.hpp"
#include "catalog_core/db/shelf_repo.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::db::library_repo {

// ---- the listing

// The ORDER BY list of the works listing for a sort, over the title sort key; without the leading
// "w.outside_collection, " that the listing adds itself.
std::string work_order(LibrarySort sort, bool descending);

// Live top-level works that the query selects, in its order. A search with at least one word joins
// the full-text index and brings in works outside the collection, after those of the collection.
Result<std::vector<WorkId>> library_ids(Database& db, const LibraryQuery& query);

// One work card of the library.
using shelf_repo::PosterRef;
struct LibraryItem {
    WorkId id;
    WorkKind kind = WorkKind::Movie;
    std::string title; // in the language asked, else the original title
    std::string original_title;
    std::optional<std::int32_t> year;
    std::int32_t edition_count = 0; // live editions holding the work or a part of it
    bool watched = false;           // a viewing of the work itself
    bool liked = false;
    bool lent = false; // a live edition holding the work or a part of it is lent
    bool outside_collection = false;
    std::optional<PosterRef> poster; // its own primary image, else that of its first edition with one
    std::optional<std::string> matched_title; // during a search: another title the search found
    bool operator==(const LibraryItem&) const = default;
};

// The cards of the live works among `ids`, in their order (an id given twice gives two cards).
// With a search that is not blank, a card whose shown title the search does not match names the
// title that it does match, when there is one.
Result<std::vector<LibraryItem>> library_items(Database& db, std::span<const WorkId> ids,
                                               std::string_view title_language,
                                               const std::optional<std::string>& search);

// ---- the facets

// One value of a facet dimension and how often it occurs.
struct FacetCount {
    std::string value;
    std::uint32_t count = 0;
    bool operator==(const FacetCount&) const = default;
};
// A star bucket: 1 to 5, and 0 for no personal rating.
struct StarCount {
    std::int32_t value = 0;
    std::uint32_t count = 0;
    bool operator==(const StarCount&) const = default;
};

// Lists of a fixed set of values (kinds, watch states, ...) hold every value in a fixed order, zeros
// included; the other lists hold the values that occur, in no defined order.
struct LibraryFacets {
    std::vector<FacetCount> production_countries;
    std::vector<FacetCount> original_languages; // "*": works whose original language is free text
    std::vector<FacetCount> genres;             // genre ids
    std::vector<FacetCount> tags;               // tag ids, on works and on editions together
    std::vector<FacetCount> mediums;
    std::vector<FacetCount> countries;
    std::vector<FacetCount> resolutions;
    std::vector<FacetCount> audio_languages;
    std::vector<FacetCount> object_audio_formats;
    std::vector<FacetCount> subtitle_languages;
    std::vector<FacetCount> packagings; // Packaging names only
    std::vector<FacetCount> locations;
    std::vector<FacetCount> publishers;
    std::optional<std::int32_t> year_min;
    std::optional<std::int32_t> year_max;
    std::vector<FacetCount> kinds;          // movie, series
    std::vector<FacetCount> watch_states;   // seen, unseen
    std::vector<FacetCount> source_states;  // matched, unmatched
    std::vector<StarCount> stars;           // 1, 2, 3, 4, 5, 0
    std::uint32_t watchlist = 0;
    std::uint32_t liked = 0;
    std::uint32_t outside_collection = 0;   // outside the collection, within the scope's categories
    std::vector<FacetCount> ownerships;     // owned, wishlist, lent, sold
    std::vector<FacetCount> natures;        // physical, digital
    std::vector<FacetCount> forms;          // original, burned_copy, iso, disc_folder, remux, encode
    std::vector<FacetCount> dynamic_ranges; // sdr, hdr10, hdr10_plus, dolby_vision, hlg
    std::uint32_t three_d = 0;              // 3D video tracks
    std::vector<FacetCount> contents;       // single_work, several_works
    bool operator==(const LibraryFacets&) const = default;
};

// The facet counts of a scope. Every other filter of the panel is ignored: each dimension is
// counted over the whole scope. Deleted works and editions are never counted.
//
// Scoped (a category chosen, or the uncategorized switch on): the works in scope (live, top level,
// outside the collection only when the switch says so) and their live editions are written into
// temp.facet_work and temp.facet_edition, and every dimension counts over them: work rows of the
// works, rows of their countries, languages, genres and tags, their editions, and the tracks of
// those editions. Where the connection keeps the whole library's counts, the scope's works are
// still written into temp.facet_work, and the dimensions are summed from what each of them and each
// of their editions adds (temp.facet_edition is left empty).
//
// Whole library: read from the base tables without writing. The work totals, viewings, sources,
// watchlist and original languages count the live top-level works (outside the collection only
// with the switch); production countries, genres and work tags count the rows of every live work,
// seasons, episodes and works outside the collection included; edition dimensions count live
// editions, and track dimensions the tracks of live editions.
Result<LibraryFacets> library_facets(Database& db, const FacetScope& scope);

} // namespace catalog_core::db::library_repo

namespace catalog_core {

constexpr auto describe(For<db::library_repo::LibraryItem>) {
    using json::field;
    using I = db::library_repo::LibraryItem;
    return json::record<I>("LibraryItem", field<&I::id>("id"), field<&I::kind>("kind"), field<&I::title>("title"),
                           field<&I::original_title>("originalTitle"), field<&I::year>("year"),
                           field<&I::edition_count>("editionCount"), field<&I::watched>("watched"),
                           field<&I::liked>("liked"), field<&I::lent>("lent"),
                           field<&I::outside_collection>("outsideCollection"), field<&I::poster>("poster"),
                           field<&I::matched_title>("matchedTitle"));
}

constexpr auto describe(For<db::library_repo::FacetCount>) {
    using json::field;
    using C = db::library_repo::FacetCount;
    return json::record<C>("FacetCount", field<&C::value>("value"), field<&C::count>("count"));
}

constexpr auto describe(For<db::library_repo::StarCount>) {
    using json::field;
    using C = db::library_repo::StarCount;
    return json::record<C>("FacetCount", field<&C::value>("value"), field<&C::count>("count"));
}

constexpr auto describe(For<db::library_repo::LibraryFacets>) {
    using json::field;
    using F = db::library_repo::LibraryFacets;
    return json::record<F>(
        "LibraryFacets", field<&F::production_countries>("productionCountries"),
        field<&F::original_languages>("originalLanguages"), field<&F::genres>("genres"), field<&F::tags>("tags"),
        field<&F::mediums>("mediums"), field<&F::countries>("countries"), field<&F::resolutions>("resolutions"),
        field<&F::audio_languages>("audioLanguages"), field<&F::object_audio_formats>("objectAudioFormats"),
        field<&F::subtitle_languages>("subtitleLanguages"), field<&F::packagings>("packagings"),
        field<&F::locations>("locations"), field<&F::publishers>("publishers"), field<&F::year_min>("yearMin"),
        field<&F::year_max>("yearMax"), field<&F::kinds>("kinds"), field<&F::watch_states>("watchStates"),
        field<&F::source_states>("sourceStates"), field<&F::stars>("stars"), field<&F::watchlist>("watchlist"),
        field<&F::liked>("liked"), field<&F::outside_collection>("outsideCollection"),
        field<&F::ownerships>("ownerships"), field<&F::natures>("natures"), field<&F::forms>("forms"),
        field<&F::dynamic_ranges>("dynamicRanges"), field<&F::three_d>("threeD"), field<&F::contents>("contents"));
}

} // namespace catalog_core
