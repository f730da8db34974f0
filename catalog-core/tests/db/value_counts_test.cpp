// The uses of the suggestion lists' values, kept by triggers: after every kind of write they equal
// a fresh count of the tables, and the lists read from them equal the lists counted afresh.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "personal_rows.hpp"

namespace {

using namespace catalog_core;
namespace dup = db::duplicate_repo;
using personal_rows::Library;

// Works on its own copy and orders the values inside each column, so two tallies compare equal
// whatever order their rows were read in. The columns keep their places, so a value counted under
// the wrong column still shows as a difference.
dup::ValueTallies sorted(dup::ValueTallies t) {
    for (auto& column : t) std::sort(column.begin(), column.end());
    return t;
}

// The kept counts against a fresh count; no value is left with no use (or fewer).
void expect_fresh(db::Database& db) {
    // The reference side, counted from the tables. The ASSERT below leaves only this helper when
    // the count fails, so a caller that must stop has to look at the test's failure state itself.
    const auto counted = db::value_counts::counted(db);
    ASSERT_TRUE(counted) << counted.error().message();
    EXPECT_EQ(sorted(*counted), sorted(dup::value_tallies(db).value()));
    // The lists are compared unsorted, because here the order of the values is part of the result,
    // unlike in the tallies above.
    EXPECT_EQ(db::value_counts::value_lists(db).value(), dup::frequent_values_of_all(db).value());
    // Asks the table itself, so that a row left behind at zero after its last use was taken away
    // is found even if both comparisons above agree.
    auto unused = db.prepare("SELECT count(*) FROM value_count WHERE uses <= 0");
    ASSERT_TRUE(unused && *unused->step());
    EXPECT_EQ(*unused->int64(0), 0);
}

// Reads the first column of the first row, so it serves for min(uses) or a single uses value as
// well as for counts. A statement that can't be prepared, or one without a row, gives -1, which no
// real count can equal.
std::int64_t count_rows(db::Database& db, const std::string& sql) {
    auto s = db.prepare(sql);
    EXPECT_TRUE(s) << sql;
    if (!s || !*s->step()) return -1;
    return *s->int64(0);
}

TEST(ValueCounts, EveryKindOfWriteMatchesAFreshCount) {
    // The ids are kept as text because they are spliced into the SQL below. The edition in gone
    // starts out deleted and gets child rows of its own, so the first comparison already covers
    // rows whose owner is deleted.
    Library lib;
    const std::string film = lib.movie("Film").to_string(), other = lib.movie("Other").to_string();
    const std::string first = lib.edition({.medium = "DVD", .store = "Shop"}).to_string();
    const std::string second = lib.edition({.medium = "Blu-ray", .currency = "EUR"}).to_string();
    const std::string gone = lib.edition({.medium = "VHS", .deleted = true}).to_string();
    ASSERT_TRUE(lib.db().exec(
        "INSERT INTO disc (id, edition_id, position, medium, disc_type, region) VALUES ('d1', '" + first +
        "', 0, 'DVD', 'DVD-9', '2'), ('d2', '" + gone + "', 0, 'VHS', NULL, '');"
        "INSERT INTO video_track (id, edition_id, position, codec, resolution, frame_rate) VALUES ('v1', '" + first +
        "', 0, 'MPEG-2', '576i', '25'), ('v2', '" + second + "', 0, 'AVC', '1080p', '23.976'), ('v9', '" + gone +
        "', 0, 'AVC', '480i', '');"
        "INSERT INTO audio_track (id, edition_id, position, codec, channels) VALUES ('a1', '" + first +
        "', 0, 'AC3', '5.1');"
        "INSERT INTO subtitle_track (id, edition_id, position, format) VALUES ('s1', '" + second + "', 0, 'PGS');"
        "INSERT INTO media_file (id, edition_id, position, container) VALUES ('f1', '" + second +
        "', 0, 'MKV'), ('f9', '" + gone + "', 0, 'AVI');"
        "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('f1', 'md5', 'x'), ('f9', 'crc32', 'q');"
        "INSERT INTO file_location (id, file_id, path, position, volume) VALUES ('l1', 'f1', '/a', 0, 'Disk 1'),"
        " ('l9', 'f9', '/z', 0, 'Disk 9');"
        "INSERT INTO cut (id, work_id, name, position) VALUES ('c1', '" + film + "', 'Long Cut', 0);"
        "INSERT INTO work_studio (work_id, position, name) VALUES ('" + other + "', 0, 'Studio A')"));
    // Checks the starting rows on their own, so a mismatch here is not blamed on the first write
    // of the list.
    expect_fresh(lib.db());

    // The writes run in this order on one library, each from the state the last one left. File f1,
    // for example, starts in second, moves to first, is deleted and undeleted along with it, and
    // is then removed. File f2 goes from first into gone and disappears when gone is purged. A
    // step put in, taken out or moved can therefore change what the later ones cover, or leave
    // them with no row to work on.
    const struct {
        // Shown with a failure, to tell which write broke the counts.
        const char* what;
        // May hold several statements. The counts are compared once after the last of them, so
        // states in between are not checked.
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
        {"a hash and a studio written again by their keys",
         "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('f1', 'md5', 'z')"
         " ON CONFLICT DO UPDATE SET value = excluded.value;"
         "INSERT INTO work_studio (work_id, position, name) VALUES ('" + other + "', 0, 'Studio C')"
         " ON CONFLICT DO UPDATE SET name = excluded.name"},
        {"an unchanged row written again", "UPDATE video_track SET codec = codec, edition_id = edition_id"},
        {"move a file to another edition", "UPDATE media_file SET edition_id = '" + first + "' WHERE id = 'f1'"},
        {"move a file into a deleted edition and back",
         "UPDATE media_file SET edition_id = '" + gone + "' WHERE id = 'f2';"
         "UPDATE media_file SET edition_id = '" + first + "' WHERE id = 'f9'"},
        {"move a disc and a cut", "UPDATE disc SET edition_id = '" + second + "' WHERE id = 'd1';"
                                  " UPDATE cut SET work_id = '" + other + "' WHERE id = 'c1'"},
        {"delete an edition", "UPDATE edition SET deleted_at = 1 WHERE id = '" + first + "'"},
        {"delete it again at another time", "UPDATE edition SET deleted_at = 2 WHERE id = '" + first + "'"},
        {"delete a work", "UPDATE work SET deleted_at = 1 WHERE id = '" + other + "'"},
        {"undelete both", "UPDATE edition SET deleted_at = NULL WHERE id = '" + first + "';"
                          " UPDATE work SET deleted_at = NULL"},
        {"a step rolled back", "SAVEPOINT s; DELETE FROM video_track; UPDATE edition SET medium = 'VHS';"
                               " UPDATE edition SET deleted_at = 5; DELETE FROM work; ROLLBACK TO s; RELEASE s"},
        {"remove a hash and a location", "DELETE FROM file_hash WHERE file_id = 'f2'; DELETE FROM file_location"
                                         " WHERE id = 'l2'"},
        {"remove a file with its hash and location", "DELETE FROM media_file WHERE id = 'f1'"},
        {"purge a deleted edition with its rows", "DELETE FROM edition WHERE id = '" + gone + "'"},
        {"purge a live edition with its rows", "DELETE FROM edition WHERE id = '" + second + "'"},
        {"rows written before their deleted edition, as a sync writes them",
         "BEGIN; PRAGMA defer_foreign_keys = ON;"
         "INSERT INTO disc (id, edition_id, position, medium) VALUES ('d7', 'later', 0, 'Blu-ray');"
         "INSERT INTO media_file (id, edition_id, position, container) VALUES ('f7', 'later', 0, 'M2TS');"
         "INSERT INTO file_hash (file_id, algorithm, value) VALUES ('f7', 'sha1', 'w');"
         "INSERT INTO edition (id, medium, nature, created_at, updated_at, deleted_at, position, publisher)"
         " VALUES ('later', 'UHD Blu-ray', 'physical', 1, 1, 7, 9, 'Late');"
         "INSERT INTO cut (id, work_id, name, position) VALUES ('c7', 'later work', 'Final Cut', 0);"
         "INSERT INTO work (id, kind, original_title, created_at, updated_at, deleted_at, sort_title, root_id)"
         " VALUES ('later work', 'movie', 'Late', 1, 1, 7, 'late', 'later work');"
         "COMMIT"},
        {"its edition undeleted", "UPDATE edition SET deleted_at = NULL WHERE id = 'later'"},
        {"purge a deleted work with its rows", "DELETE FROM work WHERE id = 'later work'"},
        {"purge a work with its rows", "DELETE FROM work WHERE id = '" + other + "'"},
        {"every row at once", "UPDATE edition SET medium = medium || '!'; UPDATE video_track SET codec = 'VP9'"},
        {"every table emptied", "DELETE FROM edition; DELETE FROM work"},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        // Stops the whole test when a write fails, since the later writes build on its rows.
        ASSERT_TRUE(lib.db().exec(write.sql)) << write.sql;
        expect_fresh(lib.db());
    }
    // The last write deletes only editions and works, so reaching zero shows that the values of
    // their discs, tracks, files, cuts and studios went with them.
    EXPECT_EQ(count_rows(lib.db(), "SELECT count(*) FROM value_count"), 0);
}

// Random writes of every kind over a small library, each seed its own sequence: the counts equal
// a fresh count after every step.
TEST(ValueCounts, RandomWritesMatchAFreshCountAfterEveryStep) {
    // Few values on purpose: the same one is drawn again and again, so its uses climb above one
    // and fall back to none. The empty string and null are drawn as often as each real value.
    const std::vector<std::optional<std::string>> pool = {"A", "B", "C", "", std::nullopt};
    // Fixed seeds, so a failure can be found again from the seed and step in its trace.
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Library lib;
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. n must not be zero, as the remainder would then be undefined; callers
        // draw from lists that are never empty or test the row count first.
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        const auto value = [&] { return pool[pick(pool.size())]; };
        std::vector<std::string> works, editions;
        for (int i = 0; i < 4; ++i) works.push_back(lib.movie("W" + std::to_string(i)).to_string());
        // Editions 1 and 3 get DVD and 0, 2 and 4 an empty medium; number 4 also starts out
        // deleted, so rows can land under a deleted owner from the first step.
        for (int i = 0; i < 5; ++i)
            editions.push_back(lib.edition({.medium = i % 2 ? "DVD" : "", .deleted = i == 4}).to_string());
        int next = 0;
        // One counter serves every table of a seed, so no two rows made with it share an id.
        const auto id = [&] { return "r" + std::to_string(++next); };
        // a random row's id (or key) of a table, empty when it has none
        const auto row_of = [&](const std::string& table, const std::string& key) -> std::string {
            const auto n = count_rows(lib.db(), "SELECT count(*) FROM " + table);
            // Also covers the -1 of a failed count, and keeps pick from being called with zero.
            if (n <= 0) return "";
            // Sorting by the key ties the drawn offset to a definite row instead of to the order
            // SQLite happens to read them in. The offset is below the row count, so a row is
            // found. In file_hash a file with several hashes has several rows and is drawn more
            // often.
            auto s = lib.db().prepare("SELECT " + key + " FROM " + table + " ORDER BY " + key + " LIMIT 1 OFFSET ?1");
            EXPECT_TRUE(s && s->bind_all({static_cast<std::int64_t>(pick(static_cast<std::size_t>(n)))}));
            if (!s || !*s->step()) return "";
            return *s->text(0);
        };
        // Describes a table whose rows have an id, so that inserting, changing, moving and
        // removing can share one piece of code for all of them.
        struct Part {
            const char* table;
            // The column that names the owning row; owner_of chooses where to draw an owner from
            // by this name.
            const char* owner;
            // The text columns that get random values; an insert binds them in this order,
            // starting at ?3.
            std::vector<const char*> columns;
        };
        // Hashes and studios are not in this list, because they are written by their keys and have
        // a branch of their own below.
        const std::vector<Part> parts = {
            {"disc", "edition_id", {"medium", "disc_type", "region"}},
            {"video_track", "edition_id", {"resolution", "codec", "frame_rate", "aspect_ratio", "dv_profile", "format_3d"}},
            {"audio_track", "edition_id", {"codec", "channels", "object_format"}},
            {"subtitle_track", "edition_id", {"format"}},
            {"media_file", "edition_id", {"container"}},
            {"file_location", "file_id", {"volume"}},
            {"cut", "work_id", {"name"}},
        };
        // The names are compared as std::string, since comparing the bare pointers would not
        // compare the text. The result is empty only for a file location while there is no media
        // file; works and editions are replaced when purged, so their lists never run out. A
        // deleted owner can be drawn too.
        const auto owner_of = [&](const Part& p) {
            if (std::string(p.owner) == "file_id") return row_of("media_file", "id");
            return std::string(p.owner) == "work_id" ? works[pick(works.size())] : editions[pick(editions.size())];
        };
        for (int step = 0; step < 250; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Kinds 0 to 2 all insert, a quarter of the steps, which keeps the tables filled
            // against the removing kinds. Each of the others comes up once in twelve on average.
            const std::size_t kind = pick(12);
            if (kind <= 2) { // a row
                const Part& p = parts[pick(parts.size())];
                const std::string owner = owner_of(p);
                // Nothing has been written yet, so skipping the comparison at the end of the step
                // loses nothing.
                if (owner.empty()) continue;
                // Builds the statement for the table drawn. For disc it becomes (id, position,
                // edition_id, medium, disc_type, region) with VALUES (?1, 0, ?2, ?3, ?4, ?5).
                std::string columns = "id, position, ";
                columns += p.owner;
                std::string marks = "?1, 0, ?2";
                // The path is a literal, so it takes no parameter number and the value columns
                // still start at ?3.
                if (std::string(p.table) == "file_location") {
                    columns += ", path";
                    marks += ", '/p'";
                }
                for (std::size_t c = 0; c < p.columns.size(); ++c) {
                    columns += std::string(", ") + p.columns[c];
                    marks += ", ?" + std::to_string(c + 3);
                }
                auto s = lib.db().prepare(std::string("INSERT INTO ") + p.table + " (" + columns + ") VALUES (" + marks + ")");
                ASSERT_TRUE(s);
                // The order must match the marks: the id is ?1, the owner ?2, and the column
                // values follow.
                std::vector<std::optional<std::string>> values = {id(), owner};
                for (std::size_t c = 0; c < p.columns.size(); ++c) {
                    values.push_back(value());
                    // A cut's name is written as an empty string where null was drawn; the branch
                    // that changes a value does the same.
                    if (std::string(p.table) == "cut" && !values.back()) values.back() = "";
                }
                for (std::size_t k = 0; k < values.size(); ++k) {
                    const auto& v = values[k];
                    // Bound one at a time because the number of values depends on the table.
                    // Parameters count from 1, a null pointer binds SQL NULL, and SQLITE_TRANSIENT
                    // makes SQLite take its own copy of the text.
                    ASSERT_EQ(sqlite3_bind_text(s->handle(), static_cast<int>(k + 1), v ? v->c_str() : nullptr, -1,
                                                SQLITE_TRANSIENT),
                              SQLITE_OK);
                }
                ASSERT_TRUE(s->step());
            } else if (kind == 3) { // a hash or a studio written by its key, or a file's hashes removed
                const std::size_t how = pick(3);
                if (how == 0) {
                    const std::string file = row_of("media_file", "id");
                    if (file.empty()) continue;
                    // Drawing a file and algorithm that are already there takes the conflict path,
                    // which rewrites the hash's value and leaves the counted algorithm as it was.
                    lib.exec("INSERT INTO file_hash (file_id, algorithm, value) VALUES (?1, ?2, 'h')"
                             " ON CONFLICT DO UPDATE SET value = 'g'",
                             {file, value().value_or("")});
                } else if (how == 1) {
                    const std::string file = row_of("file_hash", "file_id");
                    if (file.empty()) continue;
                    // Removes all the hashes of the file in one statement, which may be several
                    // rows.
                    lib.exec("DELETE FROM file_hash WHERE file_id = ?1", {file});
                } else {
                    // Four works with positions 0 and 1 make only eight keys, so many of these
                    // writes replace the name in an existing row instead of adding one.
                    lib.exec("INSERT INTO work_studio (work_id, position, name) VALUES (?1, ?2, ?3)"
                             " ON CONFLICT DO UPDATE SET name = excluded.name",
                             {works[pick(works.size())], static_cast<std::int64_t>(pick(2)), value().value_or("")});
                }
            } else if (kind == 4) { // a value changed
                const Part& p = parts[pick(parts.size())];
                const std::string row = row_of(p.table, "id");
                if (row.empty()) continue;
                // The value drawn can equal the one already stored, so updates that change nothing
                // are covered as well.
                lib.exec(std::string("UPDATE ") + p.table + " SET " + p.columns[pick(p.columns.size())] + " = ?1 WHERE id = ?2",
                         {std::string(p.table) == "cut" ? value().value_or("") : value(), row});
            } else if (kind == 5) { // a row moved to another owner
                const Part& p = parts[pick(parts.size())];
                const std::string row = row_of(p.table, "id"), owner = owner_of(p);
                if (row.empty() || owner.empty()) continue;
                // The new owner may be the present one, or one that is deleted while the old one
                // is live, or the reverse.
                lib.exec(std::string("UPDATE ") + p.table + " SET " + p.owner + " = ?1 WHERE id = ?2", {owner, row});
            } else if (kind == 6) { // a row removed
                const Part& p = parts[pick(parts.size())];
                const std::string row = row_of(p.table, "id");
                if (row.empty()) continue;
                lib.exec(std::string("DELETE FROM ") + p.table + " WHERE id = ?1", {row});
            } else if (kind == 7) { // an edition's own values
                lib.exec("UPDATE edition SET medium = ?1, currency = ?2, publisher = ?3, store = ?4, location = ?5"
                         " WHERE id = ?6",
                         {value().value_or(""), value(), value(), value(), value(), editions[pick(editions.size())]});
            } else if (kind == 8) { // deleted, or back
                const bool edition = pick(2);
                const std::string owner = edition ? editions[pick(editions.size())] : works[pick(works.size())];
                // Flips the state: a live row gets deleted_at 1 and a deleted one goes back to
                // null, so repeated draws of one owner take its values out and bring them back.
                lib.exec(std::string("UPDATE ") + (edition ? "edition" : "work") +
                             " SET deleted_at = CASE WHEN deleted_at IS NULL THEN 1 ELSE NULL END WHERE id = ?1",
                         {owner});
            } else if (kind == 9) { // purged with its rows, and another in its place
                const bool edition = pick(2);
                auto& owners = edition ? editions : works;
                const std::size_t at = pick(owners.size());
                lib.exec(std::string("DELETE FROM ") + (edition ? "edition" : "work") + " WHERE id = ?1", {owners[at]});
                // The new id takes the purged one's place, so the list keeps its length and later
                // steps don't draw an owner that is gone. Half of the new editions start out
                // deleted.
                owners[at] = edition ? lib.edition({.medium = "DVD", .deleted = pick(2) == 0}).to_string()
                                     : lib.movie("W" + id()).to_string();
            } else if (kind == 10) { // many rows at once
                // A single statement that touches all the video tracks of one edition, possibly
                // several or none.
                lib.exec("UPDATE video_track SET codec = ?1 WHERE edition_id = ?2",
                         {value(), editions[pick(editions.size())]});
            } else { // written and rolled back
                // The trigger writes belong to the same savepoint as the rows that caused them, so
                // the rollback has to bring both back together.
                ASSERT_TRUE(lib.db().exec("SAVEPOINT s; DELETE FROM media_file; UPDATE edition SET deleted_at = 1;"
                                          " ROLLBACK TO s; RELEASE s"));
            }
            expect_fresh(lib.db());
            // Ends the test at the first mismatch, since wrong counts would carry over and fail
            // the following steps too. It also catches an ASSERT inside expect_fresh, which
            // returns only from that helper.
            if (::testing::Test::HasFailure()) return;
        }
        // Makes sure the comparisons were not passing merely because both sides were empty at the
        // end.
        EXPECT_GT(count_rows(lib.db(), "SELECT count(*) FROM value_count"), 0);
    }
}

