#pragma once
// The category tree: the live categories in tree order, the soft delete, and the repair that lifts
// the children and works of deleted categories to their nearest live ancestor, breaks cycles and
// merges live siblings of the same name. Saving a category belongs to the catalogue facade.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/reference.hpp"

namespace catalog_core::db::category_repo {

// A live duplicate whose children and works went to the kept category.
struct CategoryMerge {
    CategoryId merged;
    CategoryId kept;
    bool operator==(const CategoryMerge&) const = default;
};

// The live categories, siblings by position, name NOCASE, id; in tree order.
Result<std::vector<Category>> categories(Database& db);

// Depth first, each category followed by its subtree; a category whose parent is not in the list
// stands at the top (its parent_id unchanged); rows that no top-level row reaches (cycles and what
// hangs below them) come last, by id.
std::vector<Category> tree_order(std::vector<Category> rows);

// True when a live row was marked deleted.
Result<bool> soft_delete(Database& db, const CategoryId& id, std::int64_t now);

// Repairs the tree (see the header note); the merges by merged id, each with its final kept
// category. The caller soft-deletes the merged ones. Without `now` no updated_at changes.
Result<std::vector<CategoryMerge>> mend(Database& db, std::optional<std::int64_t> now);

} // namespace catalog_core::db::category_repo
