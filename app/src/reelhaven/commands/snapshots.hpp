#pragma once
// The snapshot every export and backup command reads from.
#include "catalog_core/catalog/library_snapshot.hpp"
#include "catalog_core/error.hpp"
#include "reelhaven/shell/state.hpp"

namespace reelhaven::commands {

// A snapshot of the open library, taken under the catalogue lock and released from it at once: an
// export reads it and copies the images it pins while other commands go on. "library.unavailable"
// while the stand-in catalogue is open.
catalog_core::Result<catalog_core::LibrarySnapshot> library_snapshot(shell::AppState& state);

} // namespace reelhaven::commands
