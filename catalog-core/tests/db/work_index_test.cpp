/*
 * Checks the data derived from a work when works and editions are saved, soft-deleted or
 * refreshed: the sort keys stored beside its titles and its row in the full-text table. The tests
 * save records made with shared builders and then look at the stored rows through SQL, so the
 * results don't rest on the loading code. A full-text row is reached through work_search_doc,
 * which ties a work id to the rowid of its entry and can keep that row while the entry is gone.
 */
#include "catalog_core/db/work_index.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/search.hpp"
#include "repo_support.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;
using namespace repo_support;
using catalog_core::db::Database;
namespace work_repo = catalog_core::db::work_repo;
namespace edition_repo = catalog_core::db::edition_repo;
namespace library_repo = catalog_core::db::library_repo;
using Rows = std::vector<std::string>;

namespace {

// The rowid comes first, so entry() reads its texts from columns 1 and 2, and a dump of this query
// also shows which document id the entry stands under.
const char* kEntry =
    "SELECT s.rowid, s.content, s.publishers FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
    " WHERE d.work_id = ?1";

// The full-text row of a work as (content, publishers); none when the work has no entry.
std::optional<std::pair<std::string, std::string>> entry(Database& db, const WorkId& id) {
    // A gtest ASSERT returns no value and can't be used here, so a failed prepare or bind is
    // recorded as an expectation and the lookup then ends with none.
    auto s = db.prepare(kEntry);
    EXPECT_TRUE(s && s->bind_all({id}));
    if (!s || !*s->step()) return std::nullopt;
    return std::pair{*s->text(1), *s->text(2)};
}

std::optional<std::string> content(Database& db, const WorkId& id) {
    if (auto e = entry(db, id)) return e->first;
    return std::nullopt;
}

std::optional<std::string> publishers(Database& db, const WorkId& id) {
    if (auto e = entry(db, id)) return e->second;
    return std::nullopt;
}

Work series(int n, const std::string& title) {
    Work w = movie(work_id(n), title);
    w.kind = WorkKind::Series;
    return w;
}

} // namespace

TEST(WorkIndex, AMovieGetsItsKeysAndItsContentLines) {
    auto db = library();
    Work w = movie(work_id(1), "The Matrix");
    w.original_languages = {"en"};
    w.year = 1999;
    // These give the keys matrix, killer and samourai: "The" goes under an English code, "Le" goes
    // although no language is set, and the accented i is folded.
    w.titles = {{child_id(1), "Matrix", TitleKind::Localized, "fr", std::nullopt},
                {child_id(2), "The Killer", TitleKind::Alternative, "en", std::nullopt},
                {child_id(3), "Le Samouraï", TitleKind::Alternative, std::nullopt, std::nullopt}};
    w.credits = {{child_id(4), person_id(1), "Keanu Reeves", CreditRole::Cast, "Neo"},
                 {child_id(5), person_id(2), "Lana Wachowski", CreditRole::Director, std::nullopt},
                 {child_id(6), person_id(1), "Keanu Reeves", CreditRole::Producer, std::nullopt}};
    w.studios = {"Warner Bros.", "Village Roadshow"};
    save(db, w);

    EXPECT_EQ(dump(db, "SELECT sort_title, coalesce(sort_as_key, 'NULL') FROM work"), Rows{"matrix|NULL"});
    EXPECT_EQ(dump(db, "SELECT sort_title FROM work_title ORDER BY position"), (Rows{"matrix", "killer", "samourai"}));
    // a person credited twice gives two lines; studios come after the people
    EXPECT_EQ(content(db, w.id),
              "The Matrix\nMatrix\nThe Killer\nLe Samouraï\n1999\nKeanu Reeves\nLana Wachowski\nKeanu Reeves\n"
              "Warner Bros.\nVillage Roadshow");
    EXPECT_EQ(publishers(db, w.id), "");
}

TEST(WorkIndex, ABareWorkHasItsTitleAloneWithoutALineFeed) {
    auto db = library();
    save(db, movie(work_id(1), "Heat"));
    EXPECT_EQ(content(db, work_id(1)), "Heat");
}

