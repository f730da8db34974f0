// What each migration does to the rows it finds, one older database per case.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/domain/uuid.hpp"
#include "db_support.hpp"

using namespace catalog_core;
using catalog_core::db::Database;
using namespace db_support;

namespace {

using Rows = std::vector<std::string>;

// A database at `version` holding `setup`, then brought to `target`.
Database migrated(std::uint32_t version, const std::string& setup, std::uint32_t target) {
    // Each call opens its own in-memory database, so no rows pass from one test to another.
    auto db = Database::open_in_memory();
    EXPECT_TRUE(db);
    // SQLite keeps this setting per connection. With it on, the setup rows must already satisfy
    // the references of the old schema, so a case cannot start from dangling ids.
    EXPECT_TRUE(db->exec("PRAGMA foreign_keys = ON"));
    // The order matters: the schema stops at the old version first, the setup is written in the
    // columns of that version, and only then do the later migrations run. migrated(18, setup, 20),
    // for example, runs 19 and 20 over the rows.
    auto at = db::migrate_to(*db, version);
    EXPECT_TRUE(at) << at.error().message();
    auto filled = db->exec(setup);
    EXPECT_TRUE(filled) << filled.error().message();
    auto to = db::migrate_to(*db, target);
    EXPECT_TRUE(to) << to.error().message();
    // *db is an lvalue inside the result, so without std::move the return would ask for a copy of
    // the connection.
    return std::move(*db);
}

// Ends after VALUES so that each test appends its own rows, in the order id, kind, parent, title,
// created, updated. Other columns are set by later UPDATE statements where a case needs them.
const char* kWorks = "INSERT INTO work (id, kind, parent_id, original_title, created_at, updated_at) VALUES ";

} // namespace

