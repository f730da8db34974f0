// The sync setup commands: making the open library the first of a place, joining the library a
// place holds (again), and describing a place without touching any library.
#include <system_error>

#include "catalog_core/catalog/sync/image_transfer.hpp"
#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/db/library_folders.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/sync.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::sync_commands {

namespace {

using namespace catalog_core;
namespace cs = catalog_core::sync;
namespace fs = std::filesystem;
using commands::failure;
using dispatch::CommandContext;
using dispatch::Outcome;

const shell::logging::Target log{"reelhaven_lib::sync"};

struct JoinResult {
    SyncStatus status;
    std::optional<std::string> backup;
    // For a join again: the unsent changes carried over, and those that could not be, whose
    // values wait in the sync log.
    std::uint32_t carried = 0;
    std::uint32_t notCarried = 0;
};

constexpr auto describe(For<JoinResult>) {
    using json::field;
    return json::record<JoinResult>("JoinResult", field<&JoinResult::status>("status"),
                                    field<&JoinResult::backup>("backup"), field<&JoinResult::carried>("carried"),
                                    field<&JoinResult::notCarried>("notCarried"));
}

// What a join answers besides the status.
struct Joined {
    std::optional<std::string> backup;
    std::optional<cs::JoinCarry> carry;
};

// The open library when it may start or join a sync: no hash job, available, not the sample.
Result<shell::LibraryPlace> check_library(AppState& state) {
    if (state.hash_jobs.is_busy()) return fail(CatalogError::plain(ErrorKind::Busy));
    auto place = TRY(state.require_library());
    if (library_location::same_location(place.path, state.sample_dir() / "library"))
        return fail(CatalogError::plain(ErrorKind::SyncSample));
    return place;
}

// The place the library syncs to now, if any.
std::optional<SyncPlace> synced_place(AppState& state, const shell::LibraryPlace& library) {
    auto held = state.lock_catalog(library);
    if (!held) return std::nullopt;
    auto info = cs::status((*held)->database());
    if (!info || !*info) return std::nullopt;
    return (*info)->place;
}

// A secret stored for a setup that then failed goes again, unless the library already syncs there.
template <class T>
Result<T> unless_failed(AppState& state, const SyncPlace& place, const std::optional<SyncPlace>& before,
                        Result<T> done) {
    if (!done && before != place) forget_secret(state, place);
    return done;
}

// Best effort: what a failed create put on the place goes again.
void remove_put(PlaceStore& store, const std::vector<cs::PlaceFile>& files, std::size_t count) {
    for (std::size_t i = 0; i < count && i < files.size(); ++i)
        if (auto removed = store.remove(files[i].first); !removed)
            log.warn("sync file not removed", {{"error", removed.error().message()}});
}

Result<void> create(const dispatch::AppHandle& app, AppState& state, const shell::LibraryPlace& library,
                    const SyncPlace& place, const std::optional<std::string>& secret) {
    forget_store(state);
    auto store = TRY(open_current_place(state, place, secret));
    if (TRY(sync_files::place_has_library(*store))) return fail(CatalogError::plain(ErrorKind::SyncExists));
    const auto settings_now = TRY(settings(state));
    // Stored before the library syncs, so that a failing credential store leaves nothing behind.
    const auto before = synced_place(state, library);
    TRY(remember_place(state, place, secret));
    auto started = unless_failed(state, place, before, [&]() -> Result<cs::PlaceFiles> {
        auto held = TRY(state.lock_catalog(library));
        return cs::start(held->database(), settings_now, place);
    }());
    auto files = TRY(std::move(started));
    std::size_t written = 0;
    for (const auto& [key, bytes] : files.files) {
        auto put = store->put(key, bytes);
        if (!put) {
            // The put that failed may have left its object too.
            remove_put(*store, files.files, written + 1);
            forget_secret(state, place);
            auto held = TRY(state.lock_catalog(library));
            TRY(cs::leave(held->database()));
            return fail(std::move(put).error());
        }
        ++written;
    }
    {
        auto held = TRY(state.lock_catalog(library));
        TRY(cs::mark_said(held->database(), files));
    }
    emit_status(app, state);
    // From here on the library syncs: images that do not go up now go with the next cycles.
    auto images = [&]() -> Result<void> {
        cs::MissingImages missing;
        {
            auto held = TRY(state.lock_catalog(library));
            missing = TRY(cs::missing_images(held->database(), library.image_root));
        }
        const auto moved = TRY(image_transfer(app, state, library.image_root, *store, missing));
        auto held = TRY(state.lock_catalog(library));
        return cs::mark_images_sent(held->database(), moved.files);
    }();
    if (!images) log.warn("sync images not sent", {{"error", images.error().message()}});
    return {};
}

Result<Joined> join(const dispatch::AppHandle& app, AppState& state, const shell::LibraryPlace& library,
                    const SyncPlace& place, const std::optional<std::string>& secret) {
    Joined joined_now;
    {
        auto busy = state.sync_busy.lock();
        forget_store(state);
        auto store = TRY(open_current_place(state, place, secret));
        const auto settings_now = TRY(settings(state));
        // Stored before the catalogue is replaced: a failure here leaves the library as it was.
        const auto before = synced_place(state, library);
        TRY(remember_place(state, place, secret));
        auto joined = unless_failed(state, place, before, [&]() -> Result<cs::JoinOutcome> {
            // The place is read before the catalogue is taken: a slow server holds up no other command.
            auto plan = TRY(cs::plan_join(*store));
            auto held = TRY(state.lock_catalog(library));
            return cs::join_planned(*held, library.path, std::move(plan), settings_now, place);
        }());
        const auto outcome = TRY(std::move(joined));
        if (outcome.backup) joined_now.backup = display_path(outcome.backup->filename());
        joined_now.carry = outcome.carry;
        *activity(state) = shell::SyncActivity::fresh(library.generation);
        emit_changed(app);
    }
    run_cycle(app, state, false);
    return joined_now;
}

Outcome join_reply(AppState& state, Result<Joined> joined) {
    if (!joined) return failure(joined.error());
    JoinResult result{status(state), std::move(joined->backup)};
    if (joined->carry) {
        result.carried = joined->carry->carried;
        result.notCarried = joined->carry->not_carried;
    }
    return Outcome::json(json::to_compact(result));
}

Outcome sync_create(AppState& state, const CommandContext& ctx) {
    const auto place = SyncPlace::normalized(commands::arg<SyncPlace>(ctx, "place"));
    const auto secret = ctx.args().optional_text("secret");
    auto library = check_library(state);
    if (!library) return failure(library.error());
    auto done = [&]() -> Result<void> {
        auto busy = state.sync_busy.lock();
        TRY(SyncPlace::check_address(place));
        if (const auto* folder = std::get_if<SyncPlace::Folder>(&place.value)) {
            std::error_code ec;
            fs::create_directories(fs::path(folder->path), ec);
            if (ec) return fail(CatalogError::io(folder->path, ErrorCause::io(ec)));
        }
        return create(ctx.app(), state, *library, place, secret);
    }();
    if (!done) return failure(done.error());
    wake(state);
    return Outcome::json(json::to_compact(status(state)));
}

Outcome sync_join(AppState& state, const CommandContext& ctx) {
    const auto place = SyncPlace::normalized(commands::arg<SyncPlace>(ctx, "place"));
    const auto secret = ctx.args().optional_text("secret");
    auto library = check_library(state);
    if (!library) return failure(library.error());
    return join_reply(state, join(ctx.app(), state, *library, place, secret));
}

Outcome sync_rejoin(AppState& state, const CommandContext& ctx) {
    auto library = check_library(state);
    if (!library) return failure(library.error());
    auto place = [&]() -> Result<SyncPlace> {
        auto held = TRY(state.lock_catalog(*library));
        auto info = TRY(cs::status(held->database()));
        if (!info) return fail(CatalogError::plain(ErrorKind::SyncOff));
        return info->place;
    }();
    if (!place) return failure(place.error());
    return join_reply(state, join(ctx.app(), state, *library, *place, std::nullopt));
}

Outcome sync_inspect(AppState& state, const CommandContext& ctx) {
    const auto place = commands::arg<SyncPlace>(ctx, "place");
    auto secret = ctx.args().optional_text("secret");
    auto info = [&]() -> Result<cs::PlaceInfo> {
        // A wrong address is said as such, whatever the credential store holds.
        TRY(SyncPlace::check_address(SyncPlace::normalized(place)));
        // Without a secret, the one already known for the place.
        if (!secret) {
            if (const auto key = SyncPlace::secret_key(SyncPlace::normalized(place))) {
                secret = connected_secret(SyncPlace::normalized(place));
                if (!secret) secret = TRY(shell::secrets::get(state.secrets(), *key));
            }
        }
        return SyncPlace::inspect(place, secret);
    }();
    return commands::answer(std::move(info));
}

} // namespace

void register_sync_setup_commands(dispatch::Dispatcher& d) {
    commands::add(d, "sync_create", sync_create);
    commands::add(d, "sync_join", sync_join);
    commands::add(d, "sync_rejoin", sync_rejoin);
    commands::add(d, "sync_inspect", sync_inspect);
}

} // namespace reelhaven::sync_commands
