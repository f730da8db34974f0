/*
 * Lists the watchlist with one SELECT whose ORDER BY text is chosen by the sort; a database error
 * ends the call without a partial list.
 */
#include "catalog_core/db/watchlist_repo.hpp"

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/filters.hpp"

namespace catalog_core::db::watchlist_repo {

namespace {

std::string order_by(WatchlistSort sort) {
    switch (sort) {
    case WatchlistSort::Added: return "l.added_on DESC, l.added_at DESC, w.id";
    case WatchlistSort::Title: return filters::title_sort_expr() + ", w.year IS NULL, w.year, w.id";
    // `w.year IS NULL` is 0 for a known year and 1 for none, so works without a year come last
    // even though years descend; the id settles ties.
    case WatchlistSort::Year: return "w.year IS NULL, w.year DESC, " + filters::title_sort_expr() + ", w.id";
    case WatchlistSort::Runtime: return "w.runtime_min IS NULL, w.runtime_min, " + filters::title_sort_expr() + ", w.id";
    }
    return "w.id";
}

} // namespace

Result<std::vector<WatchlistItem>> watchlist(Database& db, WatchlistSort sort, std::string_view title_language) {
    const std::string order = order_by(sort);
    // A deleted work drops out, but the condition on a deleted edition sits in the LEFT JOIN, so
    // its work stays with a null edition.
    auto s = TRY(db.prepare("SELECT w.id, l.added_on, COALESCE(e.label, e.medium) AS edition"
                            " FROM watchlist l"
                            " JOIN work w ON w.id = l.work_id AND w.deleted_at IS NULL"
                            " LEFT JOIN edition e ON e.id = l.edition_id AND e.deleted_at IS NULL"
                            " ORDER BY " +
                            order));
    // The Added order has no `:lang` parameter to bind.
    if (order.find(":lang") != std::string::npos) TRY(s.bind(":lang", title_language));
    std::vector<WatchlistItem> out;
    while (TRY(s.step())) {
        WatchlistItem item;
        item.work_id = WorkId(TRY(rows::uuid(s, 0)));
        item.added_on = TRY(s.text(1));
        item.edition = TRY(s.optional_text(2));
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace catalog_core::db::watchlist_repo
