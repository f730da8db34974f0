/*
 * Checks a sync place from its text form to its use: reading and writing JSON, cleaning addresses,
 * deriving a label and a credential key, stepping one folder down, then opening or inspecting. The
 * text tests run small tables over the four kinds of place, comparing whole values with ==, so a
 * field lost on the way shows up. The disk tests use folder places only, so no network or account
 * is needed. Each disk test makes its own temporary folders, and inside a test the order of writes
 * matters, since later checks look at files that earlier steps left there.
 */
#include "catalog_core/catalog/sync/sync_place.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "../db/temp_dir.hpp"
#include "catalog_core/catalog/sync/folder_place.hpp"
#include "place_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = catalog_core::json;
namespace sync_files = catalog_core::sync_files;
using catalog_core::sync::FolderPlace;
using catalog_core::sync::PlaceInfo;
using catalog_core::sync::SyncPlace;
using namespace place_support;

using Folder = SyncPlace::Folder;
using WebDav = SyncPlace::WebDav;
using S3 = SyncPlace::S3;
using Drive = SyncPlace::GoogleDrive;

// Region and path style are fixed, so rows built with this helper differ only in the four strings.
// Given and expected places both come from it, which means a change to the fixed region or flag
// would show as a mismatch.
SyncPlace s3(std::string endpoint, std::string bucket, std::string prefix, std::string key = "AK") {
    return SyncPlace{S3{std::move(endpoint), "eu-west-1", std::move(bucket), std::move(prefix), std::move(key), true}};
}

