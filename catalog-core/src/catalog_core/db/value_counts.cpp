#include "catalog_core/db/value_counts.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace catalog_core::db::value_counts {

namespace {

namespace dup = duplicate_repo;
using dup::ValueReach;
using dup::ValueSource;

// The columns of one table, as its triggers see them.
struct Table {
    std::string_view name;
    ValueReach reach;
    std::vector<std::string_view> columns;
};

std::vector<Table> tables() {
    std::vector<Table> out;
    for (const ValueSource& v : dup::value_sources()) {
        const auto at = std::ranges::find(out, v.table, &Table::name);
        if (at != out.end()) at->columns.push_back(v.name);
        else out.push_back({v.table, v.reach, {v.name}});
    }
    return out;
}

std::string source_of(std::string_view table, std::string_view column) {
    std::string out(table);
    out += '.';
    out += column;
    return out;
}

// The column naming the row's owner; for an edition, its own deletion.
std::string_view owner_column(ValueReach reach) {
    switch (reach) {
    case ValueReach::Edition: return "deleted_at";
    case ValueReach::EditionPart: return "edition_id";
    case ValueReach::FilePart: return "file_id";
    case ValueReach::WorkPart: return "work_id";
    }
    return "";
}

std::string live_edition(const std::string& id) {
    return "NOT EXISTS (SELECT 1 FROM edition WHERE id = " + id + " AND deleted_at IS NOT NULL)";
}

// Whether the row `row` (NEW or OLD) counts, read from the other tables as they are now.
std::string counts(ValueReach reach, std::string_view row) {
    const std::string r(row);
    switch (reach) {
    case ValueReach::Edition: return r + ".deleted_at IS NULL";
    case ValueReach::EditionPart: return live_edition(r + ".edition_id");
    case ValueReach::FilePart:
        return "EXISTS (SELECT 1 FROM media_file f WHERE f.id = " + r + ".file_id AND " + live_edition("f.edition_id") +
               ")";
    case ValueReach::WorkPart:
        return "NOT EXISTS (SELECT 1 FROM work WHERE id = " + r + ".work_id AND deleted_at IS NOT NULL)";
    }
    return "0";
}

// Every connection reads the whole schema when it opens, so the bodies below are kept short: the
// rows of a table come as one VALUES list, the rows below an owner from one view, and a value whose
// uses fall to nought is dropped by a trigger of the table itself.
constexpr std::string_view kAdd = " ON CONFLICT DO UPDATE SET uses = uses + excluded.uses;\n";
constexpr std::string_view kParts = "value_count_part";

// One value of a row, and the change of its uses.
struct Use {
    std::string source;
    std::string value; // NEW.column or OLD.column
    int sign;
};

std::vector<Use> values_of(const Table& t, std::string_view row, int sign) {
    std::vector<Use> out;
    for (const auto c : t.columns) out.push_back({source_of(t.name, c), std::string(row) + "." + std::string(c), sign});
    return out;
}

// Adds the signs of `uses` to their values' uses, each when `kept` holds of it (an expression of
// its `sign`).
std::string add_rows(const std::vector<Use>& uses, const std::string& kept) {
    // the first row names the columns: a VALUES in a trigger does not
    std::string from;
    for (std::size_t i = 0; i < uses.size(); ++i) {
        const Use& u = uses[i];
        const std::string sign = std::to_string(u.sign);
        if (i == 0) from = "SELECT '" + u.source + "' AS source, " + u.value + " AS value, " + sign + " AS sign";
        else from += (i == 1 ? " UNION ALL VALUES ('" : ", ('") + u.source + "', " + u.value + ", " + sign + ")";
    }
    return "INSERT INTO value_count (source, value, uses) SELECT source, value, sum(sign) FROM (" + from +
           ") WHERE value <> ''" + (kept.empty() ? "" : " AND " + kept) + " GROUP BY 1, 2 HAVING sum(sign) <> 0" +
           std::string(kAdd);
}

// Adds `sign` to the uses of each value below the `owner` row `id` when `where` holds.
std::string add_parts(std::string_view owner, const std::string& id, int sign, const std::string& where) {
    return "INSERT INTO value_count (source, value, uses) SELECT source, value, " + std::to_string(sign) +
           " * count(*) FROM " + std::string(kParts) + " WHERE owner = '" + std::string(owner) +
           "' AND owner_id = " + id + " AND value <> ''" + (where.empty() ? "" : " AND " + where) +
           " GROUP BY 1, 2" + std::string(kAdd);
}

std::vector<Use> both(std::vector<Use> a, const std::vector<Use>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TriggerSql trigger(std::string name, std::string_view timing, std::string_view on, std::string_view when,
                   const std::string& body) {
    std::string sql = "CREATE TRIGGER " + name + " " + std::string(timing) + " ON " + std::string(on);
    if (!when.empty()) sql += " WHEN " + std::string(when);
    sql += "\nBEGIN\n" + body + "END";
    return {"trigger", std::move(name), std::move(sql)};
}

// A table's own triggers: its row's values come and go with the row.
void own_triggers(const Table& t, std::vector<TriggerSql>& out) {
    const std::string prefix = "value_count_" + std::string(t.name);
    const std::string is = counts(t.reach, "NEW"), was = counts(t.reach, "OLD");
    // whether the row counts asked once, before the body
    out.push_back(trigger(prefix + "_insert", "AFTER INSERT", t.name, is, add_rows(values_of(t, "NEW", 1), "")));
    out.push_back(trigger(prefix + "_delete", "AFTER DELETE", t.name, was, add_rows(values_of(t, "OLD", -1), "")));
    std::string columns, changed;
    for (const auto c : t.columns) {
        columns += std::string(c) + ", ";
        changed += "OLD." + std::string(c) + " IS NOT NEW." + std::string(c) + " OR ";
    }
    const std::string owner(owner_column(t.reach));
    columns += owner;
    changed += t.reach == ValueReach::Edition ? "(OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)"
                                              : "OLD." + owner + " IS NOT NEW." + owner;
    // the old values leave and the new ones come in one statement: an unchanged one nets to nought
    out.push_back(trigger(prefix + "_update", "AFTER UPDATE OF " + columns, t.name, changed,
                          add_rows(both(values_of(t, "OLD", -1), values_of(t, "NEW", 1)),
                                   "CASE sign WHEN 1 THEN " + is + " ELSE " + was + " END")));
}

// The values of the rows below each owner (an edition, a file, a work), as (owner, owner_id,
// source, value).
TriggerSql parts_view() {
    std::string body;
    const auto branch = [&](std::string_view owner, std::string_view owner_id, const Table& t, std::string_view c,
                            std::string_view join) {
        body += body.empty() ? "SELECT '" : "\nUNION ALL SELECT '";
        body += std::string(owner) + "', " + std::string(owner_id) + ", '" + source_of(t.name, c) + "', p." +
                std::string(c) + " FROM " + std::string(t.name) + " p" + std::string(join);
    };
    for (const Table& t : tables()) {
        for (const auto c : t.columns) {
            switch (t.reach) {
            case ValueReach::Edition: break;
            case ValueReach::EditionPart: branch("edition", "p.edition_id", t, c, ""); break;
            case ValueReach::FilePart:
                branch("edition", "f.edition_id", t, c, " JOIN media_file f ON f.id = p.file_id");
                branch("media_file", "p.file_id", t, c, "");
                break;
            case ValueReach::WorkPart: branch("work", "p.work_id", t, c, ""); break;
            }
        }
    }
    const std::string name(kParts);
    return {"view", name, "CREATE VIEW " + name + " (owner, owner_id, source, value) AS\n" + body};
}

// An owner's triggers: when it comes, goes, changes its id or its liveness, the rows below it
// start or stop counting. A deleted owner's rows count once it is gone (they name no deleted
// owner then) and are taken off again as the foreign keys delete them: hence the BEFORE DELETE.
void owner_triggers(std::string_view owner, std::vector<TriggerSql>& out) {
    const std::string prefix = "value_count_" + std::string(owner) + "_parts";
    if (owner == "media_file") {
        // a file's rows count while its edition is not deleted
        const std::string was = live_edition("OLD.edition_id"), is = live_edition("NEW.edition_id");
        out.push_back(trigger(prefix + "_insert", "AFTER INSERT", owner, is, add_parts(owner, "NEW.id", 1, "")));
        out.push_back(trigger(prefix + "_delete", "BEFORE DELETE", owner, was, add_parts(owner, "OLD.id", -1, "")));
        out.push_back(trigger(prefix + "_update", "AFTER UPDATE OF id, edition_id", owner,
                              "OLD.id IS NOT NEW.id OR OLD.edition_id IS NOT NEW.edition_id",
                              add_parts(owner, "OLD.id", -1, was) + add_parts(owner, "NEW.id", 1, is)));
        return;
    }
    // an edition's or a work's rows count unless it is deleted
    out.push_back(trigger(prefix + "_insert", "AFTER INSERT", owner, "NEW.deleted_at IS NOT NULL",
                          add_parts(owner, "NEW.id", -1, "")));
    out.push_back(
        trigger(prefix + "_delete", "BEFORE DELETE", owner, "OLD.deleted_at IS NOT NULL", add_parts(owner, "OLD.id", 1, "")));
    out.push_back(trigger(prefix + "_update", "AFTER UPDATE OF id, deleted_at", owner,
                          "(OLD.deleted_at IS NOT NULL OR NEW.deleted_at IS NOT NULL) AND (OLD.id IS NOT NEW.id"
                          " OR (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL))",
                          add_parts(owner, "OLD.id", 1, "OLD.deleted_at IS NOT NULL") +
                              add_parts(owner, "NEW.id", -1, "NEW.deleted_at IS NOT NULL")));
}

// A value no row uses any more goes.
TriggerSql unused_trigger() {
    return trigger("value_count_unused", "AFTER UPDATE OF uses", "value_count", "NEW.uses = 0",
                   "DELETE FROM value_count WHERE source = NEW.source AND value = NEW.value;\n");
}

Result<std::vector<TriggerSql>> stored_triggers(Database& db) {
    auto s = TRY(db.prepare_uncached("SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'view')"
                                     " AND name LIKE 'value\\_count\\_%' ESCAPE '\\' ORDER BY type, name"));
    std::vector<TriggerSql> out;
    while (TRY(s.step())) out.push_back({TRY(s.text(0)), TRY(s.text(1)), TRY(s.optional_text(2)).value_or("")});
    return out;
}

Result<void> drop(Database& db, const TriggerSql& t) {
    // The names come from sqlite_master, not from this program.
    return db.exec((t.type == "view" ? "DROP VIEW " : "DROP TRIGGER ") + quoted_identifier(t.name));
}

// The column of each source's name.
const std::unordered_map<std::string, std::size_t>& columns_by_source() {
    static const std::unordered_map<std::string, std::size_t> all = [] {
        std::unordered_map<std::string, std::size_t> out;
        for (const ValueSource& v : dup::value_sources())
            out.emplace(source_of(v.table, v.name), static_cast<std::size_t>(v.column));
        return out;
    }();
    return all;
}

} // namespace

std::vector<TriggerSql> wanted_triggers() {
    std::vector<TriggerSql> out;
    for (const Table& t : tables()) own_triggers(t, out);
    for (const std::string_view owner : {"edition", "media_file", "work"}) owner_triggers(owner, out);
    out.push_back(unused_trigger());
    out.push_back(parts_view());
    std::sort(out.begin(), out.end());
    return out;
}

Result<void> recount(Database& db) {
    auto tallies = TRY(dup::value_tallies(db));
    TRY(db.exec("DELETE FROM value_count"));
    auto insert = TRY(db.prepare_uncached("INSERT INTO value_count (source, value, uses) VALUES (?1, ?2, ?3)"));
    for (const ValueSource& v : dup::value_sources()) {
        const std::string source = source_of(v.table, v.name);
        for (const auto& [value, uses] : tallies[static_cast<std::size_t>(v.column)]) {
            TRY(insert.bind_all({source, value, uses}));
            TRY(insert.step());
            insert.reset();
        }
    }
    return {};
}

Result<void> install(Database& db) {
    const auto stored = TRY(stored_triggers(db));
    const auto wanted = wanted_triggers();
    if (stored == wanted) return {};
    return with_savepoint(db, "value_counts", [&]() -> Result<void> {
        for (const auto& t : stored) TRY(drop(db, t));
        for (const auto& t : wanted) TRY(db.exec(t.sql));
        // the writes made while they were missing or different were not counted
        return recount(db);
    });
}

Result<void> pause(Database& db) {
    for (const auto& t : TRY(stored_triggers(db))) TRY(drop(db, t));
    return {};
}

Result<dup::ValueTallies> counted(Database& db) {
    auto s = TRY(db.prepare("SELECT source, value, uses FROM value_count WHERE uses > 0"));
    const auto& columns = columns_by_source();
    dup::ValueTallies out;
    while (TRY(s.step())) {
        // a source no column reads any more: its rows go at the next recount
        const auto column = columns.find(TRY(s.text(0)));
        if (column == columns.end()) continue;
        out[column->second].emplace_back(TRY(s.text(1)), TRY(s.int64(2)));
    }
    return out;
}

Result<dup::ValueLists> value_lists(Database& db) {
    auto tallies = TRY(counted(db));
    dup::ValueLists lists;
    for (std::size_t c = 0; c < dup::kValueColumns; ++c) lists[c] = dup::most_frequent(std::move(tallies[c]));
    return lists;
}

} // namespace catalog_core::db::value_counts
