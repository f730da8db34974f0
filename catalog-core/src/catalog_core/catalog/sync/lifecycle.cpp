#include "catalog_core/catalog/sync/lifecycle.hpp"

#include <algorithm>
#include <charconv>
#include <future>
#include <map>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/engine_support.hpp"
#include "catalog_core/catalog/sync/finish_apply.hpp"
#include "catalog_core/catalog/sync/staged_join.hpp"
#include "catalog_core/catalog/sync/sync_log.hpp"
#include "catalog_core/catalog/sync/unit_writer.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/kept/library_cache.hpp"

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

Result<void> note_stored(db::Database& db, std::int64_t now) {
    auto s = TRY(db.prepare("INSERT OR REPLACE INTO sync_unit (kind, id, changed_at) SELECT kind, id, ?1 FROM sync_base"));
    return s.execute({now});
}

bool holds_live(const UnitState& unit) {
    return (unit.kind == UnitKind::Work || unit.kind == UnitKind::Edition) && !unit.live_rows().empty();
}

using UnitKey = std::pair<UnitKind, std::string>;

// A change of this library that the place may not have had: its base state, with the clocks of
// the edits, and the state before them when there is one to tell what was edited here.
struct Unsent {
    UnitState state;
    std::optional<std::string> before;
};

struct UnsentChanges {
    std::map<UnitKey, Unsent> units;
    // Units whose stored state does not read: only their rows as they were are known.
    std::map<UnitKey, UnitRows> unreadable;
};

// The stored state of a unit; none, with the unit noted unreadable, when it does not decode.
Result<std::optional<UnitState>> readable_base(db::Database& db, const UnitKey& unit, UnsentChanges& out,
                                               const sync_repo::SyncSchema& schema) {
    auto base = load_base(db, unit.first, unit.second);
    if (base) return std::move(*base);
    if (base.error().kind() != ErrorKind::SyncFormat) return fail(std::move(base).error());
    out.units.erase(unit);
    out.unreadable.insert_or_assign(unit, TRY(sync_repo::unit_rows(db, schema, unit.first, unit.second)));
    return std::optional<UnitState>{};
}

// What a join again must not drop: the units noted as changed (stamped here as a round would), the
// pending ones and those of batches still waiting to go out. Never a difference against what the
// place holds: a library restored from an old copy would push its old state.
Result<UnsentChanges> unsent_changes(db::Database& db, std::string_view device, std::int64_t now) {
    UnsentChanges out;
    SyncSession session = TRY(SyncSession::open(db, std::string(device), now));
    for (const auto& p : TRY(sync_repo::pending_units(db))) {
        const UnitKey unit{p.kind, p.id};
        const auto base = TRY(readable_base(db, unit, out, session.schema));
        if (!base) continue;
        out.units.insert_or_assign(unit, Unsent{*base, TRY(sync_repo::pending_before(db, p.kind, p.id)).value_or(std::nullopt)});
    }
    for (const auto& note : TRY(sync_repo::changed_units(db))) {
        const UnitKey unit{note.kind, note.id};
        if (out.unreadable.contains(unit)) continue;
        auto base = TRY(readable_base(db, unit, out, session.schema));
        if (out.unreadable.contains(unit)) continue;
        const auto current = TRY(sync_repo::unit_rows(db, session.schema, note.kind, note.id));
        if (!base && current.empty()) continue;
        const UnitState old = base ? std::move(*base) : UnitState{note.kind, note.id, {}};
        UnitState next = UnitState::diff_stamp(old, current, session.clock.tick(note.changed_at));
        if (next == old) continue;
        auto found = out.units.find(unit);
        if (found != out.units.end()) found->second.state = std::move(next);
        else out.units.emplace(unit, Unsent{std::move(next), old.rows.empty() ? std::nullopt : std::optional(old.to_json())});
    }
    for (const auto& row : TRY(sync_repo::outbox(db))) {
        auto segment = sync_files::decode_segment(row.data);
        if (!segment) continue; // a batch that does not read went nowhere either
        for (auto& unit : segment->units) {
            const UnitKey key{unit.kind, unit.id};
            if (out.units.contains(key) || out.unreadable.contains(key)) continue;
            const auto base = TRY(readable_base(db, key, out, session.schema));
            if (out.unreadable.contains(key)) continue;
            out.units.emplace(key, Unsent{base ? *base : std::move(unit), std::nullopt});
        }
    }
    return out;
}

