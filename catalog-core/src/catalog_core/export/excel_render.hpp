#pragma once
// How the workbook shows catalogue values as readable text: titles in the language the user reads,
// names instead of ids and codes, category paths, dated releases, the French age rating, the works
// an edition holds, its main video track, the places of tracks on discs, and the texts of a file's
// size, hashes, locations and links. None of it fails: what cannot be resolved falls back.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/export/excel_options.hpp"
#include "catalog_core/export/library_data.hpp"

namespace catalog_core::excel {

inline constexpr std::string_view kListSeparator = ", ";
inline constexpr std::string_view kPartSeparator = " \u00B7 ";
inline constexpr std::string_view kTitleSeparator = " \u2014 ";
inline constexpr std::string_view kGroupSeparator = "; ";
inline constexpr std::string_view kCategorySeparator = " \u203A ";

// Works sort after every rank when their edition's root work has none.
inline constexpr std::uint32_t kNoRank = std::numeric_limits<std::uint32_t>::max();

// Everything a row looks up, built once before the first sheet and read-only afterwards.
struct Lookups {
    const ExcelOptions* options = nullptr;
    std::string_view title_language;
    std::unordered_map<WorkId, const Work*> works;
    std::unordered_map<GenreId, std::string_view> genres;
    std::unordered_map<TagId, std::string_view> tags;
    std::unordered_map<CategoryId, std::string> category_paths;
    std::unordered_map<std::string_view, std::string_view> language_names;
    std::unordered_map<WorkId, std::uint32_t> work_ranks;     // root works, by the work order
    std::unordered_map<WorkId, std::uint32_t> edition_counts; // root works held by editions
    std::vector<const Work*> work_order;
    std::vector<const Edition*> edition_order;
};

// The lookups, the work order and the edition counts, then the edition order. `data` and
// `languages` must outlive the result.
Lookups build_lookups(const exports::LibraryData& data, const std::vector<Language>& languages,
                      const ExcelOptions& options);

// The names of the category and its ancestors, root first, through `categories` by id; it stops at
// a category without parent, at an id outside the list, or after as many names as the list holds.
std::vector<std::string_view> category_path(const std::vector<Category>& categories, const CategoryId& id);

// The root of a work through the works by id: the first without parent, or the first id outside
// the lookup.
WorkId root_of(const Lookups& lookups, const WorkId& id);

std::string_view display_title(const Lookups& lookups, const WorkId& id);
std::string_view language_name(const Lookups& lookups, std::string_view code);
std::string_view country_name(const ExcelOptions& options, std::string_view code);
std::string release_text(const ExcelOptions& options, const Release& release);
// Empty without a rating.
std::string age_rating(const ExcelOptions& options, const Work& work);
std::string edition_works(const Lookups& lookups, const Edition& edition);
std::string edition_label(const ExcelOptions& options, const Edition& edition);
const VideoTrack* main_video_track(const Edition& edition);
std::string dynamic_range(const VideoTrack& track);
// The language names of the codes in order, each code once, joined.
std::string language_list(const Lookups& lookups, const std::vector<std::string_view>& codes);

// Where a track sits: the disc's number from 1 (none when its disc is not the edition's), and its
// position among the tracks of the same list on the same disc.
struct TrackPlace {
    std::optional<std::uint32_t> disc;
    std::uint32_t position = 1;
    bool operator==(const TrackPlace&) const = default;
};
std::optional<std::uint32_t> disc_number(const std::vector<Disc>& discs, const std::optional<Uuid>& disc_id);
// The places of every track of one list, in list order.
std::vector<TrackPlace> track_places(const std::vector<Disc>& discs, const std::vector<std::optional<Uuid>>& disc_ids);

// Bytes in gigabytes of 10^9, rounded to two decimals (halves away from zero).
double size_gb(std::int64_t bytes);
std::string hash_lines(const std::vector<FileHash>& hashes);
std::string location_lines(const std::vector<FileLocation>& locations);
std::string link_lines(const std::vector<SourceLink>& links);

// Joins texts with a separator.
std::string joined(const std::vector<std::string_view>& parts, std::string_view separator);

} // namespace catalog_core::excel
