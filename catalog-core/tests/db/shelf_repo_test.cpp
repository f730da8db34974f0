// The shelf: which editions show in which order for every sort (checked against the sqlite3 program
// running the same ORDER BY, and the kept order against the sorting statement on a generated shelf),
// the search, and the cards with their titles and images.
// The test sets a pre-update hook of its own, which sqlite3.h declares only when asked for.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "catalog_core/db/shelf_repo.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/open.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "db_support.hpp"
#include "sql_fixture.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using namespace sql_fixture;
namespace shelf = catalog_core::db::shelf_repo;

namespace {

EditionId edition_id(int n) { return EditionId(*Uuid::try_parse(id(n))); }

// Editions are 101 and up, works 1 and up; E(n) and W(n) name them in the tables below.
std::string E(int n) { return id(100 + n); }
std::string W(int n) { return id(n); }

// Works: sort title, year, and what else sorts them.
//   W1 alpha 2000 | W2 bravo (no year) | W3 alpha 1990 | W4 zulu 2000, French title "aaa-fr"
//   W5 charlie 2010 with its own sort key "0first" | W6 deleted | W7 outside the collection
// Editions on the shelf (lead work, added, bought):
//   E1 W1 100 2020-01-01 | E2 W2 100 - | E3 W3 200 2020-01-01 | E4 W4 50 2021-05-01
//   E5 W5 300 - | E6 W1 100 2020-01-01 | E7 W2 400 2019
// Left out: E8 off the shelf, E9 sold, E10 wishlist, E11 deleted, E12 lead work deleted,
// E13 no item at position 0, E14 lead work outside the collection.
const char* kShelf = R"sql(
INSERT INTO work (id, kind, root_id, original_title, sort_title, year, sort_as_key, outside_collection,
                  created_at, updated_at, deleted_at) VALUES
  ('W1', 'movie', 'W1', 'Alpha', 'alpha', 2000, NULL, 0, 1, 1, NULL),
  ('W2', 'movie', 'W2', 'Bravo', 'bravo', NULL, NULL, 0, 1, 1, NULL),
  ('W3', 'movie', 'W3', 'Alpha', 'alpha', 1990, NULL, 0, 1, 1, NULL),
  ('W4', 'movie', 'W4', 'Zulu', 'zulu', 2000, NULL, 0, 1, 1, NULL),
  ('W5', 'movie', 'W5', 'Charlie', 'charlie', 2010, '0first', 0, 1, 1, NULL),
  ('W6', 'movie', 'W6', 'Gone', 'gone', 2000, NULL, 0, 1, 1, 9),
  ('W7', 'movie', 'W7', 'Outside', 'outside', 2000, NULL, 1, 1, 1, NULL);
INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position) VALUES
  ('W4-fr', 'W4', 'Aaa', 'aaa-fr', 'localized', 'fr', 0);
INSERT INTO edition (id, medium, nature, ownership, on_shelf, created_at, purchase_date, updated_at, deleted_at) VALUES
  ('E1', 'DVD', 'physical', 'owned', 1, 100, '2020-01-01', 1, NULL),
  ('E2', 'DVD', 'physical', 'lent', 1, 100, NULL, 1, NULL),
  ('E3', 'DVD', 'physical', 'owned', 1, 200, '2020-01-01', 1, NULL),
  ('E4', 'DVD', 'physical', 'owned', 1, 50, '2021-05-01', 1, NULL),
  ('E5', 'DVD', 'physical', 'owned', 1, 300, NULL, 1, NULL),
  ('E6', 'DVD', 'physical', 'owned', 1, 100, '2020-01-01', 1, NULL),
  ('E7', 'DVD', 'physical', 'owned', 1, 400, '2019', 1, NULL),
  ('E8', 'DVD', 'physical', 'owned', 0, 1, NULL, 1, NULL),
  ('E9', 'DVD', 'physical', 'sold', 1, 1, NULL, 1, NULL),
  ('E10', 'DVD', 'physical', 'wishlist', 1, 1, NULL, 1, NULL),
  ('E11', 'DVD', 'physical', 'owned', 1, 1, NULL, 1, 5),
  ('E12', 'DVD', 'physical', 'owned', 1, 1, NULL, 1, NULL),
  ('E13', 'DVD', 'physical', 'owned', 1, 1, NULL, 1, NULL),
  ('E14', 'DVD', 'physical', 'owned', 1, 1, NULL, 1, NULL);
INSERT INTO edition_item (id, edition_id, work_id, position) VALUES
  ('i1', 'E1', 'W1', 0), ('i2', 'E2', 'W2', 0), ('i3', 'E3', 'W3', 0), ('i4', 'E4', 'W4', 0), ('i5', 'E5', 'W5', 0),
  ('i6', 'E6', 'W1', 0), ('i7', 'E7', 'W2', 0), ('i8', 'E8', 'W1', 0), ('i9', 'E9', 'W1', 0), ('i10', 'E10', 'W1', 0),
  ('i11', 'E11', 'W1', 0), ('i12', 'E12', 'W6', 0), ('i13', 'E13', 'W1', 1), ('i14', 'E14', 'W7', 0);
)sql";

// The names in a script become identifiers: W1 -> W(1), E1 -> E(1); longest names first.
std::string with_ids(std::string script) {
    for (int n = 40; n >= 1; --n)
        for (auto [prefix, text] : {std::pair{'W', W(n)}, std::pair{'E', E(n)}}) {
            const std::string name = "'" + std::string(1, prefix) + std::to_string(n);
            for (std::size_t at = 0; (at = script.find(name + "'", at)) != std::string::npos;)
                script.replace(at, name.size() + 1, "'" + text + "'");
            for (std::size_t at = 0; (at = script.find(name + "-", at)) != std::string::npos;)
                script.replace(at, name.size(), "'" + text);
        }
    return script;
}

// Edition ids back as E names.
Rows names(const Result<std::vector<EditionId>>& ids) {
    Rows out;
    EXPECT_TRUE(ids) << ids.error().message();
    if (!ids) return out;
    for (const auto& i : *ids)
        for (int n = 1; n <= 40; ++n)
            if (i.to_string() == E(n)) out.push_back("E" + std::to_string(n));
    return out;
}

struct Shelf : ::testing::Test {
    TempDir dir;
    std::filesystem::path file = dir.path() / "catalog.db";
    Database db = std::move(*open(file));

    void SetUp() override { sql(kShelf); }
    void sql(const std::string& script) {
        auto r = db.exec(with_ids(script));
        ASSERT_TRUE(r) << r.error().message() << "\n" << script;
    }
    Rows ids(EditionQuery q) { return names(shelf::edition_ids(db, q)); }
    Rows search(std::string text, EditionQuery q = {}) {
        q.search = std::move(text);
        return ids(std::move(q));
    }
};

// The title sort key written out, for the sqlite3 program.
const std::string kTitleKey =
    "COALESCE(w.sort_as_key, CASE WHEN w.main_title = 'original' THEN w.sort_title ELSE COALESCE("
    "(SELECT t.sort_title FROM work_title t WHERE t.id = w.main_title AND t.work_id = w.id), "
    "(SELECT t.sort_title FROM work_title t WHERE t.work_id = w.id AND t.kind = 'localized' AND t.language_code = :lang "
    "ORDER BY t.position LIMIT 1), w.sort_title) END)";

// The kept order answers as the sorting statement in these sorts, both ways.
void expect_sorted_as_the_statement(Database& on, std::initializer_list<EditionSort> sorts, const std::string& when) {
    for (auto sort : sorts)
        for (bool descending : {false, true}) {
            EditionQuery q;
            q.sort = sort;
            q.descending = descending;
            const auto kept = shelf::edition_ids(on, q);
            const auto sorted = shelf::sorted_edition_ids(on, q);
            ASSERT_TRUE(kept && sorted) << when;
            EXPECT_EQ(*kept, *sorted) << when << ": " << enum_text(sort) << (descending ? " desc" : " asc");
        }
}

} // namespace

