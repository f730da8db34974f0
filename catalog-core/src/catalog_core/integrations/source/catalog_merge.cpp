// The facade's merge entry points: the bases and the genres loaded afresh, then the merge.
#include "catalog_core/db/import_snapshot_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/integrations/source/three_way_merge.hpp"

namespace catalog_core {

namespace {

// A payload that no longer reads is no base; a failing database ends the merge.
Result<MergeInput> input_of(db::Database& db, const WorkId& work, FetchedWork& fetched) {
    auto base = TRY(db::import_repo::load_snapshot<ImportedWork>(db, work, fetched.work.source));
    return MergeInput{std::move(fetched.work), std::move(base), std::move(fetched.posters),
                      std::move(fetched.backdrops), std::move(fetched.fields)};
}

} // namespace

Result<MergeResult> Catalog::source_merge(const Work& draft, FetchedWork fetched, const ImportOptions& options) {
    std::vector<FetchedWork> one;
    one.push_back(std::move(fetched));
    return profile_merge(draft, std::move(one), {}, options);
}

Result<MergeResult> Catalog::profile_merge(const Work& draft, std::vector<FetchedWork> fetched,
                                           const std::vector<FieldFirst>& firsts, const ImportOptions& options) {
    std::vector<MergeInput> inputs;
    for (auto& f : fetched) inputs.push_back(TRY(input_of(db_, draft.id, f)));
    const auto genres = TRY(db::reference_repo::genres(db_));
    return ::catalog_core::source_merge::three_way_merge(draft, std::move(inputs), firsts, options.title_languages,
                                         MergeContext{genres, *this});
}

} // namespace catalog_core
