// Folding duplicate movies into the one the user keeps, all of them in one savepoint.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/merge_repo.hpp"

namespace catalog_core {

Result<void> Catalog::merge_works(const WorkId& kept, std::span<const WorkId> gone) {
    // A work named twice would be merged twice: its notes would be appended to the kept work's again.
    std::vector<WorkId> works{kept};
    std::unordered_set<WorkId> named{kept};
    for (const auto& id : gone)
        if (named.insert(id).second) works.push_back(id);

    const auto facts = TRY(db::duplicate_repo::merge_candidates(db_, works));
    const bool mergeable = works.size() >= 2 && std::ranges::all_of(works, [&](const WorkId& id) {
                               auto f = facts.find(id);
                               return f != facts.end() && f->second.movie;
                           });
    if (!mergeable) return fail(CatalogError::plain(ErrorKind::MergeNotMovies));

    const std::int64_t now = db::now_ms();
    return db::with_savepoint(db_, "merge_works", [&]() -> Result<void> {
        for (std::size_t i = 1; i < works.size(); ++i) TRY(db::duplicate_repo::merge_work(db_, kept, works[i], now));
        return {};
    });
}

} // namespace catalog_core
