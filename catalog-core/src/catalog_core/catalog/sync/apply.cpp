/*
 * Merges states received from other devices into the local tables and into the stored base of each
 * unit. apply_batches_at opens the transaction and run_round drives it: local edits are scanned
 * into the bases first, incoming states are gathered per unit, and apply_unit merges, repairs and
 * writes them one at a time. ApplySession carries what the steps share: the clock, the buffered
 * bases, the merges, the touched works and the report. Where a repair makes the tables differ from
 * a merged base, the unit is noted, so that the scan after finish_apply stamps the difference and
 * write_batch sends it on. Any failure rolls the whole round back.
 */
#include "catalog_core/catalog/sync/apply.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/duplicates.hpp"
#include "catalog_core/catalog/sync/finish_apply.hpp"
#include "catalog_core/catalog/sync/unit_writer.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/domain/json/string_value.hpp"
#include "catalog_core/domain/json/writer.hpp"

namespace catalog_core::sync_repo {

Result<void> log(db::Database& db, std::int64_t at, std::string_view event, UnitKind kind, std::string_view unit,
                 const nlohmann::json& detail) {
    auto insert = TRY(db.prepare("INSERT INTO sync_log (at, event, kind, unit, detail) VALUES (?1, ?2, ?3, ?4, ?5)"));
    TRY(insert.execute({at, event, kind_name(kind), unit, json::to_text(detail)}));
    // Trims by id, not by count: with a highest id of 1500, ids up to 500 go and 501 to 1500 stay.
    // Below 1000 the bound is zero or negative and no positive id matches.
    auto trim = TRY(db.prepare("DELETE FROM sync_log WHERE id <= (SELECT max(id) - ?1 FROM sync_log)"));
    return trim.execute({1000});
}

// Answers from the rows as they stand in the tables at the time of the call, so a caller that
// changes an edition's items has to ask before the write for the old works and after it for the
// new ones.
Result<std::vector<std::string>> affected_works(db::Database& db, UnitKind kind, std::string_view id) {
    std::string_view sql;
    if (kind == UnitKind::Work) return std::vector<std::string>{std::string(id)};
    // A person reaches works through credits. An edition reaches the root works of its items, so
    // an item whose work has no root adds nothing. The other kinds touch no work.
    if (kind == UnitKind::Person) sql = "SELECT DISTINCT work_id FROM credit WHERE person_id = ?1";
    else if (kind == UnitKind::Edition)
        sql = "SELECT DISTINCT w.root_id FROM edition_item i JOIN work w ON w.id = i.work_id\n"
              "             WHERE i.edition_id = ?1 AND w.root_id IS NOT NULL";
    else return std::vector<std::string>{};
    auto s = TRY(db.prepare(sql));
    TRY(s.bind_all({id}));
    std::vector<std::string> out;
    while (TRY(s.step())) out.push_back(TRY(s.text(0)));
    return out;
}

Result<void> clear_primary(db::Database& db, std::string_view artwork) {
    auto s = TRY(db.prepare("UPDATE artwork SET is_primary = 0 WHERE id = ?1"));
    return s.execute({artwork});
}

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

namespace {

// In milliseconds, so a clock may run one minute ahead of this device before the round is refused.
constexpr std::int64_t kClockAhead = 60'000;

// Orders units by the numeric value of their kind, then by id. The map that uses it is walked to
// apply the units, so the declaration order of UnitKind decides which kinds are written first.
struct UnitOrder {
    bool operator()(const std::pair<UnitKind, std::string>& a, const std::pair<UnitKind, std::string>& b) const {
        if (a.first != b.first) return static_cast<int>(a.first) < static_cast<int>(b.first);
        return a.second < b.second;
    }
};

template <class Range>
void add_works(ApplySession& session, const Range& works) {
    for (const auto& w : works) session.touched_works.insert(w);
}

// The latest of the row's added clock and its column clocks. Clocks are compared as text, so this
// relies on their text order being their time order. A row added at "3" with columns at "5" and
// "4" gives "5".
std::string newest_clock(const RowState& row) {
    std::string newest = row.a;
    for (const auto& [column, clock] : row.c) newest = std::max(newest, clock);
    return newest;
}

// One row per provider: the newest wins, on equal clocks the greater row key.
bool one_external_id_per_provider(const UnitState& merged, UnitRows& rows) {
    bool changed = false;
    for (const std::string table : {"external_id", "edition_external_id"}) {
        const auto held = rows.find(table);
        if (held == rows.end()) continue;
        // Clocks are found only in the merged state; the rows to write hold bare values.
        const auto states = merged.rows.find(table);
        std::map<std::string, std::vector<std::string>> groups;
        for (const auto& [key, values] : held->second) {
            const auto provider = values.find("provider");
            if (provider == values.end() || !provider->second.is_string()) continue;
            const auto& name = provider->second.get_ref<const std::string&>();
            // Rows under "other" are exempt, so a unit may keep several of them.
            if (name == "other") continue;
            groups[name].push_back(key);
        }
        for (const auto& [provider, keys] : groups) {
            if (keys.size() < 2) continue;
            std::string keep;
            std::string keep_clock;
            for (const auto& key : keys) {
                std::string clock;
                if (states != merged.rows.end())
                    if (auto s = states->second.find(key); s != states->second.end()) clock = newest_clock(s->second);
                // With keys k1 at clock "5" and k2 and k3 both at "7", k2 replaces k1 and k3 then
                // replaces k2 by its greater key. The outcome does not depend on the order of the
                // keys, so devices holding the same rows keep the same one. A row without a state
                // has an empty clock and loses to any row that has one.
                if (keep.empty() || clock > keep_clock || (clock == keep_clock && key > keep)) {
                    keep = key;
                    keep_clock = clock;
                }
            }
            // Erased from the rows to write but not from the merged state. The caller notes the
            // unit, and the next scan stamps the missing rows as removed.
            for (const auto& key : keys)
                if (key != keep) held->second.erase(key);
            changed = true;
        }
    }
    return changed;
}

// Tag, genre, person: true when the incoming unit was merged away and the call ends.
Result<bool> fold_duplicate(ApplySession& session, const UnitState& merged, const UnitRows& rows) {
    auto& db = session.connection;
    const auto other = TRY(sync_repo::duplicate_of(db, merged.kind, merged.id, rows));
    if (!other) return false;
    ++session.report.merged;
    // The smaller id survives whichever side it came from, so devices that meet the same pair
    // choose alike: of "a1" and "b2", "b2" is folded into "a1".
    const bool incoming_goes = *other < merged.id;
    const std::string& gone = incoming_goes ? merged.id : *other;
    const std::string& kept = incoming_goes ? *other : merged.id;
    TRY(sync_repo::log(db, session.now, "merged", merged.kind, gone, nlohmann::json{{"into", json::string_value(kept)}}));
    if (incoming_goes) {
        session.merges.push_back(MergeRecord{merged.id, *other, rows, merged.kind});
        // The incoming rows are not written here, yet the base is stored and the unit noted. The
        // next scan then finds live rows in the base that the tables lack and stamps them as
        // removed, which tells the other devices of the merge.
        TRY(session.bases.store(db, merged));
        TRY(sync_repo::note_unit(db, merged.kind, merged.id, session.now));
        return true;
    }
    // Read before the next call empties the unit, because the merge record needs the rows of the
    // one that disappears.
    auto local = TRY(sync_repo::unit_rows(db, session.schema, merged.kind, *other));
    TRY(sync_repo::apply_unit_rows(db, session.schema, merged.kind, *other, {}));
    session.written.add(merged.kind, *other);
    session.merges.push_back(MergeRecord{*other, merged.id, std::move(local), merged.kind});
    return false;
}

// Leaves at most one of two competing artworks primary: the later clock on is_primary wins. Either
// the flag is lowered in the rows about to be written, or the other artwork's flag is cleared in
// its table.
Result<void> settle_primary(ApplySession& session, const UnitState& merged, UnitRows& rows) {
    auto& db = session.connection;
    const auto other = TRY(sync_repo::other_primary_artwork(db, merged.id, rows));
    if (!other) return {};
    const auto mine = merged.value_clock("is_primary");
    std::optional<std::string> theirs;
    if (const auto base = TRY(session.bases.load(db, UnitKind::Artwork, *other))) theirs = base->value_clock("is_primary");
    // The other artwork wins only with a strictly later clock, or when the incoming one has no
    // clock at all. With "7" against "5" it stays primary; on equal clocks, or without a clock of
    // its own, it gives way to the incoming one.
    if (theirs && (!mine || *theirs > *mine)) {
        if (auto table = rows.find("artwork"); table != rows.end())
            if (auto row = table->second.find(UnitState::root_key(merged.id)); row != table->second.end())
                row->second.insert_or_assign("is_primary", nlohmann::json(0));
        // The merged base still says primary while the table will say 0; noting the unit lets the
        // next scan stamp that change.
        return sync_repo::note_unit(db, UnitKind::Artwork, merged.id, session.now);
    }
    return sync_repo::clear_primary(db, *other);
}

Result<void> update_duplicates(ApplySession& session) {
    auto& db = session.connection;
    const auto old = TRY(read_duplicates(db));
    std::vector<std::string> next = old;
    next.insert(next.end(), session.duplicate_candidates.begin(), session.duplicate_candidates.end());
    session.duplicate_candidates.clear();
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    // Ids kept from earlier rounds are checked again along with the new candidates, so a work
    // leaves the list once it no longer shares an external id.
    std::erase_if(next, [&](const std::string& id) {
        const auto work = WorkId::try_parse(id);
        if (!work) return true;
        const auto shared = db::duplicate_repo::external_id_shared(db, *work);
        return !shared || !*shared;
    });
    if (next == old) return {};
    return sync_repo::set_state(db, "duplicates", db::json_string_list(std::span<const std::string>(next)));
}

Result<SyncReport> run_round(ApplySession& session, const std::string& device, sync_files::PlaceReading& reading,
                             const SyncSettings& settings) {
    auto& db = session.connection;
    // Every clock is checked before anything is written, and one too far ahead fails the whole
    // round. At a local time of 1,000,000 a clock of 1,060,000 still passes and 1,060,001 does
    // not. Taking such a clock in would drag this device's own clock forward with it.
    for (const auto& batch : reading.batches)
        for (const auto& unit : batch.units)
            if (const auto clock = unit.clock_of();
                clock && Hlc::physical_ms(*clock) > static_cast<std::uint64_t>(session.now) + kClockAhead)
                return fail(CatalogError::plain(ErrorKind::SyncClock));
    // Local edits must be in the bases before the merge, since apply_unit compares incoming states
    // with bases, not with tables. An edit not yet scanned would have no clock to compete with and
    // could be overwritten.
    TRY(scan_changes(session));

    std::map<std::pair<UnitKind, std::string>, UnitState, UnitOrder> gathered;
    for (auto& batch : reading.batches)
        for (auto& unit : batch.units) {
            // Moves the session clock past the clocks received, so that stamps made later in the
            // round sort after them.
            if (const auto clock = unit.clock_of())
                TRY(session.clock.receive(*clock, static_cast<std::uint64_t>(session.now)));
            auto key = std::make_pair(unit.kind, unit.id);
            // Several batches may carry the same unit; they are merged first so that each unit is
            // applied once. Only the state is kept from this merge: differences among the incoming
            // batches are not logged as conflicts.
            if (auto held = gathered.find(key); held != gathered.end())
                held->second = UnitState::merge(held->second, unit, nullptr).first;
            else gathered.emplace(std::move(key), std::move(unit));
        }
    for (auto& [key, state] : gathered) TRY(apply_unit(session, std::move(state)));
    // Needs all the units in place, as it works from the merges and touched works they collected.
    TRY(finish_apply(session));
    // The second scan stamps what the apply itself changed, such as rows dropped by a repair,
    // before the batch is written from the pending units.
    TRY(scan_changes(session));
    TRY(write_batch(session, session.report, device, settings.app));
    // Stored in the same transaction as the merged units, so after a rollback the same batches
    // still count as unseen.
    for (const auto& [peer, seq] : reading.seen) TRY(sync_repo::set_state(db, "seen:" + peer, std::to_string(seq)));
    // Comes after the last tick of the round; saved earlier, the clock could give out stamps again
    // that this round had already used.
    TRY(session.save_clock());
    TRY(sync_repo::set_state(db, "last", std::to_string(session.now)));
    TRY(update_duplicates(session));
    return std::move(session.report);
}

} // namespace

Result<std::vector<std::string>> read_duplicates(db::Database& db) {
    const auto stored = TRY(sync_repo::state(db, "duplicates"));
    std::vector<std::string> out;
    if (!stored) return out;
    auto parsed = json::parse(*stored);
    if (!parsed || !parsed->is_array()) return out;
    for (const auto& v : *parsed) {
        // One entry that is not a string voids the whole list instead of returning the part read
        // so far.
        if (!v.is_string()) return std::vector<std::string>{};
        out.push_back(v.get<std::string>());
    }
    return out;
}

// A row naming another unit would give that one rows before its base. A through table's row names
// its unit through a parent row, which is checked.
bool names_only_itself(const UnitState& unit) {
    for (const auto& [table, table_rows] : unit.rows) {
        const auto* t = sync_repo::unit_table(table);
        // Unknown tables, tables of another kind and tables linked through a parent row are passed
        // over; they do not make the answer false.
        if (!t || t->kind != unit.kind || t->link == sync_repo::Link::Through) continue;
        const std::string column(t->column);
        for (const auto& [key, row] : table_rows) {
            const auto link = row.v.find(column);
            // A link that is missing or is not text counts as naming another unit. Removed rows
            // are checked too, so a removed row without its link value also gives false.
            if (link == row.v.end() || !link->second.is_string() || link->second.get_ref<const std::string&>() != unit.id)
                return false;
        }
    }
    return true;
}

nlohmann::json conflict_detail(const MergeConflict& conflict) {
    return nlohmann::json{{"table", conflict.table},
                          {"key", conflict.key},
                          {"column", conflict.column ? nlohmann::json(*conflict.column) : nlohmann::json(nullptr)},
                          {"kept", conflict.kept},
                          {"lost", conflict.lost}};
}

namespace {

// The newest clock at which a live row of the table was added; none without one.
std::optional<std::string> newest_live_row(const UnitState& unit, const std::string& table) {
    const auto found = unit.rows.find(table);
    if (found == unit.rows.end()) return std::nullopt;
    std::optional<std::string> newest;
    for (const auto& [key, row] : found->second)
        if (row.is_live() && (!newest || row.a > *newest)) newest = row.a;
    return newest;
}

// Writes a work brought back (revived, shown again, or both) and says so in the log.
Result<void> store_brought_back(ApplySession& session, const UnitState& base, const UnitState& merged,
                                std::string_view needed_by) {
    auto& db = session.connection;
    // The base is stored below with the new stamps already in it, so a later scan sees no
    // difference and would not queue the unit. Marking it pending here is what puts it in the next
    // batch, and it takes the state from before the change.
    TRY(mark_pending(db, base));
    const auto rows = merged.live_rows();
    TRY(sync_repo::apply_unit_rows(db, session.schema, merged.kind, merged.id, rows));
    session.written.add(merged.kind, merged.id, rows);
    TRY(session.bases.store(db, merged));
    session.touched_works.insert(merged.id);
    ++session.report.received;
    return sync_repo::log(db, session.now, "revived", merged.kind, merged.id,
                          nlohmann::json{{"neededBy", json::string_value(needed_by)}});
}

// What one side of a merge says of a work: when it was marked deleted and which viewings it knew.
struct DeletingSide {
    // Empty when this side does not hold the work as deleted.
    std::optional<std::string> deleted;
    std::set<std::string> viewings;

    static DeletingSide of(const UnitState& work) {
        DeletingSide out{work.deleted_clock(), {}};
        if (const auto v = work.rows.find("viewing"); v != work.rows.end())
            for (const auto& [key, row] : v->second) out.viewings.insert(key);
        return out;
    }
};

// Whether a live viewing of the merged work was saved without the delete being known, or after it:
// one the deleting side never had, or one added at a later clock than the delete.
bool viewing_unseen_by_delete(const UnitState& merged, const std::string& deleted, const DeletingSide& local,
                              const DeletingSide& incoming) {
    // The side whose delete clock survived the merge is the one that deleted; the local side is
    // taken when both match. When neither matches, only the clock comparison below decides.
    const DeletingSide* deleting = local.deleted == deleted ? &local : incoming.deleted == deleted ? &incoming : nullptr;
    const auto rows = merged.rows.find("viewing");
    if (rows == merged.rows.end()) return false;
    for (const auto& [key, row] : rows->second) {
        if (!row.is_live()) continue;
        // For a delete at "5", a viewing added at "7" is the later edit. One added at "3" counts
        // only if the deleting side did not have it, which means that the delete was made without
        // knowing of it.
        if (deleted < row.a) return true;
        if (deleting && !deleting->viewings.contains(key)) return true;
    }
    return false;
}

// A removal marks every row its device knew; a viewing still live in a removed work was saved
// elsewhere without knowing of it. It is the user's own record, found nowhere else: the work comes
// back with it, as of a new clock, rather than the viewing going without a trace. A viewing saved
// while the work was marked deleted elsewhere is the later edit too: the work is shown again, or a
// cleanup of deleted works would take the viewing with it.
Result<bool> keep_for_viewing(ApplySession& session, const UnitState& base, const DeletingSide& incoming,
                              UnitState& merged) {
    if (merged.kind != UnitKind::Work || !newest_live_row(merged, "viewing")) return false;
    const bool removed = !merged.is_live();
    const auto deleted = merged.deleted_clock();
    // A removed work with a live viewing comes back in any case. One merely marked deleted is
    // shown again only if the delete did not know of a viewing; otherwise the delete stands.
    if (!removed && !(deleted && viewing_unseen_by_delete(merged, *deleted, DeletingSide::of(base), incoming)))
        return false;
    // One tick serves both changes, and being newer than the clocks received it outranks the
    // removal or delete on the other devices as well.
    const auto tick = session.clock.tick(session.now);
    if (removed) merged.revive(tick);
    merged.undelete(tick);
    TRY(store_brought_back(session, base, merged, "viewing"));
    return true;
}

// An edition saved for a work after that work was marked deleted elsewhere shows the work again:
// hidden in a deleted work, the edition would go with the next cleanup. A removed work is brought
// back by the references' repair that follows the apply.
Result<void> show_works_of_edition(ApplySession& session, const UnitState& edition) {
    if (edition.kind != UnitKind::Edition || !edition.is_live()) return {};
    const auto items = edition.rows.find("edition_item");
    if (items == edition.rows.end()) return {};
    auto& db = session.connection;
    for (const auto& [key, row] : items->second) {
        const auto work = row.v.find("work_id");
        if (!row.is_live() || work == row.v.end() || !work->second.is_string()) continue;
        const auto& id = work->second.get_ref<const std::string&>();
        auto base = TRY(session.bases.load(db, UnitKind::Work, id));
        // A work without a base, or one that is removed, is left alone here.
        if (!base || !base->is_live()) continue;
        const auto deleted = base->deleted_clock();
        // Only an item added after the delete brings the work back: an item at "7" does so for a
        // delete at "5", while an item at "4" or "5" does not.
        if (!deleted || !(*deleted < row.a)) continue;
        // Works on a copy because the untouched base is still needed as the state before the
        // change.
        UnitState shown = *base;
        shown.undelete(session.clock.tick(session.now));
        TRY(store_brought_back(session, *base, shown, "edition_item"));
    }
    return {};
}

} // namespace

// Merges one incoming state with the unit's base and writes the result to the tables and the base.
// The merged state is the record of truth; the rows are its live part, which the repairs for
// duplicates, primary artwork and external ids may trim before the write.
Result<void> apply_unit(ApplySession& session, UnitState incoming) {
    auto& db = session.connection;
    const UnitKind kind = incoming.kind;
    const std::string id = incoming.id;
    auto stored = TRY(session.bases.load(db, kind, id));
    std::optional<UnitState> before;
    // A unit with local changes waiting to be sent also has its state from before them, which the
    // merge is given as a third side. A pending unit that had no earlier state yields none.
    if (const auto pending = TRY(sync_repo::pending_before(db, kind, id)); pending && *pending)
        before = TRY(read_stored_state(**pending));
    const bool had_base = stored.has_value();
    const bool first = !had_base && !before;
    UnitState base = had_base ? std::move(*stored) : UnitState{kind, id, {}};
    // Taken now because the incoming state may be moved away in the next step, and what that side
    // knew can no longer be told apart once merged.
    const auto incoming_side = kind == UnitKind::Work ? DeletingSide::of(incoming) : DeletingSide{};
    // Merged into nothing, with nothing before, a state is itself and loses nothing.
    auto [merged, conflicts] = first ? std::pair(std::move(incoming), std::vector<MergeConflict>{})
                                     : UnitState::merge(base, incoming, before ? &*before : nullptr);
    for (const auto& c : conflicts) {
        ++session.report.conflicts;
        TRY(sync_repo::log(db, session.now, "conflict", kind, id, conflict_detail(c)));
    }
    // Once cleared it stays cleared: a row that names another unit may already have put rows under
    // a unit whose base is still to come.
    if (session.rows_follow_bases && !names_only_itself(merged)) session.rows_follow_bases = false;
    // Has to come before the comparison with the base: a merged state equal to the base can still
    // be a removed work with a live viewing. When it answers true, everything is already written.
    if (TRY(keep_for_viewing(session, base, incoming_side, merged))) return {};
    // The merge brought nothing new, so nothing is written and the unit is not counted as
    // received.
    if (merged == base) return {};
    UnitRows rows = merged.live_rows();
    const bool no_rows = !had_base && session.rows_follow_bases && kind != UnitKind::Language;
    switch (kind) {
    case UnitKind::Edition:
        // The works the edition belonged to before the write; those it belongs to afterwards are
        // added further down. An item moved from one work to another touches both.
        if (!no_rows) add_works(session, TRY(sync_repo::affected_works(db, kind, id)));
        break;
    case UnitKind::Tag:
    case UnitKind::Genre:
    case UnitKind::Person:
        // On true the incoming unit was folded into an existing one, so its rows must not be
        // written.
        if (TRY(fold_duplicate(session, merged, rows))) return {};
        TRY(sync_repo::release_source_ids(db, kind, id, rows));
        break;
    case UnitKind::Artwork: TRY(settle_primary(session, merged, rows)); break;
    default: break;
    }
    // The base keeps the rows dropped here; noting the unit makes the next scan stamp them as
    // removed.
    if (one_external_id_per_provider(merged, rows)) TRY(sync_repo::note_unit(db, kind, id, session.now));
    // The empty last argument stands for the rows already in the tables, which spares reading
    // them.
    if (no_rows) TRY(sync_repo::apply_unit_rows_over(db, session.schema, kind, id, rows, {}));
    else TRY(sync_repo::apply_unit_rows(db, session.schema, kind, id, rows));
    session.written.add(kind, id, rows);
    // Must come before the base is stored, as that call moves the merged state away.
    TRY(show_works_of_edition(session, merged));
    TRY(session.bases.store(db, std::move(merged)));
    add_works(session, TRY(sync_repo::affected_works(db, kind, id)));
    // Asked after the write, when the work's own external ids are in the table to be compared.
    if (kind == UnitKind::Work && session.gathers_duplicates)
        if (const auto work = WorkId::try_parse(id); work && TRY(db::duplicate_repo::external_id_shared(db, *work)))
            session.duplicate_candidates.push_back(id);
    ++session.report.received;
    return {};
}

Result<SyncReport> apply_batches(db::Database& db, const SyncStanding& standing, sync_files::PlaceReading reading,
                                 const SyncSettings& settings) {
    return apply_batches_at(db, standing, std::move(reading), settings, db::now_ms());
}

Result<SyncReport> apply_batches_at(db::Database& db, const SyncStanding& standing, sync_files::PlaceReading reading,
                                    const SyncSettings& settings, std::int64_t now) {
    auto device = TRY(sync_repo::state(db, "device"));
    if (!device) return fail(CatalogError::plain(ErrorKind::SyncOff));
    // The caller's standing was taken for another device id, so its reading does not belong to
    // this library. This is checked before the transaction begins, so there is nothing to undo.
    if (*device != standing.device) return fail(CatalogError::plain(ErrorKind::LibraryChanged));
    TRY(db.exec("BEGIN DEFERRED"));
    auto body = [&]() -> Result<SyncReport> {
        // SQLite switches this off again at every commit or rollback, so it has to be set inside
        // the transaction. Units are written one by one and may refer to units that follow; the
        // references are checked at the commit.
        TRY(db.exec("PRAGMA defer_foreign_keys = ON"));
        ApplySession session{TRY(SyncSession::open(db, *device, now))};
        auto report = TRY(run_round(session, *device, reading, settings));
        TRY(db.exec("COMMIT"));
        return report;
    };
    auto report = body();
    if (!report) {
        // Reached after a failed commit too, which can leave the transaction open. SQLite ends the
        // transaction by itself on some errors, hence the question first.
        if (db.in_transaction()) (void)db.exec("ROLLBACK");
        return report;
    }
    // The round has moved the units out of the reading but not these lists, so they can still be
    // handed to the report.
    report->newer = std::move(reading.newer);
    report->arriving = reading.arriving;
    report->skipped = std::move(reading.skipped);
    return report;
}

} // namespace catalog_core::sync
