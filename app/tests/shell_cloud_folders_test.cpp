/*
 * Checks which cloud folders are found for a given environment and set of volumes, and in what
 * order. The tests lay out folders and account files under a temporary root, pass variables and
 * fake volumes to the search, and compare the resulting list of service names and paths. Nearly
 * all of this stays independent of the machine's own mounts. The last test covers the parsing of
 * mount text and labels, and also lists the real volumes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reelhaven/shell/cloud_folders.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven::shell;
using default_library::CloudFolder;
using default_library::FakeVolumes;
using default_library::Volume;
using shell_test::TempDir;
using shell_test::write_file;
namespace fs = std::filesystem;

class ShellCloudFolders : public ::testing::Test {
protected:
    // Creates missing parents as well and returns the full path, so a call can serve as set-up
    // alone or supply the expected value.
    fs::path dir(const fs::path& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    // emplace leaves an existing key alone, so a test that passes its own HOME keeps it. The home
    // folder is only named here; a test that needs it on disk creates it.
    Environment env(std::map<std::string, std::string, std::less<>> vars = {}) {
        vars.emplace("HOME", (root_ / "home").string());
        return Environment(std::move(vars));
    }
    // Without a second argument the search sees no volumes, so results can come only from
    // variables, account files and the home folder.
    std::vector<CloudFolder> find(const Environment& e, std::vector<Volume> volumes = {}) {
        return default_library::cloud_folders(e, FakeVolumes(std::move(volumes)));
    }

    TempDir root_;
};

// The override replaces the whole search: the Dropbox folder in the home is not listed beside it,
// and the given path is reported although it does not exist.
TEST_F(ShellCloudFolders, TheOverrideIsTakenAsItIs) {
    dir("home/Dropbox");
    auto found = find(env({{"RVH_CLOUD_DIR", "/does/not/exist"}}));
    EXPECT_EQ(found, (std::vector<CloudFolder>{{"Test", "/does/not/exist"}}));
    EXPECT_EQ(find(env({{"RVH_CLOUD_DIR", ""}})), (std::vector<CloudFolder>{{"Test", ""}}));
}

TEST_F(ShellCloudFolders, NoClientNoFolder) {
    dir("home");
    EXPECT_TRUE(find(env()).empty());
    // With no variables at all, not even HOME, the search must still return an empty list instead
    // of failing.
    EXPECT_TRUE(find(Environment()).empty());
}

// Two variables spell the same folder differently, one with a trailing slash and one through a "."
// component, and the third names a folder that does not exist. Duplicates therefore have to be
// recognised by the folder they lead to, not by their text.
TEST_F(ShellCloudFolders, OneFolderNamedSeveralWaysIsListedOnce) {
    const auto onedrive = dir("home/OneDrive");
    auto found = find(env({{"OneDriveConsumer", onedrive.string() + "/"},
                           {"OneDrive", (root_ / "home" / "." / "OneDrive").string()},
                           {"OneDriveCommercial", (root_ / "missing").string()}}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].service, "OneDrive");
    // fs::path compares element by element, so a trailing slash makes a different path. This
    // proves that the spelling from OneDriveConsumer is the one kept, not a normalised form.
    EXPECT_EQ(found[0].path, fs::path(onedrive.string() + "/")); // as built from its source
}

// Both application data folders hold the same account file, so four entries must shrink to two.
TEST_F(ShellCloudFolders, DropboxAccountFiles) {
    const auto personal = dir("drop/personal");
    const auto business = dir("drop/business");
    // nlohmann::json keeps object keys sorted, which puts "business" first in the file. The
    // expected list starts with the personal folder, so the order comes from the search and not
    // from the file. The additional "host" key must do no harm.
    const nlohmann::json account = {{"business", {{"path", business.string()}}},
                                    {"personal", {{"path", personal.string()}, {"host", 1}}}};
    write_file(root_ / "appdata" / "Dropbox" / "info.json", account.dump());
    write_file(root_ / "local" / "Dropbox" / "info.json", account.dump());
    auto found = find(env({{"APPDATA", (root_ / "appdata").string()}, {"LOCALAPPDATA", (root_ / "local").string()}}));
    EXPECT_EQ(found, (std::vector<CloudFolder>{{"Dropbox", personal}, {"Dropbox", business}}));

    // The Linux client's account file in the home folder.
    write_file(root_ / "home" / ".dropbox" / "info.json", nlohmann::json{{"personal", {{"path", personal.string()}}}}.dump());
    // The default environment has neither APPDATA nor LOCALAPPDATA, so this result can come only
    // from the file in the home folder.
    EXPECT_EQ(find(env()), (std::vector<CloudFolder>{{"Dropbox", personal}}));
}

TEST_F(ShellCloudFolders, UnreadableAccountFilesAddNothing) {
    const auto folder = dir("drop/personal");
    // In order: broken syntax, a path that is a number, an account that is a string instead of an
    // object, an array at the top level, and a byte that is not valid UTF-8. The third and fourth
    // name a folder that exists, so it is the wrong shape that rules them out.
    const std::string files[] = {
        "{not json",
        nlohmann::json{{"personal", {{"path", 42}}}}.dump(),
        nlohmann::json{{"personal", folder.string()}}.dump(),
        nlohmann::json::array({folder.string()}).dump(),
        "{\"personal\":{\"path\":\"\xff\"}}",
    };
    for (const auto& text : files) {
        write_file(root_ / "appdata" / "Dropbox" / "info.json", text);
        EXPECT_TRUE(find(env({{"APPDATA", (root_ / "appdata").string()}})).empty()) << text;
    }
}

// A volume counts when its label is exactly "Google Drive", its flag is true and it holds a folder
// with a known drive name. The folder inside the volume is reported, not the mount point.
TEST_F(ShellCloudFolders, GoogleDriveVolumes) {
    const auto fixed = dir("mnt/gd");
    dir("mnt/gd/My Drive");
    // A second known name on the same volume. Only "My Drive" is expected, so one volume gives at
    // most one entry here.
    dir("mnt/gd/Meine Ablage");
    const auto localised = dir("mnt/gd2");
    dir("mnt/gd2/Il mio Drive");
    const auto shouting = dir("mnt/shout");
    dir("mnt/shout/My Drive");
    const auto removable = dir("mnt/usb");
    dir("mnt/usb/My Drive");
    const auto empty = dir("mnt/empty");

    // Four of the six volumes must drop out: the label in capitals, the one flagged false, the one
    // without a drive folder, and the one with no label.
    auto found = find(env(), {
                                 {fixed, "Google Drive", true},
                                 {shouting, "GOOGLE DRIVE", true},
                                 {removable, "Google Drive", false},
                                 {empty, "Google Drive", true},
                                 {localised, "Google Drive", true},
                                 {root_ / "mnt" / "nolabel", std::nullopt, true},
                             });
    EXPECT_EQ(found, (std::vector<CloudFolder>{{"Google Drive", fixed / "My Drive"},
                                               {"Google Drive", localised / "Il mio Drive"}}));
}

// The folders are created in a different order from the expected one, so the listing cannot simply
// follow creation. The OneDrive folder named by a variable comes before those found in the home.
TEST_F(ShellCloudFolders, HomeFoldersInTableOrderAfterTheOtherSources) {
    const auto onedrive = dir("elsewhere/OneDrive");
    dir("home/kDrive");
    dir("home/Google Drive");
    dir("home/Dropbox");
    dir("home/Nextcloud");
    // This name counts inside a Google Drive volume but not directly in the home folder, so it is
    // missing from the expected list.
    dir("home/Mi unidad"); // a drive-only name
    dir("home/Library/Mobile Documents/com~apple~CloudDocs");
    const fs::path home = root_ / "home";
    auto found = find(env({{"OneDrive", onedrive.string()}}));
    EXPECT_EQ(found, (std::vector<CloudFolder>{
                         {"OneDrive", onedrive},
                         {"Dropbox", home / "Dropbox"},
                         {"Google Drive", home / "Google Drive"},
                         {"Nextcloud", home / "Nextcloud"},
                         {"kDrive", home / "kDrive"},
                         {"iCloud Drive", home / "Library/Mobile Documents/com~apple~CloudDocs"},
                     }));
    // USERPROFILE comes before HOME.
    const auto profile = dir("profile/Nextcloud");
    // HOME is still set and still holds the folders made above, yet only the profile's folder is
    // found: USERPROFILE takes the place of HOME and the two are not merged.
    auto with_profile = find(env({{"USERPROFILE", (root_ / "profile").string()}}));
    EXPECT_EQ(with_profile, (std::vector<CloudFolder>{{"Nextcloud", profile}}));
}

TEST_F(ShellCloudFolders, AFileIsNoFolderButALinkToAFolderIs) {
    write_file(root_ / "home" / "Dropbox", "a file");
    const auto real = dir("real/nc");
    fs::create_directory_symlink(real, root_ / "home" / "Nextcloud");
    auto found = find(env());
    // The link's own path is reported, not the folder it leads to.
    EXPECT_EQ(found, (std::vector<CloudFolder>{{"Nextcloud", root_ / "home" / "Nextcloud"}}));
}

// The number of optional fields before the lone hyphen varies: one, two and none in the three good
// lines. File system type and source must therefore be located from the hyphen, not by a fixed
// column. Mount points write special characters in octal, so \040 is 32, a space. The broken line
// is skipped without losing the others.
TEST(ShellVolumes, MountInfoAndLabelsAreDecoded) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/u/Google\\040Drive rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw,uid=1000\n"
        "41 22 0:45 / /net rw - nfs4 server:/export rw\n"
        "broken line\n";
    auto mounts = default_library::parse_mountinfo(text);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mount_point, fs::path("/"));
    EXPECT_EQ(mounts[0].source, "/dev/sda1");
    EXPECT_EQ(mounts[1].mount_point, fs::path("/media/u/Google Drive"));
    EXPECT_EQ(mounts[1].fs_type, "vfat");
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");
    EXPECT_EQ(mounts[2].source, "server:/export");

    EXPECT_EQ(default_library::decode_label("Google\\x20Drive"), "Google Drive");
    // Exactly two hex digits belong to an escape, so \x2f becomes "/" and the "b" after it stays.
    // \xzz is no valid escape and is kept as text.
    EXPECT_EQ(default_library::decode_label("a\\x2fb\\xzz"), "a/b\\xzz");

    // The real system answers without failing; the root file system is among the mounts.
    auto volumes = default_library::SystemVolumes().list();
    EXPECT_TRUE(std::any_of(volumes.begin(), volumes.end(), [](const Volume& v) { return v.mount_point == "/"; }));
}

} // namespace