TEST_F(Shelf, EverySortOrderWithNullsLastAndItsTieBreakers) {
    struct Case {
        EditionSort sort;
        bool descending;
        std::string language;
        std::string order_by; // as the sqlite3 program runs it
        Rows expected;
    };
    const std::string tk = kTitleKey;
    const std::vector<Case> cases = {
        {EditionSort::Title, false, "", tk + " ASC, w.year IS NULL, w.year, e.created_at, e.id",
         {"E5", "E3", "E1", "E6", "E2", "E7", "E4"}},
        {EditionSort::Title, true, "", tk + " DESC, w.year IS NULL, w.year, e.created_at, e.id",
         {"E4", "E2", "E7", "E3", "E1", "E6", "E5"}},
        {EditionSort::Title, false, "fr", tk + " ASC, w.year IS NULL, w.year, e.created_at, e.id",
         {"E5", "E4", "E3", "E1", "E6", "E2", "E7"}},
        {EditionSort::Year, false, "", "w.year IS NULL, w.year ASC, " + tk + ", e.created_at, e.id",
         {"E3", "E1", "E6", "E4", "E5", "E2", "E7"}},
        {EditionSort::Year, true, "", "w.year IS NULL, w.year DESC, " + tk + ", e.created_at, e.id",
         {"E5", "E1", "E6", "E4", "E3", "E2", "E7"}},
        {EditionSort::DateAdded, false, "", "e.created_at ASC, e.id ASC", {"E4", "E1", "E2", "E6", "E3", "E5", "E7"}},
        {EditionSort::DateAdded, true, "", "e.created_at DESC, e.id DESC", {"E7", "E5", "E3", "E6", "E2", "E1", "E4"}},
        {EditionSort::PurchaseDate, false, "", "e.purchase_date IS NULL, e.purchase_date ASC, " + tk + ", e.id",
         {"E7", "E1", "E3", "E6", "E4", "E5", "E2"}},
        {EditionSort::PurchaseDate, true, "", "e.purchase_date IS NULL, e.purchase_date DESC, " + tk + ", e.id",
         {"E4", "E1", "E3", "E6", "E7", "E5", "E2"}},
    };
    for (const auto& c : cases) {
        EditionQuery q;
        q.sort = c.sort;
        q.descending = c.descending;
        q.title_language = c.language;
        const std::string label = std::string(enum_text(c.sort)) + (c.descending ? " desc " : " asc ") + c.language;
        EXPECT_EQ(ids(q), c.expected) << label;

        const std::string oracle =
            "SELECT e.id FROM edition e JOIN edition_item fi ON fi.edition_id = e.id AND fi.position = 0"
            " JOIN work fw ON fw.id = fi.work_id JOIN work w ON w.id = fw.root_id"
            " WHERE w.deleted_at IS NULL AND e.deleted_at IS NULL AND e.on_shelf = 1 AND w.outside_collection = 0"
            " AND e.ownership IN ('owned', 'lent') ORDER BY " +
            c.order_by + ";";
        auto cli = run({"sqlite3", file.string(), "-cmd", ".parameter set :lang '" + c.language + "'", oracle});
        ASSERT_EQ(cli.status, 0) << "is the sqlite3 program installed? " << cli.out;
        Rows from_cli;
        for (std::size_t start = 0, end; (end = cli.out.find('\n', start)) != std::string::npos; start = end + 1)
            from_cli.push_back(cli.out.substr(start, end - start));
        EXPECT_EQ(names(shelf::edition_ids(db, q)).size(), from_cli.size()) << label;
        Rows expected_ids;
        for (const auto& name : c.expected) expected_ids.push_back(E(std::stoi(name.substr(1))));
        EXPECT_EQ(from_cli, expected_ids) << label;
    }
}

// The title key the kept order chooses from a work's own columns and its titles, against the
// sorting statement's subqueries: each work below is a case, its one edition E(n) sorted by it.
TEST_F(Shelf, TheKeptOrderChoosesTitleKeysAsTheSortingStatement) {
    sql(R"sql(
INSERT INTO work (id, kind, root_id, parent_id, original_title, sort_title, year, sort_as_key, main_title,
                  created_at, updated_at) VALUES
  -- the original as main title, whatever its localized titles
  ('W20', 'movie', 'W20', NULL, 'T', 'm-original', 2001, NULL, 'original', 1, 1),
  -- a title of its own as main title, before its localized ones
  ('W21', 'movie', 'W21', NULL, 'T', 'y-own', 2001, NULL, 'W21-main', 1, 1),
  -- a main title that is another work's title, or no title at all: the localized ones decide
  ('W22', 'movie', 'W22', NULL, 'T', 'x-own', 2001, NULL, 'W20-en', 1, 1),
  ('W23', 'movie', 'W23', NULL, 'T', 'w-own', 2001, NULL, 'gone', 1, 1),
  -- localized titles: the lowest position wins, a tie goes to the first written; other kinds,
  -- other languages and none are passed over
  ('W24', 'movie', 'W24', NULL, 'T', 'v-own', 2001, NULL, NULL, 1, 1),
  ('W25', 'movie', 'W25', NULL, 'T', 'u-own', 2001, NULL, NULL, 1, 1),
  ('W26', 'movie', 'W26', NULL, 'T', 't-own', 2001, NULL, NULL, 1, 1),
  -- its own sort key before everything
  ('W27', 'movie', 'W27', NULL, 'T', 's-own', 2001, 'k-key', 'W27-main', 1, 1),
  -- a series whose season leads an edition: the series' titles give the key
  ('W28', 'series', 'W28', NULL, 'T', 'r-own', 2001, NULL, NULL, 1, 1),
  ('W29', 'season', 'W28', 'W28', 'S', 'a-season', 2001, NULL, NULL, 1, 1),
  -- a deleted work's titles and a title of a work that is not a lead's root change nothing
  ('W30', 'movie', 'W30', NULL, 'T', 'q-own', 2001, NULL, NULL, 1, 1);
INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position) VALUES
  ('W20-en', 'W20', 'T', 'a-w20-en', 'localized', 'en', 0),
  ('W21-en', 'W21', 'T', 'a-w21-en', 'localized', 'en', 0),
  ('W21-main', 'W21', 'T', 'b-w21-main', 'alternative', 'de', 5),
  ('W22-en', 'W22', 'T', 'c-w22-en', 'localized', 'en', 3),
  ('W23-fr', 'W23', 'T', 'c-w23-fr', 'localized', 'fr', 1),
  ('W24-en2', 'W24', 'T', 'z-w24-en2', 'localized', 'en', 2),
  ('W24-en1', 'W24', 'T', 'd-w24-en1', 'localized', 'en', 1),
  ('W24-fr', 'W24', 'T', 'd-w24-fr', 'localized', 'fr', 9),
  ('W25-en-first', 'W25', 'T', 'e-w25-first', 'localized', 'en', 0),
  ('W25-en-second', 'W25', 'T', 'b-w25-second', 'localized', 'en', 0),
  ('W26-alt', 'W26', 'T', 'a-w26-alt', 'alternative', 'en', 0),
  ('W26-none', 'W26', 'T', 'a-w26-none', 'localized', NULL, 0),
  ('W27-main', 'W27', 'T', 'a-w27-main', 'localized', 'en', 0),
  ('W28-en', 'W28', 'T', 'f-w28-en', 'localized', 'en', 0),
  ('W29-en', 'W29', 'T', 'a-w29-en', 'localized', 'en', 0),
  ('W30-en', 'W30', 'T', 'g-w30-en', 'localized', 'en', 0);
INSERT INTO edition (id, medium, nature, ownership, on_shelf, created_at, purchase_date, updated_at) VALUES
  ('E20', 'DVD', 'physical', 'owned', 1, 20, NULL, 1), ('E21', 'DVD', 'physical', 'owned', 1, 21, NULL, 1),
  ('E22', 'DVD', 'physical', 'owned', 1, 22, NULL, 1), ('E23', 'DVD', 'physical', 'owned', 1, 23, NULL, 1),
  ('E24', 'DVD', 'physical', 'owned', 1, 24, NULL, 1), ('E25', 'DVD', 'physical', 'owned', 1, 25, NULL, 1),
  ('E26', 'DVD', 'physical', 'owned', 1, 26, NULL, 1), ('E27', 'DVD', 'physical', 'owned', 1, 27, NULL, 1),
  ('E28', 'DVD', 'physical', 'owned', 1, 28, NULL, 1), ('E29', 'DVD', 'physical', 'owned', 1, 29, '2020', 1);
INSERT INTO edition_item (id, edition_id, work_id, position) VALUES
  ('i20', 'E20', 'W20', 0), ('i21', 'E21', 'W21', 0), ('i22', 'E22', 'W22', 0), ('i23', 'E23', 'W23', 0),
  ('i24', 'E24', 'W24', 0), ('i25', 'E25', 'W25', 0), ('i26', 'E26', 'W26', 0), ('i27', 'E27', 'W27', 0),
  ('i28', 'E28', 'W29', 0), ('i29', 'E29', 'W30', 1), ('i30', 'E29', 'W24', 0);
)sql");
    struct Case {
        std::string language;
        Rows first; // the new editions at the head of the title order
    };
    const std::vector<Case> cases = {
        {"en", {"E21", "E22", "E24", "E29", "E25", "E28", "E27", "E20", "E26", "E23"}},
        {"fr", {"E21", "E23", "E24", "E29", "E27", "E20", "E28", "E26", "E25", "E22"}},
        {"", {"E21", "E27", "E20", "E28", "E26", "E25", "E24", "E29", "E23", "E22"}},
    };
    for (const auto& c : cases)
        for (auto sort : {EditionSort::Title, EditionSort::Year, EditionSort::PurchaseDate})
            for (bool descending : {false, true}) {
                EditionQuery q;
                q.sort = sort;
                q.descending = descending;
                q.title_language = c.language;
                const std::string label = std::string(enum_text(sort)) + (descending ? " desc " : " asc ") + c.language;
                const Rows kept = ids(q);
                EXPECT_EQ(kept, names(shelf::sorted_edition_ids(db, q))) << label;
                if (sort != EditionSort::Title || descending) continue;
                Rows added;
                for (const auto& name : kept)
                    if (std::stoi(name.substr(1)) >= 20) added.push_back(name);
                EXPECT_EQ(added, c.first) << label;
            }
}

// Title keys alike in their first sixteen bytes, which the title order compares as numbers before
// the texts: longer keys that differ later, keys that begin others, a key ending in NUL bytes,
// an empty key, and one key text shared by several films. Each film has editions tied in year
// and date added, so that every tie-breaker after the key is reached, and the order is checked
// as made and after writes that read a few editions again.
TEST_F(Shelf, TitleKeysAlikeInTheirHeadsSortAsTheSortingStatement) {
    const std::vector<std::pair<std::string, std::string>> works = {
        // sort title (an SQL expression), year
        {"'sixteen-bytes-ab'", "2000"},   {"'sixteen-bytes-abc'", "2000"}, {"'sixteen-bytes-abd'", "NULL"},
        {"'sixteen-bytes-a'", "2001"},    {"'sixteen-bytes-abc'", "1999"}, {"'sixteen-bytes-ab' || char(0)", "2000"},
        {"'sixteen-bytes-ab' || char(0) || 'x'", "2000"}, {"''", "2000"}, {"char(0)", "NULL"},
        {"'sixteen-bytes-abcdefgh-1'", "2000"}, {"'sixteen-bytes-abcdefgh-2'", "2000"}, {"'sixteen-bytes-abcdefgh-1'", "NULL"},
        {"'short'", "2000"}, {"'short'", "2000"}, {"'shor'", "NULL"},
    };
    std::string script;
    int edition = 0;
    for (std::size_t w = 0; w < works.size(); ++w) {
        const std::string work = id(200 + static_cast<int>(w));
        script += "INSERT INTO work (id, kind, root_id, original_title, sort_title, year, created_at, updated_at) VALUES ('" +
                  work + "', 'movie', '" + work + "', 'T', " + works[w].first + ", " + works[w].second + ", 1, 1);\n";
        // three editions a film: two added at once, one bought
        for (const char* added : {"7", "7", "3"}) {
            const std::string e = id(300 + edition++);
            script += "INSERT INTO edition (id, medium, nature, created_at, purchase_date, updated_at) VALUES ('" + e +
                      "', 'DVD', 'physical', " + added + ", " + (edition % 3 ? "NULL" : "'2020'") + ", 1);\n" +
                      "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i" + e + "', '" + e + "', '" +
                      work + "', 0);\n";
        }
    }
    ASSERT_TRUE(db.exec(script));
    const auto compare = [&](Database& on, const std::string& when) {
        expect_sorted_as_the_statement(on, {EditionSort::Title, EditionSort::Year, EditionSort::PurchaseDate}, when);
    };
    {
        Database fresh = std::move(*open(file));
        compare(fresh, "as made");
    }
    compare(db, "as made");
    // the same key written again, another key, and a year: the editions read again hold copies
    for (const std::string& write : {"UPDATE work SET sort_title = sort_title WHERE id = '" + id(201) + "'",
                                     "UPDATE work SET sort_title = 'sixteen-bytes-abc' WHERE id = '" + id(203) + "'",
                                     "UPDATE work SET year = 1999 WHERE id = '" + id(210) + "'"}) {
        ASSERT_TRUE(db.exec(write)) << write;
        compare(db, "after " + write);
    }
}

// Ids written in other forms than the catalogue's (upper case, braces, no hyphens) sort by their
// texts, which is not the order of their bits beside ids in the catalogue's form: editions alike
// in everything else are put in order by their ids alone, when the order is made and when new
// ones are read into it.
TEST_F(Shelf, EditionIdsInEveryFormSortAsTheirTexts) {
    const std::vector<std::string>& forms = db_support::kIdForms;
    const auto insert = [&](std::size_t from, std::size_t to) {
        std::string script;
        for (std::size_t k = from; k < to; ++k)
            script += "INSERT INTO edition (id, medium, nature, created_at, purchase_date, updated_at) VALUES ('" +
                      forms[k] + "', 'DVD', 'physical', 500, '2022', 1);"
                      " INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('form" + std::to_string(k) +
                      "', '" + forms[k] + "', '" + W(1) + "', 0);";
        return db.exec(script);
    };
    const auto compare = [&](Database& on, const std::string& when) {
        expect_sorted_as_the_statement(
            on, {EditionSort::Title, EditionSort::Year, EditionSort::DateAdded, EditionSort::PurchaseDate}, when);
    };
    ASSERT_TRUE(insert(0, 5));
    compare(db, "made with some");
    {
        Database fresh = std::move(*open(file));
        compare(fresh, "made on a fresh connection");
    }
    ASSERT_TRUE(insert(5, forms.size()));
    compare(db, "others read into the order");
    {
        Database fresh = std::move(*open(file));
        compare(fresh, "all made on a fresh connection");
    }
}

