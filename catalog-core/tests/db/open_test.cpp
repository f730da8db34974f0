/*
 * Exercises opening, migrating, checking and copying a SQLite catalog with real files in a
 * temporary folder. make_file_at builds a file at a chosen older version through a raw connection;
 * a test then hands the path to db::open and inspects the version reached, the rows kept, the
 * error returned and the files left beside it. Connections end with their scope or statement
 * before a file is compared or replaced, so the order of steps matters. Later tests cover the
 * integrity checks, db::vacuum_into and agreement with the separate sqlite3 program. Version 45
 * and the schema counts are literals that a further migration must update.
 */
#include "catalog_core/db/open.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/give_way.hpp"
#include "catalog_core/db/migrations.hpp"
#include "db_support.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;
using catalog_core::db::Database;
using namespace db_support;
namespace fs = std::filesystem;

namespace {

// A database file at an older version, built by the migrations themselves.
void make_file_at(const fs::path& path, std::uint32_t version, const std::string& rows_sql = "") {
    // A failing ASSERT_* returns from this helper alone: the test is marked failed, but its body
    // runs on. rows_sql is executed after the migration, so its columns must be those of the
    // requested version, not of the newest one.
    auto db = Database::open_file(path);
    ASSERT_TRUE(db);
    // SQLite keeps this setting per connection, so it has to be made here before the migrations
    // and the rows; kDanglingDisc later turns it off again to get its orphan in.
    ASSERT_TRUE(db->exec("PRAGMA foreign_keys = ON"));
    auto migrated = db::migrate_to(*db, version);
    // The streamed text is evaluated only when the assertion fails, which is why error() may be
    // written here although a successful result has none.
    ASSERT_TRUE(migrated) << migrated.error().message();
    if (!rows_sql.empty()) {
        auto r = db->exec(rows_sql);
        ASSERT_TRUE(r) << r.error().message();
    }
}

// Opens read-only, so that looking at a file or a copy does not migrate it. ASSERT_* cannot be
// used in a function that returns a value, hence the EXPECT and the early return; a 0 after a
// failed open comes with a recorded failure.
std::uint32_t version_of(const fs::path& path) {
    auto db = Database::open_read_only(path);
    EXPECT_TRUE(db) << path;
    if (!db) return 0;
    return *db::schema_version(*db);
}

// Binary mode keeps the bytes unconverted, which the byte-for-byte comparisons rely on.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists direct entries only, folders included, without descending. The set makes comparisons
// independent of the unspecified order in which directory_iterator yields names.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// Truncates an existing file. Empty content still creates the file, with length zero, and the
// temporary stream is flushed and closed before the function returns.
void touch(const fs::path& path, const std::string& content = "x") { std::ofstream(path) << content; }

// An edition at version 12 or 25 whose disc outlives it: what migration 26's check must catch.
const char* kDanglingDisc = R"sql(
INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e1', 'DVD', 'physical', 1, 1);
INSERT INTO disc (id, edition_id, position) VALUES ('d1', 'e1', 0);
PRAGMA foreign_keys = OFF;
DELETE FROM edition WHERE id = 'e1';
)sql";

} // namespace

