#pragma once
// The diary written out in the CSV form of Letterboxd's diary importer: one line per viewing, in the
// diary's ascending order, split into files of at most 1,000,000 bytes, each written whole under a
// temporary name and renamed into place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {
class Catalog;
}

namespace catalog_core::diary_csv {

inline constexpr std::string_view kHeader =
    "Title,Year,tmdbID,imdbID,LetterboxdURI,WatchedDate,Rating10,Rewatch,Review\n";
// Letterboxd refuses larger files (decimal megabyte).
inline constexpr std::size_t kMaxFileBytes = 1'000'000;

// Bare unless the text holds ",", a double quote, a backslash, a carriage return or a line feed, or
// starts or ends with white space; then between double quotes, each double quote and backslash
// inside preceded by a backslash (the importer reads a backslash as an escape everywhere).
std::string quote_field(std::string_view text);
// Notes as the review's HTML: "&", "<", ">" as entities, CR LF as LF, then each LF as "<br>".
std::string review_html(std::string_view notes);
// The n-th file of an export to `chosen` (n from 1): the chosen path itself, then
// "<stem>-<n>.<extension>" beside it ("diary" and "csv" standing in for a missing part).
std::filesystem::path numbered_path(const std::filesystem::path& chosen, std::uint32_t n);

} // namespace catalog_core::diary_csv

namespace catalog_core::diary_export {

struct DiaryExport {
    std::uint32_t viewings = 0;
    std::vector<std::string> files; // in the order written
    bool operator==(const DiaryExport&) const = default;
};
constexpr auto describe(For<DiaryExport>) {
    using json::field;
    return json::record<DiaryExport>("DiaryExport", field<&DiaryExport::viewings>("viewings"),
                                     field<&DiaryExport::files>("files"));
}

// Writes the viewings of `year` ("" for the undated ones), or of the whole diary, to `path` and the
// numbered files beside it, replacing files of those names. A file that cannot be written ends the
// export with "io" naming it; the files written before it stay, and no partial file is left.
// The caller holds the catalogue lock.
Result<DiaryExport> export_diary(Catalog& catalog, const std::filesystem::path& path,
                                 const std::optional<std::string>& year);

} // namespace catalog_core::diary_export
