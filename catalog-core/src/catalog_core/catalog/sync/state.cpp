/*
 * Merges two states of one unit and answers what is live in them, working on clocks kept as text
 * and compared as text. UnitState::merge walks the rows of both sides, hands each shared key to
 * RowState::merge, and lets row_conflicts compare the outcome with an earlier state when one is
 * given. A row is live by its own two clocks, while the unit is live by its root row alone, which
 * live_rows, revive and undelete all look up first. The code relies throughout on `c` holding only
 * clocks that differ from the row's `a`.
 */
#include "catalog_core/catalog/sync/state.hpp"

#include "catalog_core/domain/json/writer.hpp"
#include "catalog_core/domain/text_max.hpp"

namespace catalog_core::sync {

namespace {

// True for the signed and the unsigned form alike, which nlohmann::json keeps as two types.
bool is_integer(const nlohmann::json& v) { return v.is_number_integer(); }

bool integers_equal(const nlohmann::json& a, const nlohmann::json& b) {
    const bool a_unsigned = a.is_number_unsigned();
    const bool b_unsigned = b.is_number_unsigned();
    if (a_unsigned == b_unsigned) return a_unsigned ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                                                    : a.get<std::int64_t>() == b.get<std::int64_t>();
    const std::int64_t s = a_unsigned ? b.get<std::int64_t>() : a.get<std::int64_t>();
    const std::uint64_t u = a_unsigned ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
    // The sign is tested before the cast: -1 would otherwise turn into 18446744073709551615 and
    // equal that unsigned value.
    return s >= 0 && static_cast<std::uint64_t>(s) == u;
}

// The value of column k in a row, or null.
const nlohmann::json* value_of(const RowState& row, const std::string& k) {
    const auto it = row.v.find(k);
    return it == row.v.end() ? nullptr : &it->second;
}

nlohmann::json values_object(const RowState& row) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : row.v) out[k] = v;
    return out;
}

// Compares local `l` and incoming `i` with their earlier state `b`; a value is a conflict only if
// both sides changed it since and they now differ. With `b` at clock 3, "A" here at 5 and "B"
// incoming at 7, the merge keeps "B" and "A" is reported as lost.
void row_conflicts(const std::string& table, const std::string& key, const RowState& l, const RowState& i,
                   const RowState& b, const RowState& merged, std::vector<MergeConflict>& out) {
    if (merged.is_live()) {
        for (const auto& [k, lv] : l.v) {
            const auto* iv = value_of(i, k);
            if (!iv || k == "updated_at" || json_equal(lv, *iv)) continue;
            if (l.clock(k) == b.clock(k)) continue; // not changed here since `before`
            if (i.clock(k) <= b.clock(k)) continue; // not changed elsewhere since `before`
            const auto* mv = value_of(merged, k);
            nlohmann::json kept = mv ? *mv : nlohmann::json(nullptr);
            nlohmann::json lost = json_equal(kept, lv) ? *iv : lv;
            out.push_back({table, key, k, std::move(kept), std::move(lost)});
        }
        return;
    }
    // At most one side is live here: if each were added later than its own removal, the larger add
    // clock would beat the larger removal and the merged row would be live.
    const RowState* live = l.is_live() ? &l : i.is_live() ? &i : nullptr;
    if (!live) return;
    bool changed = false;
    if (live == &l) {
        for (const auto& [k, v] : l.v)
            if (l.clock(k) != b.clock(k)) changed = true;
    } else {
        for (const auto& [k, v] : i.v)
            if (i.clock(k) > b.clock(k)) changed = true;
    }
    // A removal costs something only if the surviving side had changed a row that was live before;
    // an untouched row goes without a report.
    if (changed && b.is_live()) out.push_back({table, key, std::nullopt, nullptr, values_object(*live)});
}

} // namespace

bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
    using T = nlohmann::json::value_t;
    // Integers come before the type check, which would call the signed and unsigned forms of 1
    // different.
    if (is_integer(a) || is_integer(b)) return is_integer(a) && is_integer(b) && integers_equal(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case T::null: return true;
    case T::boolean: return a.get<bool>() == b.get<bool>();
    case T::number_float: return a.get<double>() == b.get<double>();
    case T::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case T::array: {
        if (a.size() != b.size()) return false;
        for (std::size_t n = 0; n < a.size(); ++n)
            if (!json_equal(a[n], b[n])) return false;
        return true;
    }
    case T::object: {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !json_equal(*it, *other)) return false;
        }
        return true;
    }
    default: return false; // binary and discarded values never come from our readers
    }
}

