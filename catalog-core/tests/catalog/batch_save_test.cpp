// Saving in a batch: the same rows, sort keys and search entries as saving one record at a time,
// and nothing noted or written by a batch that is given up.
#include <functional>
#include <variant>

#include "catalog_core/catalog/batch_save.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;
using db_support::rows;

using Step = std::variant<Work, Edition>;

// Each call opens a separate in-memory catalog, so the two that the first test compares have no
// rows in common.
Catalog open_catalog() {
    auto opened = Catalog::open_in_memory();
    EXPECT_TRUE(opened) << opened.error().message();
    return std::move(*opened);
}

// Every stored row but the times of writing, then what the listing and the search read, in a
// comparable form.
std::vector<std::string> listing_state(Catalog& catalog) {
    auto& db = catalog.database();
    std::vector<std::string> out;
    auto add = [&](const std::string& sql) {
        auto part = rows(db, sql);
        // The query goes in ahead of its rows, so an empty table still leaves a line, a row cannot
        // pass for one of another table, and a mismatch shows which query it came from.
        out.push_back("-- " + sql);
        out.insert(out.end(), part.begin(), part.end());
    };
    // The search's own tables hold their documents in the order written: compared by work below.
    for (const auto& table : rows(db, "SELECT name FROM sqlite_master WHERE type = 'table'"
                                      " AND name NOT LIKE 'sqlite%' AND name NOT LIKE 'work_search%' ORDER BY name")) {
        std::string columns;
        for (const auto& column : rows(db, "SELECT name FROM pragma_table_info(?1)", {table})) {
            // This goes by the name's ending alone: any column ending in "_at" is left out, so a
            // difference in such a column goes unnoticed here.
            if (column.ends_with("_at")) continue;
            columns += (columns.empty() ? "" : ", ") + db::quoted_identifier(column);
        }
        // Ordering by every selected column makes the result independent of the order in which
        // rows were written. A table left with no columns is skipped, since a SELECT without any
        // would not parse.
        if (!columns.empty())
            add("SELECT " + columns + " FROM " + db::quoted_identifier(table) + " ORDER BY " + columns);
    }
    // Document ids follow the order of writing and may differ between the two ways of saving, so
    // they only serve the join. The work id identifies and orders the entries instead.
    add("SELECT d.work_id, s.content, s.publishers FROM work_search s"
        " JOIN work_search_doc d ON d.doc_id = s.rowid ORDER BY d.work_id");
    return out;
}

// The reference way of saving. ASSERT_TRUE only leaves this helper, so after a failed save the
// calling test still runs on to its comparison.
void save_one_by_one(Catalog& catalog, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        if (const auto* w = std::get_if<Work>(&step)) {
            auto saved = catalog.save_work(*w);
            ASSERT_TRUE(saved) << saved.error().message();
        } else {
            auto saved = catalog.save_edition(std::get<Edition>(step));
            ASSERT_TRUE(saved) << saved.error().message();
        }
    }
}

// Saves the same steps through one SaveBatch inside one transaction. A failing step leaves the
// lambda through TRY, so finish() is reached only when every step was accepted, and the batch
// object is gone before the lambda's result reaches in_transaction.
void save_in_a_batch(Catalog& catalog, const std::vector<Step>& steps) {
    auto done = facade::in_transaction(catalog.database(), [&]() -> Result<void> {
        SaveBatch batch(catalog);
        for (const auto& step : steps) {
            if (const auto* w = std::get_if<Work>(&step)) TRY(batch.save_work(*w));
            else TRY(batch.save_edition(std::get<Edition>(step)));
        }
        return batch.finish();
    });
    ASSERT_TRUE(done) << done.error().message();
}

// Works on a copy that keeps its id, so titled(film, ...) gives a second version of the same
// record, not a new work. Titles are added to those already there, while the languages and sort_as
// are replaced; leaving out sort_as clears it.
Work titled(Work w, std::vector<std::string> titles, std::optional<std::string> sort_as = std::nullopt) {
    for (auto& t : titles) w.titles.push_back({new_id(), std::move(t), TitleKind::Localized, std::nullopt, std::nullopt});
    w.original_languages = {"fr"};
    w.sort_as = std::move(sort_as);
    return w;
}

// Keeps the edition's id as well, so published(box, "Arrow") updates box when it is saved after
// it.
Edition published(Edition e, std::string publisher) {
    e.publisher = std::move(publisher);
    return e;
}

Work numbered(Work w, std::int32_t number) {
    w.number = number;
    return w;
}

// The steps come from a function, so that records within a case can refer to each other by ids
// made when it runs, as an edition does to its film.
struct Case {
    const char* name;
    std::function<std::vector<Step>()> steps;
};

