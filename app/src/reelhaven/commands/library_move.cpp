// Moving the current library to another folder: one rename on the same volume, otherwise a copy
// that is checked before the old folder goes. While the files move an empty in-memory catalogue
// stands in, so nothing holds the database open.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "catalog_core/catalog/image_pins.hpp"
#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/export/backup.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/progress.hpp"
#include "reelhaven/shell/library_recovery.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace fs = std::filesystem;
namespace location = catalog_core::library_location;
using catalog_core::ErrorCause;
using catalog_core::ErrorKind;

namespace {

const shell::logging::Target log{"reelhaven_lib::library_commands"};

constexpr auto kMoveEventInterval = std::chrono::milliseconds(150);

struct MoveProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
constexpr auto describe(catalog_core::For<MoveProgress>) {
    using catalog_core::json::field;
    return catalog_core::json::record<MoveProgress>("MoveProgress", field<&MoveProgress::done>("done"),
                                                    field<&MoveProgress::total>("total"));
}

struct MoveResult {
    std::string path;
    bool copied = false;
    std::optional<std::string> left_behind;
    std::uint32_t copies_kept = 0;
};
constexpr auto describe(catalog_core::For<MoveResult>) {
    using catalog_core::json::field;
    return catalog_core::json::record<MoveResult>("MoveResult", field<&MoveResult::path>("path"),
                                                  field<&MoveResult::copied>("copied"),
                                                  field<&MoveResult::left_behind>("leftBehind"),
                                                  field<&MoveResult::copies_kept>("copiesKept"));
}

enum class MoveOutcome { Renamed, Copied };

using catalog_core::fail;
using shell::CatalogGuard;

// Flushes a folder's entries to disk; a folder that cannot be opened has nothing of ours to flush.
Result<void> sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(CatalogError::io_at(folder, ErrorCause::io(errno)));
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0) return fail(CatalogError::io_at(folder, ErrorCause::io(err)));
    return {};
}

struct Transfer {
    MoveOutcome outcome = MoveOutcome::Renamed;
    std::vector<location::LibraryFile> files; // after a copy: what was copied
};

