#include "catalog_core/db/change_tracking.hpp"

namespace catalog_core::db {

Result<void> install_change_tracking(Database&) { return {}; }

} // namespace catalog_core::db
