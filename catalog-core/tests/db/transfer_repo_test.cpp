// The whole-catalogue reads of an export and the restores of an import's times.
#include "catalog_core/db/transfer_repo.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_support.hpp"
#include "sql_fixture.hpp"
#include "snapshot_record.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using namespace sql_fixture;
using snapshot_test::SourceWork;
namespace repo = catalog_core::db::transfer_repo;

namespace {

// Checks what an export reads from the whole catalogue, how an import puts back creation and
// update times, and which indexes can be dropped and made again around a bulk write. The first
// tests insert rows through small helpers with fixed times, call one repository function and
// compare the full list, order included. The index tests work on the schema instead: they take the
// list from plain_indexes, hand it to drop_indexes and then to make_again, and expect the schema
// they started with.
Uuid uuid(int n) { return *Uuid::try_parse(id(n)); }

struct TransferRepo : MemoryLibrary {
    // The work is its own root. Its times are 1 and 1, with 2 for the deletion.
    void work(int n, bool deleted = false) {
        sql("INSERT INTO work (id, kind, root_id, original_title, created_at, updated_at, deleted_at) VALUES ('" + id(n) +
            "', 'movie', '" + id(n) + "', 'W', 1, 1, " + (deleted ? "2" : "NULL") + ")");
    }
    // The times 3, 4 and 5 all differ, so a reader that swapped creation, update and deletion
    // would be noticed.
    void person(int n, bool deleted = false) {
        sql("INSERT INTO person (id, name, created_at, updated_at, deleted_at) VALUES ('" + id(n) + "', 'P" +
            std::to_string(n) + "', 3, 4, " + (deleted ? "5" : "NULL") + ")");
    }
    void credit(int n, int work, int person) {
        sql("INSERT INTO credit (id, work_id, person_id, role, position) VALUES ('" + id(n) + "', '" + id(work) + "', '" +
            id(person) + "', 'cast', 0)");
    }
};

// Uses EXPECT and not ASSERT because a GoogleTest ASSERT returns without a value and cannot stand
// in a function that returns one. A failed result is reported and then gives an empty list, which
// is not dereferenced.
template <class Id>
std::vector<std::string> texts(const Result<std::vector<Id>>& ids) {
    std::vector<std::string> out;
    EXPECT_TRUE(ids);
    if (ids)
        for (const auto& i : *ids) out.push_back(i.to_string());
    return out;
}

} // namespace

TEST_F(TransferRepo, AnEmptyCatalogueGivesEmptyLists) {
    // An empty table is a success with an empty list, not an error.
    EXPECT_TRUE(repo::work_ids(db)->empty());
    EXPECT_TRUE(repo::edition_ids(db)->empty());
    EXPECT_TRUE(repo::genre_source_ids(db)->empty());
    EXPECT_TRUE(repo::person_source_ids(db)->empty());
    EXPECT_TRUE(repo::credited_people(db)->empty());
    EXPECT_TRUE(repo::import_snapshot_rows(db)->empty());
    EXPECT_TRUE(repo::import_snapshots<SourceWork>(db)->empty());
}

TEST_F(TransferRepo, DeletedWorksLeaveTheExportWithWhatOnlyTheyHold) {
    // Inserted out of order, 3 before 1, so the expected list shows that ids come back sorted.
    work(3);
    work(1);
    work(2, /*deleted=*/true);
    // Edition 10 would sort before 11 but is deleted, so only 11 remains.
    sql("INSERT INTO edition (id, medium, nature, created_at, updated_at, deleted_at) VALUES ('" + id(11) +
        "', 'DVD', 'physical', 1, 1, NULL), ('" + id(10) + "', 'DVD', 'physical', 1, 1, 9)");
    person(20);
    person(21);
    person(22, /*deleted=*/true);
    // Person 23 never gets a credit: missing from the credited people, but present among the
    // source ids further down.
    person(23);
    credit(30, 1, 20);
    credit(31, 3, 20);
    credit(32, 1, 20); // three credits on live works: listed once
    credit(33, 2, 21); // only on the deleted work
    credit(34, 3, 22); // a deleted person on a live work is still carried
    EXPECT_EQ(texts(repo::work_ids(db)), (Rows{id(1), id(3)}));
    EXPECT_EQ(texts(repo::edition_ids(db)), (Rows{id(11)}));
    auto people = repo::credited_people(db);
    ASSERT_TRUE(people);
    // Being credited on a live work decides, not the person's own state: 22 is deleted and listed,
    // while 21 is live and left out because its one credit is on deleted work 2. The last two
    // values are the creation and update times.
    EXPECT_EQ(*people, (std::vector<repo::CreditedPerson>{{PersonId(uuid(20)), "P20", 3, 4}, {PersonId(uuid(22)), "P22", 3, 4}}));

    sql("INSERT INTO person_source_id VALUES ('" + id(23) + "', 'tmdb', '7'), ('" + id(22) + "', 'tmdb', '6'), ('" +
        id(22) + "', 'imdb', 'nm1')");
    // Sorted by person and then by source: 22 comes before 23 and imdb before tmdb, although they
    // went in the other way round.
    EXPECT_EQ(*repo::person_source_ids(db),
              (std::vector<repo::SourceIdRow>{{uuid(22), "imdb", "nm1"}, {uuid(22), "tmdb", "6"}, {uuid(23), "tmdb", "7"}}))
        << "every person's, the deleted and the uncredited included";
}

TEST_F(TransferRepo, GenreSourceIdsOnlyOfLiveGenres) {
    sql("INSERT INTO genre (id, name, created_at, updated_at, deleted_at) VALUES ('" + id(40) + "', 'A', 1, 1, NULL), ('" +
        id(41) + "', 'B', 1, 1, 5);"
        "PRAGMA foreign_keys = OFF;"
        "INSERT INTO genre_source_id VALUES ('" + id(40) + "', 'tmdb', '1'), ('" + id(41) + "', 'tmdb', '2'), ('" + id(49) +
        "', 'tmdb', '3'), ('" + id(40) + "', 'ext', 'a');"
        "PRAGMA foreign_keys = ON");
    // Both the deleted genre 41 and the absent genre 49 drop out. The ext row was inserted last
    // but sorts first.
    EXPECT_EQ(*repo::genre_source_ids(db),
              (std::vector<repo::SourceIdRow>{{uuid(40), "ext", "a"}, {uuid(40), "tmdb", "1"}}));
}

TEST_F(TransferRepo, SnapshotsOfLiveWorksByProviderDamagedOnesLeftOut) {
    work(1);
    work(2);
    work(3, /*deleted=*/true);
    // The third row is JSON that breaks off after the comma. Each row has its own fetch time, 10
    // to 14, which identifies it in the result.
    sql("INSERT INTO import_snapshot VALUES"
        " ('" + id(1) + "', 'tmdb', 10, '{\"source\":\"tmdb\",\"title\":\"T\"}'),"
        " ('" + id(1) + "', 'ext', 11, '{\"source\":\"ext\",\"title\":\"E\"}'),"
        " ('" + id(2) + "', 'ext', 12, '{\"source\":\"ext\",'),"
        " ('" + id(2) + "', 'tmdb', 13, '{\"source\":\"tmdb\",\"title\":\"U\"}'),"
        " ('" + id(3) + "', 'tmdb', 14, '{\"source\":\"tmdb\",\"title\":\"Gone\"}')");
    // The raw rows leave out only the one of deleted work 3: five less one is four, with the
    // broken JSON still among them. Parsing happens in import_snapshots, which then returns three.
    EXPECT_EQ(repo::import_snapshot_rows(db)->size(), 4u);
    auto snapshots = repo::import_snapshots<SourceWork>(db);
    ASSERT_TRUE(snapshots) << snapshots.error().message();
    std::vector<std::string> seen;
    for (const auto& s : *snapshots)
        seen.push_back(s.work_id.to_string() + "|" + std::to_string(s.fetched_at) + "|" + s.work.title);
    // Within a work the provider decides the order, not the fetch time: ext at 11 comes before
    // tmdb at 10. Work 2 keeps its good snapshot although its other one is damaged.
    EXPECT_EQ(seen, (Rows{id(1) + "|11|E", id(1) + "|10|T", id(2) + "|13|U"}));
}

