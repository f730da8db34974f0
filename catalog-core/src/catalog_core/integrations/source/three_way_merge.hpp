#pragma once
// The three-way merge of a draft work with records fetched from metadata sources, each against the
// record its source delivered at the previous fetch (the base): what goes in without asking, what
// conflicts with the user's own edits, and what the save must bring along. Only reads the catalogue.
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/library_config.hpp"
#include "catalog_core/integrations/source/metadata_source.hpp"
#include "catalog_core/integrations/source/source_values.hpp"

namespace catalog_core {

struct MergeDiff {
    ImportField field = ImportField::OriginalTitle;
    std::string local;
    std::string remote;
    bool conflict = false;
    bool both_changed = false;
    bool use_remote = false;
    std::vector<std::string> sources;
    bool operator==(const MergeDiff&) const = default;

    std::string write_json() const { return json::to_compact(*this); }
};
constexpr auto describe(For<MergeDiff>) {
    using json::field;
    using D = MergeDiff;
    return json::record<D>("MergeDiff", field<&D::field>("field"), field<&D::local>("local"),
                           field<&D::remote>("remote"), field<&D::conflict>("conflict"),
                           field<&D::both_changed>("bothChanged"), field<&D::use_remote>("useRemote"),
                           field<&D::sources>("sources"));
}

struct MergeResult {
    Work local;   // the draft with what needs no decision
    Work remote;  // the local result with the conflicting source values as well
    std::vector<MergeDiff> diffs;
    std::vector<PendingImport> imports; // one per input
    SourceImages images;
    std::vector<SeasonInput> seasons;
    bool has_base = false; // of the first input
    bool operator==(const MergeResult&) const = default;

    std::string write_json() const { return json::to_compact(*this); }
};
constexpr auto describe(For<MergeResult>) {
    using json::field;
    using R = MergeResult;
    return json::record<R>("MergeResult", field<&R::local>("local"), field<&R::remote>("remote"),
                           field<&R::diffs>("diffs"), field<&R::imports>("imports"), field<&R::images>("images"),
                           field<&R::seasons>("seasons"), field<&R::has_base>("hasBase"));
}

struct MergeInput {
    ImportedWork record;
    std::optional<ImportedWork> base;
    std::vector<SourceImage> posters;
    std::vector<SourceImage> backdrops;
    std::optional<std::vector<ImportField>> fields; // none: every field
};

// What a merge reads: the live genres, and the catalogue for lookups and a series' children.
struct MergeContext {
    const std::vector<Genre>& genres;
    Catalog& catalog;
};

namespace source_merge {

// Empties the fields a record did not supply; titles, seasons and external ids stay.
void clear_field(ImportedWork& record, ImportField field);

// "nothing to merge" without inputs; database failures end it.
Result<MergeResult> three_way_merge(const Work& draft, std::vector<MergeInput> inputs,
                                    const std::vector<FieldFirst>& firsts, const TitleLanguages& languages,
                                    MergeContext context);

} // namespace source_merge

} // namespace catalog_core