// A column missing from `c` has the clock `a`, even one that has no value. The reference points
// into this row, so it lasts no longer than the entry it came from.
const std::string& RowState::clock(const std::string& column) const {
    const auto it = c.find(column);
    return it == c.end() ? a : it->second;
}

// The add and removal clocks each take the later one, independently of the values, so a removed
// row still merges its values column by column.
RowState RowState::merge(const RowState& mine, const RowState& theirs) {
    RowState out;
    out.a = std::max(mine.a, theirs.a);
    if (mine.r && theirs.r) out.r = std::max(*mine.r, *theirs.r);
    else out.r = mine.r ? mine.r : theirs.r;
    for (const auto& [k, value] : mine.v) {
        const auto* theirs_value = value_of(theirs, k);
        const bool theirs_win = theirs_value && theirs.clock(k) > mine.clock(k);
        out.v.emplace(k, theirs_win ? *theirs_value : value);
        // The clock is written out even where it was implied by `a`, because `out.a` may be later
        // than that side's own. A value implied at 3 in `mine` must stay at 3 when `theirs` raises
        // `a` to 5.
        out.c.emplace(k, theirs_win ? theirs.clock(k) : mine.clock(k));
    }
    for (const auto& [k, value] : theirs.v) {
        if (mine.v.contains(k)) continue;
        out.v.emplace(k, value);
        out.c.emplace(k, theirs.clock(k));
    }
    // Restores the rule that `c` lists only exceptions; operator== compares `c` as it stands, so
    // leftovers would make equal states differ.
    std::erase_if(out.c, [&](const auto& entry) { return entry.second == out.a; });
    return out;
}

bool operator==(const RowState& x, const RowState& y) {
    if (x.a != y.a || x.r != y.r || x.c != y.c || x.v.size() != y.v.size()) return false;
    for (auto i = x.v.begin(), j = y.v.begin(); i != x.v.end(); ++i, ++j)
        if (i->first != j->first || !json_equal(i->second, j->second)) return false;
    return true;
}

// The id abc gives ["abc"], the key under which the root row is stored.
std::string UnitState::root_key(std::string_view id) {
    std::string out = "[";
    json::append_string(out, id);
    out += ']';
    return out;
}

// An empty table and an absent one compare as different in UnitState's operator==, though they
// hold the same rows.
void UnitState::drop_empty_tables() {
    std::erase_if(rows, [](const auto& table) { return table.second.empty(); });
}

// The root row sits in the table named after the unit's kind. The pointer leads into `rows`, and
// is null when the table or the row is absent.
const RowState* UnitState::root_row() const {
    const auto table = rows.find(std::string(sync_repo::kind_name(kind)));
    if (table == rows.end()) return nullptr;
    const auto row = table->second.find(root_key(id));
    return row == table->second.end() ? nullptr : &row->second;
}

bool UnitState::is_live() const {
    const auto* root = root_row();
    return root && root->is_live();
}

// Removed rows count too, so a removal can be the newest clock.
std::optional<std::string> UnitState::clock_of() const {
    std::optional<std::string> newest;
    for (const auto& [table, table_rows] : rows)
        for (const auto& [key, row] : table_rows) newest = max_text(row.a, row.r, newest, row.c);
    return newest;
}

std::optional<std::string> UnitState::value_clock(const std::string& column) const {
    const auto* root = root_row();
    if (!root) return std::nullopt;
    return root->clock(column);
}

// A removed root hides every other row, even live ones. In a live unit, a table whose rows are all
// removed still appears, empty.
UnitRows UnitState::live_rows() const {
    UnitRows out;
    if (!is_live()) return out;
    for (const auto& [table, table_rows] : rows) {
        auto& entry = out[table];
        for (const auto& [key, row] : table_rows)
            if (row.is_live()) entry.emplace(key, row.v);
    }
    return out;
}