// The order keeps the sort key of each work that leads some edition, once, and not the texts of
// the other works and titles its passes read: works without editions, however long their titles,
// add next to nothing to it, and it still answers as the statement.
TEST_F(Shelf, TheKeptOrderHoldsTheKeysOfItsLeadWorksAlone) {
    const auto held = [&] {
        Database fresh = std::move(*open(file));
        auto order = library_cache::edition_order(fresh, "fr");
        EXPECT_TRUE(order) << order.error().message();
        return order ? (*order)->memory_bytes() : 0;
    };
    const std::size_t before = held();
    constexpr std::size_t kLone = 2000, kLong = 500; // texts of 2 MB in all
    sql("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " + std::to_string(kLone) + ")"
        " INSERT INTO work (id, kind, root_id, original_title, sort_title, year, sort_as_key, outside_collection,"
        " created_at, updated_at, deleted_at)"
        " SELECT 'lone-' || k, 'movie', 'lone-' || k, 'Lone', k || replace(hex(zeroblob(" + std::to_string(kLong / 2) +
        ")), '0', 'x'), 2000, NULL, 0, 1, 1, NULL FROM n;"
        " INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
        " SELECT 'lone-fr-' || rowid, id, 'Seul', 'a' || sort_title, 'localized', 'fr', 0 FROM work WHERE id LIKE 'lone-%';");
    const std::size_t after = held();
    EXPECT_LT(after, before + kLone * kLong / 20) << "before " << before << " bytes, after " << after;
    Database fresh = std::move(*open(file));
    expect_sorted_as_the_statement(fresh, {EditionSort::Title, EditionSort::PurchaseDate}, "with lone works");
}

TEST_F(Shelf, OwnershipAndOutsideFiltersChooseWhatTheShelfLeavesOut) {
    EditionQuery q;
    q.sort = EditionSort::DateAdded;
    q.filters.ownerships = {Ownership::Sold, Ownership::Wishlist};
    EXPECT_EQ(ids(q), (Rows{"E9", "E10"})) << "a chosen ownership replaces owned-or-lent";
    q.filters = {};
    q.filters.outside_collection = true;
    EXPECT_EQ(ids(q), (Rows{"E14", "E4", "E1", "E2", "E6", "E3", "E5", "E7"}));
}

TEST_F(Shelf, WorkFiltersHoldThroughAnyWorkOfTheEdition) {
    // E2 also holds W7, which is outside the collection; its lead work W2 is not: it stays. E14's
    // only work is outside: it goes.
    sql("INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i2b', 'E2', 'W7', 1)");
    sql("UPDATE work SET outside_collection = 1 WHERE id = 'W2'");
    EditionQuery q;
    q.sort = EditionSort::DateAdded;
    EXPECT_EQ(ids(q), (Rows{"E4", "E1", "E6", "E3", "E5"})) << "E7 holds only W2; E2 none in the collection";
    sql("UPDATE work SET outside_collection = 0 WHERE id = 'W7'");
    EXPECT_EQ(ids(q), (Rows{"E14", "E4", "E1", "E2", "E6", "E3", "E5"})) << "E2 now holds W7 of the collection";
}

TEST_F(Shelf, SearchByCodeLabelTitleWordsAndPublishers) {
    sql(R"sql(
UPDATE edition SET ean_upc = '5051889000000' WHERE id = 'E2';
UPDATE edition SET label = '100% Uncut' WHERE id = 'E7';
UPDATE edition SET label = 'box_set' WHERE id = 'E3';
UPDATE edition SET label = 'boxXset' WHERE id = 'E6';
UPDATE edition SET label = 'plain' WHERE id = 'E5';
UPDATE edition SET publisher = 'Criterion Collection' WHERE id IN ('E1', 'E4');
UPDATE edition SET publisher = 'Arrow' WHERE id = 'E11';
INSERT INTO work_search_doc (doc_id, work_id) VALUES (1, 'W1'), (2, 'W2'), (3, 'W3'), (4, 'W4'), (5, 'W5');
INSERT INTO work_search (rowid, content, publishers) VALUES (1, 'Alpha Story', ''), (2, 'Bravo', ''),
  (3, 'Alpha Returns', ''), (4, 'Zulu', ''), (5, 'Charlie', '');
)sql");
    struct Case {
        std::string search;
        Rows found;
    };
    const std::vector<Case> cases = {
        {"  5051889000000 ", {"E2"}},
        {"%", {"E7"}},         // literally, not every label
        {"x_s", {"E3"}},       // not boxXset
        {"alpha", {"E3", "E1", "E6"}},
        {"ALPHA ret", {"E3"}}, // every word must match
        {"crit", {"E1", "E4"}}, // no title has the word: the publisher's name does
        {"alpha crit", {"E1"}}, // each word by the index or the publisher
        {"arrow", {}},          // only a deleted edition has that publisher
        {"   ", {"E5", "E3", "E1", "E6", "E2", "E7", "E4"}},
        {std::string(49999, 'a'), {}}, // past SQLite's limit on a LIKE pattern
        {"100% " + std::string(49999, '%'), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.search), c.found) << "'" << c.search.substr(0, 40) << "'";
}

TEST_F(Shelf, CardsComeInTheOrderAskedWithTheirImages) {
    sql(R"sql(
UPDATE edition SET label = 'Collector', country = 'fr', form = 'original' WHERE id = 'E2';
INSERT INTO artwork (id, edition_id, role, sha256, ext, width, height, mat_width, mat_color, is_primary, position,
                     created_at, updated_at)
  VALUES ('E2-cover', 'E2', 'cover_front', 'cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc', 'png', 1, 1,
          10, '#112233', 1, 0, 1, 1);
INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, crop_x, crop_y, crop_w, crop_h, is_primary, position,
                     created_at, updated_at)
  VALUES ('W2-poster', 'W2', 'poster', 'dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd', 'jpg', 1, 1,
          0.25, 0, 0.5, 1, 1, 0, 1, 1),
         ('W2-old', 'W2', 'poster', 'eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee', 'jpg', 1, 1,
          NULL, NULL, NULL, NULL, 0, 1, 1, 1);
)sql");
    const std::vector<EditionId> asked = {edition_id(101), edition_id(102), edition_id(101), edition_id(199),
                                          edition_id(109), edition_id(112), edition_id(111), edition_id(113)};
    auto cards = shelf::edition_cards(db, asked, "");
    ASSERT_TRUE(cards) << cards.error().message();
    Rows got;
    for (const auto& c : *cards) got.push_back(c.id.to_string());
    EXPECT_EQ(got, (Rows{E(1), E(2), E(1), E(9), E(12)}))
        << "repeats twice; unknown, deleted and lead-less ids give none; sold and lead-deleted ones do";

    EXPECT_EQ(json::to_compact((*cards)[1]),
              "{\"id\":\"" + E(2) + "\",\"workId\":\"" + W(2) +
                  "\",\"title\":\"Bravo\",\"label\":\"Collector\",\"year\":null,\"medium\":\"DVD\",\"form\":\"original\","
                  "\"country\":\"fr\",\"ownership\":\"lent\",\"works\":1,"
                  "\"cover\":{\"sha256\":\"" + std::string(64, 'c') + "\",\"ext\":\"png\",\"crop\":null},"
                  "\"coverMat\":{\"width\":10,\"color\":\"#112233\"},"
                  "\"poster\":{\"sha256\":\"" + std::string(64, 'd') +
                  "\",\"ext\":\"jpg\",\"crop\":{\"x\":0.25,\"y\":0.0,\"width\":0.5,\"height\":1.0}}}");
    const auto& bare = (*cards)[0];
    EXPECT_EQ(bare.cover, std::nullopt);
    EXPECT_EQ(bare.cover_mat, std::nullopt);
    EXPECT_EQ(bare.poster, std::nullopt);
}

TEST_F(Shelf, CardTitlesForPartsSeveralWorksAndCollections) {
    sql(R"sql(
INSERT INTO work (id, kind, parent_id, root_id, original_title, created_at, updated_at) VALUES
  ('W20', 'series', NULL, 'W20', 'The Series', 1, 1),
  ('W21', 'season', 'W20', 'W20', 'Season 1', 1, 1),
  ('W22', 'season', 'W20', 'W20', 'Season 2', 1, 1),
  ('W30', 'movie', NULL, 'W30', 'Heat', 1, 1),
  ('W31', 'movie', NULL, 'W31', 'Alien', 1, 1),
  ('W32', 'movie', NULL, 'W32', 'Ronin', 1, 1),
  ('W33', 'movie', NULL, 'W33', 'Harry Potter and the Philosopher''s Stone', 1, 1),
  ('W34', 'movie', NULL, 'W34', 'Harry Potter and the Chamber of Secrets', 1, 1),
  ('W35', 'movie', NULL, 'W35', 'Aliens', 1, 1);
INSERT INTO work_title (id, work_id, title, kind, language_code, position) VALUES
  ('W20-fr', 'W20', 'La Série', 'localized', 'fr', 0), ('W22-fr', 'W22', 'Saison 2', 'localized', 'fr', 0);
INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES
  ('E20', 'Blu-ray', 'physical', 1, 1), ('E21', 'Blu-ray', 'physical', 1, 1), ('E22', 'Blu-ray', 'physical', 1, 1),
  ('E23', 'Blu-ray', 'physical', 1, 1);
INSERT INTO edition_item (id, edition_id, work_id, position) VALUES
  ('i20a', 'E20', 'W22', 1), ('i20b', 'E20', 'W21', 0),
  ('i21a', 'E21', 'W31', 0), ('i21b', 'E21', 'W30', 1), ('i21c', 'E21', 'W32', 2), ('i21d', 'E21', 'W31', 3),
  ('i22a', 'E22', 'W33', 0), ('i22b', 'E22', 'W34', 1),
  ('i23a', 'E23', 'W31', 0), ('i23b', 'E23', 'W35', 1);
)sql");
    struct Case {
        int edition;
        std::string language;
        std::string title;
        std::int32_t works;
    };
    const std::vector<Case> cases = {
        {20, "", "The Series \u2014 Season 1, Season 2", 1},
        {20, "fr", "La Série \u2014 Season 1, Saison 2", 1},
        {21, "", "Alien; Heat; Ronin", 3},
        {22, "", "Harry Potter", 2},
        {23, "", "Alien; Aliens", 2},
    };
    for (const auto& c : cases) {
        const std::vector<EditionId> one = {edition_id(100 + c.edition)};
        auto cards = shelf::edition_cards(db, one, c.language);
        ASSERT_TRUE(cards) << cards.error().message();
        ASSERT_EQ(cards->size(), 1u) << c.edition;
        EXPECT_EQ(cards->front().title, c.title) << c.edition << " " << c.language;
        EXPECT_EQ(cards->front().works, c.works) << c.edition;
    }
}

