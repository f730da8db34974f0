// Writing a collection import's plan into the catalogue, and the preview and run around it.
#include "catalog_core/collection/import_run.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "catalog_core/catalog/batch_save.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/export/edition_package.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sheet_import {

namespace {

namespace ref = db::reference_repo;

// Trimming and lower-casing make " Horror " and "horror" share one key. The tables are filled and
// searched through this same function; a lookup by the raw name would miss and create a second
// record.
std::string name_key(std::string_view name) { return text::to_lower(text::trim(name)); }

// Keeps the first occurrence of each id and the order of the rest: a, b, a becomes a, b. The
// linear search needs nothing of the id but equality, which suits the short lists of one work.
template <class Id>
void drop_repeats(std::vector<Id>& ids) {
    std::vector<Id> kept;
    for (const auto& id : ids)
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    ids = std::move(kept);
}

// An id for which the lookup yields no state counts as not live, so callers can drop a link to a
// missing record and to a dead one in the same way.
Result<bool> live(db::Database& db, db::RootTable table, const Uuid& id) {
    auto state = TRY(ref::is_live(db, table, id));
    return state.value_or(false);
}

// Live genres by name, then their aliases, compared in Unicode lower case on both sides.
Result<NameTable> genre_table(db::Database& db) {
    // emplace keeps the entry that is already there, so a genre's own name wins over another
    // genre's alias of the same spelling. Filling the aliases first would turn that round.
    NameTable table;
    for (const auto& genre : TRY(ref::genres(db))) table.emplace(name_key(genre.name), genre.id.uuid());
    for (const auto& alias : TRY(ref::genre_aliases(db))) table.emplace(name_key(alias.name), alias.genre_id.uuid());
    return table;
}

// Looks the name up and creates a genre only on a miss. The new id goes into the table at once, so
// a later row with the same name finds it instead of creating another.
Result<GenreId> genre_for_name(Catalog& catalog, NameTable& genres, std::string_view name) {
    auto key = name_key(name);
    if (auto found = genres.find(key); found != genres.end()) return GenreId(found->second);
    Genre genre;
    genre.id = TRY(GenreId::generate());
    genre.name = std::string(name);
    auto saved = TRY(catalog.save_genre(std::move(genre)));
    genres.emplace(std::move(key), saved.id.uuid());
    return saved.id;
}

// Turns the names a row brought into ids, added behind those the work already carries. The
// category is replaced only when the row has a path; without one the work keeps its own.
Result<void> resolve_references(Catalog& catalog, Work& work, const RowWork& rw, NameTable& genres, NameTable& tags,
                                std::vector<Category>& categories) {
    for (const auto& name : rw.genre_names) work.genre_ids.push_back(TRY(genre_for_name(catalog, genres, name)));
    for (const auto& name : rw.tags) work.tag_ids.push_back(TRY(tag_for_name(catalog, tags, name)));
    if (!rw.category_path.empty()) work.category_id = TRY(category_for_path(catalog, categories, rw.category_path));
    // Two different names can lead to one id, such as a genre's name and its alias, or a name may
    // match an id the planner had already set.
    drop_repeats(work.genre_ids);
    drop_repeats(work.tag_ids);
    return {};
}

// Tells whether a work must be saved in two steps: its watchlist entry or a viewing points to an
// edition, and the planned editions are written only after the works.
bool names_editions(const Work& work) {
    if (work.watchlist && work.watchlist->edition_id) return true;
    return std::any_of(work.viewings.begin(), work.viewings.end(), [](const Viewing& v) { return v.edition_id.has_value(); });
}

} // namespace

// The table must already hold the library's tags, else an existing tag is created again. Works and
// editions share one table within a run, so a tag first made for a work is reused by an edition.
Result<TagId> tag_for_name(Catalog& catalog, NameTable& tags, std::string_view name) {
    auto key = name_key(name);
    if (auto found = tags.find(key); found != tags.end()) return TagId(found->second);
    Tag tag;
    tag.id = TRY(TagId::generate());
    tag.name = std::string(name);
    auto saved = TRY(catalog.save_tag(std::move(tag)));
    tags.emplace(std::move(key), saved.id.uuid());
    return saved.id;
}