// The removal clock stays in the row, so `clock` must be later than it for the row to be live.
// With a unit removed at 8 and revived at 9, rows removed at 8 return, while one removed on its
// own at 6 stays gone.
void UnitState::revive(const std::string& clock) {
    const auto* root = root_row();
    if (!root || !root->r) return;
    const std::string removed = *root->r;
    for (auto& [table, table_rows] : rows)
        for (auto& [key, row] : table_rows)
            if (row.r == removed) {
                row.a = clock;
                // With the exceptions cleared, every value of the row now counts as set at
                // `clock`.
                row.c.clear();
            }
}

// Concerns the value "deleted_at", which is separate from the removal clock `r`: a row can have it
// set and still be live.
std::optional<std::string> UnitState::deleted_clock() const {
    const auto* root = root_row();
    if (!root) return std::nullopt;
    const auto value = root->v.find("deleted_at");
    if (value == root->v.end() || value->second.is_null()) return std::nullopt;
    return root->clock("deleted_at");
}

bool UnitState::undelete(const std::string& clock) {
    if (!deleted_clock()) return false;
    // at() cannot throw here, since deleted_clock has just found this root row.
    auto& root = rows.at(std::string(sync_repo::kind_name(kind))).at(root_key(id));
    root.v.insert_or_assign("deleted_at", nlohmann::json(nullptr));
    // An entry equal to `a` would break the rule for `c`, so it is erased and the clock left
    // implied.
    if (clock == root.a) root.c.erase("deleted_at");
    else root.c.insert_or_assign("deleted_at", clock);
    return true;
}

// Starts from a copy of `local`, so rows the other side lacks stay as they are. Without `before`
// the merge is the same, but the list of conflicts is empty.
std::pair<UnitState, std::vector<MergeConflict>> UnitState::merge(const UnitState& local, const UnitState& incoming,
                                                                  const UnitState* before) {
    UnitState out = local;
    std::vector<MergeConflict> conflicts;
    for (const auto& [table, table_rows] : incoming.rows) {
        auto& target = out.rows[table];
        const TableRows* before_rows = nullptr;
        if (before)
            if (auto b = before->rows.find(table); b != before->rows.end()) before_rows = &b->second;
        // Both sides are in key order: walk them together instead of searching each key.
        auto existing = target.begin();
        std::optional<TableRows::const_iterator> b;
        if (before_rows) b = before_rows->begin();
        for (const auto& [key, incoming_row] : table_rows) {
            while (existing != target.end() && existing->first < key) ++existing;
            if (existing == target.end() || existing->first != key) {
                // A row only the incoming side has goes in whole, with no conflict; the step past
                // it keeps the walk in key order.
                existing = target.emplace_hint(existing, key, incoming_row);
                ++existing;
                continue;
            }
            RowState merged = RowState::merge(existing->second, incoming_row);
            if (b) {
                while (*b != before_rows->end() && (*b)->first < key) ++*b;
                // A row that `before` lacks is merged without a report, as there is nothing to
                // tell who changed it.
                if (*b != before_rows->end() && (*b)->first == key)
                    row_conflicts(table, key, existing->second, incoming_row, (*b)->second, merged, conflicts);
            }
            // Stored only now, because row_conflicts still needs the local row as it was.
            existing->second = std::move(merged);
            ++existing;
        }
    }
    return {std::move(out), std::move(conflicts)};
}

std::string UnitState::to_json() const { return json::to_compact(*this); }

tl::expected<UnitState, std::string> UnitState::from_json(std::string_view text) {
    auto state = json::read_text<UnitState>(text, json::ReadMode::Stored);
    if (!state) return tl::unexpected(std::move(state).error().message);
    return std::move(*state);
}

// Views the bytes as text without copying them.
tl::expected<UnitState, std::string> UnitState::from_json(std::span<const std::byte> bytes) {
    return from_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Turns the reader's message into a SyncFormat error, so callers get a CatalogError like any
// other.
Result<UnitState> read_stored_state(std::string_view text) {
    auto state = UnitState::from_json(text);
    if (!state) return fail(CatalogError::with_text(ErrorKind::SyncFormat, std::move(state).error()));
    return std::move(*state);
}

} // namespace catalog_core::sync
