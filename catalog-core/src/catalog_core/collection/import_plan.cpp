// Planning a collection import: row checks, matching rows to the library, the decisions, and what
// each kept row becomes.
#include "catalog_core/collection/import_plan.hpp"

#include <algorithm>
#include <any>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/domain/validation/normalize.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/export/edition_package.hpp"
#include "catalog_core/import/dvdprofiler.hpp"
#include "catalog_core/import/letterboxd.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

// Narrows the settings to what the row builders take. The choices per row are not passed on,
// because the planner applies them itself.
ImportSettings SheetImportSettings::row_settings() const {
    ImportSettings out;
    out.sheet = sheet;
    out.columns = columns;
    out.date_order = date_order;
    out.currency = currency;
    out.medium = medium;
    out.ownership = ownership;
    out.title_language = title_language;
    for (const auto& [name, code] : countries) out.countries.emplace(name, code);
    return out;
}

} // namespace catalog_core

namespace catalog_core::sheet_import {

namespace {

// The key of a work taken without a parent, equal to what work_key gives for a RowWork that has
// none.
std::string own_key(const Work& work) { return import_work_key(work, std::nullopt); }

Candidate candidate_of(const db::WorkCandidate& c) { return Candidate{c.original_title, c.id, c.year}; }

// Providers whose identifier names one film: a work holding another value of one of them is another
// film, whatever its title and year.
constexpr std::string_view kFilmProviders[] = {"letterboxd", "tmdb", "imdb"};

// A Letterboxd film is named by its page's slug or by a short link, and a film has one of each: only
// two of one kind tell films apart. The kind leads the text.
std::string film_id_text(const ExternalId& id) {
    // The other providers have a single kind of value, so they share one lead character and any
    // two of their values can be compared.
    if (id.provider != "letterboxd") return "-" + id.value;
    // A value that link_key cannot read is used as it stands and then counts as a page slug,
    // unless it begins with the short-link host.
    auto key = letterboxd::link_key(id.value).value_or(id.value);
    const bool short_link = key.starts_with(fmt::format("{}/", letterboxd::kShortLinkHost));
    return (short_link ? "s" : "p") + key;
}

// Lets find_candidates skip loading the identifiers of every namesake when known_apart could only
// answer false.
bool holds_film_id(const Work& work) {
    return std::any_of(work.external_ids.begin(), work.external_ids.end(), [](const ExternalId& id) {
        return std::find(std::begin(kFilmProviders), std::end(kFilmProviders), id.provider) != std::end(kFilmProviders);
    });
}

// Whether some provider has values of one kind on both sides and none in common.
bool known_apart(const Work& work, const std::vector<ExternalId>& other) {
    // With tmdb "603" on one side and "604" on the other the texts are "-603" and "-604": same
    // kind, none shared, so the works are apart. A Letterboxd slug against a short link gives "p…"
    // and "s…", which are different kinds and prove nothing.
    for (auto provider : kFilmProviders) {
        std::vector<std::string> theirs;
        for (const auto& id : other)
            if (id.provider == provider) theirs.push_back(film_id_text(id));
        // A provider that only one side knows says nothing about whether the films differ.
        if (theirs.empty()) continue;
        for (const auto& id : work.external_ids) {
            if (id.provider != provider) continue;
            const auto mine = film_id_text(id);
            const bool same_kind = std::any_of(theirs.begin(), theirs.end(), [&](const auto& t) { return t[0] == mine[0]; });
            // Looks through all of the work's values of this kind, not just the current one, so a
            // work holding two values of which one matches is not taken for another film.
            const bool shared = std::any_of(work.external_ids.begin(), work.external_ids.end(), [&](const ExternalId& m) {
                if (m.provider != provider) return false;
                const auto text = film_id_text(m);
                return text[0] == mine[0] && std::find(theirs.begin(), theirs.end(), text) != theirs.end();
            });
            if (same_kind && !shared) return true;
        }
    }
    return false;
}

// Blanks at the ends and the case of ASCII letters do not count: " final cut" equals "Final Cut".
bool same_cut_name(std::string_view a, std::string_view b) {
    return values::equals_ascii_nocase(text::trim(a), text::trim(b));
}

// Moves the row apart, and leaves out row.invalid, which problems_of has to collect beforehand.
// Children and artworks are not filled in here.
import_rows::PlannedRow planned_row(ImportRow row) {
    import_rows::PlannedRow out;
    out.edition = std::move(row.edition);
    out.edition_tags = std::move(row.tags);
    out.row = row.row;
    out.source_id = std::move(row.cover_id);
    for (auto& w : row.works) {
        RowWork rw;
        rw.work = std::move(w.work);
        rw.parent = std::move(w.series);
        rw.tags = std::move(w.tags);
        rw.category_path = std::move(w.category);
        rw.genre_names = std::move(w.genres);
        // These are used later as zero-based indexes into the edition's discs.
        for (auto d : w.discs) rw.disc_positions.push_back(static_cast<std::uint32_t>(d));
        out.works.push_back(std::move(rw));
    }
    return out;
}

// Empties the texts of row.invalid but leaves the rest of the row intact, so planned_row can still
// take it afterwards.
std::vector<CellProblem> problems_of(ImportRow& row) {
    std::vector<CellProblem> problems;
    for (auto& v : row.invalid) problems.push_back(CellProblem{v.row, std::move(v.column), std::move(v.value)});
    return problems;
}

// The row builders' rows as planned rows, each handed on as soon as it is built.
rows::RowTaker planned_rows(const RowTaker& take) {
    // Holds take by reference, so the returned function must not outlive it. Both callers use it
    // up within one call.
    return [&take](ImportRow row) -> Result<void> {
        // A statement of its own, because the order in which call arguments are evaluated is not
        // fixed: the row could otherwise be moved away before its problems are read.
        auto problems = problems_of(row);
        return take(planned_row(std::move(row)), std::move(problems));
    };
}

// What a planned new work takes from a later row of the same work.
void merge_into_planned(RowWork& into, const RowWork& from) {
    // The merging rule is ImportWork::absorb, so both sides are put into that form first. The
    // parent goes in but is not copied back, and the planned work keeps its own artworks, children
    // and disc positions.
    ImportWork self{into.work, into.parent, into.genre_names, into.tags, into.category_path, {}};
    ImportWork other{from.work, from.parent, from.genre_names, from.tags, from.category_path, {}};
    self.absorb(other);
    into.work = std::move(self.work);
    into.genre_names = std::move(self.genres);
    into.tags = std::move(self.tags);
    into.category_path = std::move(self.category);
}

// Gathers the paths of the errors in the works, their parents and the edition. An empty list means
// the row may be planned.
std::vector<std::string> invalid_fields(const import_rows::PlannedRow& row) {
    std::vector<std::string> paths;
    auto add = [&](const Issues& issues) {
        auto more = import::error_paths(issues);
        paths.insert(paths.end(), more.begin(), more.end());
    };
    for (const auto& rw : row.works) {
        add(validation::validate_work(rw.work));
        if (rw.parent) add(validation::validate_work(*rw.parent));
    }
    add(validation::validate_edition(row.edition));
    return paths;
}

// What the planner keeps: the whole plan for a run, or only its report for a preview, which then
// holds no work or edition of the input beyond the row it plans.
enum class Keep : std::uint8_t { plan, report };

// Turns rows into a plan without writing to the library. plan_row is called once per row, and
// finish once at the end, since it moves the plan out. State carried between rows makes later rows
// see earlier ones: two rows naming the same new work lead to one planned work. Either value of
// Keep runs the same matching and decisions, so a preview reports what a run would do.
class Planner {
public:
    Planner(Catalog& catalog, const SheetImportSettings& settings, Keep keep = Keep::plan)
        : catalog_(catalog), db_(catalog.database()), keep_(keep) {
        // When a row number occurs twice among the choices, the later one wins.
        for (const auto& choice : settings.choices) choices_[choice.row] = choice.action;
    }

