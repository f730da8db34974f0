#pragma once
// Backup archives of a library: writing one from the open catalogue, reading its manifest,
// restoring it into a staging folder with every file verified, swapping the staged folder in for
// the library, and the pruned safety backups taken before risky changes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/error.hpp"
#include "catalog_core/export/backup_manifest.hpp"
#include "catalog_core/export/zip_io.hpp"

namespace catalog_core {
class Catalog;
class LibrarySnapshot;
}

namespace catalog_core::backup {

// How many safety backups of one library and kind are kept.
inline constexpr std::size_t kSafetyBackupsKept = 3;
// The file that marks a staging folder as ours to delete.
inline constexpr std::string_view kStagingMarker = ".reelhaven-staging";

using FileList = std::vector<std::pair<std::string, std::filesystem::path>>;

// The last component of a library path as text ("library" when there is none).
std::string library_name(const std::filesystem::path& library);
// "{name}.before-{kind}-": how the names of the copies of a library set aside beside it begin,
// the time in milliseconds following.
std::string set_aside_prefix(const std::filesystem::path& library, std::string_view kind);

// Writes the backup of the library as the snapshot reads it to `target` (under its ".zip.partial"
// name until it is complete; removed on failure); no lock is needed.
Result<BackupManifest> create_backup(LibrarySnapshot& snapshot, const std::filesystem::path& target);
// The same from a snapshot of the open library taken here; the caller holds the catalogue lock.
Result<BackupManifest> create_backup(Catalog& catalog, const std::filesystem::path& library,
                                     const std::filesystem::path& target);
// Appends (prefix/…/name, path) for every file below `folder`, names in byte order, depth first;
// names beginning with "." and links are left out. A missing folder adds nothing.
Result<void> list_files(const std::filesystem::path& folder, std::string_view prefix, FileList& out);

Result<ZipReader> open_zip(const std::filesystem::path& path);
Result<BackupManifest> read_manifest(const ZipReader& archive);
// The manifest alone; nothing else is read or verified.
Result<BackupManifest> inspect_backup(const std::filesystem::path& path);

// "{name}.restoring" beside the library.
std::filesystem::path restoring_path(const std::filesystem::path& library);
// The relative path an entry name stands for below the staging folder; none when it is unsafe.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);
// Unpacks and verifies the archive into `staging`, then opens its database (migrating an older
// one) and checks it. On failure what was written stays for the caller to remove.
Result<BackupManifest> restore_backup(const std::filesystem::path& archive, const std::filesystem::path& staging);
// Moves the library aside as "{name}.before-{reason}-{ms}" and the staged folder (beside the
// library) into its place, a journal written first (see recover_swap); the previous folder's
// path, or none when no library folder stood there.
Result<std::optional<std::filesystem::path>> replace_library(const std::filesystem::path& library,
                                                             const std::filesystem::path& staged,
                                                             std::string_view reason);

// A staging folder made empty and marked as ours; a leftover one without the marker is the
// user's and is refused with "io" naming it (an empty one is taken: a removal ended before it).
Result<void> prepare_staging(const std::filesystem::path& staging);
// Removes a marked staging folder, the marker last, so that a removal cut short leaves a folder
// that is still known as ours; failures are ignored.
void remove_staging(const std::filesystem::path& staging);

// ---- swaps cut short
// "{name}.replacing.json" beside the library: written before the first move of a swap and removed
// once the swap is complete, so that a swap ended by a crash can be finished at the next start.
std::filesystem::path swap_journal_path(const std::filesystem::path& library);
enum class SwapRecovery : std::uint8_t { None, Finished, RolledBack, Stuck };
// Completes the swap a journal beside the library describes: a staged folder still there is moved
// into place, else the library set aside is moved back. Stuck when neither folder is there (the
// journal stays). Must run before the library is opened or created.
SwapRecovery recover_swap(const std::filesystem::path& library);
// The folders of the library set aside by a restore or an import, beside it.
std::vector<std::filesystem::path> set_aside_folders(const std::filesystem::path& library);
// Removes what killed writes of ours leave in and beside a library, by their exact names: the
// database copies in "cache", a marked or empty staging folder, partial safety backups and the
// journal's temporary files, a staged sync join's copy. Returns how many entries went.
std::size_t remove_leftovers(const std::filesystem::path& library);
// Removes the temporary files that replacing `target` leaves when it is cut short
// ("<stem>.XXXXXX<extension>.tmp"); returns how many went. Only while nothing else writes it.
std::size_t remove_temporaries_of(const std::filesystem::path& target);

// A small journal written whole (through a temporary file) before a change of several steps: a
// format line, then the fields, any bytes each. None when the file is missing, unreadable or of
// another format.
Result<void> write_step_journal(const std::filesystem::path& path, std::string_view format,
                                const std::vector<std::string>& fields);
std::optional<std::vector<std::string>> read_step_journal(const std::filesystem::path& path, std::string_view format);

namespace testing {
// Called at each named step of a swap or a library move; tests end the process there.
using StepHook = std::function<void(std::string_view step)>;
void set_step_hook(StepHook hook);
void reached(std::string_view step);
} // namespace testing

// "{name}.before-{kind}-{ms}.zip" beside the library, the older ones of that kind pruned to three.
Result<std::filesystem::path> safety_backup(Catalog& catalog, const std::filesystem::path& library,
                                            std::string_view kind);
Result<std::filesystem::path> import_safety_backup(Catalog& catalog, const std::filesystem::path& library);

} // namespace catalog_core::backup