// Both parent folders are missing as well, so db::open has to create them before SQLite can create
// the file.
TEST(Opening, AMissingFileInAMissingFolderBecomesAFullDatabase) {
    TempDir dir;
    const fs::path path = dir.path() / "new" / "library" / "catalog.db";
    auto db = db::open(path);
    ASSERT_TRUE(db) << db.error().message();

    EXPECT_EQ(*db::schema_version(*db), 45u);
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'virtual')"
                           " AND name NOT LIKE 'sqlite_%'"),
              49);
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND strict"), 48);
    // wr marks WITHOUT ROWID tables. The type filter matters because FTS5 declares some of its
    // shadow tables that way too.
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND wr"), 18);
    // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE constraints have a NULL sql,
    // so this counts just those written as CREATE INDEX.
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"), 76);
    EXPECT_EQ(text(*db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(integer(*db, "PRAGMA synchronous"), 1); // NORMAL
    EXPECT_EQ(integer(*db, "PRAGMA foreign_keys"), 1);
    // waits as a busy timeout of 5 s does, through a handler of its own that makes a compaction give way
    EXPECT_EQ(db::busy_wait_ms(*db), 5000);
    EXPECT_EQ(db->cache_capacity(), 128u);
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM language WHERE is_custom = 0"), 80);
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM language_variant"), 11);
    EXPECT_EQ(text(*db, "SELECT native_name FROM language WHERE code = 'ja'"), "日本語");
    // Joining a NULL with || would make the whole result NULL; coalesce turns the missing native
    // name into visible text instead.
    EXPECT_EQ(text(*db, "SELECT name_fr || '/' || coalesce(native_name, 'NULL') FROM language WHERE code = 'zxx'"),
              "Aucun contenu linguistique/NULL");
    EXPECT_EQ(text(*db, "SELECT label_fr FROM language_variant WHERE code = 'vfq'"), "VFQ (Québec)");
    EXPECT_TRUE(db::integrity_check(*db));
    for (const auto& name : names_in(path.parent_path()))
        EXPECT_EQ(name.find(".before-v"), std::string::npos) << "a new database needs no safety copy: " << name;
}

// SQLite cannot use a write-ahead log for an in-memory database, so the journal mode stays
// "memory" while the schema and the foreign key setting match those of a file.
TEST(Opening, InMemoryGetsTheWholeSchemaWithoutFileSettings) {
    auto db = db::open_memory();
    ASSERT_TRUE(db);
    EXPECT_EQ(*db::schema_version(*db), 45u);
    EXPECT_EQ(text(*db, "PRAGMA journal_mode"), "memory");
    EXPECT_EQ(integer(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"), 76);
}

// A regular file stands where a folder is needed, so "file/sub" cannot be created. The error
// carries that folder's path, not the path of the database.
TEST(Opening, AParentThatCannotBeAFolderIsAnIoErrorOnIt) {
    TempDir dir;
    touch(dir.path() / "file");
    auto db = db::open(dir.path() / "file" / "sub" / "catalog.db");
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code(), "io");
    EXPECT_EQ(db.error().path(), dir.path() / "file" / "sub");
}

// The copy is named after the version being migrated to, 45, while its content stays at the
// version migrated from, 42.
TEST(Opening, VersionFortyTwoIsCopiedOnceAndMigratedOnce) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    make_file_at(path, 42, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Kept', 1, 1);");
    {
        auto db = db::open(path);
        ASSERT_TRUE(db) << db.error().message();
        EXPECT_EQ(*db::schema_version(*db), 45u);
    }
    const fs::path copy = dir.path() / "catalog.before-v45.db";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(version_of(copy), 42u);
    {
        auto c = Database::open_read_only(copy);
        EXPECT_EQ(text(*c, "SELECT name FROM tag"), "Kept");
        // Zero rows mean the copy's category has no parent_id column: the copy was taken before
        // the schema was changed, not after.
        EXPECT_EQ(integer(*c, "SELECT count(*) FROM pragma_table_info('category') WHERE name = 'parent_id'"), 0);
    }
    // The .partial name must be gone once the copy is complete, or an unfinished copy could not be
    // told from a finished one.
    EXPECT_FALSE(fs::exists(dir.path() / "catalog.before-v45.db.partial"));

    // With the first copy deleted, a second one made by the next open would show up again under
    // the same name.
    fs::remove(copy);
    auto again = db::open(path);
    ASSERT_TRUE(again);
    EXPECT_FALSE(fs::exists(copy)) << "a database at version 45 is opened as it is";
    EXPECT_EQ(text(*again, "SELECT name FROM tag"), "Kept");
}

// Opening at 31 adds the copy for 45, which makes the numbered copies 9, 12, 20, 31 and 45. The
// three highest numbers stay, so 9 and 12 go. Sorted as text, v9 would come out on top and be kept
// in place of v20.
TEST(Opening, OldCopiesArePrunedByVersionNumberNotByText) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    make_file_at(path, 31);
    for (const char* name : {"catalog.before-v12.db", "catalog.before-v20.db", "catalog.before-v31.db",
                             "catalog.before-v9.db", "catalog.before-vX.db", "catalog.before-v.db",
                             "catalog.before-v7.db.partial", "other.before-v1.db", "catalog.before-v99999999999.db"})
        touch(dir.path() / name);
    // Its number, 1, is the lowest of them, so a pruning that looked at names alone would pick
    // this folder first.
    fs::create_directory(dir.path() / "catalog.before-v1.db"); // a folder is never removed recursively
    touch(dir.path() / "catalog.before-v1.db" / "inside");

    auto db = db::open(path);
    ASSERT_TRUE(db) << db.error().message();

    // Narrows the listing to copies and lookalikes, leaving out the database itself and files
    // SQLite may keep next to it while db is open.
    std::set<std::string> kept;
    for (const auto& name : names_in(dir.path()))
        if (name.starts_with("catalog.before-") || name.starts_with("other.")) kept.insert(name);
    // Names without a usable number survive: X, nothing at all, and 99999999999, which exceeds 32
    // bits. So do the .partial file and the copy belonging to "other".
    EXPECT_EQ(kept, (std::set<std::string>{"catalog.before-v45.db", "catalog.before-v31.db", "catalog.before-v20.db",
                                           "catalog.before-vX.db", "catalog.before-v.db", "catalog.before-v7.db.partial",
                                           "other.before-v1.db", "catalog.before-v99999999999.db",
                                           "catalog.before-v1.db"}));
    EXPECT_TRUE(fs::exists(dir.path() / "catalog.before-v1.db" / "inside"));
}

// Pins which names count as copies. A leading plus and leading zeros are accepted, so three
// different files all give version 7; a minus, a space, trailing letters, another suffix or a
// capital C disqualify the name.
TEST(Opening, CopiesBeforeMigrationAreReadFromTheirNames) {
    TempDir dir;
    struct Case {
        std::string name;
        // Empty when the name must not be listed at all.
        std::optional<std::uint32_t> version;
    };
    // The upper limit is tested on both sides: 4294967295 is the largest 32-bit unsigned value and
    // is read, 4294967296 is one too many and is left out. The last name holds a byte that is not
    // valid UTF-8 and must be passed over without failing the listing.
    std::vector<Case> cases = {
        {"catalog.before-v7.db", 7},        {"catalog.before-v+7.db", 7},   {"catalog.before-v007.db", 7},
        {"catalog.before-v4294967295.db", 4294967295u},
        {"catalog.before-v.db", {}},         {"catalog.before-v-7.db", {}},  {"catalog.before-v+.db", {}},
        {"catalog.before-v99999999999.db", {}}, {"catalog.before-v4294967296.db", {}},
        {"catalog.before-v7.db.partial", {}}, {"catalog.before-v7.dbx", {}}, {"catalog.before-v 7.db", {}},
        {"catalog.before-v7x.db", {}},       {"Catalog.before-v7.db", {}},   {"catalog.before-v\xff.db", {}},
    };
    for (const auto& c : cases) touch(dir.path() / c.name);
    auto found = db::list_copies_before_migration(dir.path(), "catalog.before-v");
    ASSERT_TRUE(found);
    // Keyed by file name, because versions repeat and the order of the listing is not part of what
    // is tested.
    std::map<std::string, std::uint32_t> got;
    for (const auto& f : *found) got[f.path.filename().string()] = f.version;
    for (const auto& c : cases) {
        auto it = got.find(c.name);
        if (c.version) {
            ASSERT_NE(it, got.end()) << c.name;
            EXPECT_EQ(it->second, *c.version) << c.name;
        } else {
            EXPECT_EQ(it, got.end()) << c.name;
        }
    }
    // A folder that cannot be read is an error, not an empty list.
    EXPECT_FALSE(db::list_copies_before_migration(dir.path() / "missing", "catalog.before-v"));
}

// Version 46 is one above the supported 45, the nearest case that has to be refused.
TEST(Opening, ANewerDatabaseIsRefusedAndLeftByteForByte) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    {
        auto db = Database::open_file(path);
        ASSERT_TRUE(db->exec("CREATE TABLE future (a INTEGER); INSERT INTO future VALUES (1); PRAGMA user_version = 46;"));
    }
    // Read after the scope above has closed the connection, so the file is at rest. Switching a
    // database to WAL rewrites its header, so equal bytes afterwards also show that the refusal
    // comes before that switch.
    const std::string before = bytes_of(path);
    auto db = db::open(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code(), "db.schema_too_new");
    EXPECT_EQ(db.error().message(), "database schema version 46 is newer than supported version 45");
    EXPECT_EQ(bytes_of(path), before);
    // No safety copy and no -wal or -shm file may be left behind either.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"catalog.db"});
}

