// What a package holds: the content loaded for one edition, with or without personal data, and
// the file name made from it.
#include "catalog_core/export/edition_package.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::editions {

namespace {

constexpr std::size_t kNameLength = 100; // characters, before ".zip"

// Control characters (below 0x20, 0x7F, and 0x80 to 0x9F) and the nine printable characters that
// Windows refuses in file names.
bool is_forbidden(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return std::u32string_view(U"<>:/\\|?*\"").find(c) != std::u32string_view::npos;
}

// A work's title and year for the file name: an episode or season under its parent's title.
std::pair<std::string, std::optional<std::int32_t>> title_of(const Work& work, const std::vector<Work>& works) {
    // Looks one level up only: an episode "Pilot" under "Season 1" gives "Season 1 - Pilot",
    // whatever the season itself belongs to. The work's own year comes before the parent's. A
    // parent absent from the list is passed over, and the work stands under its own title.
    if (work.parent_id) {
        auto parent = std::find_if(works.begin(), works.end(), [&](const Work& w) { return w.id == *work.parent_id; });
        if (parent != works.end())
            return {parent->original_title + " - " + work.original_title, work.year ? work.year : parent->year};
    }
    return {work.original_title, work.year};
}

// Ownership and the shelf mark cannot be emptied, so they get fixed values that tell nothing of
// the real copy. The entries in the file list stay; only their locations go. A personal field
// added to Edition must be reset here too, or packages made without personal data will carry it.
void strip_personal(Edition& edition) {
    edition.ownership = Ownership::Owned;
    edition.lent_to.reset();
    edition.lent_on.reset();
    edition.purchase_date.reset();
    edition.purchase_price_cents.reset();
    edition.currency.reset();
    edition.store.reset();
    edition.copy_number.reset();
    edition.condition.reset();
    edition.location.reset();
    edition.notes.reset();
    edition.on_shelf = true;
    edition.tag_ids.clear();
    for (auto& file : edition.files) file.locations.clear();
}

// Clearing the category and tag ids matters beyond privacy: without personal data the package
// carries no categories or tags, so an id left here would point at nothing in it.
void strip_personal(Work& work) {
    work.personal_rating.reset();
    work.liked = false;
    work.viewings.clear();
    work.watchlist.reset();
    work.notes.reset();
    work.category_id.reset();
    work.tag_ids.clear();
    work.outside_collection = false;
}

// The works of the edition's items: for each item its chain root first, then its descendants,
// each child followed by its own children; a work met again keeps its first place. Parent cycles
// (damaged or synced data) end a walk instead of looping.
class WorkCollector {
public:
    explicit WorkCollector(db::Database& db) : db_(db) {}

    // Climbs from the item to its root, then takes that chain in reverse so that a parent precedes
    // its child. For season S1 of a show with episodes E1 and E2, the chain is S1, Show and the
    // result is Show, S1, E1, E2; other seasons are not fetched. The ids seen on the way up are
    // passed on, so the walk down cannot enter an ancestor again.
    Result<void> add_item(const WorkId& id) {
        std::vector<Work> chain;
        std::unordered_set<Uuid> seen;
        std::optional<WorkId> next = id;
        while (next && seen.insert(next->uuid()).second) {
            Work work = TRY(load(*next));
            // Read before the work is moved into the chain.
            next = work.parent_id;
            chain.push_back(std::move(work));
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) take(std::move(*it));
        return add_descendants(id, seen);
    }

    // Moves the list out and leaves the collector spent, so it is called after the last add_item.
    std::vector<Work> works() && { return std::move(works_); }

private:
    // A work already taken is copied from the list instead of being read again. A missing one,
    // even a parent, ends the whole collection with "not found".
    Result<Work> load(const WorkId& id) {
        if (auto it = taken_.find(id.uuid()); it != taken_.end()) return works_[it->second];
        auto work = TRY(db::work_repo::load_work(db_, id));
        if (!work) return fail(CatalogError::not_found("work", id));
        return std::move(*work);
    }

    // The id is copied first, since the work is moved away afterwards. The map holds positions,
    // not pointers, because the list may move its elements as it grows.
    void take(Work work) {
        const Uuid id = work.id.uuid();
        if (taken_.contains(id)) return;
        taken_.emplace(id, works_.size());
        works_.push_back(std::move(work));
    }

