#pragma once
// Letterboxd exports: the zip archive of an account's data export, or one CSV file from it or in
// Letterboxd's import layout, read into diary entries, watched films, ratings, likes and watchlist
// films, nothing matched yet. Also the film name key and the work made from a film.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/work.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::letterboxd {

// The service's hosts: film pages ("letterboxd.com/film/<slug>/") and short links ("boxd.it/<code>").
// The diary export writes its links with the same two.
inline constexpr std::string_view kFilmHost = "letterboxd.com";
inline constexpr std::string_view kShortLinkHost = "boxd.it";

// An archive entry larger than this, as recorded or as inflated, makes the export unreadable.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{256} << 20;
// An export file (the archive, or one CSV file) larger than this is refused before it is read; an
// account's export is a few megabytes.
inline constexpr std::uint64_t kMaxExportFileBytes = std::uint64_t{256} << 20;

struct LetterboxdFilm {
    std::string name;
    std::optional<std::string> tmdb;
    std::optional<std::string> imdb;
    std::optional<std::string> letterboxd; // a film slug, or "boxd.it/" and a short-link code
    std::optional<std::int32_t> year;
    bool operator==(const LetterboxdFilm&) const = default;
};

struct LetterboxdViewing {
    LetterboxdFilm film;
    std::string date; // a partial date; empty for a viewing without one
    std::optional<std::string> review;
    std::optional<std::int32_t> rating; // 1 to 10 half stars
    // The diary entry's own link (an account export's "Letterboxd URI" names the entry, each rewatch
    // its own, not the film): entries with different links are different viewings.
    std::optional<std::string> entry;
    bool operator==(const LetterboxdViewing&) const = default;
};

struct LetterboxdRating {
    LetterboxdFilm film;
    std::int32_t rating = 0;
    bool operator==(const LetterboxdRating&) const = default;
};

struct LetterboxdWatchlistItem {
    LetterboxdFilm film;
    std::string date; // "YYYY-MM-DD": when the film went on the watchlist
    bool operator==(const LetterboxdWatchlistItem&) const = default;
};

struct LetterboxdExport {
    std::vector<LetterboxdViewing> diary;
    std::vector<LetterboxdFilm> watched;
    std::vector<LetterboxdRating> ratings;
    std::vector<LetterboxdFilm> likes;
    std::vector<LetterboxdWatchlistItem> watchlist;
    std::uint32_t skipped = 0; // diary rows taken for no viewing: no film, or a date that does not read
    // Reviews without a watched date (their date empty), each with its text and rating: they belong
    // on the film's undated viewing.
    std::vector<LetterboxdViewing> undated_reviews;
    // Reviews no diary entry took: a watched date no entry of the film has, or no film named.
    std::uint32_t unplaced_reviews = 0;
    bool operator==(const LetterboxdExport&) const = default;
};

// One CSV of an export: its header row and records, cells as written (a record may be shorter).
struct LetterboxdCsv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> records;
};

// After a byte-order mark, the first line is the header; when one of its comma-separated fields is
// "WatchedDate" the backslash escapes the next character everywhere in the file.
Result<LetterboxdCsv> parse_csv(std::string_view text);

// The film a record names: none without a "Name" cell (nor, in a file with "WatchedDate", a "Title").
std::optional<LetterboxdFilm> film_key(const std::vector<std::string>& header, const std::vector<std::string>& record);
// "Rating10" as a whole number, else "Rating" in stars doubled; 1 to 10 or none.
std::optional<std::int32_t> rating(const std::vector<std::string>& header, const std::vector<std::string>& record);
// The film's key from its "Letterboxd URI" cell: a film page's slug or a short link.
std::optional<std::string> link_key(std::string_view uri);
// Folded, its words joined by single spaces: names with equal keys are one film's.
std::string name_key(std::string_view name);
// A new movie from the film: its name, year and Letterboxd, TMDB and IMDb ids.
Result<Work> row_external_ids(const LetterboxdFilm& film);

// A review's HTML as text: line breaks for <br> and paragraphs, links kept in the text, other tags
// dropped, entities decoded.
std::string review_text(std::string_view html);
// The five named entities, &nbsp; and numeric references; any other "&" stays as written.
std::string decode_entities(std::string_view text);

// One CSV file's text; none when it is not UTF-8 or has no Letterboxd header.
Result<std::optional<LetterboxdExport>> read_csv_text(std::string_view text);
// Reads a ".zip" export or one ".csv" file; none when the file is no Letterboxd file. `inflated`,
// when given, receives the bytes inflated from the archive.
Result<std::optional<LetterboxdExport>> read_export(const std::filesystem::path& path, std::uint64_t* inflated = nullptr);

} // namespace catalog_core::letterboxd
