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

// The row's values as (source, value) rows.
std::string values_of(const Table& t, std::string_view row) {
    std::string out;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        if (i > 0) out += " UNION ALL ";
        out += "SELECT '" + source_of(t.name, t.columns[i]) + "' AS source, " + std::string(row) + "." +
               std::string(t.columns[i]) + " AS value";
    }
    return out;
}

constexpr std::string_view kAdd = " ON CONFLICT DO UPDATE SET uses = uses + excluded.uses;\n";

// Adds `sign` to the uses of each (source, value) of `rows` that `where` keeps.
std::string add(const std::string& rows, int sign, const std::string& where) {
    return "INSERT INTO value_count (source, value, uses) SELECT source, value, " + std::to_string(sign) +
           " * count(*) FROM (" + rows + ") WHERE value <> ''" + (where.empty() ? "" : " AND " + where) +
           " GROUP BY source, value" + std::string(kAdd);
}

// The values no row uses any more among those of `rows`.
std::string drop_unused(const std::string& rows) {
    return "DELETE FROM value_count WHERE uses = 0 AND (source, value) IN (SELECT source, value FROM (" + rows +
           "));\n";
}

// Adds `sign` to the uses of each value of the row `row` (NEW or OLD) when `where` holds.
std::string add_row(const Table& t, std::string_view row, int sign, const std::string& where) {
    return "INSERT INTO value_count (source, value, uses) SELECT source, value, " + std::to_string(sign) + " FROM (" +
           values_of(t, row) + ") WHERE value <> ''" + (where.empty() ? "" : " AND " + where) + std::string(kAdd);
}

std::string drop_unused_of_row(const Table& t, std::string_view row) {
    return "DELETE FROM value_count WHERE uses = 0 AND (source, value) IN (" + values_of(t, row) + ");\n";
}

TriggerSql trigger(std::string name, std::string_view timing, std::string_view on, std::string_view when,
                   const std::string& body) {
    std::string sql = "CREATE TRIGGER " + name + " " + std::string(timing) + " ON " + std::string(on);
    if (!when.empty()) sql += " WHEN " + std::string(when);
    sql += "\nBEGIN\n" + body + "END";
    return {std::move(name), std::move(sql)};
}

// A table's own triggers: its row's values come and go with the row.
void own_triggers(const Table& t, std::vector<TriggerSql>& out) {
    const std::string prefix = "value_count_" + std::string(t.name);
    const std::string is = counts(t.reach, "NEW"), was = counts(t.reach, "OLD");
    // whether the row counts asked once, before the body
    out.push_back(trigger(prefix + "_insert", "AFTER INSERT", t.name, is, add_row(t, "NEW", 1, "")));
    out.push_back(trigger(prefix + "_delete", "AFTER DELETE", t.name, was,
                          add_row(t, "OLD", -1, "") + drop_unused_of_row(t, "OLD")));
    std::string columns, changed;
    for (const auto c : t.columns) {
        columns += std::string(c) + ", ";
        changed += "OLD." + std::string(c) + " IS NOT NEW." + std::string(c) + " OR ";
    }
    const std::string owner(owner_column(t.reach));
    columns += owner;
    changed += t.reach == ValueReach::Edition ? "(OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)"
                                              : "OLD." + owner + " IS NOT NEW." + owner;
    out.push_back(trigger(prefix + "_update", "AFTER UPDATE OF " + columns, t.name, changed,
                          add_row(t, "OLD", -1, was) + add_row(t, "NEW", 1, is) + drop_unused_of_row(t, "OLD")));
}

// The values of the rows below the owner `id` of this kind.
std::string parts_of(std::string_view owner, const std::string& id) {
    std::string out;
    for (const Table& t : tables()) {
        for (const auto c : t.columns) {
            std::string select = "SELECT '" + source_of(t.name, c) + "' AS source, p." + std::string(c) +
                                 " AS value FROM " + std::string(t.name) + " p";
            if (owner == "edition" && t.reach == ValueReach::EditionPart) select += " WHERE p.edition_id = " + id;
            else if (owner == "edition" && t.reach == ValueReach::FilePart)
                select += " JOIN media_file f ON f.id = p.file_id WHERE f.edition_id = " + id;
            else if (owner == "media_file" && t.reach == ValueReach::FilePart) select += " WHERE p.file_id = " + id;
            else if (owner == "work" && t.reach == ValueReach::WorkPart) select += " WHERE p.work_id = " + id;
            else continue;
            out += (out.empty() ? "" : " UNION ALL ") + select;
        }
    }
    return out;
}

// An owner's triggers: when it comes, goes, changes its id or its liveness, the rows below it
// start or stop counting. A deleted owner's rows count once it is gone (they name no deleted
// owner then) and are taken off again as the foreign keys delete them: hence the BEFORE DELETE.
void owner_triggers(std::string_view owner, std::vector<TriggerSql>& out) {
    const std::string prefix = "value_count_" + std::string(owner) + "_parts";
    const std::string fresh = parts_of(owner, "NEW.id"), old = parts_of(owner, "OLD.id");
    if (owner == "media_file") {
        // a file's rows count while its edition is not deleted
        const std::string was = live_edition("OLD.edition_id"), is = live_edition("NEW.edition_id");
        out.push_back(trigger(prefix + "_insert", "AFTER INSERT", owner, is, add(fresh, 1, "")));
        out.push_back(trigger(prefix + "_delete", "BEFORE DELETE", owner, was, add(old, -1, "") + drop_unused(old)));
        out.push_back(trigger(prefix + "_update", "AFTER UPDATE OF id, edition_id", owner,
                              "OLD.id IS NOT NEW.id OR OLD.edition_id IS NOT NEW.edition_id",
                              add(old, -1, was) + add(fresh, 1, is) + drop_unused(old)));
        return;
    }
    // an edition's or a work's rows count unless it is deleted
    out.push_back(trigger(prefix + "_insert", "AFTER INSERT", owner, "NEW.deleted_at IS NOT NULL",
                          add(fresh, -1, "") + drop_unused(fresh)));
    out.push_back(trigger(prefix + "_delete", "BEFORE DELETE", owner, "OLD.deleted_at IS NOT NULL", add(old, 1, "")));
    out.push_back(trigger(prefix + "_update", "AFTER UPDATE OF id, deleted_at", owner,
                          "(OLD.deleted_at IS NOT NULL OR NEW.deleted_at IS NOT NULL) AND (OLD.id IS NOT NEW.id"
                          " OR (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL))",
                          add(old, 1, "OLD.deleted_at IS NOT NULL") + add(fresh, -1, "NEW.deleted_at IS NOT NULL") +
                              drop_unused(fresh)));
}

Result<std::vector<TriggerSql>> stored_triggers(Database& db) {
    auto s = TRY(db.prepare_uncached("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'"
                                     " AND name LIKE 'value\\_count\\_%' ESCAPE '\\' ORDER BY name"));
    std::vector<TriggerSql> out;
    while (TRY(s.step())) out.push_back({TRY(s.text(0)), TRY(s.optional_text(1)).value_or("")});
    return out;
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
        // The names come from sqlite_master, not from this program.
        for (const auto& t : stored) TRY(db.exec("DROP TRIGGER " + quoted_identifier(t.name)));
        for (const auto& t : wanted) TRY(db.exec(t.sql));
        // the writes made while they were missing or different were not counted
        return recount(db);
    });
}

Result<void> pause(Database& db) {
    for (const auto& t : TRY(stored_triggers(db))) TRY(db.exec("DROP TRIGGER " + quoted_identifier(t.name)));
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
