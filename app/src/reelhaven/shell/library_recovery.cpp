/*
 * Settles on disk, at start, a library move or swap that was cut short, and supplies the journal
 * and marker writers that a move uses. recover() is the centre: it reads the journal beside the
 * given folder, decides whether the old folder or the target is the library, clears away the
 * losing side, and then hands the chosen folder to the backup code for swaps and leftovers. The
 * functions share no memory, so state passes between runs through the journal and the staging
 * marker alone. Journals are removed after the deletions they justify, so that a second crash
 * leads the next start back to the same work.
 */
#include "reelhaven/shell/library_recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "catalog_core/db/library_config.hpp"
#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/db/unfinished_writes.hpp"
#include "catalog_core/export/backup.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::shell::library_recovery {

namespace fs = std::filesystem;
namespace backup = catalog_core::backup;
namespace location = catalog_core::library_location;

namespace {

const logging::Target log{"reelhaven_lib::library_recovery"};

constexpr std::string_view kMoveJournal = "reelhaven-move 1";
constexpr std::string_view kSwitched = "switched";

// Uses lstat, so a symbolic link whose target is gone still counts as present.
bool there(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

// Every folder below root (root included), deepest first.
std::vector<fs::path> folders_below(const fs::path& root) {
    // A folder's path is longer than its parent's, so sorting by length puts children first:
    // "/a/b/c" (6 characters) comes before "/a/b" (4). remove_former_folder needs this order,
    // because a parent becomes empty only once its subfolders are gone.
    std::vector<fs::path> out{root};
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    return out;
}

// The skipped entries that are ours to delete with the old folder: temporary files, the config
// file's lock and the temporary database copies of backups. Other skipped names (beginning with
// ".") are the user's.
bool is_temporary(const fs::path& relative) {
    // The path must be relative to the library: the lock file is matched as a whole path, and
    // "backup-" names count directly in "cache" but not deeper.
    const std::string name = relative.filename().string();
    if (name.ends_with(".tmp")) return true;
    if (relative == catalog_core::LibraryConfig::kLockFileName) return true;
    return relative.parent_path() == "cache" && name.starts_with("backup-");
}

// The relative paths of a library's files, as a move copies them.
std::vector<fs::path> library_files(const fs::path& library) {
    // A failed listing gives an empty result. remove_former_folder then finds nothing marked as
    // copied and keeps everything but temporary files, so the failure costs no data.
    std::vector<location::LibraryFile> files;
    std::vector<fs::path> out;
    if (location::list_library_files(library, {}, files))
        for (const auto& f : files) out.push_back(f.relative);
    return out;
}

// The old folder a move's marker in `library` names; none without a readable one.
std::optional<fs::path> moved_from_marker(const fs::path& library) {
    constexpr std::size_t kLimit = 8192;
    const auto text = catalog_core::unfinished_writes::read_small(library / std::string(backup::kStagingMarker), kLimit);
    if (!text) return std::nullopt;
    return fs::path(*text);
}

} // namespace

catalog_core::Result<void> write_move_switched(const fs::path& library, const fs::path& target) {
    // The second field is what sets this journal apart from the one write_move_intent writes;
    // recover() tells the two stages by the field count.
    return backup::write_step_journal(move_journal_path(library), kMoveJournal, {target.string(), std::string(kSwitched)});
}

catalog_core::Result<void> mark_unfinished_copy(const fs::path& target, const fs::path& from) {
    const fs::path marker = target / std::string(backup::kStagingMarker);
    const int fd = TRY(backup::create_exclusive(marker));
    const bool written = catalog_core::unfinished_writes::write_all(fd, from.string());
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!written) return catalog_core::fail(catalog_core::CatalogError::io_at(marker, catalog_core::ErrorCause::io(err)));
    return {};
}