// Walks the path from the root, reusing each level that exists and creating the others. With only
// "Films" present, the path "Films", "Horror" keeps the first and creates the second beneath it.
// The list must hold the existing categories.
Result<CategoryId> category_for_path(Catalog& catalog, std::vector<Category>& categories,
                                     const std::vector<std::string>& path) {
    if (auto found = category_by_path(categories, path)) return *found;
    std::optional<CategoryId> parent;
    for (const auto& name : path) {
        // The parent is compared too, so equal names under different parents remain separate
        // categories.
        auto same = std::find_if(categories.begin(), categories.end(), [&](const Category& c) {
            return c.parent_id == parent && eq_ignore_case(c.name, name);
        });
        if (same != categories.end()) {
            parent = same->id;
            continue;
        }
        Category category;
        category.id = TRY(CategoryId::generate());
        category.name = name;
        category.parent_id = parent;
        // The number of siblings serves as the position: with two categories under this parent,
        // the new one gets 2.
        category.position = static_cast<std::int32_t>(
            std::count_if(categories.begin(), categories.end(), [&](const Category& c) { return c.parent_id == parent; }));
        auto saved = TRY(catalog.save_category(std::move(category)));
        parent = saved.id;
        // The next level, and later rows, search this list, so a category left out here would be
        // created twice.
        categories.push_back(std::move(saved));
    }
    // Every step of the loop sets the parent, so this is reached only with an empty path.
    if (!parent) return fail(CatalogError::not_found("category", std::string()));
    return *parent;
}

namespace {

// A work without edition links is saved as it is. Otherwise a copy without those links is saved,
// and the complete work is put aside for a second save once the editions exist.
template <class Save>
Result<void> save_planned(const Work& work, std::vector<Work>& set_aside, Save&& save) {
    if (!names_editions(work)) return save(work);
    Work first = work;
    for (auto& viewing : first.viewings) viewing.edition_id.reset();
    if (first.watchlist) first.watchlist->edition_id.reset();
    TRY(save(std::move(first)));
    set_aside.push_back(work);
    return {};
}

} // namespace

// Saves through the catalogue directly rather than through a batch. The caller has to save the
// works in `set_aside` again after its editions, or their edition links are lost.
Result<void> save_planned_work(Catalog& catalog, const Work& work, std::vector<Work>& set_aside) {
    return save_planned(work, set_aside, [&](Work w) -> Result<void> {
        TRY(catalog.save_work(std::move(w), {}));
        return {};
    });
}

