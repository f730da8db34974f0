// The work page: personal data of a work (liked, rating, watchlist, viewings), deleting a work with
// its seasons and episodes, and the details the page shows.
#include <algorithm>
#include <deque>
#include <unordered_set>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

namespace work_repo = db::work_repo;
namespace edition_repo = db::edition_repo;

namespace {

// Byte order of the trimmed dates; "a later viewing" in the rating rule.
bool is_later(const Viewing& other, const Viewing& viewing) {
    if (!other.watched_on) return false;
    if (!viewing.watched_on) return true;
    return text::trim(*other.watched_on) > text::trim(*viewing.watched_on);
}

} // namespace

void apply_viewing_rating(Work& work, const Viewing& viewing) {
    if (!viewing.rating) return;
    for (const auto& other : work.viewings)
        if (other.rating && is_later(other, viewing)) return;
    work.personal_rating = viewing.rating;
}

// ---- personal data: load, change, save through save_work

namespace {

template <class Change>
Result<Work> change_work(Catalog& catalog, db::Database& db, const WorkId& id, Change&& change) {
    auto work = TRY(work_repo::load_work(db, id));
    if (!work) return fail(CatalogError::not_found("work", id));
    TRY(change(*work));
    auto saved = TRY(catalog.save_work(std::move(*work)));
    return std::move(saved.value);
}

} // namespace

Result<Work> Catalog::set_liked(const WorkId& id, bool liked) {
    return change_work(*this, db_, id, [&](Work& w) -> Result<void> {
        w.liked = liked;
        return {};
    });
}

Result<Work> Catalog::set_personal_rating(const WorkId& id, std::optional<std::int32_t> rating) {
    return change_work(*this, db_, id, [&](Work& w) -> Result<void> {
        w.personal_rating = rating;
        return {};
    });
}

Result<Work> Catalog::set_watchlist(const WorkId& id, std::optional<WatchlistEntry> entry) {
    return change_work(*this, db_, id, [&](Work& w) -> Result<void> {
        w.watchlist = std::move(entry);
        return {};
    });
}

Result<Work> Catalog::add_viewing(const WorkId& id, Viewing viewing) {
    return change_work(*this, db_, id, [&](Work& w) -> Result<void> {
        apply_viewing_rating(w, viewing);
        if (viewing.watched_on && w.watchlist) {
            // Only a full day counts as having watched it since it went on the watchlist.
            const std::string_view day = text::trim(*viewing.watched_on);
            if (day.size() == 10 && day >= std::string_view(w.watchlist->added_on)) w.watchlist.reset();
        }
        w.viewings.push_back(std::move(viewing));
        return {};
    });
}

Result<Work> Catalog::update_viewing(const WorkId& id, Viewing viewing) {
    return change_work(*this, db_, id, [&](Work& w) -> Result<void> {
        auto it = std::ranges::find(w.viewings, viewing.id, &Viewing::id);
        if (it == w.viewings.end()) return fail(CatalogError::not_found("viewing", viewing.id));
        const auto index = it - w.viewings.begin();
        w.viewings.erase(it);
        apply_viewing_rating(w, viewing);
        w.viewings.insert(w.viewings.begin() + index, std::move(viewing));
        return {};
    });
}

Result<Work> Catalog::delete_viewing(const WorkId& id, const Uuid& viewing_id) {
    return change_work(*this, db_, id, [&](Work& w) -> Result<void> {
        if (std::erase_if(w.viewings, [&](const Viewing& v) { return v.id == viewing_id; }) == 0)
            return fail(CatalogError::not_found("viewing", viewing_id));
        return {};
    });
}

// ---- deleting a work

Result<void> Catalog::delete_work(const WorkId& id) {
    // Checked first: the walk below would otherwise delete the live descendants of a deleted work.
    if (!TRY(facade::is_live(db_, db::RootTable::Work, id.uuid()))) return fail(CatalogError::not_found("work", id));
    const auto ids = TRY(descendant_ids(id));
    const std::int64_t now = db::now_ms();
    return db::with_savepoint(db_, "delete_work", [&]() -> Result<void> {
        bool deleted = false;
        // Deepest and last descendants first, the work itself last.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
            TRY(work_repo::delete_contents(db_, *it));
            const bool changed = TRY(work_repo::soft_delete_work(db_, *it, now));
            if (*it == id) deleted = changed;
        }
        if (!deleted) return fail(CatalogError::not_found("work", id));
        return {};
    });
}

// ---- the work page

Result<WorkDetailsResult> Catalog::work_details(const WorkId& id) {
    WorkDetailsResult details;
    details.work = TRY(work(id));

    for (const auto& edition_id : TRY(edition_repo::work_edition_ids(db_, id)))
        details.editions.push_back(TRY(edition(edition_id)));

    details.artworks = TRY(db::artwork_repo::list_artworks(db_, ArtworkOwner::work(id)));
    for (const auto& e : details.editions) {
        auto owned = TRY(db::artwork_repo::list_artworks(db_, ArtworkOwner::edition(e.id)));
        std::ranges::move(owned, std::back_inserter(details.artworks));
    }

    if (details.work.kind == WorkKind::Series) details.children = TRY(work_children(id));

    std::unordered_set<WorkId> seen{id};
    for (const auto& child : details.children) seen.insert(child.id);
    for (const auto& e : details.editions) {
        for (const auto& item : e.items) {
            if (seen.contains(item.work_id)) continue;
            seen.insert(item.work_id);
            // A box set shared with a live work may still hold an item of a deleted one.
            auto held = TRY(work_repo::load_work(db_, item.work_id));
            if (!held) continue;
            // Each work brings its ancestors right after it, up to the first one already listed.
            std::optional<WorkId> parent = held->parent_id;
            details.others.push_back(std::move(*held));
            while (parent && !seen.contains(*parent)) {
                seen.insert(*parent);
                auto ancestor = TRY(work(*parent));
                parent = ancestor.parent_id;
                details.others.push_back(std::move(ancestor));
            }
        }
    }
    return details;
}

} // namespace catalog_core
