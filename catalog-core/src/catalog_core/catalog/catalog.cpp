/*
 * Opens the catalogue, loads its records and carries a work from the caller's hands into the
 * database. A save runs through write_work in a fixed order: normalise, settle the proposed
 * genres, collect every issue, and only then write, so a refused work leaves the tables as they
 * were. Catalog::save_work puts this in a savepoint and reads the result back, while a batch runs
 * the same steps in the caller's transaction. The genre step rewrites the work's list and hands
 * its findings on to both the checks and the writes.
 */
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/library_snapshot.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "catalog_core/catalog/batch_save.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/import_snapshot_repo.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/domain/validation/normalize.hpp"
#include "catalog_core/domain/validation/rule_helpers.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

using db::RootTable;
namespace reference_repo = db::reference_repo;
namespace work_repo = db::work_repo;
namespace edition_repo = db::edition_repo;

// ---- log lines

namespace facade {

constexpr std::string_view kLogTarget = "catalog_core::catalog";

void log_debug(std::string_view message, std::initializer_list<LogField> fields) {
    db::log::write(kLogTarget, db::log::Level::Debug, message, fields);
}
void log_info(std::string_view message, std::initializer_list<LogField> fields) {
    db::log::write(kLogTarget, db::log::Level::Info, message, fields);
}

} // namespace facade

// ---- opening

Result<Catalog> Catalog::open(const std::filesystem::path& library_dir) {
    return Catalog(TRY(db::open(library_dir / "catalog.db")));
}

Result<Catalog> Catalog::open_in_memory() { return Catalog(TRY(db::open_memory())); }

Result<std::uint32_t> Catalog::schema_version() { return db::schema_version(db_); }

Result<void> Catalog::integrity_check() { return db::integrity_check(db_); }

// ---- loading

Result<Work> Catalog::work(const WorkId& id) {
    auto work = TRY(work_repo::load_work(db_, id));
    if (!work) return fail(CatalogError::not_found("work", id));
    return std::move(*work);
}

Result<Edition> Catalog::edition(const EditionId& id) {
    auto edition = TRY(edition_repo::load_edition(db_, id));
    if (!edition) return fail(CatalogError::not_found("edition", id));
    return std::move(*edition);
}

Result<std::pair<std::int32_t, std::int32_t>> Catalog::counts() { return live_counts(db_); }

Result<std::pair<std::int32_t, std::int32_t>> live_counts(db::Database& db) {
    // Only works without a parent are counted, so a series with two seasons of ten episodes adds
    // one, not twenty-three. The first number is works, the second editions.
    auto pair = TRY(db::query_one(db,
                                  "SELECT (SELECT count(*) FROM work WHERE deleted_at IS NULL AND parent_id IS NULL),\n"
                                  "(SELECT count(*) FROM edition WHERE deleted_at IS NULL)",
                                  {}, [](const db::Statement& s) -> Result<std::pair<std::int32_t, std::int32_t>> {
                                      return std::pair{TRY(s.int32(0)), TRY(s.int32(1))};
                                  }));
    // A select of two scalar subqueries always yields a row; the test keeps the empty optional
    // from being read all the same.
    if (!pair) return fail(db::binding_error("the counts query gave no row"));
    return *pair;
}

// A missing tag becomes an issue such as tagIds[2] in the caller's list, so that all problems are
// reported together. The returned error is left for a failing query.
Result<void> Catalog::check_tags(std::span<const TagId> tag_ids, Issues& issues) {
    for (std::size_t i = 0; i < tag_ids.size(); ++i) {
        if (!TRY(facade::is_live(db_, RootTable::Tag, tag_ids[i].uuid())))
            issues.push_back(Issue::error("tagIds[" + std::to_string(i) + "]", IssueCode::UnknownReference));
    }
    return {};
}

// ---- saving a work

namespace {

using validation::detail::element_path;

// Genre names are unique among live genres under SQLite's NOCASE, which folds ASCII letters only.
bool same_name_nocase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // "Drama" and "DRAMA" match, but "É" and "é" do not, since their bytes pass through
        // unchanged. A folding that knows more letters would merge genres the index keeps apart.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The id is the proposed one, or a fresh one when the proposal named a deleted genre.
struct NewGenre {
    GenreId id;
    std::string name; // trimmed
};

// The genres the pending imports propose, resolved against the catalogue.
struct ProposedGenres {
    std::vector<NewGenre> to_create;
    // A proposed id that named a deleted genre, and the new genre made in its place.
    std::unordered_map<GenreId, GenreId> replaced;

    // Lets write_work accept a genre id that is not in the table yet but will be inserted before
    // the work.
    bool creates(const GenreId& id) const {
        return std::ranges::any_of(to_create, [&](const NewGenre& g) { return g.id == id; });
    }
};

// The pointer leads into one of the two vectors and is good only until that vector grows; the
// callers use it at once.
const NewGenre* find_new_genre(const std::vector<NewGenre>& a, const std::vector<NewGenre>& b, auto&& pred) {
    for (const auto* list : {&a, &b})
        for (const auto& g : *list)
            if (pred(g)) return &g;
    return nullptr;
}

// Maps every proposed genre onto a live genre of its name or a genre to create, and rewrites the
// work's genre list accordingly.
Result<ProposedGenres> resolve_genres(db::Database& db, Work& work, const std::vector<PendingImport>& imports) {
    ProposedGenres out;
    for (const auto& import : imports) {
        // Both containers belong to one import and are folded into the work and the result at its
        // end, while `out` lasts across all imports.
        std::unordered_map<GenreId, GenreId> mapped;
        std::vector<NewGenre> created_here;
        for (const auto& link : import.genres) {
            // A proposal matters only while the work still lists its id, so a genre dropped from
            // the work is not created.
            if (!link.is_new || std::ranges::find(work.genre_ids, link.id) == work.genre_ids.end()) continue;
            if (mapped.contains(link.id)) continue; // the first link of an id wins
            const auto state = TRY(reference_repo::is_live(db, RootTable::Genre, link.id.uuid()));
            // A live genre with this id needs neither mapping nor creation.
            if (state.value_or(false)) continue;
            // A genre of that name in the catalogue is preferred to a new one, even when the
            // proposed id is deleted.
            if (auto existing = TRY(reference_repo::genre_by_name(db, link.name))) {
                mapped[link.id] = *existing;
                continue;
            }
            const std::string name(text::trim(link.name));
            // Live ids have left the loop by now, so any remaining value means a deleted row and
            // no value an id never stored.
            const bool deleted = state.has_value();
            // Another link already creates this id. A deleted id cannot be caught this way,
            // because it is created under a fresh one.
            if (!deleted &&
                find_new_genre(out.to_create, created_here, [&](const NewGenre& g) { return g.id == link.id; }))
                continue;
            // Two proposals of one name under different ids would both be inserted and break the
            // unique name index: the later one becomes the first.
            if (const auto* same = find_new_genre(out.to_create, created_here,
                                                  [&](const NewGenre& g) { return same_name_nocase(g.name, name); })) {
                // If g1 proposes "Drama" and g2 "drama", only g1 is created and g2 on the work
                // becomes g1.
                mapped[link.id] = same->id;
                continue;
            }
            // A deleted genre's id would leave the work on a tombstone: a new genre takes its place.
            GenreId id = link.id;
            if (deleted) {
                id = TRY(GenreId::generate());
                mapped[link.id] = id;
                // `mapped` ends with this import, but write_work needs the pair later to give the
                // source id to the new genre.
                out.replaced[link.id] = id;
            }
            created_here.push_back({id, name});
        }
        if (!work.genre_ids.empty()) {
            for (auto& id : work.genre_ids)
                if (auto m = mapped.find(id); m != mapped.end()) id = m->second;
            // Mapping can make repeats anywhere in the list; the first occurrence keeps its place.
            std::unordered_set<GenreId> seen;
            // insert reports false for an id already seen. With g3 mapped to g1, the list g1, g2,
            // g3 becomes g1, g2.
            std::erase_if(work.genre_ids, [&](const GenreId& id) { return !seen.insert(id).second; });
        }
        for (auto& g : created_here)
            if (!out.creates(g.id)) out.to_create.push_back(std::move(g));
    }
    return out;
}

} // namespace

