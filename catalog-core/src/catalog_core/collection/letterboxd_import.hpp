#pragma once
// A Letterboxd export turned into viewings, personal ratings, hearts and watchlist entries on the
// catalogue's works. The preview and the run share one matching step, so the preview's counts are
// what the run writes; the run is one transaction.
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/collection/import_records.hpp"
#include "catalog_core/import/letterboxd.hpp"

namespace catalog_core::letterboxd {

inline constexpr std::size_t kListedMissingFilms = 50;

// What the import does to one film of the export.
struct FilmPlan {
    std::optional<Work> work; // the existing work, loaded whole
    Work built;               // the work made from the film, created only for a missing film
    LetterboxdFilm film;
    std::vector<Viewing> viewings;
    // Undated viewings the work holds already, bare until now, as they are to be with a review.
    std::vector<Viewing> reviewed;
    std::optional<std::int32_t> rating;
    bool like = false;
    std::optional<std::string> watchlist; // the date the film went on the watchlist
};

struct MatchedExport {
    LetterboxdPreview counts;
    std::vector<FilmPlan> plans; // only the films that change something, in export order
};

Result<MatchedExport> match_rows(Catalog& catalog, const LetterboxdExport& export_data, bool create_missing);

} // namespace catalog_core::letterboxd

namespace catalog_core::collection_import {

Result<LetterboxdPreview> letterboxd_preview(Catalog& catalog, const letterboxd::LetterboxdExport& export_data,
                                             const LetterboxdSettings& settings);
Result<LetterboxdReport> letterboxd_run(Catalog& catalog, const letterboxd::LetterboxdExport& export_data,
                                        const LetterboxdSettings& settings);

} // namespace catalog_core::collection_import