TEST(WorkIndex, TheSortAsKeyFollowsTheFirstOriginalLanguage) {
    auto db = library();
    struct Case {
        std::vector<std::string> languages;
        std::optional<std::string> sort_as;
        const char* key;
    };
    // A leading article goes when it belongs to the first language: "Le Cercle rouge" becomes
    // "cercle rouge" with fr first but keeps its "le" with en first, even though fr follows. With
    // no language "The" still goes, and without a sort-as the key is null.
    const Case cases[] = {
        {{"fr"}, std::nullopt, "NULL"},
        {{"fr", "en"}, "Le Cercle rouge", "cercle rouge"},
        {{"en", "fr"}, "Le Cercle rouge", "le cercle rouge"},
        {{}, "The Thing", "thing"},
    };
    for (const auto& c : cases) {
        Work w = movie(work_id(1), "Original");
        w.original_languages = c.languages;
        w.sort_as = c.sort_as;
        save(db, w);
        EXPECT_EQ(dump(db, "SELECT coalesce(sort_as_key, 'NULL') FROM work"), Rows{c.key}) << c.sort_as.value_or("none");
    }
}

TEST(WorkIndex, ADeletedWorkKeepsItsDocumentRowAndComesBackUnderIt) {
    auto db = library();
    save(db, movie(work_id(1), "The Heat"));
    const auto doc = db_support::integer(db, "SELECT doc_id FROM work_search_doc WHERE work_id = ?1", {work_id(1)});
    // Plain SQL changes the title and blanks the key, so the "heat" read below can only come from
    // the soft delete, which works the key out again from "A Heat".
    run_sql(db, "UPDATE work SET original_title = 'A Heat', sort_title = '' WHERE id = ?1", {work_id(1)});
    ASSERT_TRUE(work_repo::soft_delete_work(db, work_id(1), 5));
    EXPECT_EQ(db_support::text(db, "SELECT sort_title FROM work"), "heat") << "keys are kept current";
    EXPECT_EQ(content(db, work_id(1)), std::nullopt);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work_search"), 0);
    EXPECT_EQ(db_support::integer(db, "SELECT doc_id FROM work_search_doc WHERE work_id = ?1", {work_id(1)}), doc);

    // Clearing the mark by SQL leaves the index alone. The refresh puts the entry back, under the
    // document id noted before the delete and with the current title.
    run_sql(db, "UPDATE work SET deleted_at = NULL");
    ASSERT_TRUE(library_repo::refresh_work(db, work_id(1)));
    EXPECT_EQ(dump(db, kEntry, {work_id(1)}), Rows{std::to_string(doc) + "|A Heat|"});
}

TEST(WorkIndex, PublishersAreIndexedOnTheTopWorkOfATree) {
    auto db = library();
    save(db, series(1, "Series"));
    save(db, child(work_id(2), WorkKind::Season, work_id(1), "S1", 1));
    save(db, child(work_id(3), WorkKind::Episode, work_id(2), "E1", 1));
    // One publisher occurs twice, one belongs to an edition deleted below, and the last edition
    // has none. The series must show Arrow once and Criterion, with neither "Gone" nor a blank
    // line.
    save(db, edition_of(edition_id(1), {work_id(2)}, "Arrow"));
    save(db, edition_of(edition_id(2), {work_id(3)}, "Criterion"));
    save(db, edition_of(edition_id(3), {work_id(1)}, "Arrow"));
    save(db, edition_of(edition_id(4), {work_id(3)}, "Gone"));
    save(db, edition_of(edition_id(5), {work_id(3)}));
    ASSERT_TRUE(edition_repo::soft_delete_edition(db, edition_id(4), 2));

    EXPECT_EQ(publishers(db, work_id(1)), "Arrow\nCriterion");
    EXPECT_EQ(publishers(db, work_id(2)), "");
    EXPECT_EQ(publishers(db, work_id(3)), "");

    // the edition leaving a work drops its publisher from the old tree
    save(db, movie(work_id(4), "Movie"));
    // Saving edition 2 again with another work moves it from the episode to the movie, and this
    // one save has to refresh both trees.
    save(db, edition_of(edition_id(2), {work_id(4)}, "Criterion"));
    EXPECT_EQ(publishers(db, work_id(1)), "Arrow");
    EXPECT_EQ(publishers(db, work_id(4)), "Criterion");
}

