// The sync commands of a library that syncs, or did: the device name, a sync now, stopping, the
// sync log and its restore, the peers, a new secret and the dismissal of duplicate groups.
#include <future>

#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/catalog/sync/sync_log.hpp"
#include "catalog_core/text/unicode.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/settings.hpp"
#include "reelhaven/commands/sync.hpp"
#include "reelhaven/commands/sync_google.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::sync_commands {

namespace {

using namespace catalog_core;
namespace cs = catalog_core::sync;
using commands::answer;
using commands::failure;
using dispatch::CommandContext;
using dispatch::Outcome;

const shell::logging::Target log{"reelhaven_lib::sync"};

Outcome respond_status(AppState& state) { return Outcome::json(json::to_compact(status(state))); }

// The engine's record of the library's sync, read under the catalogue lock of this place.
Result<std::optional<cs::SyncInfo>> sync_info(AppState& state, const shell::LibraryPlace& place) {
    auto held = TRY(state.lock_catalog(place));
    return cs::status(held->database());
}

// Turns the missing record of a library that does not sync into a SyncOff error, so callers past
// the TRY can use the place and device id without a check of their own.
Result<cs::SyncInfo> syncing_info(AppState& state, const shell::LibraryPlace& place) {
    auto info = TRY(sync_info(state, place));
    if (!info) return fail(CatalogError::plain(ErrorKind::SyncOff));
    return std::move(*info);
}

// The name is trimmed first, so one made of blanks only reaches the save as empty text. A failed
// save returns before the loop is woken and before any event goes out.
Outcome set_sync_device_name(AppState& state, const CommandContext& ctx) {
    const std::string name(text::trim(ctx.args().text("name")));
    auto saved = commands::save_sync_device_name(state, name);
    if (!saved) return Outcome::error(std::move(saved).error());
    wake(state);
    emit_status(ctx.app(), state);
    return respond_status(state);
}

// Runs the cycle on the calling thread and drops its result on purpose: false also stands for a
// cycle that did not run, so it cannot be read as success. The page gets the status record in
// every case.
Outcome sync_now(AppState& state, const CommandContext& ctx) {
    run_cycle(ctx.app(), state, false);
    return respond_status(state);
}

Outcome sync_stop(AppState& state, const CommandContext& ctx) {
    // Taken before anything is read and held until the reply is built, so a cycle under way ends
    // first and none that takes this lock can start while the sync is being undone.
    auto busy = state.sync_busy.lock();
    auto run = [&]() -> Result<shell::LibraryPlace> {
        const auto place = TRY(state.require_library());
        // Read before leave, because forget_secret below needs the place that this record names.
        const auto info = TRY(sync_info(state, place));
        {
            auto held = TRY(state.lock_catalog(place));
            TRY(cs::leave(held->database()));
        }
        forget_store(state);
        // A library that did not sync has no place to forget a secret for; the cached store and
        // the activity are reset all the same.
        if (info) forget_secret(state, info->place);
        *activity(state) = shell::SyncActivity::fresh(place.generation);
        return place;
    };
    if (auto done = run(); !done) return failure(done.error());
    // Also pushed: the page drops a reply when a push (the end of the cycle this stop waited for)
    // came while it was asked for.
    emit_status(ctx.app(), state);
    return respond_status(state);
}

Outcome sync_log(AppState& state, const CommandContext&) {
    return answer([&]() -> Result<std::vector<cs::SyncLogEntry>> {
        const auto place = TRY(state.require_library());
        auto held = TRY(state.lock_catalog(place));
        return cs::log(held->database());
    }());
}

Outcome sync_restore(AppState& state, const CommandContext& ctx) {
    const auto entry = ctx.args().integer("entry");
    // The catalogue lock ends with this lambda, before the event is sent and the loop is woken.
    auto restored = [&]() -> Result<bool> {
        const auto place = TRY(state.require_library());
        auto held = TRY(state.lock_catalog(place));
        return cs::restore(held->database(), entry);
    }();
    // An error or a plain false sends no event and wakes nothing; the reply still carries either
    // one to the page.
    if (restored && *restored) {
        emit_changed(ctx.app());
        wake(state);
    }
    return answer(std::move(restored));
}

Outcome sync_peers(AppState& state, const CommandContext&) {
    return answer([&]() -> Result<std::vector<sync_files::PeerDevice>> {
        const auto place = TRY(state.require_library());
        const auto info = TRY(sync_info(state, place));
        // A library that does not sync answers an empty list here, where sync_forget_device
        // answers SyncOff.
        if (!info) return std::vector<sync_files::PeerDevice>{};
        // The place is read without the catalogue lock; the lock is taken further down, only for
        // the short read of the retired ids.
        auto store = TRY(open_store(state, info->place));
        auto devices = TRY(sync_files::read_devices(*store));
        // This computer once more under the id it had before it joined again: shown once.
        std::vector<std::string> retired;
        {
            auto held = TRY(state.lock_catalog(place));
            retired = TRY(cs::retired_devices(held->database()));
        }
        std::erase_if(devices, [&](const sync_files::PeerDevice& d) {
            return std::find(retired.begin(), retired.end(), d.id) != retired.end();
        });
        return devices;
    }());
}

} // namespace

