// Tags, genres and categories: saving with their name rules, deleting with what used them detached or
// re-homed, merging tags and genres, and the reference data the front end loads in one read.
#include <algorithm>
#include <string>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/db/tag_genre_repo.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

using db::RootTable;
namespace reference_repo = db::reference_repo;
namespace category_repo = db::category_repo;

namespace {

// Each refusal made with this holds a single issue, so a save that breaks several rules reports
// only the first one checked. The path is the field name the caller knows, such as "parentId" for
// parent_id.
CatalogError one_issue(std::string path, IssueCode code) {
    return CatalogError::validation(Issues{Issue::error(std::move(path), code)});
}

// The trimmed name, or the "required" issue when nothing is left.
Result<std::string> checked_name(std::string_view name) {
    // The trimmed text is copied into a string of its own, so a caller may assign the result back
    // to the very field the view came from. "  Drama " is saved as "Drama"; a name of blanks only
    // gives Required.
    std::string trimmed(text::trim(name));
    if (trimmed.empty()) return fail(one_issue("name", IssueCode::Required));
    return trimmed;
}

// Expects the name already trimmed by checked_name. Tags and genres are checked against their
// whole table; categories go through sibling_has_name instead, because their names need to differ
// only under one parent.
Result<void> check_free_name(db::Database& db, RootTable table, std::string_view name, const Uuid& own) {
    if (TRY(reference_repo::name_taken(db, table, name, own))) return fail(one_issue("name", IssueCode::Duplicate));
    return {};
}

// Reads a saved record back through its list, so that the caller gets the row as the database
// holds it, with what the save did not set. Takes the whole Result of the list read, so a failed
// read is passed on from here and the callers need no check of their own.
template <class Record, class Id>
Result<Record> stored(Result<std::vector<Record>> live, const Id& id, EntityWord kind) {
    auto rows = TRY(std::move(live));
    auto found = std::ranges::find_if(rows, [&](const Record& r) { return r.id == id; });
    if (found == rows.end()) return fail(CatalogError::not_found(kind, id));
    return std::move(*found);
}

// The parent chain is walked through deleted categories too; UNION ends it on a loop already there.
Result<bool> in_own_subtree(db::Database& db, const CategoryId& parent, const CategoryId& own) {
    // The walk starts with the parent itself, so a category named as its own parent is found too.
    // With A above B above C, saving A under C walks C, B, A and meets A: true. Saving C under A
    // walks only A: false.
    auto hit = TRY(db::query_one(db,
                                 "WITH RECURSIVE up(id) AS ("
                                 "VALUES (?1)"
                                 " UNION SELECT c.parent_id FROM category c JOIN up ON c.id = up.id"
                                 " WHERE c.parent_id IS NOT NULL)"
                                 " SELECT 1 FROM up WHERE id = ?2",
                                 {parent, own}, db::int64_at_0));
    return hit.has_value();
}

Result<bool> sibling_has_name(db::Database& db, const std::optional<CategoryId>& parent, std::string_view name,
                              const CategoryId& own) {
    // IS instead of = lets a null parent match the top-level categories, since = is never true for
    // null. NOCASE folds ASCII letters only: "Drama" and "drama" clash, "Été" and "été" do not.
    // Leaving out the own id lets a category be saved again under its present name, and a deleted
    // sibling does not hold its name.
    auto hit = TRY(db::query_one(db,
                                 "SELECT 1 FROM category WHERE parent_id IS ?1 AND name = ?2 COLLATE NOCASE"
                                 " AND id != ?3 AND deleted_at IS NULL",
                                 {parent, name, own}, db::int64_at_0));
    return hit.has_value();
}

// Stricter than require_not_deleted: an id without a row is refused here as well, since a merge
// needs both records to exist.
Result<void> require_live(db::Database& db, RootTable table, const Uuid& id, EntityWord kind) {
    if (!TRY(facade::is_live(db, table, id))) return fail(CatalogError::not_found(kind, id));
    return {};
}

// A save names a new row or a live one; a deleted row is never written again (its tombstone would
// travel as a change), so the refusal comes before any write.
Result<void> require_not_deleted(db::Database& db, RootTable table, const Uuid& id, EntityWord kind) {
    // Three answers: no value for an id without a row, false for a deleted row, true for a live
    // one. Only false is refused, so a new id passes.
    const auto state = TRY(reference_repo::is_live(db, table, id));
    if (state.has_value() && !*state) return fail(CatalogError::not_found(kind, id));
    return {};
}

} // namespace