// SQLite stores user_version as a signed 32-bit number. Converted blindly, -1 would become
// 4294967295 and be reported as a schema that is too new; the expected code is the plain "db" of a
// failed read.
TEST(Opening, AVersionThatIsNoUnsignedNumberIsRefused) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    {
        auto db = Database::open_file(path);
        ASSERT_TRUE(db->exec("CREATE TABLE odd (a INTEGER); PRAGMA user_version = -1;"));
    }
    const std::string before = bytes_of(path);
    auto db = db::open(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code(), "db");
    EXPECT_EQ(db.error().message(), "database error: Integer -1 out of range at index 0");
    EXPECT_EQ(bytes_of(path), before);
}

// Disc d1 points to the deleted edition e1, which is the one broken reference in the message.
// Migration 26 must then be rolled back as a whole, leaving the file at 25.
TEST(Opening, DanglingReferencesUndoMigration26) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    make_file_at(path, 25, kDanglingDisc);

    auto opened = db::open(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code(), "db.migration");
    EXPECT_EQ(opened.error().message(), "migration 26 left 1 broken references and was undone");

    // A raw connection is used here because db::open would try the migration again and fail before
    // anything could be inspected.
    auto db = Database::open_file(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(*db::schema_version(*db), 25u);
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM disc"), 1);
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM sqlite_schema WHERE name = 'edition_new'"), 0);
    // instr gives a position from 1, or 0 when the text is absent, so the result 1 means that
    // edition still has its old definition, the one mentioning digital_only.
    EXPECT_EQ(integer(*db, "SELECT instr(sql, 'digital_only') > 0 FROM sqlite_schema WHERE name = 'edition'"), 1);

    // the same on one connection: the runner switches foreign keys back on after the failure
    auto again = db::migrate(*db);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), "db.migration");
    EXPECT_EQ(integer(*db, "PRAGMA foreign_keys"), 1);
    // A transaction left open would keep the connection from being used for another attempt.
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(*db::schema_version(*db), 25u);
}

// The migrations from 13 to 25 are kept when 26 fails, so the second open starts from 25 although
// the user's original was at 12. The copy has to stay at 12 throughout.
TEST(Opening, ARetryKeepsTheCopyOfTheOlderOriginal) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    const fs::path copy = dir.path() / "catalog.before-v45.db";
    make_file_at(path, 12, kDanglingDisc);

    ASSERT_FALSE(db::open(path)); // stops at 26, the database now at 25
    EXPECT_EQ(version_of(path), 25u);
    EXPECT_EQ(version_of(copy), 12u);

    ASSERT_FALSE(db::open(path)); // the retry must not put version 25 in place of the original
    EXPECT_EQ(version_of(copy), 12u);

    {
        // Removes the orphaned row, the only thing that stopped migration 26, so that the third
        // open can run to the end.
        auto db = Database::open_file(path);
        ASSERT_TRUE(db->exec("DELETE FROM disc WHERE id = 'd1'"));
    }
    auto fixed = db::open(path);
    ASSERT_TRUE(fixed) << fixed.error().message();
    EXPECT_EQ(*db::schema_version(*fixed), 45u);
    EXPECT_EQ(version_of(copy), 12u);
    // A numbered copy would mean that the retry had not recognised the existing copy as belonging
    // to this same file.
    EXPECT_FALSE(fs::exists(dir.path() / "catalog.before-v45-1.db"));
}

TEST(Opening, ACopyOfAnotherFileIsKeptAndTheNewCopyNumbered) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    const fs::path copy = dir.path() / "catalog.before-v45.db";
    // This file sits under the copy's name but holds version 30, while the database about to be
    // opened is at 20, so it cannot be that database's copy.
    make_file_at(copy, 30);
    make_file_at(path, 20);
    ASSERT_TRUE(db::open(path));
    EXPECT_EQ(version_of(copy), 30u);
    EXPECT_EQ(version_of(dir.path() / "catalog.before-v45-1.db"), 20u);
    // Copies are named after the database's own stem. Opening second.db must therefore neither
    // read nor replace catalog's copy, even when that one is not a database.
    touch(copy, "not a database");
    make_file_at(dir.path() / "second.db", 5);
    ASSERT_TRUE(db::open(dir.path() / "second.db"));
    EXPECT_EQ(version_of(dir.path() / "second.before-v45.db"), 5u);
    EXPECT_EQ(bytes_of(copy), "not a database");
}

// A copy left by the finished migration of one file is no copy of the next file put in its place.
TEST(Opening, AnotherFileInThePlaceOfAMigratedOneGetsACopyOfItsOwn) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    const fs::path copy = dir.path() / "catalog.before-v45.db";
    make_file_at(path, 12);
    ASSERT_TRUE(db::open(path));
    ASSERT_EQ(version_of(copy), 12u);

    // The second replacement is at version 12, just like the first copy. An equal version number
    // is thus not enough to reuse a copy, and the file gets number 2.
    struct Case {
        std::uint32_t version;
        const char* numbered;
    } cases[] = {{30, "catalog.before-v45-1.db"}, {12, "catalog.before-v45-2.db"}};
    for (const auto& c : cases) {
        const fs::path other = dir.path() / "elsewhere" / "catalog.db";
        fs::create_directories(other.parent_path());
        make_file_at(other, c.version);
        fs::rename(other, path);
        // SQLite finds these two files by name. Left over from the previous database, they would
        // be paired with the file just moved in; fs::remove does nothing if they are absent.
        fs::remove(dir.path() / "catalog.db-wal");
        fs::remove(dir.path() / "catalog.db-shm");
        auto db = db::open(path);
        ASSERT_TRUE(db) << db.error().message();
        EXPECT_EQ(version_of(copy), 12u) << c.numbered;
        EXPECT_EQ(version_of(dir.path() / c.numbered), c.version) << c.numbered;
    }
}

// After a failed migration the file is as that migration left it; a different file at the same
// version put in its place is not taken for it.
TEST(Opening, AFileReplacedAfterAFailedMigrationGetsACopyOfItsOwn) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    const fs::path copy = dir.path() / "catalog.before-v45.db";
    make_file_at(path, 12, kDanglingDisc);
    ASSERT_FALSE(db::open(path)); // left at 25
    ASSERT_EQ(version_of(copy), 12u);

    const fs::path other = dir.path() / "elsewhere" / "catalog.db";
    fs::create_directories(other.parent_path());
    // Same version as the file the failed migration left, 25, but with other content: a tag and no
    // orphaned disc. The version alone would make it look like a retry, and the copy at 12 would
    // wrongly be taken as its own.
    make_file_at(other, 25, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Other', 1, 1);");
    fs::rename(other, path);
    auto db = db::open(path);
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_EQ(version_of(copy), 12u);
    EXPECT_EQ(version_of(dir.path() / "catalog.before-v45-1.db"), 25u);
    EXPECT_FALSE(fs::exists(dir.path() / ".catalog.unfinished-migration.json")) << "a finished migration leaves no note";
}

// SQLite itself accepts a zero-length file as a new, empty database, so without a check of its own
// db::open would fill it with a fresh schema and hide the loss. A missing file, by contrast, is
// created.
TEST(Opening, AnEmptyFileIsADamagedLibraryAndStaysAsItIs) {
    TempDir dir;
    const fs::path path = dir.path() / "catalog.db";
    touch(path, "");
    auto db = db::open(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code(), "db.corrupted");
    EXPECT_EQ(db.error().message(), "database integrity check failed: the database file is empty");
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"catalog.db"});
}

// The error names the link, not the folder below it, whether the database lies directly in the
// linked folder or one level deeper.
TEST(Opening, AFolderThatIsALinkToNothingIsSaidSo) {
    TempDir dir;
    fs::create_symlink(dir.path() / "gone", dir.path() / "library");
    for (const fs::path& path : {dir.path() / "library" / "catalog.db", dir.path() / "library" / "sub" / "catalog.db"}) {
        auto db = db::open(path);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().code(), "io");
        EXPECT_EQ(db.error().path(), dir.path() / "library");
        EXPECT_EQ(db.error().message(), "I/O error on " + (dir.path() / "library").string() +
                                            ": the folder is a link to a missing place: " + (dir.path() / "gone").string());
    }
    // The target must not be created as a side effect of preparing the parent folders.
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