// Writes made while the triggers were missing or different are counted when they are made again
// (as at the next opening); with the triggers as wanted, an opening changes nothing.
TEST(ValueCounts, TriggersMadeAgainCountEverythingAfresh) {
    Library lib;
    const auto e = lib.edition({.medium = "DVD", .store = "Shop"});
    lib.video(e, "1080p");
    // With these two gone, the edition and the second video track added next are not seen by their
    // insert triggers, so the kept counts fall behind the tables.
    ASSERT_TRUE(lib.db().exec("DROP TRIGGER value_count_video_track_insert; DROP TRIGGER value_count_edition_insert"));
    lib.edition({.medium = "DVD", .store = "Other"});
    lib.video(e, "2160p");
    ASSERT_TRUE(db::migrate(lib.db()));
    expect_fresh(lib.db());
    // An underscore matches any character in LIKE, so it is escaped to stand for itself. The equal
    // numbers show that no wanted trigger is missing and no extra one is left under the prefix.
    EXPECT_EQ(count_rows(lib.db(), "SELECT count(*) FROM sqlite_master WHERE name LIKE 'value\\_count\\_%' ESCAPE '\\'"),
              static_cast<std::int64_t>(db::value_counts::wanted_triggers().size()));

    // A deliberately wrong number as a marker: a fresh count would put the store Shop back at 1
    // and lower the minimum below 99.
    ASSERT_TRUE(lib.db().exec("UPDATE value_count SET uses = 99"));
    ASSERT_TRUE(db::migrate(lib.db()));
    EXPECT_EQ(count_rows(lib.db(), "SELECT min(uses) FROM value_count"), 99) << "counted again at every opening";
}

