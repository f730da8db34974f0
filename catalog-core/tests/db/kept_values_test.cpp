// The value lists kept between calls follow each write by reading again only the editions and
// works it touched: after every write of the table they equal a fresh reading of the tables.
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/stats_repo.hpp"
#include "catalog_core/kept/collection_census.hpp"
#include "catalog_core/kept/kept_values.hpp"
#include "personal_rows.hpp"

namespace {

using namespace catalog_core;
using personal_rows::Library;

TEST(KeptValues, EveryKindOfWriteMatchesAFreshReading) {
    Library lib;
    const std::string film = lib.movie("Film").to_string(), other = lib.movie("Other").to_string();
    const std::string first = lib.edition({.medium = "DVD", .store = "Shop"}).to_string();
    const std::string second = lib.edition({.medium = "Blu-ray", .currency = "EUR"}).to_string();
    lib.item(EditionId(Uuid::parse(first).value()), WorkId(Uuid::parse(film).value()));
    // The child rows are shared out so that each owner has something to lose: the first edition
    // holds the disc, v1 and the audio track; the second holds v2, the subtitle and the file f1
    // with its hash and location. One work has a cut, the other a studio.
    ASSERT_TRUE(lib.db().exec(
        "INSERT INTO disc (id, edition_id, position, medium, disc_type, region) VALUES ('d1', '" + first +
        "', 0, 'DVD', 'DVD-9', '2');"
        "INSERT INTO video_track (id, edition_id, position, codec, resolution, frame_rate) VALUES ('v1', '" + first +
        "', 0, 'MPEG-2', '576i', '25'), ('v2', '" + second + "', 0, 'AVC', '1080p', '23.976');"
        "INSERT INTO audio_track (id, edition_id, position, codec, channels) VALUES ('a1', '" + first +
        "', 0, 'AC3', '5.1');"
        "INSERT INTO subtitle_track (id, edition_id, position, format) VALUES ('s1', '" + second + "', 0, 'PGS');"
        "INSERT INTO media_file (id, edition_id, position, container) VALUES ('f1', '" + second + "', 0, 'MKV');"
        "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('f1', 'md5', 'x');"
        "INSERT INTO file_location (id, file_id, path, position, volume) VALUES ('l1', 'f1', '/a', 0, 'Disk 1');"
        "INSERT INTO cut (id, work_id, name, position) VALUES ('c1', '" + film + "', 'Long Cut', 0);"
        "INSERT INTO work_studio (work_id, position, name) VALUES ('" + other + "', 0, 'Studio A')"));

    // Both lambdas use the same connection. The first may answer from what it keeps, the second
    // reads the tables, so a difference between them means that a write was not followed.
    const auto kept = [&] { return db::kept_values::value_lists(lib.db()); };
    const auto fresh = [&] { return db::duplicate_repo::frequent_values_of_all(lib.db()); };
    // This first call makes the lists and has to come before the writes. Without it the first
    // write in the loop would be checked against lists made from scratch, not against lists
    // brought up to date.
    ASSERT_TRUE(kept());
    ASSERT_EQ(kept().value(), fresh().value());

    // The writes run in this order on one library, and later ones build on earlier ones. For
    // example, f1 moves from the second edition to the first, so the later purge of the second
    // edition no longer takes that file along. REPLACE swaps a row under the same key without an
    // UPDATE, and the rolled back step leaves the tables as they were, so the lists must come out
    // unchanged too.
    const struct {
        const char* what;
        std::string sql;
    } writes[] = {
        {"add rows to every table",
         "INSERT INTO video_track (id, edition_id, position, codec, dv_profile, format_3d, aspect_ratio)"
         " VALUES ('v3', '" + first + "', 1, 'HEVC', '8.1', 'MVC', '2.39:1');"
         "INSERT INTO audio_track (id, edition_id, position, codec, object_format) VALUES ('a2', '" + second +
         "', 0, 'TrueHD', 'Atmos');"
         "INSERT INTO media_file (id, edition_id, position, container) VALUES ('f2', '" + first + "', 0, 'MP4');"
         "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('f2', 'sha256', 'y');"
         "INSERT INTO file_location (id, file_id, path, position, volume) VALUES ('l2', 'f2', '/b', 0, 'Disk 2');"
         "INSERT INTO cut (id, work_id, name, position) VALUES ('c2', '" + other + "', 'Short Cut', 0);"
         "INSERT INTO work_studio (work_id, position, name) VALUES ('" + film + "', 0, 'Studio B')"},
        {"edit an edition's own values", "UPDATE edition SET publisher = 'Pub', location = 'Shelf', store = ''"
                                         " WHERE id = '" + first + "'"},
        {"edit child rows", "UPDATE disc SET region = 'B'; UPDATE subtitle_track SET format = 'SRT';"
                            " UPDATE file_location SET volume = 'Disk 3' WHERE id = 'l1'; UPDATE cut SET name = 'Cut'"},
        {"replace a hash and a studio by their keys",
         "INSERT OR REPLACE INTO file_hash (file_id, algorithm, value) VALUES ('f1', 'md5', 'z');"
         "REPLACE INTO work_studio (work_id, position, name) VALUES ('" + other + "', 0, 'Studio C')"},
        {"move a file to another edition", "UPDATE media_file SET edition_id = '" + first + "' WHERE id = 'f1'"},
        {"delete an edition", "UPDATE edition SET deleted_at = 1 WHERE id = '" + first + "'"},
        {"delete a work", "UPDATE work SET deleted_at = 1 WHERE id = '" + other + "'"},
        {"undelete both", "UPDATE edition SET deleted_at = NULL; UPDATE work SET deleted_at = NULL"},
        {"a step rolled back", "SAVEPOINT s; DELETE FROM video_track; UPDATE edition SET medium = 'VHS';"
                               " ROLLBACK TO s; RELEASE s"},
        {"remove a hash and a location", "DELETE FROM file_hash WHERE file_id = 'f2'; DELETE FROM file_location"
                                         " WHERE id = 'l2'"},
        {"purge an edition with its rows", "DELETE FROM edition WHERE id = '" + second + "'"},
        {"purge a work with its rows", "DELETE FROM work WHERE id = '" + other + "'"},
        {"every row at once", "UPDATE edition SET medium = medium || '!'; UPDATE video_track SET codec = 'VP9'"},
    };
    // The lists are asked for after each write, so each step brings up to date the result of the
    // step before; an error made early would also show in later steps.
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        ASSERT_TRUE(lib.db().exec(write.sql)) << write.sql;
        const auto k = kept();
        ASSERT_TRUE(k) << k.error().message();
        EXPECT_EQ(*k, fresh().value());
    }
}

} // namespace