// Writes in order of dependence: languages, genres, works, added cuts, editions, the links back to
// editions, then artworks. The first error returns with earlier writes in place, so it must run
// inside a transaction. It alters the plan as it goes, so a plan is applied once.
Result<std::vector<import_covers::ImportedProfile>> apply_plan(Catalog& catalog, ImportPlan& plan) {
    auto& db = catalog.database();
    // Works and editions are not read back, and their listing keys and search entries are written
    // once at the end: per save, those took most of a large run.
    SaveBatch batch(catalog);
    auto save_work = [&](Work work) -> Result<void> {
        TRY(batch.save_work(std::move(work)));
        return {};
    };
    NameTable tags;
    for (const auto& tag : TRY(ref::tags(db))) tags.emplace(name_key(tag.name), tag.id.uuid());
    auto categories = TRY(db::category_repo::categories(db));

    for (const auto& language : plan.languages) {
        if (!TRY(ref::language_exists(db, language.code))) TRY(ref::insert_language(db, language));
    }

    // Collects the genre ids that planned works and their children use, so that a source genre
    // nobody refers to is not created.
    std::unordered_set<GenreId> named_genres;
    for (const auto& w : plan.works) {
        named_genres.insert(w.row_work.work.genre_ids.begin(), w.row_work.work.genre_ids.end());
        for (const auto& child : w.row_work.children) named_genres.insert(child.genre_ids.begin(), child.genre_ids.end());
    }
    for (const auto& genre : plan.source_genres) {
        if (!named_genres.contains(genre.id)) continue;
        Genre record;
        record.id = genre.id;
        record.name = genre.name;
        TRY(catalog.save_genre(std::move(record)));
        for (const auto& [source, value] : genre.source_ids) TRY(ref::add_genre_source_id(db, genre.id, source, value));
    }

    // Read only after the source genres are saved, so that names in the rows find them too.
    auto genres = TRY(genre_table(db));
    std::vector<Work> set_aside;
    for (auto& planned : plan.works) {
        Work& work = planned.row_work.work;
        TRY(resolve_references(catalog, work, planned.row_work, genres, tags, categories));
        auto saved = save_planned(work, set_aside, save_work);
        // Children follow their parent, and the loop ends at the first failure. The result is held
        // rather than passed on with TRY so that the error can be logged with its row.
        for (std::size_t i = 0; saved && i < planned.row_work.children.size(); ++i)
            saved = save_planned(planned.row_work.children[i], set_aside, save_work);
        if (!saved) return fail(import::log_stopped(planned.row, std::move(saved).error()));
    }

    for (const auto& p : plan.person_source_ids) TRY(ref::add_person_source_id(db, p.person_id, p.source, p.value));

    // Grouped by work, so that a work gaining three cuts is loaded and saved once, not three
    // times.
    std::map<WorkId, std::vector<Cut>> completions;
    for (const auto& c : plan.cut_completions) completions[c.work_id].push_back(c.cut);
    for (auto& [work_id, cuts] : completions) {
        auto work = TRY(catalog.work(work_id));
        work.cuts.insert(work.cuts.end(), cuts.begin(), cuts.end());
        TRY(save_work(std::move(work)));
    }

    std::vector<import_covers::ImportedProfile> profiles;
    std::vector<std::pair<EditionId, EditionId>> derived;
    for (auto& planned : plan.editions) {
        Edition& edition = planned.edition;
        for (const auto& name : planned.tag_names) {
            auto id = TRY(tag_for_name(catalog, tags, name));
            if (std::find(edition.tag_ids.begin(), edition.tag_ids.end(), id) == edition.tag_ids.end())
                edition.tag_ids.push_back(id);
        }
        // The source edition may come later in the plan, so the link is taken off here and set
        // again when all editions are stored.
        if (edition.derived_from_id) derived.emplace_back(edition.id, *std::exchange(edition.derived_from_id, std::nullopt));
        TRY(batch.save_edition(edition));
        if (planned.profile_id) profiles.push_back({edition.id, *planned.profile_id});
    }
    for (const auto& [id, from] : derived) {
        // If the source is not live, the edition stays without the link.
        if (!TRY(live(db, db::RootTable::Edition, from.uuid()))) continue;
        auto edition = TRY(catalog.edition(id));
        edition.derived_from_id = from;
        TRY(batch.save_edition(std::move(edition)));
    }

    // The second save of the works put aside. A link to an edition that is not live by now is
    // cleared, while its viewing or watchlist entry remains.
    for (auto& work : set_aside) {
        for (auto& viewing : work.viewings) {
            if (viewing.edition_id && !TRY(live(db, db::RootTable::Edition, viewing.edition_id->uuid())))
                viewing.edition_id.reset();
        }
        if (work.watchlist && work.watchlist->edition_id &&
            !TRY(live(db, db::RootTable::Edition, work.watchlist->edition_id->uuid())))
            work.watchlist->edition_id.reset();
        TRY(save_work(std::move(work)));
    }

    const auto now = db::now_ms();
    // Artworks come last because their owners are works and editions. An invalid crop or mat is
    // dropped and the picture is still inserted.
    for (auto& artwork : plan.artworks) {
        if (artwork.crop && !artwork.crop->is_valid()) artwork.crop.reset();
        if (artwork.mat && !artwork.mat->is_valid()) artwork.mat.reset();
        TRY(db::artwork_repo::insert_artwork(db, artwork, now));
        if (artwork.is_primary) TRY(db::artwork_repo::set_primary(db, artwork.owner, artwork.id, now));
    }
    TRY(batch.finish());
    return profiles;
}

} // namespace catalog_core::sheet_import