// Compares the seq in the device's head with what each active peer says it has applied. With a
// head at 12, a peer at 12 passes and a peer at 11 fails the whole check with SyncIncomplete. A
// file that cannot be read or decoded fails it too, so callers do not delete on half an answer.
Result<void> check_applied(AppState& state, const shell::LibraryPlace& place, PlaceStore& store,
                           const cs::SyncInfo& info, std::string_view device) {
    const auto head = TRY(sync_files::read_head(store, cs::place_keys::device_path(device, "head.json")));
    // A device without a head, or with one at 0, has announced nothing, so nobody can be behind.
    if (!head || head->seq == 0) return {};
    const auto devices = TRY(sync_files::read_devices(store));
    const auto now = db::now_unix_millis();
    for (const auto& peer : devices) {
        // The device itself is not asked, nor is a peer whose last update is more than
        // kMaxAbsenceMs ago: a computer long gone must not block the clean-up for good.
        if (peer.id == device || now - peer.updated > cs::kMaxAbsenceMs) continue;
        sync_files::SeenMap seen;
        // This computer's own progress comes from its catalogue and not from the seen.json it put
        // on the place.
        if (peer.id == info.device) {
            auto held = TRY(state.lock_catalog(place));
            seen = TRY(cs::own_seen(held->database()));
        } else if (auto bytes = TRY(store.get_bounded(cs::place_keys::device_path(peer.id, "seen.json"),
                                                         sync_files::kMaxSmallFile))) {
            seen = TRY(sync_files::decode_seen(*bytes));
        }
        // A peer without a seen.json leaves the map empty and so ends up here as one that has
        // applied nothing.
        const auto applied = seen.find(std::string(device));
        if (applied == seen.end() || applied->second < head->seq)
            return fail(CatalogError::plain(ErrorKind::SyncIncomplete));
    }
    return {};
}

namespace {

// Works in three steps: the files are built under the catalogue lock, sent without it, and noted
// in the catalogue under a second hold. Callers must have let go of the lock themselves.
Result<void> put_own_snapshot(AppState& state, const shell::LibraryPlace& place, PlaceStore& store) {
    const auto settings_now = TRY(settings(state));
    cs::PlaceFiles files;
    {
        auto held = TRY(state.lock_catalog(place));
        files = TRY(cs::own_snapshot_files(held->database(), settings_now));
    }
    // Must come before mark_said: when the upload fails, the TRY returns and the catalogue does
    // not record as said what the place did not get.
    TRY(sync_files::put_all(files.files, store));
    auto held = TRY(state.lock_catalog(place));
    return cs::mark_said(held->database(), files);
}

} // namespace

Result<void> keep_a_snapshot(AppState& state, const shell::LibraryPlace& place, PlaceStore& store,
                             std::span<const std::string> going) {
    if (TRY(sync_files::has_snapshot_besides(store, going))) return {};
    // A failed upload fails the call, which keeps forget_retired from deleting the files of the
    // devices in `going`.
    TRY(put_own_snapshot(state, place, store));
    log.info("sync snapshot put for joining devices", {});
    return {};
}

Result<void> reoffer_damaged(AppState& state, const shell::LibraryPlace& place, PlaceStore& store) {
    std::string device;
    std::uint64_t seq = 0, covered = 0;
    {
        auto held = TRY(state.lock_catalog(place));
        auto& db = held->database();
        // The id and both numbers are read in one hold of the lock, so they belong to the same
        // moment; the place is read only after it is released.
        device = TRY(catalog_core::sync_repo::state(db, "device")).value_or(std::string());
        seq = TRY(cs::state_number(db, "seq"));
        covered = TRY(cs::state_number(db, "snapshot_seq"));
    }
    // Without a device id in the catalogue there are no batches of its own to look for.
    if (device.empty()) return {};
    const auto damaged = TRY(sync_files::first_damaged_batch(store, device, covered, seq));
    if (!damaged) return {};
    // The batch's bytes are gone from here once sent: a snapshot carries its changes instead.
    log.warn("own sync batch damaged on the place: a snapshot carries it",
             {{"file", cs::place_keys::batch_path(device, *damaged)}});
    return put_own_snapshot(state, place, store);
}

