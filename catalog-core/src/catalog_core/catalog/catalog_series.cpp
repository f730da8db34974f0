// The seasons and episodes of a series: saving the whole list at once, and reading the tree.
#include <string>
#include <unordered_set>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/work_repo.hpp"

namespace catalog_core {

namespace work_repo = db::work_repo;

// The list is the complete new state: seasons and episodes of the series that it does not name are
// deleted, so an empty list removes them all unless one is in use.
Result<std::vector<Work>> Catalog::save_series_children(const WorkId& series_id, std::vector<SeasonInput> seasons) {
    auto series = TRY(work_repo::load_work(db_, series_id));
    if (!series) return fail(CatalogError::not_found("work", series_id));
    if (series->kind != WorkKind::Series)
        return fail(CatalogError::validation({Issue::error("kind", IssueCode::Inconsistent)}));

    // Starts with BEGIN, which SQLite refuses inside an open transaction, so this must not be
    // called from within one. A failure at any season or episode undoes those saved before it.
    TRY(facade::in_transaction(db_, [&]() -> Result<void> {
        const auto existing = TRY(descendant_ids(series_id));
        // The series is among the ids descendant_ids returns; without it here the loop at the end
        // would delete the series itself.
        std::unordered_set<WorkId> kept{series_id};

        for (std::size_t i = 0; i < seasons.size(); ++i) {
            const std::string at = "seasons[" + std::to_string(i) + "]";
            Work& season = seasons[i].season;
            season.kind = WorkKind::Season;
            season.parent_id = series_id;
            // Only a missing number is filled, from the position: none, 5, none becomes 1, 5, 3.
            if (!season.number) season.number = static_cast<std::int32_t>(i + 1);
            // Copied before the move, as the episodes below still need it.
            const WorkId season_id = season.id;
            if (auto saved = save_work(std::move(season)); !saved)
                return fail(prefix_issue_paths(std::move(saved).error(), at));
            kept.insert(season_id);

            auto& episodes = seasons[i].episodes;
            for (std::size_t j = 0; j < episodes.size(); ++j) {
                Work& episode = episodes[j];
                episode.kind = WorkKind::Episode;
                // An episode moved here from a dropped season is kept, because its id is in the
                // list.
                episode.parent_id = season_id;
                if (!episode.number) episode.number = static_cast<std::int32_t>(j + 1);
                kept.insert(episode.id);
                if (auto saved = save_work(std::move(episode)); !saved)
                    return fail(prefix_issue_paths(std::move(saved).error(), at + ".episodes[" + std::to_string(j) + "]"));
            }
        }

        const std::int64_t now = db::now_ms();
        // Episodes before their seasons, so that the first child in use named is the deepest.
        for (auto it = existing.rbegin(); it != existing.rend(); ++it) {
            if (kept.contains(*it)) continue;
            // Failing here rolls back the saves above too.
            if (TRY(work_repo::has_live_editions(db_, *it))) {
                auto held = TRY(work(*it));
                return fail(CatalogError::with_text(ErrorKind::WorkInUse, held.original_title));
            }
            TRY(work_repo::delete_contents(db_, *it));
            TRY(work_repo::soft_delete_work(db_, *it, now));
        }
        return {};
    }));
    return work_children(series_id);
}

// A flat list two levels deep, each season directly followed by its episodes.
Result<std::vector<Work>> Catalog::work_children(const WorkId& id) {
    std::vector<Work> out;
    for (const auto& child_id : TRY(work_repo::child_ids(db_, id))) {
        out.push_back(TRY(work(child_id)));
        for (const auto& grandchild_id : TRY(work_repo::child_ids(db_, child_id)))
            out.push_back(TRY(work(grandchild_id)));
    }
    return out;
}

Result<std::vector<WorkId>> Catalog::descendant_ids(const WorkId& id) { return work_repo::descendant_ids(db_, id); }

} // namespace catalog_core