    // The root is not taken here: add_item has already done so.
    Result<void> add_descendants(const WorkId& root, std::unordered_set<Uuid>& seen) {
        // Depth first with an explicit stack: a child list is pushed reversed so the first child
        // comes off first.
        std::vector<WorkId> stack;
        auto push_children = [&](const WorkId& id) -> Result<void> {
            auto children = TRY(db::work_repo::child_ids(db_, id));
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
            return {};
        };
        TRY(push_children(root));
        while (!stack.empty()) {
            const WorkId id = stack.back();
            stack.pop_back();
            // Tested when an id comes off the stack, as the same id may have been pushed more than
            // once.
            if (!seen.insert(id.uuid()).second) continue;
            take(TRY(load(id)));
            TRY(push_children(id));
        }
        return {};
    }

    db::Database& db_;
    std::vector<Work> works_;
    std::unordered_map<Uuid, std::size_t> taken_;
};

} // namespace

// Each forbidden character becomes one space, so "Alien: Uncut" comes out with two spaces in the
// middle; package_file_name joins them later.
std::string sanitize_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = text::next_code_point(text, pos);
        if (is_forbidden(c)) out.push_back(' ');
        else if (c == 0xFFFD) text::append_utf8(out, c); // an ill-formed sequence is not copied
        else out.append(text.substr(start, pos - start));
    }
    return out;
}

// Names the package after the first edition. One work gives "Heat (1995) - Blu-ray.zip", or "Heat
// - Blu-ray.zip" without a year; three give "Heat + 2 - Blu-ray.zip". With no work found the label
// stands alone, and with no edition either the name falls back to "Edition.zip".
std::string package_file_name(const exports::LibraryData& content) {
    std::string label;
    std::vector<const Work*> items;
    if (!content.editions.empty()) {
        const Edition& edition = content.editions.front();
        label = edition.label && !edition.label->empty() ? *edition.label : edition.medium;
        for (const auto& item : edition.items) {
            auto work = std::find_if(content.works.begin(), content.works.end(),
                                     [&](const Work& w) { return w.id == item.work_id; });
            // Compares addresses within content.works, so a work that fills several items counts
            // once. An item whose work is not in the content is left out of the count.
            if (work != content.works.end() && std::find(items.begin(), items.end(), &*work) == items.end())
                items.push_back(&*work);
        }
    }

    std::string raw;
    if (items.empty()) {
        raw = label;
    } else if (items.size() == 1) {
        auto [title, year] = title_of(*items.front(), content.works);
        raw = year ? fmt::format("{} ({}) - {}", title, *year, label) : fmt::format("{} - {}", title, label);
    } else {
        raw = fmt::format("{} + {} - {}", title_of(*items.front(), content.works).first, items.size() - 1, label);
    }

    // One space between words, at most 100 characters, no trailing full stops or spaces.
    const std::string clean = sanitize_file_name(raw);
    std::string name;
    std::size_t characters = 0;
    bool space = false;
    // Counts code points, not bytes, so no character is cut in half. White space is only
    // remembered, then written as one space when the next word begins; that way none is written at
    // the start. A space that takes the hundredth place ends the loop and is removed below.
    for (std::size_t pos = 0; pos < clean.size() && characters < kNameLength;) {
        const std::size_t start = pos;
        const char32_t c = text::next_code_point(clean, pos);
        if (text::is_white_space(c)) {
            space = !name.empty();
            continue;
        }
        if (space) {
            name.push_back(' ');
            space = false;
            if (++characters == kNameLength) break;
        }
        name.append(clean, start, pos - start);
        ++characters;
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) name = "Edition";
    return name + ".zip";
}

