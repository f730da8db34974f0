/*
 * Fills one dispatcher with the catalogue's commands by handing it to each group's registration
 * function in turn. The groups come from commands.hpp and from the headers included below it, some
 * of them in namespaces of their own. Nothing is kept or returned here: what a group adds lives in
 * the dispatcher. A new group needs its call here as well as its declaration, or this function
 * leaves its commands out.
 */
#include "reelhaven/commands/commands.hpp"

#include "reelhaven/commands/media.hpp"
#include "reelhaven/commands/extensions.hpp"
#include "reelhaven/commands/collection_import.hpp"
#include "reelhaven/commands/extension_links.hpp"
#include "reelhaven/commands/sources.hpp"
#include "reelhaven/commands/sync.hpp"

namespace reelhaven::commands {

void register_catalog_commands(dispatch::Dispatcher& d) {
    register_work_commands(d);
    register_personal_commands(d);
    register_diary_commands(d);
    register_edition_commands(d);
    register_browsing_commands(d);
    register_reference_commands(d);
    register_settings_commands(d);
    register_library_config_commands(d);
    register_artwork_commands(d);
    register_backup_commands(d);
    register_library_commands(d);
    register_library_move_commands(d);
    register_lighten_commands(d);
    register_hash_commands(d);
    register_sample_commands(d);
    media::register_media_commands(d);
    register_diary_export_commands(d);
    register_excel_export_commands(d);
    extension_commands::register_extension_commands(d);
    register_library_file_commands(d);
    register_collection_import_commands(d);
    extension_commands::register_links_commands(d);
    source_commands::register_source_commands(d);
    sync_commands::register_sync_commands(d);
}

} // namespace reelhaven::commands