namespace catalog_core::collection_import {

namespace {

// The page cache of a run, in KiB (negative: SQLite's unit for a size rather than a page count).
constexpr std::int64_t kRunCacheKib = -131072;

} // namespace

Result<SheetPreview> import_sheet_preview(Catalog& catalog, const sheet::ImportInput& input,
                                          const SheetImportSettings& settings) {
    return sheet_import::preview_import(catalog, input, settings);
}

// Plans first, then handles the artwork packages, and only then opens the transaction, so an error
// in either earlier step ends the run before the plan is written.
Result<SheetImportResult> import_collection(Catalog& catalog, const sheet::ImportInput& input,
                                            const SheetImportSettings& settings, const std::filesystem::path& file,
                                            const std::filesystem::path& library) {
    auto plan = TRY(sheet_import::plan_import(catalog, input, settings));
    if (!plan.artworks.empty()) TRY(editions::import_packages(file, plan.artworks, library));
    auto& db = catalog.database();
    // A large run reads back the pages it has just written: with the default page cache SQLite
    // wrote them to the log mid-transaction to make room and read them again.
    const auto cache_pages = TRY(db::query_one(db, "PRAGMA cache_size", {}, db::int64_at_0)).value_or(-2000);
    // Every statement of the run journals the pages it changes, and once one journal outgrew
    // 64 KiB it became a file for the rest of the transaction: a million writes in a large run.
    // Changing temp_store drops the connection's temporary objects: harmless for the scratch tables
    // the listing fills again at each use, and for the kept listing's triggers once it has let go of
    // them (the run writes too many works for it to follow anyway); not for anyone else's.
    const bool journals_in_memory =
        TRY(db::library_cache::release_watch(db)) && db.exec("PRAGMA temp_store = MEMORY");
    // The lambda holds back any error until both settings below are restored; a TRY directly in
    // the function would return with the run's settings still on the connection.
    auto applied = [&]() -> Result<std::vector<import_covers::ImportedProfile>> {
        TRY(db.exec(fmt::format("PRAGMA cache_size = {}", kRunCacheKib)));
        return facade::in_transaction(db, [&] { return sheet_import::apply_plan(catalog, plan); });
    }();
    (void)db.exec(fmt::format("PRAGMA cache_size = {}", cache_pages));
    if (journals_in_memory) (void)db.exec("PRAGMA temp_store = DEFAULT");
    auto profiles = TRY(std::move(applied));

    // Counts every planned entry, seasons included, so it can exceed the number of new works in
    // the result.
    db::log::write(import::kLogTarget, db::log::Level::Info, "collection imported",
                   {{"works", std::uint64_t{plan.works.size()}}, {"editions", std::uint64_t{plan.report.editions}}});
    SheetImportResult result;
    for (const auto& w : plan.works)
        if (w.row_work.work.kind != WorkKind::Season) result.new_works.push_back(w.row_work.work.id);
    result.completed_works = plan.report.completed_works;
    result.editions = plan.report.editions;
    // Rows that gave no edition, whatever the reason: 10 rows with 7 editions make 3.
    result.skipped = plan.report.rows - plan.report.editions;
    result.profiles = std::move(profiles);
    return result;
}

} // namespace catalog_core::collection_import