// Collects the works first, then whatever they and the edition refer to, so that the package holds
// the records its ids name. The result has exactly one edition, the one package_file_name reads.
Result<exports::LibraryData> load_edition_export(Catalog& catalog, const EditionId& id, bool personal) {
    auto& db = catalog.database();
    auto loaded = TRY(db::edition_repo::load_edition(db, id));
    if (!loaded) return fail(CatalogError::not_found("edition", id));
    Edition edition = std::move(*loaded);

    WorkCollector collector(db);
    for (const auto& item : edition.items) TRY(collector.add_item(item.work_id));

    exports::LibraryData data;
    data.works = std::move(collector).works();
    for (auto& artwork : TRY(db::artwork_repo::list_artworks(db, ArtworkOwner::edition(edition.id))))
        data.artworks.push_back(std::move(artwork));
    for (const auto& work : data.works)
        for (auto& artwork : TRY(db::artwork_repo::list_artworks(db, ArtworkOwner::work(work.id))))
            data.artworks.push_back(std::move(artwork));

    auto genre_ids = TRY(exports::genre_source_ids(db));
    auto person_ids = TRY(exports::person_source_ids(db));

    // Gathered as sets of ids, then used to filter the full lists below; the records thus keep the
    // order of those lists, and each appears once however many works share it.
    std::unordered_set<Uuid> genres, people;
    std::unordered_set<std::string> languages;
    for (const auto& work : data.works) {
        for (const auto& g : work.genre_ids) genres.insert(g.uuid());
        for (const auto& c : work.credits) people.insert(c.person_id.uuid());
        languages.insert(work.original_languages.begin(), work.original_languages.end());
        for (const auto& t : work.titles)
            if (t.language_code) languages.insert(*t.language_code);
    }
    for (const auto& t : edition.audio_tracks)
        if (t.language_code) languages.insert(*t.language_code);
    for (const auto& t : edition.subtitle_tracks)
        if (t.language_code) languages.insert(*t.language_code);

    // Only custom languages travel with the package; a code of a language that is not custom is
    // left as a bare code.
    for (auto& language : TRY(db::reference_repo::languages(db)))
        if (language.is_custom && languages.contains(language.code)) data.languages.push_back(std::move(language));

    if (personal) {
        std::unordered_set<Uuid> tags, categories;
        for (const auto& t : edition.tag_ids) tags.insert(t.uuid());
        auto live = TRY(db::category_repo::categories(db));
        std::unordered_map<Uuid, const Category*> by_id;
        for (const auto& c : live) by_id.emplace(c.id.uuid(), &c);
        for (const auto& work : data.works) {
            for (const auto& t : work.tag_ids) tags.insert(t.uuid());
            std::optional<CategoryId> next = work.category_id;
            // Adds the category and its ancestors. An id already in the set ends the climb, which
            // both spares a path walked before and stops a parent cycle.
            while (next && categories.insert(next->uuid()).second) {
                auto found = by_id.find(next->uuid());
                if (found == by_id.end()) break;
                next = found->second->parent_id;
            }
        }
        // Moved out only now: by_id points into this list, and the climb above reads parent ids
        // through it.
        for (auto& c : live)
            if (categories.contains(c.id.uuid())) data.categories.push_back(std::move(c));
        for (auto& t : TRY(db::reference_repo::tags(db)))
            if (tags.contains(t.id.uuid())) data.tags.push_back(std::move(t));
    } else {
        strip_personal(edition);
        for (auto& work : data.works) strip_personal(work);
    }

    for (auto& genre : TRY(db::reference_repo::genres(db))) {
        if (!genres.contains(genre.id.uuid())) continue;
        exports::ExportedGenre g{genre.id, std::move(genre.name), std::nullopt, {}, genre.created_at, genre.updated_at, {}};
        exports::fill_ids(genre_ids, genre.id.uuid(), g.tmdb_id, g.source_ids);
        data.genres.push_back(std::move(g));
    }
    for (auto& person : TRY(db::transfer_repo::credited_people(db))) {
        if (!people.contains(person.id.uuid())) continue;
        exports::ExportedPerson p{person.id, std::move(person.name), std::nullopt, {}, person.created_at, person.updated_at};
        exports::fill_ids(person_ids, person.id.uuid(), p.tmdb_id, p.source_ids);
        data.people.push_back(std::move(p));
    }
    // Comes last because the edition's tracks and tags are read above; after the move it is empty.
    data.editions.push_back(std::move(edition));
    return data;
}

} // namespace catalog_core::editions
