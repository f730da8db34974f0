/*
 * Checks the rules that decide where a library folder may be, what belongs to it and how it is
 * copied, against real files in temporary folders and against mount tables written as text. The
 * location tests pass a parsed table to each check, so network and local cases can be told apart
 * without mounting a share. Listing feeds copying: the entries found by one call are handed one by
 * one to the next. Copies kept beside a library are found and removed by name, and the startup
 * choice and recent list work on path strings alone. Tests that need a second file system use
 * /dev/shm and clean up there themselves.
 */
#include "catalog_core/db/library_folders.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
namespace loc = catalog_core::library_location;

namespace {

// Makes the missing parent folders first, as a stream does not create them. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the full size is on disk
// before the next check reads it.
void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Folds success into the text "ok" so that a case table can hold one expected string for both
// outcomes, and a mismatch prints the code that came back.
std::string code_of(const Result<void>& r) { return r ? std::string("ok") : std::string(r.error().code()); }

// A mount table that puts the given folder on a file system of the given type.
loc::MountTable mounted(const fs::path& point, std::string_view type) {
    std::string text = "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    // The lookup resolves links before it compares, so the mount point must be written in resolved
    // form too, or a temporary folder reached through a link would never match. canonical throws
    // for a missing path: create the folder before calling this.
    text += "90 22 0:50 / " + fs::canonical(point).string() + " rw,nosuid shared:40 - " + std::string(type) +
            " server:/export rw\n";
    return loc::MountTable::parse(text);
}

// One ext4 mount at the root covers every absolute path, so results with this table do not depend
// on what the test machine has mounted.
const loc::MountTable kLocalOnly = loc::MountTable::parse("22 1 0:21 / / rw - ext4 /dev/sda1 rw\n");

} // namespace