// The index was built on column a but is redefined as one on b. Its entries hold 1 and 2 where 10
// and 20 are now expected, so both rows are reported missing.
TEST(IntegrityCheck, ReportsOnlyTheFirstProblem) {
    TempDir dir;
    const fs::path path = dir.path() / "t.db";
    {
        auto db = Database::open_file(path);
        ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER, b INTEGER); CREATE INDEX ia ON t (a);"
                             "INSERT INTO t VALUES (1, 10), (2, 20);"
                             "PRAGMA writable_schema = ON;"
                             "UPDATE sqlite_schema SET sql = 'CREATE INDEX ia ON t (b)' WHERE name = 'ia';"));
    }
    // A new connection is needed: the first one parsed the schema before the edit and would go on
    // using the old index definition.
    auto db = Database::open_file(path);
    ASSERT_EQ(rows(*db, "PRAGMA integrity_check").size(), 2u);
    auto checked = db::integrity_check(*db);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code(), "db.corrupted");
    EXPECT_EQ(checked.error().message(), "database integrity check failed: row 1 missing from index ia");
}

TEST(IntegrityCheck, StudiosAreNotMistakenForCorruption) {
    // SQLite 3.40 reports a NULL name for every studio row, though none is NULL
    auto db = *db::open_memory();
    // The same studio name twice, told apart by position, gives the checks two rows to look at.
    ASSERT_TRUE(db.exec(
        "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('w', 'movie', 'M', 1, 1);"
        "INSERT INTO work_studio (work_id, name, position) VALUES ('w', 'A', 0), ('w', 'A', 1);"));
    // Accepts both answers, so the test holds with SQLite versions that give the false report and
    // with those that do not.
    for (const char* pragma : {"PRAGMA integrity_check", "PRAGMA quick_check"}) {
        for (const auto& r : rows(db, pragma)) EXPECT_TRUE(r == "ok" || r == "NULL value in work_studio.name") << r;
    }
    for (auto* check : {&db::integrity_check, &db::quick_check}) {
        auto checked = check(db);
        EXPECT_TRUE(checked) << checked.error().message();
    }
}

// The quick check reads every row but does not compare indexes with their tables.
TEST(IntegrityCheck, TheQuickCheckSeesBrokenRowsButNotStaleIndexes) {
    struct Case {
        const char* fault;
        const char* full;  // the full check's report, "" for none
        const char* quick; // the quick check's
    };
    // The first fault is a stale index, seen by the full check alone. The second leaves a NULL in
    // a column redefined as NOT NULL, which both see. The third has no fault and guards against
    // false alarms.
    const Case cases[] = {
        {"CREATE TABLE t (a INTEGER, b INTEGER); CREATE INDEX ia ON t (a); INSERT INTO t VALUES (1, 10);"
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX ia ON t (b)' WHERE name = 'ia';",
         "row 1 missing from index ia", ""},
        {"CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (NULL);"
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE t (a INTEGER NOT NULL)' WHERE name = 't';",
         "NULL value in t.a", "NULL value in t.a"},
        {"CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1);", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir.path() / "t.db";
        // The connection is a temporary and closes with this statement, so the next one parses the
        // altered schema.
        ASSERT_TRUE(Database::open_file(path)->exec(c.fault)) << c.fault;
        auto db = Database::open_file(path);
        for (auto [check, expected] : {std::pair{&db::integrity_check, c.full}, std::pair{&db::quick_check, c.quick}}) {
            auto checked = check(*db);
            // An empty expectation means the check must succeed, so there is no error to compare.
            if (*expected == '\0') {
                EXPECT_TRUE(checked) << c.fault << ": " << checked.error().message();
                continue;
            }
            ASSERT_FALSE(checked) << c.fault;
            EXPECT_EQ(checked.error().code(), "db.corrupted");
            EXPECT_EQ(checked.error().message(), std::string("database integrity check failed: ") + expected) << c.fault;
        }
    }
}

// SQLite's VACUUM INTO refuses a target that already has content, so replacing "old content" has
// to be handled around it. Reading through the open connection brings in rows that are still in
// the log.
TEST(VacuumInto, ReplacesTheTargetWithACompleteCopy) {
    TempDir dir;
    auto db = *db::open(dir.path() / "catalog.db");
    // still in the write-ahead log, not yet in the file
    ASSERT_TRUE(db.exec("INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Fresh', 1, 1)"));
    const fs::path target = dir.path() / "backup.db";
    touch(target, "old content");
    auto copied = db::vacuum_into(db, target);
    ASSERT_TRUE(copied) << copied.error().message();
    auto copy = Database::open_read_only(target);
    ASSERT_TRUE(copy);
    EXPECT_EQ(text(*copy, "SELECT name FROM tag"), "Fresh");
    EXPECT_EQ(*db::schema_version(*copy), 45u);

    // A folder with something in it cannot be replaced by a file, and the error has to name the
    // target.
    fs::create_directory(dir.path() / "full");
    touch(dir.path() / "full" / "x");
    auto onto_folder = db::vacuum_into(db, dir.path() / "full");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().code(), "io");
    EXPECT_EQ(onto_folder.error().path(), dir.path() / "full");

    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside the string; a plain literal would end at "a". A path
    // cut short at that byte would create a file named "a", which the last check rules out.
    auto nul = db::vacuum_into(db, dir.path() / "a\0b.db"s);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().code(), "db");
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

