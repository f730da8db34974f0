#pragma once
// The records that cross the boundary of the collection import and the Letterboxd import: the
// settings the user chose on the import page, the decisions per row, and the preview and run
// reports with their row lists. Each record has one field table beside it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/catalog/cover_import.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/domain/enum_table.hpp"
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/import/columns.hpp"
#include "catalog_core/import/import_rows.hpp"
#include "catalog_core/import/values.hpp"

namespace catalog_core::values {
constexpr auto describe(For<DateOrder>) {
    return enum_table<DateOrder>("DateOrder", {{DateOrder::day_first, "day_first"}, {DateOrder::month_first, "month_first"}});
}
} // namespace catalog_core::values

namespace catalog_core {

constexpr auto describe(For<SheetField>) {
    using F = SheetField;
    return enum_table<F>(
        "SheetField",
        {{F::title, "title"},         {F::originalTitle, "originalTitle"}, {F::sortTitle, "sortTitle"},
         {F::year, "year"},           {F::kind, "kind"},                   {F::tmdbId, "tmdbId"},
         {F::imdbId, "imdbId"},       {F::genres, "genres"},               {F::tags, "tags"},
         {F::category, "category"},   {F::runtime, "runtime"},             {F::overview, "overview"},
         {F::rating, "rating"},       {F::watched, "watched"},             {F::workNotes, "workNotes"},
         {F::medium, "medium"},       {F::label, "label"},                 {F::ean, "ean"},
         {F::publisher, "publisher"}, {F::country, "country"},             {F::releaseDate, "releaseDate"},
         {F::purchaseDate, "purchaseDate"}, {F::price, "price"},           {F::currency, "currency"},
         {F::store, "store"},         {F::location, "location"},           {F::packaging, "packaging"},
         {F::slipcover, "slipcover"}, {F::condition, "condition"},         {F::copyNumber, "copyNumber"},
         {F::discCount, "discCount"}, {F::region, "region"},               {F::status, "status"},
         {F::lentTo, "lentTo"},       {F::lentOn, "lentOn"},               {F::editionNotes, "editionNotes"},
         {F::notes, "notes"}});
}

using db::DuplicateAction;
using db::DuplicateKind;

struct RowChoice {
    std::uint32_t row = 0;
    DuplicateAction action = DuplicateAction::AddToExisting;
    bool operator==(const RowChoice&) const = default;
};
constexpr auto describe(For<RowChoice>) {
    using json::field;
    using C = RowChoice;
    return json::record<C>("RowChoice", field<&C::row>("row"), field<&C::action>("action"));
}

// What the user chose on the import page; the row builders take all but `choices`.
struct SheetImportSettings {
    std::optional<std::string> sheet;
    std::vector<std::optional<SheetField>> columns;
    values::DateOrder date_order = values::DateOrder::day_first;
    std::string currency;
    std::string medium;
    Ownership ownership = Ownership::Owned;
    std::string title_language;
    std::map<std::string, std::string> countries; // normalised country name to region code
    std::vector<RowChoice> choices;
    bool operator==(const SheetImportSettings&) const = default;

