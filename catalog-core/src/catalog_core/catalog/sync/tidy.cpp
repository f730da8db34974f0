/*
 * Ages out removals, batches, snapshots and images that no device should still need, working
 * partly in the database and partly in the shared place. When tidy_due says so, prepare_tidy trims
 * the bases and fills a plan, tidy_place acts on that plan against the store, and finish_tidy
 * writes the resulting report back. Plan and report carry everything between the steps, so the
 * place work runs outside the database transactions, apart from the commit_first hook. The steps
 * share the "tidied", "first", "unused:" and "removed:" keys; note_late_removals fills the last
 * after an apply, and prepare_tidy reads them.
 */
#include "catalog_core/catalog/sync/tidy.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/engine_support.hpp"
#include "catalog_core/catalog/sync/hlc.hpp"
#include "catalog_core/catalog/sync/standing.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"
#include "catalog_core/domain/artwork.hpp"

namespace catalog_core::sync_repo {

// Loads the whole table, states still compressed, so the read statement is finished before the
// caller starts changing sync_base.
Result<std::vector<BaseEntry>> all_base(db::Database& db) {
    auto s = TRY(db.prepare("SELECT kind, id, state FROM sync_base"));
    std::vector<BaseEntry> out;
    while (TRY(s.step())) out.push_back({TRY(s.text(0)), TRY(s.text(1)), TRY(s.blob(2))});
    return out;
}

// With a state this is a plain UPDATE: a kind and id that have no row get none here.
Result<void> update_base(db::Database& db, std::string_view kind, std::string_view id,
                         const std::optional<std::vector<std::byte>>& state) {
    if (!state) {
        auto s = TRY(db.prepare("DELETE FROM sync_base WHERE kind = ?1 AND id = ?2"));
        return s.execute({kind, id});
    }
    auto s = TRY(db.prepare("UPDATE sync_base SET state = ?3 WHERE kind = ?1 AND id = ?2"));
    return s.execute({kind, id, db::Blob{std::span<const std::byte>(*state)}});
}

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

namespace {

// The rest of such a key is "<kind>:<id>". state_prefix answers keys without the prefix, so
// prepare_tidy looks a unit up by that rest and puts the prefix back to delete the note.
constexpr std::string_view kRemovedPrefix = "removed:";
// How the compact JSON of a row state begins its removal clock; a value never holds it unescaped.
constexpr std::string_view kRemovalMember = "\"r\":";

// A tie counts as a removal: with both clocks equal the row is gone, and a later `a` means it
// lives again.
bool is_removal(const RowState& row) { return row.r && *row.r >= row.a; }
// Dereferences `r` unchecked, so call it only once is_removal has answered true.
std::uint64_t removal_time(const RowState& row) { return Hlc::physical_ms(*row.r); }

std::string removed_key(UnitKind kind, std::string_view id) {
    return std::string(kRemovedPrefix) + std::string(sync_repo::kind_name(kind)) + ":" + std::string(id);
}

// The newest removal time of the state, if it holds any removal.
std::optional<std::uint64_t> newest_removal(const UnitState& state) {
    // Stays empty until a removal is met, so a state without removals differs from one removed at
    // time 0.
    std::optional<std::uint64_t> newest;
    for (const auto& [table, rows] : state.rows)
        for (const auto& [key, row] : rows)
            if (is_removal(row)) newest = std::max(newest.value_or(0), removal_time(row));
    return newest;
}

// A base as the tidy reads it; `state` none for a changed one that has nothing left.
struct Tidying {
    sync_repo::BaseEntry entry;
    // Set by the thread that owns the slice and read after all slices are done; without it the row
    // is not written.
    bool changed = false;
    std::optional<Bytes> state;
};

Result<void> delete_key(db::Database& db, std::string_view key) {
    auto s = TRY(db.prepare("DELETE FROM sync_state WHERE key = ?1"));
    return s.execute({key});
}

} // namespace

// Changes the state in place and tells whether anything left it. The comparison is strict: a
// removal exactly at the bound stays, and a bound of 0 drops nothing, which prepare_tidy uses to
// spare a unit.
bool drop_removed_before(UnitState& state, std::uint64_t bound) {
    if (const RowState* root = state.root_row(); root && is_removal(*root) && removal_time(*root) < bound) {
        state.rows.clear();
        return true;
    }
    // The |= below runs erase_if for each table; a short-circuiting || would stop erasing after
    // the first table that lost a row.
    bool dropped = false;
    for (auto& [table, rows] : state.rows)
        dropped |= std::erase_if(rows, [&](const auto& entry) {
                       return is_removal(entry.second) && removal_time(entry.second) < bound;
                   }) > 0;
    // With empty tables gone, an empty `rows` means that nothing of the unit is left, which is
    // what prepare_tidy tests before it lets the base row go.
    state.drop_empty_tables();
    return dropped;
}

// Without a device there is nothing to tidy. A missing or unreadable "tidied" counts as time 0, so
// the first tidy is due at once; after that it is due again when exactly a day has passed.
Result<bool> tidy_due(db::Database& db, std::int64_t now) {
    if (!TRY(sync_repo::state(db, "device"))) return false;
    const auto tidied = TRY(sync_repo::state(db, "tidied"));
    const std::int64_t last = tidied ? detail::signed_decimal(*tidied).value_or(0) : 0;
    return now - last >= kTidyEveryMs;
}

// Trims the bases, clears old notes and collects what the place step needs, all in one
// transaction, so the plan matches the database at a single moment. Fails with SyncOff when no
// device is set.
Result<TidyPlan> prepare_tidy(db::Database& db, std::int64_t now) {
    auto device = TRY(sync_repo::state(db, "device"));
    if (!device) return fail(CatalogError::plain(ErrorKind::SyncOff));
    // Clamped at 0 because it is cast to unsigned below: a negative bound would become a huge one
    // and drop every removal.
    const std::int64_t bound = std::max<std::int64_t>(now - kMaxAbsenceMs, 0);
    return detail::in_transaction(db, [&]() -> Result<TidyPlan> {
        TidyPlan plan;
        plan.device = std::move(*device);
        plan.now = now;
        const auto arrivals = TRY(sync_repo::state_prefix(db, kRemovedPrefix));
        std::vector<Tidying> bases;
        for (auto& entry : TRY(sync_repo::all_base(db))) bases.push_back({std::move(entry), false, std::nullopt});
        // The states are read and tidied on a few threads; only this one writes.
        TRY(detail::in_slices(std::span(bases), [&](std::span<Tidying> slice) -> Result<void> {
            for (auto& base : slice) {
                // Most states hold no removal, and one that does names it: those are not read further.
                const std::string text = TRY(sync_files::gunzip(base.entry.state));
                if (text.find(kRemovalMember) == std::string::npos) continue;
                auto state = TRY(sync_files::decode_state_text(text));
                // A removal that arrived late stays until it is as old by arrival as by clock.
                const auto arrived = arrivals.find(base.entry.kind + ":" + base.entry.id);
                // The bound is chosen for the whole unit. With a limit of 90 days, a removal
                // clocked 200 days ago that arrived 10 days ago has a note newer than the bound,
                // so the unit gets 0 and keeps its removals for another 80 days.
                std::uint64_t unit_bound = static_cast<std::uint64_t>(bound);
                if (arrived != arrivals.end())
                    if (const auto at = detail::signed_decimal(arrived->second); at && *at > bound) unit_bound = 0;
                // An untouched state is not encoded again and its row is not written.
                if (!drop_removed_before(state, unit_bound)) continue;
                base.changed = true;
                // When no rows remain `state` stays empty, and update_base then deletes the base
                // row.
                if (!state.rows.empty()) base.state = TRY(sync_files::encode_state(state));
            }
            return {};
        }));
        for (const auto& base : bases) {
            if (!base.changed) continue;
            TRY(sync_repo::update_base(db, base.entry.kind, base.entry.id, base.state));
            // Counts units that lost something, not single rows.
            ++plan.removals;
        }
        // Notes of removals that are gone, or old enough by arrival, have done their work.
        for (const auto& [unit, at] : arrivals) {
            // The exact opposite of the test above, so a note goes in the same run in which it
            // stops protecting its unit. An unreadable note gave no protection and goes too.
            const auto when = detail::signed_decimal(at);
            if (!when || *when <= bound) TRY(delete_key(db, std::string(kRemovedPrefix) + unit));
        }
        // Stored before the place is touched: if the place step then fails, tidy_due still answers
        // false for a day.
        TRY(sync_repo::set_state(db, "tidied", std::to_string(now)));
        plan.snapshot_seq = TRY(state_number(db, "snapshot_seq"));
        plan.first = TRY(state_number(db, "first"));
        // Numbers start at 1. With 0 left here, tidy_place would take a bound of 0, meaning that
        // nothing may go, for progress and rewrite the head.
        if (plan.first == 0) plan.first = 1;
        plan.images = TRY(sync_repo::live_images(db));
        // A time that cannot be read is left out, so the waiting period of that image starts
        // again.
        for (const auto& [name, value] : TRY(sync_repo::state_prefix(db, "unused:")))
            if (const auto at = detail::signed_decimal(value)) plan.unused.emplace(name, *at);
        return plan;
    });
}

// Replaces the "unused:" notes as a whole: the old ones go first, then those of the report are
// written. An image that was deleted or is in use again thereby loses its note.
Result<void> finish_tidy(db::Database& db, const TidyReport& report) {
    return detail::in_transaction(db, [&]() -> Result<void> {
        TRY(sync_repo::set_state(db, "first", std::to_string(report.first)));
        TRY(sync_repo::delete_state_prefix(db, "unused:"));
        for (const auto& [name, at] : report.unused) TRY(sync_repo::set_state(db, "unused:" + name, std::to_string(at)));
        return {};
    });
}

Result<void> commit_first(db::Database& db, std::uint64_t first) {
    return detail::in_transaction(db, [&]() -> Result<void> { return sync_repo::set_state(db, "first", std::to_string(first)); });
}

// The units of the reading that carry a removal made more than a day before now.
sync_files::PlaceReading late_removals(const sync_files::PlaceReading& reading, std::int64_t now) {
    // Collects whole units from all batches into one segment, so the result has either no batch or
    // exactly one.
    sync_files::PlaceReading late;
    sync_files::Segment units;
    for (const auto& batch : reading.batches)
        for (const auto& unit : batch.units)
            for (const auto& [table, rows] : unit.rows)
                if (std::any_of(rows.begin(), rows.end(), [&](const auto& r) {
                        return r.second.r && *r.second.r >= r.second.a &&
                               static_cast<std::int64_t>(Hlc::physical_ms(*r.second.r)) < now - kLateRemovalMs;
                    })) {
                    units.units.push_back(unit);
                    // Leaves the loop over the tables, so a unit with late removals in two tables
                    // is copied once.
                    break;
                }
    if (!units.units.empty()) late.batches.push_back(std::move(units));
    return late;
}

Result<void> note_late_removals(db::Database& db, const sync_files::PlaceReading& reading, std::int64_t now) {
    // A set, so a unit that comes in several batches is looked up once.
    std::set<std::pair<UnitKind, std::string>> late;
    for (const auto& batch : reading.batches)
        for (const auto& unit : batch.units)
            if (const auto at = newest_removal(unit);
                at && static_cast<std::int64_t>(*at) < now - kLateRemovalMs)
                late.emplace(unit.kind, unit.id);
    // Leaves before a transaction is opened when nothing arrived late.
    if (late.empty()) return {};
    return detail::in_transaction(db, [&]() -> Result<void> {
        for (const auto& [kind, id] : late) {
            // Only a removal the base now holds is noted, and only its first arrival.
            auto base = TRY(load_base(db, kind, id));
            // Reads the base as the apply left it, so this must run after the apply. A removal
            // that lost the merge is not in the base and needs no note.
            if (!base || !newest_removal(*base)) continue;
            const std::string key = removed_key(kind, id);
            if (TRY(sync_repo::state(db, key))) continue;
            TRY(sync_repo::set_state(db, key, std::to_string(now)));
        }
        return {};
    });
}

} // namespace catalog_core::sync

