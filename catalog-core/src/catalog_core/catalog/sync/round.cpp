/*
 * Runs a sync round: takes in what other devices wrote, then puts this device's own waiting files
 * on the place. PlaceFiles links the two halves of sending: pending_files_at gathers the files and
 * notes what they stand for, and mark_said_at records that in the database once put_all has
 * succeeded. A round that fails before then keeps its outbox rows, so a later one sends them
 * again. The functions ending in _at take the time from the caller, which gives a whole round one
 * clock reading. The last part holds checks on the snapshots and batches of a place.
 */
#include "catalog_core/catalog/sync/round.hpp"

#include <algorithm>
#include <charconv>

#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/engine_support.hpp"
#include "catalog_core/catalog/sync/tidy.hpp"
#include "catalog_core/db/duplicates_repo.hpp"

namespace catalog_core::sync_repo {

Result<void> delete_outbox(db::Database& db, std::uint64_t seq) {
    auto s = TRY(db.prepare("DELETE FROM sync_outbox WHERE seq = ?1"));
    return s.execute({static_cast<std::int64_t>(seq)});
}

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

namespace {

Result<std::optional<std::int64_t>> state_signed(db::Database& db, std::string_view key) {
    const auto text = TRY(sync_repo::state(db, key));
    if (!text) return std::optional<std::int64_t>{};
    return detail::signed_decimal(*text);
}

} // namespace

Result<PlaceFiles> pending_files(db::Database& db, const SyncSettings& settings, bool rewrite_head) {
    return pending_files_at(db, settings, rewrite_head, db::now_ms());
}

// Only gathers; the database learns of the sending through mark_said_at. The order of the files
// matters because put_all keeps it: batches go before the head that announces them, or a reader
// could meet a head whose batches are not there yet.
Result<PlaceFiles> pending_files_at(db::Database& db, const SyncSettings& settings, bool rewrite_head,
                                    std::int64_t now) {
    const auto device = TRY(sync_repo::state(db, "device"));
    if (!device) return fail(CatalogError::plain(ErrorKind::SyncOff));
    PlaceFiles files;
    const auto rows = TRY(sync_repo::outbox(db));
    for (const auto& row : rows) {
        const auto seq = static_cast<std::uint64_t>(row.seq);
        files.files.emplace_back(place_keys::batch_path(*device, seq), row.data);
        files.seqs.push_back(seq);
    }
    const std::uint64_t seq = TRY(state_number(db, "seq"));
    if (!rows.empty() || rewrite_head) {
        std::uint64_t first = TRY(state_number(db, "first"));
        // Batches count from 1, as readers start at seen + 1 with seen 0 for a device they do not
        // know.
        if (first == 0) first = 1;
        // Relies on the outbox being in rising order: rows 8 and 9 give 9. A head rewritten
        // without rows takes the stored number.
        const std::uint64_t top = rows.empty() ? seq : static_cast<std::uint64_t>(rows.back().seq);
        files.files.emplace_back(place_keys::device_path(*device, "head.json"),
                                 write_head_at(top, first, settings.app, now));
    }
    const std::string text = TRY(said_text(db, settings));
    const std::int64_t said_at = TRY(state_signed(db, "said_at")).value_or(0);
    const auto said = TRY(sync_repo::state(db, "said"));
    // Device files are left out only if no batch goes, the last ones are recent and their text is
    // unchanged; a missing "said" also forces them.
    const bool fresh = rows.empty() && now - said_at < kSaidEveryMs && said && *said == text;
    if (!fresh) TRY(sync_files::write_device_files_at(files, db, *device, settings, now));
    const std::uint64_t snap = TRY(state_number(db, "snapshot_seq"));
    // After a snapshot at 100 the next is due at 100 + kSnapshotEvery. The mark moves only in
    // mark_said_at, so a failed put leaves it due.
    if (seq >= snap + kSnapshotEvery) {
        files.files.push_back(TRY(build_snapshot_at(db, *device, settings.app, seq, now)));
        files.snapshot_seq = seq;
    }
    return files;
}

// Builds a snapshot whether or not one is due. With no seqs and no said text in the result,
// marking it moves only snapshot_seq and leaves the outbox alone.
Result<PlaceFiles> own_snapshot_files(db::Database& db, const SyncSettings& settings) {
    const auto device = TRY(sync_repo::state(db, "device"));
    if (!device) return fail(CatalogError::plain(ErrorKind::SyncOff));
    const std::uint64_t seq = TRY(state_number(db, "seq"));
    PlaceFiles files;
    files.files.push_back(TRY(build_snapshot_at(db, *device, settings.app, seq, db::now_ms())));
    files.snapshot_seq = seq;
    return files;
}

Result<void> mark_said(db::Database& db, const PlaceFiles& files) { return mark_said_at(db, files, db::now_ms()); }

// Call only after these same files were put. Rows go by the numbers listed in files, so a batch
// queued since the gathering stays, and the one transaction keeps rows and marks in step.
Result<void> mark_said_at(db::Database& db, const PlaceFiles& files, std::int64_t now) {
    return detail::in_transaction(db, [&]() -> Result<void> {
        for (const auto seq : files.seqs) TRY(sync_repo::delete_outbox(db, seq));
        if (files.said) {
            TRY(sync_repo::set_state(db, "said", *files.said));
            TRY(sync_repo::set_state(db, "said_at", std::to_string(now)));
        }
        if (files.snapshot_seq) TRY(sync_repo::set_state(db, "snapshot_seq", std::to_string(*files.snapshot_seq)));
        return {};
    });
}

Result<std::optional<SyncInfo>> status(db::Database& db) {
    auto device = TRY(sync_repo::state(db, "device"));
    if (!device) return std::optional<SyncInfo>{};
    SyncInfo info;
    info.device = std::move(*device);
    // An id counts only while it still parses and its external id is still shared, so the number
    // can be lower than the stored list.
    for (const auto& id : TRY(read_duplicates(db)))
        if (const auto work = WorkId::try_parse(id); work && TRY(db::duplicate_repo::external_id_shared(db, *work)))
            ++info.duplicates;
    info.place = SyncPlace::from_stored(TRY(sync_repo::state(db, "place")).value_or(std::string()));
    info.last = TRY(state_signed(db, "last"));
    return std::optional<SyncInfo>(std::move(info));
}

Result<void> dismiss_duplicates(db::Database& db) { return sync_repo::set_state(db, "duplicates", "[]"); }

Result<SyncReport> run_round(db::Database& db, PlaceStore& store, const SyncSettings& settings) {
    return run_round_at(db, store, settings, db::now_ms());
}

Result<SyncReport> run_round_at(db::Database& db, PlaceStore& store, const SyncSettings& settings,
                                std::int64_t now) {
    if (!TRY(is_enabled(db))) return fail(CatalogError::plain(ErrorKind::SyncOff));
    TRY(note_changes_at(db, now));
    const auto standing = TRY(check_standing_at(db, settings, now));
    auto reading = TRY(sync_files::read_place(standing, store));
    // This flag and the late removals must be taken before reading is moved into apply_batches_at.
    const bool rewrite_head = reading.own_head_unreadable;
    const auto late = late_removals(reading, now);
    auto report = TRY(apply_batches_at(db, standing, std::move(reading), settings, now));
    TRY(note_late_removals(db, late, now));
    const auto files = TRY(pending_files_at(db, settings, rewrite_head, now));
    TRY(sync_files::put_all(files.files, store));
    TRY(mark_said_at(db, files, now));
    return report;
}

} // namespace catalog_core::sync