    Result<void> plan_row(import_rows::PlannedRow row, std::vector<CellProblem> problems);
    Result<ImportPlan> finish();
    ImportPlan plan;

private:
    Result<std::optional<Candidate>> match(const RowWork& rw);
    Result<std::optional<Candidate>> series_match(const Work& parent);
    Result<WorkId> plan_children(RowWork rw, std::uint32_t row, bool forced);
    Result<void> rewrite_edition(import_rows::PlannedRow& row, const std::vector<WorkId>& resolved);
    Result<CutId> existing_cut(const WorkId& work_id, const Cut& cut);
    // A planned new work; none for one of the library, and for every work of a report-only plan.
    RowWork* planned(const WorkId& id) {
        auto found = planned_index_.find(id);
        return found == planned_index_.end() || keep_ == Keep::report ? nullptr : &plan.works[found->second].row_work;
    }

    Catalog& catalog_;
    db::Database& db_;
    Keep keep_;
    // Counts new series and films but not seasons: a new series with three new seasons counts as
    // one.
    std::uint32_t new_works_not_seasons_ = 0;
    std::unordered_map<std::uint32_t, DuplicateAction> choices_;
    // Answers by work key. An empty answer is stored too, so a work the library lacks is looked up
    // only once.
    std::unordered_map<std::string, std::optional<Candidate>> matches_;
    // Work key to the id of the work planned for it; keys of forced works begin with "new:".
    std::unordered_map<std::string, WorkId> new_works_;
    // Position of each new work in plan.works. In a report-only plan the positions are all 0 and
    // only the presence of an id means anything.
    std::unordered_map<WorkId, std::size_t> planned_index_;
    // Library works that rows are added to, each listed once with the help of the set below;
    // finish reports how many there are.
    std::vector<WorkId> completed_;
    std::unordered_set<WorkId> completed_set_;
    // Held back until finish, when it is settled which works the plan really creates.
    std::vector<Artwork> work_artworks_;
};

// Finds the library's series for a season's parent. Many rows may share one series, so the answer
// is kept in matches_. A failure is returned before it could be stored.
Result<std::optional<Candidate>> Planner::series_match(const Work& parent) {
    auto key = own_key(parent);
    if (auto found = matches_.find(key); found != matches_.end()) return found->second;
    auto answer = TRY(match_existing(catalog_, parent));
    matches_.emplace(std::move(key), answer);
    return answer;
}

// A work without a parent is looked up by identifiers and titles. A season is found through its
// series and number: if the series is unknown or the number missing, there is no candidate, even
// if some season has the same title.
Result<std::optional<Candidate>> Planner::match(const RowWork& rw) {
    auto key = work_key(rw);
    if (auto found = matches_.find(key); found != matches_.end()) return found->second;
    std::optional<Candidate> answer;
    if (!rw.parent) {
        answer = TRY(find_candidates(catalog_, rw.work));
    } else if (auto series = TRY(series_match(*rw.parent)); series && rw.work.number) {
        if (auto season = TRY(db::duplicate_repo::candidate_work(db_, series->id, *rw.work.number)))
            answer = candidate_of(*season);
    }
    matches_.emplace(std::move(key), answer);
    return answer;
}

// Returns the id of the new work for this key, planning it at the first call and merging into it
// at later ones. A missing parent is planned through a call to itself before the child is
// appended, so in plan.works a new series stands ahead of its seasons.
Result<WorkId> Planner::plan_children(RowWork rw, std::uint32_t row, bool forced) {
    // The prefix keeps forced works apart from ordinary ones: a film planned under "new:" plus its
    // key is not merged with one planned under the bare key, while two forced rows of that film
    // still share one.
    auto key = forced ? "new:" + work_key(rw) : work_key(rw);
    if (auto found = new_works_.find(key); found != new_works_.end()) {
        if (auto* into = planned(found->second)) merge_into_planned(*into, rw);
        return found->second;
    }
    if (rw.parent) {
        std::optional<WorkId> parent_id;
        // A forced season does not look for the library's series, so it gets a newly planned one.
        if (!forced) {
            if (auto series = TRY(series_match(*rw.parent))) parent_id = series->id;
        }
        if (!parent_id) {
            RowWork parent;
            parent.work = *rw.parent;
            parent_id = TRY(plan_children(std::move(parent), row, forced));
        }
        rw.work.parent_id = parent_id;
    }
    // Read now, because rw is moved into the plan below.
    WorkId id = rw.work.id;
    new_works_.emplace(std::move(key), id);
    new_works_not_seasons_ += rw.work.kind != WorkKind::Season ? 1 : 0;
    if (keep_ == Keep::report) {
        planned_index_.emplace(id, 0);
        return id;
    }
    planned_index_.emplace(id, plan.works.size());
    plan.works.push_back(PlannedNewWork{std::move(rw), row});
    return id;
}

// Finds the cut of a library work that stands for a row's cut, or notes that it is to be added.
// Cuts noted earlier are searched first, since the library does not hold them yet: if two rows
// bring "Final Cut" to a work lacking it, the first adds it under its own id and the second is
// given that id.
Result<CutId> Planner::existing_cut(const WorkId& work_id, const Cut& cut) {
    for (const auto& done : plan.cut_completions) {
        if (done.work_id == work_id && same_cut_name(done.cut.name, cut.name)) return done.cut.id;
    }
    auto work = TRY(db::work_repo::load_work(db_, work_id));
    if (!work) return fail(CatalogError::not_found("work", work_id));
    for (const auto& own : work->cuts) {
        if (same_cut_name(own.name, cut.name)) return own.id;
    }
    plan.cut_completions.push_back(CutCompletion{work_id, cut});
    return cut.id;
}

// Translates ids in order, dropping those without an entry and repeats of a result. With a→x and
// b→x, the list a, b, c becomes just x.
template <class Id>
std::vector<Id> mapped_unique(const std::vector<Id>& ids, const std::unordered_map<Id, Id>& map) {
    std::vector<Id> out;
    for (const auto& id : ids) {
        auto found = map.find(id);
        if (found == map.end()) continue;
        if (std::find(out.begin(), out.end(), found->second) == out.end()) out.push_back(found->second);
    }
    return out;
}

// Points the edition at the works and cuts that the plan or the library holds, in place of the ids
// the row came with. resolved runs parallel to row.works. Only at the end is the finished edition
// moved into the plan.
Result<void> Planner::rewrite_edition(import_rows::PlannedRow& row, const std::vector<WorkId>& resolved) {
    Edition& edition = row.edition;
    // Item and work belong together by position: item 0 takes the id decided for work 0.
    for (std::size_t i = 0; i < edition.items.size() && i < resolved.size(); ++i) edition.items[i].work_id = resolved[i];

    std::unordered_map<WorkId, WorkId> works;
    for (std::size_t i = 0; i < row.works.size() && i < resolved.size(); ++i) {
        const auto& rw = row.works[i];
        works[rw.work.id] = resolved[i];
        // Children come into the plan only with a work planned under its own id. Otherwise they
        // get no entry, and mapped_unique removes them from the discs and files.
        if (resolved[i] == rw.work.id) {
            for (const auto& child : rw.children) works[child.id] = child.id;
        }
    }

    // Only cuts that an item, disc or file refers to are carried over, so an unused cut of the row
    // is not added to another work.
    std::unordered_set<CutId> referenced;
    for (const auto& item : edition.items)
        if (item.cut_id) referenced.insert(*item.cut_id);
    for (const auto& disc : edition.discs) referenced.insert(disc.cut_ids.begin(), disc.cut_ids.end());
    for (const auto& file : edition.files)
        if (file.cut_id) referenced.insert(*file.cut_id);

    std::unordered_map<CutId, CutId> cuts;
    for (std::size_t i = 0; i < row.works.size() && i < resolved.size(); ++i) {
        const auto& rw = row.works[i];
        // This work is planned as it stands, with its own cuts, so their ids need no translation.
        if (resolved[i] == rw.work.id) continue;
        for (const auto& cut : rw.work.cuts) {
            if (!referenced.contains(cut.id)) continue;
            CutId found = cut.id;
            // An id outside planned_index_ belongs to the library, whose cuts are looked up or
            // completed. Otherwise an earlier row or work planned it, and the cut is matched or
            // appended there. A report-only plan has no such work to change and keeps the id.
            if (!planned_index_.contains(resolved[i])) {
                found = TRY(existing_cut(resolved[i], cut));
            } else if (auto* target = planned(resolved[i])) {
                auto same = std::find_if(target->work.cuts.begin(), target->work.cuts.end(),
                                         [&](const Cut& c) { return same_cut_name(c.name, cut.name); });
                if (same != target->work.cuts.end()) found = same->id;
                else target->work.cuts.push_back(cut);
            }
            cuts[cut.id] = found;
        }
    }
    // The preview stops only after the cut lookups, so a library work that cannot be loaded fails
    // the preview just as it fails the run.
    if (keep_ == Keep::report) {
        ++plan.report.editions;
        return {};
    }
    auto map_cut = [&](const CutId& id) {
        auto found = cuts.find(id);
        return found == cuts.end() ? id : found->second;
    };

    for (auto& disc : edition.discs) {
        disc.work_ids = mapped_unique(disc.work_ids, works);
        for (auto& id : disc.cut_ids) id = map_cut(id);
    }
    for (auto& file : edition.files) {
        file.work_ids = mapped_unique(file.work_ids, works);
        if (file.cut_id) file.cut_id = map_cut(*file.cut_id);
    }
    for (auto& item : edition.items)
        if (item.cut_id) item.cut_id = map_cut(*item.cut_id);

    // The edition's artworks can go in at once, since the edition is certain to be planned; those
    // of the works wait for finish.
    plan.artworks.insert(plan.artworks.end(), row.edition_artworks.begin(), row.edition_artworks.end());
    for (const auto& rw : row.works) work_artworks_.insert(work_artworks_.end(), rw.artworks.begin(), rw.artworks.end());

    // Must follow the mapping above: these ids are already resolved, and mapped_unique would drop
    // a library id because the map has entries for the row's own ids only.
    for (std::size_t i = 0; i < row.works.size() && i < resolved.size(); ++i) {
        for (auto position : row.works[i].disc_positions) {
            // A position past the last disc is ignored: with two discs, 0 and 1 count and 2 does
            // not.
            if (position >= edition.discs.size()) continue;
            auto& ids = edition.discs[position].work_ids;
            if (std::find(ids.begin(), ids.end(), resolved[i]) == ids.end()) ids.push_back(resolved[i]);
        }
    }
    plan.editions.push_back(PlannedEdition{std::move(edition), std::move(row.edition_tags), std::move(row.source_id)});
    ++plan.report.editions;
    return {};
}

// Takes one row through normalising, the checks, the matching, the decision about duplicates and
// the planning. A row that cannot be used is listed in the report and returns success, so the
// import goes on; only a real failure, such as a database error, ends it.
Result<void> Planner::plan_row(import_rows::PlannedRow row, std::vector<CellProblem> problems) {
    auto& report = plan.report;
    // Added before any early return, so a skipped row still has its cell problems reported.
    report.problems.insert(report.problems.end(), problems.begin(), problems.end());

    // Comes before the checks and the work keys, so both work on the same form of the values that
    // is planned.
    validation::normalize_edition(row.edition);
    for (auto& rw : row.works) {
        validation::normalize_work(rw.work);
        if (rw.parent) validation::normalize_work(*rw.parent);
    }

    // A row without works counts as untitled, and one untitled work or parent is enough to skip
    // the whole row. Past this point row.works.front() is valid.
    bool no_title = row.works.empty();
    for (const auto& rw : row.works)
        no_title = no_title || rw.work.original_title.empty() || (rw.parent && rw.parent->original_title.empty());
    if (no_title) {
        report.skipped.push_back(SkippedRow{row.row, std::nullopt, RowProblem::NoTitle, {}});
        return {};
    }
    if (auto fields = invalid_fields(row); !fields.empty()) {
        report.skipped.push_back(SkippedRow{row.row, row_title(row), RowProblem::Invalid, std::move(fields)});
        return {};
    }

    // One entry per work, in the order of row.works; the code below relies on equal indexes.
    std::vector<std::optional<Candidate>> candidates;
    for (const auto& rw : row.works) candidates.push_back(TRY(match(rw)));

    // The first edition with the same code that names a work decides; editions without a work are
    // passed over.
    std::optional<WorkId> ean_work;
    if (row.edition.ean_upc) {
        auto same = TRY(db::duplicate_repo::same_ean_editions(db_, *row.edition.ean_upc, row.edition.id));
        for (const auto& e : same) {
            if (e.work_id) {
                ean_work = e.work_id;
                break;
            }
        }
    }
    // candidates cannot be empty here, so front() below holds a value whenever this is true.
    bool all_found = std::all_of(candidates.begin(), candidates.end(), [](const auto& c) { return c.has_value(); });
    bool same_copy = false;
    if (all_found) {
        // Only editions of the first work are compared. Medium and label must both agree, so a DVD
        // row beside a library Blu-ray of the same film is the same work but not the same edition.
        for (const auto& e : TRY(db::duplicate_repo::editions_of_work(db_, candidates.front()->id))) {
            if (values::equals_ascii_nocase(e.medium, row.edition.medium) && labels_match(e.label, row.edition.label)) {
                same_copy = true;
                break;
            }
        }
    }
    auto first_found = std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.has_value(); });
    // One work already in the library is enough, as is an edition with the same code.
    bool duplicate = first_found != candidates.end() || ean_work;

