#pragma once
// The command table written as TypeScript, so that the page's typed calls follow the native table.
#include <string>

namespace reelhaven::dispatch {

// The whole text of frontend/src/lib/commands.generated.ts.
std::string render_commands_ts();

} // namespace reelhaven::dispatch
