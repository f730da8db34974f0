#pragma once
// Change tracking: the triggers that note every changed row of a synchronised table. They are
// made again at every opening, after the migrations, so that they always match the schema.
#include "catalog_core/db/database.hpp"

namespace catalog_core::db {

// Regenerates the change-noting triggers; its failure fails the opening. Nothing to do until the
// sync engine brings its triggers.
Result<void> install_change_tracking(Database& db);

} // namespace catalog_core::db