    std::optional<DuplicateAction> action;
    if (duplicate) {
        DuplicateKind kind = ean_work || same_copy ? DuplicateKind::SameEdition : DuplicateKind::SameWork;
        WorkId designated = ean_work ? *ean_work : (*first_found)->id;
        auto chosen = choices_.find(row.row);
        // A choice made for this row comes first. Without one, the same edition is skipped and a
        // new edition of a known work is added to that work.
        action = chosen != choices_.end() ? chosen->second
                                          : (kind == DuplicateKind::SameEdition ? DuplicateAction::Skip
                                                                                : DuplicateAction::AddToExisting);
        auto work = TRY(db::work_repo::load_work(db_, designated));
        if (!work) return fail(CatalogError::not_found("work", designated));
        std::string work_title = work->original_title;
        if (work->parent_id) {
            auto parent = TRY(db::work_repo::load_work(db_, *work->parent_id));
            if (!parent) return fail(CatalogError::not_found("work", *work->parent_id));
            work_title = fmt::format("{} \u2014 {}", parent->original_title, work->original_title);
        }
        // Recorded before the skip below, so duplicates that are left out still appear in the
        // report with the action taken.
        report.duplicates.push_back(DuplicateRow{row.row, row_title(row), row.works.front().work.year, row.edition.medium,
                                                 kind, designated, std::move(work_title), work->year, *action});
        if (*action == DuplicateAction::Skip) return {};
    }

