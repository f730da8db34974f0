#pragma once
// The import commands that stand beside the planning: describing an import file for the import
// page, and attaching the cover scans of a DVD Profiler collection to the editions a run created.
#include "reelhaven/dispatch/dispatcher.hpp"

namespace reelhaven::commands {

void register_import_file_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands
