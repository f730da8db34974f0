/*
 * Holds the live works without a parent in memory, sorted as the library listing sorts them, so
 * that a set of flags is enough to get ids in order. work_order hands out the order kept with the
 * connection: it reuses it while the write stamp is unchanged, checks just the rows the update
 * hook noted after this connection's own writes, and otherwise loads afresh. Inside WorkOrder a
 * work is known by its position in rowid order, which sort keys, sorted lists and selection flags
 * share. restamp carries the kept orders over a caller's own writes.
 */
#include "catalog_core/db/library_cache.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/db/library_cache_editions.hpp"

namespace catalog_core::db::library_cache {

// The two numbers cover different writers: the change count grows with rows this connection
// writes, while data_version moves when another connection commits and ignores this one's own
// commits.
Result<WriteStamp> write_stamp(Database& db) {
    const std::int64_t version = TRY(query_one(db, "PRAGMA data_version", {}, int64_at_0)).value_or(-1);
    return WriteStamp{sqlite3_total_changes64(db.handle()), version};
}

// Autocommit is off while a transaction is open. What is read then must not be kept, because a
// rollback undoes the rows without taking the change count back, and the stamp would go on
// matching.
bool may_keep(Database& db) { return sqlite3_get_autocommit(db.handle()) != 0; }

namespace {

// NULLs after the values, whatever the direction: "x IS NULL, x" in SQL.
int compare_optional(bool has_a, std::int64_t a, bool has_b, std::int64_t b, bool descending) {
    if (has_a != has_b) return has_a ? -1 : 1;
    if (!has_a || a == b) return 0;
    // Descending turns only the comparison of two present values: for 1999 and 2005 it gives 1, so
    // 2005 comes first, while a missing value was already placed last above.
    return (a < b) != descending ? -1 : 1;
}

int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

namespace {

// The title sort key the listing's statements sort by, read once per work.
std::string key_pass(std::string_view columns) {
    // The columns are pasted in front of the key, so a non-empty list has to end with a comma.
    // Rowid order lets load fill works_ ready for the binary search in by_rowid.
    return "SELECT w.rowid, " + std::string(columns) + filters::title_sort_expr() +
           " FROM work w WHERE w.deleted_at IS NULL AND w.parent_id IS NULL ORDER BY w.rowid";
}

} // namespace

Result<WorkOrder> WorkOrder::load(Database& db, std::string_view title_language) {
    WorkOrder out;
    Language l;
    l.code = std::string(title_language);
    auto s = TRY(db.prepare(key_pass("w.id, w.outside_collection, w.year, w.created_at, w.personal_rating, ")));
    TRY(s.bind(":lang", l.code));
    while (TRY(s.step())) {
        Work w;
        w.rowid = TRY(s.int64(0));
        const std::string id = TRY(s.text(1));
        // Offset and length in one shared string, taken before the append: two ids of 36
        // characters become {0, 36} and {36, 36}. They stay right when the string grows and moves.
        w.id = {static_cast<std::uint32_t>(out.ids_.size()), static_cast<std::uint32_t>(id.size())};
        out.ids_ += id;
        // An id that does not parse is only marked; ordered reports it if that work is selected,
        // so one bad row does not stop listings that leave it out.
        if (auto parsed = Uuid::try_parse(id)) w.parsed = WorkId(*parsed);
        else w.id_error = true;
        w.outside = TRY(s.boolean(2));
        if (auto year = TRY(s.optional_int32(3))) w.has_year = true, w.year = *year;
        w.created_at = TRY(s.int64(4));
        if (auto rating = TRY(s.optional_int32(5))) w.has_rating = true, w.rating = *rating;
        const std::string key = s.is_null(6) ? std::string() : TRY(s.text(6));
        l.key_of.push_back({static_cast<std::uint32_t>(l.keys.size()), static_cast<std::uint32_t>(key.size())});
        l.keys += key;
        out.works_.push_back(w);
    }
    out.ids_.shrink_to_fit();
    out.works_.shrink_to_fit();
    l.keys.shrink_to_fit();
    out.languages_.push_front(std::move(l));
    return out;
}

// The flag is set only after the whole read and the list is emptied first, so a read that failed
// halfway starts again from nothing. Sorting by doc_id is what by_document's binary search needs.
Result<void> WorkOrder::read_documents(Database& db) {
    if (documents_read_) return {};
    auto s = TRY(db.prepare("SELECT d.doc_id, w.rowid FROM work_search_doc d JOIN work w ON w.id = d.work_id"
                            " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL"));
    documents_.clear();
    while (TRY(s.step()))
        if (auto i = by_rowid(TRY(s.int64(1)))) documents_.emplace_back(TRY(s.int64(0)), *i);
    std::sort(documents_.begin(), documents_.end());
    documents_read_ = true;
    return {};
}

std::optional<std::uint32_t> WorkOrder::by_rowid(std::int64_t rowid) const {
    auto it = std::lower_bound(works_.begin(), works_.end(), rowid,
                               [](const Work& w, std::int64_t r) { return w.rowid < r; });
    if (it == works_.end() || it->rowid != rowid) return std::nullopt;
    return static_cast<std::uint32_t>(it - works_.begin());
}

std::optional<std::uint32_t> WorkOrder::by_document(std::int64_t doc_id) const {
    auto it = std::lower_bound(documents_.begin(), documents_.end(), std::pair{doc_id, std::uint32_t{0}});
    if (it == documents_.end() || it->first != doc_id) return std::nullopt;
    return it->second;
}

Result<WorkOrder::Language*> WorkOrder::language(Database& db, std::string_view code) {
    for (auto it = languages_.begin(); it != languages_.end(); ++it) {
        if (it->code != code) continue;
        languages_.splice(languages_.begin(), languages_, it);
        return &languages_.front();
    }
    Language l;
    l.code = std::string(code);
    l.key_of.resize(works_.size());
    // The same key the statements sort by, read once per work.
    auto s = TRY(db.prepare(key_pass("")));
    TRY(s.bind(":lang", l.code));
    while (TRY(s.step())) {
        const auto i = by_rowid(TRY(s.int64(0)));
        if (!i) continue;
        const std::string key = s.is_null(1) ? std::string() : TRY(s.text(1));
        l.key_of[*i] = {static_cast<std::uint32_t>(l.keys.size()), static_cast<std::uint32_t>(key.size())};
        l.keys += key;
    }
    l.keys.shrink_to_fit();
    languages_.push_front(std::move(l));
    if (languages_.size() > kLanguages) languages_.pop_back();
    return &languages_.front();
}

// Sorts positions, not works, on the first request for a sort and direction, and returns the kept
// list afterwards. An empty list means not sorted yet, unless there are no works.
const std::vector<std::uint32_t>& WorkOrder::order(Language& l, LibrarySort sort, bool descending) {
    auto& kept = l.orders[{sort, descending}];
    if (!kept.empty() || works_.empty()) return kept;
    kept.resize(works_.size());
    std::iota(kept.begin(), kept.end(), 0u);
    const auto key = [&](std::uint32_t i) { return text(l.keys, l.key_of[i]); };
    const auto id = [&](std::uint32_t i) { return text(ids_, works_[i].id); };
    const auto by_key = [&](std::uint32_t a, std::uint32_t b, bool desc) {
        const int c = sign(key(a).compare(key(b)));
        return desc ? -c : c;
    };
    // The listing's ORDER BY, term by term, with the outside-collection works last.
    const auto compare = [&](std::uint32_t a, std::uint32_t b) -> int {
        const Work& x = works_[a];
        const Work& y = works_[b];
        if (x.outside != y.outside) return x.outside ? 1 : -1;
        int c = 0;
        switch (sort) {
        case LibrarySort::Title:
            // The direction turns only the title; works with equal titles still run from the
            // earliest year on, those without a year last.
            if ((c = by_key(a, b, descending))) return c;
            if ((c = compare_optional(x.has_year, x.year, y.has_year, y.year, false))) return c;
            break;
        case LibrarySort::Year:
            if ((c = compare_optional(x.has_year, x.year, y.has_year, y.year, descending))) return c;
            if ((c = by_key(a, b, false))) return c;
            break;
        case LibrarySort::DateAdded:
            if (x.created_at != y.created_at) return (x.created_at < y.created_at) != descending ? -1 : 1;
            c = sign(id(a).compare(id(b)));
            return descending ? -c : c;
        case LibrarySort::Rating:
            if ((c = compare_optional(x.has_rating, x.rating, y.has_rating, y.rating, descending))) return c;
            if ((c = by_key(a, b, false))) return c;
            break;
        }
        return sign(id(a).compare(id(b)));
    };
    std::sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
    return kept;
}

// Walks the sorted list and picks the flagged works, so nothing is sorted again for a new
// selection. The flags go by position in works_: with flags {1, 0, 1} and the order {2, 0, 1} the
// result is work 2, then work 0.
Result<std::vector<WorkId>> WorkOrder::ordered(Database& db, std::span<const char> selected, LibrarySort sort,
                                               bool descending, std::string_view title_language) {
    Language* l = TRY(language(db, title_language));
    std::vector<WorkId> out;
    out.reserve(static_cast<std::size_t>(std::count(selected.begin(), selected.end(), 1)));
    for (std::uint32_t i : order(*l, sort, descending)) {
        if (i >= selected.size() || !selected[i]) continue;
        if (works_[i].id_error) {
            auto parsed = Uuid::parse(text(ids_, works_[i].id));
            return fail(CatalogError::database(parsed ? std::string("unreadable work id") : std::move(parsed).error()));
        }
        out.push_back(works_[i].parsed);
    }
    return out;
}

// Compares the rows as they are now with what the order was built from, so a write to a column
// that plays no part in it leaves it valid. The rows are read once per kept language, because the
// title key depends on the language.
Result<bool> WorkOrder::holds_rows(Database& db, std::span<const std::int64_t> rowids) {
    std::string list = "[";
    for (auto r : rowids) list += (list.size() > 1 ? "," : "") + std::to_string(r);
    list += "]";
    for (auto& l : languages_) {
        auto s = TRY(db.prepare("SELECT w.rowid, w.id, w.outside_collection, w.year, w.created_at, w.personal_rating,"
                                " w.deleted_at IS NULL AND w.parent_id IS NULL, " +
                                filters::title_sort_expr() + " FROM work w WHERE w.rowid IN (SELECT value FROM json_each(:rows))"));
        TRY(s.bind(":lang", l.code));
        TRY(s.bind(":rows", list));
        std::size_t read = 0;
        while (TRY(s.step())) {
            ++read;
            const auto i = by_rowid(TRY(s.int64(0)));
            // Membership has to agree both ways: a work restored or freed of its parent is missing
            // from the order, and one deleted or given a parent is still in it.
            if (TRY(s.boolean(6)) != i.has_value()) return false;
            if (!i) continue;
            const Work& w = works_[*i];
            const auto year = TRY(s.optional_int32(3));
            const auto rating = TRY(s.optional_int32(5));
            const std::string key = s.is_null(7) ? std::string() : TRY(s.text(7));
            if (TRY(s.text(1)) != text(ids_, w.id) || TRY(s.boolean(2)) != w.outside || year.has_value() != w.has_year ||
                (year && *year != w.year) || TRY(s.int64(4)) != w.created_at || rating.has_value() != w.has_rating ||
                (rating && *rating != w.rating) || key != text(l.keys, l.key_of[*i]))
                return false;
        }
        // a rowid no longer in the table was a live work if the order has it
        if (read < rowids.size())
            for (auto r : rowids)
                if (by_rowid(r)) {
                    auto gone = TRY(query_one(db, "SELECT count(*) FROM work WHERE rowid = ?1", {r}, int64_at_0));
                    if (gone.value_or(0) == 0) return false;
                }
    }
    return true;
}

std::size_t WorkOrder::memory_bytes() const {
    std::size_t n = works_.capacity() * sizeof(Work) + ids_.capacity() + documents_.capacity() * sizeof(documents_[0]);
    for (const auto& l : languages_) {
        n += sizeof(Language) + l.keys.capacity() + l.key_of.capacity() * sizeof(Text);
        for (const auto& [_, order] : l.orders) n += order.capacity() * sizeof(std::uint32_t) + 64;
    }
    return n;
}

namespace {

// The rows of the order's tables this connection changed since the order's stamp, as SQLite
// reports them to the connection's update hook.
struct Changed {
    static constexpr std::size_t kUpdates = 64; // more updated works than this make the order afresh
    std::vector<std::int64_t> works;             // updated works, by rowid
    bool other = false;                          // a work added or removed, a title changed, or too many
};

void on_change(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
    auto& changed = *static_cast<Changed*>(self);
    const std::string_view name(table ? table : "");
    if (name == "work") {
        // Repeats are not removed here, so a 65th update report sets other even if it concerns the
        // same work. Inserts and deletes set it at once, since they can change which works have a
        // position.
        if (op == SQLITE_UPDATE && changed.works.size() < Changed::kUpdates) changed.works.push_back(rowid);
        else changed.other = true;
    } else if (name == "work_title") {
        changed.other = true;
    }
}

// The hook holds the address of changed, hence no copying, and the destructor takes the hook off
// before that address goes away. It uses the handle, so the connection must still be open then.
struct KeptOrder {
    WriteStamp stamp;
    std::optional<WorkOrder> order;
    sqlite3* handle = nullptr;
    Changed changed;
    bool hooked = false;

