#pragma once
// Planning a collection import: which rows are left out, which duplicate the library and what each
// kept row becomes (new works, existing works completed with versions, one edition). Planning reads
// the catalogue and writes nothing; the run applies the plan inside one transaction.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/collection/import_records.hpp"
#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/import/import_file.hpp"
#include "catalog_core/transfer/planned_row.hpp"
#include "catalog_core/transfer/shared_editions.hpp"

namespace catalog_core::sheet_import {

using RowWork = import_rows::PlannedWork;

struct Candidate {
    std::string original_title;
    WorkId id;
    std::optional<std::int32_t> year;
    bool operator==(const Candidate&) const = default;
};

// A work to create, with the row that brought it.
struct PlannedNewWork {
    RowWork row_work;
    std::uint32_t row = 0;
};

struct PlannedEdition {
    Edition edition;
    std::vector<std::string> tag_names;
    std::optional<std::string> profile_id;
};

// A version an existing work gains because an imported copy refers to it.
struct CutCompletion {
    WorkId work_id;
    Cut cut;
};

struct ImportPlan {
    SheetPreview report;
    std::vector<PlannedNewWork> works; // parents before their children
    std::vector<PlannedEdition> editions;
    std::vector<CutCompletion> cut_completions;
    std::vector<Artwork> artworks; // the editions', then those of new works
    std::vector<Language> languages;
    std::vector<shared_editions::PersonSourceId> person_source_ids;
    std::vector<shared_editions::NewGenre> source_genres;
};

// What an input brings besides its rows.
struct InputExtras {
    std::vector<Language> languages;
    std::vector<shared_editions::PersonSourceId> person_source_ids;
    std::vector<shared_editions::NewGenre> source_genres;
    std::uint32_t passed_over = 0; // rows of the input that plan nothing, counted as skipped
};

// The input's rows as the row builders make them, with the values each row did not understand.
struct InputRows : InputExtras {
    std::vector<import_rows::PlannedRow> rows;
    std::vector<std::vector<CellProblem>> problems; // one list per row
};

// Takes one row with the values it did not understand.
using RowTaker = std::function<Result<void>(import_rows::PlannedRow, std::vector<CellProblem>)>;
// The input's rows handed to `take` one at a time, in input order, as the row builders make them:
// a large sheet is never held as rows and plan at once.
Result<InputExtras> each_input_row(Catalog& catalog, const sheet::ImportInput& input, const SheetImportSettings& settings,
                                   const RowTaker& take);

// The key under which rows of one work meet: the series' key and the number, a TMDB or IMDb id,
// else the sort title and the year.
std::string work_key(const RowWork& work);
// A box set's label, else the first work's title behind its series' title.
std::string row_title(const import_rows::PlannedRow& row);
// Trimmed and lower-cased; an empty label counts as none.
bool labels_match(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The existing work a new work most likely is: one sharing an external identifier, else one of the
// same title with the same year, else one of that title without a year.
Result<std::optional<Candidate>> find_candidates(Catalog& catalog, const Work& work);
// The existing series a series row designates.
Result<std::optional<Candidate>> match_existing(Catalog& catalog, const Work& series);

Result<ImportPlan> plan_import(Catalog& catalog, const sheet::ImportInput& input, const SheetImportSettings& settings);
// The report of plan_import, planned without keeping the works and editions that only a run writes.
Result<SheetPreview> preview_import(Catalog& catalog, const sheet::ImportInput& input, const SheetImportSettings& settings);
Result<ImportPlan> plan_rows(Catalog& catalog, InputRows input, const SheetImportSettings& settings);

} // namespace catalog_core::sheet_import