namespace catalog_core::sync_files {

// Reads the number out of a batch file name: "seg-00042.json.gz" gives 42, while "seg-7a.json.gz"
// gives none.
std::optional<std::uint64_t> parse_batch_name(std::string_view name) {
    constexpr std::string_view kHead = "seg-";
    constexpr std::string_view kTail = ".json.gz";
    // Head and tail take 4 + 8 = 12 characters, so a longer name has at least one between them and
    // the length computed below cannot wrap.
    if (name.size() <= 12 || !name.starts_with(kHead) || !name.ends_with(kTail)) return std::nullopt;
    std::string_view digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
    // from_chars accepts no plus sign, so one is taken off here: "seg-+7.json.gz" gives 7.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for 64 bits is reported as out of range and gives none, not a wrapped
    // value.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Batches and snapshots are deleted for this device alone; images are shared and judged by the
// plan. A failing call on its own files ends the tidy at once, and what was deleted by then stays
// deleted.
Result<sync::TidyReport> tidy_place(const sync::TidyPlan& plan, const std::filesystem::path& library, PlaceStore& store,
                                    const CommitFirst& commit_first) {
    sync::TidyReport report;
    report.first = plan.first;
    report.removals = plan.removals;

    if (auto format = TRY(read_format(store)); format && format->format < 2) {
        format->format = 2;
        TRY(store.put("format.json", encode_format(*format)));
    }
    auto snapshots = TRY(store.list("snapshots"));
    std::erase_if(snapshots, [](const std::string& n) { return !n.ends_with(".json.gz"); });
    // A listing promises no order, and both back() below and the choice of the snapshots to keep
    // rely on this one.
    std::sort(snapshots.begin(), snapshots.end());
    const std::string own_suffix = "-" + plan.device + ".json.gz";

    // The bound is the highest batch number that may go. It starts at 0 unless the last snapshot
    // by name is this device's, and each active device can only lower it. With head 40,
    // snapshot_seq 35 and two devices that have seen 30 and 38, it ends at 30.
    if (const auto head = TRY(read_head(store, place_keys::device_path(plan.device, "head.json")))) {
        std::uint64_t bound = 0;
        if (!snapshots.empty() && snapshots.back().ends_with(own_suffix)) bound = std::min(head->seq, plan.snapshot_seq);
        for (const auto& name : TRY(store.list("devices"))) {
            if (name == plan.device || !place_keys::is_device_id(name)) continue;
            // Another device's files never end the tidy. Only a readable device file can say
            // a device is gone; one that still has a head but no readable device file counts
            // active, with nothing seen, so no batch goes on the strength of a missing file.
            auto device_bytes = store.get_bounded(place_keys::device_path(name, "device.json"), kMaxSmallFile);
            std::optional<DeviceFile> device;
            if (device_bytes && *device_bytes)
                if (auto decoded = decode_device(**device_bytes)) device = std::move(*decoded);
            // A device silent for longer than the limit no longer holds batches back.
            if (device && device->updated < plan.now - sync::kMaxAbsenceMs) continue;
            if (!device) {
                auto has_head = store.exists(place_keys::device_path(name, "head.json"));
                // Skipped only when the store clearly answers that there is no head; a failing
                // call counts as having one.
                if (has_head && !*has_head) continue;
                bound = 0;
                continue;
            }
            // Stays empty when the file is missing or unreadable, which brings the bound to 0
            // below.
            SeenMap seen;
            if (auto seen_bytes = store.get_bounded(place_keys::device_path(name, "seen.json"), kMaxSmallFile); seen_bytes && *seen_bytes)
                if (auto decoded = decode_seen(**seen_bytes)) seen = std::move(*decoded);
            const auto mine = seen.find(plan.device);
            bound = mine == seen.end() ? 0 : std::min(bound, mine->second);
        }
        // With first 12, a bound of 11 brings nothing new; a bound of 20 makes 21 the new first
        // and lets the batches up to 20 go.
        if (bound >= report.first) {
            Head next = *head;
            next.first = bound + 1;
            // The head goes out before the deletes, so a device that reads it is not sent to a
            // batch that is already gone.
            TRY(store.put(place_keys::device_path(plan.device, "head.json"), encode_head(next)));
            // The new first is kept before any batch goes, so that no later head announces a
            // batch that is gone, even when the tidy ends early.
            if (commit_first) TRY(commit_first(bound + 1));
            // Goes by the folder's listing and not by counting up from the old first, so lower
            // batches left by a tidy that ended early go as well.
            for (const auto& name : TRY(store.list(place_keys::device_folder(plan.device))))
                if (const auto n = parse_batch_name(name); n && *n < bound + 1) {
                    TRY(store.remove(place_keys::device_path(plan.device, name)));
                    ++report.batches;
                }
            report.first = bound + 1;
        }
    }

    std::vector<std::string> own;
    for (const auto& name : snapshots)
        if (name.ends_with(own_suffix)) own.push_back(name);
    // The two last names stay: of a, b, c, d the loop removes b and then a. The size check also
    // keeps rbegin() + 2 inside the vector.
    if (own.size() > 2)
        for (auto it = own.rbegin() + 2; it != own.rend(); ++it) {
            TRY(store.remove("snapshots/" + *it));
            ++report.snapshots;
        }
    // What puts of this device cut short left in its own folders, and in the images it shares.
    const std::int64_t stale = plan.now - sync::kStalePartialMs;
    for (const auto& folder : {std::string(), place_keys::device_folder(plan.device), std::string("snapshots")})
        report.partials += TRY(store.remove_stale_partials(folder, stale));
    // The listed name becomes part of a path, so it must pass is_safe_name first.
    for (const auto& sub : TRY(store.list("images")))
        if (place_keys::is_safe_name(sub)) report.partials += TRY(store.remove_stale_partials("images/" + sub, stale));
    TRY(tidy_images(plan, library, store, report));
    return report;
}

// Compares the images on the place with the live ones of the plan. One that is no longer used is
// first noted and goes in a later tidy, once its note is older than the limit; live ones the place
// lacks are sent.
Result<void> tidy_images(const sync::TidyPlan& plan, const std::filesystem::path& library, PlaceStore& store,
                         sync::TidyReport& report) {
    std::set<sync::ImageFile> on_place;
    for (const auto& key : TRY(store.list_nested("images"))) {
        const auto slash = key.rfind('/');
        const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
        const auto dot = name.find('.');
        // The digest is the 64 characters before the first dot, so the extension starts at 65. A
        // name without a dot fails here too.
        if (dot != 64) continue;
        sync::ImageFile image{name.substr(0, 64), name.substr(65)};
        // Only a sound name becomes a key to delete or keep.
        if (!is_image_digest(image.sha256) || !is_image_extension(image.ext)) continue;
        on_place.insert(std::move(image));
    }
    const std::set<sync::ImageFile> live(plan.images.begin(), plan.images.end());
    for (const auto& image : on_place) {
        if (live.contains(image)) continue;
        const std::string name = sync::image_file_name(image);
        const auto known = plan.unused.find(name);
        // The first tidy that finds the image unused starts its time at now; later ones carry the
        // old time on through the report, since finish_tidy clears the notes it does not find
        // there.
        const std::int64_t since = known == plan.unused.end() ? plan.now : known->second;
        if (plan.now - since <= sync::kMaxAbsenceMs) {
            report.unused.emplace(name, since);
            continue;
        }
        TRY(store.remove(sync::image_key(image)));
        ++report.images_deleted;
    }
    sync::MissingImages missing;
    for (const auto& image : plan.images)
        if (!on_place.contains(image)) missing.send.push_back(image);
    if (!missing.send.empty()) report.images_sent = TRY(sync::image_transfer(store, library, missing)).sent;
    return {};
}

} // namespace catalog_core::sync_files
