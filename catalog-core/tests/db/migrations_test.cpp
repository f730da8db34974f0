#include "catalog_core/db/migrations.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/open.hpp"
#include "db_support.hpp"

using namespace catalog_core;
using catalog_core::db::Database;
using namespace db_support;

namespace {

// Opens an empty in-memory database and migrates it to the given version, with 0 meaning that no
// migration runs. The checks are EXPECT and not ASSERT because gtest's ASSERT macros return from
// the function without a value, which works only in a function returning void.
Database at_version(std::uint32_t version) {
    auto db = Database::open_in_memory();
    EXPECT_TRUE(db);
    EXPECT_TRUE(db->exec("PRAGMA foreign_keys = ON"));
    auto migrated = db::migrate_to(*db, version);
    EXPECT_TRUE(migrated) << migrated.error().message();
    // The explicit move is needed because *db is an object inside the local result, not the local
    // itself, so the compiler would not move it on its own.
    return std::move(*db);
}

// Runs SQL and puts the statement text into the failure message, which tells which sample broke. A
// failed ASSERT leaves only this helper: the caller carries on, so the failure is recorded but the
// steps after it still run.
void exec(Database& db, const std::string& sql) {
    auto r = db.exec(sql);
    ASSERT_TRUE(r) << sql << "\n" << r.error().message();
}

// Moves an existing database forward to a version while keeping its rows, unlike at_version, which
// starts from an empty one. The target version is part of the message, so a failure in a long
// chain of steps names the step.
void step_to(Database& db, std::uint32_t version) {
    auto r = db::migrate_to(db, version);
    ASSERT_TRUE(r) << "to " << version << ": " << r.error().message();
}

// Rows that use what each version brought, so that every later migration has data to carry.
const std::map<std::uint32_t, std::string>& samples() {
    // Each key is the version whose schema the SQL is written for, since it runs right after that
    // migration and before the next. A sample may therefore use columns that are gone at the end:
    // version 7 fills genre.tmdb_id, which the final genre table does not have. Enforcement is on,
    // so statements must insert referenced rows first, as with language before work and edition
    // before disc. Awkward values are wanted here: a medium with spaces around it, a payload that
    // is not JSON, soft-deleted rows and the same studio twice on one work.
    static const std::map<std::uint32_t, std::string> by_version = {
        {1, R"sql(
INSERT INTO language (code, name_en, name_fr, is_custom) VALUES ('qaa', 'Custom', 'Personnalisée', 1);
INSERT INTO language_variant (code, language_code, label_en, label_fr) VALUES ('qaa-x', 'qaa', 'X', 'X');
INSERT INTO category (id, name, created_at, updated_at) VALUES ('c1', 'Films', 1, 1);
INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Favourites', 1, 1);
INSERT INTO genre (id, name, created_at, updated_at) VALUES ('g1', 'Drama', 1, 1), ('g2', 'Action', 1, 1);
INSERT INTO person (id, name, created_at, updated_at) VALUES ('p1', 'Ann Director', 1, 1), ('p2', 'Bob Actor', 1, 1);
INSERT INTO work (id, kind, parent_id, number, original_title, original_language, year, category_id, created_at, updated_at, deleted_at) VALUES
    ('w-movie', 'movie', NULL, NULL, 'The Movie', 'qaa', 1999, 'c1', 1000, 1000, NULL),
    ('w-series', 'series', NULL, NULL, 'A Series', NULL, 2001, NULL, 1001, 1001, NULL),
    ('w-season', 'season', 'w-series', 1, 'Season 1', NULL, NULL, NULL, 1002, 1002, NULL),
    ('w-episode', 'episode', 'w-season', 1, 'Pilot', NULL, NULL, NULL, 1003, 1003, NULL),
    ('w-gone', 'movie', NULL, NULL, 'Gone', NULL, NULL, NULL, 1004, 1004, 5000);
INSERT INTO work_title (id, work_id, title, kind, language_code, region, position) VALUES
    ('wt1', 'w-movie', 'Le Film', 'localized', 'qaa', 'FR', 0);
INSERT INTO cut (id, work_id, name, position) VALUES ('cut1', 'w-movie', 'Director''s Cut', 0);
INSERT INTO work_genre (work_id, genre_id, position) VALUES ('w-movie', 'g1', 0);
INSERT INTO credit (id, work_id, person_id, role, character, position) VALUES
    ('cr1', 'w-movie', 'p1', 'director', NULL, 0), ('cr2', 'w-movie', 'p2', 'cast', 'Hero', 1);
INSERT INTO external_id (work_id, provider, value) VALUES ('w-movie', 'tmdb', '603'), ('w-movie', 'imdb', 'tt0133093');
INSERT INTO work_tag (work_id, tag_id) VALUES ('w-movie', 't1');
INSERT INTO edition (id, medium, nature, ownership, publisher, derived_from_id, created_at, updated_at, deleted_at) VALUES
    ('e-bluray', 'Blu-ray', 'physical', 'owned', 'Studio A', NULL, 3000, 3000, NULL),
    ('e-iso', ' ISO ', 'digital', 'owned', NULL, NULL, 2000, 2000, NULL),
    ('e-rip', 'Rip', 'physical', 'wishlist', NULL, NULL, 2000, 2000, NULL),
    ('e-only', 'DVD', 'physical', 'digital_only', NULL, NULL, 2000, 2000, NULL),
    ('e-gone', 'DVD', 'physical', 'owned', 'Studio B', NULL, 1500, 1500, 6000),
    ('e-copy', 'DVD', 'physical', 'owned', NULL, 'e-gone', 4000, 4000, NULL);
INSERT INTO edition_item (id, edition_id, work_id, cut_id, position) VALUES
    ('ei1', 'e-bluray', 'w-movie', 'cut1', 0), ('ei2', 'e-iso', 'w-movie', NULL, 0),
    ('ei3', 'e-rip', 'w-season', NULL, 0), ('ei4', 'e-gone', 'w-movie', NULL, 0);
INSERT INTO disc (id, edition_id, disc_type, position) VALUES
    ('d1', 'e-bluray', 'BD-50', 0), ('d-iso-1', 'e-iso', NULL, 1), ('d-iso-2', 'e-iso', NULL, 0);
INSERT INTO media_file (id, edition_id, role, container, cut_id, position) VALUES ('mf1', 'e-iso', 'main', 'ISO', 'cut1', 0);
INSERT INTO file_hash (file_id, algorithm, value) VALUES ('mf1', 'sha256', 'ab');
INSERT INTO file_location (id, file_id, volume, path, position) VALUES ('fl1', 'mf1', 'NAS', '/films/x.iso', 0);
INSERT INTO source_link (id, file_id, url, position) VALUES ('sl1', 'mf1', 'https://example.org', 0);
INSERT INTO video_track (id, edition_id, media_file_id, resolution, hdr10, position) VALUES
    ('vt1', 'e-bluray', NULL, '1080p', 0, 0), ('vt-iso-a', 'e-iso', 'mf1', '1080p', 0, 0),
    ('vt-iso-b', 'e-iso', 'mf1', '2160p', 1, 1);
INSERT INTO audio_track (id, edition_id, language_code, codec, object_format, position) VALUES
    ('at1', 'e-bluray', 'qaa', 'DTS-HD MA', 'DTS:X', 0);
INSERT INTO subtitle_track (id, edition_id, language_code, format, position) VALUES ('st1', 'e-bluray', 'qaa', 'PGS', 0);
INSERT INTO edition_tag (edition_id, tag_id) VALUES ('e-bluray', 't1');
)sql"},
        {2, "UPDATE work SET original_language = 'fr' WHERE id = 'w-series';"},
        {4, R"sql(
INSERT INTO artwork (id, work_id, edition_id, role, sha256, ext, width, height, source, crop_x, crop_y, crop_w, crop_h,
                     is_primary, position, created_at, updated_at) VALUES
    ('a1', 'w-movie', NULL, 'poster', 'aa', 'jpg', 10, 20, 'tmdb', 0.1, 0.1, 0.5, 0.5, 1, 0, 1, 1),
    ('a2', NULL, 'e-bluray', 'cover_front', 'bb', 'png', 10, 20, 'user', NULL, NULL, NULL, NULL, 0, 0, 1, 1);
)sql"},
        {6, R"sql(
INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES
    ('w-movie', 'tmdb', 1, '{"title":"x","release":{"date":"1999-03-31","country":"US"}}'),
    ('w-series', 'tmdb', 1, '{"release":null}'),
    ('w-season', 'tmdb', 1, 'not json {');
)sql"},
        {7, R"sql(
UPDATE genre SET tmdb_id = 18 WHERE id = 'g1';
UPDATE person SET tmdb_id = 3 WHERE id = 'p1';
UPDATE work SET release_date = ' 1999-03-31 ', release_country = 'US', certification = 'R' WHERE id = 'w-movie';
UPDATE work SET release_date = '2001' WHERE id = 'w-season';
UPDATE work SET release_date = '2001-01-05' WHERE id = 'w-episode';
INSERT INTO work_country (work_id, country, position) VALUES ('w-movie', 'US', 0);
INSERT INTO work_studio (work_id, name, position) VALUES ('w-movie', 'Studio X', 0), ('w-movie', 'Studio X', 1);
)sql"},
        {9, R"sql(
INSERT INTO disc_content (disc_id, work_id, position) VALUES ('d1', 'w-movie', 0);
INSERT INTO file_content (file_id, work_id, position) VALUES ('mf1', 'w-movie', 0);
)sql"},
        {10, "INSERT INTO credit (id, work_id, person_id, role, position) VALUES ('cr3', 'w-series', 'p1', 'creator', 0);"},
        {11, R"sql(
INSERT INTO external_id (work_id, position, provider, value, label) VALUES ('w-movie', 2, 'other', 'https://x', 'X');
INSERT INTO edition_external_id (edition_id, position, provider, value) VALUES ('e-bluray', 0, 'dvdfr', '123');
)sql"},
        {13, R"sql(
UPDATE video_track SET disc_id = 'd-iso-1' WHERE id = 'vt-iso-a';
UPDATE video_track SET disc_id = 'd-iso-2' WHERE id = 'vt-iso-b';
UPDATE disc SET medium = 'UHD Blu-ray' WHERE id = 'd1';
)sql"},
        {14, R"sql(
UPDATE edition SET purchase_price_cents = 1999, currency = 'EUR', packaging = 'steelbook', slipcover = 1 WHERE id = 'e-bluray';
UPDATE work SET personal_rating = 8 WHERE id = 'w-movie';
INSERT INTO viewing (id, work_id, watched_on, edition_id, rating, position) VALUES
    ('v1', 'w-movie', '2020-01-01', 'e-bluray', 9, 0), ('v2', 'w-movie', NULL, NULL, NULL, 1);
)sql"},
        {18, "INSERT INTO watchlist (work_id, edition_id, added_on) VALUES ('w-series', NULL, '2020-02-02');"},
        {21, "INSERT INTO genre_alias (genre_id, name, tmdb_id) VALUES ('g1', 'Drame', 99), ('g1', 'Dramatic', NULL);"},
        {27, "UPDATE media_file SET disc_id = 'd-iso-2' WHERE id = 'mf1';"},
        {36, "INSERT INTO disc_cut (disc_id, cut_id, position) VALUES ('d1', 'cut1', 0);"},
        {40, "UPDATE artwork SET mat_width = 5, mat_color = '#a0b0c0' WHERE id = 'a1';"},
        {41, "INSERT INTO sync_log (at, event, kind, unit, detail) VALUES (1, 'merged', 'work', 'w-movie', '');"},
        {42, "UPDATE work SET sort_as = 'Movie, The' WHERE id = 'w-movie';"},
    };
    // The map is a function-local static, so it is built at the first call and the returned
    // reference stays valid for the whole run.
    return by_version;
}

// A database built by migrations 1..k with the samples of each version added on the way.
Database built_to(std::uint32_t k) {
    // Starting at 0 means that even migration 1 goes through step_to, and that k = 0 returns a
    // database with neither migrations nor samples.
    auto db = at_version(0);
    // Going one version at a time is what lets old-format rows exist. A direct jump to k would
    // leave no moment at which the samples of the versions below k still fit the schema.
    for (std::uint32_t v = 1; v <= k; ++v) {
        step_to(db, v);
        // Versions without an entry are just migrated. For k = 3 the order is migration 1, its
        // rows, migration 2, its update, migration 3. The sample of k itself is added too, so the
        // next migration meets rows that use what k brought.
        if (auto it = samples().find(v); it != samples().end()) exec(db, it->second);
    }
    return db;
}

// Maps each ordinary table to its number of rows. Soft-deleted rows count as well, as there is no
// condition on deleted_at, so a migration that dropped the work 'w-gone' would be noticed.
std::map<std::string, std::int64_t> row_counts(Database& db) {
    std::map<std::string, std::int64_t> out;
    // The type condition leaves out views and virtual tables, and the name patterns leave out
    // SQLite's own tables and names beginning with work_search_. The names are read first and then
    // put into a second query as quoted identifiers, because SQL parameters can stand for values
    // but not for table names.
    for (const auto& t : rows(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table'"
                                  " AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'work_search_%'"))
        out[t] = integer(db, "SELECT count(*) FROM \"" + t + "\"");
    return out;
}

} // namespace

