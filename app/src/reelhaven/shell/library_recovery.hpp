#pragma once
// What a crash can leave of the operations that move or replace a whole library folder, put right
// at start before the library is opened or created: a move whose intent was written, a swap whose
// journal was written, and the temporary files and folders of killed writes.
#include <filesystem>
#include <optional>
#include <vector>

#include "catalog_core/error.hpp"

namespace reelhaven::shell::library_recovery {

// "{name}.moving.json" beside a library being moved, naming its target; written before the move,
// removed once the new place is remembered.
std::filesystem::path move_journal_path(const std::filesystem::path& library);
catalog_core::Result<void> write_move_intent(const std::filesystem::path& library, const std::filesystem::path& target);
// The move's point of no return, written before the first write can reach the target: from here on
// a start opens the target, and the old folder is what is left of the move.
catalog_core::Result<void> write_move_switched(const std::filesystem::path& library, const std::filesystem::path& target);
void remove_move_intent(const std::filesystem::path& library);

// A move's target carries the staging marker, naming the old folder, until the move's journal is
// removed: while the journal has not switched such a folder is ours to remove, and a start that
// opens it after a crash past the new place's remembering finishes the move at the old place.
catalog_core::Result<void> mark_unfinished_copy(const std::filesystem::path& target, const std::filesystem::path& from);
bool is_unfinished_copy(const std::filesystem::path& target);

// Deletes from a moved library's old folder the entries named in `copied` (paths below it) and our
// temporary entries, then the folders left empty. False when anything else stayed.
bool remove_former_folder(const std::filesystem::path& old_folder, const std::vector<std::filesystem::path>& copied);

struct Recovered {
    std::filesystem::path folder;                   // where the library is to be opened
    std::optional<std::filesystem::path> moved_from; // the old place of a move found done at its target
};
// A move cut short that had switched, or whose library is missing at its old place and present at
// its target, gives the target (what is left at the old place is removed); one that had not gives
// the old folder, and our unfinished copy at the target goes; then a swap cut short is finished or rolled back; then our leftovers in and beside the
// library are removed.
Recovered recover(const std::filesystem::path& folder);

// The copies set aside by a restore or an import beside a missing library: while there is one the
// library is not made afresh at its place.
std::vector<std::filesystem::path> copies_instead(const std::filesystem::path& folder);

} // namespace reelhaven::shell::library_recovery
