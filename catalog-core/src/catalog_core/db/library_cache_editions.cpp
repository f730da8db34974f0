/*
 * Holds editions sorted for the listing and turns flags into ids. An edition has one entry for
 * each live lead work, so it can appear more than once. load first reads the works and items into
 * maps, then joins them to the editions in memory; order sorts positions on first demand, and
 * ordered picks the flagged ones. edition_order keeps the orders of the latest title languages
 * under one shared stamp and drops them all once the stamp has moved, unless restamp_editions has
 * moved the kept stamp along.
 */
#include "catalog_core/db/library_cache_editions.hpp"

#include <algorithm>
#include <list>
#include <numeric>
#include <unordered_map>

#include "catalog_core/db/filters.hpp"

namespace catalog_core::db::library_cache {

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// NULLs after the values, whatever the direction: "x IS NULL, x" in SQL.
template <typename T>
int compare_present(bool has_a, const T& a, bool has_b, const T& b, bool descending) {
    // One template serves years as numbers and purchase dates as text, with the same rule for
    // missing values.
    if (has_a != has_b) return has_a ? -1 : 1;
    if (!has_a || a == b) return 0;
    return (a < b) != descending ? -1 : 1;
}

} // namespace

// Returns offset and length, not a view, because texts_ may move in memory as later values are
// added.
EditionOrder::Text EditionOrder::keep(std::string_view value) {
    Text t{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(value.size())};
    texts_ += value;
    return t;
}

namespace {

// A work as the lead-work join and the collection filter read it.
struct WorkRow {
    std::optional<std::string> root_id;
    std::optional<std::string> key; // the title sort key, for a live work that is some work's root
    std::optional<std::int32_t> year;
    bool live = false;
    bool inside = false; // live and not outside the collection
};

// Every work by its id, read in one pass over the table: the joins by text id, per edition, cost
// more than the whole pass.
Result<std::unordered_map<std::string, WorkRow>> work_rows(Database& db, std::string_view title_language) {
    // A null among the root ids makes IN yield null instead of false for a work that is no root;
    // CASE treats both as no match.
    auto s = TRY(db.prepare("SELECT w.id, w.root_id, w.deleted_at IS NULL, w.outside_collection, w.year,"
                            " CASE WHEN w.deleted_at IS NULL AND w.id IN (SELECT root_id FROM work) THEN " +
                            filters::title_sort_expr() + " END FROM work w"));
    TRY(s.bind(":lang", std::string(title_language)));
    std::unordered_map<std::string, WorkRow> out;
    while (TRY(s.step())) {
        WorkRow w;
        w.root_id = TRY(s.optional_text(1));
        w.live = TRY(s.boolean(2));
        w.inside = w.live && !s.is_null(3) && TRY(s.int64(3)) == 0;
        w.year = TRY(s.optional_int32(4));
        w.key = TRY(s.optional_text(5));
        out.insert_or_assign(TRY(s.text(0)), std::move(w));
    }
    return out;
}

} // namespace

