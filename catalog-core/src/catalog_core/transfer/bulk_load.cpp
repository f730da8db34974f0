// The load of an export into a catalogue that never held a work or an edition. The checks are the
// saves' own, asked of what this load has written instead of the database (which holds nothing
// else), and in the order the saves ask them, so that a refusal reads the same as through the saves.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/domain/validation/normalize.hpp"
#include "catalog_core/domain/validation/rule_helpers.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/transfer/library_transfer.hpp"
#include "catalog_core/transfer/load_stages.hpp"

namespace catalog_core::transfer {

namespace {

using db::RootTable;
using stages::as_record;

using validation::detail::all_in;
using validation::detail::element_path;

// Languages, categories, genres and tags are all in before the first work and do not change after:
// each is asked of the database once.
class References {
public:
    explicit References(db::Database& db) : db_(db) {}

    Result<bool> language(const std::string& code) {
        if (auto it = languages_.find(code); it != languages_.end()) return it->second;
        const bool exists = TRY(db::reference_repo::language_exists(db_, code));
        languages_.emplace(code, exists);
        return exists;
    }

    Result<bool> live(RootTable table, const Uuid& id) {
        auto& known = live_[table];
        if (auto it = known.find(id); it != known.end()) return it->second;
        const auto state = TRY(db::reference_repo::is_live(db_, table, id));
        const bool live = state.value_or(false);
        known.emplace(id, live);
        return live;
    }

    Result<void> check_tags(std::span<const TagId> tag_ids, Issues& issues) {
        for (std::size_t i = 0; i < tag_ids.size(); ++i)
            if (!TRY(live(RootTable::Tag, tag_ids[i].uuid())))
                issues.push_back(Issue::error(element_path("tagIds", i), IssueCode::UnknownReference));
        return {};
    }

private:
    db::Database& db_;
    std::unordered_map<std::string, bool> languages_;
    std::map<RootTable, std::unordered_map<Uuid, bool>> live_;
};

// What the load has written: the whole catalogue of works and editions.
struct Written {
    std::unordered_map<WorkId, WorkKind> kinds;
    std::unordered_map<WorkId, std::vector<CutId>> cuts;
    std::unordered_map<CutId, WorkId> cut_owners;
    std::unordered_map<WorkId, std::vector<WorkId>> children;
    std::unordered_set<EditionId> editions;

    void add(const Work& work) {
        kinds.emplace(work.id, work.kind);
        auto& own = cuts[work.id];
        for (const auto& cut : work.cuts) {
            own.push_back(cut.id);
            cut_owners.emplace(cut.id, work.id);
        }
        if (work.parent_id) children[*work.parent_id].push_back(work.id);
    }