    std::vector<WorkId> resolved;
    for (std::size_t i = 0; i < row.works.size(); ++i) {
        if (action == DuplicateAction::AddToExisting && candidates[i]) {
            resolved.push_back(candidates[i]->id);
            // insert tells whether the id is new, so a work that ten rows add to counts once.
            if (completed_set_.insert(candidates[i]->id).second) completed_.push_back(candidates[i]->id);
        } else {
            // Passes a copy, because rewrite_edition still reads the ids, cuts and disc positions
            // of row.works.
            resolved.push_back(TRY(plan_children(row.works[i], row.row, duplicate)));
        }
    }
    return rewrite_edition(row, resolved);
}

Result<ImportPlan> Planner::finish() {
    std::unordered_set<Uuid> planned_ids;
    for (const auto& w : plan.works) {
        planned_ids.insert(w.row_work.work.id.uuid());
        for (const auto& child : w.row_work.children) planned_ids.insert(child.id.uuid());
    }
    // A row's work that was merged into another one keeps its old id as the artwork's owner, and
    // that id is not in the plan. Its artwork is left out rather than planned for a work that will
    // not exist.
    for (auto& artwork : work_artworks_) {
        if (artwork.owner.is_work() && planned_ids.contains(artwork.owner.id)) plan.artworks.push_back(std::move(artwork));
    }
    auto& report = plan.report;
    report.new_works = new_works_not_seasons_;
    report.completed_works = static_cast<std::uint32_t>(completed_.size());
    // Stable, so several entries for one row number keep the order in which they were found.
    std::stable_sort(report.skipped.begin(), report.skipped.end(),
                     [](const SkippedRow& a, const SkippedRow& b) { return a.row < b.row; });
    // plan is a member, which a plain return would copy, so the move has to be written out. The
    // planner must not be used afterwards.
    return std::move(plan);
}

} // namespace

std::string work_key(const RowWork& work) { return import_work_key(work.work, work.parent); }

// Two or more works with a label give the label, which names the set. Otherwise the first work
// speaks for the row, with its series in front if it has one.
std::string row_title(const import_rows::PlannedRow& row) {
    if (row.works.size() >= 2 && row.edition.label) return *row.edition.label;
    if (row.works.empty()) return {};
    const auto& first = row.works.front();
    if (first.parent) return fmt::format("{} \u2014 {}", first.parent->original_title, first.work.original_title);
    return first.work.original_title;
}

bool labels_match(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return import::texts_match(a, b);
}

// Looks for a library work in two steps, by identifier and then by title and year. An empty result
// means that no match is sure enough, not that there is no similar work.
Result<std::optional<Candidate>> find_candidates(Catalog& catalog, const Work& work) {
    auto& db = catalog.database();
    for (const auto& id : work.external_ids) {
        auto listed = TRY(db::duplicate_repo::similar_works_by(db, id.provider, id.value, work.id));
        // An identifier settles the match at once; title and year are not compared.
        if (!listed.empty()) return candidate_of(listed.front());
    }
    std::vector<std::string> keys;
    auto add_key = [&](std::string_view title) {
        auto key = sort_title(title, std::nullopt);
        // Titles that leave no key are passed over, and so is a key equal to the one just before
        // it, as when a title repeats the original one.
        if (!key.empty() && (keys.empty() || keys.back() != key)) keys.push_back(std::move(key));
    };
    add_key(work.original_title);
    for (const auto& title : work.titles) add_key(title.title);
    auto listed = TRY(db::duplicate_repo::similar_works(db, keys, work.id));
    if (holds_film_id(work)) {
        // A namesake that another identifier of a provider names is known to be another film.
        std::vector<db::WorkCandidate> kept;
        for (auto& c : listed) {
            auto ids = TRY(db::work_repo::load_external_ids(db, db::work_repo::ExternalIdOwner::Work, c.id.uuid()));
            if (!known_apart(work, ids)) kept.push_back(std::move(c));
        }
        listed = std::move(kept);
    }
    // For a film of 1984, namesakes with no year, 1984 and 2021 give the one of 1984; with no year
    // and 2021, the one without a year; with 2021 alone, nothing.
    if (work.year) {
        // An equal year is the better match; a work without a year is the fallback.
        for (const auto& c : listed)
            if (c.year == work.year) return candidate_of(c);
        for (const auto& c : listed)
            if (!c.year) return candidate_of(c);
        return std::optional<Candidate>{};
    }
    // Without a year to choose by, several namesakes are ambiguous, so only a single one is
    // accepted.
    if (listed.size() == 1) return candidate_of(listed.front());
    return std::optional<Candidate>{};
}

Result<std::optional<Candidate>> match_existing(Catalog& catalog, const Work& series) {
    auto candidate = TRY(find_candidates(catalog, series));
    if (!candidate) return candidate;
    auto work = TRY(db::work_repo::load_work(catalog.database(), candidate->id));
    if (!work) return fail(CatalogError::not_found("work", candidate->id));
    // A season must not be put under a film of the same name, so a candidate of another kind
    // counts as no match.
    if (work->kind != WorkKind::Series) return std::optional<Candidate>{};
    return candidate;
}

// Hands the rows of any of the three input kinds to take, one by one, and returns what belongs to
// the input as a whole. The first failure from take ends the reading.
Result<InputExtras> each_input_row(Catalog& catalog, const sheet::ImportInput& input, const SheetImportSettings& settings,
                                   const RowTaker& take) {
    if (const auto* packages = std::get_if<sheet::PackagesRead>(&input)) {
        const auto* files = std::any_cast<std::vector<editions::EditionFile>>(&packages->packages);
        // The pointer form of any_cast gives null for another type instead of throwing, which
        // turns unexpected content into an ordinary error.
        if (!files) return fail(CatalogError::plain(ErrorKind::UnknownImport));
        std::vector<shared_editions::SharedPackage> shared;
        for (const auto& file : *files) shared.push_back({file.data, file.header.personal});
        auto planned = TRY(shared_editions::plan_import(catalog, shared, settings.ownership));
        // Package rows have no sheet cells, so their list of problems is empty.
        for (auto& row : planned.rows) TRY(take(std::move(row), {}));
        InputExtras out;
        out.languages = std::move(planned.languages);
        out.person_source_ids = std::move(planned.person_source_ids);
        out.source_genres = std::move(planned.new_genres);
        out.passed_over = planned.repeated;
        return out;
    }
    if (const auto* collection = std::get_if<sheet::CollectionRead>(&input)) {
        const auto* profiles = std::any_cast<dvdprofiler::Profiles>(&collection->elements);
        if (!profiles) return fail(CatalogError::plain(ErrorKind::UnknownImport));
        auto languages = TRY(db::reference_repo::languages(catalog.database()));
        TRY(dvdprofiler::each_row(*profiles, settings.row_settings(), languages, planned_rows(take)));
        return InputExtras{};
    }
    // A table is the only kind left here; std::get would throw if the variant gained another one
    // without a branch above.
    TRY(rows::each_sheet_row(std::get<sheet::SheetTable>(input), settings.row_settings(), planned_rows(take)));
    return InputExtras{};
}

namespace {

// Planning asks the library a few questions per row; in one read transaction SQLite takes and
// drops its file locks once instead of at every question.
template <class F>
auto reading(db::Database& db, F&& body) -> decltype(body()) {
    // SQLite does not nest BEGIN, and the ROLLBACK below would undo the caller's changes, so
    // inside an open transaction the body simply runs as part of it.
    if (db.in_transaction()) return body();
    TRY(db.exec("BEGIN"));
    // Kept as a Result instead of being unwrapped, so that the transaction is closed after a
    // failure too. Planning writes nothing, so there is nothing to commit.
    auto result = body();
    (void)db.exec("ROLLBACK");
    return result;
}

Result<ImportPlan> planned_input(Planner& planner, Catalog& catalog, const sheet::ImportInput& input,
                                 const SheetImportSettings& settings) {
    std::uint32_t rows = 0;
    auto extras = TRY(each_input_row(catalog, input, settings,
                                     [&](import_rows::PlannedRow row, std::vector<CellProblem> problems) -> Result<void> {
                                         // Counted before planning, so skipped rows and duplicates
                                         // are part of the total.
                                         ++rows;
                                         return planner.plan_row(std::move(row), std::move(problems));
                                     }));
    // Ten rows handed on and two repeated packages passed over make 12. These fields are set
    // before finish, which moves the plan away.
    planner.plan.report.rows = rows + extras.passed_over;
    planner.plan.languages = std::move(extras.languages);
    planner.plan.person_source_ids = std::move(extras.person_source_ids);
    planner.plan.source_genres = std::move(extras.source_genres);
    return planner.finish();
}

} // namespace

