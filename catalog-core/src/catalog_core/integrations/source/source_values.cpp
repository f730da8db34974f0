/*
 * Writes the values of a source record into works: field by field for one work, and matched by
 * number for the seasons and episodes of a series. source_links must run before apply_field, which
 * reads genre and person ids from its result and pairs people with credits by position. The two
 * fill functions only add what the local work lacks, giving it to the remote work too unless that
 * one has it already. Seasons bypass apply_field: merge_seasons weighs the work, the source and
 * the base against each other and counts what it created, updated or left in conflict.
 */
#include "catalog_core/integrations/source/source_values.hpp"

#include <algorithm>
#include <climits>
#include <map>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::source_merge {

namespace {

// Whitespace alone counts as no value, so a source text of spaces never replaces anything in the
// rules below.
bool blank(std::string_view s) { return text::trim(s).empty(); }

// The save stores an empty region as none; a title's place is found by both alike.
std::optional<std::string_view> region_of(const std::optional<std::string>& region) {
    if (!region || region->empty()) return std::nullopt;
    return std::string_view(*region);
}

bool same_place(const WorkTitle& a, const WorkTitle& b) {
    return a.language_code == b.language_code && region_of(a.region) == region_of(b.region);
}

// A choice of a title taken out, moved to the first title of the same language and region.
std::optional<TitleChoice> redirect(const TitleChoice& choice, const std::vector<WorkTitle>& taken,
                                    const std::vector<WorkTitle>& titles) {
    // The original title is no entry of the list, so that choice cannot go stale; a choice of a
    // title that was not taken out stays valid too. None comes back only when the chosen title is
    // gone and no title has its language and region.
    if (choice.is_original()) return choice;
    auto gone = std::find_if(taken.begin(), taken.end(), [&](const WorkTitle& t) { return t.id == choice.id; });
    if (gone == taken.end()) return choice;
    for (const auto& t : titles)
        if (same_place(t, *gone)) return TitleChoice::title(t.id);
    return std::nullopt;
}

// Replaces the managed titles by the record's wanted ones and leaves the others alone. The new
// titles get fresh ids, so choices that point at a removed id must be moved: if the main title was
// the removed fr-FR title, it becomes the new fr-FR title, or none when the record brings none.
Result<void> apply_titles(Work& work, const ImportedWork& record, const TitleLanguages& languages) {
    std::vector<WorkTitle> taken, kept;
    for (auto& t : work.titles) (is_managed_title(t, languages) ? taken : kept).push_back(std::move(t));
    work.titles = std::move(kept);
    for (const auto& t : record.titles) {
        if (!is_wanted_title(t, languages)) continue;
        WorkTitle title;
        title.id = TRY(Uuid::new_v7());
        title.title = t.title;
        title.kind = TitleKind::Localized;
        title.language_code = t.language;
        title.region = t.region;
        work.titles.push_back(std::move(title));
    }
    // Runs after the record's titles are in the list, since the redirect looks for its target
    // there; the removed titles are still needed to tell which language and region an old id stood
    // for.
    if (work.main_title) work.main_title = redirect(*work.main_title, taken, work.titles);
    if (work.secondary_titles && !work.secondary_titles->empty()) {
        std::vector<TitleChoice> moved;
        for (const auto& c : *work.secondary_titles)
            if (auto to = redirect(c, taken, work.titles)) moved.push_back(*to);
        // A list that loses all its choices becomes none, while a list that was already empty is
        // left as it is by the check above.
        if (moved.empty()) work.secondary_titles.reset();
        else work.secondary_titles = std::move(moved);
    }
    return {};
}

// Swaps the releases that came from the base for the record's, keeping the work's other ones. With
// [own1, base1, own2, base2] the result is [own1, the new ones, own2].
Result<void> apply_releases(Work& work, const ImportedWork& record, const ImportedWork* base) {
    auto from_base = [&](const Release& r) {
        return base && std::any_of(base->releases.begin(), base->releases.end(),
                                   [&](const ImportedRelease& b) { return releases_match(r, b); });
    };
    auto first = std::find_if(work.releases.begin(), work.releases.end(), from_base);
    // Taken before the erase but still right after it: no release ahead of the first base release
    // matches the base, so none of them is removed. Without a match, or without a base, the new
    // ones go to the front.
    const auto cut = first == work.releases.end() ? 0 : first - work.releases.begin();
    std::erase_if(work.releases, from_base);
    std::vector<Release> added;
    for (const auto& r : record.releases) {
        // A release that stayed in the work wins over the record's one of the same date and
        // country, so its kind and note survive.
        if (std::any_of(work.releases.begin(), work.releases.end(),
                        [&](const Release& w) { return releases_match(w, r); }))
            continue;
        added.push_back({TRY(Uuid::new_v7()), r.date, r.country, r.kind, r.note});
    }
    work.releases.insert(work.releases.begin() + cut, added.begin(), added.end());
    return {};
}

Result<void> apply_ids(Work& work, const ImportedWork& record) {
    const auto ids = all_ids(record);
    // A tracked provider loses its id even when the record brings none for it, which is how an id
    // gone from the source disappears here. Ids of providers that are neither tracked nor in the
    // record stay.
    std::erase_if(work.external_ids, [&](const ExternalId& e) {
        return std::find(record.tracked.begin(), record.tracked.end(), e.provider) != record.tracked.end() ||
               std::any_of(ids.begin(), ids.end(), [&](const ImportedId& i) { return i.provider == e.provider; });
    });
    for (const auto& i : ids) work.external_ids.push_back({i.provider, i.value, std::nullopt});
    return {};
}

// ---- seasons

enum class Rule : std::uint8_t { Nothing, Take, Conflict };

// Takes the source's text while the work still has the base's, and reports a conflict when both
// moved away from it. With base "Pilot": work "Pilot" and source "Start" gives Take, work "Mine"
// and source "Start" gives Conflict, work "Mine" and source "Pilot" gives Nothing. Without a base,
// any differing text that is not blank is taken.
Rule text_rule(const std::string& work, const std::string& source, bool has_base, const std::string& base) {
    if (source == work || blank(source)) return Rule::Nothing;
    if (!has_base || work == base || blank(work)) return Rule::Take;
    return source != base ? Rule::Conflict : Rule::Nothing;
}

Rule optional_text_rule(const std::optional<std::string>& work, const std::optional<std::string>& source,
                        bool has_base, const std::optional<std::string>& base) {
    if (!source || source == work || blank(*source)) return Rule::Nothing;
    // A work without a text takes the source's even when the source still equals the base, so a
    // cleared overview is filled again.
    if (!has_base || !work || (base && base == work) || blank(*work)) return Rule::Take;
    if (base && base == source) return Rule::Nothing;
    // Also reached when the base exists but has no value: the work and the source then each gained
    // a different text.
    return Rule::Conflict;
}

// The same weighing for numbers, used for runtimes as well as years. With base 2010: work 2010 and
// source 2012 gives Take, work 2011 and source 2012 gives Conflict, work 2011 and source 2010
// gives Nothing. A missing number in the work is filled from the source.
Rule year_rule(const std::optional<std::int32_t>& work, const std::optional<std::int32_t>& source, bool has_base,
               const std::optional<std::int32_t>& base) {
    if (!source || source == work) return Rule::Nothing;
    if (!has_base) return Rule::Take;
    if (!base) return work ? Rule::Conflict : Rule::Take;
    if (work && work != base) return source != base ? Rule::Conflict : Rule::Nothing;
    return Rule::Take;
}

// Applies one rule's outcome, counting a conflict; true when the value was taken.
struct Tally {
    // Refers to the merge's running total, so conflicts add up over all items, while taken belongs
    // to one season or episode. A conflict leaves the field as it was.
    std::int32_t& conflicts;
    bool taken = false;
    template <class T>
    void operator()(Rule rule, T& field, const T& value) {
        if (rule == Rule::Take) {
            field = value;
            taken = true;
        } else if (rule == Rule::Conflict) {
            ++conflicts;
        }
    }
};

// A work without a number sorts behind the numbered ones.
std::int64_t number_key(const Work& w) { return w.number.value_or(INT32_MAX); }

// The result points into the caller's list, or is null when the list or the number is missing.
template <class T>
const T* by_number(const std::vector<T>* list, std::int32_t number) {
    if (!list) return nullptr;
    for (const auto& item : *list)
        if (item.number == number) return &item;
    return nullptr;
}

} // namespace

// Finds the catalogue entry for each genre and credited person of the record, or prepares a new id
// for an unknown one. credit_people gets exactly one entry per credit, in order, which apply_field
// relies on.
Result<SourceLinks> source_links(const ImportedWork& record, Lookups& lookups) {
    SourceLinks links;
    for (const auto& g : record.genres) {
        auto found = TRY(lookups.genre(record.source, g.source_id, g.name));
        GenreLink link = found ? GenreLink{found->id, g.source_id, found->name, false}
                               : GenreLink{TRY(GenreId::generate()), g.source_id, g.name, true};
        // Two source genres can lead to the same catalogue genre; it is linked once.
        if (std::none_of(links.genres.begin(), links.genres.end(), [&](const GenreLink& l) { return l.id == link.id; }))
            links.genres.push_back(std::move(link));
    }
    std::map<std::string, CreditPerson> seen;
    for (const auto& c : record.credits) {
        // The prefixes keep a person with source id "12" apart from one without an id who is named
        // "12". Remembering people by this key gives an unknown person with several credits one
        // new id instead of one per credit.
        const std::string key = c.source_id ? "id:" + *c.source_id : "name:" + c.name;
        if (auto it = seen.find(key); it != seen.end()) {
            links.credit_people.push_back(it->second);
            continue;
        }
        auto found = TRY(lookups.person(record.source, c.source_id, c.name));
        CreditPerson person = found ? CreditPerson{found->id, found->name} : CreditPerson{TRY(PersonId::generate()), c.name};
        if (c.source_id) links.people_links.push_back({person.id, *c.source_id});
        seen.emplace(key, person);
        links.credit_people.push_back(std::move(person));
    }
    return links;
}

Result<void> apply_field(ImportField field, Work& work, const ImportedWork& record, const ImportedWork* base,
                         const TitleLanguages& languages, const SourceLinks& links, Lookups& lookups) {
    using F = ImportField;
    switch (field) {
    case F::OriginalTitle: work.original_title = record.original_title; break;
    case F::OriginalLanguages: {
        std::vector<std::string> out;
        auto known = known_language(record, lookups);
        if (known) out.push_back(*known);
        // Only the first language is the source's to replace; the later ones stay, minus a repeat
        // of the new first. [en, de] with a known fr becomes [fr, de], and [en, fr] becomes [fr].
        // With an unknown code the first is dropped and nothing takes its place.
        for (std::size_t i = 1; i < work.original_languages.size(); ++i)
            if (work.original_languages[i] != known) out.push_back(work.original_languages[i]);
        work.original_languages = std::move(out);
        break;
    }
    case F::Year: work.year = record.year; break;
    case F::RuntimeMin: work.runtime_min = record.runtime_min; break;
    case F::Releases: return apply_releases(work, record, base);
    case F::Certification:
        if (record.certification) {
            work.certification = record.certification->value;
            work.certification_country = record.certification->country;
        } else {
            work.certification.reset();
            work.certification_country.reset();
        }
        break;
    case F::Overview: work.overview = record.overview; break;
    case F::Titles: return apply_titles(work, record, languages);
    case F::GenreIds:
        work.genre_ids.clear();
        for (const auto& g : links.genres) work.genre_ids.push_back(g.id);
        break;
    case F::Countries: work.countries = record.countries; break;
    case F::Studios: work.studios = record.studios; break;
    case F::Credits:
        work.credits.clear();
        for (std::size_t i = 0; i < record.credits.size() && i < links.credit_people.size(); ++i) {
            const auto& c = record.credits[i];
            const auto& p = links.credit_people[i];
            work.credits.push_back({TRY(Uuid::new_v7()), p.id, p.name, c.role, c.character});
        }
        break;
    case F::TrailerUrl: work.trailer_url = record.trailer_url; break;
    // Left untouched here, because seasons are works of their own, which merge_seasons handles.
    case F::Seasons: break;
    case F::ExternalIds: return apply_ids(work, record);
    }
    return {};
}

