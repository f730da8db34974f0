#pragma once
// The import page's commands: import_sheet_read, import_sheet_preview, import_sheet_run,
// letterboxd_preview, letterboxd_run and import_covers, with the readers of their argument records.
#include "reelhaven/dispatch/dispatcher.hpp"

namespace reelhaven::commands {

void register_collection_import_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands
