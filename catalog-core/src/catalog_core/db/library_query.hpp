#pragma once
// The query records of the library views and their JSON forms: the filter record (LibraryFilters),
// the works and editions queries (LibraryQuery, EditionQuery) and the scope of the facet counts
// (FacetScope). Each is read from an object (keys in any order, unknown keys skipped, a repeated key
// refused when read from text) or from an array in declaration order:
//
//   auto query = json::read<LibraryQuery>(value);       // a parsed command argument
//   auto query = json::read_text<LibraryQuery>(text);   // straight from text, repeats refused
//
// The records only carry the user's choices; filters::where_clause turns them into SQL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/db/settings.hpp"
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core {

// With or without at least one viewing of the work itself.
enum class WatchState : std::uint8_t { Seen, Unseen };
constexpr auto describe(For<WatchState>) {
    using E = WatchState;
    return enum_table<E>("WatchState", {{E::Seen, "seen"}, {E::Unseen, "unseen"}});
}

// With or without at least one import snapshot (metadata taken from a source).
enum class SourceState : std::uint8_t { Matched, Unmatched };
constexpr auto describe(For<SourceState>) {
    using E = SourceState;
    return enum_table<E>("SourceState", {{E::Matched, "matched"}, {E::Unmatched, "unmatched"}});
}

// "sdr" is a video track flagged with none of the four HDR formats.
enum class DynamicRange : std::uint8_t { Sdr, Hdr10, Hdr10Plus, DolbyVision, Hlg };
constexpr auto describe(For<DynamicRange>) {
    using E = DynamicRange;
    return enum_table<E>("DynamicRange", {{E::Sdr, "sdr"},
                                          {E::Hdr10, "hdr10"},
                                          {E::Hdr10Plus, "hdr10_plus"},
                                          {E::DolbyVision, "dolby_vision"},
                                          {E::Hlg, "hlg"}});
}

// An edition holding at most one distinct live root work, or more than one.
enum class EditionContent : std::uint8_t { SingleWork, SeveralWorks };
constexpr auto describe(For<EditionContent>) {
    using E = EditionContent;
    return enum_table<E>("EditionContent", {{E::SingleWork, "single_work"}, {E::SeveralWorks, "several_works"}});
}

namespace db {

// The filters of the library views. Fields are combined with AND; the values of one list are
// alternatives, except tag_ids where every tag must be present. An empty list or a false flag sets
// no condition. The edition fields (ownerships to contents) must all hold on one and the same live
// edition of the work.
struct LibraryFilters {
    std::vector<WorkKind> kinds;
    std::vector<CategoryId> category_ids;
    bool category_alone = false; // true: the listed categories only, not their sub-categories
    bool uncategorized = false;  // works without a category, as an alternative to category_ids
    std::vector<GenreId> genre_ids;
    std::vector<std::string> production_countries;
    std::vector<std::string> original_languages; // "*": an original language written by hand
    std::vector<TagId> tag_ids;
    std::optional<std::int32_t> year_from;
    std::optional<std::int32_t> year_to;
    std::vector<WatchState> watch_states;
    std::vector<SourceState> source_states;
    std::vector<std::int32_t> stars; // max(1, rating / 2), 0 for no rating
    std::vector<Ownership> ownerships;
    std::vector<EditionNature> natures;
    std::vector<EditionForm> forms;
    std::vector<std::string> mediums;
    std::vector<std::string> countries;
    std::vector<std::string> resolutions;
    std::vector<DynamicRange> dynamic_ranges;
    bool three_d = false;
    std::vector<std::string> audio_languages;
    std::vector<std::string> object_audio_formats;
    std::vector<std::string> subtitle_languages;
    std::vector<Packaging> packagings;
    std::vector<std::string> locations;
    std::vector<std::string> publishers;
    std::vector<EditionContent> contents;
    bool watchlist = false;
    bool liked = false;
    bool outside_collection = false; // false: works marked outside the collection are left out
    bool operator==(const LibraryFilters&) const = default;
};

// The works list: "library_ids".
struct LibraryQuery {
    std::optional<std::string> search;
    LibrarySort sort = LibrarySort::Title;
    bool descending = false;
    std::string title_language; // the empty text: original titles
    LibraryFilters filters;
    bool operator==(const LibraryQuery&) const = default;
};

// The editions list: "edition_ids". Members in the shelf's order; the JSON order is that of
// LibraryQuery.
struct EditionQuery {
    std::string title_language;
    std::optional<std::string> search;
    EditionSort sort = EditionSort::Title;
    bool descending = false;
    LibraryFilters filters;
    bool operator==(const EditionQuery&) const = default;
};

// The part of the library the facets count: the category choice and the outside-collection switch.
struct FacetScope {
    std::vector<CategoryId> category_ids;
    bool category_alone = false;
    bool uncategorized = false;
    bool outside_collection = false;
    bool operator==(const FacetScope&) const = default;

    // Scoped (temporary tables) rather than the whole library.
    bool scoped() const { return !category_ids.empty() || uncategorized; }
    // The filter record of the scope: its four fields, everything else empty.
    LibraryFilters filters() const;
};

} // namespace db

constexpr auto describe(For<db::LibraryFilters>) {
    using json::field;
    using F = db::LibraryFilters;
    return json::record<F>(
        "LibraryFilters", field<&F::kinds>("kinds").defaulted(), field<&F::category_ids>("categoryIds").defaulted(),
        field<&F::category_alone>("categoryAlone").defaulted(), field<&F::uncategorized>("uncategorized").defaulted(),
        field<&F::genre_ids>("genreIds").defaulted(),
        field<&F::production_countries>("productionCountries").defaulted(),
        field<&F::original_languages>("originalLanguages").defaulted(), field<&F::tag_ids>("tagIds").defaulted(),
        field<&F::year_from>("yearFrom").defaulted(), field<&F::year_to>("yearTo").defaulted(),
        field<&F::watch_states>("watchStates").defaulted(), field<&F::source_states>("sourceStates").defaulted(),
        field<&F::stars>("stars").defaulted(), field<&F::ownerships>("ownerships").defaulted(),
        field<&F::natures>("natures").defaulted(), field<&F::forms>("forms").defaulted(),
        field<&F::mediums>("mediums").defaulted(), field<&F::countries>("countries").defaulted(),
        field<&F::resolutions>("resolutions").defaulted(), field<&F::dynamic_ranges>("dynamicRanges").defaulted(),
        field<&F::three_d>("threeD").defaulted(), field<&F::audio_languages>("audioLanguages").defaulted(),
        field<&F::object_audio_formats>("objectAudioFormats").defaulted(),
        field<&F::subtitle_languages>("subtitleLanguages").defaulted(),
        field<&F::packagings>("packagings").defaulted(), field<&F::locations>("locations").defaulted(),
        field<&F::publishers>("publishers").defaulted(), field<&F::contents>("contents").defaulted(),
        field<&F::watchlist>("watchlist").defaulted(), field<&F::liked>("liked").defaulted(),
        field<&F::outside_collection>("outsideCollection").defaulted());
}

// "search" may be left out of the object but not out of the array, whose first four values are
// required.
constexpr auto describe(For<db::LibraryQuery>) {
    using json::field;
    using Q = db::LibraryQuery;
    return json::record<Q>("LibraryQuery", field<&Q::search>("search").optional(), field<&Q::sort>("sort"),
                           field<&Q::descending>("descending"), field<&Q::title_language>("titleLanguage"),
                           field<&Q::filters>("filters").defaulted());
}

constexpr auto describe(For<db::EditionQuery>) {
    using json::field;
    using Q = db::EditionQuery;
    return json::record<Q>("EditionQuery", field<&Q::search>("search").optional(), field<&Q::sort>("sort"),
                           field<&Q::descending>("descending"), field<&Q::title_language>("titleLanguage"),
                           field<&Q::filters>("filters").defaulted());
}

constexpr auto describe(For<db::FacetScope>) {
    using json::field;
    using S = db::FacetScope;
    return json::record<S>("FacetScope", field<&S::category_ids>("categoryIds").defaulted(),
                           field<&S::category_alone>("categoryAlone").defaulted(),
                           field<&S::uncategorized>("uncategorized").defaulted(),
                           field<&S::outside_collection>("outsideCollection").defaulted());
}

} // namespace catalog_core