Result<bool> fill_titles(Work& local, Work& remote, const std::vector<const ImportedWork*>& earlier,
                         const ImportedWork& record, const TitleLanguages& languages) {
    bool added = false;
    for (const auto& t : record.titles) {
        if (std::find(languages.begin(), languages.end(), std::pair(t.language, t.region)) == languages.end()) continue;
        // A language and region that an earlier source supplied is not filled from this one, even
        // if the local work no longer has such a title.
        const bool earlier_has = std::any_of(earlier.begin(), earlier.end(), [&](const ImportedWork* e) {
            return std::any_of(e->titles.begin(), e->titles.end(), [&](const ImportedTitle& o) {
                return o.language == t.language && o.region == t.region;
            });
        });
        if (earlier_has) continue;
        auto holds = [&](const Work& w) {
            return std::any_of(w.titles.begin(), w.titles.end(), [&](const WorkTitle& o) {
                // A title without a region covers every region of its language, so a plain "fr"
                // title keeps an fr-FR one from being added.
                return o.kind == TitleKind::Localized && o.language_code == t.language &&
                       (!o.region || *o.region == t.region);
            });
        };
        if (holds(local) || blank(t.title)) continue;
        // Both works receive the title, each copy with its own id, so the addition does not show
        // up as a difference between them. The remote work is skipped when it already has one.
        for (Work* w : {&local, &remote}) {
            if (holds(*w)) continue;
            w->titles.push_back({TRY(Uuid::new_v7()), t.title, TitleKind::Localized, t.language, t.region});
            added = true;
        }
    }
    return added;
}

// The local work decides: a provider it holds is passed over, even when the remote work lacks it.
// True means that the local work gained at least one id.
bool fill_external_ids(Work& local, Work& remote, const ImportedWork& record) {
    auto holds = [](const Work& w, const std::string& provider) {
        return std::any_of(w.external_ids.begin(), w.external_ids.end(),
                           [&](const ExternalId& e) { return e.provider == provider; });
    };
    bool taken = false;
    for (const auto& i : all_ids(record)) {
        if (holds(local, i.provider)) continue;
        for (Work* w : {&local, &remote})
            if (!holds(*w, i.provider)) w->external_ids.push_back({i.provider, i.value, std::nullopt});
        taken = true;
    }
    return taken;
}

// Children must list a season before its episodes: an episode is put only under a season already
// seen, and is otherwise left out of the groups.
std::vector<SeasonInput> season_groups(const std::vector<Work>& children) {
    std::vector<SeasonInput> groups;
    for (const auto& child : children) {
        if (child.kind == WorkKind::Season) {
            groups.push_back({child, {}});
            continue;
        }
        if (!child.parent_id) continue;
        for (auto& g : groups)
            if (g.season.id == *child.parent_id) {
                g.episodes.push_back(child);
                break;
            }
    }
    return groups;
}

// Reads the first four characters as a year, with an optional sign: "2011-04-17" gives 2011,
// "-044" gives -44, and "201x" or a shorter text gives none. What follows the fourth character is
// not checked.
std::optional<std::int32_t> air_date_year(const std::optional<std::string>& date) {
    if (!date || date->size() < 4) return std::nullopt;
    const std::string_view head(date->data(), 4);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool signed_ = head[0] == '+' || head[0] == '-';
    if (!signed_ && !digit(head[0])) return std::nullopt;
    std::int32_t value = 0;
    for (std::size_t i = signed_ ? 1 : 0; i < 4; ++i) {
        if (!digit(head[i])) return std::nullopt;
        value = value * 10 + (head[i] - '0');
    }
    return head[0] == '-' ? -value : value;
}

// Matches seasons, and episodes within them, by number. Those the source does not list stay in the
// result unchanged; nothing is deleted. Conflicts count per field, but updated rises once per
// season or episode, however many of its fields were taken.
Result<SeasonMerge> merge_seasons(const std::vector<Work>& children, const WorkId& series_id,
                                  const std::vector<ImportedSeason>* base_seasons,
                                  const std::vector<ImportedSeason>& seasons) {
    SeasonMerge out;
    out.seasons = season_groups(children);
    auto& groups = out.seasons;
    for (const auto& s : seasons) {
        const ImportedSeason* bs = by_number(base_seasons, s.number);
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const SeasonInput& x) { return x.season.number == s.number; });
        // The group is addressed by index from here on, since adding a season below may move the
        // vector's storage and invalidate the iterator.
        std::size_t gi = static_cast<std::size_t>(g - groups.begin());
        if (g != groups.end()) {
            Tally tally{out.conflicts};
            Work& season = g->season;
            tally(text_rule(season.original_title, s.title, bs, bs ? bs->title : std::string()), season.original_title,
                  s.title);
            tally(year_rule(season.year, air_date_year(s.air_date), bs, bs ? air_date_year(bs->air_date) : std::nullopt),
                  season.year, air_date_year(s.air_date));
            tally(optional_text_rule(season.overview, s.overview, bs, bs ? bs->overview : std::nullopt),
                  season.overview, s.overview);
            if (tally.taken) ++out.updated;
        } else {
            Work season = TRY(Work::with_title(s.title));
            season.kind = WorkKind::Season;
            season.parent_id = series_id;
            season.number = s.number;
            season.year = air_date_year(s.air_date);
            season.overview = s.overview;
            groups.push_back({std::move(season), {}});
            gi = groups.size() - 1;
            ++out.created;
        }
        for (const auto& e : s.episodes) {
            // An episode has a base only through its season's base; without one, the source's
            // values replace differing ones without a conflict.
            const ImportedEpisode* be = bs ? by_number(&bs->episodes, e.number) : nullptr;
            auto& episodes = groups[gi].episodes;
            auto ge = std::find_if(episodes.begin(), episodes.end(), [&](const Work& w) { return w.number == e.number; });
            if (ge != episodes.end()) {
                Tally tally{out.conflicts};
                tally(text_rule(ge->original_title, e.title, be, be ? be->title : std::string()), ge->original_title,
                      e.title);
                tally(optional_text_rule(ge->overview, e.overview, be, be ? be->overview : std::nullopt), ge->overview,
                      e.overview);
                tally(optional_text_rule(ge->air_date, e.air_date, be, be ? be->air_date : std::nullopt), ge->air_date,
                      e.air_date);
                tally(year_rule(ge->runtime_min, e.runtime_min, be, be ? be->runtime_min : std::nullopt),
                      ge->runtime_min, e.runtime_min);
                if (tally.taken) ++out.updated;
            } else {
                Work episode = TRY(Work::with_title(e.title));
                episode.kind = WorkKind::Episode;
                // Taken from the group, so that episodes of a season created just above get its
                // new id as their parent.
                episode.parent_id = groups[gi].season.id;
                episode.number = e.number;
                episode.overview = e.overview;
                episode.air_date = e.air_date;
                episode.runtime_min = e.runtime_min;
                episodes.push_back(std::move(episode));
                ++out.created;
            }
        }
        std::stable_sort(groups[gi].episodes.begin(), groups[gi].episodes.end(),
                         [](const Work& a, const Work& b) { return number_key(a) < number_key(b); });
    }
    // Sorted only after the loop, while no index into the groups is in use. The sort is stable, so
    // seasons with equal or missing numbers keep their order.
    std::stable_sort(groups.begin(), groups.end(), [](const SeasonInput& a, const SeasonInput& b) {
        return number_key(a.season) < number_key(b.season);
    });
    return out;
}

} // namespace catalog_core::source_merge
