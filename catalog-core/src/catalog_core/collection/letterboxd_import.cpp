// Matching a Letterboxd export's films to the catalogue, and writing what they bring.
#include "catalog_core/collection/letterboxd_import.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/collection/import_plan.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::letterboxd {

namespace {

// The name key and the year; a missing year differs from every year.
std::string film_key(const LetterboxdFilm& film) {
    // The separator keeps name and year from running together, so a name that ends in digits
    // cannot produce the key of another name with a year. A film without a year gets "-" in that
    // place.
    return fmt::format("{}\x1f{}", name_key(film.name), film.year ? std::to_string(*film.year) : "-");
}

std::string named(const LetterboxdFilm& film) {
    return film.year ? fmt::format("{} ({})", film.name, *film.year) : film.name;
}

// Only the trimmed length is tested: "2024-03-09" has ten characters and passes, while "2024" or
// "2024-03" does not. Partial dates therefore take no part in the watchlist comparisons.
bool full_date(const std::optional<std::string>& date) {
    return date && text::trim(*date).size() == 10;
}

// A full date of these viewings on or after the date, compared as text.
bool watched_since(const std::vector<Viewing>& viewings, std::string_view date) {
    // Text order equals date order for zero-padded year-month-day dates, so "2024-03-09" >=
    // "2024-03-01" holds without parsing. Undated and partly dated viewings are passed over.
    return std::any_of(viewings.begin(), viewings.end(), [&](const Viewing& v) {
        return full_date(v.watched_on) && std::string_view(text::trim(*v.watched_on)) >= date;
    });
}

Result<Viewing> new_viewing(std::optional<std::string> date, std::optional<std::string> notes,
                            std::optional<std::int32_t> rating) {
    Viewing viewing;
    viewing.id = TRY(Uuid::new_v7());
    // An empty date is stored as no date at all. The undated checks below look only at whether
    // watched_on has a value, so an empty string kept here would count as a dated viewing.
    if (date && !date->empty()) viewing.watched_on = std::move(date);
    viewing.notes = std::move(notes);
    viewing.rating = rating;
    return viewing;
}

// The name as written and the year.
std::string exact_key(const LetterboxdFilm& film) {
    return fmt::format("{}\x1f{}", film.name, film.year ? std::to_string(*film.year) : "-");
}

// The films of an export. A row's own identifier decides: films with different Letterboxd links, or
// different TMDB or IMDb ids (our own diary export writes them), are different films, even of one name
// and year. A row without any (an account export's diary names its entries, not their films) is the
// film of its name and year: the film of exactly its name first, else of its folded name; the first
// of them when the export links several.
class Films {
public:
    // Has to see the export's linked films before the first call of of(). A row without an
    // identifier would otherwise be filed under its name, and a later linked row of the same film
    // would open a second plan.
    void learn(const LetterboxdFilm& film) {
        if (!film.letterboxd) return;
        for (auto* table : {&links_, &exact_links_}) {
            auto& links = (*table)[table == &links_ ? film_key(film) : exact_key(film)];
            // A link is kept once, in the order first met, so front() is the first film of that
            // name and the size counts different films rather than rows.
            if (std::find(links.begin(), links.end(), *film.letterboxd) == links.end()) links.push_back(*film.letterboxd);
        }
    }

    // Finds or creates the film's plan. The reference points into a growing vector, so it holds
    // only until another call adds a plan; match_rows creates all plans before it keeps references
    // or addresses.
    FilmPlan& of(const LetterboxdFilm& film) {
        auto [key, link] = resolved(film);
        auto found = index_.find(key);
        if (found != index_.end()) return plans[found->second];
        // The index is taken before the push, so plans.size() is the position the new plan is
        // about to get.
        index_.emplace(std::move(key), plans.size());
        LetterboxdFilm first = film;
        // The plan takes the resolved link, so a film first met in a row without a link can still
        // bring its Letterboxd id to the work.
        first.letterboxd = std::move(link);
        plans.push_back(FilmPlan{std::nullopt, Work{}, std::move(first), {}, {}, std::nullopt, false, std::nullopt});
        return plans.back();
    }
    // Looks up without creating: a film that did not go through of() first makes index_.at throw.
    FilmPlan& at(const LetterboxdFilm& film) { return plans[index_.at(resolved(film).first)]; }

    // A row without an identifier whose name and year the export links to several films: the row goes
    // to the first, and the film is listed once.
    void note_if_unclear(const LetterboxdFilm& film, std::vector<std::string>& listed) {
        if (film.letterboxd || film.tmdb || film.imdb) return;
        const auto* links = links_of(film);
        // The exact name is looked up first, so a row whose exact spelling has one link is clear
        // even when its folded name has several.
        if (!links || links->size() < 2) return;
        if (noted_.insert(film_key(film)).second) listed.push_back(named(film));
    }

    std::vector<FilmPlan> plans;

private:
    using Links = std::unordered_map<std::string, std::vector<std::string>>;

    const std::vector<std::string>* links_of(const LetterboxdFilm& film) const {
        if (auto exact = exact_links_.find(exact_key(film)); exact != exact_links_.end()) return &exact->second;
        if (auto folded = links_.find(film_key(film)); folded != links_.end()) return &folded->second;
        return nullptr;
    }

    std::pair<std::string, std::optional<std::string>> resolved(const LetterboxdFilm& film) const {
        // The prefixes keep the kinds of key apart, so a TMDB id cannot meet an equal IMDb id or
        // name. The order matters: a row with a TMDB id but no link is keyed by that id, even if
        // its name and year have a link in the tables.
        if (film.letterboxd) return {"link:" + *film.letterboxd, film.letterboxd};
        if (film.tmdb) return {"tmdb:" + *film.tmdb, std::nullopt};
        if (film.imdb) return {"imdb:" + *film.imdb, std::nullopt};
        if (const auto* links = links_of(film)) return {"link:" + links->front(), links->front()};
        return {"name:" + film_key(film), std::nullopt};
    }

    Links links_;       // by folded name and year, in export order
    Links exact_links_; // by name as written and year
    std::unordered_set<std::string> noted_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace

Result<MatchedExport> match_rows(Catalog& catalog, const LetterboxdExport& export_data, bool create_missing) {
    Films films;
    // The names and links are collected first, then the plans are made, and only then are rows
    // matched. The second pass also fixes the order of the plans: diary films first, then those
    // new in each later list.
    for (const auto& row : export_data.diary) films.learn(row.film);
    for (const auto& film : export_data.watched) films.learn(film);
    for (const auto& row : export_data.ratings) films.learn(row.film);
    for (const auto& film : export_data.likes) films.learn(film);
    for (const auto& row : export_data.watchlist) films.learn(row.film);
    for (const auto& row : export_data.diary) films.of(row.film);
    for (const auto& film : export_data.watched) films.of(film);
    for (const auto& row : export_data.ratings) films.of(row.film);
    for (const auto& film : export_data.likes) films.of(film);
    for (const auto& row : export_data.watchlist) films.of(row.film);
    for (const auto& row : export_data.undated_reviews) films.of(row.film);

    // From here the vector of plans no longer grows, so the plan addresses used as keys below stay
    // valid. A film without a candidate keeps an empty work and counts as missing.
    for (auto& plan : films.plans) {
        plan.built = TRY(row_external_ids(plan.film));
        auto candidate = TRY(sheet_import::find_candidates(catalog, plan.built));
        if (!candidate) continue;
        plan.work = TRY(db::work_repo::load_work(catalog.database(), candidate->id));
        if (!plan.work) return fail(CatalogError::not_found("work", candidate->id));
    }

    MatchedExport out;
    auto& counts = out.counts;
    if (export_data.skipped > 0) counts.skipped = export_data.skipped;
    if (export_data.unplaced_reviews > 0) counts.unplaced_reviews = export_data.unplaced_reviews;
    std::unordered_set<const FilmPlan*> in_diary;
    // Undated viewings of a work already in the library, each matching one undated row.
    std::unordered_map<const FilmPlan*, std::size_t> undated_left;
    for (const auto& row : export_data.diary) {
        films.note_if_unclear(row.film, counts.ambiguous);
        auto& plan = films.at(row.film);
        in_diary.insert(&plan);
        if (plan.work && row.date.empty()) {
            // The first undated row of a film counts the undated viewings its work holds, and each
            // such row uses one up. With one held and two rows, the first counts as already there
            // and the second becomes a new viewing.
            auto [left, first] = undated_left.try_emplace(&plan, 0);
            if (first)
                left->second = static_cast<std::size_t>(std::count_if(
                    plan.work->viewings.begin(), plan.work->viewings.end(), [](const Viewing& v) { return !v.watched_on; }));
            if (left->second > 0) {
                --left->second;
                ++counts.already;
                continue;
            }
        } else if (plan.work && std::any_of(plan.work->viewings.begin(), plan.work->viewings.end(),
                                            [&](const Viewing& v) { return v.watched_on == row.date; })) {
            // The date alone decides here; a different review or rating on the same day does not
            // make a second viewing or change the held one.
            ++counts.already;
            continue;
        }
        plan.viewings.push_back(TRY(new_viewing(row.date, row.review, row.rating)));
    }
    for (const auto& film : export_data.watched) {
        auto& plan = films.at(film);
        // The watched list only says that a film was seen, so a diary row already covers it. The
        // next check does the same for a film listed twice, and any viewing the work holds is
        // enough after that.
        if (in_diary.contains(&plan)) continue;
        if (std::any_of(plan.viewings.begin(), plan.viewings.end(), [](const Viewing& v) { return !v.watched_on; }))
            continue;
        if (plan.work && !plan.work->viewings.empty()) {
            ++counts.already;
            continue;
        }
        plan.viewings.push_back(TRY(new_viewing(std::nullopt, std::nullopt, std::nullopt)));
    }
    // A review without a watched date goes on the film's undated viewing: the one planned for a
    // watched film, else a bare one the work holds, else a new one beside its dated viewings. One the
    // work holds already counts so.
    const auto bare = [](const Viewing& v) { return !v.watched_on && !v.notes && !v.rating; };
    for (const auto& row : export_data.undated_reviews) {
        auto& plan = films.at(row.film);
        // Filling the planned viewing keeps a watched film with one review at one viewing instead
        // of two. Once it has notes it is no longer bare, so a second review looks further.
        if (auto planned = std::find_if(plan.viewings.begin(), plan.viewings.end(), bare); planned != plan.viewings.end()) {
            planned->notes = row.review;
            planned->rating = row.rating;
            continue;
        }
        if (!plan.work) {
            plan.viewings.push_back(TRY(new_viewing(std::nullopt, row.review, row.rating)));
            continue;
        }
        const auto& held = plan.work->viewings;
        // Comparing the text lets a repeated import recognise the review it wrote before and add
        // nothing.
        if (std::any_of(held.begin(), held.end(), [&](const Viewing& v) { return !v.watched_on && v.notes == row.review; })) {
            ++counts.already;
            continue;
        }
        // A bare viewing can take one review only. If the work holds one and the export has two
        // undated reviews, the first claims it through plan.reviewed and the second gets a new
        // viewing.
        auto free = std::find_if(held.begin(), held.end(), [&](const Viewing& v) {
            return bare(v) && std::none_of(plan.reviewed.begin(), plan.reviewed.end(),
                                           [&](const Viewing& r) { return r.id == v.id; });
        });
        if (free == held.end()) {
            plan.viewings.push_back(TRY(new_viewing(std::nullopt, row.review, row.rating)));
            continue;
        }
        // The copy keeps the viewing's id, by which updated_work finds the held one again; the
        // loaded work itself stays unchanged here.
        Viewing reviewed = *free;
        reviewed.notes = row.review;
        reviewed.rating = row.rating;
        plan.reviewed.push_back(std::move(reviewed));
    }
    for (const auto& row : export_data.ratings) {
        auto& plan = films.at(row.film);
        // A rating the work already has is kept. Where several rows rate the same film, the last
        // one stands.
        if (plan.work && plan.work->personal_rating) continue;
        plan.rating = row.rating;
    }
    for (const auto& film : export_data.likes) {
        auto& plan = films.at(film);
        plan.like = !plan.work || !plan.work->liked;
    }
    for (const auto& row : export_data.watchlist) {
        auto& plan = films.at(row.film);
        if (plan.work && plan.work->watchlist) continue;
        // A film seen on or after the day it was listed is no longer waiting to be watched: listed
        // 2024-03-01 and seen 2024-03-09 gives no entry. The next line applies the same rule to
        // the viewings this import adds.
        if (plan.work && watched_since(plan.work->viewings, row.date)) continue;
        if (watched_since(plan.viewings, row.date)) continue;
        plan.watchlist = row.date;
    }

    for (auto& plan : films.plans) {
        if (!plan.work) {
            ++counts.missing;
            // The list of names stops at the limit, while counts.missing goes on counting.
            if (counts.missing_films.size() < kListedMissingFilms) {
                counts.missing_films.push_back(named(plan.film));
            }
            // The viewings are counted as missing before they are cleared, and the emptied plan
            // then adds nothing to the counts below and is dropped. The reviewed list needs no
            // clearing, since it is filled only for a film with a work.
            if (!create_missing) {
                counts.missing_viewings += static_cast<std::uint32_t>(plan.viewings.size());
                plan.viewings.clear();
                plan.rating.reset();
                plan.like = false;
                plan.watchlist.reset();
            }
        } else {
            ++counts.found;
        }
        for (const auto& v : plan.viewings) ++(v.watched_on ? counts.viewings : counts.undated);
        if (plan.rating) ++counts.ratings;
        if (plan.like) ++counts.likes;
        if (plan.watchlist) ++counts.watchlist;
        if (!plan.reviewed.empty())
            counts.reviewed_viewings = counts.reviewed_viewings.value_or(0) + static_cast<std::uint32_t>(plan.reviewed.size());
        // Plans that change nothing are left out, so the run does not save those works again. The
        // counting above has to come first because the plan is moved away here.
        if (!plan.viewings.empty() || !plan.reviewed.empty() || plan.rating || plan.like || plan.watchlist)
            out.plans.push_back(std::move(plan));
    }
    return out;
}

} // namespace catalog_core::letterboxd

namespace catalog_core::collection_import {

namespace {

// The rating of the latest rated viewing: dated after undated, equal dates by list order.
std::optional<std::int32_t> latest_rating(const std::vector<Viewing>& viewings) {
    const Viewing* latest = nullptr;
    for (const auto& v : viewings) {
        if (!v.rating) continue;
        // An undated rating gives way to any later rated one, a dated one only to an equal or
        // later date. For 2024-01-05 rated 6, an undated 9 and 2024-01-05 rated 8, the result is
        // 8.
        if (!latest || !latest->watched_on || (v.watched_on && *v.watched_on >= *latest->watched_on)) latest = &v;
    }
    return latest ? latest->rating : std::nullopt;
}

// Consumes the plan's work, so the caller must note beforehand whether one existed. Only a new
// work is marked as outside the collection; an existing one keeps its flag.
Result<Work> updated_work(letterboxd::FilmPlan& plan) {
    Work work = plan.work ? std::move(*plan.work) : std::move(plan.built);
    if (!plan.work) work.outside_collection = true;
    // A Letterboxd id the work already carries is kept, even if the export's link differs.
    if (plan.film.letterboxd && std::none_of(work.external_ids.begin(), work.external_ids.end(),
                                             [](const ExternalId& id) { return id.provider == "letterboxd"; }))
        work.external_ids.push_back(ExternalId{"letterboxd", *plan.film.letterboxd, std::nullopt});
    // The export's own film rating comes first. Without one, a work still unrated takes the latest
    // rating among the viewings this import writes, not among those it held before.
    if (plan.rating) work.personal_rating = plan.rating;
    else if (!work.personal_rating) {
        std::vector<Viewing> rated = plan.reviewed;
        rated.insert(rated.end(), plan.viewings.begin(), plan.viewings.end());
        work.personal_rating = latest_rating(rated);
    }
    if (plan.like) work.liked = true;
    if (plan.watchlist) work.watchlist = WatchlistEntry{*plan.watchlist, std::nullopt, 0};
    if (work.watchlist) {
        const auto& added = work.watchlist->added_on;
        // This also clears an entry the work held before the import, which match_rows does not
        // check against the new viewings.
        if (std::any_of(plan.viewings.begin(), plan.viewings.end(), [&](const Viewing& v) {
                return v.watched_on && text::trim(*v.watched_on).size() == 10 &&
                       std::string_view(text::trim(*v.watched_on)) >= std::string_view(added);
            }))
            work.watchlist.reset();
    }
    for (const auto& reviewed : plan.reviewed) {
        // The work may have been reloaded since matching, so the viewing is searched again by id
        // and must still be bare to be filled.
        auto held = std::find_if(work.viewings.begin(), work.viewings.end(), [&](const Viewing& v) { return v.id == reviewed.id; });
        // Taken since by a film before this one: the review is kept on a viewing of its own.
        if (held == work.viewings.end() || held->notes || held->rating || held->watched_on) {
            Viewing own = reviewed;
            // The old id may still belong to the held viewing, so the separate one needs its own.
            own.id = TRY(Uuid::new_v7());
            work.viewings.push_back(std::move(own));
        } else {
            held->notes = reviewed.notes;
            held->rating = reviewed.rating;
        }
    }
    work.viewings.insert(work.viewings.end(), plan.viewings.begin(), plan.viewings.end());
    return work;
}

} // namespace

Result<LetterboxdPreview> letterboxd_preview(Catalog& catalog, const letterboxd::LetterboxdExport& export_data,
                                             const LetterboxdSettings& settings) {
    // Nothing is saved here: the counts come straight from matching, and the plans are discarded.
    auto matched = TRY(letterboxd::match_rows(catalog, export_data, settings.create_missing));
    return std::move(matched.counts);
}

Result<LetterboxdReport> letterboxd_run(Catalog& catalog, const letterboxd::LetterboxdExport& export_data,
                                        const LetterboxdSettings& settings) {
    auto matched = TRY(letterboxd::match_rows(catalog, export_data, settings.create_missing));
    LetterboxdReport report;
    TRY(facade::in_transaction(catalog.database(), [&]() -> Result<void> {
        for (auto& plan : matched.plans) {
            // Must be read before updated_work moves the work out of the plan.
            const bool existed = plan.work.has_value();
            // Two films of the export may match one work: each is applied to what the one before saved.
            if (existed) {
                auto fresh = TRY(db::work_repo::load_work(catalog.database(), plan.work->id));
                if (!fresh) return fail(CatalogError::not_found("work", plan.work->id));
                plan.work = std::move(*fresh);
            }
            auto saved = catalog.save_work(TRY(updated_work(plan)));
            if (!saved) {
                db::log::write(import::kLogTarget, db::log::Level::Warn, "Letterboxd import stopped",
                               {{"film", plan.film.name}, {"err", db::log::message_of(saved.error())}});
                // Returning the error from inside the lambda ends the run at this film, and the
                // transaction keeps none of the works saved before it.
                return fail(std::move(saved).error());
            }
            if (!existed) report.created.push_back(saved->value.id);
        }
        return {};
    }));
    const auto& counts = matched.counts;
    // The report gives one total where the preview separates them: 5 dated and 2 undated viewings
    // make 7.
    report.viewings = counts.viewings + counts.undated;
    report.ratings = counts.ratings;
    report.likes = counts.likes;
    report.watchlist = counts.watchlist;
    report.skipped = counts.skipped;
    report.unplaced_reviews = counts.unplaced_reviews;
    report.reviewed_viewings = counts.reviewed_viewings;
    report.ambiguous = counts.ambiguous;
    db::log::write(import::kLogTarget, db::log::Level::Info, "Letterboxd diary imported",
                   {{"viewings", std::uint64_t{report.viewings}}, {"created", std::uint64_t{report.created.size()}}});
    return report;
}

} // namespace catalog_core::collection_import