Result<EditionOrder> EditionOrder::load(Database& db, std::string_view title_language) {
    const auto works = TRY(work_rows(db, title_language));
    // Goes from a work to its root in two lookups. Null means that the work, its root id or the
    // root's row is absent, and the item is then dropped as an inner join would drop it.
    const auto root_of = [&](const std::string& work_id) -> const WorkRow* {
        const auto w = works.find(work_id);
        if (w == works.end() || !w->second.root_id) return nullptr;
        const auto r = works.find(*w->second.root_id);
        return r == works.end() ? nullptr : &r->second;
    };
    // Per edition: its live lead works (one per item at position 0) and whether some item's root
    // work is inside the collection (the listing's default work filter).
    struct Items {
        std::vector<const WorkRow*> leads;
        bool inside = false;
    };
    std::unordered_map<std::string, Items> items;
    {
        auto s = TRY(db.prepare("SELECT edition_id, work_id, position = 0 FROM edition_item"));
        while (TRY(s.step())) {
            const WorkRow* root = root_of(TRY(s.text(1)));
            if (!root) continue;
            auto& of = items[TRY(s.text(0))];
            // Any item can make the edition count as inside, while only an item at position 0 with
            // a live root adds a lead. Two such items give the edition two entries.
            of.inside = of.inside || root->inside;
            if (TRY(s.boolean(2)) && root->live) of.leads.push_back(root);
        }
    }
    // by_rowid searches the entries by halving, so they have to be added in rowid order; those of
    // one edition end up side by side.
    auto s = TRY(db.prepare("SELECT rowid, id, created_at, purchase_date, on_shelf = 1 AND ownership IN ('owned', 'lent')"
                            " FROM edition WHERE deleted_at IS NULL ORDER BY rowid"));
    EditionOrder out;
    while (TRY(s.step())) {
        const std::string id = TRY(s.text(1));
        const auto found = items.find(id);
        if (found == items.end() || found->second.leads.empty()) continue;
        Entry e;
        e.rowid = TRY(s.int64(0));
        e.id = out.keep(id);
        if (auto parsed = Uuid::try_parse(id)) e.parsed = EditionId(*parsed);
        else e.id_error = true;
        e.created_at = TRY(s.int64(2));
        if (auto purchase = TRY(s.optional_text(3))) e.has_purchase = true, e.purchase = out.keep(*purchase);
        e.shelved = TRY(s.boolean(4));
        e.inside = found->second.inside;
        for (const WorkRow* lead : found->second.leads) {
            // The copies share the id and purchase text already stored; only the year and key
            // differ by lead.
            Entry each = e;
            if (lead->year) each.has_year = true, each.year = *lead->year;
            if (lead->key) each.has_key = true, each.key = out.keep(*lead->key);
            out.entries_.push_back(each);
        }
    }
    out.entries_.shrink_to_fit();
    out.texts_.shrink_to_fit();
    return out;
}

// Gives the half-open range of an edition's entries: with rowids 4, 7, 7, 9 a search for 7 returns
// {1, 3}, and one for 5 returns {1, 1}, which is empty.
std::pair<std::uint32_t, std::uint32_t> EditionOrder::by_rowid(std::int64_t rowid) const {
    auto [first, last] = std::equal_range(entries_.begin(), entries_.end(), rowid, [](const auto& a, const auto& b) {
        // equal_range calls the comparison with entry and rowid in either order, so the type of
        // the first argument decides which side is the entry.
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Entry>) return a.rowid < b;
        else return a < b.rowid;
    });
    return {static_cast<std::uint32_t>(first - entries_.begin()), static_cast<std::uint32_t>(last - entries_.begin())};
}

const std::vector<std::uint32_t>& EditionOrder::order(EditionSort sort, bool descending) {
    auto& kept = orders_[{sort, descending}];
    if (!kept.empty() || entries_.empty()) return kept;
    kept.resize(entries_.size());
    std::iota(kept.begin(), kept.end(), 0u);
    // NULL keys first, as SQL has them ascending; the direction turns the whole term.
    const auto by_key = [&](const Entry& x, const Entry& y, bool desc) {
        int c = 0;
        // Unlike compare_present, which puts missing values last both ways, a missing key comes
        // first ascending and last descending.
        if (x.has_key != y.has_key) c = x.has_key ? 1 : -1;
        else if (x.has_key) c = sign(text(x.key).compare(text(y.key)));
        return desc ? -c : c;
    };
    const auto by_id = [&](const Entry& x, const Entry& y, bool desc) {
        const int c = sign(text(x.id).compare(text(y.id)));
        return desc ? -c : c;
    };
    const auto by_created = [](const Entry& x, const Entry& y, bool desc) {
        if (x.created_at == y.created_at) return 0;
        return (x.created_at < y.created_at) != desc ? -1 : 1;
    };
    // The listing's ORDER BY, term by term.
    const auto compare = [&](const Entry& x, const Entry& y) -> int {
        int c = 0;
        switch (sort) {
        case EditionSort::Title:
            if ((c = by_key(x, y, descending))) return c;
            if ((c = compare_present(x.has_year, x.year, y.has_year, y.year, false))) return c;
            if ((c = by_created(x, y, false))) return c;
            return by_id(x, y, false);
        case EditionSort::Year:
            if ((c = compare_present(x.has_year, x.year, y.has_year, y.year, descending))) return c;
            if ((c = by_key(x, y, false))) return c;
            if ((c = by_created(x, y, false))) return c;
            return by_id(x, y, false);
        case EditionSort::DateAdded:
            // Both terms take the direction here, so descending mirrors ascending; the other sorts
            // turn only their first term.
            if ((c = by_created(x, y, descending))) return c;
            return by_id(x, y, descending);
        case EditionSort::PurchaseDate:
            if ((c = compare_present(x.has_purchase, text(x.purchase), y.has_purchase, text(y.purchase), descending)))
                return c;
            if ((c = by_key(x, y, false))) return c;
            return by_id(x, y, false);
        }
        return by_id(x, y, false);
    };
    // Two entries of one edition can compare equal, and std::sort may leave them either way round.
    // They carry the same id, so the ids returned by ordered come out the same.
    std::sort(kept.begin(), kept.end(),
              [&](std::uint32_t a, std::uint32_t b) { return compare(entries_[a], entries_[b]) < 0; });
    return kept;
}

