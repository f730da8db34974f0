#include "catalog_core/catalog/sync/folder_place.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../db/temp_dir.hpp"
#include "place_support.hpp"

namespace {

namespace fs = std::filesystem;
using catalog_core::ErrorKind;
using catalog_core::sync::FolderHooks;
using catalog_core::sync::FolderPlace;
using namespace place_support;

void touch(const fs::path& p, std::string_view text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::vector<std::string> partials_under(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().string().ends_with(".partial")) out.push_back(e.path().filename().string());
    return out;
}

TEST(FolderPlace, GetPutAndTheFoldersOnTheWay) {
    TempDir dir;
    FolderPlace place(dir.path());
    EXPECT_EQ(read(place, "format.json"), "<none>");
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "<none>"); // a missing folder on the way
    write(place, "devices/0123456789ab/head.json", "{}");
    EXPECT_TRUE(fs::is_directory(dir.path() / "devices" / "0123456789ab"));
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "{}");
    write(place, "devices/0123456789ab/head.json", "{\"seq\": 1}");
    EXPECT_EQ(read(place, "devices//0123456789ab/head.json/"), "{\"seq\": 1}");
    EXPECT_TRUE(partials_under(dir.path()).empty());
    // A folder where a file is asked for is an error of the place, not an absent file.
    auto folder = place.get("devices");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code(), "io");
    // A pipe with no writer is refused at once instead of being waited on.
    ASSERT_EQ(::mkfifo((dir.path() / "format.json").c_str(), 0644), 0);
    auto pipe = place.get("format.json");
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().code(), "io");
    EXPECT_NE(pipe.error().message().find("not a regular file"), std::string::npos) << pipe.error().message();
}

// A place whose folder went away (an unplugged disk) is missing, and no write makes it again.
TEST(FolderPlace, AWriteNeverMakesTheRootAgain) {
    TempDir outer;
    const fs::path root = outer.path() / "place";
    fs::create_directories(root);
    FolderPlace place(root);
    write(place, "devices/0123456789ab/head.json", "{}");
    fs::remove_all(root);
    const auto bytes = std::as_bytes(std::span(std::string_view("{}")));
    for (const char* key : {"format.json", "devices/0123456789ab/head.json", "images/ab/abcdef.jpg"}) {
        auto put = place.put(key, bytes);
        ASSERT_FALSE(put) << key;
        EXPECT_EQ(put.error().code(), "sync.folder_missing") << key;
        EXPECT_FALSE(fs::exists(root)) << key;
    }
}

TEST(FolderPlace, KeysMapOntoTheRootAndUnsafeOnesAreRefused) {
    TempDir outer;
    const fs::path root = outer.path() / "root";
    fs::create_directories(root);
    FolderPlace place(root);
    struct Case {
        const char* key;
        const char* path; // relative to the root; nullptr when refused
    };
    const Case cases[] = {
        {"", ""},           {"a/b", "a/b"},   {"a//b", "a/b"},  {"a/b/", "a/b"},       {"/abs", "abs"},
        {"///", ""},        {"../x", nullptr}, {"a/../../b", nullptr}, {"./x", nullptr}, {"a\\b", nullptr},
        {"a/..", nullptr},  {"a/\x01/b", nullptr}, {"a/\x7f", nullptr}, {"a/.hidden", "a/.hidden"},
    };
    for (const auto& c : cases) {
        auto p = place.path(c.key);
        if (!c.path) {
            ASSERT_FALSE(p) << c.key;
            EXPECT_EQ(p.error().code(), "sync.format") << c.key;
            EXPECT_EQ(place.get(c.key).error().code(), "sync.format") << c.key;
            EXPECT_EQ(place.put(c.key, bytes_of("x")).error().code(), "sync.format") << c.key;
            EXPECT_EQ(place.remove(c.key).error().code(), "sync.format") << c.key;
            EXPECT_EQ(place.list(c.key).error().code(), "sync.format") << c.key;
            continue;
        }
        ASSERT_TRUE(p) << c.key;
        EXPECT_EQ(*p, std::string(c.path).empty() ? root : root / c.path) << c.key;
    }
    // A key with NUL inside it is refused rather than cut short at the NUL.
    EXPECT_FALSE(place.path(std::string_view("a\0b", 3)));
    // Nothing was written outside the root.
    EXPECT_FALSE(fs::exists(outer.path() / "x"));
    EXPECT_FALSE(fs::exists(outer.path() / "b"));
}

