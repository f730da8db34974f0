// The filter builder's conditions and parameters, and the title fragments, run against a real
// database.
#include "catalog_core/db/filters.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/open.hpp"
#include "db_support.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using filters::FilterClause;
using filters::FilterParam;


namespace {
// The comma expression lowers the log output while this variable is initialised: set_level runs
// first, then the variable takes the value true. Nothing reads it; it gives the call a place
// outside any test.
const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);
using Rows = std::vector<std::string>;
} // namespace

// Fields not named here keep the defaults of LibraryFilters, so a clause built from the result
// differs from the default one by these two settings alone.
LibraryFilters with(std::vector<Ownership> ownerships, bool outside) {
    LibraryFilters f;
    f.ownerships = std::move(ownerships);
    f.outside_collection = outside;
    return f;
}

TEST(LibraryFilterBuilder, ConditionsAndParametersByField) {
    struct Case {
        LibraryFilters filters;
        FilterClause clause;
    };
    // Default filters give the single condition that leaves out works outside the collection.
    // Setting outside to true removes it, and the clause is then empty. Two ownerships still make
    // one condition with one parameter, :f0, whose JSON array keeps the order given.
    const std::vector<Case> cases = {
        {{}, {{"w.outside_collection = 0"}, {}, {}}},
        {with({}, true), {}},
        {with({Ownership::Wishlist, Ownership::Sold}, true),
         {{}, {"e.ownership IN (SELECT value FROM json_each(:f0))"}, {{":f0", std::string(R"(["wishlist","sold"])")}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(filters::where_clause(c.filters), c.clause);
}

TEST(LibraryFilterBuilder, ListsReachSqlAsOneJsonParameter) {
    auto db = std::move(*open_memory());
    ASSERT_TRUE(db.exec("INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at) VALUES"
                        " ('a', 'DVD', 'physical', 'owned', 1, 1), ('b', 'DVD', 'physical', 'sold', 1, 1),"
                        " ('c', 'DVD', 'physical', 'lent', 1, 1)"));
    // With outside false the clause also carries the condition on w. The query below has no table
    // of that alias, so it joins edition_conditions alone, and it must call edition e.
    const auto clause = filters::where_clause(with({Ownership::Sold, Ownership::Lent}, false));
    auto s = db.prepare("SELECT id FROM edition e WHERE " + filters::join_and(clause.edition_conditions) + " ORDER BY id");
    ASSERT_TRUE(s);
    ASSERT_TRUE(filters::bind_params(*s, clause.params));
    Rows ids;
    while (*s->step()) ids.push_back(*s->text(0));
    // json_each turns the one bound text back into two values, so 'sold' and 'lent' match b and c
    // while 'owned' leaves a out.
    EXPECT_EQ(ids, (Rows{"b", "c"}));
}

TEST(LibraryFilterBuilder, TheTitleSortKeyFollowsTheMainTitleThenTheLanguage) {
    auto db = std::move(*open_memory());
    // One work for each way to a key. 'orig' has a French title x that must lose to its choice of
    // the original; 'foreign' names a title that belongs to 'own'. For 'lang' the title at
    // position 1 is inserted before the one at position 0, so f0 can win by position but not by
    // insertion order.
    ASSERT_TRUE(db.exec(
        "INSERT INTO work (id, kind, original_title, sort_title, sort_as_key, main_title, created_at, updated_at) VALUES"
        " ('own', 'movie', 'O', 'o', 'key', NULL, 1, 1), ('orig', 'movie', 'O', 'o', NULL, 'original', 1, 1),"
        " ('main', 'movie', 'O', 'o', NULL, 't-main', 1, 1), ('lang', 'movie', 'O', 'o', NULL, NULL, 1, 1),"
        " ('foreign', 'movie', 'O', 'o', NULL, 't-other', 1, 1);"
        "INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position) VALUES"
        " ('t-main', 'main', 'M', 'm', 'alternative', NULL, 0),"
        " ('t-fr1', 'lang', 'F1', 'f1', 'localized', 'fr', 1), ('t-fr0', 'lang', 'F0', 'f0', 'localized', 'fr', 0),"
        " ('t-orig', 'orig', 'X', 'x', 'localized', 'fr', 0),"
        " ('t-other', 'own', 'Y', 'y', 'localized', 'de', 0)"));
    // With "fr" the work 'lang' sorts by f0; in the other pass no localized title is picked and it
    // falls back to its own o. The other four keys are the same in both passes.
    for (std::string lang : {"fr", ""}) {
        auto s = db.prepare("SELECT w.id, " + filters::title_sort_expr() + " FROM work w ORDER BY w.id");
        ASSERT_TRUE(s) << s.error().message();
        ASSERT_TRUE(s->bind(":lang", lang));
        Rows keys;
        while (*s->step()) keys.push_back(*s->text(0) + "=" + *s->text(1));
        EXPECT_EQ(keys, (Rows{"foreign=o", std::string("lang=") + (lang == "fr" ? "f0" : "o"), "main=m", "orig=o",
                              "own=key"}))
            << "a main title of another work does not count; lang '" << lang << "'";
    }
}