namespace {

// Editions of every kind with tracks, purchases and viewings, copied into a catalogue file of its
// own in a folder named after `name`, as a library's catalogue is (WAL: readers never keep a writer
// waiting).
std::filesystem::path on_a_file(Library& lib, const std::string& name) {
    const auto film = lib.movie("Film");
    // All values come from i, so each run gets the same library. Edition 1 is an owned DVD from
    // "Shop 1" with a 1080p track and Atmos audio; edition 0 is a Blu-ray on the wishlist, marked
    // deleted, with a 2160p HDR10 track and no audio object format. Six of the forty are deleted:
    // 0, 7, 14, 21, 28 and 35.
    for (int i = 0; i < 40; ++i) {
        const auto e = lib.edition({.medium = i % 3 ? "DVD" : "Blu-ray", .ownership = i % 5 ? "owned" : "wishlist",
                                    .deleted = i % 7 == 0, .store = "Shop " + std::to_string(i % 4)});
        lib.item(e, film);
        lib.video(e, i % 2 ? "1080p" : "2160p", {.hdr10 = i % 3 == 0});
        lib.audio(e, i % 4 ? std::optional<std::string>("Atmos") : std::nullopt);
        // Purchase dates hold year and month. The month is 1 + i % 9, so it stays between 1 and 9
        // and the fixed leading zero is right; edition 10 gets 2021-02, at 110 cents in USD.
        lib.exec("UPDATE edition SET purchase_date = ?1, purchase_price_cents = ?2, currency = ?3 WHERE id = ?4",
                 {"202" + std::to_string(i % 3) + "-0" + std::to_string(1 + i % 9), std::int64_t{100 + i},
                  i % 2 ? "EUR" : "USD", e});
        // All viewings are of the one film, on 1 May of 2020 to 2023, with ratings from 1 to 10.
        lib.viewing(film, {.watched_on = "202" + std::to_string(i % 4) + "-05-01", .rating = 1 + i % 10});
    }
    // The process id keeps test runs side by side out of each other's folder. A leftover folder of
    // the same name is removed first, because VACUUM INTO refuses a target that already has
    // content.
    const auto folder = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "catalog.db";
    // This writes a copy, so the library passed in stays a separate database with the same rows.
    // Tests can use it as the reference for what they read from the file.
    EXPECT_TRUE(lib.db().exec("VACUUM INTO '" + file.string() + "'"));
    // WAL mode is stored in the database file, so setting it once on this short-lived connection
    // also holds for connections opened later.
    EXPECT_TRUE(db::Database::open_file(file).value().exec("PRAGMA journal_mode = WAL"));
    return file;
}

// Made afresh on a connection to a file, the passes and statements are read at once on connections
// of their own: the same lists, census and statistics as read one after the other.
TEST(KeptValues, ReadAtOnceOnAFileAsOneAfterTheOther) {
    Library lib;
    const auto file = on_a_file(lib, "kept-values-");
    const auto folder = file.parent_path();
    {
        // A new connection has no lists of its own yet, so the first call must make them. The
        // enclosing block closes it before the folder is removed.
        auto db = db::Database::open_file(file);
        ASSERT_TRUE(db) << db.error().message();
        const auto lists = db::kept_values::value_lists(*db);
        ASSERT_TRUE(lists) << lists.error().message();
        EXPECT_EQ(*lists, db::duplicate_repo::frequent_values_of_all(lib.db()).value());
        const auto census = db::stats_repo::collection_statistics(*db);
        ASSERT_TRUE(census) << census.error().message();
        // The reference census is read inside an explicit transaction on the library's own
        // connection. It writes nothing, so ROLLBACK ends it without losing anything.
        ASSERT_TRUE(lib.db().exec("BEGIN"));
        EXPECT_EQ(json::to_compact(*census), json::to_compact(db::stats_repo::collection_statistics(lib.db()).value()));
        ASSERT_TRUE(lib.db().exec("ROLLBACK"));
        // Once without a year and once for 2021, a year with data on both sides: purchases where i
        // % 3 is 1 and viewings where i % 4 is 1.
        for (const std::optional<std::int32_t> year : {std::optional<std::int32_t>(), std::optional<std::int32_t>(2021)}) {
            const auto at_once = db::stats_repo::statistics_rows(*db, year);
            ASSERT_TRUE(at_once) << at_once.error().message();
            EXPECT_EQ(json::to_compact(*at_once), json::to_compact(db::stats_repo::statistics_rows(lib.db(), year).value()));
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// Read ahead on readers of their own, then offered (the census made of its rows beforehand): taken
// by the census, the statistics and the lists when nothing was written in between, refused
// otherwise, and the answers always those of a connection that read everything itself.
TEST(KeptValues, ReadAheadIsTakenOnlyWhenNothingWasWrittenMeanwhile) {
    Library lib;
    const auto file = on_a_file(lib, "kept-ahead-");
    const auto folder = file.parent_path();

    // The moments are relative to the call of read(). The reading ahead has already begun in all
    // three, so BeforeTheRead means after begin and before the rows are read.
    enum class When { Never, BeforeTheRead, AfterTheRead };
    struct Case {
        const char* name;
        When when;
        bool elsewhere;
    };
    const Case cases[] = {
        {"nothing written", When::Never, false},
        {"written here before the read", When::BeforeTheRead, false},
        {"written here after the read", When::AfterTheRead, false},
        {"written elsewhere before the read", When::BeforeTheRead, true},
        {"written elsewhere after the read", When::AfterTheRead, true},
    };
    // Brings census, statistics and value lists into one vector of strings, so that two
    // connections can be compared at once. The bar after each value keeps the borders visible:
    // "ab", "c" gives ab|c| while "a", "bc" gives a|bc|.
    const auto answers = [](db::Database& db) {
        std::vector<std::string> out;
        out.push_back(json::to_compact(db::stats_repo::collection_statistics(db).value()));
        out.push_back(json::to_compact(db::stats_repo::statistics_rows(db, std::nullopt).value()));
        const auto lists = db::kept_values::value_lists(db).value();
        for (const auto& values : lists) {
            std::string joined;
            for (const auto& v : values) joined += v + "|";
            out.push_back(joined);
        }
        return out;
    };
    // Counts the writes over all rounds and goes into the values written. Each write thus really
    // changes something, and stale rows cannot look right because an earlier round wrote the same
    // value.
    int n = 0;
    // the lists offered as rows for their next call, or made of them here and kept like the census
    for (const bool lists_made : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (lists_made ? ", the lists made ahead" : ", the lists offered"));
        // Both connections are new in each round, so nothing kept by the round before can answer.
        // The file itself carries on with the writes made so far.
        auto db = db::Database::open_file(file);
        auto other = db::Database::open_file(file);
        ASSERT_TRUE(db && other);
        // Writes through this connection or through the other one, as the case says. A failed
        // ASSERT here leaves just the lambda; the round goes on, but the test still counts as
        // failed.
        const auto write = [&] {
            auto& target = c.elsewhere ? *other : *db;
            ++n;
            // Changes the first edition that is not deleted, in medium and store, both of them
            // values the lists can hold. The viewing changed next gives the statistics something
            // to miss as well.
            ASSERT_TRUE(target.exec("UPDATE edition SET medium = 'Medium " + std::to_string(n) +
                                    "', store = 'Store " + std::to_string(n) + "' WHERE rowid = (SELECT min(rowid) FROM edition WHERE deleted_at IS NULL)"));
            ASSERT_TRUE(target.exec("UPDATE viewing SET watched_on = '2019-0" + std::to_string(1 + n % 9) +
                                    "-01' WHERE rowid = (SELECT min(rowid) FROM viewing)"));
        };
        // The order of the readings fixes their numbers for claim: 0 is the census, 1 the value
        // lists. The result can be an error or hold no reading at all, so both are checked.
        auto ahead = db::kept_rows::Ahead::begin(*db, {db::stats_repo::census_reading(), db::kept_values::first_reading()});
        ASSERT_TRUE(ahead && *ahead) << (ahead ? "none" : ahead.error().message());
        // A write at this point is already in the file when the rows are read, yet the reading
        // must still be refused: what counts is a write since begin, not whether the rows happen
        // to include it.
        if (c.when == When::BeforeTheRead) write();
        ASSERT_TRUE((*ahead)->read());
        // the census made of its rows here, as a caller without the lock would
        auto census = db::stats_repo::make_census(*(*ahead)->claim(0));
        ASSERT_TRUE(census) << census.error().message();
        // Rows are handed out once. The census above has taken reading 0, so a second claim gets
        // null.
        EXPECT_EQ((*ahead)->claim(0), nullptr);
        // The made lists travel as an opaque pointer; this test just passes them from make_values
        // to keep_values. It stays empty in the rounds where the rows themselves are offered.
        std::shared_ptr<void> lists;
        if (lists_made) {
            auto made = db::kept_values::make_values(*(*ahead)->claim(1));
            ASSERT_TRUE(made) << made.error().message();
            lists = std::move(*made);
        }
        if (c.when == When::AfterTheRead) write();
        // The offer has to say yes exactly when nothing was written, also in the rounds where both
        // readings were claimed before and no rows are left to hand over.
        const auto offered = (*ahead)->offer(*db);
        ASSERT_TRUE(offered);
        EXPECT_EQ(*offered, c.when == When::Never);
        // The census was made apart from the connection, so it comes with the stamp of its
        // reading. A write on either connection must make the stamp outdated and the census
        // refused.
        const auto kept = db::stats_repo::keep_census(*db, std::move(*census), (*ahead)->stamp());
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, c.when == When::Never);
        if (lists_made) {
            const auto kept_lists = db::kept_values::keep_values(*db, std::move(lists), (*ahead)->stamp());
            ASSERT_TRUE(kept_lists);
            EXPECT_EQ(*kept_lists, c.when == When::Never);
            // The return value alone could be wrong, so the memory in use is checked too:
            // something is held after an accepted stamp and nothing after a refused one.
            EXPECT_EQ(db::kept_values::memory_bytes(*db) > 0, c.when == When::Never);
        }
        // Asked after the offers, so these answers may use what was accepted. Where it was
        // refused, the connection has to read for itself and still be right.
        const auto warm = answers(*db);
        db::kept_rows::drop_offered(*db);
        // A connection that was offered nothing reads the file itself and gives the answers to
        // compare with, including all writes committed so far.
        auto fresh = db::Database::open_file(file);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(warm, answers(*fresh));
    }
    {
        // asked while the reading ahead is still being read: waited for and taken, not read again
        SCOPED_TRACE("asked meanwhile");
        auto db = db::Database::open_file(file);
        ASSERT_TRUE(db);
        auto ahead = db::kept_rows::Ahead::begin(*db, {db::stats_repo::census_reading(), db::kept_values::first_reading()});
        ASSERT_TRUE(ahead && *ahead);
        // The short sleep lets the main thread normally ask for its answers before the reading
        // starts. The lambda holds ahead by reference, so the thread must be joined before this
        // block ends.
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE((*ahead)->read());
        });
        // No offer is made in this block; the call has to find the reading begun on this
        // connection by itself.
        const auto warm = answers(*db);
        reader.join();
        // As rows are given out once, null for both readings shows that the answers took them.
        // With separate readings of their own, equal answers alone would not prove it.
        EXPECT_EQ((*ahead)->claim(0), nullptr);
        EXPECT_EQ((*ahead)->claim(1), nullptr);
        auto fresh = db::Database::open_file(file);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(warm, answers(*fresh));
    }
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

// Made afresh, the lists read each long table in ranges of its rowids on threads and join the
// pieces there: after every step below, on a library large enough to be read and packed in parts,
// they equal the plain GROUP BYs over the same file, whether read by the call itself or read ahead
// and made from those rows.
TEST(KeptValues, ReadInRangesOnThreadsAsInOnePass) {
    Library lib;
    const auto file = on_a_file(lib, "kept-ranges-");
    const auto folder = file.parent_path();
    // Stays open through all steps and makes their changes; the checks below use connections of
    // their own.
    auto writer = db::Database::open_file(file);
    ASSERT_TRUE(writer);

    // The steps add up on one file. In the large one, video tracks and studios are inserted from
    // the last owner to the first, against the order of the owners' rows. Media files go to
    // edition 1 + i * 7 % 70000: files 10000, 20000 and 30000 all land on e1, and 10000 editions
    // get three files each while the others get none.
    const struct {
        const char* what;
        // The rowid step uses the smallest and largest 64-bit values, so the distance between them
        // does not fit in a signed 64-bit integer, which matters to code that splits a table by
        // rowid. Its two tracks belong to the edition at the opposite end.
        std::string sql;
    } steps[] = {
        {"as made", ""},
        {"many editions and works, child rows against their owners' order",
         "WITH RECURSIVE n(i) AS (VALUES (1) UNION ALL SELECT i + 1 FROM n WHERE i < 70000)"
         " INSERT INTO edition (id, medium, nature, created_at, updated_at, store, currency, deleted_at)"
         " SELECT 'e' || i, CASE i % 3 WHEN 0 THEN 'DVD' WHEN 1 THEN 'Blu-ray' ELSE 'VHS' END, 'physical', 0, 0,"
         " 'Store ' || (i % 250), CASE WHEN i % 5 THEN 'EUR' END, CASE WHEN i % 11 = 0 THEN 1 END FROM n;"
         "WITH RECURSIVE n(i) AS (VALUES (1) UNION ALL SELECT i + 1 FROM n WHERE i < 70000)"
         " INSERT INTO work (id, kind, original_title, created_at, updated_at, deleted_at)"
         " SELECT 'w' || i, 'movie', 'T' || i, 0, 0, CASE WHEN i % 13 = 0 THEN 1 END FROM n;"
         "WITH RECURSIVE n(i) AS (VALUES (70000) UNION ALL SELECT i - 1 FROM n WHERE i > 1)"
         " INSERT INTO video_track (id, edition_id, position, codec, resolution)"
         " SELECT 'v' || i, 'e' || i, 0, 'Codec ' || (i % 40), CASE WHEN i % 2 THEN '1080p' END FROM n;"
         "WITH RECURSIVE n(i) AS (VALUES (1) UNION ALL SELECT i + 1 FROM n WHERE i < 30000)"
         " INSERT INTO media_file (id, edition_id, position, container)"
         " SELECT 'f' || i, 'e' || (1 + i * 7 % 70000), 0, CASE i % 3 WHEN 0 THEN 'MKV' ELSE 'MP4' END FROM n;"
         "INSERT INTO file_location (id, file_id, path, position, volume)"
         " SELECT 'l' || rowid, id, '/p', 0, 'Disk ' || (rowid % 9) FROM media_file WHERE id LIKE 'f%';"
         "INSERT INTO file_hash (file_id, algorithm, value) SELECT id, 'md5', 'x' FROM media_file WHERE id LIKE 'f%';"
         "WITH RECURSIVE n(i) AS (VALUES (1) UNION ALL SELECT i + 1 FROM n WHERE i < 70000)"
         " INSERT INTO work_studio (work_id, position, name) SELECT 'w' || (70001 - i), 0, 'Studio ' || (i % 90) FROM n"},
        {"rowids at both ends of their range",
         "INSERT INTO edition (rowid, id, medium, nature, created_at, updated_at, store)"
         " VALUES (-9223372036854775808, 'low', 'LaserDisc', 'physical', 0, 0, 'Low Store'),"
         " (9223372036854775807, 'high', 'LaserDisc', 'physical', 0, 0, 'High Store');"
         "INSERT INTO video_track (rowid, id, edition_id, position, codec)"
         " VALUES (9223372036854775807, 'vh', 'low', 0, 'Edge'), (-9223372036854775808, 'vl', 'high', 0, 'Edge')"},
        {"empty and one-letter values",
         "UPDATE edition SET store = '' WHERE rowid % 7 = 0; UPDATE edition SET currency = 'X' WHERE rowid % 9 = 0;"
         "UPDATE video_track SET codec = '' WHERE rowid % 5 = 0; UPDATE video_track SET resolution = 'Y'"
         " WHERE rowid % 6 = 0; UPDATE work_studio SET name = 'Z' WHERE position = 0 AND work_id LIKE 'w%3'"},
        {"most editions deleted, one table emptied",
         "UPDATE edition SET deleted_at = 2 WHERE rowid % 4 != 0; DELETE FROM file_hash"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.sql.empty()) ASSERT_TRUE(writer->exec(step.sql)) << step.sql;
        // Taken after the step's changes are committed, by the plain queries. The next two blocks
        // both compare with it and write nothing, so it stays valid for them.
        const auto expected = db::duplicate_repo::frequent_values_of_all(*writer);
        ASSERT_TRUE(expected) << expected.error().message();
        {
            // A new connection for each check makes the lists from the start; one kept from the
            // step before would merely bring its lists up to date.
            auto db = db::Database::open_file(file);
            ASSERT_TRUE(db);
            const auto lists = db::kept_values::value_lists(*db);
            ASSERT_TRUE(lists) << lists.error().message();
            EXPECT_EQ(*lists, *expected);
        }
        {
            auto db = db::Database::open_file(file);
            ASSERT_TRUE(db);
            // The lists are the one reading asked for here, so they have number 0, not 1 as in the
            // test above.
            auto ahead = db::kept_rows::Ahead::begin(*db, {db::kept_values::first_reading()});
            ASSERT_TRUE(ahead && *ahead);
            ASSERT_TRUE((*ahead)->read());
            auto made = db::kept_values::make_values(*(*ahead)->claim(0));
            ASSERT_TRUE(made) << made.error().message();
            // The value is the yes or no of keep_values. Nobody wrote since begin, so it must be
            // yes; otherwise the next call would read for itself and the comparison would say
            // nothing about the lists made ahead.
            ASSERT_TRUE(db::kept_values::keep_values(*db, std::move(*made), (*ahead)->stamp()).value());
            const auto lists = db::kept_values::value_lists(*db);
            ASSERT_TRUE(lists) << lists.error().message();
            EXPECT_EQ(*lists, *expected);
        }
        {
            // a few editions and works read again into the lists just made: each owner's values
            // where the packing put them
            auto db = db::Database::open_file(file);
            ASSERT_TRUE(db);
            // Makes the lists first, so that the call after the writes has something to update.
            ASSERT_TRUE(db::kept_values::value_lists(*db));
            // The remainders pick few rows spread over the whole table: rowid % 997 = 1 takes 1,
            // 998, 1995 and so on, about 70 of 70000 editions. The changes stay in the file, so
            // the next step starts from them.
            ASSERT_TRUE(db->exec("UPDATE edition SET store = 'Moved', medium = 'VHS' WHERE rowid % 997 = 1;"
                                 "UPDATE edition SET deleted_at = 3 WHERE rowid % 1009 = 2;"
                                 "DELETE FROM video_track WHERE rowid % 1013 = 3;"
                                 "UPDATE work_studio SET name = 'Other' WHERE work_id IN"
                                 " (SELECT id FROM work WHERE rowid % 1019 = 4)"));
            const auto again = db::kept_values::value_lists(*db);
            ASSERT_TRUE(again) << again.error().message();
            // Compared with a new reading on this connection, because expected was taken before
            // the writes just made.
            EXPECT_EQ(*again, db::duplicate_repo::frequent_values_of_all(*db).value());
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
