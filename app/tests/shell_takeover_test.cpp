/*
 * Checks how application data is moved from the folder of a former identifier to that of the
 * current one, using real files and links under temporary base folders. take_over works through
 * each base and returns two lists: what was moved, and what could not be moved along with the
 * error. Entries left behind because the current side already has them appear in neither list. The
 * last tests cover the path helpers, which translate a current path into its former one or fall
 * back to it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/takeover.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven::shell;
using former_name::TakeOver;
using shell_test::read_file;
using shell_test::TempDir;
using shell_test::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kId = "com.reelhaven.desktop";

// A base folder (the configuration or data home) with the former and the current application folder.
class ShellTakeOver : public ::testing::Test {
protected:
    fs::path former() const { return base_ / kFormerIdentifier; }
    fs::path current() const { return base_ / kId; }
    TakeOver run() { return former_name::take_over(kId, {base_.path()}); }
    // Looks at the entry itself without following links, so a dangling link counts as present;
    // fs::exists would call it missing.
    bool present(const fs::path& p) const { return fs::symlink_status(p).type() != fs::file_type::not_found; }

    TempDir base_;
    // Holds link targets beyond the base folder, so a move that follows a link shows up as a
    // change in here.
    TempDir outside_;
};

TEST_F(ShellTakeOver, NothingToTakeOver) {
    auto result = run();
    EXPECT_TRUE(result.taken.empty());
    EXPECT_TRUE(result.not_taken.empty());
    // Without a former folder, not even an empty current folder may be created.
    EXPECT_FALSE(present(current()));
}

TEST_F(ShellTakeOver, MovesEverythingIntoAMissingCurrentFolder) {
    write_file(former() / "settings.json", "{}");
    write_file(former() / "extensions" / "one.wasm", "w");

    auto result = run();
    // Directory iteration has no fixed order, so the result is sorted before comparing.
    std::sort(result.taken.begin(), result.taken.end());
    // The extensions folder is listed as one entry, not file by file, because nothing on the
    // current side made a merge necessary.
    EXPECT_EQ(result.taken, (std::vector<fs::path>{current() / "extensions", current() / "settings.json"}));
    EXPECT_TRUE(result.not_taken.empty());
    EXPECT_EQ(read_file(current() / "extensions" / "one.wasm"), "w");
    // The former folder is removed once everything has been moved out of it.
    EXPECT_FALSE(present(former()));
}

TEST_F(ShellTakeOver, NeverOverwritesAndMergesFoldersEntryByEntry) {
    write_file(former() / "settings.json", "former");
    write_file(current() / "settings.json", "current");
    write_file(former() / "extensions" / "a", "former a");
    write_file(former() / "extensions" / "b", "former b");
    write_file(current() / "extensions" / "b", "current b");

    auto result = run();
    // Both sides have an extensions folder, so it is merged: "a" is free and moves, while "b" is
    // taken and stays, like settings.json.
    EXPECT_EQ(result.taken, (std::vector<fs::path>{current() / "extensions" / "a"}));
    // An entry that stays because its name is taken is not a failure, so it is not recorded here.
    EXPECT_TRUE(result.not_taken.empty());
    EXPECT_EQ(read_file(current() / "settings.json"), "current");
    EXPECT_EQ(read_file(former() / "settings.json"), "former");
    EXPECT_EQ(read_file(current() / "extensions" / "a"), "former a");
    EXPECT_EQ(read_file(current() / "extensions" / "b"), "current b");
    EXPECT_EQ(read_file(former() / "extensions" / "b"), "former b");

    // Met again at the next start, and silently left again.
    auto again = run();
    EXPECT_TRUE(again.taken.empty());
    EXPECT_TRUE(again.not_taken.empty());
}

TEST_F(ShellTakeOver, AFormerLibraryIsMovedWholeOrNotAtAll) {
    struct Case {
        const char* name;
        bool current_library_exists;
    };
    // The library is the exception to merging. Its database and images belong together, and a
    // merge would put the former images beside a different database.
    for (const Case& c : {Case{"only the former library", false}, Case{"both libraries", true}}) {
        TempDir base;
        const fs::path old_lib = base / kFormerIdentifier / "library";
        const fs::path new_lib = base / kId / "library";
        write_file(old_lib / "catalog.db", "former db");
        write_file(old_lib / "images" / "ab" / "abc.jpg", "img");
        if (c.current_library_exists) write_file(new_lib / "catalog.db", "current db");

        auto result = former_name::take_over(kId, {base.path()});
        if (c.current_library_exists) {
            EXPECT_TRUE(result.taken.empty()) << c.name;
            EXPECT_EQ(read_file(old_lib / "catalog.db"), "former db") << c.name;
            EXPECT_FALSE(fs::exists(new_lib / "images")) << c.name;
            EXPECT_EQ(read_file(new_lib / "catalog.db"), "current db") << c.name;
        } else {
            // One entry for the whole library, although it holds several files in nested folders.
            EXPECT_EQ(result.taken, std::vector<fs::path>{new_lib}) << c.name;
            EXPECT_EQ(read_file(new_lib / "images" / "ab" / "abc.jpg"), "img") << c.name;
        }
    }
}

TEST_F(ShellTakeOver, AnEmptyFormerFolderIsRemoved) {
    fs::create_directories(former());
    auto result = run();
    EXPECT_TRUE(result.taken.empty());
    EXPECT_TRUE(result.not_taken.empty());
    // An empty former folder is still taken over: the current one is created and the former one
    // removed, unlike when there is no former folder at all.
    EXPECT_TRUE(fs::is_directory(current()));
    EXPECT_FALSE(present(former()));
}

TEST_F(ShellTakeOver, LinksAreMovedAsThemselvesAndNeverEntered) {
    // A former link to a folder, where the current side holds a real folder of that name: a merge would
    // move files out of the link's target.
    write_file(outside_ / "target" / "precious", "p");
    // Made explicitly because creating a link does not create its parent folder.
    fs::create_directories(former());
    fs::create_directory_symlink(outside_ / "target", former() / "extensions");
    write_file(current() / "extensions" / "own", "o");
    // A former link with nothing of its name on the current side: the link itself moves.
    fs::create_directory_symlink(outside_ / "target", former() / "cache");
    // A current link to an outside folder: nothing is moved through it.
    fs::create_directories(outside_ / "elsewhere");
    fs::create_directory_symlink(outside_ / "elsewhere", current() / "thumbs");
    write_file(former() / "thumbs" / "t1", "t");
    // A dangling current link still counts as something existing.
    fs::create_symlink(outside_ / "nowhere", current() / "settings.json");
    write_file(former() / "settings.json", "former settings");

    auto result = run();
    // Of four entries only the cache link had a free name, so it alone is moved; the other three
    // stay where they are.
    EXPECT_EQ(result.taken, std::vector<fs::path>{current() / "cache"});
    EXPECT_TRUE(result.not_taken.empty());
    EXPECT_TRUE(fs::is_symlink(current() / "cache"));
    // The link still points to the same target, so it was moved as a link and not replaced by a
    // copy of the folder.
    EXPECT_EQ(fs::read_symlink(current() / "cache"), outside_ / "target");
    EXPECT_EQ(read_file(outside_ / "target" / "precious"), "p");
    EXPECT_TRUE(fs::is_symlink(former() / "extensions"));
    EXPECT_FALSE(fs::exists(current() / "extensions" / "precious"));
    // Had the merge followed the thumbs link, "t1" would have landed in this folder.
    EXPECT_TRUE(fs::is_empty(outside_ / "elsewhere"));
    EXPECT_EQ(read_file(former() / "thumbs" / "t1"), "t");
    EXPECT_EQ(read_file(former() / "settings.json"), "former settings");
    // Still a link, though its target is missing: a check that follows links would have seen a
    // free name and put the former settings in its place.
    EXPECT_TRUE(fs::is_symlink(current() / "settings.json"));
}

TEST_F(ShellTakeOver, AFormerFolderThatIsALinkIsLeftAlone) {
    write_file(outside_ / "real" / "settings.json", "s");
    // The former folder itself is the link here, so moving its entries would empty a folder that
    // lies somewhere else.
    fs::create_directory_symlink(outside_ / "real", former());
    auto result = run();
    EXPECT_TRUE(result.taken.empty());
    EXPECT_TRUE(result.not_taken.empty());
    EXPECT_TRUE(fs::exists(outside_ / "real" / "settings.json"));
    EXPECT_FALSE(present(current() / "settings.json"));
}

TEST_F(ShellTakeOver, ACurrentFolderThatCannotBeMadeIsRecordedAndNothingMoves) {
    write_file(former() / "settings.json", "s");
    // A file with the name of the folder makes creating it fail, whatever rights the user has.
    write_file(current(), "a file where the folder should be");
    auto result = run();
    EXPECT_TRUE(result.taken.empty());
    ASSERT_EQ(result.not_taken.size(), 1u);
    // The record names the folder that could not be made, not the files that were waiting to go
    // into it.
    EXPECT_EQ(result.not_taken[0].path, current());
    EXPECT_NE(result.not_taken[0].error.find("os error"), std::string::npos) << result.not_taken[0].error;
    EXPECT_EQ(read_file(former() / "settings.json"), "s");
}

TEST_F(ShellTakeOver, BothBasesInOrderAndTheSameBaseOnce) {
    TempDir config;
    TempDir data;
    write_file(config / kFormerIdentifier / "settings.json");
    write_file(data / kFormerIdentifier / "library" / "catalog.db");

    // HOME is set as well, to a temporary folder, so that a fallback could not reach the real
    // home. The XDG variables win over it.
    Environment env({{"HOME", outside_.path().string()},
                     {"XDG_CONFIG_HOME", config.path().string()},
                     {"XDG_DATA_HOME", data.path().string()}});
    auto bases = former_name::base_folders(env);
    EXPECT_EQ(bases, (std::vector<fs::path>{config.path(), data.path()}));
    auto result = former_name::take_over(kId, bases);
    // Compared without sorting: the bases are handled in the given order and each holds a single
    // entry.
    EXPECT_EQ(result.taken, (std::vector<fs::path>{config / kId / "settings.json", data / kId / "library"}));

    // Both variables name one folder, the second with a trailing slash. It has to come out once,
    // or the same base would be handled twice.
    Environment same({{"HOME", outside_.path().string()},
                      {"XDG_CONFIG_HOME", config.path().string()},
                      {"XDG_DATA_HOME", config.path().string() + "/"}});
    EXPECT_EQ(former_name::base_folders(same).size(), 1u);
}

TEST(ShellFormerName, FormerPathReplacesEveryComponentOfTheIdentifier) {
    EXPECT_EQ(former_name::former_path("/home/u/.config/com.reelhaven.desktop/settings.json", kId),
              fs::path("/home/u/.config/com.vidora.desktop/settings.json"));
    EXPECT_EQ(former_name::former_path("/x/com.reelhaven.desktop/a/com.reelhaven.desktop/b", kId),
              fs::path("/x/com.vidora.desktop/a/com.vidora.desktop/b"));
    // Only whole path components are replaced; a name that merely begins with the identifier stays
    // as it is.
    EXPECT_EQ(former_name::former_path("/x/com.reelhaven.desktopx/b", kId), fs::path("/x/com.reelhaven.desktopx/b"));
}

TEST(ShellFormerName, PreferExistingFallsBackToTheFormerFolder) {
    TempDir base;
    const fs::path current = base / kId / "settings.json";
    const fs::path former = base / kFormerIdentifier / "settings.json";
    // With no file on either side the current path is returned, so a caller that goes on to create
    // the file does so in the current folder.
    EXPECT_EQ(former_name::prefer_existing(current, kId), current); // neither exists
    write_file(former);
    EXPECT_EQ(former_name::prefer_existing(current, kId), former);
    write_file(current);
    // The former file still exists, but as soon as there is a current one it takes precedence.
    EXPECT_EQ(former_name::prefer_existing(current, kId), current);
}

} // namespace