TEST(MigrationSteps, AnEmptyDatabaseTakesFortyFiveTransactionsAndOneEachForTheChangeAndCountTriggers) {
    auto db = *Database::open_in_memory();
    int commits = 0;
    // SQLite calls the hook at each commit. The comma expression counts first and then yields 0,
    // since a non-zero result would turn the commit into a rollback.
    sqlite3_commit_hook(
        db.handle(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
    ASSERT_TRUE(db::migrate(db));
    // 45 transactions plus one each for the two sets of triggers. A migration added in a
    // transaction of its own raises this number.
    EXPECT_EQ(commits, 47);
    // The language tables are filled by the migrations themselves, so these counts change whenever
    // a migration adds or removes a language.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM language"), 80);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM language_variant"), 11);
}

TEST(MigrationSteps, AFailedMigrationLeavesNoTrace) {
    auto db = *Database::open_in_memory();
    // Takes the name of a table that a migration creates, which forces an error partway through.
    ASSERT_TRUE(db.exec("CREATE TABLE language (code TEXT)"));
    auto r = db::migrate(db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "db");
    EXPECT_EQ(r.error().message(), "database error: table language already exists");
    // Version 0 together with a schema that holds only the planted table shows that whatever ran
    // before the error was rolled back too.
    EXPECT_EQ(*db::schema_version(db), 0u);
    EXPECT_EQ(rows(db, "SELECT name FROM sqlite_schema"), Rows{"language"});
    // A transaction left open would swallow the caller's later writes, so the failure must also
    // close it.
    EXPECT_FALSE(db.in_transaction());
}

// A sort key is in lower case and drops the leading article of the title's language: "The Zodiac"
// in English gives "zodiac". Deleted works get a key as well.
TEST(MigrationSteps, Three_SortKeysAndTheFullTextIndex) {
    auto db = migrated(2, std::string(kWorks) + R"sql(
    ('gone', 'movie', NULL, 'Gone', 1, 1), ('live', 'movie', NULL, 'The Zodiac', 1, 1);
UPDATE work SET deleted_at = 5 WHERE id = 'gone';
UPDATE work SET year = 2007, original_language = 'en' WHERE id = 'live';
INSERT INTO work_title (id, work_id, title, kind, language_code, position) VALUES
    ('t1', 'live', 'L''Âge d''or', 'localized', 'fr', 0);
)sql", 3);
    EXPECT_EQ(rows(db, "SELECT id, sort_title FROM work ORDER BY id"), (Rows{"gone|gone", "live|zodiac"}));
    // The French rule drops "L'" and the accent is folded, so "L'Âge d'or" sorts as "age d'or".
    EXPECT_EQ(text(db, "SELECT sort_title FROM work_title"), "age d'or"); // in the title's own language
    // Both works get a row in work_search_doc, which ties a work to the rowid of its indexed text.
    // The next query shows that only the live work has text there: its titles and year, one per
    // line.
    EXPECT_EQ(rows(db, "SELECT w.id FROM work_search_doc d JOIN work w ON w.id = d.work_id ORDER BY d.doc_id"),
              (Rows{"gone", "live"}));
    EXPECT_EQ(rows(db, "SELECT d.work_id, s.content FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"),
              Rows{"live|The Zodiac\nL'Âge d'or\n2007"});
}

// Covers each depth: a work without a parent is its own root, "direct" reaches the series in one
// step, and "episode" reaches it in two, through its season.
TEST(MigrationSteps, Nine_EveryWorkKnowsItsSeries) {
    auto db = migrated(8, std::string(kWorks) + R"sql(
    ('series', 'series', NULL, 'S', 1, 1), ('season', 'season', 'series', 'S1', 1, 1),
    ('episode', 'episode', 'season', 'E1', 1, 1), ('direct', 'episode', 'series', 'E0', 1, 1),
    ('movie', 'movie', NULL, 'M', 1, 1);
)sql", 9);
    EXPECT_EQ(rows(db, "SELECT id, root_id FROM work ORDER BY id"),
              (Rows{"direct|series", "episode|series", "movie|movie", "season|series", "series|series"}));
}

TEST(MigrationSteps, Eleven_LinksArePositionedByProvider) {
    auto db = migrated(10, std::string(kWorks) + R"sql(('w', 'movie', NULL, 'M', 1, 1), ('v', 'movie', NULL, 'N', 1, 1);
INSERT INTO external_id (work_id, provider, value) VALUES ('w', 'tmdb', '603'), ('w', 'imdb', 'tt1'), ('v', 'tmdb', '7');
)sql", 11);
    // Positions start at 0 for each work and follow the provider's name, not the order of
    // insertion: tmdb was inserted first for w, yet imdb gets 0. Sorting work_id downwards only
    // puts w before v in the result.
    EXPECT_EQ(rows(db, "SELECT work_id, position, provider, value, coalesce(label, 'NULL') FROM external_id ORDER BY work_id DESC, position"),
              (Rows{"w|0|imdb|tt1|NULL", "w|1|tmdb|603|NULL", "v|0|tmdb|7|NULL"}));
    // one link per site, "other" as often as wanted
    EXPECT_FALSE(db.exec("INSERT INTO external_id (work_id, position, provider, value) VALUES ('w', 2, 'imdb', 'tt2')"));
    EXPECT_TRUE(db.exec("INSERT INTO external_id (work_id, position, provider, value) VALUES ('w', 2, 'other', 'a'), ('w', 3, 'other', 'b')"));
}

TEST(MigrationSteps, Thirteen_TracksOfASingleDiscEditionGetThatDisc) {
    // The three editions have one disc, two discs and no disc. Only with exactly one is it certain
    // which disc a track belongs to.
    auto db = migrated(12, R"sql(
INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES
    ('one', 'DVD', 'physical', 1, 1), ('two', 'DVD', 'physical', 1, 1), ('none', 'WEB-DL', 'digital', 1, 1);
INSERT INTO disc (id, edition_id, position) VALUES ('d1', 'one', 0), ('d2a', 'two', 0), ('d2b', 'two', 1);
INSERT INTO video_track (id, edition_id, position) VALUES ('v1', 'one', 0), ('v2', 'two', 0), ('v3', 'none', 0);
INSERT INTO audio_track (id, edition_id, position) VALUES ('a1', 'one', 0), ('a2', 'two', 0);
INSERT INTO subtitle_track (id, edition_id, position) VALUES ('s1', 'one', 0), ('s3', 'none', 0);
)sql", 13);
    // v1 gets d1. v2 stays without a disc because d2a and d2b are equally possible, and v3 because
    // its edition has none. Audio and subtitle tracks follow the same rule.
    EXPECT_EQ(rows(db, "SELECT id, coalesce(disc_id, 'NULL') FROM video_track ORDER BY id"), (Rows{"v1|d1", "v2|NULL", "v3|NULL"}));
    EXPECT_EQ(rows(db, "SELECT id, coalesce(disc_id, 'NULL') FROM audio_track ORDER BY id"), (Rows{"a1|d1", "a2|NULL"}));
    EXPECT_EQ(rows(db, "SELECT id, coalesce(disc_id, 'NULL') FROM subtitle_track ORDER BY id"), (Rows{"s1|d1", "s3|NULL"}));
}

TEST(MigrationSteps, NineteenAndTwenty_ExistingOrderIsKept) {
    // The rows are inserted against the order of their ids, so a migration that sorted by the
    // wrong column would show. Both watchlist rows carry the same day, which leaves the day unable
    // to order them.
    auto db = migrated(18, std::string(kWorks) + R"sql(('a', 'movie', NULL, 'A', 1, 1), ('b', 'movie', NULL, 'B', 1, 1);
INSERT INTO watchlist (work_id, added_on) VALUES ('b', '2020-01-01'), ('a', '2020-01-01');
INSERT INTO edition (id, medium, nature, created_at, updated_at, deleted_at) VALUES
    ('e-c', 'DVD', 'physical', 50, 1, NULL), ('e-b', 'DVD', 'physical', 50, 1, NULL),
    ('e-a', 'DVD', 'physical', 50, 1, NULL), ('e-old', 'DVD', 'physical', 10, 1, 99);
)sql", 20);
    // added_at receives small ranks: b was inserted first and gets 1, a gets 2, although a comes
    // first by id.
    EXPECT_EQ(rows(db, "SELECT work_id, added_at FROM watchlist ORDER BY added_at"), (Rows{"b|1", "a|2"}));
    // Editions are ranked by creation time and then by id. e-old, created at 10, comes first even
    // though it is deleted, and the three created at 50 follow as a, b, c.
    EXPECT_EQ(rows(db, "SELECT id, position FROM edition ORDER BY position"),
              (Rows{"e-old|1", "e-a|2", "e-b|3", "e-c|4"}));
}

// Before this step the medium could say how a copy was made. The migration moves that word into
// form and derives a disc medium from the resolution of a video track.
TEST(MigrationSteps, TwentyFive_FormsFromMediumWords) {
    // Medium words are matched whatever their case or surrounding spaces, hence ' ISO ' and 'Iso'.
    // The digital_only edition is there to show that its ownership becomes owned and its nature
    // digital.
    auto db = migrated(24, R"sql(
INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at) VALUES
    ('iso', ' ISO ', 'physical', 'owned', 1, 1),
    ('rip', 'Rip', 'digital', 'owned', 1, 1),
    ('bluray', 'Blu-ray', 'physical', 'owned', 1, 1),
    ('web', 'WEB-DL', 'digital', 'owned', 1, 1),
    ('only', 'DVD', 'physical', 'digital_only', 1, 1),
    ('remux', 'remux', 'digital', 'wishlist', 1, 1),
    ('odd', 'Iso', 'digital', 'owned', 1, 1);
INSERT INTO disc (id, edition_id, position) VALUES ('first', 'iso', 0), ('second', 'iso', 1);
-- by disc position first, whatever the track positions
INSERT INTO video_track (id, edition_id, disc_id, resolution, position) VALUES
    ('v1', 'iso', 'second', '1080p', 0), ('v2', 'iso', 'first', '2160p', 5);
-- tracks without a disc come after; a track without resolution is passed over
INSERT INTO video_track (id, edition_id, disc_id, resolution, position) VALUES
    ('r0', 'remux', NULL, NULL, 0), ('r1', 'remux', NULL, '720p', 1), ('r2', 'remux', NULL, '2160p', 2);
INSERT INTO video_track (id, edition_id, disc_id, resolution, position) VALUES ('o1', 'odd', NULL, '1080P', 0);
)sql", 25);
    // For iso, the track on the first disc decides: 2160p gives UHD Blu-ray, although the 1080p
    // track has the lower position. For remux, r0 has no resolution, so r1 with 720p gives Blu-ray
    // and r2 is not reached. In odd, '1080P' in upper case is not matched, so the medium stays
    // 'Iso'; rip has no track and keeps its word too.
    EXPECT_EQ(rows(db, "SELECT id, coalesce(form, 'NULL'), medium, nature, ownership FROM edition ORDER BY id"),
              (Rows{"bluray|original|Blu-ray|physical|owned", "iso|iso|UHD Blu-ray|digital|owned",
                    "odd|iso|Iso|digital|owned", "only|NULL|DVD|digital|owned", "remux|remux|Blu-ray|digital|wishlist",
                    "rip|encode|Rip|digital|owned", "web|NULL|WEB-DL|digital|owned"}));
}

// Replacing a table that others refer to is the risk here: with foreign keys enforced, dropping
// the old table deletes its rows first and could cascade into the discs, items and tracks.
TEST(MigrationSteps, TwentySix_RebuildsEditionsAndKeepsEverythingThatRefersToThem) {
    auto db = migrated(25, std::string(kWorks) + R"sql(('w', 'movie', NULL, 'M', 1, 1);
INSERT INTO edition (id, medium, nature, ownership, derived_from_id, created_at, updated_at, purchase_price_cents, position, form) VALUES
    ('e1', 'Blu-ray', 'physical', 'owned', NULL, 1, 2, 1999, 1, 'original'),
    ('e2', 'DVD', 'physical', 'digital_only', 'e1', 3, 4, NULL, 2, NULL);
INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i1', 'e1', 'w', 0);
INSERT INTO disc (id, edition_id, position) VALUES ('d1', 'e1', 0);
INSERT INTO video_track (id, edition_id, disc_id, position) VALUES ('v1', 'e1', 'd1', 0);
INSERT INTO edition_tag (edition_id, tag_id) SELECT 'e1', id FROM tag;
INSERT INTO viewing (id, work_id, edition_id, position) VALUES ('view', 'w', 'e2', 0);
)sql", 26);
    // e2 changes from digital_only and physical to owned and digital, while its link to e1 and its
    // position survive. e1 must come through unchanged, price included.
    EXPECT_EQ(rows(db, "SELECT id, ownership, nature, coalesce(derived_from_id, 'NULL'), coalesce(purchase_price_cents, 'NULL'),"
                       " position, coalesce(form, 'NULL') FROM edition ORDER BY id"),
              (Rows{"e1|owned|physical|NULL|1999|1|original", "e2|owned|digital|e1|NULL|2|NULL"}));
    // One row in each of the four tables, so a sum of 4 means that none was lost in the rebuild.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM edition_item") + integer(db, "SELECT count(*) FROM disc") +
                  integer(db, "SELECT count(*) FROM video_track") + integer(db, "SELECT count(*) FROM viewing"),
              4);
    // Whatever the rebuild does to this setting, enforcement must be on again afterwards, or the
    // connection would go on accepting dangling references.
    EXPECT_EQ(integer(db, "PRAGMA foreign_keys"), 1);
    // The new table refuses the old ownership word, so the conversion above cannot be undone by a
    // later write.
    EXPECT_FALSE(db.exec("INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at)"
                         " VALUES ('x', 'DVD', 'physical', 'digital_only', 1, 1)"));
    // the references follow the new table: deleting an edition cascades and clears again
    ASSERT_TRUE(db.exec("DELETE FROM edition WHERE id = 'e1'"));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM disc") + integer(db, "SELECT count(*) FROM video_track"), 0);
    EXPECT_EQ(text(db, "SELECT derived_from_id FROM edition WHERE id = 'e2'"), std::nullopt);
}