bool is_unfinished_copy(const fs::path& target) {
    struct stat st{};
    // The order of the tests matters, since both lstat calls fill the same st: the folder's type
    // is checked before the marker's data replaces it. A symbolic link fails either type test, so
    // a linked folder is not taken for our copy.
    return ::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::lstat((target / std::string(backup::kStagingMarker)).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool remove_former_folder(const fs::path& old_folder, const std::vector<fs::path>& copied_list) {
    const std::set<fs::path> copied(copied_list.begin(), copied_list.end());
    bool whole = true;
    std::error_code ec;
    // Paths are collected first and deleted afterwards, so that the deletions do not disturb the
    // running iteration.
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(old_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        // A link to a folder is treated as an entry: the link itself may be removed, and what it
        // points to is not entered.
        if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) continue;
        entries.push_back(it->path());
    }
    // A listing cut short still lets the entries seen so far be removed, but the result is false.
    if (ec) whole = false;
    for (const auto& entry : entries) {
        // With old folder "/a/lib", the entry "/a/lib/cache/x" becomes "cache/x", the form in
        // which the copied list names it.
        const fs::path relative = entry.lexically_relative(old_folder);
        if (!copied.contains(relative) && !is_temporary(relative)) {
            whole = false;
            continue;
        }
        std::error_code rm;
        // remove also returns false for an entry that is already gone; without an error code that
        // is no failure.
        if (!fs::remove(entry, rm) && rm) whole = false;
    }
    for (const auto& folder : folders_below(old_folder)) {
        std::error_code rm;
        // A folder that still holds a kept file, or that cannot be read, is left in place and
        // makes the result false.
        if (fs::is_empty(folder, rm) && !rm) {
            if (!fs::remove(folder, rm) || rm) whole = false;
        } else {
            whole = false;
        }
    }
    return whole && !fs::exists(old_folder, ec);
}

fs::path move_journal_path(const fs::path& library) {
    // Lies in the same folder as the swap journal; a library named "Films" gives
    // "Films.moving.json".
    return backup::swap_journal_path(library).parent_path() / (backup::library_name(library) + ".moving.json");
}

catalog_core::Result<void> write_move_intent(const fs::path& library, const fs::path& target) {
    return backup::write_step_journal(move_journal_path(library), kMoveJournal, {target.string()});
}

void remove_move_intent(const fs::path& library) {
    std::error_code ignored;
    fs::remove(move_journal_path(library), ignored);
}

Recovered recover(const fs::path& folder) {
    Recovered out{folder, std::nullopt};
    const fs::path journal = move_journal_path(folder);
    if (there(journal)) {
        const auto fields = backup::read_step_journal(journal, kMoveJournal);
        // One field means intended, two with the second "switched" means past the switch. Other
        // shapes, and an empty target, count as unreadable, and then neither folder is touched on
        // the journal's word.
        const bool readable = fields && (fields->size() == 1 || (fields->size() == 2 && (*fields)[1] == kSwitched)) &&
                              !(*fields)[0].empty();
        const std::optional<fs::path> target = readable ? std::optional(fs::path((*fields)[0])) : std::nullopt;
        // The switch alone does not decide: the target must also hold a catalogue. Otherwise an
        // old folder that is still there remains the library.
        const bool switched = readable && fields->size() == 2;
        if (!target) {
            log.warn("unreadable library move journal kept", {{"path", journal}});
        } else if ((switched || !there(folder)) && location::has_catalog(*target)) {
            // Past the point of no return the target is the library, and answered writes went there.
            log.info("interrupted library move found done", {{"from", folder}, {"to", *target}});
            out.folder = *target;
            out.moved_from = folder;
            if (there(folder)) {
                if (!remove_former_folder(folder, library_files(*target)))
                    log.warn("former library folder kept",
                             {{"path", folder}, {"err", "it still holds files that the move did not copy"}});
            }
            // Comes after the deletion: a crash midway leaves the switched journal, and the next
            // start takes this branch again.
            remove_move_intent(folder);
        } else if (there(folder)) {
            // Before the point of no return the old folder is the library; our copy at the target goes.
            if (is_unfinished_copy(*target)) {
                backup::remove_staging(*target);
                log.info("unfinished copy of a moved library removed", {{"path", *target}});
            } else if (there(*target)) {
                // Without the marker the folder cannot be told from one the user made, so it
                // stays.
                log.warn("unfinished copy of a moved library kept", {{"path", *target}});
            }
            remove_move_intent(folder);
        } else {
            // The journal is kept here, so a later start can decide again if one of the places has
            // come back.
            log.warn("interrupted library move: the library is at neither place", {{"from", folder}, {"to", *target}});
        }
    }
    // A move that got as far as remembering its new place, and no further: its journal is still
    // beside the old one, naming this folder.
    if (const auto from = moved_from_marker(out.folder); from && from->is_absolute() && *from != out.folder) {
        const fs::path old_journal = move_journal_path(*from);
        const auto fields = backup::read_step_journal(old_journal, kMoveJournal);
        // The marker alone is not enough to delete anything at the old place. The journal there
        // must name this very folder, which rules out a marker that points to a place with no move
        // to here.
        if (fields && !fields->empty() && fs::path((*fields)[0]) == out.folder) {
            if (there(*from) && !remove_former_folder(*from, library_files(out.folder)))
                log.warn("former library folder kept",
                         {{"path", *from}, {"err", "it still holds files that the move did not copy"}});
            remove_move_intent(*from);
            backup::remove_temporaries_of(old_journal);
            log.info("interrupted library move finished", {{"from", *from}, {"to", out.folder}});
        }
    }
    backup::remove_temporaries_of(journal);
    // Runs on out.folder, so the move has to be settled first; a swap is looked for beside the
    // library that will be opened.
    if (backup::recover_swap(out.folder) == backup::SwapRecovery::Stuck)
        log.warn("interrupted library swap left as it is", {{"path", backup::swap_journal_path(out.folder)}});
    backup::remove_leftovers(out.folder);
    return out;
}

std::vector<fs::path> copies_instead(const fs::path& folder) {
    // With something at the library's place, even a dangling link, the set-aside copies are not
    // looked up.
    if (there(folder)) return {};
    return backup::set_aside_folders(folder);
}

} // namespace reelhaven::shell::library_recovery
