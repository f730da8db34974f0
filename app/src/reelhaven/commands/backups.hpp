#pragma once
// The library replacement shared by the restore of a backup and the import of a JSON export: a
// complete library built in a staging folder beside the open one, then swapped in under the
// catalogue lock while an empty in-memory catalogue stands in.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/export/backup_manifest.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

// Fills the empty staging folder with a whole library; keeps what it answers in its own slot.
using StagingStep = std::function<Result<void>(const std::filesystem::path& staging)>;

// What a replacement does to the library's sync: a restore is refused while the library syncs (the
// other computers keep what it had, and its next sync would stop), an import may end it.
struct ReplaceSync {
    bool refuse_synced = false;
    bool ended = false; // the library synced before and does not now
};

// The previous library folder's new path as text, or none when no folder stood at the library's
// place. `kind` is "restore" or "import".
Result<std::optional<std::string>> replace_library(AppState& state, std::string_view kind, const StagingStep& stage,
                                                   ReplaceSync& sync);

// The replacement with a backup archive as its staging step; the archive's manifest goes to `manifest`.
Result<std::optional<std::string>> replace_with_backup(AppState& state, const std::filesystem::path& archive,
                                                       std::optional<catalog_core::backup::BackupManifest>& manifest,
                                                       ReplaceSync& sync);

} // namespace reelhaven::commands
