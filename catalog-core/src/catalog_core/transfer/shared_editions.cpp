/*
 * Turns packages into planned rows in two passes: the first gives each distinct edition a new id,
 * the second builds one row per package that is not a repeat. The first pass has to finish before
 * the second starts, so that a reference to an edition in another package can be mapped whichever
 * of the two comes first. One planner carries the edition, person and genre maps across all
 * packages, while the maps of works, cuts, discs and files live for a single package. Optional
 * references whose target has no new id come out unset. The functions at the end turn a category
 * into a path of names and back.
 */
#include "catalog_core/transfer/shared_editions.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::shared_editions {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using import_rows::PlannedRow;
using import_rows::PlannedWork;
namespace refs = db::reference_repo;

template <class Id>
Result<Id> fresh() {
    return Id::generate();
}

Result<Uuid> fresh_uuid() { return Uuid::new_v7(); }

template <class Id>
std::optional<Id> mapped(const std::unordered_map<Id, Id>& map, const Id& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// An unset key and a key without an entry both give no value, so a link that leaves the mapped set
// is dropped and never keeps the sender's id.
template <class Id>
std::optional<Id> mapped(const std::unordered_map<Id, Id>& map, const std::optional<Id>& key) {
    if (!key) return std::nullopt;
    return mapped(map, *key);
}

// Keeps the order of the keys and leaves out those without an entry: keys a, x, b with x unmapped
// give the new ids of a and b.
template <class Id>
std::vector<Id> mapped_all(const std::unordered_map<Id, Id>& map, const std::vector<Id>& keys) {
    std::vector<Id> out;
    for (const auto& k : keys)
        if (auto v = mapped(map, k)) out.push_back(*v);
    return out;
}

// The pointer refers into the given vector, so it is valid only while that vector is left
// unchanged.
const Work* find_work(const std::vector<Work>& works, const WorkId& id) {
    for (const auto& w : works)
        if (w.id == id) return &w;
    return nullptr;
}

// W descends from E when walking up W's parents reaches E; the walk stops at a missing parent and
// after as many steps as there are works, so a loop of parent links ends.
bool descends(const Work& w, const WorkId& e, const std::vector<Work>& works) {
    // Starting at the parent keeps a work from counting as its own descendant. For an episode and
    // its series, step 0 compares the season and step 1 the series, which matches.
    std::optional<WorkId> at = w.parent_id;
    for (std::size_t step = 0; at && step < works.size(); ++step) {
        if (*at == e) return true;
        const Work* parent = find_work(works, *at);
        if (!parent) return false;
        at = parent->parent_id;
    }
    return false;
}

// The names follow the order of the ids, and an id without a tag in the list is skipped without an
// error.
std::vector<std::string> tag_names(const std::vector<Tag>& tags, const std::vector<TagId>& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids)
        for (const auto& t : tags)
            if (t.id == id) {
                out.push_back(t.name);
                break;
            }
    return out;
}

// The copy keeps everything but its id, owner and times; the caller passes an owner that already
// carries its new id.
Result<Artwork> rehomed(const Artwork& a, ArtworkOwner owner) {
    Artwork copy = a;
    copy.id = TRY(fresh<ArtworkId>());
    copy.owner = owner;
    copy.created_at = 0;
    copy.updated_at = 0;
    return copy;
}

// Holds the state of one import. The edition map must be complete before package() runs, because
// package() and prepare() look up new edition ids in it. The other maps fill up as packages are
// planned and are keyed by the ids the packages use, or by lower-case name for genre_names.
struct Planner {
    Catalog& catalog;
    Ownership ownership;
    SharedEditionPlan plan;
    std::unordered_map<EditionId, EditionId> editions;
    std::unordered_map<PersonId, PersonId> people;
    std::unordered_map<GenreId, GenreId> genres;
    std::unordered_map<std::string, GenreId> genre_names;

    // Resolves a credit's person once per package id: first from the ids already settled, then
    // from the catalogue, and otherwise as a new person. Later credits, in this package or
    // another, then share the answer.
    Result<PersonId> person(const exports::LibraryData& data, const Credit& credit) {
        if (auto known = mapped(people, credit.person_id)) return *known;
        Pairs pairs;
        // A person missing from the package's list leaves the pairs empty, which leads to the
        // lookup by name alone below.
        for (const auto& p : data.people)
            if (p.id == credit.person_id) {
                pairs = source_id_pairs(p.tmdb_id, p.source_ids);
                break;
            }
        auto& db = catalog.database();
        std::optional<PersonRef> found;
        if (pairs.empty()) {
            found = TRY(refs::people_for_source(db, "", std::nullopt, credit.person_name));
        } else {
            // The pairs are tried in order and the first hit ends the search, so the TMDB number
            // decides before the other sources.
            for (const auto& [source, value] : pairs) {
                found = TRY(refs::people_for_source(db, source, value, credit.person_name));
                if (found) break;
            }
        }
        PersonId id;
        if (found) {
            id = found->id;
        } else {
            id = TRY(fresh<PersonId>());
            // Source ids are planned only for a person created here; one found in the catalogue
            // gets none from the package.
            for (auto& [source, value] : pairs) plan.person_source_ids.push_back({id, source, value});
        }
        // Both outcomes are remembered. Without this, a second credit of a new person would make
        // another id and plan the source ids again.
        people[credit.person_id] = id;
        return id;
    }