TEST(WorkIndex, ASeriesLosesThePublishersOfTheEditionsDeletedWithAnEpisode) {
    auto db = library();
    save(db, series(1, "Series"));
    save(db, child(work_id(2), WorkKind::Season, work_id(1), "S1", 1));
    save(db, child(work_id(3), WorkKind::Episode, work_id(2), "E1", 1));
    save(db, edition_of(edition_id(1), {work_id(3)}, "Criterion"));
    EXPECT_EQ(publishers(db, work_id(1)), "Criterion");
    // The call names the episode alone. Its edition is held by nothing else and goes with it, so
    // the series two levels up has to be refreshed as well.
    ASSERT_TRUE(work_repo::soft_delete_work(db, work_id(3), 2));
    EXPECT_EQ(publishers(db, work_id(1)), "");
}

TEST(WorkIndex, RefreshingAnUnknownIdWritesNothing) {
    auto db = library();
    ASSERT_TRUE(library_repo::refresh_work(db, work_id(7)));
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM work_search_doc"), 0);
}

TEST(WorkIndex, EachWorkIsRefreshedOnceInIdOrder) {
    auto db = library();
    // Saved against id order, so that rowids and ids disagree: Two has rowid 1 and One has rowid
    // 2. Refreshing by rowid would show in the list below.
    save(db, movie(work_id(2), "Two"));
    Work one = movie(work_id(1), "One");
    one.titles = {{child_id(1), "Un", TitleKind::Localized, "fr", std::nullopt}};
    save(db, one);
    // Keys gone stale, so that each work's refresh writes them.
    ASSERT_TRUE(db.exec("UPDATE work SET sort_title = ''; UPDATE work_title SET sort_title = ''"));
    std::vector<std::string> updated;
    // SQLite calls the hook for each changed row and hands back the last argument, here the
    // vector. The filter keeps the two tables with sort keys and ignores writes to others.
    sqlite3_update_hook(
        db.handle(),
        [](void* out, int op, const char*, const char* table, sqlite3_int64 rowid) {
            if (op == SQLITE_UPDATE && (std::string_view(table) == "work" || std::string_view(table) == "work_title"))
                static_cast<std::vector<std::string>*>(out)->push_back(std::string(table) + " " + std::to_string(rowid));
        },
        &updated);
    const std::vector<WorkId> first{work_id(2), work_id(1), work_id(2)};
    const std::vector<WorkId> second{work_id(1), work_id(9)};
    ASSERT_TRUE(library_repo::refresh_works(db, first, second));
    // rowids: Two was inserted first; One's title goes with One
    EXPECT_EQ(updated, (std::vector<std::string>{"work 2", "work_title 1", "work 1"}));
    EXPECT_EQ(dump(db, "SELECT sort_title FROM work ORDER BY rowid"), (Rows{"two", "one"}));
    EXPECT_EQ(dump(db, "SELECT sort_title FROM work_title"), Rows{"un"});
    // Keys that are right already are not written again.
    updated.clear();
    ASSERT_TRUE(library_repo::refresh_works(db, first, second));
    // The hook holds a pointer to the vector, which is destroyed before the database, so it is
    // taken off first.
    sqlite3_update_hook(db.handle(), nullptr, nullptr);
    EXPECT_EQ(updated, std::vector<std::string>{});
}

TEST(WorkIndex, AccentsFoldSoAmelieFindsAmelieAlsoForTheSqliteProgram) {
    TempDir dir;
    const auto path = dir.path() / "catalog.db";
    {
        // The inner block closes the database before the command-line program opens the same file.
        auto db = db::open(path);
        ASSERT_TRUE(db) << db.error().message();
        save(*db, movie(work_id(1), "Le Fabuleux Destin d'Amélie Poulain"));
        save(*db, movie(work_id(2), "Heat"));
        auto query = search::fts_prefix_query("amelie");
        ASSERT_TRUE(query);
        EXPECT_EQ(dump(*db,
                       "SELECT d.work_id FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
                       " WHERE work_search MATCH ?1",
                       {*query}),
                  Rows{work_id(1).to_string()});
    }
    // The program runs without this library's code, so the match shows that the accent folding
    // works from the database file alone.
    auto cli = db_support::run({"sqlite3", path.string(),
                                "SELECT d.work_id FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
                                " WHERE work_search MATCH 'amelie'"});
    EXPECT_EQ(cli.status, 0) << cli.out;
    EXPECT_EQ(cli.out, work_id(1).to_string() + "\n");
}