TEST(IndependentCheck, TheSqliteProgramAgrees) {
    TempDir dir;
    const fs::path fresh = dir.path() / "fresh.db";
    const fs::path migrated = dir.path() / "migrated.db";
    // The connection closes at once, so the external program meets a file that nobody else holds
    // open.
    ASSERT_TRUE(db::open(fresh));
    make_file_at(migrated, 12, R"sql(
INSERT INTO work (id, kind, original_title, year, created_at, updated_at) VALUES ('w', 'movie', 'Amélie', 2001, 1, 1);
INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e', ' iso ', 'digital', 1, 1);
INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i', 'e', 'w', 0);
INSERT INTO disc (id, edition_id, position) VALUES ('d', 'e', 0);
INSERT INTO video_track (id, edition_id, resolution, position) VALUES ('v', 'e', '2160p', 0);
)sql");
    ASSERT_TRUE(db::open(migrated));

    // Both files are held to the same numbers, so a database migrated from 12 must end with the
    // same schema counts as a new one.
    for (const auto& file : {fresh, migrated}) {
        SCOPED_TRACE(file.filename().string());
        auto integrity = run({"sqlite3", file.string(), "PRAGMA integrity_check"});
        // A missing program shows up as a failing status here, before its output is compared.
        ASSERT_EQ(integrity.status, 0) << "is the sqlite3 program installed? " << integrity.out;
        EXPECT_EQ(integrity.out, "ok\n");
        auto keys = run({"sqlite3", file.string(), "PRAGMA foreign_key_check"});
        EXPECT_EQ(keys.status, 0);
        EXPECT_EQ(keys.out, "");
        auto version = run({"sqlite3", file.string(), "PRAGMA user_version"});
        EXPECT_EQ(version.out, "45\n");

        auto schema = run({"sqlite3", file.string(), ".schema"});
        ASSERT_EQ(schema.status, 0);
        // Counts plain text matches, wherever they occur in the schema, restarting one character
        // after the previous hit.
        auto count = [&](const std::string& needle) {
            std::size_t n = 0;
            for (auto at = schema.out.find(needle); at != std::string::npos; at = schema.out.find(needle, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("CREATE TABLE"), 48u + 5u); // and the five tables of the full-text index
        // RESTRICT contains this text too, so a foreign key declared with ON DELETE RESTRICT would
        // raise the count without adding a table.
        EXPECT_EQ(count("STRICT"), 48u);
        EXPECT_EQ(count("CREATE VIRTUAL TABLE work_search USING fts5("), 1u);
        // Neither text contains the other, so no index is counted twice.
        EXPECT_EQ(count("CREATE INDEX") + count("CREATE UNIQUE INDEX"), 76u);
        EXPECT_EQ(count("CREATE TRIGGER sync_"), 117u); // the change-noting triggers, three per synced table
        EXPECT_EQ(count("CREATE TRIGGER value_count_"), 40u); // the value counts' triggers
        // 117 and 40 add up to 157, so a trigger outside those two groups would be noticed.
        EXPECT_EQ(count("CREATE TRIGGER"), 157u);
        EXPECT_EQ(count("CREATE VIEW value_count_part"), 1u); // and their view, the only one
        EXPECT_EQ(count("CREATE VIEW"), 1u);
    }

    // the data steps as the program sees them
    auto form = run({"sqlite3", migrated.string(),
                     "SELECT form, medium, nature FROM edition; SELECT content FROM work_search WHERE work_search MATCH 'amelie'"});
    // Edition e went in with medium ' iso ' and a 2160p track, and comes out with form 'iso',
    // without the spaces, and medium 'UHD Blu-ray'. The search for 'amelie' finds 'Amélie', so the
    // index ignores case and accents and also covers a work stored at version 12.
    EXPECT_EQ(form.out, "iso|UHD Blu-ray|digital\nAmélie\n2001\n");
}
