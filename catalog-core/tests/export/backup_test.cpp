/*
 * Runs backups of a real library folder through their whole life: written as a zip archive,
 * inspected, restored into a staging folder beside the library and swapped into its place. The
 * fixture opens a catalogue in a temporary folder and adds images and a configuration file;
 * Python, unzip and the sqlite3 program serve as independent readers and as makers of altered
 * archives. Restoring and swapping are two steps: restore_backup fills the staging folder, and
 * replace_library then moves the folders. Injected file errors, a file-size limit and a hook that
 * throws between steps show what is left behind when a step fails.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <set>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/catalog/library_snapshot.hpp"
#include "catalog_core/db/change_tracking.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "catalog_core/export/backup.hpp"
#include "export_support.hpp"

using namespace catalog_core;
using namespace catalog_core::backup;
using namespace export_test;
namespace fs = std::filesystem;

namespace {

// The comma expression lowers the log output while the program's statics are set up, before the
// tests run. The variable itself just gives the call a place to stand.
const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

// Sets an id, the kind and the title and leaves the other members at their defaults. The new id
// makes each call a separate work, even with an equal title.
Work movie(std::string title) {
    Work w;
    w.id = WorkId(*Uuid::new_v7());
    w.kind = WorkKind::Movie;
    w.original_title = std::move(title);
    return w;
}

// A library folder "Films" with a configuration file, images (with hidden names beside them) and
// two saved works.
class BackupTest : public ::testing::Test {
protected:
    // The images include one of more than 64 KiB and an empty one. "B.jpg" and "a.jpg" are named
    // so that byte order puts B first, which the archive listing below relies on. The two hidden
    // names must stay out of backups, so the expected image count is 3.
    void SetUp() override {
        auto opened = Catalog::open(library());
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
        for (const char* title : {"Alpha", "Beta"}) ASSERT_TRUE(catalog().save_work(movie(title)));
        write_file(library() / "config.json", "{\"name\": \"Films ü\"}\n");
        write_file(library() / "images" / "ab" / "B.jpg", std::string(70000, 'B'));
        write_file(library() / "images" / "ab" / "a.jpg", "small a");
        write_file(library() / "images" / "cd" / "c.png", "");
        write_file(library() / "images" / ".DS_Store", "finder");
        write_file(library() / "images" / ".trash" / "old.jpg", "gone");
    }

    fs::path library() const { return dir_.path() / "Films"; }
    fs::path staging() const { return restoring_path(library()); }
    // Valid from SetUp until a test resets catalog_. After that it would dereference an empty
    // optional.
    Catalog& catalog() { return *catalog_; }

    // Uses EXPECT because a function that returns a value cannot hold a fatal assertion. The path
    // comes back even when the backup failed, so later steps of the test may then fail too.
    fs::path backup(const std::string& name = "b.zip") {
        const auto target = dir_.path() / name;
        auto made = create_backup(catalog(), library(), target);
        EXPECT_TRUE(made) << made.error().message();
        return target;
    }

    // Every user table dumped by the sqlite3 program, table by table (the order of the schema
    // rows is the copy's own); the search index is compared through its shadow tables.
    std::string dump(const fs::path& database) {
        auto tables = db_support::run({"sqlite3", database.string(),
                                       "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                       "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name"});
        EXPECT_EQ(tables.status, 0) << tables.out;
        std::string out;
        std::istringstream names(tables.out);
        // Each table gets a .dump of its own in name order, so two databases with equal contents
        // give equal text although their schema rows are ordered differently.
        for (std::string table; std::getline(names, table);) {
            auto r = db_support::run({"sqlite3", database.string(), ".dump " + table});
            EXPECT_EQ(r.status, 0) << r.out;
            out += r.out;
        }
        // Guards the comparison itself: two empty dumps would be equal, so at least the fixture's
        // first title has to be there.
        EXPECT_NE(out.find("'Alpha'"), std::string::npos);
        return out;
    }

    // Looks at one level and throws when the folder does not exist. An empty set therefore means
    // that the folder is there and holds nothing.
    std::set<std::string> names_in(const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    }

    // The folder is declared before the catalogue, so on destruction the catalogue is closed first
    // and its folder goes afterwards.
    TempDir dir_;
    std::optional<Catalog> catalog_;
};

} // namespace

TEST_F(BackupTest, ArchiveAsPythonReadsIt) {
    const auto target = backup();
    // The script prints facts about the archive instead of judging them, so a failure shows the
    // real values. It recomputes the size and digest of each listed file, and formats the manifest
    // again with Python's own JSON writer to compare it byte for byte.
    const auto out = python(R"(
import sys, zipfile, json, hashlib
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
print([i.filename for i in infos])
print(sorted({(i.compress_type, i.date_time, i.external_attr, i.create_system) for i in infos if i.filename.startswith('images/')}))
print(sorted({(i.compress_type, i.date_time, i.external_attr, i.create_system) for i in infos if not i.filename.startswith('images/')}))
raw = z.read('manifest.json')
m = json.loads(raw)
print(raw.decode('utf-8') == json.dumps(m, indent=2, ensure_ascii=False))
print([f['path'] for f in m['files']] == [i.filename for i in infos][:-1])
print(all(hashlib.sha256(z.read(f['path'])).hexdigest() == f['sha256'] and len(z.read(f['path'])) == f['size'] for f in m['files']))
print(m['format'], m['formatVersion'], m['appVersion'], m['schemaVersion'], m['works'], m['editions'], m['images'])
)", {target.string()});
    // Images are stored (method 0), and the other entries, the manifest among them, are deflated
    // (method 8). The fixed date of 1980 and the zero attributes keep the time and the system of
    // the backup out of the entries. The manifest comes last, after the files it lists. The
    // closing numbers are schema 45, 2 works, 0 editions and 3 images.
    EXPECT_EQ(out, "['catalog.db', 'config.json', 'images/ab/B.jpg', 'images/ab/a.jpg', 'images/cd/c.png', 'manifest.json']\n"
                   "[(0, (1980, 1, 1, 0, 0, 0), 0, 0)]\n"
                   "[(8, (1980, 1, 1, 0, 0, 0), 0, 0)]\n"
                   "True\nTrue\nTrue\n"
                   "reelhaven-backup 1 0.9.0-beta.19 45 2 0 3\n");
    const auto unzip = db_support::run({"unzip", "-tq", target.string()});
    EXPECT_EQ(unzip.status, 0) << unzip.out;
    auto manifest = inspect_backup(target);
    ASSERT_TRUE(manifest) << manifest.error().message();
    // The list follows the order of the archive: 0 is the database, 1 the configuration and 2 the
    // first image, B.jpg. The digests are compared with those of the files in the library, not of
    // their copies in the archive.
    EXPECT_EQ(manifest->files[1].sha256, sha256sum(library() / "config.json"));
    EXPECT_EQ(manifest->files[2].sha256, sha256sum(library() / "images" / "ab" / "B.jpg"));
    // The database copy is gone, and so is the partial file.
    EXPECT_EQ(names_in(library() / "cache"), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(dir_.path() / "b.zip.partial"));
}

// A library may lack both the configuration file and the images folder. Neither is an error, and
// neither leaves a record in the manifest.
TEST_F(BackupTest, LibraryWithoutConfigOrImagesHoldsOnlyTheDatabase) {
    fs::remove(library() / "config.json");
    fs::remove_all(library() / "images");
    auto made = create_backup(catalog(), library(), dir_.path() / "b.zip");
    ASSERT_TRUE(made) << made.error().message();
    ASSERT_EQ(made->files.size(), 1u);
    EXPECT_EQ(made->files[0].path, "catalog.db");
    EXPECT_EQ(made->images, 0);
}

// A link in the images folder is not followed, even one that loops back to the folder.
TEST_F(BackupTest, LinksBelowImagesAreNotFollowed) {
    fs::create_directory_symlink(library() / "images", library() / "images" / "ab" / "loop");
    // A link to a file is left out just like the link to a folder, so the count stays at the
    // fixture's 3 images.
    fs::create_symlink("/etc/passwd", library() / "images" / "cd" / "passwd.jpg");
    auto made = create_backup(catalog(), library(), dir_.path() / "b.zip");
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->images, 3);
}

TEST_F(BackupTest, FailedBackupsLeaveNoArchiveNoPartialFileAndNoDatabaseCopy) {
    struct Case {
        // Without a value no fault is set, and the failure comes from the target's missing folder.
        std::optional<FsOp> op;
        fs::path target;
    };
    const Case cases[] = {
        {std::nullopt, dir_.path() / "missing" / "b.zip"},
        {FsOp::Write, dir_.path() / "b.zip"},
        {FsOp::Sync, dir_.path() / "b.zip"},
        {FsOp::Rename, dir_.path() / "b.zip"},
    };
    // An archive already stands at the target. Data goes to a partial file that is renamed at the
    // end, so a failure at any of these steps must leave the earlier archive as it was.
    write_file(dir_.path() / "b.zip", "previous");
    for (const Case& c : cases) {
        // The result needs a starting value because it outlives the inner block. Busy is not the
        // code expected below, so a value left over from here could not pass as the backup's own
        // failure.
        Result<BackupManifest> made = fail(CatalogError::plain(ErrorKind::Busy));
        {
            std::optional<Fault> fault;
            // The fault lasts until the end of the inner block. The checks after it use the file
            // system themselves and must run without it.
            if (c.op) fault.emplace(*c.op, ENOSPC);
            made = create_backup(catalog(), library(), c.target);
        }
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code(), "io");
        EXPECT_EQ(read_file(dir_.path() / "b.zip"), "previous");
        EXPECT_FALSE(fs::exists(partial_path(c.target)));
        EXPECT_EQ(names_in(library() / "cache"), std::set<std::string>{});
    }
}

// A database copy cut short by a full disk is removed like a finished one. The file-size limit is
// the process's, so the backup runs in a child.
TEST_F(BackupTest, DatabaseCopyCutShortLeavesNothingInTheCache) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal ends the process that writes past its limit. Ignored, the write
        // fails with an error instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // 8192 bytes are too few for the database copy, so it breaks off partway. Only the soft
        // limit is lowered; the hard one stays.
        limit.rlim_cur = 8192;
        // The exit status carries the outcome to the parent: 0 when the backup failed as it
        // should, 2 when the limit could not be set, 3 when the backup succeeded after all.
        // Leaving through _exit keeps the child from returning into the test runner and from
        // running the fixture's clean-up on the folder it shares with the parent.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        auto made = create_backup(catalog(), library(), dir_.path() / "b.zip");
        ::_exit(made ? 3 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status to read, so this is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names_in(library() / "cache"), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(dir_.path() / "b.zip"));
    EXPECT_FALSE(fs::exists(dir_.path() / "b.zip.partial"));
}

// A backup from a snapshot holds the state the snapshot was taken in while the catalogue goes on,
// compacted: the pages a dropped table freed are not carried. Nothing stays in the cache.
TEST_F(BackupTest, ASnapshotsBackupHoldsItsStateCompacted) {
    // 2000 rows of 500 random bytes make about a million bytes. Dropping the table frees their
    // pages inside the file, which gives the compaction something to remove.
    ASSERT_TRUE(catalog().database().exec(
        "CREATE TABLE filler(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
        " INSERT INTO filler SELECT randomblob(500) FROM n; DROP TABLE filler"));
    std::optional<LibrarySnapshot> snapshot;
    {
        auto opened = LibrarySnapshot::open(catalog(), library());
        ASSERT_TRUE(opened) << opened.error().message();
        snapshot.emplace(std::move(*opened));
    }
    // Saved after the snapshot was opened, so this title must be missing from the backup: its
    // count stays at 2 works.
    ASSERT_TRUE(catalog().save_work(movie("Gamma")));
    const auto target = dir_.path() / "b.zip";
    auto made = create_backup(*snapshot, target);
    ASSERT_TRUE(made) << made.error().message();
    // The snapshot is ended before the cache folder is looked at, so the check covers what the
    // snapshot leaves as well as what the backup leaves.
    snapshot.reset();
    EXPECT_EQ(made->works, 2);
    EXPECT_EQ(names_in(library() / "cache"), std::set<std::string>{});

    ASSERT_TRUE(restore_backup(target, staging()));
    auto restored = db_support::run({"sqlite3", (staging() / "catalog.db").string(),
                                     "SELECT group_concat(original_title) FROM (SELECT original_title FROM work "
                                     "ORDER BY 1); PRAGMA freelist_count"});
    // The second line is the number of free pages in the restored database. Zero means that the
    // space of the dropped table was not carried over.
    EXPECT_EQ(restored.out, "Alpha,Beta\n0\n");
}

TEST_F(BackupTest, RestoreGivesBackTheDatabaseAndEveryImage) {
    const auto before = dump(library() / "catalog.db");
    const auto target = backup();
    // Both changes come after the backup. The work has to be gone from the restored library, and
    // the old image bytes have to be back.
    ASSERT_TRUE(catalog().save_work(movie("Gamma")));
    write_file(library() / "images" / "ab" / "a.jpg", "changed");

    // This fills the staging folder and leaves the library in place. Nothing is swapped until
    // replace_library is called.
    auto restored = restore_backup(target, staging());
    ASSERT_TRUE(restored) << restored.error().message();
    // The catalogue is closed before its folder is moved, so no open database is left pointing
    // into the folder set aside.
    catalog_.reset();
    auto previous = replace_library(library(), staging(), "restore");
    ASSERT_TRUE(previous) << previous.error().message();
    // The result holds an optional path. It is set here because there was a library to move aside.
    ASSERT_TRUE(*previous);
    const auto name = (*previous)->filename().string();
    EXPECT_TRUE(name.starts_with("Films.before-restore-")) << name;
    // "Films.before-restore-" is 21 characters long, so the search starts right behind it. Finding
    // nothing but digits from there on means that the name ends in a plain number.
    EXPECT_EQ(name.find_first_not_of("0123456789", 21), std::string::npos) << name;

    const auto after = dump(library() / "catalog.db");
    // Compared as a truth value so that a difference prints this short text and not two whole
    // dumps.
    EXPECT_TRUE(after == before) << "the dumps of the user tables differ";
    EXPECT_EQ(read_file(library() / "images" / "ab" / "a.jpg"), "small a");
    EXPECT_EQ(read_file(library() / "images" / "ab" / "B.jpg"), std::string(70000, 'B'));
    EXPECT_EQ(read_file(library() / "config.json"), "{\"name\": \"Films ü\"}\n");
    EXPECT_FALSE(fs::exists(library() / "images" / ".DS_Store"));
    // The folder set aside is the library as it was just before the swap, including the change
    // made after the backup.
    EXPECT_EQ(read_file(**previous / "images" / "ab" / "a.jpg"), "changed");
    EXPECT_FALSE(fs::exists(staging()));
}

// Archives made by hand from a good backup, each refused with its own text.
TEST_F(BackupTest, HostileArchivesAreRefusedWithTheirText) {
    const auto good = backup();
    struct Case {
        const char* name;
        const char* code;
        const char* message;
    };
    // The names are the words the script branches on, so a new row needs its branch there.
    // "format-2" also sets the schema to 1, yet the answer speaks of 46: the newer format alone is
    // enough to refuse. "upper-digests" shows that digests are compared as lower-case text.
    const Case cases[] = {
        {"text", "backup.invalid", "invalid backup: not a zip archive"},
        {"no-manifest", "backup.invalid", "invalid backup: no manifest: not a Reelhaven backup"},
        {"wrong-format", "backup.invalid", "invalid backup: not a Reelhaven backup"},
        {"upper-format", "backup.invalid", "invalid backup: not a Reelhaven backup"},
        {"format-2", "db.schema_too_new", "database schema version 46 is newer than supported version 45"},
        {"schema-46", "db.schema_too_new", "database schema version 46 is newer than supported version 45"},
        {"escape", "backup.invalid", "invalid backup: unsafe path in the backup: images/../../evil.txt"},
        {"rooted", "backup.invalid", "invalid backup: unexpected file in the backup: /catalog.db"},
        {"unlisted-config", "backup.invalid", "invalid backup: unexpected file in the backup: config.json"},
        {"no-database-entry", "backup.invalid", "invalid backup: missing file in the backup: catalog.db"},
        {"no-database-listed", "backup.invalid", "invalid backup: no database in the backup"},
        {"upper-digests", "backup.invalid", "invalid backup: damaged file in the backup: catalog.db"},
        {"damaged-deflate", "backup.invalid", "invalid backup: damaged file in the backup: config.json"},
        {"repeated", "backup.invalid", "invalid backup: unexpected file in the backup: config.json"},
        {"bomb", "backup.invalid", "invalid backup: damaged file in the backup: images/bomb"},
        {"lying-bomb", "backup.invalid", "invalid backup: damaged file in the backup: images/bomb"},
        {"trigger", "backup.invalid", "invalid backup: unexpected trigger in the database: evil"},
        {"view", "backup.invalid", "invalid backup: unexpected view in the database: evil_view"},
    };
    // For "damaged-deflate" random bytes are used because they hardly shrink, which leaves enough
    // compressed data to flip 64 bytes in the middle. The "bomb" case unpacks to 1 GiB and
    // "lying-bomb" to 64 MiB, while the manifest records 100 bytes. In a zip directory record the
    // name starts at byte 46 and the unpacked size stands at byte 24, hence the two offsets used
    // for the second one.
    const std::string script = R"(
import sys, zipfile, json, hashlib, sqlite3, os, struct, zlib, tempfile
src, case, out = sys.argv[1], sys.argv[2], sys.argv[3]
z = zipfile.ZipFile(src)
entries = [(i.filename, z.read(i)) for i in z.infolist() if i.filename != 'manifest.json']
m = json.loads(z.read('manifest.json'))
def rec(name, data): return {'path': name, 'size': len(data), 'sha256': hashlib.sha256(data).hexdigest()}
def write(entries, m, extra=None):
    with zipfile.ZipFile(out, 'w') as w:
        for n, d in entries:
            w.writestr(n, d, zipfile.ZIP_DEFLATED if not n.startswith('images/') else zipfile.ZIP_STORED)
        if extra: extra(w)
        if m is not None: w.writestr('manifest.json', json.dumps(m, indent=2))
if case == 'text': open(out, 'w').write('just text')
elif case == 'no-manifest': write(entries, None)
elif case == 'wrong-format': m['format'] = 'other-backup'; write(entries, m)
elif case == 'upper-format': m['format'] = 'Reelhaven-backup'; write(entries, m)
elif case == 'format-2': m['formatVersion'] = 2; m['schemaVersion'] = 1; write(entries, m)
elif case == 'schema-46': m['schemaVersion'] = 46; write(entries, m)
elif case == 'escape':
    e = entries + [('images/../../evil.txt', b'x')]; m['files'].append(rec('images/../../evil.txt', b'x')); write(e, m)
elif case == 'rooted': write([('/catalog.db' if n == 'catalog.db' else n, d) for n, d in entries], m)
elif case == 'unlisted-config': m['files'] = [f for f in m['files'] if f['path'] != 'config.json']; write(entries, m)
elif case == 'no-database-entry': write([(n, d) for n, d in entries if n != 'catalog.db'], m)
elif case == 'no-database-listed':
    m['files'] = [f for f in m['files'] if f['path'] != 'catalog.db']; write([(n, d) for n, d in entries if n != 'catalog.db'], m)
elif case == 'upper-digests':
    for f in m['files']: f['sha256'] = f['sha256'].upper()
    write(entries, m)
elif case == 'damaged-deflate':
    data = os.urandom(4000) * 10
    e = [(n, data if n == 'config.json' else d) for n, d in entries]
    m['files'] = [rec(n, d) for n, d in e]
    write(e, m)
    b = bytearray(open(out, 'rb').read())
    at = b.find(b'config.json') + len('config.json') + 40
    for i in range(at, at + 64): b[i] ^= 0x5a
    open(out, 'wb').write(b)
elif case == 'repeated':
    write(entries, m, lambda w: w.writestr('config.json', dict(entries)['config.json']))
elif case in ('bomb', 'lying-bomb'):
    size = (1 << 30) if case == 'bomb' else (64 << 20)
    m['files'].append({'path': 'images/bomb', 'size': 100, 'sha256': hashlib.sha256(b'').hexdigest()})
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as w:
        for n, d in entries: w.writestr(n, d)
        with w.open(zipfile.ZipInfo('images/bomb'), 'w', force_zip64=True) as f:
            block = bytes(1 << 20)
            for _ in range(size >> 20): f.write(block)
        w.writestr('manifest.json', json.dumps(m, indent=2))
    if case == 'lying-bomb':
        # The directory claims 100 bytes; the data inflates far beyond.
        b = bytearray(open(out, 'rb').read())
        cd = b.rfind(b'images/bomb') - 46
        assert b[cd:cd + 4] == b'PK\x01\x02'
        struct.pack_into('<I', b, cd + 24, 100)
        open(out, 'wb').write(b)
elif case in ('trigger', 'view'):
    d = tempfile.mkdtemp()
    p = os.path.join(d, 'c.db')
    open(p, 'wb').write(dict(entries)['catalog.db'])
    c = sqlite3.connect(p)
    if case == 'trigger': c.execute("CREATE TRIGGER evil AFTER INSERT ON work BEGIN DELETE FROM work; END")
    else: c.execute("CREATE VIEW evil_view AS SELECT 1")
    c.commit(); c.close()
    db = open(p, 'rb').read()
    e = [(n, db if n == 'catalog.db' else d) for n, d in entries]
    m['files'] = [rec(n, d) for n, d in e]
    write(e, m)
)";
    for (const Case& c : cases) {
        const auto hostile = dir_.path() / (std::string(c.name) + ".zip");
        python(script, {good.string(), c.name, hostile.string()});
        auto restored = restore_backup(hostile, staging());
        ASSERT_FALSE(restored) << c.name;
        EXPECT_EQ(restored.error().code(), c.code) << c.name;
        EXPECT_EQ(restored.error().message(), c.message) << c.name;
        // From the staging folder, "images/../../evil.txt" goes back out of images and then out of
        // staging, which ends in the test's own folder. That is where a file written by mistake
        // would show up.
        EXPECT_FALSE(fs::exists(dir_.path() / "evil.txt")) << c.name;
        // The bombs never reach the disk beyond their recorded size.
        if (fs::exists(staging() / "images" / "bomb")) {
            // The staging folder may or may not hold the partial file after a refusal. If it does,
            // writing must have stopped at the 100 bytes recorded in the manifest.
            EXPECT_LE(fs::file_size(staging() / "images" / "bomb"), 100u);
        }
        // Each case starts without a staging folder, so what is found there comes from that case
        // alone.
        fs::remove_all(staging());
        fs::remove(hostile);
    }
}

// Builds a database at schema 30 and an archive around it by hand, with the other accepted format
// word. The archive also has an entry for the folder "images/" that the manifest does not list;
// folder entries must not count as unexpected files.
TEST_F(BackupTest, OlderSchemaIsMigratedOnRestore) {
    const auto old = dir_.path() / "old";
    {
        fs::create_directories(old);
        auto db = db::Database::open_file(old / "catalog.db");
        ASSERT_TRUE(db);
        // The block ends right after the migration, which closes the database before Python reads
        // its file.
        ASSERT_TRUE(db::migrate_to(*db, 30));
    }
    const auto archive = dir_.path() / "old.zip";
    python(R"(
import sys, zipfile, json, hashlib
db = open(sys.argv[1], 'rb').read()
m = {'format': 'vidora-backup', 'formatVersion': 1, 'appVersion': '0.8', 'schemaVersion': 30, 'createdAt': 1,
     'works': 0, 'editions': 0, 'images': 0,
     'files': [{'path': 'catalog.db', 'size': len(db), 'sha256': hashlib.sha256(db).hexdigest()}]}
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('images/', b'')
    z.writestr('catalog.db', db)
    z.writestr('manifest.json', json.dumps(m))
)", {(old / "catalog.db").string(), archive.string()});
    auto restored = restore_backup(archive, staging());
    ASSERT_TRUE(restored) << restored.error().message();
    // The returned manifest still tells what the archive said, 30, while the database in the
    // staging folder has already been migrated to 45.
    EXPECT_EQ(restored->schema_version, 30u);
    auto r = db_support::run({"sqlite3", (staging() / "catalog.db").string(), "PRAGMA user_version"});
    EXPECT_EQ(r.out, "45\n");
}

// The schema check compares each object with what the migrations of the backup's own version make:
// a library migrated to the indexes of the purge makes backups that restore, and so does one made
// before them.
// The value counts' triggers of the build that made a backup (their text differs between builds,
// a name may be a view's in one and a trigger's in another), and counts gone wrong, restore: the
// opening makes its own triggers and counts afresh.
TEST_F(BackupTest, ABackupWithAnotherBuildsValueCountsRestoresCountedAfresh) {
    // One edition with a store gives the counts a known value: "Shop" is used once.
    ASSERT_TRUE(catalog().database().exec("INSERT INTO edition (id, medium, nature, created_at, updated_at, position,"
                                          " store) VALUES ('e1', 'DVD', 'physical', 1, 1, 0, 'Shop')"));
    const auto good = backup();
    const auto other = dir_.path() / "other.zip";
    // The script drops the counting triggers and puts others in their place: one under a name that
    // may be in use but with a different text, one called value_count_part where a view of that
    // name is dropped first, and an extra view. It then sets each count to 99, so a count that was
    // merely carried over cannot be taken for a fresh one. The digests are computed again because
    // the database has changed.
    python(R"(
import sys, zipfile, json, hashlib, sqlite3, os, tempfile
z = zipfile.ZipFile(sys.argv[1])
entries = [(i.filename, z.read(i)) for i in z.infolist() if i.filename != 'manifest.json']
m = json.loads(z.read('manifest.json'))
p = os.path.join(tempfile.mkdtemp(), 'c.db')
open(p, 'wb').write(dict(entries)['catalog.db'])
c = sqlite3.connect(p)
names = [r[0] for r in c.execute("SELECT name FROM sqlite_schema WHERE type = 'trigger' AND name LIKE 'value_count_%'")]
assert names, 'no counts triggers in the backup'
for n in names: c.execute('DROP TRIGGER ' + n)
c.execute("DROP VIEW IF EXISTS value_count_part")
c.execute("CREATE TRIGGER value_count_edition_insert AFTER INSERT ON edition BEGIN SELECT 1; END")
c.execute("CREATE TRIGGER value_count_part AFTER INSERT ON work BEGIN SELECT 1; END")
c.execute("CREATE VIEW value_count_other AS SELECT 1")
c.execute("UPDATE value_count SET uses = 99")
c.commit(); c.close()
db = open(p, 'rb').read()
e = [(n, db if n == 'catalog.db' else d) for n, d in entries]
m['files'] = [{'path': n, 'size': len(d), 'sha256': hashlib.sha256(d).hexdigest()} for n, d in e]
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as w:
    for n, d in e: w.writestr(n, d)
    w.writestr('manifest.json', json.dumps(m))
)", {good.string(), other.string()});
    auto restored = restore_backup(other, staging());
    ASSERT_TRUE(restored) << restored.error().message();
    // Opened through db::open and not through the sqlite3 program, since it is the opening that
    // makes the triggers and counts.
    auto opened = db::open(staging() / "catalog.db");
    ASSERT_TRUE(opened) << opened.error().message();
    auto uses = opened->prepare("SELECT uses FROM value_count WHERE source = 'edition.store' AND value = 'Shop'");
    ASSERT_TRUE(uses);
    ASSERT_TRUE(uses->step().value_or(false));
    // A count of 1 was worked out from the edition. The archive said 99.
    EXPECT_EQ(uses->int64(0).value_or(0), 1);
    // The underscore is a wildcard in LIKE, so it is escaped to match itself. The query does not
    // ask for a type: a view left from the archive, such as value_count_other, would raise the
    // number above that of the wanted triggers.
    auto made = opened->prepare("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'value\\_count\\_%' ESCAPE '\\'");
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->step().value_or(false));
    EXPECT_EQ(made->int64(0).value_or(0), static_cast<std::int64_t>(db::value_counts::wanted_triggers().size()));
}

TEST_F(BackupTest, BackupsFromBeforeAndAfterThePurgeIndexesRestore) {
    const auto old = dir_.path() / "Old";
    {
        fs::create_directories(old);
        auto db = db::Database::open_file(old / "catalog.db");
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("PRAGMA foreign_keys = ON"));
        // Stops at version 43 and adds change tracking by hand, so that the file resembles a
        // library in use at that version and not a bare schema.
        ASSERT_TRUE(db::migrate_to(*db, 43));
        ASSERT_TRUE(db::install_change_tracking(*db));
        ASSERT_TRUE(db->exec("INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Kept', 1, 1)"));
    }
    // Counts the three indexes by name and returns the program's output as it is, newline
    // included. That is why the expected text is "3\n".
    const auto index_count = [](const fs::path& database) {
        return db_support::run({"sqlite3", database.string(),
                                "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN "
                                "('viewing_edition', 'watchlist_edition', 'edition_derived_from')"})
            .out;
    };
    // Made by a build of version 43: its database as that build's backup copies it.
    const auto before = dir_.path() / "before.zip";
    // VACUUM INTO writes a compacted copy into a file of its own. The digest is taken from that
    // copy, which is removed once it has been read.
    python(R"(
import sys, zipfile, json, hashlib, sqlite3, os
src = sqlite3.connect(sys.argv[1]); copy = sys.argv[1] + '.copy'
src.execute('VACUUM INTO ?', (copy,)); src.close()
db = open(copy, 'rb').read(); os.remove(copy)
m = {'format': 'reelhaven-backup', 'formatVersion': 1, 'appVersion': '0.9.0', 'schemaVersion': 43, 'createdAt': 1,
     'works': 0, 'editions': 0, 'images': 0,
     'files': [{'path': 'catalog.db', 'size': len(db), 'sha256': hashlib.sha256(db).hexdigest()}]}
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('catalog.db', db)
    z.writestr('manifest.json', json.dumps(m))
)", {(old / "catalog.db").string(), before.string()});
    auto restored = restore_backup(before, staging());
    ASSERT_TRUE(restored) << restored.error().message();
    // The manifest keeps the version of the archive, whereas the index count on the next line
    // looks at the database after its migration.
    EXPECT_EQ(restored->schema_version, 43u);
    EXPECT_EQ(index_count(staging() / "catalog.db"), "3\n");
    // Cleared so that the second count of indexes can only come from the second restore.
    fs::remove_all(staging());

    // The same library opened by this build, migrated, then backed up.
    {
        // Opening the folder brings its database from 43 to the current version. The backup made
        // from it is then checked against the current schema, the other half of what this test
        // covers.
        auto migrated = Catalog::open(old);
        ASSERT_TRUE(migrated) << migrated.error().message();
        EXPECT_EQ(*migrated->schema_version(), db::kSchemaVersion);
        const auto after = dir_.path() / "after.zip";
        auto made = create_backup(*migrated, old, after);
        ASSERT_TRUE(made) << made.error().message();
        auto again = restore_backup(after, staging());
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(again->schema_version, db::kSchemaVersion);
    }
    EXPECT_EQ(index_count(staging() / "catalog.db"), "3\n");
    // The tag was added at version 43 and has now gone through a migration, a backup and a
    // restore.
    EXPECT_EQ(db_support::run({"sqlite3", (staging() / "catalog.db").string(), "SELECT name FROM tag"}).out, "Kept\n");
}

TEST(SafeEntryPath, CleansOrRefuses) {
    struct Case {
        std::string name;
        // Without a value the name must be refused.
        std::optional<std::string> path;
    };
    // Backslashes count as separators; leading slashes, a drive or a server and share in front are
    // dropped, as are empty and "." parts. A ".." takes back one part: "images/ab/../cd/x.jpg"
    // becomes "images/cd/x.jpg", but the second ".." of "images/../../evil.txt" has nothing left
    // to take back and is refused. A drive inside the path and a zero byte are refused too. A
    // cleaned name is not yet an accepted one: restoring still refuses the entry "/catalog.db"
    // above.
    const Case cases[] = {
        {"catalog.db", "catalog.db"},
        {"/catalog.db", "catalog.db"},
        {"images/ab/x.jpg", "images/ab/x.jpg"},
        {"images\\ab\\x.jpg", "images/ab/x.jpg"},
        {"./images//ab/./x.jpg", "images/ab/x.jpg"},
        {"images/ab/../cd/x.jpg", "images/cd/x.jpg"},
        {"C:\\images\\x.jpg", "images/x.jpg"},
        {"c:x.jpg", "x.jpg"},
        {"\\\\server\\share\\images\\x.jpg", "images/x.jpg"},
        {"images/../../evil.txt", std::nullopt},
        {"../x", std::nullopt},
        {"images/D:x.jpg", std::nullopt},
        {std::string("ima\0ges", 7), std::nullopt},
    };
    for (const Case& c : cases) {
        auto p = safe_entry_path(c.name);
        if (!c.path) {
            EXPECT_FALSE(p) << c.name;
        } else {
            ASSERT_TRUE(p) << c.name;
            EXPECT_EQ(p->generic_string(), *c.path) << c.name;
        }
    }
}

TEST(RestoringPath, SiblingNamedAfterTheLibrary) {
    EXPECT_EQ(restoring_path("/a/Films"), fs::path("/a/Films.restoring"));
    // A path that ends in a slash has an empty last part, so taking the file name directly would
    // lose "Films".
    EXPECT_EQ(restoring_path("/a/Films/"), fs::path("/a/Films.restoring"));
    // The root has no name to build on, so "library" stands in for it.
    EXPECT_EQ(restoring_path("/"), fs::path("/library.restoring"));
}

TEST(ReplaceLibrary, MovesAsideSwapsInAndMovesBackWhenTheSwapFails) {
    TempDir dir;
    const auto library = dir.path() / "Films";
    const auto staged = dir.path() / "Films.restoring";
    write_file(library / "old", "old");
    write_file(staged / "new", "new");
    {
        // The fault is tied to the name of the staged folder. The library can still be moved
        // aside, the second move fails, and the first one has to be undone.
        Fault fault(FsOp::Rename, EXDEV, "Films.restoring");
        auto swapped = replace_library(library, staged, "restore");
        ASSERT_FALSE(swapped);
        EXPECT_EQ(swapped.error().code(), "io");
    }
    EXPECT_EQ(read_file(library / "old"), "old");
    EXPECT_EQ(read_file(staged / "new"), "new");
    // Exactly the library and the staged folder remain: no folder set aside and no journal of the
    // swap.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // The word passed in becomes part of the name of the folder set aside, so it tells which
    // operation replaced the library.
    auto swapped = replace_library(library, staged, "import");
    ASSERT_TRUE(swapped && *swapped);
    EXPECT_TRUE((*swapped)->filename().string().starts_with("Films.before-import-"));
    EXPECT_EQ(read_file(library / "new"), "new");
    EXPECT_EQ(read_file(**swapped / "old"), "old");

    // No library folder: the staged one simply takes the place.
    fs::remove_all(library);
    write_file(staged / "again", "x");
    auto alone = replace_library(library, staged, "restore");
    ASSERT_TRUE(alone);
    // The swap succeeded, but the path is empty because there was nothing to set aside.
    EXPECT_FALSE(*alone);
    EXPECT_TRUE(fs::exists(library / "again"));
}

// A folder with the staging name may belong to the user. Both prepare_staging and remove_staging
// have to recognise a folder as their own before they delete anything in it.
TEST(PrepareStaging, RemovesOnlyOurOwnLeftovers) {
    TempDir dir;
    const auto staging = dir.path() / "Films.restoring";
    write_file(staging / "user-file", "mine");
    auto refused = prepare_staging(staging);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "io");
    // The message has to name the folder, so that the user knows which one is in the way.
    EXPECT_NE(refused.error().message().find("Films.restoring"), std::string::npos);
    EXPECT_EQ(read_file(staging / "user-file"), "mine");
    // Returns nothing and leaves a folder that is not ours untouched, without reporting it.
    remove_staging(staging);
    EXPECT_TRUE(fs::exists(staging / "user-file"));

    fs::remove_all(staging);
    // This call creates the folder in a form that the next one recognises. The same file in a
    // folder made by hand would lead to a refusal, as above.
    ASSERT_TRUE(prepare_staging(staging));
    write_file(staging / "half", "x");
    ASSERT_TRUE(prepare_staging(staging)); // a leftover of ours is emptied
    EXPECT_FALSE(fs::exists(staging / "half"));
    remove_staging(staging);
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(BackupTest, SafetyBackupsKeepTheThreeNewestOfTheirKind) {
    const auto parent = dir_.path();
    // The names differ from the pattern in one respect each: another library, another kind of
    // backup, an ending in capitals, a word or a sign in the number, and a number of twenty nines,
    // which is too large for 64 bits. Among them, number 1 is the one expected to go.
    for (const char* name : {"Films.before-import-1.zip", "Films.before-import-2.zip", "Films.before-import-+3.zip",
                             "Films.before-import-latest.zip", "Films.before-import-5.ZIP",
                             "Films2.before-import-1.zip", "Films.before-lighten-1.zip",
                             "Films.before-import-99999999999999999999.zip"}) {
        write_file(parent / name, "x");
    }
    auto made = import_safety_backup(catalog(), library());
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_TRUE(made->filename().string().starts_with("Films.before-import-"));
    const auto names = names_in(parent);
    EXPECT_FALSE(names.contains("Films.before-import-1.zip"));
    for (const char* kept : {"Films.before-import-2.zip", "Films.before-import-+3.zip", "Films.before-import-latest.zip", "Films.before-import-5.ZIP",
                             "Films2.before-import-1.zip", "Films.before-lighten-1.zip",
                             "Films.before-import-99999999999999999999.zip"}) {
        EXPECT_TRUE(names.contains(kept)) << kept;
    }
    // The backup just made has to survive its own tidying up.
    EXPECT_TRUE(names.contains(made->filename().string()));

    // An old backup that cannot be removed is only a warning.
    write_file(parent / "Films.before-import-0.zip", "x");
    // The fault stays in force to the end of the test but touches just the one name. Number 0 was
    // written last and is yet the oldest by its number. The removal that fails does not stop the
    // others, so number 2 still goes.
    Fault fault(FsOp::Remove, EBUSY, "before-import-0");
    auto again = import_safety_backup(catalog(), library());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(fs::exists(parent / "Films.before-import-0.zip"));
    EXPECT_FALSE(fs::exists(parent / "Films.before-import-2.zip"));
}

namespace {

// Each state a crash can leave a swap in (the swap stopped at one of its steps, some folders lost
// afterwards): what the next start makes of it.
TEST(RecoverSwap, FinishesOrRollsBackEveryStateASwapCanBeLeftIn) {
    // A row gives the step at which the swap stops, what is lost afterwards, and the state the
    // next start should reach.
    struct Case {
        const char* step;
        bool lose_staged, lose_aside;
        const char* expected; // the file the library holds afterwards; "" for no library
        SwapRecovery outcome;
    };
    // With the staged folder still there, the swap is finished from whichever step it had reached.
    // Without it the library set aside is moved back, and with both gone nothing can be put in
    // place.
    const std::vector<Case> cases{
        {"swap journal written", false, false, "new", SwapRecovery::Finished},
        {"library set aside", false, false, "new", SwapRecovery::Finished},
        {"staged library in place", false, false, "new", SwapRecovery::Finished},
        {"library set aside", true, false, "old", SwapRecovery::RolledBack},
        {"library set aside", true, true, "", SwapRecovery::Stuck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        TempDir dir;
        const auto library = dir.path() / "Films";
        const auto staged = dir.path() / "Films.restoring";
        write_file(library / "old", "old");
        write_file(staged / "new", "new");
        // A real staging folder carries this marker. It is written here because the test makes the
        // folder by hand, and it has to be gone from the library once the swap is finished.
        write_file(staged / std::string(kStagingMarker), "");
        // Throwing between two steps leaves the folders as a crash would: the exception passes
        // through replace_library and is expected here to bring no clean-up with it.
        catalog_core::backup::testing::set_step_hook([&](std::string_view step) {
            if (step == c.step) throw std::runtime_error("crash");
        });
        EXPECT_THROW((void)replace_library(library, staged, "restore"), std::runtime_error);
        // Removed before the recovery runs, as the hook refers to this row and would throw again
        // if the recovery came past the same step.
        catalog_core::backup::testing::set_step_hook(nullptr);
        // The journal is the sole record that a swap was under way, so it has to be on disk from
        // the first of these steps on.
        ASSERT_TRUE(fs::exists(swap_journal_path(library)));
        if (c.lose_staged) fs::remove_all(staged);
        if (c.lose_aside)
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.path().filename().string().starts_with("Films.before-restore-")) fs::remove_all(e.path());

        EXPECT_EQ(recover_swap(library), c.outcome);
        // Looks at the first character, so the empty string means that no library is expected.
        if (*c.expected) {
            EXPECT_TRUE(fs::exists(library / c.expected));
            EXPECT_FALSE(fs::exists(swap_journal_path(library)));
            EXPECT_FALSE(fs::exists(staged));
            EXPECT_FALSE(fs::exists(library / std::string(kStagingMarker)));
        } else {
            EXPECT_FALSE(fs::exists(library));
            EXPECT_TRUE(fs::exists(swap_journal_path(library))); // kept for a later look
        }
        // A second run changes nothing: a settled swap has no journal left and gives None, while a
        // stuck one still has its journal and gives Stuck again.
        EXPECT_EQ(recover_swap(library), *c.expected ? SwapRecovery::None : SwapRecovery::Stuck);
    }
}

TEST(StepJournal, KeepsAnyNameAndRefusesOtherFormats) {
    TempDir dir;
    const auto path = dir.path() / "j.json";
    // The fields hold what could upset a format based on lines or separators: a newline, a colon,
    // a byte that is not UTF-8 and an empty string. The explicit length of 6 covers the bytes up
    // to and including FF.
    const std::vector<std::string> fields{"Films\nnew", std::string("a\nb:c\xff", 6), ""};
    ASSERT_TRUE(write_step_journal(path, "test 1", fields));
    EXPECT_EQ(read_step_journal(path, "test 1"), fields);
    EXPECT_EQ(read_step_journal(path, "test 2"), std::nullopt);
    EXPECT_EQ(read_step_journal(dir.path() / "none.json", "test 1"), std::nullopt);
    // The field claims 5 bytes, but only "abc" and a newline follow, 4 in all. A journal cut short
    // is refused as a whole, and no shorter field is returned.
    write_file(path, "test 1\n5:abc\n");
    EXPECT_EQ(read_step_journal(path, "test 1"), std::nullopt);
}

} // namespace

// Artworks whose image the store lost, or holds only as a link: the backup holds the rest, counts
// what it holds and names each image it could not, while its manifest file stays as it was.
TEST_F(BackupTest, ImagesTheArtworksUseThatTheStoreLacksAreNamed) {
    auto saved = catalog().save_work(movie("Gamma"));
    ASSERT_TRUE(saved) << saved.error().message();
    std::vector<fs::path> originals;
    std::vector<std::string> names;
    for (const char* bytes : {"poster one", "poster two", "poster three"}) {
        const auto image = export_test::image_of(bytes, "jpg");
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::work(saved->value.id), image,
                                               ArtworkRole::Poster, std::nullopt, false));
        // The place of an original follows from the digest of its bytes, so the test can work it
        // out without asking the catalogue. The relative form with forward slashes is how the
        // backup names an image it left out.
        originals.push_back(*media::original_path(library(), image.image.sha256, "jpg"));
        names.push_back(originals.back().lexically_relative(library()).generic_string());
    }
    fs::remove(originals[0]);
    fs::remove(originals[1]);
    // The link stands exactly where the image should be. Its target does not exist, and the image
    // counts as left out just like the one removed.
    fs::create_symlink(dir_.path() / "elsewhere.jpg", originals[1]);

    const auto target = dir_.path() / "b.zip";
    auto made = create_backup(catalog(), library(), target);
    ASSERT_TRUE(made) << made.error().message();
    auto left_out = std::vector<std::string>{names[0], names[1]};
    // The names come from digests, so their order has nothing to do with the order in which the
    // posters were added. The backup reports them sorted.
    std::sort(left_out.begin(), left_out.end());
    EXPECT_EQ(made->images_left_out, left_out);
    EXPECT_EQ(made->images, 4); // the fixture's three and the one at hand
    // The key appears in the answer when there is something to name. The manifest without left-out
    // images, whose full text is pinned in the manifest tests, does not have it.
    EXPECT_NE(json::to_compact(*made).find("\"imagesLeftOut\""), std::string::npos);
    auto manifest = inspect_backup(target);
    ASSERT_TRUE(manifest) << manifest.error().message();
    // The list belongs to the answer of create_backup alone. Read back from the archive it is
    // empty, and the raw text of the manifest does not contain the key either.
    EXPECT_TRUE(manifest->images_left_out.empty());
    EXPECT_EQ(python("import sys, zipfile\nprint('imagesLeftOut' in zipfile.ZipFile(sys.argv[1]).read('manifest.json').decode())",
                     {target.string()}),
              "False\n");
}