TEST(LocationComponents, SplitAtSlashKeepingCaseAndParentSteps) {
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    };
    // The root is a component of its own, which keeps "/a" and "a" apart. Empty steps and "."
    // vanish, except a "." in first place: "/home/./ann/." gives three components, "./a/b" keeps
    // all three. A byte that is not UTF-8 becomes U+FFFD, the three bytes EF BF BD, rather than
    // making the split fail.
    const Case cases[] = {
        {"/home/ann/Films/", {"/", "home", "ann", "Films"}},
        {"/home/ann/Films", {"/", "home", "ann", "Films"}},
        {"//home//ann///Films", {"/", "home", "ann", "Films"}},
        {"/home/./ann/.", {"/", "home", "ann"}},
        {"a/./b", {"a", "b"}},
        {"./a/b", {".", "a", "b"}},
        {".", {"."}},
        {"/a/../b", {"/", "a", "..", "b"}},
        {"/", {"/"}},
        {"", {}},
        {"/Élise/FILMS", {"/", "Élise", "FILMS"}},
        {"/bad\xff", {"/", "bad\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) EXPECT_EQ(path::location_components(c.path), c.expected) << c.path;

    // The comparison works on components, so doubled and trailing slashes do not count. None of
    // these folders has to exist.
    EXPECT_TRUE(loc::same_location("/srv/lib/", "/srv//lib"));
    EXPECT_FALSE(loc::same_location("/srv/Lib", "/srv/lib")); // Linux tells case apart
    // A ".." is not folded away: if x were a link, "/srv/x/.." would be the parent of its target
    // and not /srv, so the text alone cannot prove the two equal.
    EXPECT_FALSE(loc::same_location("/srv/x/../lib", "/srv/lib"));
    EXPECT_FALSE(loc::same_location("srv/lib", "/srv/lib"));
}

TEST(LibraryName, TrimmedAndCheckedCharacterByCharacter) {
    struct Case {
        std::string name;
        std::string expected; // the joined path, or the issue code
    };
    // Two of the literals are split in the middle because a hex escape takes in every hex digit
    // that follows: "\x80F" and "\x85b" would each be read as one oversized escape. Trimming comes
    // before the checks, so a tab at the end is accepted while a tab between two letters is
    // refused, and a name of nothing but white space is "required", not "invalid_format".
    const Case cases[] = {
        {"  Films  ", "/data/libraries/Films"},
        {"Films 2024", "/data/libraries/Films 2024"},
        {"\xC3\x89lise", "/data/libraries/\xC3\x89lise"},              // Élise
        {"Films\xE2\x80\xA6", "/data/libraries/Films\xE2\x80\xA6"},    // ends in an ellipsis character
        {"\xE3\x80\x80" "Films\t", "/data/libraries/Films"},           // ideographic space and tab trimmed
        {"", "required"},
        {"    ", "required"},
        {"\xC2\x85", "required"}, // NEL is white space
        {"a<b", "invalid_format"},
        {"Films.", "invalid_format"},
        {"...", "invalid_format"},
        {"a\tb", "invalid_format"},
        {"a\xC2\x85" "b", "invalid_format"}, // C1 control inside
        {"a/b", "invalid_format"},
        {"a\\b", "invalid_format"},
        {"what?", "invalid_format"},
        {"bad\xFF", "invalid_format"},
    };
    for (const auto& c : cases) {
        // The outcome picks how expected is read. A bad name that slips through still fails,
        // because its joined path cannot equal an issue code.
        auto r = loc::validate_name("/data/libraries", c.name);
        if (r) {
            EXPECT_EQ(r->string(), c.expected) << c.name;
        } else {
            ASSERT_EQ(r.error().code(), "validation") << c.name;
            // Exactly one issue is expected even where a name could break several rules, as "..."
            // might. The assertion also guards the indexing below.
            ASSERT_EQ(r.error().issues().size(), 1u);
            EXPECT_EQ(r.error().issues()[0].path, "name");
            EXPECT_EQ(issue_code_text(r.error().issues()[0].code), c.expected) << c.name;
        }
    }
}

// The order is position first (relative, root, the current library or inside it), then existence,
// then network. Cases that break two rules at once pin it: an existing folder inside the current
// library is an invalid location, and an existing folder on a share is reported as existing.
TEST(NewLocation, ChecksInOrderFirstFailureDecides) {
    TempDir t;
    const fs::path lib = t.path() / "lib";
    fs::create_directories(lib / "sub");
    write_file(t.path() / "file", "x");
    // The target is never created. A check that follows links would call this path free, so the
    // link itself has to count as something that exists.
    fs::create_symlink(t.path() / "nowhere", t.path() / "dangling");
    fs::create_directories(t.path() / "share" / "existing");
    // Only the share folder is on nfs4 here; the rest of the temporary folder falls to the ext4
    // root of the same table.
    const auto net = mounted(t.path() / "share", "nfs4");

    struct Case {
        const char* what;
        fs::path target;
        // Empty means that no library is open, which turns off the "inside the current library"
        // rule: lib/sub/new is refused with lib as the current library and accepted without one.
        std::optional<fs::path> current;
        const loc::MountTable* mounts;
        const char* code;
    };
    // Parents need not exist, as "share/a/b" and "LIB/x" show. The current library is given once
    // with a trailing slash, which must not hide that the target lies inside it.
    const Case cases[] = {
        {"relative", "lib2", std::nullopt, &kLocalOnly, "library.invalid_location"},
        {"the root", "/", std::nullopt, &kLocalOnly, "library.invalid_location"},
        {"the current library", lib, lib, &kLocalOnly, "library.invalid_location"},
        {"inside it", lib / "sub" / "new", fs::path(lib.string() + "/"), &kLocalOnly, "library.invalid_location"},
        {"inside it, before existence", lib / "sub", lib, &kLocalOnly, "library.invalid_location"},
        {"other case is another folder", t.path() / "LIB" / "x", lib, &kLocalOnly, "ok"},
        {"no current library: only existence", lib / "sub", std::nullopt, &kLocalOnly, "library.exists"},
        {"no current library, new", lib / "sub" / "new", std::nullopt, &kLocalOnly, "ok"},
        {"a sibling", t.path() / "lib2", lib, &kLocalOnly, "ok"},
        {"an existing file", t.path() / "file", std::nullopt, &kLocalOnly, "library.exists"},
        {"a dangling link", t.path() / "dangling", std::nullopt, &kLocalOnly, "library.exists"},
        {"new on a share", t.path() / "share" / "new", std::nullopt, &net, "library.network"},
        {"new deep on a share", t.path() / "share" / "a" / "b", lib, &net, "library.network"},
        {"existing on a share", t.path() / "share" / "existing", std::nullopt, &net, "library.exists"},
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(loc::check_new_location(c.target, c.current, *c.mounts)), c.code) << c.what;

    // The message names the folder that was asked for, so the whole text is compared and not just
    // the code.
    auto r = loc::check_new_location(lib, lib, kLocalOnly);
    EXPECT_EQ(r.error().message(), lib.string() + " cannot hold a library");
}

// The network check comes before existence, so a folder that is gone from a share gives
// "library.network" and not "library.missing". Only a local folder that exists is then searched
// for its catalog.db.
TEST(LibraryFolder, ChecksInOrderFirstFailureDecides) {
    TempDir t;
    const fs::path lib = t.path() / "lib";
    write_file(lib / "catalog.db", "db");
    fs::create_directories(t.path() / "empty");
    // A folder with the right name is not a catalog, so testing for existence alone would wrongly
    // accept this one.
    fs::create_directories(t.path() / "dir-db" / "catalog.db");
    write_file(t.path() / "real.db", "db");
    fs::create_directories(t.path() / "linked");
    // Here the link is followed: what matters is that the name leads to a regular file, so this
    // folder counts as a library.
    fs::create_symlink(t.path() / "real.db", t.path() / "linked" / "catalog.db");
    // The mount point is the whole temporary folder, which puts both the real library and the
    // missing one on the share.
    const auto net = mounted(t.path(), "cifs");
    // Leads to the same valid library as lib, so being relative is the only reason left to refuse
    // it.
    const fs::path relative = fs::relative(lib, fs::current_path());

    struct Case {
        const char* what;
        fs::path folder;
        const loc::MountTable* mounts;
        const char* code;
    };
    const Case cases[] = {
        {"a library", lib, &kLocalOnly, "ok"},
        {"a library on a share", lib, &net, "library.network"},
        {"missing on a share", t.path() / "gone", &net, "library.network"},
        {"missing", t.path() / "gone", &kLocalOnly, "library.missing"},
        {"no catalog.db", t.path() / "empty", &kLocalOnly, "library.not_a_library"},
        {"catalog.db is a folder", t.path() / "dir-db", &kLocalOnly, "library.not_a_library"},
        {"catalog.db through a link", t.path() / "linked", &kLocalOnly, "ok"},
        {"the root without catalog.db", "/", &kLocalOnly, "library.not_a_library"},
        {"a relative path to a library", relative, &kLocalOnly, "library.invalid_location"},
    };
    for (const auto& c : cases) EXPECT_EQ(code_of(loc::check_library_folder(c.folder, *c.mounts)), c.code) << c.what;

    EXPECT_TRUE(loc::has_catalog(lib));
    EXPECT_FALSE(loc::has_catalog(t.path() / "dir-db"));
    EXPECT_FALSE(loc::has_catalog(t.path() / "gone"));
    EXPECT_EQ(loc::check_library_folder(t.path() / "gone", kLocalOnly).error().message(),
              "library folder " + (t.path() / "gone").string() + " not found");
}

TEST(NetworkLocation, MountTableFromMountinfo) {
    // The number of optional fields before the lone dash varies (two, one or none here), so the
    // type must be found as the first word after the dash and not at a fixed position. A space in
    // a mount point is written as the octal escape \040 and has to be decoded before paths are
    // compared.
    const auto table = loc::MountTable::parse(
        "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:30 / /mnt/nas rw,relatime shared:9 master:2 - nfs4 nas:/films rw,vers=4.2\n"
        "31 22 0:31 / /mnt/nas2 rw - ext4 /dev/sdb1 rw\n"
        "32 22 0:32 / /media/My\\040Films rw - cifs //box/films rw\n"
        "33 22 0:33 / /mnt/stack rw - nfs old:/x rw\n"
        "34 22 0:34 / /mnt/stack rw - xfs /dev/sdc1 rw\n"
        "garbage line\n"
        "35 22 0:35 / /mnt/odd rw no-dash-here ext4\n");
    struct Case {
        const char* path;
        const char* type;
    };
    // The deepest mount that matches by whole components wins. "/mnt/nasx" starts with the text
    // "/mnt/nas" but is another folder, so it falls back to the ext4 root. "/mnt/odd" does so too,
    // because its line has no dash and was dropped.
    const Case cases[] = {
        {"/mnt/nas", "nfs4"},       {"/mnt/nas/a/b", "nfs4"},   {"/mnt/nas2/a", "ext4"},
        {"/mnt/nasx", "ext4"},      {"/media/My Films/x", "cifs"}, {"/mnt/stack/y", "xfs"}, // the later mount hides the first
        {"/mnt/odd", "ext4"},
    };
    for (const auto& c : cases) {
        const auto* m = table.mount_of(c.path);
        // The lookup gives null when no mount covers the path, so this must stop the test before
        // the type is read.
        ASSERT_NE(m, nullptr) << c.path;
        EXPECT_EQ(m->type, c.type) << c.path;
    }
    // Eight lines go in and six are kept: the garbage line and the one without a dash are skipped,
    // without making the others fail. A hidden mount still counts.
    EXPECT_EQ(table.mounts().size(), 6u);
    EXPECT_EQ(loc::MountTable::parse("").mount_of("/x"), nullptr);

    struct TypeCase {
        const char* type;
        bool network;
    };
    // The prefix "fuse." settles nothing, since sshfs is remote and mergerfs is not; the part
    // after the dot has to be known. Plain "fuse" and unlisted subtypes such as "fuse.portal"
    // count as local.
    const TypeCase types[] = {
        {"nfs", true},          {"nfs4", true},         {"cifs", true},           {"smb3", true},
        {"fuse.sshfs", true},   {"fuse.rclone", true},  {"fuse.s3fs", true},      {"ceph", true},
        {"ext4", false},        {"tmpfs", false},       {"fuse", false},          {"fuse.portal", false},
        {"overlay", false},     {"fuse.mergerfs", false}, {"fuseblk", false},     {"btrfs", false},
    };
    for (const auto& c : types) EXPECT_EQ(loc::is_network_fs_type(c.type), c.network) << c.type;
}

TEST(NetworkLocation, NearestExistingAncestorResolvedThroughLinks) {
    TempDir t;
    const fs::path share = t.path() / "share";
    fs::create_directories(share / "inside");
    fs::create_directories(t.path() / "local");
    // The link lies on the local side and points into the share, so only a resolved path shows
    // that a new folder below it would end up on the network.
    fs::create_symlink(share, t.path() / "local" / "to-share");
    const auto sshfs = mounted(share, "fuse.sshfs");

    EXPECT_TRUE(loc::is_network_path(share, sshfs));
    EXPECT_TRUE(loc::is_network_path(share / "inside", sshfs));
    EXPECT_TRUE(loc::is_network_path(share / "not" / "yet", sshfs));                  // nearest ancestor
    EXPECT_TRUE(loc::is_network_path(t.path() / "local" / "to-share" / "new", sshfs)); // through a link
    EXPECT_FALSE(loc::is_network_path(t.path() / "local" / "new", sshfs));
    EXPECT_FALSE(loc::is_network_path(share, kLocalOnly));
    // Assumes that the temporary folder of the machine running the tests is not itself on a
    // network mount.
    EXPECT_FALSE(loc::is_network_path(share)); // this machine's own table: a local folder
    // No step of this path exists, so there is no folder to look up, and the answer is false
    // rather than an error.
    EXPECT_FALSE(loc::is_network_path("no/such/relative/folder", sshfs));

    // gvfs keeps every remote location it mounted as a folder of one FUSE mount.
    fs::create_directories(t.path() / "gvfs" / "smb-share:server=box,share=films");
    fs::create_directories(t.path() / "gvfs" / "mtp:host=phone");
    // Both folders lie under the same mount and so have the same type. The type alone cannot tell
    // them apart; the name of the folder just below the mount must: "smb-share:" is remote, "mtp:"
    // is a device.
    const auto gvfs = mounted(t.path() / "gvfs", "fuse.gvfsd-fuse");
    EXPECT_TRUE(loc::is_network_path(t.path() / "gvfs" / "smb-share:server=box,share=films" / "lib", gvfs));
    EXPECT_FALSE(loc::is_network_path(t.path() / "gvfs" / "mtp:host=phone" / "lib", gvfs));
}

TEST(CrossDevice, OnlyExdevMeansAnotherFileSystem) {
    struct Case {
        std::error_code ec;
        bool cross;
    };
    // The same condition can arrive in the generic or the system category, so comparing against a
    // code of one category would miss the other. The number next to EXDEV on Linux and an empty
    // code guard against a match that is too wide.
    const Case cases[] = {
        {std::error_code(EXDEV, std::generic_category()), true},
        {std::error_code(EXDEV, std::system_category()), true},
        {std::make_error_code(std::errc::cross_device_link), true},
        {std::error_code(EACCES, std::system_category()), false},
        {std::error_code(17, std::system_category()), false}, // EEXIST on Linux
        {std::error_code(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(loc::is_cross_device(c.ec), c.cross) << c.ec.message();

    // A real rename between the temporary folder and /dev/shm, when they are different file systems.
    TempDir t;
    write_file(t.path() / "a", "abc");
    struct stat here{}, shm{};
    // Two paths are on different file systems when their device numbers differ. Skipping leaves
    // the test here, after the table above has already been checked.
    if (::stat(t.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    // /dev/shm is shared by the whole machine, so the process id keeps parallel runs from using
    // the same name.
    const fs::path other = fs::path("/dev/shm") / ("rvh-xdev-" + std::to_string(::getpid()));
    std::error_code ec;
    // The overload with an error code is needed, as the other one throws and the code would not
    // reach the check below. The remove after it covers a rename that did succeed; a missing file
    // is no error for it.
    fs::rename(t.path() / "a", other, ec);
    fs::remove(other);
    EXPECT_TRUE(loc::is_cross_device(ec)) << ec.message();
}

TEST(LibraryFiles, ListingSkipsHiddenTemporaryAndCacheBackups) {
    TempDir t;
    const fs::path lib = t.path() / "lib";
    write_file(lib / "catalog.db", "12345");
    write_file(lib / "config.json", "{}");
    write_file(lib / "images" / "ab" / "abcd.jpg", "jpegjpeg");
    write_file(lib / "images" / "backup-1.jpg", "b");      // only "cache" is special
    write_file(lib / "images" / ".partial", "p");            // hidden at any depth
    write_file(lib / "images" / "ab" / "x.json.tmp", "t");   // temporary at any depth
    write_file(lib / "cache" / "thumbs" / "ab" / "t_320.jpg", "thumb");
    // Left out because it is a backup directly in "cache". The next one, a level deeper, is an
    // ordinary file and stays in the list.
    write_file(lib / "cache" / "backup-1.db", "bak");
    write_file(lib / "cache" / "thumbs" / "backup-2.db", "kept");
    write_file(lib / ".sync" / "state", "s");
    write_file(lib / "catalog.db.tmp", "t");
    fs::create_symlink("images", lib / "images-link"); // a link to a folder is not expanded
    // A pipe is neither a file, a link nor a folder and must not be listed: opening one to copy it
    // would wait for a writer.
    ASSERT_EQ(::mkfifo((lib / "pipe").c_str(), 0600), 0);

    std::vector<loc::LibraryFile> files;
    // An empty second argument lists the whole library. Paths in the result are relative to the
    // library root.
    ASSERT_TRUE(loc::list_library_files(lib, {}, files));
    std::vector<loc::LibraryFile> sorted = files;
    // Directory order is not defined, so the exact comparison needs a sorted copy. The original
    // order is kept for the grouping check further down.
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.relative < b.relative; });
    // The size of a link is the length of its target text: "images" gives 6, whatever the folder
    // holds.
    const std::vector<loc::LibraryFile> expected = {
        {"cache/thumbs/ab/t_320.jpg", 5, false}, {"cache/thumbs/backup-2.db", 4, false},
        {"catalog.db", 5, false},                {"config.json", 2, false},
        {"images/ab/abcd.jpg", 8, false},        {"images/backup-1.jpg", 1, false},
        {"images-link", 6, true},
    };
    EXPECT_EQ(sorted, expected);

    // Folders are expanded where they are met: the entries of one folder stay together.
    const auto first_image = std::find_if(files.begin(), files.end(), [](auto& f) { return f.relative.string().starts_with("images/"); });
    ASSERT_NE(first_image, files.end());
    // Just two listed entries lie below "images/", so the one after the first must be the second.
    // Putting subfolders off until the end of the walk could let entries of the top folder fall
    // between them.
    EXPECT_TRUE(std::next(first_image)->relative.string().starts_with("images/"));

    std::vector<loc::LibraryFile> none;
    auto missing = loc::list_library_files(lib, "nothing-here", none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "io");
    EXPECT_EQ(missing.error().path(), lib / "nothing-here");
}

TEST(LibraryFiles, CopiedAcrossFileSystemsWithLinksKeptAsLinks) {
    TempDir from;
    write_file(from.path() / "catalog.db", "12345");
    write_file(from.path() / "images" / "ab" / "abcd.jpg", std::string(200000, 'x'));
    // The target is relative and must be copied as it stands. In the copy it then leads to the
    // copied catalog.db and not back to the source.
    fs::create_symlink("../catalog.db", from.path() / "images" / "db-link");
    std::vector<loc::LibraryFile> files;
    ASSERT_TRUE(loc::list_library_files(from.path(), {}, files));
    ASSERT_EQ(files.size(), 3u);

    // /dev/shm is another file system than the temporary folder on most machines; either way the
    // copy must keep sizes and links.
    const fs::path to = fs::path("/dev/shm").string() + "/rvh-copy-" + std::to_string(::getpid());
    // The destination lies outside the temporary folder, so nothing else removes it. A destructor
    // also runs when an assertion leaves the test early.
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{to};
    for (const auto& f : files) {
        // Nothing here creates the destination or its subfolders, so the copy has to make them for
        // each entry.
        auto copied = loc::copy_library_file(from.path(), to, f);
        ASSERT_TRUE(copied) << copied.error().message();
        // The result is the number of bytes copied and must agree with the listing, also for the
        // link, whose size is the 13 characters of "../catalog.db".
        EXPECT_EQ(*copied, f.size) << f.relative;
    }
    EXPECT_EQ(fs::file_size(to / "images" / "ab" / "abcd.jpg"), 200000u);
    ASSERT_TRUE(fs::is_symlink(to / "images" / "db-link"));
    EXPECT_EQ(fs::read_symlink(to / "images" / "db-link"), "../catalog.db");

    // Never over a file already there.
    auto again = loc::copy_library_file(from.path(), to, files.front());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), "io");
}

TEST(CopiesSetAside, ListedBesideTheLibraryAndRemovedWithoutFollowingLinks) {
    TempDir t;
    const fs::path lib = t.path() / "Film";
    write_file(lib / "catalog.db", "db");
    write_file(lib / "catalog.before-v40.db", "migration copy"); // not a copy set aside
    write_file(t.path() / "Film.before-import-17.zip", "zip");
    write_file(t.path() / "Film.before-restore-16" / "catalog.db", "12345");
    write_file(t.path() / "Film.before-restore-16" / "images" / "a.jpg", "123");
    write_file(t.path() / "Film.before-import", "i");
    write_file(t.path() / "Film.before-lighten-x.zip", "l");
    // All trailing ".zip" parts are dropped and a plus sign is allowed, so "+5.zip.zip" still
    // dates the copy at 5.
    write_file(t.path() / "Film.before-lighten-+5.zip.zip", "l");
    // "sync" is not one of the kinds looked for, and "Film2" below belongs to another library
    // although its name begins with the same letters. Both must survive the removal.
    write_file(t.path() / "Film.before-sync-17.zip", "s");
    write_file(t.path() / "Film2.before-import-17.zip", "2");
    write_file(t.path() / "elsewhere" / "precious", "keep me");
    fs::create_symlink(t.path() / "elsewhere", t.path() / "Film.before-restore-99");

    // The trailing slash matters: the file name of such a path is empty, so it must be stripped
    // before neighbours can be matched against "Film".
    const auto copies = loc::old_copies(fs::path(lib.string() + "/"));
    struct Seen {
        std::string name;
        loc::CopyKind kind;
        std::optional<std::int64_t> made_at;
        std::uint64_t bytes;
    };
    std::vector<Seen> seen;
    for (const auto& c : copies) seen.push_back({c.name, c.kind, c.made_at, c.bytes});
    // Dates come from the number in the name and are compared as numbers: 5, 16, 17, 99.
    ASSERT_EQ(seen.size(), 6u);
    // Undated first (in listing order, so compare as a set), then oldest first.
    std::vector<std::string> undated = {seen[0].name, seen[1].name};
    std::sort(undated.begin(), undated.end());
    EXPECT_EQ(undated, (std::vector<std::string>{"Film.before-import", "Film.before-lighten-x.zip"}));
    EXPECT_FALSE(seen[0].made_at);
    EXPECT_EQ(seen[2].name, "Film.before-lighten-+5.zip.zip");
    EXPECT_EQ(seen[2].made_at, 5);
    EXPECT_EQ(seen[3].name, "Film.before-restore-16");
    EXPECT_EQ(seen[3].kind, loc::CopyKind::Restore);
    // The size of a folder is the sum of the files at any depth: 5 bytes of catalog.db and 3 of
    // images/a.jpg.
    EXPECT_EQ(seen[3].bytes, 8u);
    EXPECT_EQ(seen[4].name, "Film.before-import-17.zip");
    EXPECT_EQ(seen[4].bytes, 3u);
    EXPECT_EQ(seen[5].name, "Film.before-restore-99");
    EXPECT_EQ(seen[5].bytes, 0u); // a link is not followed

    // Zero comes back although six entries are gone, so the result is not the number removed.
    EXPECT_EQ(loc::remove_set_aside_copies(lib), 0u);
    EXPECT_TRUE(loc::old_copies(lib).empty());
    // The link itself was deleted, but what it pointed to is still there.
    EXPECT_TRUE(fs::exists(t.path() / "elsewhere" / "precious"));
    EXPECT_TRUE(fs::exists(t.path() / "Film.before-sync-17.zip"));
    EXPECT_TRUE(fs::exists(t.path() / "Film2.before-import-17.zip"));
    EXPECT_TRUE(fs::exists(lib / "catalog.before-v40.db"));
    // The root has no name of its own, so no neighbour can be a copy of it.
    EXPECT_TRUE(loc::old_copies("/").empty());
}

TEST(StartupLibrary, ExplicitThenNewestRecentThenDefault) {
    const fs::path def = "/home/ann/.local/share/Reelhaven/library";
    struct Case {
        const char* what;
        std::optional<fs::path> explicit_folder;
        std::vector<std::string> recent;
        loc::StartupChoice expected;
    };
    // The flag is false only where the folder comes from the recent list and is not the default. A
    // default written with a trailing slash is still recognised, and only the first recent entry
    // is considered.
    const Case cases[] = {
        {"explicit", fs::path("/srv/lib"), {"/other"}, {"/srv/lib", true}},
        {"newest recent", std::nullopt, {"/other", "/more"}, {"/other", false}},
        {"recent is the default", std::nullopt, {def.string() + "/", "/other"}, {def, true}},
        {"nothing recent", std::nullopt, {}, {def, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(loc::choose_startup_library(c.explicit_folder, c.recent, def), c.expected) << c.what;
}

TEST(RecentLibraries, RememberPutsFirstAndCapsAtTenForgetRemovesEveryAlias) {
    std::vector<std::string> libs = {"/srv/Lib", "/srv/old"};
    // The same folder in another spelling replaces the old entry instead of adding a second one,
    // and the newest spelling is kept.
    loc::remember_library(libs, "/srv/Lib/");
    EXPECT_EQ(libs, (std::vector<std::string>{"/srv/Lib/", "/srv/old"}));
    loc::forget_library(libs, "/srv/LIB"); // another folder on Linux
    EXPECT_EQ(libs.size(), 2u);
    loc::forget_library(libs, "//srv/Lib");
    EXPECT_EQ(libs, (std::vector<std::string>{"/srv/old"}));

    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back("/lib/" + std::to_string(i));
    auto forgotten = twelve;
    loc::forget_library(forgotten, "/lib/3");
    EXPECT_EQ(forgotten.size(), 11u); // forgetting alone does not cut
    // The new entry takes the first place, and /lib/0 to /lib/8 fill the other nine; /lib/9 to
    // /lib/11 are cut off.
    loc::remember_library(twelve, "/lib/new");
    ASSERT_EQ(twelve.size(), 10u);
    EXPECT_EQ(twelve.front(), "/lib/new");
    EXPECT_EQ(twelve.back(), "/lib/8");

    // Holds ten entries, so the list is already full when one that it contains is remembered
    // again. The entry moves to the front and nothing is pushed out.
    std::vector<std::string> eleven(10, "");
    for (int i = 0; i < 10; ++i) eleven[i] = "/l/" + std::to_string(i);
    loc::remember_library(eleven, "/l/5");
    EXPECT_EQ(eleven.size(), 10u);
    EXPECT_EQ(eleven.front(), "/l/5");
    EXPECT_EQ(std::count(eleven.begin(), eleven.end(), "/l/5"), 1);
}