// ---- saving

Result<Tag> Catalog::save_tag(Tag tag) {
    TRY(require_not_deleted(db_, RootTable::Tag, tag.id.uuid(), "tag"));
    tag.name = TRY(checked_name(tag.name));
    TRY(check_free_name(db_, RootTable::Tag, tag.name, tag.id.uuid()));
    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db_, "save_tag", [&]() -> Result<void> {
        // For a new row ?4 fills both times. On a conflict created_at is left out of the update,
        // so a tag created at 1000 and saved again at 2000 keeps 1000 and gets 2000 as updated_at.
        auto upsert = TRY(db_.prepare("INSERT INTO tag (id, name, color, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)"
                                      " ON CONFLICT (id) DO UPDATE SET"
                                      " name = excluded.name, color = excluded.color, updated_at = excluded.updated_at"));
        return upsert.execute({tag.id, tag.name, tag.color, now});
    }));
    return stored(reference_repo::tags(db_), tag.id, "tag");
}

// Takes the same steps in the same order as save_tag, and likewise keeps created_at on an update.
Result<Genre> Catalog::save_genre(Genre genre) {
    TRY(require_not_deleted(db_, RootTable::Genre, genre.id.uuid(), "genre"));
    genre.name = TRY(checked_name(genre.name));
    TRY(check_free_name(db_, RootTable::Genre, genre.name, genre.id.uuid()));
    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db_, "save_genre", [&]() -> Result<void> {
        auto upsert = TRY(db_.prepare("INSERT INTO genre (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)\n"
                                      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at"));
        return upsert.execute({genre.id, genre.name, now});
    }));
    return stored(reference_repo::genres(db_), genre.id, "genre");
}

Result<Category> Catalog::save_category(Category category) {
    TRY(require_not_deleted(db_, RootTable::Category, category.id.uuid(), "category"));
    category.name = TRY(checked_name(category.name));
    // A category without a parent is a top-level one and skips both checks. The parent must be
    // live before its chain is walked, so a deleted or unknown parent gives UnknownReference, and
    // only a live one inside the own subtree gives Inconsistent.
    if (category.parent_id) {
        if (!TRY(facade::is_live(db_, RootTable::Category, category.parent_id->uuid())))
            return fail(one_issue("parentId", IssueCode::UnknownReference));
        if (TRY(in_own_subtree(db_, *category.parent_id, category.id)))
            return fail(one_issue("parentId", IssueCode::Inconsistent));
    }
    // Checked against the parent being saved, not the stored one, so moving a category under a
    // parent that already has a child of that name is refused even when the name itself did not
    // change.
    if (TRY(sibling_has_name(db_, category.parent_id, category.name, category.id)))
        return fail(one_issue("name", IssueCode::Duplicate));
    const std::int64_t now = db::now_ms();
    TRY(db::with_savepoint(db_, "save_category", [&]() -> Result<void> {
        // The parent is overwritten too: saving an existing category with no parent moves it to
        // the top level.
        auto upsert = TRY(db_.prepare("INSERT INTO category (id, name, parent_id, position, created_at, updated_at)"
                                      " VALUES (?1, ?2, ?3, ?4, ?5, ?5)"
                                      " ON CONFLICT (id) DO UPDATE SET"
                                      " name = excluded.name, parent_id = excluded.parent_id,"
                                      " position = excluded.position, updated_at = excluded.updated_at"));
        return upsert.execute({category.id, category.name, category.parent_id, category.position, now});
    }));
    return stored(category_repo::categories(db_), category.id, "category");
}