    // The work and every work below it.
    std::unordered_set<WorkId> tree_of(const WorkId& id) const {
        std::vector<WorkId> order{id};
        std::unordered_set<WorkId> seen{id};
        for (std::size_t next = 0; next < order.size(); ++next) {
            auto it = children.find(order[next]);
            if (it == children.end()) continue;
            for (const auto& child : it->second)
                if (seen.insert(child).second) order.push_back(child);
        }
        return seen;
    }
};

// The checks of a work's first save (its viewings and watchlist edition wait for the editions).
Result<Issues> check_work(const Work& work, References& refs, const Written& written) {
    Issues issues = validation::validate_work(work);
    auto problem = [&](std::string path, IssueCode code = IssueCode::UnknownReference) {
        issues.push_back(Issue::error(std::move(path), code));
    };
    if (work.parent_id) {
        const auto parent = written.kinds.find(*work.parent_id);
        const bool fits = parent != written.kinds.end() && *work.parent_id != work.id &&
                          ((work.kind == WorkKind::Season && parent->second == WorkKind::Series) ||
                           (work.kind == WorkKind::Episode && parent->second == WorkKind::Season));
        if (!fits) problem("parentId");
    }
    for (std::size_t i = 0; i < work.original_languages.size(); ++i)
        if (!TRY(refs.language(work.original_languages[i]))) problem(element_path("originalLanguages", i));
    if (work.category_id && !TRY(refs.live(RootTable::Category, work.category_id->uuid()))) problem("categoryId");
    for (std::size_t i = 0; i < work.titles.size(); ++i) {
        const auto& code = work.titles[i].language_code;
        if (code && !TRY(refs.language(*code))) problem(element_path("titles", i, "languageCode"));
    }
    for (std::size_t i = 0; i < work.cuts.size(); ++i) {
        const auto owner = written.cut_owners.find(work.cuts[i].id);
        if (owner != written.cut_owners.end() && owner->second != work.id)
            problem(element_path("cuts", i, "id"), IssueCode::Inconsistent);
    }
    for (std::size_t i = 0; i < work.genre_ids.size(); ++i)
        if (!TRY(refs.live(RootTable::Genre, work.genre_ids[i].uuid()))) problem(element_path("genreIds", i));
    TRY(refs.check_tags(work.tag_ids, issues));
    return issues;
}

// The checks of a work's second save, once the editions are in: everything else passed the first.
Result<Issues> check_edition_links(db::Database& db, const Work& work) {
    Issues issues = validation::validate_work(work);
    auto problem = [&](std::string path) { issues.push_back(Issue::error(std::move(path), IssueCode::UnknownReference)); };
    const bool names = (work.watchlist && work.watchlist->edition_id) ||
                       std::ranges::any_of(work.viewings, [](const Viewing& v) { return v.edition_id.has_value(); });
    if (!names) return issues;
    const auto editions = TRY(db::edition_repo::work_edition_ids(db, work.id));
    auto holds = [&](const EditionId& id) { return std::ranges::find(editions, id) != editions.end(); };
    for (std::size_t i = 0; i < work.viewings.size(); ++i) {
        const auto& edition = work.viewings[i].edition_id;
        if (edition && !holds(*edition)) problem(element_path("viewings", i, "editionId"));
    }
    if (work.watchlist && work.watchlist->edition_id && !holds(*work.watchlist->edition_id))
        problem("watchlist.editionId");
    return issues;
}

Result<Issues> check_edition(const Edition& edition, References& refs, const Written& written) {
    Issues issues = validation::validate_edition(edition);
    auto problem = [&](std::string path) { issues.push_back(Issue::error(std::move(path), IssueCode::UnknownReference)); };

    std::unordered_set<CutId> known_cuts;
    std::vector<WorkId> live_items;
    for (std::size_t i = 0; i < edition.items.size(); ++i) {
        const auto& item = edition.items[i];
        const auto cuts = written.cuts.find(item.work_id);
        if (cuts == written.cuts.end()) {
            problem(element_path("items", i, "workId"));
            continue;
        }
        known_cuts.insert(cuts->second.begin(), cuts->second.end());
        live_items.push_back(item.work_id);
        if (item.cut_id && std::ranges::find(cuts->second, *item.cut_id) == cuts->second.end())
            problem(element_path("items", i, "cutId"));
    }
    for (std::size_t i = 0; i < edition.files.size(); ++i) {
        const auto& cut = edition.files[i].cut_id;
        if (cut && !known_cuts.contains(*cut)) problem(element_path("files", i, "cutId"));
    }
    for (std::size_t i = 0; i < edition.discs.size(); ++i)
        if (!all_in(edition.discs[i].cut_ids, known_cuts)) problem(element_path("discs", i, "cutIds"));

    std::unordered_set<WorkId> works;
    for (const auto& work : live_items) works.merge(written.tree_of(work));
    for (std::size_t i = 0; i < edition.discs.size(); ++i)
        if (!all_in(edition.discs[i].work_ids, works)) problem(element_path("discs", i, "workIds"));
    for (std::size_t i = 0; i < edition.files.size(); ++i)
        if (!all_in(edition.files[i].work_ids, works)) problem(element_path("files", i, "workIds"));

    if (edition.derived_from_id && !written.editions.contains(*edition.derived_from_id)) problem("derivedFromId");
    for (std::size_t i = 0; i < edition.audio_tracks.size(); ++i) {
        const auto& code = edition.audio_tracks[i].language_code;
        if (code && !TRY(refs.language(*code))) problem(element_path("audioTracks", i, "languageCode"));
    }
    for (std::size_t i = 0; i < edition.subtitle_tracks.size(); ++i) {
        const auto& code = edition.subtitle_tracks[i].language_code;
        if (code && !TRY(refs.language(*code))) problem(element_path("subtitleTracks", i, "languageCode"));
    }
    TRY(refs.check_tags(edition.tag_ids, issues));
    return issues;
}

Result<void> refused(std::string_view label, Result<Issues> issues) {
    if (!issues) return fail(std::move(issues).error());
    return as_record(label, validation::into_result(*issues));
}

bool repeats_a_record(const exports::LibraryData& data) {
    std::unordered_set<WorkId> works;
    for (const auto& w : data.works)
        if (!works.insert(w.id).second) return true;
    for (const auto& deleted : data.deleted_works)
        if (!works.insert(deleted.work.id).second) return true;
    std::unordered_set<EditionId> editions;
    for (const auto& e : data.editions)
        if (!editions.insert(e.id).second) return true;
    return false;
}

} // namespace

Result<void> load_into_fresh(Catalog& catalog, const exports::LibraryData& data) {
    if (repeats_a_record(data)) return load_library(catalog, data);
    auto& db = catalog.database();
    TRY(stages::load_references(catalog, data));
    // Made again once the works and editions are in, before anything reads them.
    auto plain_indexes = TRY(db::transfer_repo::plain_indexes(db));
    // Each edition's insert reads the highest position so far from this one.
    std::erase_if(plain_indexes, [](const auto& index) { return index.name == "edition_position"; });
    TRY(db::transfer_repo::drop_indexes(db, plain_indexes));
    // Made again after the last stage; a library that syncs keeps them.
    const auto triggers = TRY(db::transfer_repo::idle_change_triggers(db));
    TRY(db::transfer_repo::drop_triggers(db, triggers));
    // The values' counts too: counted once when their triggers are made again.
    TRY(db::value_counts::pause(db));

    // A work is written whole at once, its viewings naming editions written after it: the foreign
    // keys are checked at the commit, and the links themselves once the editions are in.
    TRY(db.exec("PRAGMA defer_foreign_keys = ON"));
    References refs(db);
    Written written;
    const std::int64_t now = db::now_ms();
    const auto works = stages::by_depth(data);
    std::vector<WorkId> ids;
    ids.reserve(works.size());
    // Checked again once the editions are in, normalised then (the export keeps them meanwhile).
    std::vector<const Work*> later;
    for (const Work* w : works) {
        const std::string label = stages::work_label(*w);
        Work first = stages::without_edition_links(*w);
        validation::normalize_work(first);
        TRY(refused(label, check_work(first, refs, written)));
        if (stages::names_editions_later(*w)) {
            Work whole = *w;
            validation::normalize_work(whole);
            // A work whose own viewings are refused is written as its first save writes it, and
            // refused where that save's second one refuses it.
            if (validation::into_result(validation::validate_work(whole))) first = std::move(whole);
            later.push_back(w);
        }
        TRY(db::work_repo::insert_new_work(db, first, now));
        written.add(first);
        ids.push_back(first.id);
    }
    TRY(stages::load_person_sources(db, data));

    auto order = stages::edition_order(data.editions);
    for (const auto& ordered : order.editions) {
        Edition edition = stages::as_saved(ordered);
        const std::string label = stages::edition_label(edition);
        validation::normalize_edition(edition);
        TRY(refused(label, check_edition(edition, refs, written)));
        TRY(db::edition_repo::insert_new_edition(db, edition, now));
        written.editions.insert(edition.id);
    }
    if (order.loops) return fail(stages::edition_loop());
    TRY(db::transfer_repo::make_again(db, plain_indexes));
    for (const Work* w : later) {
        Work whole = *w;
        validation::normalize_work(whole);
        TRY(refused(stages::work_label(*w), check_edition_links(db, whole)));
    }

    TRY(db::library_repo::index_new_works(db, ids));
    TRY(stages::load_last(db, data));
    TRY(db::transfer_repo::make_again(db, triggers));
    return db::value_counts::install(db);
}

} // namespace catalog_core::transfer
