// Works and editions that may describe the same film or the same copy: the ones similar to a record
// being edited, and the duplicate report over the whole catalogue.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::productivity {

namespace dup = db::duplicate_repo;
using db::DuplicateReason;

namespace {

void add_reason(SimilarWork& work, DuplicateReason reason) {
    if (std::ranges::find(work.reasons, reason) == work.reasons.end()) work.reasons.push_back(reason);
}

// Adds the work with the reason, or the reason to the entry the list already has for it.
void add_found(std::vector<SimilarWork>& found, SimilarWork work, DuplicateReason reason) {
    auto same = std::ranges::find_if(found, [&](const SimilarWork& f) { return f.id == work.id; });
    if (same != found.end()) {
        add_reason(*same, reason);
        return;
    }
    work.reasons = {reason};
    work.movie = false;
    work.editions = 0;
    found.push_back(std::move(work));
}

std::vector<WorkId> ids_of(const std::vector<SimilarWork>& works) {
    std::vector<WorkId> ids;
    ids.reserve(works.size());
    for (const auto& w : works) ids.push_back(w.id);
    return ids;
}

// One query for all the works; a work missing from the answer keeps false and 0.
Result<void> fill_merge_facts(db::Database& db, std::vector<SimilarWork>& works) {
    if (works.empty()) return {};
    const auto facts = TRY(dup::merge_candidates(db, ids_of(works)));
    for (auto& w : works) {
        if (auto f = facts.find(w.id); f != facts.end()) {
            w.movie = f->second.movie;
            w.editions = f->second.editions;
        }
    }
    return {};
}

// Each row gets the original title of its first work, read in one query.
Result<std::vector<SimilarEdition>> edition_matches(db::Database& db, std::vector<SimilarEdition> rows) {
    std::vector<WorkId> works;
    std::unordered_set<WorkId> seen;
    for (const auto& row : rows)
        if (row.work_id && seen.insert(*row.work_id).second) works.push_back(*row.work_id);
    std::unordered_map<WorkId, std::string> titles;
    for (auto& w : TRY(dup::works_by_ids(db, works))) titles.emplace(w.id, std::move(w.original_title));
    for (auto& row : rows) {
        row.work_title.reset();
        if (!row.work_id) continue;
        if (auto t = titles.find(*row.work_id); t != titles.end()) row.work_title = t->second;
    }
    return rows;
}

std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct ReasonPair {
    WorkId work;
    DuplicateReason reason;
};

// Source groups are joined wherever they share a work. Each source group becomes a node holding its
// own pairs and, in order, the groups it absorbed (the one formed last first); a group's pairs are
// the pre-order walk of its node. Groups stand in the order of the node that formed them last. This
// is the order and the reason order of joining lists group by group, without copying lists.
class GroupJoiner {
public:
    void add(const std::vector<WorkId>& works, DuplicateReason reason) {
        const std::size_t node = nodes_.size();
        nodes_.push_back({});
        parent_.push_back(node);
        std::vector<std::size_t> absorbed;
        for (const auto& work : works) {
            nodes_[node].own.push_back({work, reason});
            auto [at, fresh] = node_of_.try_emplace(work, node);
            if (!fresh) {
                const std::size_t root = find(at->second);
                if (root != node) {
                    absorbed.push_back(root);
                    parent_[root] = node;
                }
                at->second = node;
            }
        }
        std::ranges::sort(absorbed, std::greater<>());
        nodes_[node].absorbed = std::move(absorbed);
    }

    struct Group {
        std::vector<WorkId> works;
        std::vector<ReasonPair> pairs;
    };

    // The joined groups in list order.
    std::vector<Group> groups() {
        std::unordered_map<std::size_t, std::size_t> index_of_root;
        std::vector<std::size_t> roots;
        for (std::size_t n = 0; n < nodes_.size(); ++n)
            if (find(n) == n) {
                index_of_root.emplace(n, roots.size());
                roots.push_back(n);
            }
        std::vector<Group> out(roots.size());
        for (std::size_t g = 0; g < roots.size(); ++g) {
            std::vector<std::size_t> stack{roots[g]};
            while (!stack.empty()) {
                const std::size_t n = stack.back();
                stack.pop_back();
                const auto& node = nodes_[n];
                out[g].pairs.insert(out[g].pairs.end(), node.own.begin(), node.own.end());
                stack.insert(stack.end(), node.absorbed.rbegin(), node.absorbed.rend());
            }
        }
        for (const auto& [work, node] : node_of_) out[index_of_root.at(find(node))].works.push_back(work);
        for (auto& g : out) std::ranges::sort(g.works);
        return out;
    }

private:
    struct Node {
        std::vector<ReasonPair> own;
        std::vector<std::size_t> absorbed;
    };

    std::size_t find(std::size_t n) {
        std::size_t root = n;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[n] != root) n = std::exchange(parent_[n], root);
        return root;
    }

    std::vector<Node> nodes_;
    std::vector<std::size_t> parent_;
    std::unordered_map<WorkId, std::size_t> node_of_;
};

Result<std::vector<std::vector<SimilarWork>>> work_groups(db::Database& db) {
    GroupJoiner joiner;
    for (const auto& group : TRY(dup::same_title_groups(db))) joiner.add(group, DuplicateReason::SameTitle);
    for (const auto& group : TRY(dup::same_external_id_groups(db)))
        if (auto reason = db::reason_of_provider(group.provider)) joiner.add(group.works, *reason);
    const auto joined = joiner.groups();

    // All rows in two queries; each group's rows keep the query's order (year, then id).
    std::vector<WorkId> all;
    std::unordered_map<WorkId, std::size_t> group_of;
    for (std::size_t g = 0; g < joined.size(); ++g)
        for (const auto& w : joined[g].works) {
            all.push_back(w);
            group_of.emplace(w, g);
        }
    auto rows = TRY(dup::works_by_ids(db, all));
    TRY(fill_merge_facts(db, rows));

    std::vector<std::vector<SimilarWork>> loaded(joined.size());
    std::unordered_map<WorkId, std::size_t> place;
    for (auto& row : rows) {
        auto g = group_of.find(row.id);
        if (g == group_of.end()) continue;
        place.emplace(row.id, loaded[g->second].size());
        loaded[g->second].push_back(std::move(row));
    }
    std::vector<std::vector<SimilarWork>> out;
    for (std::size_t g = 0; g < joined.size(); ++g) {
        for (const auto& pair : joined[g].pairs)
            if (auto at = place.find(pair.work); at != place.end()) add_reason(loaded[g][at->second], pair.reason);
        if (loaded[g].size() >= 2) out.push_back(std::move(loaded[g]));
    }

    std::vector<std::string> keys;
    keys.reserve(out.size());
    for (const auto& g : out) keys.push_back(ascii_lowered(g.front().original_title));
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::vector<SimilarWork>> sorted;
    sorted.reserve(out.size());
    for (auto i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

Result<std::vector<std::vector<SimilarEdition>>> edition_groups(db::Database& db) {
    const auto groups = TRY(dup::same_ean_groups(db));
    std::vector<EditionId> all;
    std::unordered_map<EditionId, std::size_t> group_of;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const auto& e : groups[g])
            if (group_of.emplace(e, g).second) all.push_back(e);
    auto rows = TRY(edition_matches(db, TRY(dup::editions_by_ids(db, all))));
    std::vector<std::vector<SimilarEdition>> out(groups.size());
    for (auto& row : rows) out[group_of.at(row.id)].push_back(std::move(row));
    return out;
}

} // namespace

Result<std::vector<SimilarWork>> similar_works(Catalog& catalog, const Work& work) {
    auto& db = catalog.database();
    std::vector<SimilarWork> found;
    for (const auto& external : work.external_ids) {
        const auto reason = db::reason_of_provider(external.provider);
        if (!reason) continue;
        const auto value = text::trim(external.value);
        if (value.empty()) continue;
        for (auto& w : TRY(dup::similar_works_by(db, external.provider, value, work.id))) add_found(found, std::move(w), *reason);
    }
    // Seasons and episodes share their titles with their siblings: only identifiers compare them.
    if (!work.parent_id) {
        auto keys = similar_title_keys(work);
        std::ranges::sort(keys);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        if (!keys.empty()) {
            for (auto& w : TRY(dup::similar_works(db, keys, work.id))) {
                if (work.year && w.year && std::abs(std::int64_t{*work.year} - std::int64_t{*w.year}) >= 2) continue;
                add_found(found, std::move(w), DuplicateReason::SameTitle);
            }
        }
    }
    TRY(fill_merge_facts(db, found));
    return found;
}

Result<std::vector<SimilarEdition>> similar_editions(Catalog& catalog, const Edition& edition) {
    if (!edition.ean_upc) return std::vector<SimilarEdition>{};
    const auto code = text::trim(*edition.ean_upc);
    if (code.empty()) return std::vector<SimilarEdition>{};
    auto& db = catalog.database();
    return edition_matches(db, TRY(dup::same_ean_editions(db, code, edition.id)));
}

Result<db::DuplicateReport> duplicate_report(Catalog& catalog) {
    auto& db = catalog.database();
    db::DuplicateReport report;
    report.works = TRY(work_groups(db));
    report.editions = TRY(edition_groups(db));
    return report;
}

} // namespace catalog_core::productivity