// The flags go by entry, not by edition, so an edition with two flagged entries is returned twice.
Result<std::vector<EditionId>> EditionOrder::ordered(std::span<const char> selected, EditionSort sort,
                                                     bool descending) {
    std::vector<EditionId> out;
    out.reserve(static_cast<std::size_t>(std::count(selected.begin(), selected.end(), 1)));
    for (std::uint32_t i : order(sort, descending)) {
        if (i >= selected.size() || !selected[i]) continue;
        if (entries_[i].id_error) {
            auto parsed = Uuid::parse(text(entries_[i].id));
            return fail(CatalogError::database(parsed ? std::string("unreadable edition id") : std::move(parsed).error()));
        }
        out.push_back(entries_[i].parsed);
    }
    return out;
}

std::size_t EditionOrder::memory_bytes() const {
    std::size_t n = entries_.capacity() * sizeof(Entry) + texts_.capacity();
    for (const auto& [_, order] : orders_) n += order.capacity() * sizeof(std::uint32_t) + 64;
    return n;
}

namespace {

// One stamp covers all the languages, so they are kept or dropped together.
struct KeptEditionOrders {
    static constexpr std::size_t kLanguages = 2; // title languages kept at once, the latest used
    WriteStamp stamp;
    std::list<std::pair<std::string, EditionOrder>> by_language; // the latest used first
};

} // namespace

Result<EditionOrder*> edition_order(Database& db, std::string_view title_language) {
    auto& kept = db.attached<KeptEditionOrders>();
    const WriteStamp now = TRY(write_stamp(db));
    // There is no check by rows as for works: a counted change by this connection or a commit by
    // another empties the list, which also ends the pointers returned earlier.
    if (kept.stamp != now || now.changes < 0) kept.by_language.clear();
    for (auto it = kept.by_language.begin(); it != kept.by_language.end(); ++it) {
        if (it->first != title_language) continue;
        kept.by_language.splice(kept.by_language.begin(), kept.by_language, it);
        return &kept.by_language.front().second;
    }
    // Loaded before the list is touched, so a failure leaves the other languages in place.
    auto order = TRY(EditionOrder::load(db, title_language));
    kept.by_language.emplace_front(std::string(title_language), std::move(order));
    if (kept.by_language.size() > KeptEditionOrders::kLanguages) kept.by_language.pop_back();
    // Made inside a transaction, it holds until the next statement at most.
    kept.stamp = may_keep(db) ? now : WriteStamp{};
    return &kept.by_language.front().second;
}

// Orders with a stamp other than before had already missed a write, and moving their stamp would
// make them pass for current.
void restamp_editions(Database& db, const WriteStamp& before, const WriteStamp& after) {
    auto& kept = db.attached<KeptEditionOrders>();
    if (!kept.by_language.empty() && kept.stamp == before) kept.stamp = after;
}

} // namespace catalog_core::db::library_cache
