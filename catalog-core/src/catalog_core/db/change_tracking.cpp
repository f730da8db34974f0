/*
 * Builds SQLite triggers from the table list in the header and installs them when the database
 * holds a different set. Opening runs the clock check first, once it has succeeded no more in this
 * process, and then compares the stored triggers with the generated ones. Once installed, the
 * triggers work inside SQLite without further calls from here: a change to a listed table replaces
 * the sync_unit row of the unit it belongs to.
 */
#include "catalog_core/db/change_tracking.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

namespace catalog_core::sync_repo {

std::string_view kind_name(UnitKind kind) { return enum_text(kind); }

std::optional<UnitKind> kind_from_name(std::string_view name) { return enum_from_text<UnitKind>(name); }

namespace {

struct Event {
    std::string_view word;
    std::string_view short_name;
    std::array<std::string_view, 2> rows; // NEW / OLD references, the second may be empty
};

// An update looks at both row versions because a child row can move: a work_tag row going from
// work A to work B changes both works.
constexpr std::array<Event, 3> kEvents{{
    {"INSERT", "ins", {"NEW", ""}},
    {"UPDATE", "upd", {"NEW", "OLD"}},
    {"DELETE", "del", {"OLD", ""}},
}};

std::string id_expression(const UnitTable& t, std::string_view row) {
    // The triggers run after the change, so the parent row may already be gone. The subquery then
    // gives NULL, which the trigger leaves out; the parent's own delete trigger notes the edition.
    if (t.link == Link::Through)
        return fmt::format("(SELECT edition_id FROM {} WHERE id = {}.{})", t.parent, row, t.column);
    return fmt::format("{}.{}", row, t.column);
}

std::string trigger_sql(const UnitTable& t, const Event& e, std::string_view name) {
    std::string rows;
    for (auto row : e.rows) {
        if (row.empty()) continue;
        // UNION drops duplicates, so an update that keeps its id yields that id once.
        if (!rows.empty()) rows += " UNION ";
        rows += "SELECT " + id_expression(t, row) + " AS r";
    }
    const auto kind = kind_name(t.kind);
    // Nothing is noted until sync_state has a 'device' row. Deleting before inserting leaves one
    // entry per changed unit, with the latest time.
    return fmt::format("CREATE TRIGGER {} AFTER {} ON {}\n"
                       "WHEN EXISTS (SELECT 1 FROM sync_state WHERE key = 'device')\n"
                       "BEGIN\n"
                       "  DELETE FROM sync_unit WHERE kind = '{}' AND id IN (SELECT r FROM ({}));\n"
                       "  INSERT INTO sync_unit (kind, id, changed_at)\n"
                       "  SELECT '{}', r, {} FROM ({}) WHERE r IS NOT NULL;\n"
                       "END",
                       name, e.word, t.table, kind, rows, kind, db::kNowMsSql, rows);
}

Result<std::vector<TriggerSql>> stored_triggers(db::Database& db) {
    // An unescaped underscore matches any character in LIKE, so a trigger named "synced" would be
    // picked up and dropped as well. The order by name is needed for the comparison with the
    // sorted wanted list.
    auto s = TRY(db.prepare_uncached("SELECT name, sql FROM sqlite_master\n"
                                     "             WHERE type = 'trigger' AND name LIKE 'sync\\_%' ESCAPE '\\' ORDER BY name"));
    std::vector<TriggerSql> out;
    while (TRY(s.step())) out.push_back({TRY(s.text(0)), TRY(s.optional_text(1)).value_or("")});
    return out;
}

} // namespace

std::vector<TriggerSql> wanted_triggers() {
    std::vector<TriggerSql> out;
    out.reserve(UNIT_TABLES.size() * kEvents.size());
    for (const auto& t : UNIT_TABLES)
        for (const auto& e : kEvents) {
            // For example, "sync_work_tag_upd". The "sync_" prefix is what stored_triggers finds
            // them by.
            std::string name = fmt::format("sync_{}_{}", t.table, e.short_name);
            std::string sql = trigger_sql(t, e, name);
            out.push_back({std::move(name), std::move(sql)});
        }
    std::sort(out.begin(), out.end());
    return out;
}

Result<void> ensure_triggers(db::Database& db) {
    const auto stored = TRY(stored_triggers(db));
    const auto wanted = wanted_triggers();
    // Names and full texts are compared, so any change to the template or the table list leads to
    // one rebuild at the next opening.
    if (stored == wanted) return {};
    return db::with_savepoint(db, "sync_triggers", [&]() -> Result<void> {
        // The names come from sqlite_master, not from this program.
        for (const auto& t : stored) TRY(db.exec("DROP TRIGGER " + db::quoted_identifier(t.name)));
        // Created only after all the old ones are dropped, since an unchanged name would otherwise
        // already exist.
        for (const auto& t : wanted) TRY(db.exec(t.sql));
        return {};
    });
}

Result<void> check_clock_expression(db::Database& db) {
    auto s = TRY(db.prepare_uncached(fmt::format("SELECT typeof(v), v FROM (SELECT {} AS v)", db::kNowMsSql)));
    // The system clock is read on both sides of the step, so a slow query does not count as a
    // difference. With 1000 before and 1003 after, values from 999 to 1004 pass.
    const std::int64_t before = db::now_ms();
    if (!TRY(s.step())) return fail(CatalogError::database("SQLite's clock gave no row"));
    const std::int64_t after = db::now_ms();
    const auto type = TRY(s.text(0));
    if (type != "integer") return fail(CatalogError::database("SQLite's clock in milliseconds is not an integer but " + type));
    const std::int64_t value = TRY(s.int64(1));
    if (value < before - 1 || value > after + 1)
        return fail(CatalogError::database(
            fmt::format("SQLite's clock in milliseconds ({}) is more than 1 ms from the system's ({})", value, before)));
    return {};
}

} // namespace catalog_core::sync_repo

namespace catalog_core::db {

Result<void> install_change_tracking(Database& db) {
    // Once per process: the linked SQLite does not change while it runs.
    static std::atomic<bool> clock_checked{false};
    if (!clock_checked.load(std::memory_order_acquire)) {
        TRY(sync_repo::check_clock_expression(db));
        // Set only after success, so a failed check is repeated at the next opening. Two threads
        // may both run the check, which only reads.
        clock_checked.store(true, std::memory_order_release);
    }
    return sync_repo::ensure_triggers(db);
}

} // namespace catalog_core::db