    KeptOrder() = default;
    KeptOrder(const KeptOrder&) = delete;
    KeptOrder& operator=(const KeptOrder&) = delete;
    // SQLite's advice for a connection that ran the library's queries: statistics for the tables
    // they read, within a bounded effort, when it closes. Only SQLite's own sqlite_stat tables
    // change; outside a transaction and on a writable file only.
    ~KeptOrder() {
        if (handle && hooked) sqlite3_update_hook(handle, nullptr, nullptr);
        if (!handle || sqlite3_db_readonly(handle, "main") != 0 || !sqlite3_get_autocommit(handle)) return;
        const char* file = sqlite3_db_filename(handle, "main");
        if (!file || !*file) return;
        sqlite3_exec(handle, "PRAGMA analysis_limit = 400; PRAGMA optimize", nullptr, nullptr, nullptr);
    }
};

// The connection's update hook is this cache's: true when it has noted every change since the
// stamp (it was set before, and nobody replaced it meanwhile).
bool watching(KeptOrder& kept) {
    // sqlite3_update_hook returns the argument registered with the previous hook, which shows
    // whose it was. On the first call hooked is still false, so the answer is false. Setting the
    // hook on each call takes it back if it was replaced.
    void* previous = sqlite3_update_hook(kept.handle, &on_change, &kept.changed);
    const bool ours = kept.hooked && previous == &kept.changed;
    kept.hooked = true;
    return ours;
}

Result<bool> still_holds(Database& db, KeptOrder& kept, const WriteStamp& now, bool watched) {
    // The hook sees only this connection's writes, so a moved data_version rules out a check by
    // rows. The change count may differ: that is the case the noted rows are for.
    if (!kept.order || !watched || kept.stamp.changes < 0 || kept.stamp.data_version != now.data_version ||
        !may_keep(db) || kept.changed.other)
        return false;
    auto& rows = kept.changed.works;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows.empty() || TRY(kept.order->holds_rows(db, rows));
}

} // namespace

Result<WorkOrder*> work_order(Database& db, std::string_view title_language) {
    auto& kept = db.attached<KeptOrder>();
    kept.handle = db.handle();
    const bool watched = watching(kept);
    const WriteStamp now = TRY(write_stamp(db));
    if (kept.order && kept.stamp == now) return &*kept.order;
    const bool holds = TRY(still_holds(db, kept, now, watched));
    // The notes belong to the old stamp, and both outcomes below set a new one. An error above
    // returns earlier and leaves them for the next call.
    kept.changed = {};
    if (holds) {
        // The hook notes no changes to the search documents, so these cannot be carried over with
        // the works.
        kept.order->forget_documents();
        kept.stamp = now;
        return &*kept.order;
    }
    kept.order.reset();
    kept.order = TRY(WorkOrder::load(db, title_language));
    kept.stamp = may_keep(db) ? now : WriteStamp{};
    return &*kept.order;
}

// Moves the stamp across writes the caller vouches for; nothing here checks that they left the
// orders' data alone. An order not stamped with before was already out of date and stays so: if
// before has 120 changes, one stamped at 118 is left as it is.
void restamp(Database& db, const WriteStamp& before, const WriteStamp& after) {
    auto& kept = db.attached<KeptOrder>();
    if (kept.order && kept.stamp == before) kept.stamp = after;
    restamp_editions(db, before, after);
}

} // namespace catalog_core::db::library_cache