// The carried states go in before the snapshot, as pending local edits: the snapshot's units then
// merge into them as a round's incoming units would, and what lost is in the log.
Result<void> put_back_unsent(ApplySession& session, const UnsentChanges& unsent) {
    auto& db = session.connection;
    for (const auto& [unit, change] : unsent.units) {
        if (!names_only_itself(change.state)) session.rows_follow_bases = false;
        // A clock of this library's own that is off only keeps the new clock from following it.
        if (const auto clock = change.state.clock_of()) (void)session.clock.receive(*clock, static_cast<std::uint64_t>(session.now));
        TRY(store_base(db, change.state));
        TRY(sync_repo::note_pending(db, unit.first, unit.second, change.before));
        TRY(sync_repo::apply_unit_rows(db, session.schema, unit.first, unit.second, change.state.live_rows()));
    }
    return {};
}

// A unit whose state did not read cannot be merged: every value of its rows as they were that the
// joined library holds otherwise goes to the log, where it can be restored.
Result<std::uint32_t> log_unreadable(ApplySession& session, const UnsentChanges& unsent) {
    auto& db = session.connection;
    std::uint32_t logged = 0;
    for (const auto& [unit, rows] : unsent.unreadable) {
        const auto joined = TRY(sync_repo::unit_rows(db, session.schema, unit.first, unit.second));
        for (const auto& [table, table_rows] : rows) {
            const auto there = joined.find(table);
            for (const auto& [key, values] : table_rows) {
                const ValueMap* now_values = nullptr;
                if (there != joined.end())
                    if (const auto row = there->second.find(key); row != there->second.end()) now_values = &row->second;
                if (!now_values) {
                    TRY(sync_repo::log(db, session.now, "conflict", unit.first, unit.second,
                                       conflict_detail({table, key, std::nullopt, nullptr, nlohmann::json(values)})));
                    ++logged;
                    continue;
                }
                for (const auto& [column, value] : values) {
                    const auto held = now_values->find(column);
                    const nlohmann::json kept = held == now_values->end() ? nlohmann::json(nullptr) : held->second;
                    if (json_equal(kept, value) || is_internal_column(column)) continue;
                    TRY(sync_repo::log(db, session.now, "conflict", unit.first, unit.second,
                                       conflict_detail({table, key, column, kept, value})));
                    ++logged;
                }
            }
        }
    }
    return logged;
}


// A unit of the first stamping: its rows (as read, or copied for the packers to make), its tick,
// then its state's text and stored bytes.
struct FirstState {
    UnitKind kind;
    std::string id;
    UnitRows rows;
    sync_repo::CopiedRows copied;
    std::string stamp;
    std::string text;
    Bytes packed;
};

// Fewer units of a kind are cheaper to read one by one, as the change scan reads them.
constexpr std::size_t kFewUnits = 64;

Result<void> pack_first(std::span<FirstState> units) {
    return detail::in_slices(units, [](std::span<FirstState> slice) -> Result<void> {
        for (auto& unit : slice) {
            // Rows made here are freed here too.
            const UnitRows made = unit.copied.empty() ? UnitRows{} : unit.copied.rows();
            const UnitState state = UnitState::diff_stamp(UnitState{unit.kind, unit.id, {}},
                                                          unit.copied.empty() ? unit.rows : made, unit.stamp);
            unit.text = state.to_json();
            unit.packed = TRY(sync_files::gzip_stored(unit.text));
        }
        return {};
    });
}

