#include "catalog_core/db/category_repo.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/tag_genre_repo.hpp"

namespace catalog_core::db::category_repo {

namespace {

// Only the 26 ASCII letters fold, as NOCASE does.
std::string fold_ascii(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Entry {
    std::optional<Uuid> parent;
    std::optional<Uuid> parent_read;
    std::string folded;
    bool live = false;
};

// Ordered by the 16 bytes of the id: for UUIDv7 the order of creation.
using WorkingSet = std::map<Uuid, Entry>;

Result<WorkingSet> read_working_set(Database& db) {
    auto statement = TRY(db.prepare("SELECT id, parent_id, name, deleted_at IS NULL FROM category"));
    WorkingSet set;
    while (TRY(statement.step())) {
        Entry e;
        const Uuid id = TRY(rows::uuid(statement, 0));
        e.parent = TRY(rows::optional_uuid(statement, 1));
        e.parent_read = e.parent;
        e.folded = fold_ascii(TRY(statement.text(2)));
        e.live = TRY(statement.boolean(3));
        set.emplace(id, std::move(e));
    }
    return set;
}

// From `start` upwards through deleted rows to the first live one; none at a missing row, at the
// top, or when the walk comes round to a deleted row a second time.
std::optional<Uuid> nearest_live(const WorkingSet& set, std::optional<Uuid> start) {
    std::set<Uuid> seen;
    for (auto current = start; current;) {
        const auto it = set.find(*current);
        if (it == set.end()) return std::nullopt;
        if (it->second.live) return current;
        if (!seen.insert(*current).second) return std::nullopt;
        current = it->second.parent;
    }
    return std::nullopt;
}

// True when the parents of `id` lead back to it.
bool on_cycle(const WorkingSet& set, const Uuid& id) {
    std::set<Uuid> seen;
    for (auto current = set.at(id).parent; current;) {
        if (*current == id) return true;
        const auto it = set.find(*current);
        if (it == set.end() || !seen.insert(*current).second) return false;
        current = it->second.parent;
    }
    return false;
}

// Holders have smaller ids than the categories they take, so the chain ends.
Uuid final_holder(const std::map<Uuid, Uuid>& merged, Uuid id) {
    for (auto it = merged.find(id); it != merged.end(); it = merged.find(id)) id = it->second;
    return id;
}

// Finds the first live category (by id) whose (parent, folded name) an earlier one holds, hands
// its children to the holder and records the merge; false when no two siblings share a name.
bool merge_one(WorkingSet& set, std::map<Uuid, Uuid>& merged) {
    std::map<std::pair<std::optional<Uuid>, std::string>, Uuid> held;
    for (const auto& [id, entry] : set) {
        if (!entry.live || merged.contains(id)) continue;
        auto [slot, fresh] = held.try_emplace({entry.parent, entry.folded}, id);
        if (fresh) continue;
        const Uuid holder = slot->second;
        const Uuid duplicate = id;
        merged.emplace(duplicate, holder);
        for (auto& [other_id, other] : set)
            if (other.parent == duplicate) other.parent = holder;
        return true;
    }
    return false;
}

Result<void> run(Database& db, std::string_view sql, std::initializer_list<Param> params) {
    auto statement = TRY(db.prepare(sql));
    return statement.execute(params);
}

} // namespace

Result<std::vector<Category>> categories(Database& db) {
    auto statement = TRY(db.prepare("SELECT id, name, parent_id, position, created_at, updated_at FROM category"
                                    " WHERE deleted_at IS NULL ORDER BY position, name COLLATE NOCASE, id"));
    std::vector<Category> found;
    while (TRY(statement.step())) {
        const Statement& s = statement;
        Category c;
        c.id = TRY(rows::id<CategoryId>(s, "id"));
        c.name = TRY(s.text("name"));
        c.parent_id = TRY(rows::optional_id<CategoryId>(s, "parent_id"));
        c.position = TRY(s.int32("position"));
        c.created_at = TRY(s.int64("created_at"));
        c.updated_at = TRY(s.int64("updated_at"));
        found.push_back(std::move(c));
    }
    return tree_order(std::move(found));
}

std::vector<Category> tree_order(std::vector<Category> rows) {
    std::set<CategoryId> ids;
    for (const auto& row : rows) ids.insert(row.id);

    std::vector<std::size_t> top;
    std::map<CategoryId, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& parent = rows[i].parent_id;
        if (parent && ids.contains(*parent)) children[*parent].push_back(i);
        else top.push_back(i);
    }

    std::vector<Category> out;
    out.reserve(rows.size());
    // Depth first without recursion: a deep tree must not exhaust the stack.
    struct Frame {
        std::vector<std::size_t> rows;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({std::move(top)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.rows.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t i = frame.rows[frame.next++];
        out.push_back(rows[i]);
        // Taking the group out means a row is never emitted twice.
        if (auto it = children.find(rows[i].id); it != children.end()) {
            Frame below{std::move(it->second)};
            children.erase(it);
            stack.push_back(std::move(below));
        }
    }

    std::vector<std::size_t> unreached;
    for (const auto& [parent, group] : children) unreached.insert(unreached.end(), group.begin(), group.end());
    std::sort(unreached.begin(), unreached.end(), [&](std::size_t a, std::size_t b) { return rows[a].id < rows[b].id; });
    for (std::size_t i : unreached) out.push_back(rows[i]);
    return out;
}

Result<bool> soft_delete(Database& db, const CategoryId& id, std::int64_t now) {
    return reference_repo::soft_delete(db, RootTable::Category, id.uuid(), now);
}

Result<std::vector<CategoryMerge>> mend(Database& db, std::optional<std::int64_t> now) {
    WorkingSet set = TRY(read_working_set(db));

    // Lift live categories out of deleted parents.
    for (auto& [id, entry] : set)
        if (entry.live && entry.parent) entry.parent = nearest_live(set, entry.parent);

    // Break cycles: taken in id order, the smallest id of a cycle moves to the top and the others
    // hang below it again.
    for (auto& [id, entry] : set)
        if (entry.live && entry.parent && on_cycle(set, id)) entry.parent.reset();

    std::map<Uuid, Uuid> merged; // merged id -> its direct holder
    while (merge_one(set, merged)) {
    }

    for (const auto& [id, entry] : set) {
        if (merged.contains(id) || entry.parent == entry.parent_read) continue;
        TRY(run(db, "UPDATE category SET parent_id = ?2, updated_at = coalesce(?3, updated_at) WHERE id = ?1",
                {id, entry.parent, now}));
    }

    for (const auto& [id, entry] : set) {
        std::optional<Uuid> target;
        if (entry.live) {
            if (!merged.contains(id)) continue;
            target = final_holder(merged, id);
        } else {
            target = nearest_live(set, entry.parent);
            if (target) target = final_holder(merged, *target);
        }
        TRY(run(db, "UPDATE work SET category_id = ?2, updated_at = coalesce(?3, updated_at) WHERE category_id = ?1",
                {id, target, now}));
    }

    std::vector<CategoryMerge> out;
    for (const auto& [duplicate, holder] : merged)
        out.push_back({CategoryId(duplicate), CategoryId(final_holder(merged, holder))});
    return out;
}

} // namespace catalog_core::db::category_repo