// Nothing is returned: a failure is only logged, and the ids still recorded as retired are there
// for the next call to try again.
void forget_retired(AppState& state, const shell::LibraryPlace& place, PlaceStore& store) {
    auto run = [&]() -> Result<void> {
        std::vector<std::string> retired;
        {
            auto held = TRY(state.lock_catalog(place));
            retired = TRY(cs::retired_devices(held->database()));
        }
        // Ends here in the usual case, before the place is read at all.
        if (retired.empty()) return {};
        const auto info = TRY(syncing_info(state, place));
        for (const auto& device : retired) {
            // Kept until every active device has what it sent.
            if (!check_applied(state, place, store, info, device)) continue;
            // Its snapshots go with it: the place must keep one that a joining device can start from.
            TRY(keep_a_snapshot(state, place, store, std::span(&device, 1)));
            // The files go before the catalogue entry. If deleting fails, the id stays retired and
            // is tried again; the other way round, nothing would remember the files left behind.
            TRY(sync_files::forget_device_files(store, device));
            // Lives until the end of this round, so the lock is free again when the next round's
            // check_applied asks for it.
            auto held = TRY(state.lock_catalog(place));
            TRY(cs::forget_retired(held->database(), device));
            log.info("former sync device forgotten", {{"device", device}});
        }
        return {};
    };
    if (auto done = run(); !done) log.warn("former sync device not forgotten", {{"error", done.error().message()}});
}

namespace {

Outcome sync_forget_device(AppState& state, const CommandContext& ctx) {
    const std::string device = ctx.args().text("id");
    return answer([&]() -> Result<std::vector<sync_files::PeerDevice>> {
        const auto place = TRY(state.require_library());
        const auto info = TRY(syncing_info(state, place));
        // Refuses this computer's own id, and any text that is not a device id before it can
        // become part of a path on the place.
        if (device == info.device || !cs::place_keys::is_device_id(device))
            return fail(CatalogError::not_found("sync device", device));
        auto store = TRY(open_store(state, info.place));
        // Must pass before the delete: the device's batches go with its files, and a peer that
        // still lacks them could not fetch them afterwards.
        TRY(check_applied(state, place, *store, info, device));
        TRY(sync_files::forget_device_files(*store, device));
        log.info("sync device forgotten", {{"device", device}});
        return sync_files::read_devices(*store);
    }());
}

Outcome sync_set_secret(AppState& state, const CommandContext& ctx) {
    const std::string secret = ctx.args().text("secret");
    auto done = [&]() -> Result<void> {
        const auto place = TRY(state.require_library());
        const auto info = TRY(syncing_info(state, place));
        {
            // Opened directly with the new secret and not through open_store, which may hand back
            // the cached store opened with the old one. A failure in this block returns before
            // remember_place, so the stored secret stays as it was.
            auto store = TRY(SyncPlace::open(info.place, secret));
            TRY(sync_files::place_has_library(*store));
        }
        TRY(remember_place(state, info.place, secret));
        // Comes after the new secret is saved, so that the next open_store opens the place anew
        // with it.
        forget_store(state);
        auto act = activity(state);
        // Another library may have been opened while the place was tried; the error shown then
        // belongs to that one and is left alone.
        if (act->generation == place.generation) act->error = std::nullopt;
        return {};
    }();
    if (!done) return failure(done.error());
    wake(state);
    return respond_status(state);
}

Outcome sync_dismiss_duplicates(AppState& state, const CommandContext& ctx) {
    auto done = [&]() -> Result<void> {
        const auto place = TRY(state.require_library());
        auto held = TRY(state.lock_catalog(place));
        return cs::dismiss_duplicates(held->database());
    }();
    if (!done) return failure(done.error());
    emit_status(ctx.app(), state);
    return respond_status(state);
}

} // namespace

void register_sync_commands(dispatch::Dispatcher& d) {
    commands::add(d, "set_sync_device_name", set_sync_device_name);
    commands::add(d, "sync_now", sync_now);
    commands::add(d, "sync_stop", sync_stop);
    commands::add(d, "sync_log", sync_log);
    commands::add(d, "sync_restore", sync_restore);
    commands::add(d, "sync_peers", sync_peers);
    commands::add(d, "sync_forget_device", sync_forget_device);
    commands::add(d, "sync_set_secret", sync_set_secret);
    commands::add(d, "sync_dismiss_duplicates", sync_dismiss_duplicates);
    // The setup and Google commands come with this call, so a host that makes it need not register
    // them separately.
    register_sync_setup_commands(d);
    register_google_commands(d);
    // A place that does not read is refused with its reason like any other argument; so is a
    // relative folder, which would be made under whatever folder the program runs in.
    d.register_record_check("SyncPlace", [](const nlohmann::json& value) -> std::optional<std::string> {
        // Must come first: the read on the next line is dereferenced unchecked and relies on a
        // defect having returned here.
        if (auto defect = commands::record_reader<cs::SyncPlace>()(value)) return defect;
        const auto place = SyncPlace::normalized(*json::read<cs::SyncPlace>(value));
        // Looks at the normalized path. A folder "backup/films" is refused with its text in the
        // message; places of another kind pass.
        if (const auto* folder = std::get_if<SyncPlace::Folder>(&place.value);
            folder && !std::filesystem::path(folder->path).is_absolute())
            return "invalid value: the folder \"" + folder->path + "\" is not a full path";
        return std::nullopt;
    });
}

} // namespace reelhaven::sync_commands