Result<Issues> write_work(Catalog& catalog, Work& work, std::vector<PendingImport> imports, SaveScope scope) {
    auto& db = catalog.database();
    // Comes first so that the checks and the writes see the same text, and the caller's work is
    // left in that form.
    validation::normalize_work(work);
    const auto state = TRY(reference_repo::is_live(db, RootTable::Work, work.id.uuid()));
    // No state at all is a new work and goes on; a deleted one is refused, so a save cannot write
    // over a deleted row.
    if (state.has_value() && !*state) return fail(CatalogError::not_found("work", work.id));

    // Must precede the checks, because it changes work.genre_ids. It only reads the database; the
    // genres are inserted further down.
    const ProposedGenres genres = TRY(resolve_genres(db, work, imports));

    Issues issues = validation::validate_work(work);
    // Collects instead of returning, so one refused save names every bad reference at once.
    auto problem = [&](std::string path, IssueCode code = IssueCode::UnknownReference) {
        issues.push_back(Issue::error(std::move(path), code));
    };

    if (work.parent_id) {
        auto parent = TRY(work_repo::load_work(db, *work.parent_id));
        // The stored row of the work itself may have the right kind, but a work under itself is a loop.
        const bool fits = parent && *work.parent_id != work.id &&
                          ((work.kind == WorkKind::Season && parent->kind == WorkKind::Series) ||
                           (work.kind == WorkKind::Episode && parent->kind == WorkKind::Season));
        // A season fits only under a series and an episode only under a season; any other kind
        // with a parent, or a parent that cannot be loaded, is an issue.
        if (!fits) problem("parentId");
    }
    for (std::size_t i = 0; i < work.original_languages.size(); ++i)
        if (!TRY(reference_repo::language_exists(db, work.original_languages[i])))
            problem(element_path("originalLanguages", i));
    if (work.category_id && !TRY(facade::is_live(db, RootTable::Category, work.category_id->uuid())))
        problem("categoryId");
    for (std::size_t i = 0; i < work.titles.size(); ++i) {
        const auto& code = work.titles[i].language_code;
        if (code && !TRY(reference_repo::language_exists(db, *code))) problem(element_path("titles", i, "languageCode"));
    }
    for (std::size_t i = 0; i < work.cuts.size(); ++i) {
        // A cut id not stored yet has no owner and passes. One held by another work is refused,
        // since saving it here would claim that work's cut.
        auto owner = TRY(work_repo::cut_work(db, work.cuts[i].id));
        if (owner && *owner != work.id) problem(element_path("cuts", i, "id"), IssueCode::Inconsistent);
    }
    for (std::size_t i = 0; i < work.genre_ids.size(); ++i) {
        const auto& id = work.genre_ids[i];
        if (!genres.creates(id) && !TRY(facade::is_live(db, RootTable::Genre, id.uuid())))
            problem(element_path("genreIds", i));
    }
    // The edition list is queried only when a viewing or the watchlist names an edition.
    const bool names_editions = (work.watchlist && work.watchlist->edition_id) ||
                                std::ranges::any_of(work.viewings, [](const Viewing& v) { return v.edition_id.has_value(); });
    if (names_editions) {
        const auto editions = TRY(edition_repo::work_edition_ids(db, work.id));
        // The edition has to belong to this very work; one that exists under another work is
        // refused as unknown.
        auto holds = [&](const EditionId& id) { return std::ranges::find(editions, id) != editions.end(); };
        for (std::size_t i = 0; i < work.viewings.size(); ++i) {
            const auto& edition = work.viewings[i].edition_id;
            if (edition && !holds(*edition)) problem(element_path("viewings", i, "editionId"));
        }
        if (work.watchlist && work.watchlist->edition_id && !holds(*work.watchlist->edition_id))
            problem("watchlist.editionId");
    }
    TRY(catalog.check_tags(work.tag_ids, issues));
    // Errors end the save here, before the first write; warnings pass and are returned at the end.
    TRY(validation::into_result(issues));

    const std::int64_t now = db::now_ms();
    // Kept as a lambda so that both scopes run exactly the same writes with the same timestamp.
    auto writes = [&]() -> Result<void> {
        // The new genres go in before the work, whose genre list already names them.
        for (const auto& genre : genres.to_create) {
            auto insert = TRY(db.prepare("INSERT INTO genre (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)\n"
                                          "ON CONFLICT (id) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at"));
            TRY(insert.execute({genre.id, genre.name, now}));
        }
        // Both conditions are needed: a stored work has rows to replace, and the savepoint path
        // always takes the general save.
        if (scope == SaveScope::Transaction && !state.has_value()) {
            // Nothing of a work the library never held needs reading or clearing first.
            TRY(work_repo::insert_new_work(db, work, now));
            TRY(db::library_repo::refresh_work(db, work.id));
        } else {
            TRY(work_repo::save_work(db, work, now));
        }
        for (const auto& import : imports) {
            const std::string& source = import.work.source;
            for (const auto& link : import.genres) {
                if (!link.source_id) continue;
                GenreId id = link.id;
                // Follows a deleted genre to its replacement, so the source id lands on the genre
                // the work really carries.
                if (auto r = genres.replaced.find(link.id); r != genres.replaced.end()) id = r->second;
                // Genres the work does not list, dropped or mapped to another id, get no source id
                // from this import.
                if (std::ranges::find(work.genre_ids, id) == work.genre_ids.end()) continue;
                TRY(reference_repo::add_genre_source_id(db, id, source, *link.source_id));
            }
            for (const auto& link : import.people) {
                const bool credited =
                    std::ranges::any_of(work.credits, [&](const Credit& c) { return c.person_id == link.id; });
                // A person the import proposed but the saved work does not credit is passed over,
                // as with genres.
                if (credited) TRY(reference_repo::add_person_source_id(db, link.id, source, link.source_id));
            }
            // Stored for each import, whether or not any of its genres or people were kept.
            TRY(db::import_repo::save_snapshot(db, work.id, import.work, now));
        }
        return {};
    };
    // In a transaction the writes run bare, and an error goes up to the caller, who has to roll
    // back.
    TRY(scope == SaveScope::Savepoint ? db::with_savepoint(db, "save_work", writes) : writes());
    facade::log_debug("saved work", {{"id", work.id.uuid()}, {"imported", imports.size()}});
    return issues;
}

