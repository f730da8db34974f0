#pragma once
// The catalogue commands: works, personal data, diary and statistics, editions, browsing,
// references, application settings, library configuration and artwork. Each group registers its
// bodies, and the readers of the records it takes, by name.
#include <chrono>
#include <functional>

#include "reelhaven/dispatch/dispatcher.hpp"

namespace reelhaven::shell {
class AppState;
}

namespace reelhaven::commands {

void register_work_commands(dispatch::Dispatcher& d);
void register_personal_commands(dispatch::Dispatcher& d);
void register_diary_commands(dispatch::Dispatcher& d);
void register_edition_commands(dispatch::Dispatcher& d);
void register_browsing_commands(dispatch::Dispatcher& d);
void register_reference_commands(dispatch::Dispatcher& d);
void register_settings_commands(dispatch::Dispatcher& d);
void register_library_config_commands(dispatch::Dispatcher& d);
void register_artwork_commands(dispatch::Dispatcher& d);
void register_backup_commands(dispatch::Dispatcher& d);
void register_library_commands(dispatch::Dispatcher& d);
void register_library_move_commands(dispatch::Dispatcher& d);
void register_lighten_commands(dispatch::Dispatcher& d);
void register_hash_commands(dispatch::Dispatcher& d);
void register_sample_commands(dispatch::Dispatcher& d);
void register_diary_export_commands(dispatch::Dispatcher& d);
void register_excel_export_commands(dispatch::Dispatcher& d);
void register_library_file_commands(dispatch::Dispatcher& d);

// Starts a fingerprint job's thread; false when no thread could be made. Tests replace it.
using HashThreadStarter = std::function<bool(std::function<void()>)>;
HashThreadStarter& hash_thread_starter();

// At the exit, before the handle goes: stops the fingerprints and extension preparations under way
// and waits, up to `bound`, for their threads to end. False when one still runs then.
bool end_jobs(shell::AppState& state, std::chrono::milliseconds bound);

// All of the above.
void register_catalog_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands
