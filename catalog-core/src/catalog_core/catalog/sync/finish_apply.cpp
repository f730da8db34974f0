#include "catalog_core/catalog/sync/finish_apply.hpp"

#include <set>

#include "catalog_core/catalog/sync/changes.hpp"
#include "catalog_core/catalog/sync/duplicates.hpp"
#include "catalog_core/catalog/sync/unit_writer.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/domain/json/string_value.hpp"

namespace catalog_core::sync {

namespace {

CatalogError incomplete() { return CatalogError::plain(ErrorKind::SyncIncomplete); }

// References to the unit moved to another: both ids are looked at again, and the tables that lost
// a row of the same key as the survivor's.
void note_repointed(ApplySession& session, UnitKind kind, const std::string& from, const std::string& to) {
    session.written.add(kind, from);
    session.written.add(kind, to);
    const auto root = sync_repo::kind_name(kind);
    for (const auto& fk : session.schema.foreign_keys)
        if (fk.table == root) session.written.removed_from.insert(fk.child);
}

Result<void> finish_merges(ApplySession& session) {
    auto merges = std::move(session.merges);
    session.merges.clear();
    for (const auto& record : merges) {
        std::string target = record.into;
        for (std::size_t step = 0; step < merges.size(); ++step) {
            const auto next = std::find_if(merges.begin(), merges.end(), [&](const MergeRecord& m) {
                return m.kind == record.kind && m.from == target;
            });
            if (next == merges.end()) break;
            target = next->into;
        }
        TRY(sync_repo::repoint_references(session.connection, session.schema, record.kind, record.from, target));
        note_repointed(session, record.kind, record.from, target);
        TRY(sync_repo::adopt_child_rows(session.connection, session.schema, record.kind, target, record.rows));
        for (auto& w : TRY(sync_repo::affected_works(session.connection, record.kind, target)))
            session.touched_works.insert(std::move(w));
    }
    return {};
}

// Brings a removed unit back as of a new local clock; "sync.incomplete" when it should be here.
Result<void> revive_or_fail(ApplySession& session, UnitKind kind, const std::string& id, const std::string& needed_by) {
    auto& db = session.connection;
    auto base = TRY(load_base(db, kind, id));
    if (!base) return fail(incomplete());
    if (const auto* root = base->root_row(); root && root->is_live()) return fail(incomplete());

    const std::string tick = session.clock.tick(session.now);
    UnitState revived = *base;
    revived.revive(tick);
    // A work a live row still needs comes back shown: hidden, the next cleanup would take that row too.
    if (kind == UnitKind::Work) revived.undelete(tick);
    // A batch written before its device learned of a merge still names the unit merged away: its
    // references go to the live duplicate instead of bringing the duplicate back.
    if (kind == UnitKind::Tag || kind == UnitKind::Genre || kind == UnitKind::Person)
        if (const auto other = TRY(sync_repo::duplicate_of(db, kind, id, revived.live_rows()))) {
            TRY(sync_repo::repoint_references(db, session.schema, kind, id, *other));
            note_repointed(session, kind, id, *other);
            TRY(sync_repo::log(db, session.now, "merged", kind, id, nlohmann::json{{"into", json::string_value(*other)}}));
            ++session.report.merged;
            for (auto& w : TRY(sync_repo::affected_works(db, kind, *other))) session.touched_works.insert(std::move(w));
            return {};
        }

    TRY(mark_pending(db, *base));
    const auto rows = revived.live_rows();
    TRY(sync_repo::apply_unit_rows(db, session.schema, kind, id, rows));
    session.written.add(kind, id, rows);
    TRY(store_base(db, revived));
    return sync_repo::log(db, session.now, "revived", kind, id, nlohmann::json{{"neededBy", json::string_value(needed_by)}});
}

Result<void> repair_orphans(ApplySession& session) {
    std::set<std::pair<UnitKind, std::string>> handled;
    while (true) {
        const auto orphans = TRY(sync_repo::orphan_rows_near(session.connection, session.schema, session.written));
        if (orphans.empty()) return {};
        bool fixed = false;
        for (const auto& row : orphans) {
            if (!row.parent_kind || row.own_link || row.on_delete == "SET NULL" || row.on_delete == "CASCADE") {
                TRY(sync_repo::fix_orphan_row(session.connection, session.schema, row));
                if (row.on_delete != "SET NULL") session.written.removed_from.insert(row.table);
                fixed = true;
                continue;
            }
            if (!row.value.is_string()) return fail(incomplete());
            auto unit = std::make_pair(*row.parent_kind, row.value.get<std::string>());
            if (!handled.insert(unit).second) continue;
            TRY(revive_or_fail(session, unit.first, unit.second, row.table));
            fixed = true;
        }
        if (!fixed) return fail(incomplete());
    }
}

// Only written categories can leave the tree with a cycle, a removed parent or two of a name.
Result<void> mend_categories(ApplySession& session) {
    auto& db = session.connection;
    if (!session.written.everything && !session.written.units.contains(UnitKind::Category)) return {};
    const auto merges = TRY(db::category_repo::mend(db, std::nullopt));
    for (const auto& m : merges) {
        const std::string gone = m.merged.to_string();
        TRY(sync_repo::apply_unit_rows(db, session.schema, UnitKind::Category, gone, {}));
        session.written.add(UnitKind::Category, gone);
        TRY(sync_repo::log(db, session.now, "merged", UnitKind::Category, gone,
                           nlohmann::json{{"into", json::string_value(m.kept.to_string())}}));
        ++session.report.merged;
    }
    return {};
}

Result<void> refresh_touched(ApplySession& session) {
    const auto works = std::move(session.touched_works);
    session.touched_works.clear();
    // Deferred, the works are refreshed in chunks that read their sources once, not work by work.
    db::library_repo::DeferredRefresh deferred(session.connection);
    for (const auto& id : works)
        if (const auto work = WorkId::try_parse(id)) TRY(db::library_repo::refresh_work(session.connection, *work));
    return deferred.finish();
}

} // namespace

Result<void> finish_apply(ApplySession& session) {
    TRY(finish_merges(session));
    TRY(repair_orphans(session));
    TRY(mend_categories(session));
    return refresh_touched(session);
}

} // namespace catalog_core::sync