TEST_F(TransferRepo, RestoresPutBackBothTimesAndNothingElse) {
    // Deleted on purpose, to show that a restore leaves deleted_at alone.
    work(1, /*deleted=*/true);
    person(20);
    sql("INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('" + id(11) + "', 'DVD', 'physical', 1, 1);"
        "INSERT INTO category (id, name, created_at, updated_at) VALUES ('" + id(12) + "', 'C', 1, 1);"
        "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id(13) + "', 'T', 1, 1);"
        "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('" + id(14) + "', 'G', 1, 1);"
        "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, position, created_at, updated_at)"
        " VALUES ('" + id(15) + "', '" + id(1) + "', 'poster', '" + std::string(64, 'a') + "', 'jpg', 1, 1, 0, 1, 1)");
    // People and artworks are not in this list because they have restore functions of their own.
    const std::vector<std::pair<RootTable, int>> roots = {
        {RootTable::Work, 1}, {RootTable::Edition, 11}, {RootTable::Category, 12}, {RootTable::Tag, 13}, {RootTable::Genre, 14}};
    // The times are made from the row number, so genre 14 gets 1014 and 2014. A restore that hit
    // the wrong table or row would show a number that does not belong there.
    for (auto [table, n] : roots) ASSERT_TRUE(repo::restore_timestamps(db, table, uuid(n), 1000 + n, 2000 + n));
    ASSERT_TRUE(repo::restore_person_timestamps(db, PersonId(uuid(20)), 1020, 2020));
    ASSERT_TRUE(repo::restore_artwork_timestamps(db, ArtworkId(uuid(15)), 1015, 2015));
    ASSERT_TRUE(repo::restore_timestamps(db, RootTable::Work, uuid(99), 5, 5)) << "no such row: nothing, no error";

    const std::string times = "SELECT id, created_at, updated_at, deleted_at FROM ";
    // The single row also shows that restoring the unknown id 99 inserted nothing.
    EXPECT_EQ(rows(db, times + "work"), Rows{id(1) + "|1001|2001|2"}) << "the deletion stays";
    EXPECT_EQ(rows(db, times + "edition"), Rows{id(11) + "|1011|2011|NULL"});
    EXPECT_EQ(rows(db, times + "category"), Rows{id(12) + "|1012|2012|NULL"});
    EXPECT_EQ(rows(db, times + "tag"), Rows{id(13) + "|1013|2013|NULL"});
    EXPECT_EQ(rows(db, times + "genre"), Rows{id(14) + "|1014|2014|NULL"});
    EXPECT_EQ(rows(db, times + "person"), Rows{id(20) + "|1020|2020|NULL"});
    EXPECT_EQ(rows(db, times + "artwork"), Rows{id(15) + "|1015|2015|NULL"});
}

TEST_F(TransferRepo, AnIdentifierThatIsNoUuidLosesTheWholeList) {
    work(1);
    // One bad id among good ones fails the whole call, unlike a damaged snapshot, which is merely
    // left out. The export therefore cannot silently lose a work.
    sql("INSERT INTO work (id, kind, root_id, original_title, created_at, updated_at) VALUES"
        " ('zzz', 'movie', 'zzz', 'W', 1, 1)");
    auto ids = repo::work_ids(db);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().code(), "db");
}