// Guards the list that the other tests rely on: its length, its numbering, and which entries carry
// more than plain SQL.
TEST(Migrations, TheListIsNumberedInOrderWithItsDataStepsAndOneForeignKeyPause) {
    auto list = db::migrations();
    // ASSERT stops the test here when the length is wrong. A new migration changes this number and
    // also, in the next test, the last start version and the expected final version.
    ASSERT_EQ(list.size(), 45u);
    std::set<std::uint32_t> with_steps, keys_off;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Entry 0 must be number 1 and entry 44 number 45, which rules out gaps, duplicates and
        // entries out of order in one comparison.
        EXPECT_EQ(list[i].number, i + 1);
        EXPECT_FALSE(list[i].sql.empty());
        // The numbers are gathered into sets and compared after the loop, so a failure shows the
        // whole set, and both an unexpected entry and a lost one are caught.
        if (list[i].data_step) with_steps.insert(list[i].number);
        if (list[i].foreign_keys_off) keys_off.insert(list[i].number);
    }
    EXPECT_EQ(with_steps, (std::set<std::uint32_t>{3, 25, 32}));
    // With enforcement on, dropping a parent table in SQLite first deletes its rows, which can
    // fire cascades into child tables. Pausing it avoids that but also lets broken references
    // through, so the list is pinned to one migration and the upgrade test looks for violations
    // afterwards.
    EXPECT_EQ(keys_off, (std::set<std::uint32_t>{26}));
}