    // Gives no value for a genre that the package does not list, and prepare() then drops it.
    // Otherwise the order is: an id already settled, the source ids, the name in the catalogue, a
    // name met earlier in this import, and last a new genre.
    Result<std::optional<GenreId>> genre(const exports::LibraryData& data, const GenreId& g) {
        const exports::ExportedGenre* own = nullptr;
        for (const auto& e : data.genres)
            if (e.id == g) {
                own = &e;
                break;
            }
        if (!own) return std::optional<GenreId>{};
        if (auto known = mapped(genres, g)) return std::optional<GenreId>{*known};
        // Trimmed and lower-cased, so " Drama " and "drama" share one key.
        const std::string key = text::to_lower(text::trim(own->name));
        Pairs pairs = source_id_pairs(own->tmdb_id, own->source_ids);
        auto& db = catalog.database();
        std::optional<GenreId> id;
        if (pairs.empty()) {
            if (auto m = TRY(refs::genres_for_source(db, "", std::nullopt, own->name))) id = m->id;
        } else {
            for (const auto& [source, value] : pairs)
                if (auto m = TRY(refs::genres_for_source(db, source, value, own->name))) {
                    id = m->id;
                    break;
                }
        }
        if (!id) id = TRY(refs::genre_by_name(db, own->name));
        // Lets two packages that list the same unknown genre under different ids share one new
        // genre: the first plans it and the second finds its id by name.
        if (!id)
            if (auto it = genre_names.find(key); it != genre_names.end()) id = it->second;
        if (!id) {
            id = TRY(fresh<GenreId>());
            plan.new_genres.push_back({*id, std::string(text::trim(own->name)), std::move(pairs)});
        }
        genres[g] = *id;
        // emplace keeps the first id stored for a name, while the line above records the answer
        // for this package's own id.
        genre_names.emplace(key, *id);
        return id;
    }

    // Copies a work with new ids throughout. The work map must already hold every work of the
    // package, since at() throws on a missing one and a parent may stand later in the list. The
    // cut map is filled here for the items, discs and files that package() rewires afterwards.
    Result<Work> prepare(const exports::LibraryData& data, const Work& source,
                         const std::unordered_map<WorkId, WorkId>& work_map,
                         std::unordered_map<CutId, CutId>& cut_map) {
        Work w = source;
        w.id = work_map.at(source.id);
        w.parent_id = mapped(work_map, source.parent_id);
        w.created_at = 0;
        w.updated_at = 0;
        for (auto& title : w.titles) {
            // The main and secondary title choices name a title by its id, so the old id is kept
            // until each choice pointing at it has been moved to the new one.
            const Uuid old = title.id;
            title.id = TRY(fresh_uuid());
            auto rename = [&](TitleChoice& c) {
                if (c.kind == TitleChoiceKind::Title && c.id == old) c.id = title.id;
            };
            if (w.main_title) rename(*w.main_title);
            if (w.secondary_titles)
                for (auto& c : *w.secondary_titles) rename(c);
        }
        for (auto& r : w.releases) r.id = TRY(fresh_uuid());
        for (auto& c : w.cuts) {
            const CutId old = c.id;
            c.id = TRY(fresh<CutId>());
            cut_map[old] = c.id;
        }
        for (auto& credit : w.credits) {
            credit.id = TRY(fresh_uuid());
            credit.person_id = TRY(person(data, credit));
        }
        // Two genres of the package can resolve to the same genre of the catalogue; it is then
        // kept once, at its first place.
        std::vector<GenreId> resolved;
        for (const auto& g : source.genre_ids)
            if (auto id = TRY(genre(data, g)); id && std::find(resolved.begin(), resolved.end(), *id) == resolved.end())
                resolved.push_back(*id);
        w.genre_ids = std::move(resolved);
        for (auto& v : w.viewings) {
            v.id = TRY(fresh_uuid());
            // A viewing of an edition outside the import stays, but without its edition.
            v.edition_id = mapped(editions, v.edition_id);
        }
        if (w.watchlist) w.watchlist->edition_id = mapped(editions, w.watchlist->edition_id);
        // These ids belong to the sender's catalogue. package() reads the names from the source
        // work instead, so clearing the copy loses nothing.
        w.tag_ids.clear();
        w.category_id.reset();
        return w;
    }

