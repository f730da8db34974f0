/*
 * Reads rows of the sync_log table, shapes them into entries for display and writes the losing
 * value of a conflict back where it came from. The first namespace runs the SQL and hands over
 * rows whose detail is a JSON value; the second picks members such as table, column, kept and lost
 * out of that detail. The list and the restore share is_internal_column, so a column that is not
 * offered is also refused. A restore makes its writes in one transaction: the value, the mark on
 * the entry and the refreshed works land together or not at all.
 */
#include "catalog_core/catalog/sync/sync_log.hpp"

#include "catalog_core/catalog/sync/apply.hpp"
#include "catalog_core/catalog/sync/unit_writer.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/domain/json/reader.hpp"

namespace catalog_core::sync_repo {

namespace {

// read_log_row reads these columns by position, so a change of order here must be made there too.
// The trailing space lets callers append their clause.
constexpr std::string_view kLogColumns = "SELECT id, at, event, kind, unit, detail FROM sync_log ";

Result<LogRow> read_log_row(const db::Statement& s) {
    LogRow row{TRY(s.int64(0)), TRY(s.int64(1)), TRY(s.text(2)), kind_from_name(TRY(s.text(3))), TRY(s.text(4)),
               nullptr};
    // Text that does not parse leaves detail null; the member lookups then find nothing, and one
    // such row does not fail the whole list.
    if (auto parsed = json::parse(TRY(s.text(5)))) row.detail = std::move(*parsed);
    return row;
}

} // namespace

Result<std::vector<LogRow>> log_entries(db::Database& db, std::int64_t limit) {
    // The limit cuts off the lowest ids: with ids 1 to 250 and a limit of 100, rows 250 down to
    // 151 come back.
    auto s = TRY(db.prepare(std::string(kLogColumns) + "ORDER BY id DESC LIMIT ?1"));
    TRY(s.bind_all({limit}));
    std::vector<LogRow> out;
    while (TRY(s.step())) out.push_back(TRY(read_log_row(s)));
    return out;
}

Result<std::optional<LogRow>> log_entry(db::Database& db, std::int64_t id) {
    auto s = TRY(db.prepare(std::string(kLogColumns) + "WHERE id = ?1"));
    TRY(s.bind_all({id}));
    // No such row is an empty optional, not an error; restore turns it into its own not-found
    // error.
    if (!TRY(s.step())) return std::optional<LogRow>{};
    return std::optional<LogRow>(TRY(read_log_row(s)));
}

Result<void> set_log_detail(db::Database& db, std::int64_t id, const nlohmann::json& detail) {
    auto s = TRY(db.prepare("UPDATE sync_log SET detail = ?2 WHERE id = ?1"));
    // The object keeps its members sorted by name, so the text is in ascending member order.
    return s.execute({id, detail.dump()});
}

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

namespace {

// The pointer points into detail, so it must not outlive it. A member that holds JSON null still
// gives a pointer; only an absent member or a non-object gives nullptr.
const nlohmann::json* member(const nlohmann::json& detail, std::string_view name) {
    if (!detail.is_object()) return nullptr;
    const auto it = detail.find(std::string(name));
    return it == detail.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& detail, std::string_view name) {
    const auto* v = member(detail, name);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::string> display_member(const nlohmann::json& detail, std::string_view name) {
    const auto* v = member(detail, name);
    return v ? unit_display(*v) : std::nullopt;
}

// Tries the unit itself, then the unit named by "into", then the text of the lost value. The first
// two need a kind, so a row without one goes straight to the last.
Result<std::optional<std::string>> title_of(db::Database& db, const sync_repo::LogRow& row) {
    if (row.kind) {
        if (auto t = TRY(sync_repo::unit_title(db, *row.kind, row.unit))) return t;
        if (const auto into = text_member(row.detail, "into"))
            if (auto t = TRY(sync_repo::unit_title(db, *row.kind, *into))) return t;
    }
    return display_member(row.detail, "lost");
}

} // namespace

bool is_internal_column(std::string_view name) {
    static constexpr std::string_view kInternal[] = {"id",       "ext",        "width",       "height",
                                                     "sha256",   "payload",    "position",    "sort_title",
                                                     "sort_as_key", "created_at", "updated_at", "deleted_at"};
    // Catches reference columns such as "work_id"; plain "id" has no underscore and so stands in
    // the list above.
    if (name.ends_with("_id")) return true;
    for (const auto word : kInternal)
        if (word == name) return true;
    return false;
}

std::optional<std::string> unit_display(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) {
        // The order is the priority: {"title": "B", "name": "A"} shows A. A name whose value is
        // not a string is passed over for the next.
        for (const char* name : {"name", "original_title", "title", "label", "medium"})
            if (auto t = text_member(value, name)) return t;
        return std::nullopt;
    }
    // Numbers, booleans and arrays show as their JSON text, so 12 becomes "12".
    return value.dump();
}

Result<std::vector<SyncLogEntry>> log(db::Database& db) {
    std::vector<SyncLogEntry> out;
    for (const auto& row : TRY(sync_repo::log_entries(db, kLogShown))) {
        SyncLogEntry e;
        e.id = row.id;
        e.at = row.at;
        e.title = TRY(title_of(db, row));
        const auto table = text_member(row.detail, "table");
        const auto column = text_member(row.detail, "column");
        // A conflict that names no column has no single field to give back, so it is shown as
        // "removed".
        e.event = row.event == "conflict" && !column ? "removed" : row.event;
        e.kind = row.kind ? std::string(sync_repo::kind_name(*row.kind)) : std::string();
        if (const auto* r = member(row.detail, "restored"); r && r->is_boolean()) e.restored = r->get<bool>();
        // Must come after event and restored are set, as it tests both.
        e.restorable = e.event == "conflict" && !e.restored && column && !is_internal_column(*column) && table;
        if (table && column) e.field = *table + "." + *column;
        e.kept = display_member(row.detail, "kept");
        e.lost = display_member(row.detail, "lost");
        out.push_back(std::move(e));
    }
    return out;
}

Result<bool> restore(db::Database& db, std::int64_t entry) {
    auto row = TRY(sync_repo::log_entry(db, entry));
    if (!row) return fail(CatalogError::not_found("sync log entry", std::to_string(entry)));
    const auto table = text_member(row->detail, "table");
    const auto key = text_member(row->detail, "key");
    const auto column = text_member(row->detail, "column");
    // Refused before the transaction begins, so nothing needs undoing.
    if (!table || !key || !column || is_internal_column(*column)) return false;
    const nlohmann::json* lost = member(row->detail, "lost");
    // A detail without "lost" is passed on as null, just like one whose "lost" is null.
    const nlohmann::json value = lost ? *lost : nlohmann::json(nullptr);

    TRY(db.exec("BEGIN DEFERRED"));
    // Inside the lambda a failing TRY returns from the lambda only, so each error reaches the
    // rollback below.
    auto body = [&]() -> Result<bool> {
        const auto schema = TRY(sync_repo::table_info(db));
        if (!TRY(sync_repo::restore_value(db, schema, *table, *key, *column, value))) {
            // False is a successful result, which the rollback below does not handle, so the
            // transaction has to be ended here.
            TRY(db.exec("COMMIT"));
            return false;
        }
        if (row->detail.is_object()) {
            // log reads this mark back and then no longer offers the entry.
            row->detail["restored"] = true;
            TRY(sync_repo::set_log_detail(db, row->id, row->detail));
        }
        if (row->kind)
            for (const auto& id : TRY(sync_repo::affected_works(db, *row->kind, row->unit)))
                if (const auto work = WorkId::try_parse(id)) TRY(db::library_repo::refresh_work(db, *work));
        TRY(db.exec("COMMIT"));
        return true;
    };
    auto done = body();
    // The transaction may already be over when the error arrives, hence the test. The rollback's
    // own result is dropped so that the caller gets the first error.
    if (!done && db.in_transaction()) (void)db.exec("ROLLBACK");
    return done;
}

} // namespace catalog_core::sync