TEST(CollectionTitle, TheSharedNameOfSeveralTitles) {
    struct Case {
        std::vector<std::string> titles;
        std::optional<std::string> shared;
    };
    const std::vector<Case> cases = {
        {{"Harry Potter and the Philosopher's Stone", "Harry Potter and the Chamber of Secrets"}, "Harry Potter"},
        {{"Alien", "Aliens"}, std::nullopt},
        {{"Star Wars: Episode IV", "Star Wars: Episode V"}, "Star Wars"},
        {{"Kill Bill \u2013 Vol. 1", "Kill Bill \u2013 Vol. 2"}, "Kill Bill"},
        {{"Die Hard", "Die Hard 2", "Die Hard with a Vengeance"}, "Die Hard"},
        {{"Le Seigneur des anneaux : La Communauté de l'anneau", "Le Seigneur des anneaux : Les Deux Tours"},
         "Le Seigneur des anneaux"},
        {{"Três Homens", "Três Homens e um Bebê"}, "Três Homens"},
        {{"Up", "Up"}, std::nullopt},
        {{"The Film", "The Other"}, std::nullopt},
        {{"Mad Max - Fury Road", "Mad Max - Beyond"}, "Mad Max"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(shelf::collection_title(c.titles), c.shared) << c.titles.size();
}

namespace {

// A generated shelf with every kind of tie and gap the orders break: shared sort keys and years,
// missing years, keys and purchase dates, French titles, deleted and outside works, editions off the
// shelf, sold, deleted, with several works, with two items at position 0 or none.
std::string generated_shelf(std::mt19937& rng) {
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* keys[] = {"alpha", "bravo", "charlie", "delta", "écho", "Zulu", "alpha b"};
    std::string sql = "INSERT INTO work (id, kind, root_id, original_title, sort_title, year, sort_as_key,"
                      " outside_collection, created_at, updated_at, deleted_at) VALUES ";
    constexpr int kWorks = 120;
    for (int w = 1; w <= kWorks; ++w) {
        const std::string key = keys[pick(7)];
        sql += std::string(w > 1 ? ", " : "") + "('" + id(1000 + w) + "', 'movie', '" + id(1000 + w) + "', '" + key +
               "', '" + key + "', " + (pick(4) ? std::to_string(1990 + pick(5)) : "NULL") + ", " +
               (pick(10) ? "NULL" : "'0own'") + ", " + (pick(8) ? "0" : "1") + ", 1, 1, " + (pick(15) ? "NULL" : "9") + ")";
    }
    // seasons, reached through their film's root
    sql += ";\nINSERT INTO work (id, kind, parent_id, root_id, original_title, sort_title, outside_collection,"
           " created_at, updated_at) VALUES ";
    for (int w = kWorks + 1; w <= kWorks + 20; ++w) {
        const std::string parent = id(1001 + pick(kWorks));
        sql += std::string(w > kWorks + 1 ? ", " : "") + "('" + id(1000 + w) + "', 'season', '" + parent + "', '" +
               parent + "', 'S', 's', 0, 1, 1)";
    }
    sql += ";\nINSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position) VALUES ";
    for (int w = 1; w <= kWorks; w += 3)
        sql += std::string(w > 1 ? ", " : "") + "('t" + std::to_string(w) + "', '" + id(1000 + w) + "', 'Fr', '" +
               keys[pick(7)] + "-fr', 'localized', 'fr', 0)";
    const char* ownerships[] = {"owned", "owned", "owned", "lent", "sold", "wishlist"};
    const char* mediums[] = {"DVD", "Blu-ray"};
    std::string editions = ";\nINSERT INTO edition (id, medium, nature, ownership, on_shelf, created_at, purchase_date,"
                           " label, updated_at, deleted_at) VALUES ";
    std::string items = ";\nINSERT INTO edition_item (id, edition_id, work_id, position) VALUES ";
    int item = 0;
    for (int e = 1; e <= 300; ++e) {
        editions += std::string(e > 1 ? ", " : "") + "('" + id(5000 + e) + "', '" + mediums[pick(2)] +
                    "', 'physical', '" + ownerships[pick(6)] + "', " + (pick(10) ? "1" : "0") + ", " +
                    std::to_string(pick(20)) + ", " + (pick(3) ? "'2020-0" + std::to_string(1 + pick(3)) + "'" : "NULL") +
                    ", " + (pick(5) ? "NULL" : "'box " + std::to_string(pick(3)) + "'") + ", 1, " +
                    (pick(20) ? "NULL" : "5") + ")";
        const int count = pick(12) ? 1 + pick(2) : 0;
        const bool twice_first = pick(30) == 0;
        const bool no_first = pick(25) == 0;
        for (int p = 0; p < count + twice_first; ++p) {
            ++item;
            items += std::string(item > 1 ? ", " : "") + "('i" + std::to_string(item) + "', '" + id(5000 + e) + "', '" +
                     id(1001 + pick(kWorks + 20)) + "', " + std::to_string(p < count ? p + no_first : 0) + ")";
        }
    }
    return sql + editions + items + ";";
}

// Each sort, direction and title language the generated shelf is asked in, with a name for it.
template <class Each>
void each_shelf_order(Each&& each) {
    for (auto sort : {EditionSort::Title, EditionSort::Year, EditionSort::DateAdded, EditionSort::PurchaseDate})
        for (bool descending : {false, true})
            for (std::string language : {"", "fr"}) {
                EditionQuery q;
                q.sort = sort;
                q.descending = descending;
                q.title_language = language;
                each(std::string(enum_text(sort)) + (descending ? " desc " : " asc ") + language, q);
            }
}

} // namespace

TEST(GeneratedShelf, TheKeptOrderAnswersAsTheSortingStatementBeforeAndAfterWrites) {
    const char* env = std::getenv("RVH_SHELF_SEED");
    const unsigned seed = env ? static_cast<unsigned>(std::stoul(env)) : 20261228u;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (RVH_SHELF_SEED)");
    std::mt19937 rng(seed);
    TempDir dir;
    Database db = std::move(*open(dir.path() / "catalog.db"));
    ASSERT_TRUE(db.exec(generated_shelf(rng)));

    std::vector<std::pair<std::string, EditionQuery>> queries;
    each_shelf_order([&](const std::string& name, EditionQuery q) {
        queries.emplace_back(name, q);
        q.filters.outside_collection = true;
        queries.emplace_back(name + " outside", q);
        q.filters = {};
        q.filters.ownerships = {Ownership::Sold, Ownership::Owned};
        queries.emplace_back(name + " sold or owned", q);
        q.filters = {};
        q.filters.mediums = {"DVD"};
        queries.emplace_back(name + " DVD", q);
        q.filters.outside_collection = true;
        queries.emplace_back(name + " DVD outside", q);
        q.filters = {};
        q.filters.kinds = {WorkKind::Movie};
        queries.emplace_back(name + " movies", q);
        q.filters = {};
        q.search = "box 1";
        queries.emplace_back(name + " search", q);
        q.search = "  ";
        queries.emplace_back(name + " blank search", q);
    });
    const auto compare_all = [&](const std::string& when) {
        for (const auto& [name, q] : queries) {
            const auto kept = shelf::edition_ids(db, q);
            const auto sorted = shelf::sorted_edition_ids(db, q);
            ASSERT_TRUE(kept && sorted) << name;
            const auto texts = [](const std::vector<EditionId>& ids) {
                std::vector<std::string> out;
                for (const auto& i : ids) out.push_back(i.to_string().substr(30));
                return out;
            };
            EXPECT_EQ(texts(*kept), texts(*sorted)) << when << ": " << name;
        }
    };
    compare_all("as made");
    // Each write changes what some order compares or which editions it holds.
    const std::vector<std::string> writes = {
        "UPDATE work SET sort_title = 'aaa' WHERE id = '" + id(1005) + "'",
        "UPDATE work SET year = NULL WHERE id = '" + id(1007) + "'",
        "UPDATE work_title SET sort_title = 'zzz' WHERE id = 't4'",
        "UPDATE edition SET created_at = 99, purchase_date = '1999' WHERE id = '" + id(5003) + "'",
        "UPDATE edition SET on_shelf = 1 - on_shelf WHERE id IN ('" + id(5010) + "', '" + id(5011) + "')",
        "UPDATE edition SET ownership = 'sold' WHERE id = '" + id(5012) + "'",
        "UPDATE edition SET deleted_at = 7 WHERE id = '" + id(5013) + "'",
        "UPDATE work SET deleted_at = 8, outside_collection = 1 - outside_collection WHERE id = '" + id(1009) + "'",
        "DELETE FROM edition_item WHERE edition_id = '" + id(5014) + "'",
        "INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at) VALUES ('" + id(5400) +
            "', 'DVD', 'physical', 'owned', 3, 1); INSERT INTO edition_item (id, edition_id, work_id, position)"
            " VALUES ('new', '" + id(5400) + "', '" + id(1002) + "', 0)",
        // titles: a new French title, one removed, one moved to another work
        "INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position) VALUES ('t-new', '" +
            id(1002) + "', 'Fr', '0fr', 'localized', 'fr', 0)",
        "DELETE FROM work_title WHERE id = 't7'",
        "UPDATE work_title SET work_id = '" + id(1003) + "' WHERE id = 't10'",
        "UPDATE work SET main_title = 't13' WHERE id = '" + id(1013) + "'",
        // every season under one film: the editions holding them follow its title and year
        "UPDATE work SET parent_id = '" + id(1001) + "', root_id = '" + id(1001) + "' WHERE kind = 'season'",
        "UPDATE work SET sort_as_key = 'zz' WHERE id = '" + id(1001) + "'",
        // items: the lead moved to another position, another work, another edition
        "UPDATE edition_item SET position = position + 1 WHERE edition_id = '" + id(5015) + "'",
        "UPDATE edition_item SET work_id = '" + id(1004) + "' WHERE edition_id = '" + id(5016) + "'",
        "UPDATE edition_item SET edition_id = '" + id(5017) + "' WHERE edition_id = '" + id(5018) + "'",
        // rows gone for good: a work's titles and works, an edition with its items
        "DELETE FROM work_title WHERE work_id = '" + id(1006) + "'; DELETE FROM edition_item WHERE work_id IN (SELECT id FROM work WHERE root_id = '" +
            id(1006) + "'); DELETE FROM work WHERE root_id = '" + id(1006) + "' AND id <> root_id; DELETE FROM work WHERE id = '" + id(1006) + "'",
        "DELETE FROM edition_item WHERE edition_id = '" + id(5019) + "'; DELETE FROM edition WHERE id = '" + id(5019) + "'",
        "UPDATE edition SET ownership = 'owned', on_shelf = 1, deleted_at = NULL",
    };
    for (const auto& w : writes) {
        ASSERT_TRUE(db.exec(w)) << w;
        compare_all("after " + w);
    }
    // Another connection's commit, which this one's hook cannot see.
    {
        Database other = std::move(*open(dir.path() / "catalog.db"));
        ASSERT_TRUE(other.exec("UPDATE work SET sort_title = 'zzzz' WHERE id = '" + id(1012) + "'"));
    }
    compare_all("after another connection's write");
    // A pre-update hook set by someone else misses changes until it is ours again.
    sqlite3_preupdate_hook(db.handle(), [](void*, sqlite3*, int, const char*, const char*, sqlite3_int64, sqlite3_int64) {}, nullptr);
    ASSERT_TRUE(db.exec("UPDATE work SET sort_title = 'aaaa' WHERE id = '" + id(1014) + "'"));
    compare_all("after a write another hook saw");
    // Inside a transaction and after its rollback.
    ASSERT_TRUE(db.exec("BEGIN; UPDATE work SET sort_title = 'a' WHERE id = '" + id(1011) + "'"));
    compare_all("in a transaction");
    ASSERT_TRUE(db.exec("UPDATE edition SET created_at = 1 WHERE id = '" + id(5020) + "'"));
    compare_all("in a transaction, after a second write");
    ASSERT_TRUE(db.exec("ROLLBACK"));
    compare_all("after the rollback");
    // A savepoint undone within a transaction that commits.
    ASSERT_TRUE(db.exec("BEGIN; UPDATE edition SET created_at = 2 WHERE id = '" + id(5022) + "'; SAVEPOINT s;"
                        " UPDATE work SET year = 1900 WHERE id = '" + id(1015) + "'"));
    compare_all("in a savepoint");
    ASSERT_TRUE(db.exec("ROLLBACK TO s; RELEASE s; COMMIT"));
    compare_all("after the savepoint's rollback and the commit");
}

// A connection's first order reads its long tables in ranges of rowids at once: with the rowids
// far apart every table is read in several ranges, whose rows are put one after the other in
// rowid order, as the sorting statement has them.
TEST(GeneratedShelf, ACrewRunsEveryJobOfEveryRoundOnceAndReturnsWhenAllAreDone) {
    // rounds of no job, one, fewer than the threads and many more, one after the other on one crew
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
        db::library_cache::Crew crew(size);
        for (const std::size_t jobs : {0, 1, 2, 8, 100, 5, 0, 1000}) {
            std::vector<std::atomic<int>> runs(jobs);
            crew.run(jobs, [&](std::size_t k) { runs[k].fetch_add(1); });
            std::size_t once = 0;
            for (const auto& r : runs) once += r.load() == 1;
            EXPECT_EQ(once, jobs) << jobs << " jobs on a crew of " << size;
        }
    }
}

TEST(GeneratedShelf, SortingInPartsMergedInRoundsGivesTheOrderOfOneSort) {
    // a few keys shared by many items, and a run of one key, so that the merges' cuts fall inside
    // runs of equals; sizes about those at which a vector is cut in 2, 4 and 8 parts, the scratch
    // made here or handed in holding something else
    using Item = std::pair<int, int>; // key, number
    const auto less = std::less<Item>();
    struct Case {
        std::size_t size;
        std::size_t threads;
        bool scratch;
    };
    const Case cases[] = {{0, 8, false},     {1, 8, true},      {8191, 8, false},  {8192, 8, true},  {16384, 8, false},
                          {32771, 8, true},  {32771, 5, false}, {70001, 3, true},  {100000, 8, true}, {100000, 1, false}};
    std::mt19937 rng(78u);
    for (const auto& c : cases) {
        std::vector<Item> items;
        for (std::size_t i = 0; i < c.size; ++i)
            items.push_back({i % 7 == 0 ? 5 : static_cast<int>(rng() % 13), static_cast<int>(rng() % 100000)});
        auto expected = items;
        std::sort(expected.begin(), expected.end(), less);
        std::vector<Item> scratch;
        if (c.scratch) scratch.assign(c.size, Item(-1, -1));
        db::library_cache::sort_merged_at_once(items, scratch, less, c.threads);
        EXPECT_TRUE(items == expected) << c.size << " items on " << c.threads << " threads";
    }
}

// The tables are read in rowid ranges, each table's ids numbered and looked up as soon as its
// ranges are read while the later tables are still read: the rowids laid out so that works come
// after the items and titles naming them, their roots after them, ranges are of other sizes, and
// the memory made ahead from the rowids' spans is far too large or not made at all.
TEST(GeneratedShelf, AFirstOrderReadInRowidRangesAnswersAsTheSortingStatement) {
    struct Layout {
        const char* name;
        const char* rowid; // the new rowid of a row, every one past the old ones
    };
    const Layout layouts[] = {
        {"spread far apart", "rowid * 10007 + 1000000000"},
        {"reversed, spread a little", "(1000 - rowid) * 97 + 1000000"},
        {"spread a little", "rowid * 61 + 1000000"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::mt19937 rng(20261229u);
        TempDir dir;
        {
            Database db = std::move(*open(dir.path() / "catalog.db"));
            ASSERT_TRUE(db.exec(generated_shelf(rng)));
            for (const char* table : {"work", "edition", "edition_item", "work_title"})
                ASSERT_TRUE(db.exec(std::string("UPDATE ") + table + " SET rowid = " + layout.rowid));
        }
        each_shelf_order([&](const std::string& name, const EditionQuery& q) {
            Database fresh = std::move(*open(dir.path() / "catalog.db"));
            const auto kept = shelf::edition_ids(fresh, q);
            const auto sorted = shelf::sorted_edition_ids(fresh, q);
            ASSERT_TRUE(kept && sorted) << name;
            ASSERT_FALSE(sorted->empty()) << name;
            EXPECT_EQ(*kept, *sorted) << name;
        });
    }
}

namespace {
// A generated shelf written to `file` with the rowids of its ordered tables spread far apart.
void write_spread_shelf(const std::filesystem::path& file, std::mt19937& rng) {
    Database db = std::move(*open(file));
    ASSERT_TRUE(db.exec(generated_shelf(rng)));
    for (const char* table : {"work", "edition", "edition_item", "work_title"})
        ASSERT_TRUE(db.exec(std::string("UPDATE ") + table + " SET rowid = rowid * 10007 + 1000000000"));
}
} // namespace

// Another connection commits while a first order is read on its readers, after the works and
// titles are numbered: the order is read again, whole, and answers as the statement after the
// commit, never of two states.
TEST(GeneratedShelf, AFirstOrderReadWhileAnotherCommitsAnswersAsTheStatementAfterIt) {
    std::mt19937 rng(20261231u);
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    ASSERT_NO_FATAL_FAILURE(write_spread_shelf(file, rng));
    Database other = std::move(*open(file));
    const EditionQuery title = [] {
        EditionQuery q;
        q.sort = EditionSort::Title;
        return q;
    }();
    const auto before = shelf::sorted_edition_ids(other, title);
    ASSERT_TRUE(before);
    ASSERT_GT(before->size(), 2u);
    // the first edition listed deleted, the last one's works put first, another's item moved
    const std::string last = before->back().to_string();
    const std::string write =
        "BEGIN; UPDATE edition SET deleted_at = 1 WHERE id = '" + before->front().to_string() + "';"
        " UPDATE work SET sort_as_key = ' aaa' WHERE id IN (SELECT work_id FROM edition_item WHERE edition_id = '" +
        last + "');"
        " UPDATE edition_item SET work_id = (SELECT id FROM work ORDER BY rowid LIMIT 1 OFFSET 3)"
        " WHERE rowid = (SELECT max(rowid) FROM edition_item); COMMIT";
    Database fresh = std::move(*open(file));
    Result<std::vector<EditionId>> first;
    {
        db_support::CommitWhileRead commit(other, write, "SELECT edition_id, work_id, position = 0 FROM edition_item",
                                           &fresh);
        first = shelf::edition_ids(fresh, title);
        ASSERT_TRUE(db_support::CommitWhileRead::committed) << "the write ran while the readers read";
    }
    ASSERT_TRUE(first) << first.error().message();
    each_shelf_order([&](const std::string& name, const EditionQuery& q) {
        const auto kept = shelf::edition_ids(fresh, q);
        const auto sorted = shelf::sorted_edition_ids(fresh, q);
        ASSERT_TRUE(kept && sorted) << name;
        EXPECT_EQ(*kept, *sorted) << name;
    });
    const auto after = shelf::sorted_edition_ids(fresh, title);
    ASSERT_TRUE(after);
    EXPECT_NE(*before, *after);
    EXPECT_EQ(*first, *after);
}

// Counts the statements that begin with a text on every connection opened meanwhile: the readers.
struct ReadsOnReaders {
    // `reading`: the connection whose reading it is, which reads some of the statements itself
    explicit ReadsOnReaders(std::string text, Database* reading = nullptr) : reading(reading) {
        starting = std::move(text);
        count = 0;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_open));
        if (reading) sqlite3_trace_v2(reading->handle(), SQLITE_TRACE_STMT, &note, nullptr);
    }
    ~ReadsOnReaders() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_open));
        if (reading) sqlite3_trace_v2(reading->handle(), 0, nullptr, nullptr);
    }
    Database* reading;
    static int note(unsigned, void*, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).starts_with(starting)) ++count;
        return 0;
    }
    static int on_open(sqlite3* opened, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(opened, SQLITE_TRACE_STMT, &note, nullptr);
        return SQLITE_OK;
    }
    static inline std::string starting;
    static inline std::atomic<int> count{0};
};

// The first order's passes read ahead of the catalogue lock, then offered under it, or made into
// the order without it and that order offered: taken only when the connection is still where they
// were read (else read again), and the order made of them, or of the passes read again, answers as
// the sorting statement.
TEST(GeneratedShelf, AFirstOrderReadAheadIsTakenOnlyOfTheStateItWasReadAt) {
    enum class Meanwhile : std::uint8_t { Nothing, Written, OtherCommits };
    const struct {
        const char* what;
        Meanwhile meanwhile;
        bool taken;
    } cases[] = {
        {"nothing written", Meanwhile::Nothing, true},
        {"written on the connection", Meanwhile::Written, false},
        {"committed by another connection", Meanwhile::OtherCommits, false},
    };
    std::mt19937 rng(20261232u);
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    ASSERT_NO_FATAL_FAILURE(write_spread_shelf(file, rng));
    Database other = std::move(*open(file));
    const std::string write =
        "UPDATE edition SET created_at = created_at + 7 WHERE rowid = (SELECT min(rowid) FROM edition)";
    for (const bool made_ahead : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (made_ahead ? ", the order made ahead" : ", the rows offered"));
        Database fresh = std::move(*open(file));
        auto reading = library_cache::EditionOrder::first_reading(fresh, "fr");
        ASSERT_TRUE(reading) << reading.error().message();
        ASSERT_GT(reading->statements.size(), 4u) << "the passes read in ranges";
        auto ahead = kept_rows::Ahead::begin(fresh, {*reading});
        ASSERT_TRUE(ahead && *ahead) << (ahead ? "none" : ahead.error().message());
        ASSERT_TRUE((*ahead)->read());
        std::optional<library_cache::EditionOrder> made;
        if (made_ahead) {
            auto* rows = (*ahead)->claim(0);
            ASSERT_NE(rows, nullptr);
            auto order = library_cache::EditionOrder::made_of("fr", *reading, *rows);
            ASSERT_TRUE(order) << order.error().message();
            made = std::move(*order);
        }
        if (c.meanwhile == Meanwhile::Written) ASSERT_TRUE(fresh.exec(write));
        if (c.meanwhile == Meanwhile::OtherCommits) ASSERT_TRUE(other.exec(write));
        const auto offered = made ? library_cache::keep_edition_order(fresh, "fr", std::move(*made), (*ahead)->stamp())
                                  : (*ahead)->offer(fresh);
        ASSERT_TRUE(offered) << offered.error().message();
        EXPECT_EQ(*offered, c.taken);
        {
            ReadsOnReaders reads("SELECT edition_id, work_id, position = 0 FROM edition_item", &fresh);
            EditionQuery q;
            q.title_language = "fr";
            ASSERT_TRUE(shelf::edition_ids(fresh, q));
            if (c.taken) EXPECT_EQ(reads.count, 0) << "the passes were read again";
            else EXPECT_GT(reads.count, 0) << "rows of another state were taken";
        }
        kept_rows::drop_offered(fresh);
        const auto answers_right = [&](const std::string& when) {
            each_shelf_order([&](const std::string& name, const EditionQuery& q) {
                const auto kept = shelf::edition_ids(fresh, q);
                const auto sorted = shelf::sorted_edition_ids(fresh, q);
                ASSERT_TRUE(kept && sorted) << when << name;
                ASSERT_FALSE(sorted->empty()) << when << name;
                EXPECT_EQ(*kept, *sorted) << when << name;
            });
        };
        answers_right("");
        // the order kept follows the connection's own writes from then on
        ASSERT_TRUE(fresh.exec("UPDATE work SET sort_as_key = ' first' WHERE rowid = (SELECT max(rowid) FROM work)"));
        ASSERT_TRUE(fresh.exec(write));
        answers_right("after writes: ");
    }
}