TEST(MigrationSteps, TwentyNine_SearchTextWithPeopleStudiosAndPublishers) {
    // The season's search row is deleted on purpose, so the migration has to create the missing
    // one as well as refill those that exist. The editions cover a repeated publisher, a deleted
    // edition and one without a publisher.
    auto db = migrated(28, std::string(kWorks) + R"sql(
    ('series', 'series', NULL, 'Show', 1, 1), ('season', 'season', 'series', 'Season 1', 1, 1),
    ('movie', 'movie', NULL, 'Film', 1, 1), ('gone', 'movie', NULL, 'Gone', 1, 1);
UPDATE work SET year = 1999 WHERE id = 'movie';
UPDATE work SET deleted_at = 9 WHERE id = 'gone';
UPDATE work SET root_id = id WHERE parent_id IS NULL;
UPDATE work SET root_id = 'series' WHERE id = 'season';
DELETE FROM work_search_doc WHERE work_id = 'season';
INSERT INTO work_title (id, work_id, title, kind, position) VALUES ('t', 'movie', 'Le Film', 'localized', 0);
INSERT INTO person (id, name, created_at, updated_at) VALUES ('p', 'Ann', 1, 1);
INSERT INTO credit (id, work_id, person_id, role, position) VALUES ('c', 'movie', 'p', 'director', 0);
INSERT INTO work_studio (work_id, name, position) VALUES ('movie', 'Studio', 0);
INSERT INTO edition (id, medium, nature, publisher, created_at, updated_at, deleted_at) VALUES
    ('e1', 'DVD', 'physical', 'Pub A', 1, 1, NULL), ('e2', 'DVD', 'physical', 'Pub A', 1, 1, NULL),
    ('e3', 'DVD', 'physical', 'Pub B', 1, 1, 7), ('e4', 'DVD', 'physical', NULL, 1, 1, NULL);
INSERT INTO edition_item (id, edition_id, work_id, position) VALUES
    ('i1', 'e1', 'season', 0), ('i2', 'e2', 'series', 0), ('i3', 'e3', 'series', 0), ('i4', 'e4', 'movie', 0);
)sql", 29);
    // One row for each of the four works, the deleted one included. Only three of them have
    // indexed text below.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM work_search_doc"), 4);
    // The movie's text gains the person and the studio after its titles and year. Publishers go in
    // a column of their own: "Pub A" appears once for the series although two editions carry it,
    // "Pub B" is missing because its edition is deleted, and the season shows none although e1
    // holds it.
    EXPECT_EQ(rows(db, "SELECT d.work_id, s.content, s.publishers FROM work_search s JOIN work_search_doc d"
                       " ON d.doc_id = s.rowid ORDER BY d.work_id"),
              (Rows{"movie|Film\nLe Film\n1999\nAnn\nStudio|", "season|Season 1|", "series|Show|Pub A"}));
    // The prefix publishers: limits the match to that column, and "pub" finds "Pub A" without
    // regard to case.
    EXPECT_EQ(rows(db, "SELECT d.work_id FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
                       " WHERE work_search MATCH 'publishers:pub'"),
              Rows{"series"});
}

