// One change (category, tags, genres) applied to many works in one transaction.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/work_repo.hpp"

namespace catalog_core::productivity {

namespace {

// Drops the removed ids, keeping the order of the rest, then appends the added ones not held yet.
template <class Id>
void change_list(std::vector<Id>& list, const std::vector<Id>& remove, const std::vector<Id>& add) {
    std::erase_if(list, [&](const Id& id) { return std::ranges::find(remove, id) != remove.end(); });
    for (const auto& id : add)
        if (std::ranges::find(list, id) == list.end()) list.push_back(id);
}

template <class Id>
bool same_set(const std::vector<Id>& a, const std::vector<Id>& b) {
    return std::unordered_set<Id>(a.begin(), a.end()) == std::unordered_set<Id>(b.begin(), b.end());
}

// The work's issues named by its title, so that the user can tell which of the works failed.
CatalogError name_issues(CatalogError error, const std::string& title) {
    if (error.kind() != ErrorKind::Validation) return error;
    Issues issues = error.issues();
    for (auto& issue : issues) issue.path = title + ": " + issue.path;
    return CatalogError::validation(std::move(issues));
}

} // namespace

Result<std::uint64_t> bulk_update_works(Catalog& catalog, std::span<const WorkId> ids, const BulkWorkChange& change) {
    auto& db = catalog.database();
    const auto changed = TRY(facade::in_transaction(db, [&]() -> Result<std::uint64_t> {
        std::uint64_t count = 0;
        for (const auto& id : ids) {
            auto loaded = TRY(db::work_repo::load_work(db, id));
            if (!loaded) return fail(CatalogError::not_found("work", id));
            Work copy = *loaded;
            if (change.set_category) copy.category_id = change.category_id;
            change_list(copy.tag_ids, change.remove_tag_ids, change.add_tag_ids);
            change_list(copy.genre_ids, change.remove_genre_ids, change.add_genre_ids);
            // Tags have no order of their own (they load by name): only the set counts.
            if (same_set(copy.tag_ids, loaded->tag_ids)) copy.tag_ids = loaded->tag_ids;
            if (copy == *loaded) continue;
            if (auto saved = catalog.save_work(std::move(copy)); !saved)
                return fail(name_issues(std::move(saved).error(), loaded->original_title));
            ++count;
        }
        return count;
    }));
    facade::log_info("bulk change applied", {{"works", ids.size()}, {"changed", changed}});
    return changed;
}

} // namespace catalog_core::productivity