TEST(TransferRepoIndexes, OnlyIndexesThatSpeedUpReadingAreSetAside) {
    auto d = std::move(*Database::open_in_memory());
    // The primary keys and the UNIQUE column give SQLite automatic indexes, which have no SQL text
    // to make them again from. They must not appear in the list either.
    ASSERT_TRUE(d.exec("CREATE TABLE parent (id TEXT PRIMARY KEY, code TEXT UNIQUE);"
                       "CREATE TABLE child (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parent (id),"
                       " name TEXT, year INTEGER)"));
    // plain says whether the index is expected in the list of those to be dropped.
    struct Case {
        const char* sql;
        bool plain;
    };
    // What counts is the leading column: an index that starts with parent_id serves the foreign
    // key and stays, while one with parent_id second cannot be searched by it alone and may go.
    const std::vector<Case> cases{
        {"CREATE INDEX child_name ON child (name)", true},
        {"CREATE INDEX child_year_name ON child (year, name)", true},
        {"CREATE INDEX child_named ON child (name) WHERE name IS NOT NULL", true},
        {"CREATE INDEX child_lower ON child (lower(name))", true},
        // SQLite searches it for the rows a parent that comes in satisfies
        {"CREATE INDEX child_parent ON child (parent_id)", false},
        {"CREATE INDEX child_parent_name ON child (parent_id, name)", false},
        {"CREATE INDEX child_name_parent ON child (name, parent_id)", true},
        // enforces a rule while the rows go in
        {"CREATE UNIQUE INDEX child_unique_name ON child (name, year)", false},
    };
    // Filled in order of creation, which is not the order of the names, so plain_indexes must
    // return the indexes in that order too.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(d.exec(c.sql)) << c.sql;
        if (c.plain) expected.push_back(c.sql);
    }
    const auto plain = repo::plain_indexes(d);
    ASSERT_TRUE(plain) << plain.error().message();
    std::vector<std::string> found;
    for (const auto& index : *plain) found.push_back(index.sql);
    EXPECT_EQ(found, expected);

    // Sorted by type and name because indexes made again may be stored in another order.
    const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name";
    const auto before = rows(d, schema);
    // Once the indexes are dropped, the schema no longer holds their statements, so this list is
    // what make_again has to work from.
    ASSERT_TRUE(repo::drop_indexes(d, *plain));
    EXPECT_EQ(rows(d, "SELECT count(*) FROM sqlite_schema WHERE name IN ('child_name', 'child_lower')"), Rows{"0"});
    ASSERT_TRUE(repo::make_again(d, *plain));
    EXPECT_EQ(rows(d, schema), before);
}

TEST_F(TransferRepo, TheLibrarysOwnIndexesMadeAgainAreTheSame) {
    const auto plain = repo::plain_indexes(db);
    ASSERT_TRUE(plain) << plain.error().message();
    std::vector<std::string> names;
    for (const auto& index : *plain) names.push_back(index.name);
    // These must stay out of the list. The last is the automatic index behind a key, which SQLite
    // refuses to drop.
    for (const char* kept : {"credit_work", "edition_item_work", "external_id_provider", "sqlite_autoindex_work_1"})
        EXPECT_EQ(std::ranges::count(names, kept), 0) << kept;
    EXPECT_EQ(std::ranges::count(names, "work_sort_title"), 1);

    const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name";
    const auto before = rows(db, schema);
    // SQLite can roll back schema changes, so dropping and making again within one transaction
    // leaves no committed state without the indexes.
    ASSERT_TRUE(db.exec("BEGIN"));
    ASSERT_TRUE(repo::drop_indexes(db, *plain));
    ASSERT_TRUE(repo::make_again(db, *plain));
    ASSERT_TRUE(db.exec("COMMIT"));
    EXPECT_EQ(rows(db, schema), before);
    // An equal schema shows only that the definitions match; this check also compares index
    // entries with the rows of their tables.
    EXPECT_EQ(rows(db, "PRAGMA integrity_check"), Rows{"ok"});
}