// Both a and b are live copies. Only a loses its origin, because "gone" has a deletion time; b
// keeps its link to "live".
TEST(MigrationSteps, ThirtyOne_NoEditionComesFromADeletedOne) {
    auto db = migrated(30, R"sql(
INSERT INTO edition (id, medium, nature, derived_from_id, created_at, updated_at, deleted_at) VALUES
    ('gone', 'DVD', 'physical', NULL, 1, 1, 5), ('live', 'DVD', 'physical', NULL, 1, 1, NULL),
    ('a', 'DVD', 'physical', 'gone', 1, 1, NULL), ('b', 'DVD', 'physical', 'live', 1, 1, NULL);
)sql", 31);
    EXPECT_EQ(rows(db, "SELECT id, coalesce(derived_from_id, 'NULL') FROM edition WHERE id IN ('a', 'b') ORDER BY id"),
              (Rows{"a|NULL", "b|live"}));
}

TEST(MigrationSteps, ThirtyTwoAndThree_ReleasesLanguagesAndAirDates) {
    // Each work tests one path: a date with spaces around it, a year alone, a season, an episode,
    // a date of spaces only, and a deleted work.
    auto db = migrated(31, std::string(kWorks) + R"sql(
    ('movie', 'movie', NULL, 'M', 1, 1), ('series', 'series', NULL, 'S', 1, 1),
    ('season', 'season', 'series', 'S1', 1, 1), ('episode', 'episode', 'season', 'E1', 1, 1),
    ('blank', 'movie', NULL, 'B', 1, 1), ('gone', 'movie', NULL, 'G', 1, 1);
UPDATE work SET release_date = ' 1999-03-31 ', release_country = 'US', original_language = 'en' WHERE id = 'movie';
UPDATE work SET release_date = '2001', original_language = 'fr' WHERE id = 'series';
UPDATE work SET release_date = '2001-09', release_country = 'FR' WHERE id = 'season';
UPDATE work SET release_date = '2001-09-10' WHERE id = 'episode';
UPDATE work SET release_date = '   ' WHERE id = 'blank';
UPDATE work SET release_date = '1980', deleted_at = 3 WHERE id = 'gone';
)sql", 32);
    // Only movies and series get a release row. The date is trimmed, a blank one gives no row, and
    // the deleted work keeps its release. The dates of the season and the episode are left for the
    // next step.
    EXPECT_EQ(rows(db, "SELECT work_id, released_on, coalesce(country, 'NULL'), coalesce(kind, 'NULL'),"
                       " coalesce(note, 'NULL'), position FROM work_release ORDER BY work_id"),
              (Rows{"gone|1980|NULL|NULL|NULL|0", "movie|1999-03-31|US|NULL|NULL|0", "series|2001|NULL|NULL|NULL|0"}));
    // The migration makes these ids itself, so they are checked for form: each must parse as a
    // version 7 UUID like those the application uses.
    for (const auto& id : rows(db, "SELECT id FROM work_release")) {
        auto uuid = Uuid::parse(id);
        ASSERT_TRUE(uuid) << id;
        EXPECT_EQ(uuid->version(), 7u);
    }
    EXPECT_EQ(rows(db, "SELECT work_id, language_code, position FROM work_language ORDER BY work_id"),
              (Rows{"movie|en|0", "series|fr|0"}));

    // The second step runs separately so that the rows of version 32 can be checked before the old
    // columns disappear.
    ASSERT_TRUE(db::migrate_to(db, 33));
    // The episode's date becomes its air date, while the season's '2001-09' is not carried over.
    // original_language is emptied for every work, its value now being in work_language.
    EXPECT_EQ(rows(db, "SELECT id, coalesce(air_date, 'NULL'), coalesce(original_language, 'NULL') FROM work ORDER BY id"),
              (Rows{"blank|NULL|NULL", "episode|2001-09-10|NULL", "gone|NULL|NULL", "movie|NULL|NULL",
                    "season|NULL|NULL", "series|NULL|NULL"}));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM pragma_table_info('work') WHERE name IN ('release_date', 'release_country')"), 0);
}