namespace catalog_core::sync_files {

// With an empty going, any well-named snapshot answers true, as none_of holds for an empty range.
Result<bool> has_snapshot_besides(PlaceStore& store, std::span<const std::string> going) {
    for (const auto& name : TRY(store.list("snapshots"))) {
        if (!place_keys::is_snapshot_name(name)) continue;
        if (std::none_of(going.begin(), going.end(),
                         [&](const std::string& d) { return name.ends_with("-" + d + ".json.gz"); }))
            return true;
    }
    return false;
}

// Looks for the first own batch that another device may still need and that is missing, unreadable
// or not what its name says. With seq 120, after 90 and others having applied 100 and 115, it
// checks 101 to 120, or fewer if kSnapshotEvery is below 20. With no other device, lowest stays at
// seq and nothing is checked.
Result<std::optional<std::uint64_t>> first_damaged_batch(PlaceStore& store, std::string_view device,
                                                         std::uint64_t after, std::uint64_t seq) {
    // The comparison keeps the unsigned subtraction from wrapping when seq is below
    // kSnapshotEvery.
    std::uint64_t from = std::max(after, seq > sync::kSnapshotEvery ? seq - sync::kSnapshotEvery : 0);
    std::uint64_t lowest = seq;
    for (const auto& d : TRY(store.list("devices"))) {
        if (d == device || !place_keys::is_device_id(d)) continue;
        // A seen.json that is missing, cannot be read or does not name this device leaves 0, which
        // widens the check rather than failing it.
        std::uint64_t applied = 0;
        if (auto got = store.get_bounded(place_keys::device_path(d, "seen.json"), kMaxSmallFile); got && *got)
            if (auto seen = decode_seen(**got))
                if (const auto mine = seen->find(std::string(device)); mine != seen->end()) applied = mine->second;
        lowest = std::min(lowest, applied);
    }
    from = std::max(from, lowest);
    // At the largest 64-bit seq, ++s wraps to 0 and s <= seq would hold forever; s != 0 ends the
    // loop.
    for (std::uint64_t s = from + 1; s <= seq && s != 0; ++s) {
        auto got = store.get_bounded(place_keys::batch_path(device, s), kMaxPacked);
        if (!got && !is_unreadable_file(got.error())) return fail(std::move(got).error());
        if (!got || !*got) return std::optional<std::uint64_t>(s);
        auto segment = decode_segment(**got);
        if (!segment || segment->device != device || segment->seq != s) return std::optional<std::uint64_t>(s);
    }
    return std::optional<std::uint64_t>();
}

// Stops at the first failure and leaves earlier files in place; putting them again replaces them
// whole.
Result<void> put_all(std::span<const sync::PlaceFile> files, PlaceStore& store) {
    for (const auto& [key, bytes] : files) TRY(store.put(key, bytes));
    return {};
}

} // namespace catalog_core::sync_files
