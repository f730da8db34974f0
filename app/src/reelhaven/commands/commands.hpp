#pragma once
// The catalogue commands: works, personal data, diary and statistics, editions, browsing,
// references, application settings, library configuration and artwork. Each group registers its
// bodies, and the readers of the records it takes, by name.
#include <functional>

#include "reelhaven/dispatch/dispatcher.hpp"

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

// All of the above.
void register_catalog_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands
