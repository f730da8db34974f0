#include "reelhaven/shell/library_recovery.hpp"

#include <sys/stat.h>

#include <string>

#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/export/backup.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::shell::library_recovery {

namespace fs = std::filesystem;
namespace backup = catalog_core::backup;
namespace location = catalog_core::library_location;

namespace {

const logging::Target log{"reelhaven_lib::library_recovery"};

constexpr std::string_view kMoveJournal = "reelhaven-move 1";

bool there(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

} // namespace

fs::path move_journal_path(const fs::path& library) {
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
        const std::optional<fs::path> target =
            fields && fields->size() == 1 && !(*fields)[0].empty() ? std::optional(fs::path((*fields)[0])) : std::nullopt;
        if (!target) {
            log.warn("unreadable library move journal kept", {{"path", journal}});
        } else if (!there(folder) && location::has_catalog(*target)) {
            log.info("interrupted library move found done", {{"from", folder}, {"to", *target}});
            out.folder = *target;
            out.moved_from = folder;
            remove_move_intent(folder);
        } else if (there(folder)) {
            // The old folder goes only after the journal: it is whole, and a copy at the target is not used.
            if (there(*target)) log.warn("unfinished copy of a moved library kept", {{"path", *target}});
            remove_move_intent(folder);
        } else {
            log.warn("interrupted library move: the library is at neither place", {{"from", folder}, {"to", *target}});
        }
    }
    backup::remove_temporaries_of(journal);
    if (backup::recover_swap(out.folder) == backup::SwapRecovery::Stuck)
        log.warn("interrupted library swap left as it is", {{"path", backup::swap_journal_path(out.folder)}});
    backup::remove_leftovers(out.folder);
    return out;
}

std::vector<fs::path> copies_instead(const fs::path& folder) {
    if (there(folder)) return {};
    return backup::set_aside_folders(folder);
}

} // namespace reelhaven::shell::library_recovery