TEST(MigrationSteps, ThirtyThree_SnapshotReleasesBecomeALists) {
    struct Case {
        std::string before;
        std::string after;
    };
    // A release object is wrapped in a list of one. Null, a string or an array becomes an empty
    // list, and an older "releases" is replaced rather than extended. Payloads without the key,
    // text that is not JSON and JSON that is not an object stay byte for byte as they were.
    std::vector<Case> cases = {
        {R"({"title":"x","release":{"date":"1999","country":"US"}})", R"({"title":"x","releases":[{"date":"1999","country":"US"}]})"},
        {R"({"release":null})", R"({"releases":[]})"},
        {R"({"release":"1999"})", R"({"releases":[]})"},
        {R"({"release":[{"date":"1"}]})", R"({"releases":[]})"},
        {R"({"releases":[1],"release":{"a":1}})", R"({"releases":[{"a":1}]})"},
        {R"({"title":"no release"})", R"({"title":"no release"})"},
        {R"(not json {)", R"(not json {)"},
        {R"([1,2])", R"([1,2])"},
    };
    std::string setup = std::string(kWorks) + "('w', 'movie', NULL, 'M', 1, 1);";
    // Each payload gets a provider name of its own, p0, p1 and so on, which is how its row is
    // found again after the migration.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string payload = cases[i].before;
        std::string quoted;
        // migrated takes the setup as plain SQL, so values cannot be bound. Doubling each single
        // quote keeps a payload inside its literal.
        for (char c : payload) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        setup += "INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES ('w', 'p" +
                 std::to_string(i) + "', 1, '" + quoted + "');";
    }
    auto db = migrated(32, setup, 33);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(text(db, "SELECT payload FROM import_snapshot WHERE provider = ?1", {"p" + std::to_string(i)}),
                  cases[i].after)
            << cases[i].before;
}

