#pragma once
// What single units of an apply leave open, closed once all of them are in the tables: references
// to merged-away duplicates moved to their survivors, dangling references repaired or their units
// revived, the category tree mended, and the touched works' sort keys and search entries redone.
#include "catalog_core/catalog/sync/apply.hpp"

namespace catalog_core::sync {

// In the apply's transaction, foreign keys still deferred, after the last apply_unit.
Result<void> finish_apply(ApplySession& session);

} // namespace catalog_core::sync