    // Builds one row from a package that plan_import() has checked to hold exactly one edition.
    // Works come first, since they yield the maps the edition's own references need.
    Result<void> package(const SharedPackage& package, std::uint32_t number) {
        const auto& data = package.data;
        for (const auto& language : data.languages) {
            // Languages are merged by code, and the record of the first package that has the code
            // is kept.
            const bool seen = std::any_of(plan.languages.begin(), plan.languages.end(),
                                          [&](const Language& l) { return l.code == language.code; });
            if (!seen) plan.languages.push_back(language);
        }
        std::unordered_map<WorkId, WorkId> work_map;
        for (const auto& w : data.works) work_map[w.id] = TRY(fresh<WorkId>());
        std::unordered_map<CutId, CutId> cut_map;
        std::unordered_map<WorkId, Work> prepared;
        for (const auto& w : data.works) prepared[w.id] = TRY(prepare(data, w, work_map, cut_map));

        const Edition& source = data.editions.front();
        PlannedRow row;
        row.row = number;
        // A work may fill several items. Its children and artworks go only with the first of them,
        // while each item still gets the work, its tags and its category.
        std::unordered_set<WorkId> placed;
        for (const auto& item : source.items) {
            const Work* own = find_work(data.works, item.work_id);
            // Refusing here also covers the lookup of item.work_id further down, where at() would
            // throw.
            if (!own)
                return tl::unexpected(CatalogError::with_text(
                    ErrorKind::InvalidExport,
                    fmt::format("edition {}: unknown work {}", source.id.to_string(), item.work_id.to_string())));
            PlannedWork entry;
            entry.work = prepared.at(own->id);
            const Work* parent = nullptr;
            // Only a season brings its parent along; an episode used as an item gets none even
            // when its parent is in the package.
            if (own->kind == WorkKind::Season && own->parent_id) parent = find_work(data.works, *own->parent_id);
            if (parent) entry.parent = prepared.at(parent->id);
            entry.tags = tag_names(data.tags, own->tag_ids);
            if (own->category_id) entry.category_path = category_path(data.categories, *own->category_id);
            if (placed.insert(own->id).second) {
                for (const auto& w : data.works)
                    if (descends(w, own->id, data.works)) entry.children.push_back(prepared.at(w.id));
                for (const auto& a : data.artworks) {
                    if (a.owner.kind != ArtworkOwner::Kind::Work) continue;
                    const WorkId owner(a.owner.id);
                    const Work* owner_work = find_work(data.works, owner);
                    // An artwork goes with the item when its owner is the item's work, something
                    // below it, or the season's series. Each of these is a work of the package, so
                    // work_map.at(owner) finds it.
                    const bool mine = owner == own->id || (owner_work && descends(*owner_work, own->id, data.works)) ||
                                      (parent && owner == parent->id);
                    if (mine) entry.artworks.push_back(TRY(rehomed(a, ArtworkOwner::work(work_map.at(owner)))));
                }
            }
            row.works.push_back(std::move(entry));
        }

        Edition e = source;
        e.id = editions.at(source.id);
        e.created_at = 0;
        e.updated_at = 0;
        for (auto& item : e.items) {
            item.id = TRY(fresh_uuid());
            item.work_id = work_map.at(item.work_id);
            item.cut_id = mapped(cut_map, item.cut_id);
        }
        // Discs are renumbered before files and files before tracks, because files point at discs
        // and tracks point at both.
        std::unordered_map<Uuid, Uuid> discs, files;
        for (auto& d : e.discs) {
            const Uuid old = d.id;
            d.id = TRY(fresh_uuid());
            discs[old] = d.id;
            d.work_ids = mapped_all(work_map, d.work_ids);
            d.cut_ids = mapped_all(cut_map, d.cut_ids);
        }
        for (auto& f : e.files) {
            const Uuid old = f.id;
            f.id = TRY(fresh_uuid());
            files[old] = f.id;
            f.cut_id = mapped(cut_map, f.cut_id);
            f.disc_id = mapped(discs, f.disc_id);
            f.work_ids = mapped_all(work_map, f.work_ids);
            for (auto& l : f.locations) l.id = TRY(fresh_uuid());
            for (auto& l : f.links) l.id = TRY(fresh_uuid());
        }
        auto retrack = [&](auto& tracks) -> Result<void> {
            for (auto& t : tracks) {
                t.id = TRY(fresh_uuid());
                t.disc_id = mapped(discs, t.disc_id);
                t.media_file_id = mapped(files, t.media_file_id);
            }
            return {};
        };
        TRY(retrack(e.video_tracks));
        TRY(retrack(e.audio_tracks));
        TRY(retrack(e.subtitle_tracks));
        // Points at the new id when the parent edition is also in the import, in any position, and
        // is cleared otherwise.
        e.derived_from_id = mapped(editions, source.derived_from_id);
        row.edition_tags = tag_names(data.tags, source.tag_ids);
        e.tag_ids.clear();
        // Without personal data the import's own ownership replaces what the package says; a
        // personal package keeps its own.
        if (!package.personal) e.ownership = ownership;
        for (const auto& a : data.artworks)
            if (a.owner.kind == ArtworkOwner::Kind::Edition && EditionId(a.owner.id) == source.id)
                row.edition_artworks.push_back(TRY(rehomed(a, ArtworkOwner::edition(e.id))));
        row.edition = std::move(e);
        plan.rows.push_back(std::move(row));
        return {};
    }
};

} // namespace