// ---- deleting

Result<void> Catalog::delete_tag(const TagId& id) {
    const std::int64_t now = db::now_ms();
    // False is a result and not an error, so not_found is returned only once the savepoint has
    // ended.
    const bool marked = TRY(db::with_savepoint(db_, "delete_tag", [&] { return reference_repo::detach_tag(db_, id, now); }));
    if (!marked) return fail(CatalogError::not_found("tag", id));
    return {};
}

Result<void> Catalog::delete_genre(const GenreId& id) {
    const std::int64_t now = db::now_ms();
    const bool marked =
        TRY(db::with_savepoint(db_, "delete_genre", [&] { return reference_repo::detach_genre(db_, id, now); }));
    if (!marked) return fail(CatalogError::not_found("genre", id));
    return {};
}

Result<void> Catalog::delete_category(const CategoryId& id) {
    const std::int64_t now = db::now_ms();
    const bool marked = TRY(db::with_savepoint(db_, "delete_category", [&]() -> Result<bool> {
        // Leaves before mend when no category was marked, so an unknown id does not set off any
        // merging of others.
        if (!TRY(category_repo::soft_delete(db_, id, now))) return false;
        // Siblings that mend merged into another are marked deleted with the same time and in the
        // same savepoint; otherwise they would stay live and empty.
        for (const auto& merge : TRY(category_repo::mend(db_, now))) TRY(category_repo::soft_delete(db_, merge.merged, now));
        return true;
    }));
    if (!marked) return fail(CatalogError::not_found("category", id));
    return {};
}

// ---- merging

Result<std::uint32_t> Catalog::merge_tags(const TagId& from, const TagId& into) {
    TRY(require_live(db_, RootTable::Tag, from.uuid(), "tag"));
    TRY(require_live(db_, RootTable::Tag, into.uuid(), "tag"));
    // Compared after both live checks, so a deleted tag merged into itself is reported as not
    // found. Going on with equal ids would merge a tag into the one it is taken from.
    if (from == into) return fail(one_issue("into", IssueCode::Inconsistent));
    const std::int64_t now = db::now_ms();
    const auto moved =
        TRY(db::with_savepoint(db_, "merge_tags", [&] { return reference_repo::merge_tag(db_, from, into, now); }));
    facade::log_debug("merged tags", {{"from", from.uuid()}, {"into", into.uuid()}, {"moved", std::uint64_t{moved}}});
    return moved;
}

Result<std::uint32_t> Catalog::merge_genres(const GenreId& from, const GenreId& into) {
    TRY(require_live(db_, RootTable::Genre, from.uuid(), "genre"));
    TRY(require_live(db_, RootTable::Genre, into.uuid(), "genre"));
    if (from == into) return fail(one_issue("into", IssueCode::Inconsistent));
    const std::int64_t now = db::now_ms();
    const auto works =
        TRY(db::with_savepoint(db_, "merge_genres", [&] { return reference_repo::merge_genre(db_, from, into, now); }));
    facade::log_debug("merged genres", {{"from", from.uuid()}, {"into", into.uuid()}, {"works", std::uint64_t{works}}});
    return works;
}

// ---- reading

Result<ReferenceData> Catalog::reference_data() {
    // The first read that fails ends the call, so a caller gets either all the lists or an error,
    // not a partly filled result.
    ReferenceData data;
    data.languages = TRY(reference_repo::languages(db_));
    data.language_variants = TRY(reference_repo::language_variants(db_));
    data.genres = TRY(reference_repo::genres(db_));
    data.tags = TRY(reference_repo::tags(db_));
    data.categories = TRY(category_repo::categories(db_));
    data.vocabulary = TRY(vocabulary());
    return data;
}

} // namespace catalog_core