// Equality with one-by-one saving is all that is checked for the contents: a mistake made the same
// way by both would pass. A new case needs its steps in an order that single saves accept, with
// parents before children and works before their editions.
TEST(BatchSave, WritesWhatSavingOneRecordAtATimeWrites) {
    const std::vector<Case> cases = {
        {"a film with titles, a sort-as and an edition with a publisher",
         [] {
             Work film = titled(make_work(WorkKind::Movie, "Le Samouraï"), {"The Samurai", "Der eiskalte Engel"},
                                "Samouraï, Le");
             return std::vector<Step>{film, published(make_edition({film.id}), "Criterion")};
         }},
        {"an episode's edition brings its publisher to the series' entry",
         [] {
             Work series = make_work(WorkKind::Series, "The Wire");
             Work season = numbered(make_work(WorkKind::Season, "Season 1", series.id), 1);
             Work episode = numbered(make_work(WorkKind::Episode, "The Target", season.id), 1);
             // The edition refers only to the episode, so its publisher has to climb two parents,
             // episode to season to series.
             return std::vector<Step>{series, season, episode, published(make_edition({episode.id}), "HBO")};
         }},
        {"a work and its edition saved again, with a new title and a new publisher",
         [] {
             Work film = make_work(WorkKind::Movie, "Heat");
             Edition box = published(make_edition({film.id}), "Warner");
             Work renamed = titled(film, {"Heat (1995)"});
             Edition again = published(box, "Arrow");
             // The last two steps carry the ids of the first two, so one batch sees each record
             // twice and must end with the later version.
             return std::vector<Step>{film, box, renamed, again};
         }},
        {"a season moved to another series takes its edition's publisher along",
         [] {
             Work first = make_work(WorkKind::Series, "First Series");
             Work second = make_work(WorkKind::Series, "Second Series");
             Work season = numbered(make_work(WorkKind::Season, "Season 1", first.id), 1);
             Edition box = published(make_edition({season.id}), "Moved Pictures");
             Work moved = season;
             // Only the season is saved again, not its edition. The batch has to work out from the
             // move alone that the entries of both series are affected.
             moved.parent_id = second.id;
             return std::vector<Step>{first, second, season, box, moved};
         }},
        {"an edition holding two works names its publisher in both entries",
         [] {
             Work a = make_work(WorkKind::Movie, "Alien");
             Work b = make_work(WorkKind::Movie, "Aliens");
             Edition e = published(make_edition({a.id, b.id}), "Fox");
             Edition plain = make_edition({b.id});
             return std::vector<Step>{a, b, e, plain};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once and used for both catalogs: a second call would make new ids, and the
        // listings could never match.
        const auto steps = c.steps();
        Catalog one = open_catalog();
        Catalog many = open_catalog();
        save_one_by_one(one, steps);
        save_in_a_batch(many, steps);
        const auto expected = listing_state(one);
        EXPECT_EQ(listing_state(many), expected);
        // The case is only worth its name when the entries say something.
        EXPECT_GT(db_support::integer(one.database(), "SELECT count(*) FROM work_search"), 0);
    }
}

TEST(BatchSave, AGivenUpBatchLeavesNothingNotedForTheNextSave) {
    Catalog catalog = open_catalog();
    auto& db = catalog.database();
    const Work dropped = make_work(WorkKind::Movie, "Dropped");
    auto failed = facade::in_transaction(db, [&]() -> Result<void> {
        SaveBatch batch(catalog);
        // This save succeeds, so the batch has already taken in a work when the next step is
        // refused.
        TRY(batch.save_work(dropped));
        // A refused edition ends the batch before finish().
        TRY(batch.save_edition(make_edition({new_id<WorkId>()})));
        return batch.finish();
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "validation");
    EXPECT_FALSE(db.in_transaction());

    // A save after it writes its entry at once, and only its own.
    const Work kept = make_work(WorkKind::Movie, "Kept");
    ASSERT_TRUE(catalog.save_work(kept));
    // A single row proves that the failed batch handed nothing on: a leftover note for the dropped
    // work would have no business in this result.
    EXPECT_EQ(rows(db, "SELECT d.work_id, s.content FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"),
              (std::vector<std::string>{kept.id.to_string() + "|Kept"}));
    // The dropped work's row is gone too, and the 1 says that the kept work already has a sort
    // title without any batch being finished.
    EXPECT_EQ(rows(db, "SELECT original_title, sort_title <> '' FROM work"), (std::vector<std::string>{"Kept|1"}));
}

TEST(BatchSave, ABatchInsideAnotherLeavesTheWritingToTheOuterOne) {
    Catalog catalog = open_catalog();
    auto& db = catalog.database();
    auto entries = [&] { return db_support::integer(db, "SELECT count(*) FROM work_search"); };
    auto done = facade::in_transaction(db, [&]() -> Result<void> {
        SaveBatch outer(catalog);
        TRY(outer.save_work(make_work(WorkKind::Movie, "Outer")));
        {
            // The inner batch has its own scope, so it is finished and destroyed while the outer
            // one is still open.
            SaveBatch inner(catalog);
            TRY(inner.save_work(make_work(WorkKind::Movie, "Inner")));
            TRY(inner.finish());
        }
        // Both works are saved and the inner batch is finished, yet neither has an entry until the
        // outer finish() writes both.
        EXPECT_EQ(entries(), 0);
        TRY(outer.finish());
        EXPECT_EQ(entries(), 2);
        return {};
    });
    ASSERT_TRUE(done) << done.error().message();
    // Closed: saving writes at once again.
    ASSERT_TRUE(catalog.save_work(make_work(WorkKind::Movie, "After")));
    // Outer, Inner and After make three; the last was written without a batch.
    EXPECT_EQ(entries(), 3);
}

} // namespace