// The order matters to person() and genre(), which stop at the first pair that matches. Number 12
// with {"imdb": "x"} gives ("tmdb", "12"), then ("imdb", "x").
Pairs source_id_pairs(const std::optional<std::int32_t>& tmdb_id, const std::map<std::string, std::string>& source_ids) {
    Pairs out;
    if (tmdb_id) out.emplace_back("tmdb", std::to_string(*tmdb_id));
    for (const auto& [source, value] : source_ids) out.emplace_back(source, value);
    return out;
}

// One failing package fails the whole plan. Packages of editions A, A, B give rows numbered 1 and
// 3 and a repeated count of 1.
Result<SharedEditionPlan> plan_import(Catalog& catalog, const std::vector<SharedPackage>& packages, Ownership ownership) {
    Planner planner{catalog, ownership, {}, {}, {}, {}, {}};
    // A package of an edition that an earlier package of the import carries already is passed over:
    // both would be written as one edition, holding the artworks of each.
    std::vector<bool> repeated(packages.size(), false);
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const auto& p = packages[i];
        // Both passes read editions.front(), which needs this check on every package first.
        if (p.data.editions.size() != 1)
            return tl::unexpected(CatalogError::with_text(ErrorKind::InvalidExport, "edition.json must hold one edition"));
        const EditionId& id = p.data.editions.front().id;
        repeated[i] = planner.editions.contains(id);
        if (repeated[i]) ++planner.plan.repeated;
        else planner.editions[id] = TRY(fresh<EditionId>());
    }
    // Rows keep the number of their package in the archive.
    for (std::size_t i = 0; i < packages.size(); ++i)
        if (!repeated[i]) TRY(planner.package(packages[i], static_cast<std::uint32_t>(i + 1)));
    // The plan is a member of a local, which a plain return would copy.
    return std::move(planner.plan);
}

} // namespace catalog_core::shared_editions

namespace catalog_core {

std::vector<std::string> category_path(const std::vector<Category>& categories, const CategoryId& id) {
    std::vector<std::string> names;
    std::optional<CategoryId> at = id;
    while (at && !categories.empty()) {
        const Category* found = nullptr;
        for (const auto& c : categories)
            if (c.id == *at) {
                found = &c;
                break;
            }
        // A path cannot be longer than the list, so a loop of parents ends: two categories that
        // are each other's parent give two names. A missing parent ends the walk with the names
        // found so far.
        if (!found || names.size() >= categories.size()) break;
        names.push_back(found->name);
        at = found->parent_id;
    }
    return {names.rbegin(), names.rend()};
}

// A single name prefers a root category and falls back to the first match at any depth. A longer
// path has to start at a root and match a child at each step, so one missing level gives no value.
std::optional<CategoryId> category_by_path(const std::vector<Category>& categories, const std::vector<std::string>& path) {
    if (path.empty()) return std::nullopt;
    auto top = [&](const std::string& name) -> std::optional<CategoryId> {
        for (const auto& c : categories)
            if (!c.parent_id && eq_ignore_case(c.name, name)) return c.id;
        return std::nullopt;
    };
    if (path.size() == 1) {
        if (auto found = top(path.front())) return found;
        for (const auto& c : categories)
            if (eq_ignore_case(c.name, path.front())) return c.id;
        return std::nullopt;
    }
    auto at = top(path.front());
    for (std::size_t i = 1; at && i < path.size(); ++i) {
        std::optional<CategoryId> next;
        for (const auto& c : categories)
            if (c.parent_id == at && eq_ignore_case(c.name, path[i])) {
                next = c.id;
                break;
            }
        at = next;
    }
    return at;
}

bool eq_ignore_case(std::string_view a, std::string_view b) { return text::to_lower(a) == text::to_lower(b); }

} // namespace catalog_core