Result<Transfer> transfer(const fs::path& from, const fs::path& to, ProgressThrottle& progress) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) return tl::unexpected(CatalogError::io_at(to.parent_path(), ErrorCause::io(ec)));
    fs::rename(from, to, ec);
    if (!ec) {
        // Renamed whole: the marker only lets a start finish the move's journal.
        if (auto marked = shell::library_recovery::mark_unfinished_copy(to, from); !marked)
            log.warn("moved library not marked", {{"path", to}, {"err", marked.error().message()}});
        return Transfer{};
    }
    if (!location::is_cross_device(ec)) return tl::unexpected(CatalogError::io_at(from, ErrorCause::io(ec)));

    Transfer out{MoveOutcome::Copied, {}};
    TRY(location::list_library_files(from, {}, out.files));
    MoveProgress sent{0, 0};
    for (const auto& f : out.files) sent.total += f.size;
    progress.send(catalog_core::json::to_compact(sent), sent.total == 0);

    fs::create_directory(to, ec);
    if (ec) return tl::unexpected(CatalogError::io_at(to, ErrorCause::io(ec)));
    auto copied = [&]() -> Result<void> {
        // Known as ours until the library opens there: a start or a retry removes it.
        TRY(shell::library_recovery::mark_unfinished_copy(to, from));
        for (const auto& f : out.files) {
            TRY(location::copy_library_file(from, to, f));
            sent.done += f.size;
            progress.send(catalog_core::json::to_compact(sent), sent.done == sent.total);
        }
        for (const auto& f : out.files) {
            const fs::path copy = to / f.relative;
            struct stat st{};
            if (::lstat(copy.c_str(), &st) != 0) return fail(CatalogError::io_at(copy, ErrorCause::io(errno)));
            if (static_cast<std::uint64_t>(st.st_size) != f.size)
                return fail(CatalogError::with_path(ErrorKind::CopyMismatch, copy));
        }
        // Every copy is on disk (each file was flushed as written); now the folders naming them.
        std::vector<fs::path> folders{to};
        for (fs::recursive_directory_iterator it(to, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
        if (ec) return fail(CatalogError::io_at(to, ErrorCause::io(ec)));
        for (const auto& folder : folders) TRY(sync_folder(folder));
        return sync_folder(to.parent_path());
    }();
    if (!copied) {
        fs::remove_all(to, ec);
        return tl::unexpected(std::move(copied).error());
    }
    return out;
}

// Puts the old library's catalogue back in place of the stand-in; when even that fails the place
// is marked unavailable and the reopening's error is the answer.
CatalogError reopen_old(AppState& state, CatalogGuard& held, const fs::path& old_folder, CatalogError cause) {
    auto reopened = Catalog::open(old_folder);
    if (!reopened) {
        state.mark_unavailable(held, std::string(reopened.error().code()));
        return std::move(reopened).error();
    }
    *held = std::move(*reopened);
    return cause;
}

// The transfer and the switch, under the catalogue lock from the stand-in to the new catalogue.
Result<Transfer> move_files(AppState& state, const dispatch::AppHandle& app, const shell::LibraryPlace& place,
                            const fs::path& target) {
    const fs::path& old_folder = place.path;
    auto held = TRY(state.lock_catalog(place));
    // An export still reads the folder; exports take their snapshots under the lock, so none can
    // begin from here on.
    if (catalog_core::media::has_pins(old_folder)) return tl::unexpected(CatalogError::plain(ErrorKind::Busy));
    auto interim = TRY(Catalog::open_in_memory());
    *held = std::move(interim); // the library's catalogue closes here

    ProgressThrottle progress(app, "library-move-progress", kMoveEventInterval);
    auto moved = transfer(old_folder, target, progress);
    if (!moved) return tl::unexpected(reopen_old(state, held, old_folder, std::move(moved).error()));
    catalog_core::backup::testing::reached("library moved");

    // Puts the library back at its old place: the journal first, so that a start in between does not
    // take the target that is being undone.
    const auto undo = [&](CatalogError cause) {
        std::error_code ec;
        if (auto back = shell::library_recovery::write_move_intent(old_folder, target); !back) {
            log.warn("moved library kept at its target", {{"path", target}, {"err", back.error().message()}});
        } else if (moved->outcome == MoveOutcome::Copied) {
            catalog_core::backup::remove_staging(target);
        } else {
            fs::remove(target / std::string(catalog_core::backup::kStagingMarker), ec);
            fs::rename(target, old_folder, ec);
        }
        return tl::unexpected(reopen_old(state, held, old_folder, std::move(cause)));
    };
    // The point of no return: once the target is opened, writes go there, and a start must open it.
    if (auto switched = shell::library_recovery::write_move_switched(old_folder, target); !switched)
        return undo(std::move(switched).error());
    catalog_core::backup::testing::reached("move switched");

    auto opened = [&]() -> Result<Catalog> {
        auto catalog = TRY(Catalog::open(target));
        if (moved->outcome == MoveOutcome::Copied) TRY(catalog.integrity_check());
        return catalog;
    }();
    if (!opened) return undo(std::move(opened).error());
    state.set_place(held, std::move(*opened), target);
    return moved;
}

Result<MoveResult> move(AppState& state, const dispatch::AppHandle& app, const shell::LibraryPlace& place,
                        const fs::path& target, bool remove_copies) {
    const fs::path old_folder = place.path;
    // The intent first: a start after a crash between the move and the settings finds the library
    // at its target instead of making an empty one at its old place.
    TRY(shell::library_recovery::write_move_intent(old_folder, target));
    catalog_core::backup::testing::reached("move intent written");
    auto files_moved = move_files(state, app, place, target);
    if (!files_moved) {
        shell::library_recovery::remove_move_intent(old_folder);
        return tl::unexpected(std::move(files_moved).error());
    }
    const auto& moved = *files_moved;
    catalog_core::backup::testing::reached("moved library opened");
    // From here on the library is open at its new place: what fails is logged and reported.
    const bool copied = moved.outcome == MoveOutcome::Copied;
    log.info("library moved", {{"from", old_folder}, {"to", target}, {"moved", copied ? "Copied" : "Renamed"}});

    // The old folder goes while the journal still names the move, so that a start after a crash
    // here finishes the removal instead of leaving a copy nobody is told of.
    MoveResult out{catalog_core::display_path(target), copied, std::nullopt, 0};
    std::vector<fs::path> copied_files;
    for (const auto& f : moved.files) copied_files.push_back(f.relative);
    if (copied && !shell::library_recovery::remove_former_folder(old_folder, copied_files)) {
        log.warn("former library folder kept",
                 {{"path", old_folder}, {"err", "it still holds files that the move did not copy"}});
        out.left_behind = catalog_core::display_path(old_folder);
    }

    if (auto remembered = state.replace_known_library(old_folder, target); !remembered) {
        // The journal stays: the next start still finds the library at its new place.
        log.warn("moved library not remembered", {{"err", remembered.error().message()}});
    } else {
        catalog_core::backup::testing::reached("moved library remembered");
        shell::library_recovery::remove_move_intent(old_folder);
        // Last: with it a start still finds the journal beside the old place.
        std::error_code ignored;
        fs::remove(target / std::string(catalog_core::backup::kStagingMarker), ignored);
    }
    if (remove_copies) out.copies_kept = location::remove_set_aside_copies(old_folder);
    return out;
}

Outcome move_library(AppState& state, const CommandContext& ctx) {
    // Images written into the store meanwhile would be left in the old folder.
    if (state.hash_jobs.is_busy() || state.lightening.load() || state.moving.exchange(true))
        return failure(CatalogError::plain(ErrorKind::Busy));
    shell::FlagGuard running{state.moving};
    // A sync cycle downloads images into the library folder: none runs from here to the end.
    const auto sync_held = state.sync_busy.try_lock();
    if (!sync_held) return failure(CatalogError::plain(ErrorKind::Busy));
    auto result = [&]() -> Result<MoveResult> {
        const auto place = state.place();
        if (place.unavailable) return tl::unexpected(CatalogError::plain(ErrorKind::LibraryUnavailable));
        const fs::path target = TRY(location::validate_name(fs::path(ctx.args().text("parent")), ctx.args().text("name")));
        // Our own copy left by a move cut short before its point of no return is not in the way.
        if (!location::same_location(target, place.path) && shell::library_recovery::is_unfinished_copy(target))
            catalog_core::backup::remove_staging(target);
        TRY(location::check_new_location(target, place.path));
        return move(state, ctx.app(), place, target, ctx.args().flag("removeCopies"));
    }();
    return answer(std::move(result));
}

} // namespace

void register_library_move_commands(dispatch::Dispatcher& d) { add(d, "move_library", move_library); }

} // namespace reelhaven::commands