// An object may list its members in any order and may carry unknown ones such as label. An array
// is positional, with the kind first and the fields in the order in which they are written out.
TEST(SyncPlace, ReadsBothFormsWithTheReadersTexts) {
    // A row without a place is a refusal, and only then is the error text looked at.
    struct Case {
        std::string input;
        std::optional<SyncPlace> place;
        std::string error;
    };
    const SyncPlace folder{Folder{"/home/me/Sync"}};
    const SyncPlace dav{WebDav{"https://dav.example.org/lib", "me"}};
    const SyncPlace bucket{S3{"https://s3.example.org", "auto", "films", "", "AK", false}};
    const SyncPlace drive{Drive{"me@example.org"}};
    // The lengths in the array refusals leave out the kind: ["folder"] is reported as length 0 and
    // ["folder","a","b"] as length 2, although they hold one and three elements. An empty array
    // has no kind to take off, so it fails on the missing kind instead.
    const Case cases[] = {
        {R"({"kind":"folder","path":"/home/me/Sync"})", folder, ""},
        {R"({"path":"/home/me/Sync","kind":"folder"})", folder, ""},
        {R"({"path":"/home/me/Sync","label":"x","kind":"folder"})", folder, ""},
        {R"({"kind":"webdav","user":"me","url":"https://dav.example.org/lib"})", dav, ""},
        {R"({"kind":"s3","endpoint":"https://s3.example.org","region":"auto","bucket":"films","prefix":"","accessKey":"AK","pathStyle":false})", bucket, ""},
        {R"({"kind":"gdrive","account":"me@example.org"})", drive, ""},
        {R"(["folder","/home/me/Sync"])", folder, ""},
        {R"(["webdav","https://dav.example.org/lib","me"])", dav, ""},
        {R"(["s3","https://s3.example.org","auto","films","","AK",false])", bucket, ""},
        {R"(["gdrive","me@example.org"])", drive, ""},
        {R"({"kind":"folder","path":""})", SyncPlace{Folder{""}}, ""},
        // Refusals.
        {R"({"kind":"GoogleDrive","account":"a"})", std::nullopt,
         "unknown variant `GoogleDrive`, expected one of `folder`, `webdav`, `s3`, `gdrive`"},
        {R"({"path":"/x"})", std::nullopt, "missing field `kind`"},
        {R"({"kind":"folder"})", std::nullopt, "missing field `path`"},
        {R"({"kind":"folder","kind":"folder","path":"/x"})", std::nullopt, "duplicate field `kind`"},
        {R"({"kind":"folder","path":"/x","path":"/y"})", std::nullopt, "duplicate field `path`"},
        {R"({"kind":"folder","path":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
        {R"({"kind":"s3","endpoint":"e","region":"r","bucket":"b","prefix":"p","accessKey":"k"})", std::nullopt,
         "missing field `pathStyle`"},
        {R"({"kind":"s3","endpoint":"e","region":"r","bucket":"b","prefix":"p","accessKey":"k","pathStyle":"yes"})",
         std::nullopt, "invalid type: string \"yes\", expected a boolean"},
        {R"({"kind":5,"path":"/x"})", std::nullopt, "invalid type: integer `5`, expected variant identifier"},
        {R"("folder")", std::nullopt, "invalid type: string \"folder\", expected internally tagged enum SyncPlace"},
        {R"(null)", std::nullopt, "invalid type: null, expected internally tagged enum SyncPlace"},
        {R"([])", std::nullopt, "missing field `kind`"},
        {R"(["folder"])", std::nullopt, "invalid length 0, expected struct variant SyncPlace::Folder with 1 element"},
        {R"(["folder","a","b"])", std::nullopt, "invalid length 2, expected struct variant SyncPlace::Folder with 1 element"},
        {R"(["webdav","u"])", std::nullopt, "invalid length 1, expected struct variant SyncPlace::WebDav with 2 elements"},
        {R"(["s3","e"])", std::nullopt, "invalid length 1, expected struct variant SyncPlace::S3 with 6 elements"},
        {R"(["gdrive"])", std::nullopt, "invalid length 0, expected struct variant SyncPlace::GoogleDrive with 1 element"},
    };
    for (const auto& c : cases) {
        // The text reader sees repeated members; a command argument arrives parsed.
        auto from_text = json::read_text<SyncPlace>(c.input, json::ReadMode::Argument);
        if (c.place) {
            // ASSERT leaves the test before the result is dereferenced below. The streamed text is
            // evaluated only on failure, so error() is not called on a result that holds a place.
            ASSERT_TRUE(from_text) << c.input << ": " << from_text.error().message;
            EXPECT_EQ(*from_text, *c.place) << c.input;
            auto parsed = json::parse_and_read<SyncPlace>(c.input);
            ASSERT_TRUE(parsed) << c.input << ": " << parsed.error().message;
            EXPECT_EQ(*parsed, *c.place) << c.input;
        } else {
            ASSERT_FALSE(from_text) << c.input;
            // Only the start of the message is compared, so the reader may add more after it, but
            // the wording given in the table has to match exactly.
            EXPECT_TRUE(from_text.error().message.starts_with(c.error)) << c.input << ": " << from_text.error().message;
        }
    }
}

// Stored text depends on this order, and the comparison is on the exact string: a moved field or
// an added space fails, even though the reader would accept both.
TEST(SyncPlace, WritesKindFirstThenTheFieldsInTableOrder) {
    struct Case {
        SyncPlace place;
        const char* text;
    };
    const Case cases[] = {
        {SyncPlace{Folder{"/a \"b\""}}, R"({"kind":"folder","path":"/a \"b\""})"},
        {SyncPlace{WebDav{"https://d/x", "me"}}, R"({"kind":"webdav","url":"https://d/x","user":"me"})"},
        {s3("https://e", "b", "p"),
         R"({"kind":"s3","endpoint":"https://e","region":"eu-west-1","bucket":"b","prefix":"p","accessKey":"AK","pathStyle":true})"},
        {SyncPlace{Drive{"me@example.org"}}, R"({"kind":"gdrive","account":"me@example.org"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyncPlace::serialize(c.place), c.text);
        // Reading the text back must give the same place, including the escaped quotes in the
        // folder path.
        EXPECT_EQ(SyncPlace::from_stored(c.text), c.place) << c.text;
    }
}

// Reading stored text has no failure result here: whatever does not parse completely as a place is
// kept, character for character, as the path of a folder. The empty string therefore becomes a
// folder with an empty path.
TEST(SyncPlace, StoredTextThatIsNoPlaceIsAFolderPath) {
    const std::string texts[] = {
        "/home/me/Sync",
        R"({"kind":"webdav","url":"https://d"})", // a field missing
        R"({"kind":"folder","path":"/x"} trailing)",
        "",
    };
    for (const auto& t : texts) EXPECT_EQ(SyncPlace::from_stored(t), SyncPlace{Folder{t}}) << t;
    // White space around a complete object is still JSON and is skipped, unlike the trailing word
    // in the table above, which turns the whole text into a path.
    EXPECT_EQ(SyncPlace::from_stored("  {\"kind\":\"folder\",\"path\":\"/x\"}\n"), SyncPlace{Folder{"/x"}});
}

// Cleaning trims white space, including the ideographic space U+3000, and drops trailing slashes
// from addresses. An S3 prefix loses its slashes at both ends, so " /photos/lib/ " becomes
// "photos/lib" and "/" becomes empty.
TEST(SyncPlace, CleaningLabelsAndCredentialEntries) {
    struct Case {
        SyncPlace given;
        SyncPlace cleaned;
        std::string label; // of the cleaned place
        // Empty for a folder, which has no credential entry.
        std::optional<std::string> secret;
    };
    // In the S3 rows the label shows the endpoint without its scheme, while the credential key
    // keeps it. An empty prefix adds no slash after the bucket: "films (s3.example.org)" and a key
    // ending in "/films".
    const Case cases[] = {
        {SyncPlace{Folder{"\u3000 /home/me/Sync \n"}}, SyncPlace{Folder{"/home/me/Sync"}}, "/home/me/Sync", std::nullopt},
        {SyncPlace{WebDav{" https://dav.example.org/lib// ", " me "}}, SyncPlace{WebDav{"https://dav.example.org/lib", "me"}},
         "https://dav.example.org/lib", "sync-webdav:me@https://dav.example.org/lib"},
        {s3(" https://s3.example.org/ ", " films ", " /photos/lib/ ", " AK "), s3("https://s3.example.org", "films", "photos/lib"),
         "films/photos/lib (s3.example.org)", "sync-s3:AK@https://s3.example.org/films/photos/lib"},
        {s3("https://s3.example.org", "films", "/"), s3("https://s3.example.org", "films", ""), "films (s3.example.org)",
         "sync-s3:AK@https://s3.example.org/films"},
        {s3("s3.example.org//", "films", ""), s3("s3.example.org", "films", ""), "films (s3.example.org)",
         "sync-s3:AK@s3.example.org/films"},
        {SyncPlace{Drive{" me@example.org\t"}}, SyncPlace{Drive{"me@example.org"}}, "me@example.org", "sync-gdrive:me@example.org"},
    };
    for (const auto& c : cases) {
        // Label and key are taken from the cleaned place, so an address typed with stray spaces or
        // slashes leads to the same credential entry as the tidy one.
        const SyncPlace cleaned = SyncPlace::normalized(c.given);
        EXPECT_EQ(cleaned, c.cleaned) << SyncPlace::serialize(c.given);
        EXPECT_EQ(SyncPlace::label(cleaned), c.label);
        EXPECT_EQ(SyncPlace::secret_key(cleaned), c.secret);
    }
    // The label takes the host out of an endpoint that was never cleaned, too.
    EXPECT_EQ(SyncPlace::label(s3("https://s3.example.org/", "films", "/a/")), "films/a (s3.example.org)");
    // Two libraries in one bucket keep separate secrets.
    EXPECT_NE(SyncPlace::secret_key(s3("https://e", "b", "one")), SyncPlace::secret_key(s3("https://e", "b", "two")));
}

TEST(SyncPlace, OneFolderDown) {
    EXPECT_EQ(SyncPlace::child(SyncPlace{Folder{"/home/me"}}, "Reelhaven"), SyncPlace{Folder{"/home/me/Reelhaven"}});
    // Both trailing slashes go before the name is joined, giving one separator. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(SyncPlace::child(SyncPlace{WebDav{"https://d/lib//", "me"}}, "Reelhaven"),
              (SyncPlace{WebDav{"https://d/lib/Reelhaven", "me"}}));
    EXPECT_EQ(SyncPlace::child(s3("e", "b", "/a/"), "Reelhaven"), s3("e", "b", "a/Reelhaven"));
    // A prefix that is only a slash counts as empty, so the result has no leading slash. With
    // "/a/" the outer slashes go and the name follows as "a/Reelhaven".
    EXPECT_EQ(SyncPlace::child(s3("e", "b", "/"), "Reelhaven"), s3("e", "b", "Reelhaven"));
    // A Drive place holds an account and no path, so it comes back unchanged.
    EXPECT_EQ(SyncPlace::child(SyncPlace{Drive{"a"}}, "Reelhaven"), SyncPlace{Drive{"a"}});
}

TEST(SyncPlace, OpensAFolderThatExists) {
    TempDir dir;
    auto store = SyncPlace::open(SyncPlace{Folder{dir.path().string()}}, std::nullopt);
    ASSERT_TRUE(store) << store.error().message();
    // This file also serves the last check of the test, which tries to open it as if it were a
    // folder.
    write(**store, "format.json", "{}");
    EXPECT_TRUE(fs::exists(dir.path() / "format.json"));

    // Opening needs the folder to exist and reports its path in the error; inspecting the same
    // kind of place treats it as empty instead.
    auto missing = SyncPlace::open(SyncPlace{Folder{(dir.path() / "gone").string()}}, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "sync.folder_missing");
    EXPECT_EQ(missing.error().path(), dir.path() / "gone");
    auto file = SyncPlace::open(SyncPlace{Folder{(dir.path() / "format.json").string()}}, std::nullopt);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code(), "sync.not_a_folder");
}

// A file where the folder or one of its parents should be is named; a folder yet to be made is
// not a fault, whatever lies above it.
TEST(SyncPlace, AFileOnTheWayToTheFolderIsNamed) {
    TempDir dir;
    std::ofstream(dir.path() / "notes.txt") << "x";
    fs::create_directories(dir.path() / "shared");
    // A plain file takes the name that inspection goes down to, which sets up the final check of
    // this test.
    std::ofstream(dir.path() / "shared" / "Reelhaven") << "x";
    std::ofstream(dir.path() / "shared" / "other.txt") << "x";
    struct Case {
        fs::path folder;
        std::optional<fs::path> file; // the entry named, when the place is refused
    };
    // The entry named is the one that blocks the way, not the folder asked for:
    // notes.txt/sub/deeper is refused with notes.txt. With new/deeper nothing on the way is a
    // file, so it passes.
    const Case cases[] = {
        {dir.path(), std::nullopt},
        {dir.path() / "new" / "deeper", std::nullopt},
        {dir.path() / "notes.txt", dir.path() / "notes.txt"},
        {dir.path() / "notes.txt" / "sub" / "deeper", dir.path() / "notes.txt"},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) {
        const SyncPlace place{Folder{c.folder.string()}};
        const auto checked = SyncPlace::check_address(place);
        const auto inspected = SyncPlace::inspect(place, std::nullopt);
        // For accepted rows only the address check is asserted. What inspection finds is left
        // open, as the contents of "/" differ between machines.
        if (!c.file) {
            EXPECT_TRUE(checked) << c.folder << ": " << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked) << c.folder;
        ASSERT_FALSE(inspected) << c.folder;
        // Both calls must give the same code, path and message. The list holds pointers into the
        // two results, which outlive the loop.
        for (const auto* result : {&checked.error(), &inspected.error()}) {
            EXPECT_EQ(result->code(), "sync.not_a_folder") << c.folder;
            EXPECT_EQ(result->path(), *c.file) << c.folder;
            EXPECT_EQ(result->message(), c.file->string() + " is a file, not a folder");
        }
    }
    // A folder holding other things is looked at one folder down: there a file is named too.
    const auto down = SyncPlace::inspect(SyncPlace{Folder{(dir.path() / "shared").string()}}, std::nullopt);
    // The address check looks at the path as given, so this file comes to light only once
    // inspection has gone down a level.
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().code(), "sync.not_a_folder");
    EXPECT_EQ(down.error().path(), dir.path() / "shared" / "Reelhaven");
}

TEST(SyncPlace, InspectingAFolderDescendsIntoTheProductFolder) {
    const sync_files::FormatFile format{2, "0190a6f2-3b4c-7d5e-8f60-123456789abc", 1000, std::nullopt};
    // The name, system, version and final 5 come back in the peer entry expected below; the 43 has
    // no counterpart there.
    const sync_files::DeviceFile device{"Laptop", "linux", "0.9.0-beta.19", 43, 5};

    TempDir empty;
    // The padding spaces show that inspection cleans the place first: the result holds the bare
    // path. An empty folder is used as it is, with no step down.
    auto info = SyncPlace::inspect(SyncPlace{Folder{" " + empty.path().string() + " "}}, std::nullopt);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(*info, (PlaceInfo{SyncPlace{Folder{empty.path().string()}}, empty.path().string(), false, {}}));

    TempDir other;
    std::ofstream(other.path() / "notes.txt") << "x";
    // One unrelated file is enough to move the place down a level. That subfolder does not exist
    // yet, and this is reported as no library rather than as an error.
    info = SyncPlace::inspect(SyncPlace{Folder{other.path().string()}}, std::nullopt);
    ASSERT_TRUE(info) << info.error().message();
    const std::string down = (other.path() / "Reelhaven").string();
    EXPECT_EQ(info->place, SyncPlace{Folder{down}});
    EXPECT_EQ(info->label, down);
    EXPECT_FALSE(info->library);

    TempDir library;
    FolderPlace store(library.path());
    ASSERT_TRUE(store.put("format.json", sync_files::encode_format(format)));
    // With format.json present the folder is itself the library, so the place stays put even
    // though the folder is not empty.
    info = SyncPlace::inspect(SyncPlace{Folder{library.path().string()}}, std::nullopt);
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->place, SyncPlace{Folder{library.path().string()}});
    EXPECT_TRUE(info->library);
    EXPECT_TRUE(info->peers.empty());
    ASSERT_TRUE(store.put("devices/0123456789ab/device.json", sync_files::encode_device(device)));
    info = SyncPlace::inspect(SyncPlace{Folder{library.path().string()}}, std::nullopt);
    ASSERT_TRUE(info);
    // The peer's id is not in the device file's contents; it is the name of the folder under
    // devices that holds the file.
    EXPECT_EQ(info->peers, (std::vector<sync_files::PeerDevice>{{"0123456789ab", "Laptop", "linux", "0.9.0-beta.19", 5}}));
    EXPECT_EQ(json::to_compact(*info),
              R"({"place":{"kind":"folder","path":")" + library.path().string() +
                  R"("},"label":")" + library.path().string() +
                  R"(","library":true,"peers":[{"id":"0123456789ab","name":"Laptop","os":"linux","app":"0.9.0-beta.19","updated":5}]})");

    // A place of a newer format is refused.
    ASSERT_TRUE(store.put("format.json", bytes_of(R"({"format": 3, "library": "x", "created": 1})")));
    // The new format.json replaces the readable one, so this check has to follow those that expect
    // a library here.
    info = SyncPlace::inspect(SyncPlace{Folder{library.path().string()}}, std::nullopt);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message(), "unreadable sync data: format 3");

    // A folder that is not there reads as an empty place.
    info = SyncPlace::inspect(SyncPlace{Folder{(empty.path() / "gone").string()}}, std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->library);
}

} // namespace