// A search gathers the editions of its full-text hits once: it must find what the sorting
// statement finds edition by edition, through seasons whose root is a hit, works whose root is
// missing or another work, deleted works and editions, and publishers.
TEST(GeneratedShelf, ASearchFindsAsTheSortingStatementEditionByEdition) {
    std::mt19937 rng(20261230u);
    TempDir dir;
    Database db = std::move(*open(dir.path() / "catalog.db"));
    ASSERT_TRUE(db.exec(generated_shelf(rng)));
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* words[] = {"lagoon", "lark", "ipsum", "delta", "labyrinth lore", "quartz"};
    std::string docs = "INSERT INTO work_search_doc (doc_id, work_id) VALUES ";
    std::string texts = ";\nINSERT INTO work_search (rowid, content, publishers) VALUES ";
    int doc = 0;
    // films and seasons alike, deleted ones among them
    for (int w = 1001; w <= 1140; ++w) {
        if (pick(3) == 0) continue;
        ++doc;
        docs += std::string(doc > 1 ? ", " : "") + "(" + std::to_string(doc) + ", '" + id(w) + "')";
        texts += std::string(doc > 1 ? ", " : "") + "(" + std::to_string(doc) + ", '" + words[pick(6)] + " " +
                 words[pick(6)] + "', '')";
    }
    {
        const auto written = db.exec(docs + texts + ";");
        ASSERT_TRUE(written) << written.error().debug();
    }
    ASSERT_TRUE(db.exec(
        // a film without a root, one rooted in a season, one rooted in another film
        "UPDATE work SET root_id = NULL WHERE id = '" + id(1003) + "';"
        "UPDATE work SET root_id = '" + id(1125) + "' WHERE id = '" + id(1004) + "';"
        "UPDATE work SET root_id = '" + id(1002) + "' WHERE id = '" + id(1005) + "';"
        "UPDATE edition SET publisher = 'Lakeside Video' WHERE rowid % 7 = 0;"
        "UPDATE edition SET publisher = 'Quartz Media' WHERE rowid % 11 = 0;"));
    const std::vector<std::string> searches = {"la", "lark", "LAG ips", "lake", "la lake", "quartz", "box 1", "zzz"};
    const auto compare_all = [&](const std::string& when) {
        for (const auto& search : searches)
            each_shelf_order([&](const std::string& name, EditionQuery q) {
                if (q.sort == EditionSort::Year) return; // the orders are the kept one's, checked elsewhere
                q.search = search;
                for (bool outside : {false, true}) {
                    q.filters.outside_collection = outside;
                    const auto kept = shelf::edition_ids(db, q);
                    const auto sorted = shelf::sorted_edition_ids(db, q);
                    ASSERT_TRUE(kept && sorted) << search << ": " << name;
                    EXPECT_EQ(*kept, *sorted)
                        << when << ": '" << search << "' " << name << (outside ? " outside" : "");
                }
            });
    };
    compare_all("as made");
    // Writes of this connection, which the kept order follows: the roots its editions' items
    // name change with them.
    const std::vector<std::string> writes = {
        "UPDATE work SET root_id = '" + id(1001) + "' WHERE id IN ('" + id(1006) + "', '" + id(1007) + "')",
        "UPDATE work SET root_id = NULL WHERE id = '" + id(1008) + "'",
        "UPDATE edition_item SET work_id = '" + id(1130) + "' WHERE rowid % 5 = 0",
        "DELETE FROM edition_item WHERE rowid % 9 = 0",
        "INSERT INTO edition_item (id, edition_id, work_id, position) SELECT 'x' || rowid, id, '" + id(1010) +
            "', 7 FROM edition WHERE rowid % 4 = 0",
        "UPDATE edition_item SET edition_id = '" + id(5021) + "' WHERE edition_id = '" + id(5022) + "'",
        "DELETE FROM work_search_doc WHERE doc_id % 3 = 0",
        "BEGIN; UPDATE work SET root_id = '" + id(1002) + "' WHERE id = '" + id(1011) + "'",
        "ROLLBACK",
        // a hit and a root in another form: the order cannot tell its roots and the search asks SQL
        "INSERT INTO work (id, kind, root_id, original_title, sort_title, created_at, updated_at)"
        " VALUES ('Odd-Work', 'movie', 'Odd-Work', 'Lark', 'lark', 1, 1);"
        " INSERT INTO work_search_doc (doc_id, work_id) VALUES (900, 'Odd-Work');"
        " INSERT INTO work_search (rowid, content, publishers) VALUES (900, 'lark', '');"
        " UPDATE work SET root_id = 'Odd-Work' WHERE id = '" + id(1012) + "';"
        " INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('odd', '" + id(5030) + "', 'Odd-Work', 9)",
    };
    for (const auto& w : writes) {
        ASSERT_TRUE(db.exec(w)) << w;
        compare_all("after " + w);
    }
    // another connection's write: the order made afresh, with a root in another form
    {
        Database other = std::move(*open(dir.path() / "catalog.db"));
        ASSERT_TRUE(other.exec("UPDATE work SET root_id = '" + id(1003) + "' WHERE id = '" + id(1013) + "'"));
    }
    compare_all("after another connection's write");
    // some search finds something, and not everything
    EditionQuery all;
    EditionQuery la;
    la.search = "la";
    const auto every = shelf::edition_ids(db, all), found = shelf::edition_ids(db, la);
    ASSERT_TRUE(every && found);
    EXPECT_GT(found->size(), 0u);
    EXPECT_LT(found->size(), every->size());
}