TEST(FolderPlace, ListsSortByBytesAndHideUnfinishedWrites) {
    TempDir dir;
    FolderPlace place(dir.path());
    for (const char* name : {"b", "a.json", "a", "\xc3\xa9t\xc3\xa9", "Z", "\xe6\x97\xa5\xe6\x9c\xac", "x.json.0190a6f2-3b4c-7d5e-8f60-123456789abc.partial"})
        touch(dir.path() / "f" / name);
    fs::create_directories(dir.path() / "f" / "sub");
    // Byte order is what `LC_ALL=C sort` gives.
    std::string expected_text;
    {
        FILE* sorted = popen(("cd '" + (dir.path() / "f").string() + "' && ls -A | grep -v partial | LC_ALL=C sort").c_str(), "r");
        ASSERT_NE(sorted, nullptr);
        char buf[256];
        while (fgets(buf, sizeof buf, sorted)) expected_text += buf;
        pclose(sorted);
    }
    std::string got_text;
    for (const auto& n : names(place.list("f"))) got_text += n + "\n";
    EXPECT_EQ(got_text, expected_text);
    EXPECT_EQ(names(place.list("f")), (std::vector<std::string>{"Z", "a", "a.json", "b", "sub", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac"}));

    // A missing folder and a file list as empty; the empty key is the root.
    EXPECT_TRUE(names(place.list("missing")).empty());
    EXPECT_TRUE(names(place.list("f/a.json")).empty());
    EXPECT_EQ(names(place.list("")), std::vector<std::string>{"f"});
}

TEST(FolderPlace, ListNestedGivesTwoSegmentsAndSkipsStrayFiles) {
    TempDir dir;
    FolderPlace place(dir.path());
    for (const char* key : {"images/ab/f1.jpg", "images/ab/f2.png", "images/cd/f3.jpg", "images/readme"})
        write(place, key, "x");
    touch(dir.path() / "images/cd/f4.jpg.0190a6f2-3b4c-7d5e-8f60-123456789abc.partial");
    EXPECT_EQ(names(place.list_nested("images")), (std::vector<std::string>{"ab/f1.jpg", "ab/f2.png", "cd/f3.jpg"}));
    EXPECT_TRUE(names(place.list_nested("nothing")).empty());
}

TEST(FolderPlace, DeletePrunesOneLevelOnly) {
    TempDir dir;
    FolderPlace place(dir.path());
    write(place, "images/ab/f1.jpg", "x");
    write(place, "top.json", "x");
    write(place, "devices/0123456789ab/head.json", "x");
    write(place, "devices/0123456789ab/device.json", "x");

    EXPECT_TRUE(place.remove("images/ab/missing.jpg"));
    EXPECT_TRUE(place.remove("images/ab/f1.jpg"));
    EXPECT_FALSE(fs::exists(dir.path() / "images/ab"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "images"));
    EXPECT_TRUE(place.remove("top.json"));
    EXPECT_TRUE(fs::is_directory(dir.path()));

    // A folder goes only once it is empty, and silently stays otherwise.
    EXPECT_TRUE(place.remove("devices/0123456789ab/"));
    EXPECT_TRUE(fs::exists(dir.path() / "devices/0123456789ab/head.json"));
    EXPECT_TRUE(place.remove("devices/0123456789ab/head.json"));
    EXPECT_TRUE(place.remove("devices/0123456789ab/device.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "devices/0123456789ab"));
    EXPECT_TRUE(place.remove("devices/"));
    EXPECT_FALSE(fs::exists(dir.path() / "devices"));
    EXPECT_TRUE(place.remove(""));
    EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(FolderPlace, ExistsAnswersForFilesAndFolders) {
    TempDir dir;
    FolderPlace place(dir.path());
    write(place, "a/b.json", "x");
    EXPECT_TRUE(*place.exists("a/b.json"));
    EXPECT_TRUE(*place.exists("a"));
    EXPECT_TRUE(*place.exists(""));
    EXPECT_FALSE(*place.exists("a/c.json"));
    EXPECT_FALSE(*place.exists("a/b.json/c"));
}

// A rename denied `denials` times, with every wait the place asks for.
struct DeniedRename {
    int denials = 0;
    int error = EACCES;
    int calls = 0;
    std::vector<std::chrono::milliseconds> waits;

    FolderHooks hooks() {
        FolderHooks h = FolderHooks::system();
        h.rename = [this](const char* from, const char* to) {
            if (++calls <= denials) {
                errno = error;
                return -1;
            }
            return ::rename(from, to);
        };
        h.sleep = [this](std::chrono::milliseconds d) { waits.push_back(d); };
        return h;
    }
};

TEST(FolderPlace, ADeniedRenameIsTriedSixTimesTwoHundredMillisecondsApart) {
    struct Case {
        int denials;
        int error;
        bool stored;
        std::size_t waits;
    };
    const Case cases[] = {
        {0, EACCES, true, 0}, {5, EACCES, true, 5}, {5, EPERM, true, 5}, {5, EBUSY, true, 5},
        {6, EACCES, false, 5}, {1, EXDEV, false, 0}, // another failure ends the attempts at once
    };
    for (const auto& c : cases) {
        TempDir dir;
        DeniedRename rename{c.denials, c.error, 0, {}};
        FolderPlace place(dir.path(), rename.hooks());
        FolderPlace plain(dir.path());
        write(plain, "head.json", "old");
        auto r = place.put("head.json", bytes_of("new"));
        EXPECT_EQ(r.has_value(), c.stored) << c.denials << " " << c.error;
        EXPECT_EQ(rename.waits, std::vector<std::chrono::milliseconds>(c.waits, std::chrono::milliseconds(200)))
            << c.denials;
        EXPECT_EQ(read(place, "head.json"), c.stored ? "new" : "old");
        EXPECT_TRUE(partials_under(dir.path()).empty()) << c.denials;
        if (!c.stored) {
            EXPECT_EQ(r.error().code(), "io");
            EXPECT_EQ(r.error().path(), dir.path() / "head.json");
            ASSERT_NE(r.error().cause(), nullptr);
            EXPECT_EQ(r.error().cause()->code, c.error);
        }
    }
}

TEST(FolderPlace, AWriteFailingPartWayLeavesTheOldValueWhole) {
    TempDir dir;
    FolderPlace plain(dir.path());
    write(plain, "devices/0123456789ab/seg-0000000001.json.gz", "the old batch");
    FolderHooks hooks = FolderHooks::system();
    std::size_t written = 0;
    hooks.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (written >= 100) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min<std::size_t>(size, 64);
        written += n;
        return ::write(fd, data, n);
    };
    FolderPlace place(dir.path(), hooks);
    auto r = place.put("devices/0123456789ab/seg-0000000001.json.gz", Bytes(1000, std::byte{'y'}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "io");
    EXPECT_EQ(r.error().cause()->code, ENOSPC);
    EXPECT_EQ(read(plain, "devices/0123456789ab/seg-0000000001.json.gz"), "the old batch");
    EXPECT_EQ(names(plain.list("devices/0123456789ab")), std::vector<std::string>{"seg-0000000001.json.gz"});
    EXPECT_TRUE(partials_under(dir.path()).empty());
}

// The same on a real full file system, where the test may mount one.
TEST(FolderPlace, AFullDiskLeavesTheOldValueWhole) {
    TempDir dir;
    const fs::path mnt = dir.path() / "small";
    fs::create_directories(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    {
        FolderPlace place(mnt);
        write(place, "snapshots/a.json.gz", "the old snapshot");
        auto r = place.put("snapshots/a.json.gz", Bytes(256 * 1024, std::byte{'y'}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), "io");
        EXPECT_EQ(read(place, "snapshots/a.json.gz"), "the old snapshot");
        EXPECT_EQ(names(place.list("snapshots")), std::vector<std::string>{"a.json.gz"});
        EXPECT_TRUE(partials_under(mnt).empty());
    }
    ::umount(mnt.c_str());
}

TEST(FolderPlace, ConcurrentPutsOfOneKeyEndWithOneWholeValue) {
    TempDir dir;
    FolderPlace place(dir.path());
    std::vector<std::string> values;
    for (char c : std::string("abcd")) values.push_back(std::string(200'000, c));
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (const auto& v : values)
        threads.emplace_back([&, v] {
            for (int i = 0; i < 10; ++i)
                if (!place.put("devices/0123456789ab/head.json", bytes_of(v))) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    const std::string got = read(place, "devices/0123456789ab/head.json");
    EXPECT_NE(std::find(values.begin(), values.end(), got), values.end()) << got.size();
    EXPECT_TRUE(partials_under(dir.path()).empty());
}

} // namespace