// What the change scan makes of every unit noted at `now` against no base, without the notes: each
// unit ticked in the scan's order (kind name, then id) and stamped, its base stored, its text kept
// for the snapshot. A chunk's states are encoded and compressed on other threads while this one
// reads the next chunk's rows.
Result<StoredStates> stamp_every_unit(SyncSession& session, std::int64_t now) {
    auto& db = session.connection;
    std::vector<UnitKind> kinds(std::begin(kKinds), std::end(kKinds));
    std::sort(kinds.begin(), kinds.end(), [](UnitKind a, UnitKind b) { return sync_repo::kind_name(a) < sync_repo::kind_name(b); });
    StoredStates stored;
    std::vector<FirstState> reading;
    std::vector<FirstState> packing;
    reading.reserve(detail::kSlicedFrom);
    packing.reserve(detail::kSlicedFrom);
    std::future<Result<void>> packed; // of `packing`; declared after it, so waited for before it goes
    const auto hand_over = [&]() -> Result<void> {
        if (packed.valid()) {
            TRY(packed.get());
            for (auto& unit : packing) {
                TRY(sync_repo::put_base(db, unit.kind, unit.id, unit.packed));
                stored.add(unit.kind, unit.id, std::move(unit.text));
            }
        }
        // What this thread made is freed here, and both chunks keep their room: freed on the
        // packers, or with a whole chunk's vector, it left this thread's allocator slow to serve
        // the rows it reads next.
        std::swap(packing, reading);
        reading.clear();
        if (!packing.empty()) packed = std::async(std::launch::async, [&packing] { return pack_first(packing); });
        return {};
    };
    for (const UnitKind kind : kinds) {
        const auto ids = TRY(sync_repo::all_unit_ids(db, kind));
        std::optional<sync_repo::UnitRowsReader> reader;
        if (ids.size() >= kFewUnits) reader = TRY(sync_repo::UnitRowsReader::open(db, session.schema, kind));
        for (const auto& id : ids) {
            FirstState unit{kind, id, {}, {}, {}, {}, {}};
            // A kind read in one pass is only copied here; the packers make its rows.
            if (!reader || !TRY(reader->copy(id, unit.copied))) unit.rows = TRY(sync_repo::unit_rows(db, session.schema, kind, id));
            if (unit.rows.empty() && unit.copied.empty()) continue;
            unit.stamp = session.clock.tick(now);
            reading.push_back(std::move(unit));
            if (reading.size() == detail::kSlicedFrom) TRY(hand_over());
        }
    }
    TRY(hand_over());
    TRY(hand_over());
    return stored;
}

// The snapshot's fields but its units, and its key.
Result<std::pair<sync_files::Snapshot, std::string>> snapshot_head(db::Database& db, std::string_view device,
                                                                  std::string_view app, std::uint64_t seq,
                                                                  std::int64_t now) {
    sync_files::Snapshot snapshot;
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
    std::string key = "snapshots/" + place_keys::snapshot_name(*clock, device);
    return std::pair(std::move(snapshot), std::move(key));
}