// An upgraded database must not differ from a new one, whatever version it comes from, and must
// keep its rows. Starting from every version matters because the rows met by a migration depend on
// which samples were already there.
TEST(Migrations, EveryStartVersionEndsWithTheSchemaOfAFreshDatabase) {
    auto fresh = db::open_memory();
    ASSERT_TRUE(fresh);
    // The dump of the fresh database is taken once and serves as the reference for every start
    // version, so no expected schema text has to be kept here.
    const std::string expected = schema_dump(*fresh);
    // The last start is 44, one below the final version, so every pass has at least one migration
    // left to run.
    for (std::uint32_t k = 0; k <= 44; ++k) {
        // Adds the start version to each failure message inside the loop body, without which 45
        // similar passes could not be told apart.
        SCOPED_TRACE("start version " + std::to_string(k));
        auto db = built_to(k);
        // The counts must be taken before the next call, since the migration changes this same
        // database in place.
        auto before = row_counts(db);
        // Runs all remaining migrations in one call, whereas built_to applied the earlier ones
        // singly, so both ways of getting through the list are exercised.
        auto migrated = db::migrate(db);
        ASSERT_TRUE(migrated) << migrated.error().message();
        // Confirms that the recorded version moved along with the schema. Otherwise a later
        // opening could take finished migrations for pending ones.
        EXPECT_EQ(*db::schema_version(db), 45u);
        EXPECT_EQ(schema_dump(db), expected);
        auto intact = db::integrity_check(db);
        // The error is read only when the check failed, because a successful result holds no error
        // to ask for a message.
        EXPECT_TRUE(intact) << (intact ? "" : intact.error().message());
        EXPECT_EQ(integer(db, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
        // the rebuilt tables and everything that refers to them kept their rows
        auto after = row_counts(db);
        // Only tables that existed at the start are compared. Those created by later migrations
        // have no earlier count to hold them to.
        for (const auto& [table, count] : before) {
            // The row counts of these two tables are held only from version 2 on. In practice this
            // concerns k = 1, the first start that has sample rows in them.
            if (k < 2 && (table == "language" || table == "language_variant")) continue;
            if (table == "work_search_doc" && k < 29) continue;
            // Indexing the map with a table that no longer exists gives 0, so a dropped table that
            // had rows fails here instead of being passed over.
            EXPECT_EQ(after[table], count) << table;
        }
    }
}

// Compares each table column by column, then the full set of names, and then properties the column
// strings do not show: strictness, missing rowids, the search table's definition and the triggers.
TEST(Migrations, FreshSchemaHasTheTablesAndColumnsOfTheCatalogue) {
    struct Table {
        std::string name;
        std::string columns; // name:TYPE:nn:default:references, in column order
    };
    // Column order counts, and SQLite puts a column added by ALTER TABLE at the end. Defaults
    // appear as SQL text with their quotes, as in 'user' for artwork.source. An empty part means
    // nullable, no default or no reference, so crop_x:REAL::: is a plain nullable number. Primary
    // keys are not part of these strings.
    const std::vector<Table> expected = {
    {"artwork", "id:TEXT:nn:: | work_id:TEXT:::work.id | edition_id:TEXT:::edition.id | role:TEXT:nn:: | sha256:TEXT:nn:: | ext:TEXT:nn:: | width:INTEGER:nn:: | height:INTEGER:nn:: | original_name:TEXT::: | source:TEXT:nn:'user': | crop_x:REAL::: | crop_y:REAL::: | crop_w:REAL::: | crop_h:REAL::: | mat_width:INTEGER::: | mat_color:TEXT::: | is_primary:INTEGER:nn:0: | position:INTEGER:nn:: | created_at:INTEGER:nn:: | updated_at:INTEGER:nn:: | deleted_at:INTEGER:::"},
    {"audio_track", "id:TEXT:nn:: | edition_id:TEXT:nn::edition.id CASCADE | media_file_id:TEXT:::media_file.id SET NULL | language_code:TEXT:::language.code | language_variant:TEXT::: | codec:TEXT::: | channels:TEXT::: | object_format:TEXT::: | bitrate_kbps:INTEGER::: | is_commentary:INTEGER:nn:0: | comment:TEXT::: | position:INTEGER:nn:: | disc_id:TEXT:::disc.id SET NULL | is_audio_description:INTEGER:nn:0:"},
    {"category", "id:TEXT:nn:: | name:TEXT:nn:: | position:INTEGER:nn:0: | created_at:INTEGER:nn:: | updated_at:INTEGER:nn:: | deleted_at:INTEGER::: | parent_id:TEXT:::category.id"},
    {"credit", "id:TEXT:nn:: | work_id:TEXT:nn::work.id CASCADE | person_id:TEXT:nn::person.id | role:TEXT:nn:: | character:TEXT::: | position:INTEGER:nn::"},
    {"cut", "id:TEXT:nn:: | work_id:TEXT:nn::work.id CASCADE | name:TEXT:nn:: | runtime_min:INTEGER::: | notes:TEXT::: | position:INTEGER:nn::"},
    {"disc", "id:TEXT:nn:: | edition_id:TEXT:nn::edition.id CASCADE | disc_type:TEXT::: | region:TEXT::: | label:TEXT::: | notes:TEXT::: | position:INTEGER:nn:: | medium:TEXT:::"},
    {"disc_content", "disc_id:TEXT:nn::disc.id CASCADE | work_id:TEXT:nn::work.id | position:INTEGER:nn::"},
    {"disc_cut", "disc_id:TEXT:nn::disc.id CASCADE | cut_id:TEXT:nn::cut.id CASCADE | position:INTEGER:nn::"},
    {"edition", "id:TEXT:nn:: | label:TEXT::: | medium:TEXT:nn:: | nature:TEXT:nn:: | ownership:TEXT:nn:'owned': | lent_to:TEXT::: | publisher:TEXT::: | country:TEXT::: | release_date:TEXT::: | ean_upc:TEXT::: | derived_from_id:TEXT:::edition.id SET NULL | bonus_text:TEXT::: | notes:TEXT::: | created_at:INTEGER:nn:: | updated_at:INTEGER:nn:: | deleted_at:INTEGER::: | lent_on:TEXT::: | purchase_date:TEXT::: | purchase_price_cents:INTEGER::: | currency:TEXT::: | store:TEXT::: | packaging:TEXT::: | slipcover:INTEGER:nn:0: | copy_number:TEXT::: | condition:TEXT::: | location:TEXT::: | on_shelf:INTEGER:nn:1: | position:INTEGER:nn:0: | form:TEXT:::"},
    {"edition_external_id", "edition_id:TEXT:nn::edition.id CASCADE | position:INTEGER:nn:: | provider:TEXT:nn:: | value:TEXT:nn:: | label:TEXT:::"},
    {"edition_item", "id:TEXT:nn:: | edition_id:TEXT:nn::edition.id CASCADE | work_id:TEXT:nn::work.id | cut_id:TEXT:::cut.id SET NULL | position:INTEGER:nn::"},
    {"edition_tag", "edition_id:TEXT:nn::edition.id CASCADE | tag_id:TEXT:nn::tag.id"},
    {"external_id", "work_id:TEXT:nn::work.id CASCADE | position:INTEGER:nn:: | provider:TEXT:nn:: | value:TEXT:nn:: | label:TEXT:::"},
    {"file_content", "file_id:TEXT:nn::media_file.id CASCADE | work_id:TEXT:nn::work.id | position:INTEGER:nn::"},
    {"file_hash", "file_id:TEXT:nn::media_file.id CASCADE | algorithm:TEXT:nn:: | value:TEXT:nn::"},
    {"file_location", "id:TEXT:nn:: | file_id:TEXT:nn::media_file.id CASCADE | volume:TEXT::: | path:TEXT:nn:: | last_seen_at:INTEGER::: | position:INTEGER:nn::"},
    {"genre", "id:TEXT:nn:: | name:TEXT:nn:: | created_at:INTEGER:nn:: | updated_at:INTEGER:nn:: | deleted_at:INTEGER:::"},
    {"genre_alias", "genre_id:TEXT:nn::genre.id | name:TEXT:nn:: | source:TEXT::: | value:TEXT:::"},
    {"genre_source_id", "genre_id:TEXT:nn::genre.id | source:TEXT:nn:: | value:TEXT:nn::"},
    {"import_snapshot", "work_id:TEXT:nn::work.id CASCADE | provider:TEXT:nn:: | fetched_at:INTEGER:nn:: | payload:TEXT:nn::"},
    {"language", "code:TEXT:nn:: | name_en:TEXT:nn:: | name_fr:TEXT:nn:: | native_name:TEXT::: | flag_region:TEXT::: | is_custom:INTEGER:nn:0:"},
    {"language_variant", "code:TEXT:nn:: | language_code:TEXT:nn::language.code | label_en:TEXT:nn:: | label_fr:TEXT:nn:: | flag_region:TEXT:::"},
    {"media_file", "id:TEXT:nn:: | edition_id:TEXT:nn::edition.id CASCADE | role:TEXT:nn:'main': | container:TEXT::: | size_bytes:INTEGER::: | current_name:TEXT::: | original_name:TEXT::: | release_name:TEXT::: | cut_id:TEXT:::cut.id SET NULL | notes:TEXT::: | position:INTEGER:nn:: | disc_id:TEXT:::disc.id SET NULL"},
    {"person", "id:TEXT:nn:: | name:TEXT:nn:: | created_at:INTEGER:nn:: | updated_at:INTEGER:nn:: | deleted_at:INTEGER:::"},
    {"person_source_id", "person_id:TEXT:nn::person.id | source:TEXT:nn:: | value:TEXT:nn::"},
    {"source_link", "id:TEXT:nn:: | file_id:TEXT:nn::media_file.id CASCADE | url:TEXT:nn:: | label:TEXT::: | position:INTEGER:nn::"},
    {"subtitle_track", "id:TEXT:nn:: | edition_id:TEXT:nn::edition.id CASCADE | media_file_id:TEXT:::media_file.id SET NULL | language_code:TEXT:::language.code | language_variant:TEXT::: | format:TEXT::: | is_forced:INTEGER:nn:0: | is_sdh:INTEGER:nn:0: | comment:TEXT::: | position:INTEGER:nn:: | disc_id:TEXT:::disc.id SET NULL | is_commentary:INTEGER:nn:0:"},
    {"sync_base", "kind:TEXT:nn:: | id:TEXT:nn:: | state:BLOB:nn::"},
    {"sync_image", "file:TEXT:nn::"},
    {"sync_log", "id:INTEGER::: | at:INTEGER:nn:: | event:TEXT:nn:: | kind:TEXT:nn:: | unit:TEXT:nn:: | detail:TEXT:nn::"},
    {"sync_outbox", "seq:INTEGER::: | data:BLOB:nn::"},
    {"sync_pending", "kind:TEXT:nn:: | id:TEXT:nn:: | before:TEXT:::"},
    {"sync_state", "key:TEXT:nn:: | value:TEXT:nn::"},
    {"sync_unit", "kind:TEXT:nn:: | id:TEXT:nn:: | changed_at:INTEGER:nn::"},
    {"tag", "id:TEXT:nn:: | name:TEXT:nn:: | color:TEXT::: | created_at:INTEGER:nn:: | updated_at:INTEGER:nn:: | deleted_at:INTEGER:::"},
    {"video_track", "id:TEXT:nn:: | edition_id:TEXT:nn::edition.id CASCADE | media_file_id:TEXT:::media_file.id SET NULL | codec:TEXT::: | resolution:TEXT::: | width:INTEGER::: | height:INTEGER::: | frame_rate:TEXT::: | bit_depth:INTEGER::: | hdr10:INTEGER:nn:0: | hdr10_plus:INTEGER:nn:0: | dolby_vision:INTEGER:nn:0: | hlg:INTEGER:nn:0: | dv_profile:TEXT::: | aspect_ratio:TEXT::: | bitrate_kbps:INTEGER::: | notes:TEXT::: | position:INTEGER:nn:: | disc_id:TEXT:::disc.id SET NULL | is_3d:INTEGER:nn:0: | format_3d:TEXT:::"},
    {"viewing", "id:TEXT:nn:: | work_id:TEXT:nn::work.id CASCADE | watched_on:TEXT::: | edition_id:TEXT:::edition.id SET NULL | rating:INTEGER::: | notes:TEXT::: | position:INTEGER:nn::"},
    {"value_count", "source:TEXT:nn:: | value:TEXT:nn:: | uses:INTEGER:nn::"},
    {"watchlist", "work_id:TEXT:nn::work.id CASCADE | edition_id:TEXT:::edition.id SET NULL | added_on:TEXT:nn:: | added_at:INTEGER:nn:0:"},
    {"work", "id:TEXT:nn:: | kind:TEXT:nn:: | parent_id:TEXT:::work.id | number:INTEGER::: | original_title:TEXT:nn:: | original_language:TEXT:::language.code | year:INTEGER::: | runtime_min:INTEGER::: | overview:TEXT::: | category_id:TEXT:::category.id | notes:TEXT::: | created_at:INTEGER:nn:: | updated_at:INTEGER:nn:: | deleted_at:INTEGER::: | sort_title:TEXT:nn:'': | certification:TEXT::: | certification_country:TEXT::: | air_date:TEXT::: | trailer_url:TEXT::: | root_id:TEXT::: | aspect_ratio:TEXT::: | personal_rating:INTEGER::: | outside_collection:INTEGER:nn:0: | liked:INTEGER:nn:0: | original_language_text:TEXT::: | main_title:TEXT::: | secondary_titles:TEXT::: | sort_as:TEXT::: | sort_as_key:TEXT:::"},
    {"work_country", "work_id:TEXT:nn::work.id CASCADE | country:TEXT:nn:: | position:INTEGER:nn::"},
    {"work_genre", "work_id:TEXT:nn::work.id CASCADE | genre_id:TEXT:nn::genre.id | position:INTEGER:nn::"},
    {"work_language", "work_id:TEXT:nn::work.id CASCADE | language_code:TEXT:nn::language.code | position:INTEGER:nn::"},
    {"work_release", "id:TEXT:nn:: | work_id:TEXT:nn::work.id CASCADE | released_on:TEXT:nn:: | country:TEXT::: | kind:TEXT::: | note:TEXT::: | position:INTEGER:nn::"},
    {"work_search_doc", "doc_id:INTEGER::: | work_id:TEXT:nn::work.id CASCADE"},
    {"work_studio", "work_id:TEXT:nn::work.id CASCADE | name:TEXT:nn:: | position:INTEGER:nn::"},
    {"work_tag", "work_id:TEXT:nn::work.id CASCADE | tag_id:TEXT:nn::tag.id"},
    {"work_title", "id:TEXT:nn:: | work_id:TEXT:nn::work.id CASCADE | title:TEXT:nn:: | kind:TEXT:nn:: | language_code:TEXT:::language.code | region:TEXT::: | position:INTEGER:nn:: | sort_title:TEXT:nn:'':"},
    };
    auto db = *db::open_memory();
    std::vector<std::string> names;
    for (const auto& t : expected) {
        names.push_back(t.name);
        // Made anew for each table, from the referring column to its target, so equal column names
        // in different tables cannot mix.
        std::map<std::string, std::string> fks;
        // Only CASCADE and SET NULL are spelled out. Any other action adds nothing, which is why
        // category.parent_id shows just category.id. The quoted names are SQL keywords and would
        // not parse bare.
        for (const auto& r : rows(db, "SELECT \"from\", \"table\" || '.' || \"to\" || CASE on_delete"
                                      " WHEN 'CASCADE' THEN ' CASCADE' WHEN 'SET NULL' THEN ' SET NULL' ELSE '' END"
                                      " FROM pragma_foreign_key_list(?1)", {t.name})) {
            // For credit the row work_id|work.id CASCADE is cut at the first bar into the key
            // work_id and the value work.id CASCADE.
            auto bar = r.find('|');
            fks[r.substr(0, bar)] = r.substr(bar + 1);
        }
        std::string got;
        // The xinfo form is used because, unlike table_info, it also lists generated and hidden
        // columns, so such a column could not slip in unseen. A missing default is NULL and is
        // turned into empty text to keep the number of parts fixed.
        for (const auto& c : rows(db, "SELECT name, type, CASE WHEN \"notnull\" THEN 'nn' ELSE '' END, coalesce(dflt_value, '')"
                                      " FROM pragma_table_xinfo(?1)", {t.name})) {
            // Works on a copy, since the original with its bars is needed below to cut out the
            // column name.
            std::string line = c;
            for (auto& ch : line)
                if (ch == '|') ch = ':';
            if (!got.empty()) got += " | ";
            // For credit.work_id the row work_id|TEXT|nn| becomes work_id:TEXT:nn: and then gains
            // a colon and work.id CASCADE. A column without a reference gets an empty string from
            // the map and so ends in a colon.
            got += line + ":" + fks[c.substr(0, c.find('|'))];
        }
        // EXPECT lets the remaining tables be checked after a mismatch. A table that does not
        // exist yields no columns and so an empty string, which also fails.
        EXPECT_EQ(got, t.columns) << t.name;
    }
    // The full-text table is virtual and has no entry in the column list, so its name is added by
    // hand for the comparison of names.
    names.push_back("work_search");
    // Needed because the name was just appended and the list above is not fully sorted: viewing
    // stands before value_count there. The query returns its names in byte order, as std::sort
    // does.
    std::sort(names.begin(), names.end());
    // Equality in both directions: an extra table fails as well as a missing one. The internal
    // tables behind the full-text index have the type shadow and are therefore not listed.
    EXPECT_EQ(rows(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'virtual')"
                       " AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              names);
    // Every ordinary table must be STRICT, so that SQLite refuses a value of the wrong type
    // instead of storing it as it is. A new table declared without it shows up here by name.
    EXPECT_EQ(rows(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND NOT strict"
                       " AND name NOT LIKE 'sqlite_%'"),
              std::vector<std::string>{});
    // Lists the tables without a rowid, joined into one string. The inner query sorts first so
    // that the names are joined in a steady order.
    EXPECT_EQ(rows(db, "SELECT group_concat(name, ' ') FROM (SELECT name FROM pragma_table_list WHERE schema = 'main'"
                       " AND type = 'table' AND wr ORDER BY name)"),
              std::vector<std::string>{"disc_content disc_cut edition_external_id edition_tag external_id file_content file_hash "
                                       "genre_source_id import_snapshot person_source_id sync_image sync_state sync_unit "
                                       "value_count work_country work_genre work_studio work_tag"});
    // The stored text is compared exactly, line breaks and indentation included, so even a change
    // of layout in the migration fails. The options matter to searching: accents are folded, and
    // prefixes of two and three characters have their own indexes.
    EXPECT_EQ(rows(db, "SELECT sql FROM sqlite_schema WHERE name = 'work_search'"),
              std::vector<std::string>{"CREATE VIRTUAL TABLE work_search USING fts5(\n    content,\n    publishers,\n"
                                       "    tokenize = 'unicode61 remove_diacritics 2',\n    prefix = '2 3'\n)"});
    // The only triggers are the change-noting ones and the value counts' ones, made at the opening;
    // the only view is the counts' own.
    EXPECT_EQ(rows(db, "SELECT name FROM sqlite_schema WHERE (type = 'view' AND name <> 'value_count_part') OR"
                       " (type = 'trigger' AND name NOT LIKE 'sync\\_%' ESCAPE '\\' AND name NOT LIKE 'value\\_count\\_%' ESCAPE '\\')"),
              std::vector<std::string>{});
    // The escape makes the underscore literal, as LIKE otherwise takes it for any character. The
    // check before this one allows only two name prefixes, so the total of 157 below leaves 157 -
    // 117 = 40 for the value counts, which is 13 groups of three and the single one.
    EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'sync\\_%' ESCAPE '\\'"),
              std::vector<std::string>{"117"});
    // three for each table with values, three for each owner of such rows (edition, media file, work)
    // and one dropping the values no row uses any more
    EXPECT_EQ(rows(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger'"), std::vector<std::string>{"157"});
}

// Some of these indexes carry rules and not just speed, so their flags and conditions are compared
// too. artwork_primary_work allows at most one live primary artwork per work, genre_name lets the
// name of a deleted genre be used again, and external_id_provider allows several ids of a work
// only under the provider 'other'.
TEST(Migrations, FreshSchemaHasTheNamedIndexes) {
    // name, table(columns), flags: u unique, p partial with its condition
    const std::vector<std::string> expected = {
        "artwork_edition artwork(edition_id)",
        "artwork_primary_edition artwork(edition_id) u p is_primary = 1 AND deleted_at IS NULL AND edition_id IS NOT NULL",
        "artwork_primary_work artwork(work_id) u p is_primary = 1 AND deleted_at IS NULL AND work_id IS NOT NULL",
        "artwork_sha artwork(sha256)",
        "artwork_work artwork(work_id)",
        "audio_track_disc audio_track(disc_id)",
        "audio_track_edition audio_track(edition_id)",
        "audio_track_file audio_track(media_file_id)",
        "audio_track_language audio_track(language_code)",
        "audio_track_object_format audio_track(object_format) p object_format IS NOT NULL",
        "category_parent category(parent_id)",
        "credit_person credit(person_id)",
        "credit_work credit(work_id)",
        "cut_work cut(work_id)",
        "disc_content_work disc_content(work_id)",
        "disc_cut_cut disc_cut(cut_id)",
        "disc_edition disc(edition_id)",
        "edition_country edition(country)",
        "edition_derived_from edition(derived_from_id)",
        "edition_ean edition(ean_upc)",
        "edition_external_id_provider edition_external_id(edition_id,provider) u p provider <> 'other'",
        "edition_form edition(form)",
        "edition_item_cut edition_item(cut_id)",
        "edition_item_edition edition_item(edition_id)",
        "edition_item_work edition_item(work_id)",
        "edition_location edition(location)",
        "edition_medium edition(medium)",
        "edition_ownership edition(ownership)",
        "edition_packaging edition(packaging)",
        "edition_position edition(position)",
        "edition_publisher edition(publisher,deleted_at)",
        "edition_tag_tag edition_tag(tag_id)",
        "external_id_lookup external_id(provider,value)",
        "external_id_provider external_id(work_id,provider) u p provider <> 'other'",
        "file_content_work file_content(work_id)",
        "file_hash_value file_hash(algorithm,value)",
        "file_location_file file_location(file_id)",
        "genre_alias_genre genre_alias(genre_id)",
        "genre_alias_name genre_alias(name NOCASE)",
        "genre_alias_value genre_alias(source,value) u p value IS NOT NULL",
        "genre_name genre(name NOCASE) u p deleted_at IS NULL",
        "genre_source_id_value genre_source_id(source,value) u",
        "media_file_cut media_file(cut_id)",
        "media_file_disc media_file(disc_id)",
        "media_file_edition media_file(edition_id)",
        "person_name person(name NOCASE)",
        "person_source_id_value person_source_id(source,value) u",
        "source_link_file source_link(file_id)",
        "subtitle_track_disc subtitle_track(disc_id)",
        "subtitle_track_edition subtitle_track(edition_id)",
        "subtitle_track_file subtitle_track(media_file_id)",
        "subtitle_track_language subtitle_track(language_code)",
        "tag_name tag(name NOCASE) u p deleted_at IS NULL",
        "video_track_3d video_track(edition_id) p is_3d = 1",
        "video_track_disc video_track(disc_id)",
        "video_track_edition video_track(edition_id)",
        "video_track_file video_track(media_file_id)",
        "video_track_resolution video_track(resolution)",
        "viewing_diary viewing(watched_on DESC,position DESC,id DESC)",
        "viewing_edition viewing(edition_id)",
        "viewing_work viewing(work_id)",
        "watchlist_edition watchlist(edition_id)",
        "work_category work(category_id)",
        "work_country_country work_country(country)",
        "work_created work(created_at)",
        "work_deleted work(id) p deleted_at IS NOT NULL",
        "work_genre_genre work_genre(genre_id)",
        "work_language_code work_language(language_code)",
        "work_parent work(parent_id)",
        "work_release_work work_release(work_id)",
        "work_root work(root_id)",
        "work_sort_title work(sort_title) p deleted_at IS NULL",
        "work_tag_tag work_tag(tag_id)",
        "work_title_sort_title work_title(sort_title)",
        "work_title_work work_title(work_id,language_code)",
        "work_year work(year)",
    };
    // Checks the written list itself before the database is read, so an entry lost or added by
    // accident in editing is reported as that. It has to change together with the list.
    ASSERT_EQ(expected.size(), 76u);
    auto db = *db::open_memory();
    std::vector<std::string> got;
    // Indexes that SQLite makes by itself for primary keys and unique constraints have no SQL text
    // and are filtered out. The index's SQL is selected last on purpose: it is free text that may
    // contain the separator, so it has to be whatever remains after the fixed fields. The sort
    // order is that of the list above.
    for (const auto& r : rows(db, "SELECT i.name, i.tbl_name, l.\"unique\", l.partial, i.sql FROM sqlite_schema i"
                                  " JOIN pragma_index_list(i.tbl_name) l ON l.name = i.name"
                                  " WHERE i.type = 'index' AND i.sql IS NOT NULL ORDER BY i.name")) {
        std::vector<std::string> f;
        std::size_t start = 0;
        // Takes the name, the table, the unique flag and the partial flag, leaving start just
        // after the fourth bar.
        for (int n = 0; n < 4; ++n) {
            auto bar = r.find('|', start);
            f.push_back(r.substr(start, bar - start));
            start = bar + 1;
        }
        std::string sql = r.substr(start);
        std::string cols;
        for (const auto& c : rows(db, "SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key", {f[0]})) {
            // The first and last bars enclose the middle field. In watched_on|1|BINARY they are at
            // 10 and 12, so the text between them is the single character 1, meaning descending.
            auto a = c.find('|'), b = c.rfind('|');
            if (!cols.empty()) cols += ",";
            cols += c.substr(0, a);
            if (c.substr(a + 1, b - a - 1) == "1") cols += " DESC";
            // BINARY is SQLite's default collation and is left out to keep the list short, so
            // name|0|NOCASE becomes name NOCASE.
            if (c.substr(b + 1) != "BINARY") cols += " " + c.substr(b + 1);
        }
        std::string line = f[0] + " " + f[1] + "(" + cols + ")";
        if (f[2] == "1") line += " u";
        // The 7 is the length of the searched text with both its spaces, so for video_track_3d
        // just is_3d = 1 remains. This relies on the migration writing WHERE in capitals with a
        // space on each side.
        if (f[3] == "1") line += " p " + sql.substr(sql.find(" WHERE ") + 7);
        got.push_back(line);
    }
    // One comparison of the whole list covers missing, extra and changed indexes, and relies on
    // both sides being in name order.
    EXPECT_EQ(got, expected);
}