    ImportSettings row_settings() const;
};
constexpr auto describe(For<SheetImportSettings>) {
    using json::field;
    using S = SheetImportSettings;
    return json::record<S>("ImportSettings", field<&S::sheet>("sheet").optional(), field<&S::columns>("columns"),
                           field<&S::date_order>("dateOrder"), field<&S::currency>("currency"),
                           field<&S::medium>("medium"), field<&S::ownership>("ownership"),
                           field<&S::title_language>("titleLanguage"), field<&S::countries>("countries").defaulted(),
                           field<&S::choices>("choices").defaulted());
}

enum class RowProblem : std::uint8_t { NoTitle, Invalid };
constexpr auto describe(For<RowProblem>) {
    return enum_table<RowProblem>("RowProblem", {{RowProblem::NoTitle, "no_title"}, {RowProblem::Invalid, "invalid"}});
}

struct DuplicateRow {
    std::uint32_t row = 0;
    std::string title;
    std::optional<std::int32_t> year;
    std::string medium;
    DuplicateKind kind = DuplicateKind::SameWork;
    WorkId work_id;
    std::string work_title; // a season's or episode's behind its parent's: "Series — Season 2"
    std::optional<std::int32_t> work_year;
    DuplicateAction action = DuplicateAction::AddToExisting;
    bool operator==(const DuplicateRow&) const = default;
};
constexpr auto describe(For<DuplicateRow>) {
    using json::field;
    using D = DuplicateRow;
    return json::record<D>("DuplicateRow", field<&D::row>("row"), field<&D::title>("title"), field<&D::year>("year"),
                           field<&D::medium>("medium"), field<&D::kind>("kind"), field<&D::work_id>("workId"),
                           field<&D::work_title>("workTitle"), field<&D::work_year>("workYear"),
                           field<&D::action>("action"));
}

struct SkippedRow {
    std::uint32_t row = 0;
    std::optional<std::string> title; // none for a row without a title
    RowProblem reason = RowProblem::NoTitle;
    std::vector<std::string> fields; // the paths of the errors that condemned an invalid row
    bool operator==(const SkippedRow&) const = default;
};
constexpr auto describe(For<SkippedRow>) {
    using json::field;
    using S = SkippedRow;
    return json::record<S>("SkippedRow", field<&S::row>("row"), field<&S::title>("title"), field<&S::reason>("reason"),
                           field<&S::fields>("fields"));
}

// A value the row builder did not understand; it stays in the notes of the row's edition.
struct CellProblem {
    std::uint32_t row = 0;
    std::string column;
    std::string value;
    bool operator==(const CellProblem&) const = default;
};
constexpr auto describe(For<CellProblem>) {
    using json::field;
    using C = CellProblem;
    return json::record<C>("CellProblem", field<&C::row>("row"), field<&C::column>("column"), field<&C::value>("value"));
}

struct SheetPreview {
    std::uint32_t rows = 0;
    std::uint32_t new_works = 0; // seasons not counted
    std::uint32_t completed_works = 0;
    std::uint32_t editions = 0;
    std::vector<DuplicateRow> duplicates;
    std::vector<SkippedRow> skipped;
    std::vector<CellProblem> problems;
    bool operator==(const SheetPreview&) const = default;
};
constexpr auto describe(For<SheetPreview>) {
    using json::field;
    using P = SheetPreview;
    return json::record<P>("SheetPreview", field<&P::rows>("rows"), field<&P::new_works>("newWorks"),
                           field<&P::completed_works>("completedWorks"), field<&P::editions>("editions"),
                           field<&P::duplicates>("duplicates"), field<&P::skipped>("skipped"),
                           field<&P::problems>("problems"));
}

struct SheetImportResult {
    std::vector<WorkId> new_works; // seasons left out, in creation order
    std::uint32_t completed_works = 0;
    std::uint32_t editions = 0;
    std::uint32_t skipped = 0;
    std::optional<std::string> backup;
    std::vector<import_covers::ImportedProfile> profiles;
    bool operator==(const SheetImportResult&) const = default;
};
constexpr auto describe(For<SheetImportResult>) {
    using json::field;
    using R = SheetImportResult;
    return json::record<R>("SheetImportResult", field<&R::new_works>("newWorks"),
                           field<&R::completed_works>("completedWorks"), field<&R::editions>("editions"),
                           field<&R::skipped>("skipped"), field<&R::backup>("backup"), field<&R::profiles>("profiles"));
}

struct LetterboxdSettings {
    bool create_missing = false;
    bool operator==(const LetterboxdSettings&) const = default;
};
constexpr auto describe(For<LetterboxdSettings>) {
    using json::field;
    using S = LetterboxdSettings;
    return json::record<S>("LetterboxdSettings", field<&S::create_missing>("createMissing").defaulted());
}

struct LetterboxdPreview {
    std::uint32_t viewings = 0; // dated
    std::uint32_t undated = 0;
    std::uint32_t ratings = 0;
    std::uint32_t likes = 0;
    std::uint32_t watchlist = 0;
    std::uint32_t found = 0;
    std::uint32_t missing = 0;
    std::uint32_t missing_viewings = 0;
    std::uint32_t already = 0;
    std::vector<std::string> missing_films; // the first 50
    // Diary rows the reader took for no viewing (no film, a date that does not read); absent for none.
    std::optional<std::uint32_t> skipped;
    // Films of one name and year that the export links apart but whose diary entries name only the
    // name and year: their entries all went to the first of them. "Name (year)", in export order.
    std::vector<std::string> ambiguous;
    // Reviews no viewing took (a watched date no diary entry of the film has, or no film named);
    // absent for none.
    std::optional<std::uint32_t> unplaced_reviews;
    // Undated viewings already in the diary, bare until now, that take a review; absent for none.
    std::optional<std::uint32_t> reviewed_viewings;
    bool operator==(const LetterboxdPreview&) const = default;
};
constexpr auto describe(For<LetterboxdPreview>) {
    using json::field;
    using P = LetterboxdPreview;
    return json::record<P>("LetterboxdPreview", field<&P::viewings>("viewings"), field<&P::undated>("undated"),
                           field<&P::ratings>("ratings"), field<&P::likes>("likes"), field<&P::watchlist>("watchlist"),
                           field<&P::found>("found"), field<&P::missing>("missing"),
                           field<&P::missing_viewings>("missingViewings"), field<&P::already>("already"),
                           field<&P::missing_films>("missingFilms"),
                           field<&P::skipped>("skipped").optional().omit_when_empty(),
                           field<&P::ambiguous>("ambiguous").optional().omit_when_empty(),
                           field<&P::unplaced_reviews>("unplacedReviews").optional().omit_when_empty(),
                           field<&P::reviewed_viewings>("reviewedViewings").optional().omit_when_empty());
}

struct LetterboxdReport {
    std::uint32_t viewings = 0;
    std::uint32_t ratings = 0;
    std::uint32_t likes = 0;
    std::uint32_t watchlist = 0;
    std::vector<WorkId> created;
    std::optional<std::string> backup;
    std::optional<std::uint32_t> skipped;  // as in the preview
    std::vector<std::string> ambiguous;    // as in the preview
    std::optional<std::uint32_t> unplaced_reviews; // as in the preview
    std::optional<std::uint32_t> reviewed_viewings; // as in the preview
    bool operator==(const LetterboxdReport&) const = default;
};
constexpr auto describe(For<LetterboxdReport>) {
    using json::field;
    using R = LetterboxdReport;
    return json::record<R>("LetterboxdReport", field<&R::viewings>("viewings"), field<&R::ratings>("ratings"),
                           field<&R::likes>("likes"), field<&R::watchlist>("watchlist"), field<&R::created>("created"),
                           field<&R::backup>("backup"), field<&R::skipped>("skipped").optional().omit_when_empty(),
                           field<&R::ambiguous>("ambiguous").optional().omit_when_empty(),
                           field<&R::unplaced_reviews>("unplacedReviews").optional().omit_when_empty(),
                           field<&R::reviewed_viewings>("reviewedViewings").optional().omit_when_empty());
}

} // namespace catalog_core