// The snapshot of the bases a scan has just stored, when they are every base there is; none
// otherwise.
Result<std::optional<PlaceFile>> snapshot_of_stored(db::Database& db, const StoredStates& stored, std::string_view device,
                                                    std::string_view app, std::uint64_t seq, std::int64_t now) {
    const auto bases = TRY(db::query_one(db, "SELECT count(*) FROM sync_base", {}, [](const db::Statement& s) { return s.int64(0); }));
    if (!stored.ordered || bases.value_or(0) != static_cast<std::int64_t>(stored.json.size())) return std::optional<PlaceFile>{};
    auto [snapshot, key] = TRY(snapshot_head(db, device, app, seq, now));
    return std::optional(PlaceFile{std::move(key), TRY(sync_files::encode_snapshot_with(snapshot, stored.json))});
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
        auto session = TRY(SyncSession::open(db, device, now));
        // Every unit is encoded once; the snapshot is made of the same texts and carries every
        // unit: nothing is noted or pending, and there is no batch at the start.
        StoredStates stored = TRY(stamp_every_unit(session, now));
        TRY(session.save_clock());
        TRY(sync_repo::set_state(db, "last", std::to_string(now)));

        PlaceFiles files;
        auto snapshot = TRY(snapshot_of_stored(db, stored, device, settings.app, 0, now));
        stored = {};
        files.files.push_back(snapshot ? std::move(*snapshot) : TRY(build_snapshot_at(db, device, settings.app, 0, now)));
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

namespace {

// The page cache of a join, in KiB (negative: SQLite's unit for a size rather than a page count).
constexpr std::int64_t kJoinCacheKib = -262144;

// The body in a transaction that writes the whole library. With SQLite's default page cache the
// join wrote its pages to the log mid-transaction to make room and read them back; a statement's
// journal became a file once it outgrew 64 KiB. Where temporary data goes can change only once the
// kept listing has let go of its triggers (the join rewrites every work it follows anyway).
// A staged build keeps the cache its connection was given.
template <class F>
auto in_roomy_transaction(db::Database& db, bool staged, F&& body) -> decltype(body()) {
    const auto cache_pages = TRY(db::query_one(db, "PRAGMA cache_size", {}, db::int64_at_0)).value_or(-2000);
    const bool journals_in_memory = TRY(db::library_cache::release_watch(db)) && db.exec("PRAGMA temp_store = MEMORY");
    if (!staged) TRY(db.exec("PRAGMA cache_size = " + std::to_string(kJoinCacheKib)));
    auto done = detail::in_transaction(db, std::forward<F>(body));
    (void)db.exec("PRAGMA cache_size = " + std::to_string(cache_pages));
    if (journals_in_memory) (void)db.exec("PRAGMA temp_store = DEFAULT");
    return done;
}

// Where the join writes: `staging` is the copy of a staged join, written as the library would be.
enum class Into : std::uint8_t { Library, Staging };

// The snapshot a join takes: held whole, or its head with the file its units are read from.
struct JoinSource {
    sync_files::Snapshot snapshot;
    const sync_files::PackedSnapshot* packed = nullptr;
    std::size_t batch = kJoinBatch;
};

// The snapshot's units are taken one by one as they are applied.
Result<JoinCarry> join_carrying(db::Database& db, JoinSource source, const SyncSettings& settings,
                                const SyncPlace& place, JoinMode mode, std::int64_t now, bool over_own, bool carry,
                                JoinLoad load = JoinLoad::Staged, Into into = Into::Library) {
    if (!over_own) TRY(refuse_when_syncing(db));
    // A library with nothing of its own to lose but its languages (and what is not synced, which
    // the copy keeps) is joined in a copy, as the JSON import builds a library.
    if (load == JoinLoad::Staged && into == Into::Library && !over_own && mode == JoinMode::Replace)
        if (const auto file = staged::database_file(db); file && !TRY(staged::holds_rows_to_replace(db))) {
            JoinCarry carried;
            TRY(staged::build_and_bring_in(db, *file, [&](db::Database& copy) -> Result<void> {
                carried = TRY(join_carrying(copy, std::move(source), settings, place, mode, now, false, carry,
                                            JoinLoad::InPlace, Into::Staging));
                return {};
            }));
            return carried;
        }
    // Only a build in a copy, which a failure throws away whole, takes the units as they read:
    // in place, a unit that does not read must fail the join before anything is written.
    if (source.packed && into != Into::Staging) {
        source.snapshot = TRY(source.packed->whole());
        source.packed = nullptr;
    }
    auto& snapshot = source.snapshot;
    const std::string device = TRY(Hlc::new_device_id());
    return in_roomy_transaction(db, into == Into::Staging, [&]() -> Result<JoinCarry> {
        JoinCarry carried;
        UnsentChanges unsent;
        // Only a join again of the same library has changes of its own to carry and a former self.
        std::optional<std::string> old;
        bool own_former = false;
        if (over_own && snapshot.library && TRY(sync_repo::state(db, "library")) == snapshot.library) {
            old = TRY(sync_repo::state(db, "device"));
            // A copy made elsewhere carries the id of a device that still syncs there.
            own_former = TRY(sync_repo::state(db, "install")) == settings.install;
        }
        if (carry && old && mode == JoinMode::Replace) unsent = TRY(unsent_changes(db, *old, now));
        if (mode == JoinMode::Replace) {
            TRY(sync_repo::reset_for_join(db));
        } else {
            TRY(db.exec("PRAGMA defer_foreign_keys = ON"));
        }
        TRY(sync_repo::clear_all(db));
        TRY(reset_keys(db, device, settings.install, snapshot.library.value_or(std::string()),
                       SyncPlace::serialize(place)));
        for (const auto& [peer, n] : snapshot.seen) TRY(sync_repo::set_state(db, "seen:" + peer, std::to_string(n)));
        // This computer's former self on the place: its files go once everyone has applied them.
        if (old && own_former && *old != device)
            TRY(sync_repo::set_state(db, std::string(kRetiredPrefix) + *old, std::to_string(now)));

        ApplySession session{TRY(SyncSession::open(db, device, now))};
        // The join writes the whole library, and the finishing step reads it whole.
        session.written.everything = true;
        // A join leaves the list of duplicate works to the first round.
        session.gathers_duplicates = false;
        // Every clock is checked before any unit is written; of a snapshot read from its file, the
        // newest that its first reading found (the clock keeps the greatest it is given).
        if (source.packed) {
            if (source.packed->newest) TRY(session.clock.receive(*source.packed->newest, static_cast<std::uint64_t>(now)));
        } else {
            for (const auto& unit : snapshot.units)
                if (const auto clock = unit.clock_of()) TRY(session.clock.receive(*clock, static_cast<std::uint64_t>(now)));
        }
        // The change triggers stay quiet while the apply writes every row of the library, each
        // row's note costing more than its write; every unit is noted at once afterwards instead.
        TRY(db.exec("DELETE FROM sync_state WHERE key = 'device'"));
        // In a copy they are left out until the device is back: each row's statement then runs no
        // trigger program at all.
        std::vector<db::transfer_repo::PlainIndex> quiet;
        if (into == Into::Staging) {
            quiet = TRY(db::transfer_repo::idle_change_triggers(db));
            TRY(db::transfer_repo::drop_triggers(db, quiet));
        }
        // Emptied, the tables hold rows only of the units given a base since.
        session.rows_follow_bases = mode == JoinMode::Replace;
        TRY(put_back_unsent(session, unsent));
        // The bases of so many units are compressed together, a chunk at a time.
        session.bases.buffered = true;
        if (source.packed) {
            TRY(source.packed->each_batch(source.batch, [&](std::vector<UnitState>& units) -> Result<void> {
                for (auto& unit : units) TRY(apply_unit(session, std::move(unit)));
                return {};
            }));
        } else {
            for (auto& unit : snapshot.units) TRY(apply_unit(session, std::move(unit)));
            snapshot.units = {};
        }
        TRY(session.bases.flush(db));
        session.bases.buffered = false;
        session.rows_follow_bases = false;
        carried.carried = static_cast<std::uint32_t>(unsent.units.size());
        carried.not_carried = static_cast<std::uint32_t>(unsent.unreadable.size());
        carried.logged = TRY(log_unreadable(session, unsent));
        TRY(db::transfer_repo::make_again(db, quiet));
        TRY(sync_repo::set_state(db, "device", device));
        // Every unit with a row or a base: those the triggers would have noted, and what the
        // library had before the join, compared with its new base and sent.
        for (const UnitKind kind : kKinds) TRY(note_all(db, kind, now));
        TRY(note_stored(db, now));
        TRY(finish_apply(session));
        TRY(scan_changes(session));
        // The carried units stay pending into the first round: it merges what the place got after
        // the snapshot into them, logging what they lose there, before it sends them.
        for (const auto& [unit, change] : unsent.units) TRY(sync_repo::drop_pending(db, unit.first, unit.second));
        TRY(write_batch(session, session.report, device, settings.app));
        for (const auto& [unit, change] : unsent.units) TRY(sync_repo::note_pending(db, unit.first, unit.second, change.before));
        TRY(session.save_clock());
        return carried;
    });
}

} // namespace

Result<void> join_from_snapshot_at(db::Database& db, const sync_files::Snapshot& snapshot,
                                   const SyncSettings& settings, const SyncPlace& place, JoinMode mode,
                                   std::int64_t now, bool over_own, JoinLoad load) {
    return join_carrying(db, {snapshot}, settings, place, mode, now, over_own, false, load).map([](auto&&) {});
}

Result<void> join_from_snapshot_at(db::Database& db, sync_files::Snapshot&& snapshot, const SyncSettings& settings,
                                   const SyncPlace& place, JoinMode mode, std::int64_t now, bool over_own,
                                   JoinLoad load) {
    return join_carrying(db, {std::move(snapshot)}, settings, place, mode, now, over_own, false, load).map([](auto&&) {});
}

Result<void> join_from_packed_at(db::Database& db, const sync_files::PackedSnapshot& snapshot,
                                 const SyncSettings& settings, const SyncPlace& place, JoinMode mode,
                                 std::int64_t now, JoinLoad load, std::size_t batch) {
    return join_carrying(db, {snapshot.head, &snapshot, batch}, settings, place, mode, now, false, false, load)
        .map([](auto&&) {});
}

Result<JoinCarry> rejoin_at(db::Database& db, const sync_files::Snapshot& snapshot, const SyncSettings& settings,
                            const SyncPlace& place, JoinMode mode, std::int64_t now) {
    return join_carrying(db, {snapshot}, settings, place, mode, now, true, true);
}

Result<JoinCarry> rejoin_at(db::Database& db, sync_files::Snapshot&& snapshot, const SyncSettings& settings,
                            const SyncPlace& place, JoinMode mode, std::int64_t now) {
    return join_carrying(db, {std::move(snapshot)}, settings, place, mode, now, true, true);
}

Result<std::vector<std::string>> retired_devices(db::Database& db) {
    std::vector<std::string> out;
    for (const auto& [id, since] : TRY(sync_repo::state_prefix(db, kRetiredPrefix)))
        if (place_keys::is_device_id(id)) out.push_back(id);
    return out;
}

Result<void> forget_retired(db::Database& db, std::string_view device) {
    auto s = TRY(db.prepare("DELETE FROM sync_state WHERE key = ?1"));
    return s.execute({std::string(kRetiredPrefix) + std::string(device)});
}

Result<void> leave(db::Database& db) {
    return detail::in_transaction(db, [&]() -> Result<void> { return sync_repo::clear_all(db); });
}

namespace {

// Whether no head of the place announces a batch past the seen map.
Result<bool> no_batch_past(PlaceStore& store, const sync_files::SeenMap& seen_map) {
    for (const auto& name : TRY(store.list("devices"))) {
        if (!place_keys::is_device_id(name)) continue;
        auto head = sync_files::read_head(store, place_keys::device_path(name, "head.json"));
        // A head that does not read may announce anything: the place is not taken for empty.
        if (!head) return false;
        if (!*head) continue;
        const auto seen = seen_map.find(name);
        if ((*head)->seq > (seen == seen_map.end() ? 0 : seen->second)) return false;
    }
    return true;
}

} // namespace

Result<bool> place_library_empty(PlaceStore& store, const sync_files::Snapshot& snapshot) {
    if (std::any_of(snapshot.units.begin(), snapshot.units.end(), holds_live)) return false;
    return no_batch_past(store, snapshot.seen);
}

Result<bool> place_library_empty(PlaceStore& store, const sync_files::PackedSnapshot& snapshot) {
    if (snapshot.holds_live_records) return false;
    return no_batch_past(store, snapshot.head.seen);
}

Result<bool> holds_works(db::Database& db) {
    auto s = TRY(db.prepare("SELECT EXISTS (SELECT 1 FROM work) OR EXISTS (SELECT 1 FROM edition)"));
    if (!TRY(s.step())) return false;
    return TRY(s.int64(0)) != 0;
}

Result<JoinPlan> plan_join(PlaceStore& store) {
    JoinPlan plan;
    plan.snapshot = TRY(sync_files::latest_packed_snapshot(store));
    plan.mode = TRY(place_library_empty(store, plan.snapshot)) ? JoinMode::Keep : JoinMode::Replace;
    return plan;
}

Result<JoinOutcome> join_planned(Catalog& catalog, const std::filesystem::path& library, JoinPlan plan,
                                 const SyncSettings& settings, const SyncPlace& place) {
    auto& db = catalog.database();
    JoinOutcome outcome;
    outcome.mode = plan.mode;
    if (TRY(holds_works(db))) outcome.backup = TRY(backup::safety_backup(catalog, library, "join"));
    if (TRY(sync_repo::state(db, "device")))
        outcome.carry = TRY(rejoin_at(db, TRY(plan.snapshot.whole()), settings, place, plan.mode, db::now_ms()));
    else TRY(join_from_packed_at(db, plan.snapshot, settings, place, plan.mode, db::now_ms()));
    return outcome;
}

Result<JoinOutcome> join_place(Catalog& catalog, const std::filesystem::path& library, PlaceStore& store,
                               const SyncSettings& settings, const SyncPlace& place) {
    auto plan = TRY(plan_join(store));
    return join_planned(catalog, library, std::move(plan), settings, place);
}

Result<PlaceFile> build_snapshot(db::Database& db, std::string_view device, std::string_view app, std::uint64_t seq) {
    return build_snapshot_at(db, device, app, seq, db::now_ms());
}

Result<PlaceFile> build_snapshot_at(db::Database& db, std::string_view device, std::string_view app,
                                    std::uint64_t seq, std::int64_t now) {
    auto [snapshot, key] = TRY(snapshot_head(db, device, app, seq, now));
    for (const auto& bytes : TRY(sync_repo::base_states(db)))
        snapshot.units.push_back(TRY(sync_files::decode_state(bytes)));
    return PlaceFile{std::move(key), TRY(sync_files::encode_snapshot(snapshot))};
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