// A library of the schema before the counts: its migration counts every value it holds.
TEST(ValueCounts, AnOlderLibraryIsCountedByItsMigration) {
    auto raw = db::Database::open_in_memory();
    ASSERT_TRUE(raw);
    // Stops one version short of the current schema, so the rows below are in place before the
    // last migration runs.
    ASSERT_TRUE(db::migrate_to(*raw, db::kSchemaVersion - 1));
    ASSERT_TRUE(raw->exec(
        "INSERT INTO edition (id, medium, nature, created_at, updated_at, position, store) VALUES"
        " ('e1', 'DVD', 'physical', 1, 1, 0, 'Shop'), ('e2', 'VHS', 'physical', 1, 1, 1, 'Shop');"
        "UPDATE edition SET deleted_at = 3 WHERE id = 'e2';"
        "INSERT INTO video_track (id, edition_id, position, codec) VALUES ('v1', 'e1', 0, 'AVC'), ('v2', 'e2', 0, 'VC-1')"));
    ASSERT_TRUE(db::migrate(*raw));
    expect_fresh(*raw);
    // Both editions name Shop but e2 is deleted, so one use remains. The fixed number checks the
    // rule itself, where the comparison above would pass if both sides made the same mistake.
    EXPECT_EQ(count_rows(*raw, "SELECT uses FROM value_count WHERE source = 'edition.store' AND value = 'Shop'"), 1);
}

} // namespace