// Plans rows that are already in memory. It opens no transaction of its own, and the total is
// known before the first row is planned.
Result<ImportPlan> plan_rows(Catalog& catalog, InputRows input, const SheetImportSettings& settings) {
    Planner planner(catalog, settings);
    planner.plan.report.rows = static_cast<std::uint32_t>(input.rows.size()) + input.passed_over;
    planner.plan.languages = std::move(input.languages);
    planner.plan.person_source_ids = std::move(input.person_source_ids);
    planner.plan.source_genres = std::move(input.source_genres);
    for (std::size_t i = 0; i < input.rows.size(); ++i) {
        // The problems may be fewer than the rows; a row beyond their end has none.
        std::vector<CellProblem> problems = i < input.problems.size() ? std::move(input.problems[i]) : std::vector<CellProblem>{};
        TRY(planner.plan_row(std::move(input.rows[i]), std::move(problems)));
    }
    return planner.finish();
}

Result<ImportPlan> plan_import(Catalog& catalog, const sheet::ImportInput& input, const SheetImportSettings& settings) {
    Planner planner(catalog, settings);
    return reading(catalog.database(), [&] { return planned_input(planner, catalog, input, settings); });
}

// Runs the same steps as plan_import but keeps no works or editions, so only the report is worth
// returning.
Result<SheetPreview> preview_import(Catalog& catalog, const sheet::ImportInput& input, const SheetImportSettings& settings) {
    Planner planner(catalog, settings, Keep::report);
    auto plan = TRY(reading(catalog.database(), [&] { return planned_input(planner, catalog, input, settings); }));
    return std::move(plan.report);
}

} // namespace catalog_core::sheet_import
