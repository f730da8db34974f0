#include "catalog_core/catalog/sync/lifecycle.hpp"

#include <algorithm>
#include <charconv>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/engine_support.hpp"
#include "catalog_core/catalog/sync/finish_apply.hpp"
#include "catalog_core/export/backup.hpp"

namespace catalog_core::sync_repo {

namespace {
constexpr std::string_view kClearAll = "DELETE FROM sync_state;\n"
                                       "         DELETE FROM sync_base;\n"
                                       "         DELETE FROM sync_unit;\n"
                                       "         DELETE FROM sync_pending;\n"
                                       "         DELETE FROM sync_outbox;\n"
                                       "         DELETE FROM sync_image;";
constexpr std::string_view kClearSearch = "DELETE FROM work_search;\n"
                                          "         DELETE FROM work_search_doc;";
} // namespace

Result<void> clear_all(db::Database& db) { return db.exec(kClearAll); }

Result<void> reset_for_join(db::Database& db) {
    TRY(db.exec("PRAGMA defer_foreign_keys = ON"));
    // Children first; the names come from the fixed list only.
    for (auto it = UNIT_TABLES.rbegin(); it != UNIT_TABLES.rend(); ++it)
        if (it->kind != UnitKind::Language) TRY(db.exec("DELETE FROM " + std::string(it->table)));
    return db.exec(kClearSearch);
}

Result<std::vector<std::string>> all_unit_ids(db::Database& db, UnitKind kind) {
    const std::string column = kind == UnitKind::Language ? "code" : "id";
    auto s = TRY(db.prepare("SELECT \"" + column + "\" FROM " + std::string(kind_name(kind)) + " ORDER BY 1"));
    std::vector<std::string> out;
    while (TRY(s.step())) out.push_back(TRY(s.text(0)));
    return out;
}

Result<std::vector<std::vector<std::byte>>> base_states(db::Database& db) {
    auto s = TRY(db.prepare("SELECT state FROM sync_base ORDER BY kind, id"));
    std::vector<std::vector<std::byte>> out;
    while (TRY(s.step())) out.push_back(TRY(s.blob(0)));
    return out;
}

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

namespace {

constexpr UnitKind kKinds[] = {UnitKind::Language, UnitKind::Category, UnitKind::Tag,     UnitKind::Genre,
                               UnitKind::Person,   UnitKind::Work,     UnitKind::Edition, UnitKind::Artwork};

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t n = 0;
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

Result<void> refuse_when_syncing(db::Database& db) {
    if (TRY(sync_repo::state(db, "device"))) return fail(CatalogError::plain(ErrorKind::SyncOn));
    return {};
}

Result<void> reset_keys(db::Database& db, std::string_view device, std::string_view install,
                        std::string_view library, std::string_view place) {
    TRY(sync_repo::set_state(db, "device", device));
    TRY(sync_repo::set_state(db, "install", install));
    TRY(sync_repo::set_state(db, "library", library));
    TRY(sync_repo::set_state(db, "place", place));
    TRY(sync_repo::set_state(db, "seq", "0"));
    return sync_repo::set_state(db, "snapshot_seq", "0");
}

Result<void> note_all(db::Database& db, UnitKind kind, std::int64_t now) {
    for (const auto& id : TRY(sync_repo::all_unit_ids(db, kind))) TRY(sync_repo::note_unit(db, kind, id, now));
    return {};
}

bool holds_live(const UnitState& unit) {
    return (unit.kind == UnitKind::Work || unit.kind == UnitKind::Edition) && !unit.live_rows().empty();
}

} // namespace

Result<sync_files::SeenMap> own_seen(db::Database& db) {
    sync_files::SeenMap seen;
    for (const auto& [peer, value] : TRY(sync_repo::state_prefix(db, "seen:")))
        if (const auto n = decimal(value)) seen.emplace(peer, *n);
    return seen;
}

Result<PlaceFiles> start(db::Database& db, const SyncSettings& settings, const SyncPlace& place) {
    return start_at(db, settings, place, db::now_ms());
}

Result<PlaceFiles> start_at(db::Database& db, const SyncSettings& settings, const SyncPlace& place,
                            std::int64_t now) {
    TRY(refuse_when_syncing(db));
    const std::string device = TRY(Hlc::new_device_id());
    const std::string library = new_uuid_text();
    return detail::in_transaction(db, [&]() -> Result<PlaceFiles> {
        TRY(sync_repo::clear_all(db));
        TRY(reset_keys(db, device, settings.install, library, SyncPlace::serialize(place)));
        for (const UnitKind kind : kKinds) TRY(note_all(db, kind, now));
        auto session = TRY(SyncSession::open(db, device, now));
        TRY(scan_changes(session));
        // The snapshot carries every unit: no batch at the start.
        (void)TRY(sync_repo::take_pending(db));
        TRY(session.save_clock());
        TRY(sync_repo::set_state(db, "last", std::to_string(now)));

        PlaceFiles files;
        files.files.push_back(TRY(build_snapshot_at(db, device, settings.app, 0, now)));
        files.files.emplace_back(place_keys::device_path(device, "head.json"), write_head_at(0, 1, settings.app, now));
        TRY(sync_files::write_device_files_at(files, db, device, settings, now));
        // Last, so that a place shows a library only once everything before it is there.
        files.files.emplace_back("format.json",
                                 sync_files::encode_format({sync_files::kFormat, library, now, std::nullopt}));
        return files;
    });
}

Result<void> join_from_snapshot(db::Database& db, const sync_files::Snapshot& snapshot, const SyncSettings& settings,
                                const SyncPlace& place, JoinMode mode) {
    return join_from_snapshot_at(db, snapshot, settings, place, mode, db::now_ms());
}

Result<void> join_from_snapshot_at(db::Database& db, const sync_files::Snapshot& snapshot,
                                   const SyncSettings& settings, const SyncPlace& place, JoinMode mode,
                                   std::int64_t now, bool over_own) {
    if (!over_own) TRY(refuse_when_syncing(db));
    const std::string device = TRY(Hlc::new_device_id());
    return detail::in_transaction(db, [&]() -> Result<void> {
        if (mode == JoinMode::Replace) {
            TRY(sync_repo::reset_for_join(db));
        } else {
            TRY(db.exec("PRAGMA defer_foreign_keys = ON"));
        }
        TRY(sync_repo::clear_all(db));
        TRY(reset_keys(db, device, settings.install, snapshot.library.value_or(std::string()),
                       SyncPlace::serialize(place)));
        for (const auto& [peer, n] : snapshot.seen) TRY(sync_repo::set_state(db, "seen:" + peer, std::to_string(n)));

        ApplySession session{TRY(SyncSession::open(db, device, now))};
        // Every clock is checked before any unit is written.
        for (const auto& unit : snapshot.units)
            if (const auto clock = unit.clock_of()) TRY(session.clock.receive(*clock, static_cast<std::uint64_t>(now)));
        for (const auto& unit : snapshot.units) TRY(apply_unit(session, unit));
        // What the library had before the join is compared with its new base and sent.
        if (mode == JoinMode::Replace) TRY(note_all(db, UnitKind::Language, now));
        else
            for (const UnitKind kind : kKinds) TRY(note_all(db, kind, now));
        TRY(finish_apply(session));
        TRY(scan_changes(session));
        TRY(write_batch(session, session.report, device, settings.app));
        return session.save_clock();
    });
}

Result<void> leave(db::Database& db) {
    return detail::in_transaction(db, [&]() -> Result<void> { return sync_repo::clear_all(db); });
}

Result<bool> place_library_empty(PlaceStore& store, const sync_files::Snapshot& snapshot) {
    if (std::any_of(snapshot.units.begin(), snapshot.units.end(), holds_live)) return false;
    for (const auto& name : TRY(store.list("devices"))) {
        if (!place_keys::is_device_id(name)) continue;
        auto head = sync_files::read_head(store, place_keys::device_path(name, "head.json"));
        // A head that does not read may announce anything: the place is not taken for empty.
        if (!head) return false;
        if (!*head) continue;
        const auto seen = snapshot.seen.find(name);
        if ((*head)->seq > (seen == snapshot.seen.end() ? 0 : seen->second)) return false;
    }
    return true;
}

Result<bool> holds_works(db::Database& db) {
    auto s = TRY(db.prepare("SELECT EXISTS (SELECT 1 FROM work) OR EXISTS (SELECT 1 FROM edition)"));
    if (!TRY(s.step())) return false;
    return TRY(s.int64(0)) != 0;
}

Result<JoinPlan> plan_join(PlaceStore& store) {
    auto latest = TRY(sync_files::latest_snapshot(store));
    JoinPlan plan;
    plan.mode = TRY(place_library_empty(store, latest.snapshot)) ? JoinMode::Keep : JoinMode::Replace;
    plan.snapshot = std::move(latest.snapshot);
    return plan;
}

Result<JoinOutcome> join_planned(Catalog& catalog, const std::filesystem::path& library, const JoinPlan& plan,
                                 const SyncSettings& settings, const SyncPlace& place) {
    auto& db = catalog.database();
    JoinOutcome outcome;
    outcome.mode = plan.mode;
    if (TRY(holds_works(db))) outcome.backup = TRY(backup::safety_backup(catalog, library, "join"));
    const bool syncs = TRY(sync_repo::state(db, "device")).has_value();
    TRY(join_from_snapshot_at(db, plan.snapshot, settings, place, plan.mode, db::now_ms(), syncs));
    return outcome;
}

Result<JoinOutcome> join_place(Catalog& catalog, const std::filesystem::path& library, PlaceStore& store,
                               const SyncSettings& settings, const SyncPlace& place) {
    const auto plan = TRY(plan_join(store));
    return join_planned(catalog, library, plan, settings, place);
}

Result<PlaceFile> build_snapshot(db::Database& db, std::string_view device, std::string_view app, std::uint64_t seq) {
    return build_snapshot_at(db, device, app, seq, db::now_ms());
}

Result<PlaceFile> build_snapshot_at(db::Database& db, std::string_view device, std::string_view app,
                                    std::uint64_t seq, std::int64_t now) {
    sync_files::Snapshot snapshot;
    for (const auto& bytes : TRY(sync_repo::base_states(db)))
        snapshot.units.push_back(TRY(sync_files::decode_state(bytes)));
    snapshot.seen = TRY(own_seen(db));
    snapshot.seen.insert_or_assign(std::string(device), seq);
    std::optional<std::string> clock;
    if (auto stored = TRY(sync_repo::state(db, "clock")))
        if (auto valid = Hlc::validate(std::move(*stored))) clock = std::move(*valid);
    if (!clock) {
        Hlc fresh{std::string(device), 0, 0};
        clock = fresh.tick(now);
    }
    snapshot.library = TRY(sync_repo::state(db, "library"));
    snapshot.device = std::string(device);
    snapshot.hlc = *clock;
    snapshot.app = std::string(app);
    auto bytes = TRY(sync_files::encode_snapshot(snapshot));
    return PlaceFile{"snapshots/" + place_keys::snapshot_name(*clock, device), std::move(bytes)};
}

Bytes write_head(std::uint64_t seq, std::uint64_t first, std::string_view app) {
    return write_head_at(seq, first, app, db::now_ms());
}

Bytes write_head_at(std::uint64_t seq, std::uint64_t first, std::string_view app, std::int64_t now) {
    return sync_files::encode_head({seq, first, sync_files::kSchema, std::string(app), now});
}

Result<std::string> said_text(db::Database& db, const SyncSettings& settings) {
    return settings.name + "\n" + settings.app + "\n" + json::to_compact(TRY(own_seen(db)));
}

} // namespace catalog_core::sync

namespace catalog_core::sync_files {

Result<void> write_device_files(sync::PlaceFiles& files, db::Database& db, std::string_view device,
                                const sync::SyncSettings& settings) {
    return write_device_files_at(files, db, device, settings, db::now_ms());
}

Result<void> write_device_files_at(sync::PlaceFiles& files, db::Database& db, std::string_view device,
                                   const sync::SyncSettings& settings, std::int64_t now) {
    const DeviceFile file{settings.name, std::string(kOs), settings.app, kSchema, now};
    files.files.emplace_back(place_keys::device_path(device, "device.json"), encode_device(file));
    files.files.emplace_back(place_keys::device_path(device, "seen.json"), encode_seen(TRY(sync::own_seen(db))));
    files.said = TRY(sync::said_text(db, settings));
    return {};
}

} // namespace catalog_core::sync_files