Result<Saved<Work>> Catalog::save_work(Work work, std::vector<PendingImport> imports) {
    auto issues = TRY(write_work(*this, work, std::move(imports), SaveScope::Savepoint));
    // The parameter hides the method of the same name, hence `this->`. The work is loaded again so
    // that the caller sees what was stored.
    return Saved<Work>{TRY(this->work(work.id)), std::move(issues)};
}

// ---- reading, handed on

Result<db::reference_repo::ReferenceUsage> Catalog::reference_usage() { return reference_repo::reference_usage(db_); }

Result<std::vector<Language>> Catalog::languages() { return reference_repo::languages(db_); }

Result<std::vector<PersonRef>> Catalog::search_people(std::string_view query, std::uint32_t limit) {
    return reference_repo::search_people(db_, text::trim(query), limit);
}

// ---- shared helpers

CatalogError prefix_issue_paths(CatalogError error, std::string_view prefix) {
    // Only validation errors carry issue paths; any other kind goes back as it came.
    if (error.kind() != ErrorKind::Validation) return error;
    Issues issues = error.issues();
    // With the prefix "work", the path titles[0] becomes work.titles[0], which tells the issues of
    // nested records apart.
    for (auto& issue : issues) issue.path = std::string(prefix) + "." + issue.path;
    return CatalogError::validation(std::move(issues));
}

} // namespace catalog_core