TEST(MigrationSteps, ThirtySeven_SourceIdentifiers) {
    // Each table has one row with a number and one without, since only a number can become a
    // source identifier.
    auto db = migrated(36, R"sql(
INSERT INTO person (id, name, created_at, updated_at, tmdb_id) VALUES ('p1', 'Ann', 1, 1, 3), ('p2', 'Bob', 1, 1, NULL);
INSERT INTO genre (id, name, created_at, updated_at, tmdb_id) VALUES ('g1', 'Drama', 1, 1, 18), ('g2', 'Other', 1, 1, NULL);
INSERT INTO genre_alias (genre_id, name, tmdb_id) VALUES ('g1', 'Drame', 99), ('g1', 'Dramatic', NULL);
)sql", 37);
    // The number 3 becomes the pair tmdb and 3. p2 had none and gets no row, and the same holds
    // for the genre g2.
    EXPECT_EQ(rows(db, "SELECT person_id, source, value FROM person_source_id"), Rows{"p1|tmdb|3"});
    EXPECT_EQ(rows(db, "SELECT genre_id, source, value FROM genre_source_id"), Rows{"g1|tmdb|18"});
    // Aliases keep source and value in their own row, so "Dramatic" stays even though it has
    // neither.
    EXPECT_EQ(rows(db, "SELECT genre_id, name, coalesce(source, 'NULL'), coalesce(value, 'NULL') FROM genre_alias ORDER BY name"),
              (Rows{"g1|Dramatic|NULL|NULL", "g1|Drame|tmdb|99"}));
    for (const char* table : {"person", "genre", "genre_alias"})
        EXPECT_EQ(integer(db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = 'tmdb_id'", {table}), 0) << table;
}

TEST(MigrationSteps, ThirtyEightToForty_ArtworkRebuiltWithItsRows) {
    // One row belongs to a work and has a full crop; the other belongs to an edition and has none.
    // Both must come through the rebuild with role, source, position and time intact.
    auto db = migrated(37, std::string(kWorks) + R"sql(('w', 'movie', NULL, 'M', 1, 1);
INSERT INTO edition (id, medium, nature, form, created_at, updated_at) VALUES ('e', 'Remux', 'digital', 'custom_remux', 1, 1);
INSERT INTO artwork (id, work_id, edition_id, role, sha256, ext, width, height, source, crop_x, crop_y, crop_w, crop_h,
                     is_primary, position, created_at, updated_at) VALUES
    ('a1', 'w', NULL, 'poster', 'aa', 'jpg', 1, 2, 'tmdb', 0.1, 0.2, 0.3, 0.4, 1, 0, 5, 6),
    ('a2', NULL, 'e', 'disc', 'bb', 'png', 3, 4, 'user', NULL, NULL, NULL, NULL, 0, 1, 7, 8);
)sql", 40);
    // The mat columns are new and start as NULL on old rows.
    EXPECT_EQ(rows(db, "SELECT id, role, source, coalesce(crop_h, 'NULL'), coalesce(mat_width, 'NULL'),"
                       " coalesce(mat_color, 'NULL'), is_primary, position, created_at FROM artwork ORDER BY id"),
              (Rows{"a1|poster|tmdb|0.4|NULL|NULL|1|0|5", "a2|disc|user|NULL|NULL|NULL|0|1|7"}));
    // The edition was stored with the form 'custom_remux', which these steps rewrite to 'remux'.
    EXPECT_EQ(text(db, "SELECT form FROM edition"), "remux");
}

TEST(MigrationSteps, FortyThree_CategoriesStayAtTheFirstLevel) {
    auto db = migrated(42, "INSERT INTO category (id, name, created_at, updated_at) VALUES ('c1', 'Films', 1, 1);", 43);
    // A category that existed before gets no parent, which places it at the top level.
    EXPECT_EQ(text(db, "SELECT parent_id FROM category"), std::nullopt);
    // the name is unique only among the children of one parent, which no index can say
    EXPECT_TRUE(db.exec("INSERT INTO category (id, name, created_at, updated_at, parent_id) VALUES"
                        " ('c2', 'Films', 1, 1, NULL), ('c3', 'films', 1, 1, 'c1')"));
}

// Limits are tested from both sides where it matters: a rating of 0 is refused and 10 accepted, a
// mat of 0 is refused and 100 accepted, two imdb links are refused and two "other" links accepted.
// A refused case should break one rule only, or it would pass for the wrong reason.
TEST(Schema, ConstraintsOfTheCatalogue) {
    struct Case {
        const char* what;
        const char* sql;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"season without parent", "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('x', 'season', 'S', 1, 1)", false},
        {"episode without parent", "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('x', 'episode', 'E', 1, 1)", false},
        {"movie with parent", "INSERT INTO work (id, kind, parent_id, original_title, created_at, updated_at) VALUES ('x', 'movie', 'series', 'M', 1, 1)", false},
        {"season under a series", "INSERT INTO work (id, kind, parent_id, original_title, created_at, updated_at) VALUES ('x', 'season', 'series', 'S', 1, 1)", true},
        {"unknown kind", "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('x', 'film', 'M', 1, 1)", false},
        {"a number where a text goes", "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('x', 'movie', 'M', 'late', 1)", false},
        {"rating 0", "UPDATE work SET personal_rating = 0 WHERE id = 'movie'", false},
        {"rating 11", "UPDATE work SET personal_rating = 11 WHERE id = 'movie'", false},
        {"rating NULL", "UPDATE work SET personal_rating = NULL WHERE id = 'movie'", true},
        {"viewing rating 0", "INSERT INTO viewing (id, work_id, rating, position) VALUES ('v', 'movie', 0, 0)", false},
        {"viewing rating 10", "INSERT INTO viewing (id, work_id, rating, position) VALUES ('v', 'movie', 10, 0)", true},
        {"liked 2", "UPDATE work SET liked = 2 WHERE id = 'movie'", false},
        {"tag differing by case", "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t2', 'FAVOURITES', 1, 1)", false},
        {"tag named like a tombstone", "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t2', 'old', 1, 1)", true},
        {"genre differing by case", "INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g2', 'drama', 1, 1)", false},
        {"namesakes", "INSERT INTO person (id, name, created_at, updated_at) VALUES ('p2', 'Ann', 1, 1)", true},
        {"two imdb links", "INSERT INTO external_id (work_id, position, provider, value) VALUES ('movie', 0, 'imdb', 'a'), ('movie', 1, 'imdb', 'b')", false},
        {"two other links", "INSERT INTO external_id (work_id, position, provider, value) VALUES ('movie', 0, 'other', 'a'), ('movie', 1, 'other', 'b')", true},
        {"one imdb value on two works", "INSERT INTO external_id (work_id, position, provider, value) VALUES ('movie', 0, 'imdb', 'a'), ('series', 0, 'imdb', 'a')", true},
        {"second search row of a work", "INSERT INTO work_search_doc (work_id) VALUES ('movie')", false},
        {"digital_only", "INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at) VALUES ('x', 'DVD', 'physical', 'digital_only', 1, 1)", false},
        {"custom_remux", "INSERT INTO edition (id, medium, nature, form, created_at, updated_at) VALUES ('x', 'Remux', 'digital', 'custom_remux', 1, 1)", true},
        {"negative price", "UPDATE edition SET purchase_price_cents = -1 WHERE id = 'e'", false},
        {"two dvdfr links", "INSERT INTO edition_external_id (edition_id, position, provider, value) VALUES ('e', 0, 'dvdfr', 'a'), ('e', 1, 'dvdfr', 'b')", false},
        {"two other edition links", "INSERT INTO edition_external_id (edition_id, position, provider, value) VALUES ('e', 0, 'other', 'a'), ('e', 1, 'other', 'b')", true},
        {"item of a missing work", "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i', 'e', 'nope', 0)", false},
        {"artwork of both", "INSERT INTO artwork (id, work_id, edition_id, role, sha256, ext, width, height, position, created_at, updated_at) VALUES ('x', 'movie', 'e', 'poster', 's', 'jpg', 1, 1, 0, 1, 1)", false},
        {"artwork of neither", "INSERT INTO artwork (id, role, sha256, ext, width, height, position, created_at, updated_at) VALUES ('x', 'poster', 's', 'jpg', 1, 1, 0, 1, 1)", false},
        {"half a crop", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, crop_x, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, 0.5, 0, 1, 1)", false},
        {"no crop", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, 0, 1, 1)", true},
        {"upper-case mat colour", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, mat_width, mat_color, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, 5, '#FFFFFF', 0, 1, 1)", false},
        {"three-digit mat colour", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, mat_width, mat_color, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, 5, '#fff', 0, 1, 1)", false},
        {"colour without a mat", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, mat_color, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, '#ffffff', 0, 1, 1)", false},
        {"mat 0", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, mat_width, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, 0, 0, 1, 1)", false},
        {"mat 100 coloured", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, mat_width, mat_color, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, 100, '#0a0b0c', 0, 1, 1)", true},
        {"empty source", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, source, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, '', 0, 1, 1)", false},
        {"source from an extension", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, source, position, created_at, updated_at) VALUES ('x', 'movie', 'overview', 's', 'jpg', 1, 1, 'org.example.covers', 0, 1, 1)", true},
        {"second live primary", "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position, created_at, updated_at) VALUES ('x', 'movie', 'poster', 's', 'jpg', 1, 1, 1, 1, 1, 1)", false},
        {"primary beside a deleted primary", "INSERT INTO artwork (id, edition_id, role, sha256, ext, width, height, is_primary, position, created_at, updated_at) VALUES ('x', 'e', 'cover_front', 's', 'jpg', 1, 1, 1, 1, 1, 1)", true},
    };
    // open_memory is used without a call to migrate, so the database it returns already has the
    // catalogue's tables.
    auto db = *db::open_memory();
    // The rows exist to be collided with. The deleted tag 'Old' and the deleted primary cover 'q'
    // show that uniqueness counts live rows only: a new tag "old" and a new primary on the same
    // edition are accepted.
    ASSERT_TRUE(db.exec(std::string(kWorks) + R"sql(('movie', 'movie', NULL, 'M', 1, 1), ('series', 'series', NULL, 'S', 1, 1);
INSERT INTO work_search_doc (work_id) VALUES ('movie');
INSERT INTO tag (id, name, created_at, updated_at, deleted_at) VALUES ('t1', 'Favourites', 1, 1, NULL), ('t0', 'Old', 1, 1, 2);
INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g1', 'Drama', 1, 1);
INSERT INTO person (id, name, created_at, updated_at) VALUES ('p1', 'Ann', 1, 1);
INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e', 'DVD', 'physical', 1, 1);
INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position, created_at, updated_at)
    VALUES ('p', 'movie', 'poster', 's', 'jpg', 1, 1, 1, 0, 1, 1);
INSERT INTO artwork (id, edition_id, role, sha256, ext, width, height, is_primary, position, created_at, updated_at, deleted_at)
    VALUES ('q', 'e', 'cover_front', 's', 'jpg', 1, 1, 1, 0, 1, 1, 2);
)sql"));
    for (const auto& c : cases) {
        // each case on the same rows
        auto attempt = db::Savepoint::begin(db, "constraint_case");
        ASSERT_TRUE(attempt);
        auto r = db.exec(c.sql);
        // Only acceptance is compared; SQLite's message appears in the failure text when a
        // statement was refused.
        EXPECT_EQ(r.has_value(), c.accepted) << c.what << (r ? "" : ": " + r.error().message());
        ASSERT_TRUE(attempt->rollback());
    }
}

TEST(Schema, WhatDeletingARowTakesWithIt) {
    auto db = *db::open_memory();
    // The work m has a row in each table that can refer to it, while the series s has a season and
    // is held by an edition. Deletions below run in order on these same rows, so each check
    // depends on those before it.
    ASSERT_TRUE(db.exec(std::string(kWorks) + R"sql(('m', 'movie', NULL, 'M', 1, 1), ('s', 'series', NULL, 'S', 1, 1),
    ('s1', 'season', 's', 'S1', 1, 1);
INSERT INTO person (id, name, created_at, updated_at) VALUES ('p', 'Ann', 1, 1);
INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g', 'Drama', 1, 1);
INSERT INTO work_title (id, work_id, title, kind, position) VALUES ('t', 'm', 'T', 'localized', 0);
INSERT INTO work_language (work_id, language_code, position) VALUES ('m', 'fr', 0);
INSERT INTO work_release (id, work_id, released_on, position) VALUES ('r', 'm', '1999', 0);
INSERT INTO work_country (work_id, country, position) VALUES ('m', 'FR', 0);
INSERT INTO work_studio (work_id, name, position) VALUES ('m', 'Studio', 0);
INSERT INTO work_genre (work_id, genre_id, position) VALUES ('m', 'g', 0);
INSERT INTO credit (id, work_id, person_id, role, position) VALUES ('c', 'm', 'p', 'director', 0);
INSERT INTO cut (id, work_id, name, position) VALUES ('cut', 'm', 'Long', 0);
INSERT INTO external_id (work_id, position, provider, value) VALUES ('m', 0, 'imdb', 'x');
INSERT INTO viewing (id, work_id, position) VALUES ('v', 'm', 0);
INSERT INTO watchlist (work_id, added_on) VALUES ('m', '2020-01-01');
INSERT INTO work_search_doc (work_id) VALUES ('m');
INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES ('m', 'tmdb', 1, '{}');
INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e', 'DVD', 'physical', 1, 1);
INSERT INTO edition (id, medium, nature, derived_from_id, created_at, updated_at) VALUES ('copy', 'DVD', 'physical', 'e', 1, 1);
INSERT INTO edition_item (id, edition_id, work_id, cut_id, position) VALUES ('i', 'e', 's', 'cut', 0);
INSERT INTO disc (id, edition_id, position) VALUES ('d', 'e', 0);
INSERT INTO disc_cut (disc_id, cut_id, position) VALUES ('d', 'cut', 0);
INSERT INTO media_file (id, edition_id, cut_id, disc_id, position) VALUES ('f', 'e', 'cut', 'd', 0);
INSERT INTO video_track (id, edition_id, media_file_id, disc_id, position) VALUES ('vt', 'e', 'f', 'd', 0);
INSERT INTO viewing (id, work_id, edition_id, position) VALUES ('v2', 's', 'e', 0);
)sql"));
    // a genre or a person stays while a work names it
    EXPECT_FALSE(db.exec("DELETE FROM genre"));
    EXPECT_FALSE(db.exec("DELETE FROM person"));
    // a work goes with all its own rows
    ASSERT_TRUE(db.exec("DELETE FROM work WHERE id = 'm'"));
    // Each entry is appended after FROM, so one of them can carry a WHERE clause. The viewing
    // needs it because v2 belongs to s and must survive.
    for (const char* table : {"work_title", "work_language", "work_release", "work_country", "work_studio", "work_genre",
                              "credit", "cut", "external_id", "viewing WHERE work_id = 'm'", "watchlist",
                              "work_search_doc", "import_snapshot", "disc_cut"})
        EXPECT_EQ(integer(db, std::string("SELECT count(*) FROM ") + table), 0) << table;
    // The item and the file belong to the edition, not to the deleted work, so they stay and only
    // lose their reference to the cut.
    EXPECT_EQ(rows(db, "SELECT coalesce(cut_id, 'NULL') FROM edition_item"), Rows{"NULL"});
    EXPECT_EQ(rows(db, "SELECT coalesce(cut_id, 'NULL') FROM media_file"), Rows{"NULL"});
    EXPECT_TRUE(db.exec("DELETE FROM genre; DELETE FROM person;")) << "no work names them any more";
    // a work stays while it has children or an edition holds it
    EXPECT_FALSE(db.exec("DELETE FROM work WHERE id = 's'"));
    // Removing the season lifts the first obstacle. The second refusal is then due to the edition
    // item alone.
    ASSERT_TRUE(db.exec("DELETE FROM work WHERE id = 's1'"));
    EXPECT_FALSE(db.exec("DELETE FROM work WHERE id = 's'"));
    // a disc clears the files and tracks that named it; an edition clears copies and viewings
    ASSERT_TRUE(db.exec("DELETE FROM disc"));
    // UNION ALL keeps both rows; a plain UNION would merge the two equal NULL strings into one.
    EXPECT_EQ(rows(db, "SELECT coalesce(disc_id, 'NULL') FROM media_file UNION ALL SELECT coalesce(disc_id, 'NULL') FROM video_track"),
              (Rows{"NULL", "NULL"}));
    ASSERT_TRUE(db.exec("DELETE FROM media_file"));
    EXPECT_EQ(rows(db, "SELECT coalesce(media_file_id, 'NULL') FROM video_track"), Rows{"NULL"});
    // What the edition owns goes with it. The copy and the viewing of s stay, and each only loses
    // its link to the edition.
    ASSERT_TRUE(db.exec("DELETE FROM edition WHERE id = 'e'"));
    EXPECT_EQ(rows(db, "SELECT coalesce(derived_from_id, 'NULL') FROM edition"), Rows{"NULL"});
    EXPECT_EQ(rows(db, "SELECT coalesce(edition_id, 'NULL') FROM viewing"), Rows{"NULL"});
    // The video track had already lost its file and its disc but was still there, so its removal
    // now comes from the edition itself.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM edition_item") + integer(db, "SELECT count(*) FROM video_track"), 0);
}
