/*
 * Carries a facet scope into the filter record behind the SQL conditions.
 */
#include "catalog_core/db/library_query.hpp"

namespace catalog_core::db {

LibraryFilters FacetScope::filters() const {
    LibraryFilters f;
    // A scope field not copied here would never reach those conditions.
    f.category_ids = category_ids;
    f.category_alone = category_alone;
    f.uncategorized = uncategorized;
    f.outside_collection = outside_collection;
    return f;
}

} // namespace catalog_core::db
