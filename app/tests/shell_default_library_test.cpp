/*
 * Checks the one-time move of the library from its old default folder to the new data folder. Each
 * move test prepares a folder state on disk, calls move_default_library, and then compares both
 * the returned path and moved_from with what is really on disk. The returned path is the library
 * to use from then on, and moved_from is set only when a move took place.
 */
#include <gtest/gtest.h>

#include "reelhaven/shell/default_library.hpp"
#include "reelhaven/shell/logging.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven::shell;
using default_library::DefaultLibrary;
using shell_test::read_file;
using shell_test::TempDir;
using shell_test::write_file;
namespace fs = std::filesystem;

// The accessors only compute paths under one temporary folder and create nothing, so each test
// decides which side exists before the move.
class ShellDefaultLibrary : public ::testing::Test {
protected:
    fs::path old_lib() const { return tmp_ / "com.reelhaven.desktop" / "library"; }
    fs::path data() const { return tmp_ / "Reelhaven Data"; }
    fs::path new_lib() const { return data() / "library"; }

    TempDir tmp_;
};

TEST_F(ShellDefaultLibrary, DataFolderIsTheProductNameAndData) {
    EXPECT_EQ(default_library::data_folder("/d", "Reelhaven"), fs::path("/d/Reelhaven Data"));
    EXPECT_EQ(default_library::data_folder("/d", ""), fs::path("/d/ Data"));
}

TEST_F(ShellDefaultLibrary, WhenNothingMoves) {
    struct Case {
        const char* name;
        bool old_exists;
        bool new_exists;
        bool may_move;
        bool old_is_default;
    };
    // If both libraries exist, the new one is used and the old one is left untouched. If moving is
    // not allowed, the old path stays in use. On a first start the new path is returned although
    // nothing exists there yet.
    const Case cases[] = {
        {"first start", false, false, true, false},
        {"after the move", false, true, true, false},
        {"both exist", true, true, true, false},
        {"fixed library set", true, false, false, true},
    };
    for (const auto& c : cases) {
        // A folder of its own for each case keeps files written for one row from changing the
        // outcome of the next.
        TempDir tmp;
        const fs::path old = tmp / "com.reelhaven.desktop" / "library";
        const fs::path data = tmp / "Reelhaven Data";
        if (c.old_exists) write_file(old / "catalog.db", "old");
        if (c.new_exists) write_file(data / "library" / "catalog.db", "new");
        auto result = default_library::move_default_library(old, data, c.may_move);
        EXPECT_EQ(result.path, c.old_is_default ? old : data / "library") << c.name;
        EXPECT_FALSE(result.moved_from) << c.name;
        EXPECT_EQ(fs::exists(old / "catalog.db"), c.old_exists) << c.name;
        EXPECT_EQ(fs::exists(data / "library"), c.new_exists) << c.name << ": nothing is created";
    }
}

TEST_F(ShellDefaultLibrary, MovesTheLibraryWithItsCopiesSetAside) {
    write_file(old_lib() / "catalog.db", "db");
    write_file(old_lib() / "images" / "ab" / "abcd.jpg", "img");
    // Copies set aside lie next to the library folder, not inside it, so moving the library alone
    // would leave them behind. They belong next to the new library, directly in the data folder.
    const fs::path beside = old_lib().parent_path();
    write_file(beside / "library.before-import-1700000000000.zip", "copy 1");
    write_file(beside / "library.before-restore-1700000001000.zip", "copy 2");
    // Resembles a copy, but only the before-import and before-restore names are expected to move.
    // Files that do not match must stay where they are.
    write_file(beside / "library.before-sleep-1.zip", "not a copy");
    // A copy that finds its name taken beside the new place stays where it was.
    write_file(data() / "library.before-restore-1700000001000.zip", "already there");

    DefaultLibrary result;
    shell_test::TempDir logs;
    // The lambda reports through its return value: 2 if logging could not start, 3 if the move
    // returned the wrong paths, 0 if all went well. The files it moved and the log it wrote are
    // checked afterwards from disk.
    int code = shell_test::run_in_child([&] {
        if (!logging::init(logs.path(), Environment())) return 2;
        auto moved = default_library::move_default_library(old_lib(), data(), true);
        return moved.path == new_lib() && moved.moved_from == old_lib() ? 0 : 3;
    });
    ASSERT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(old_lib()));
    EXPECT_EQ(read_file(new_lib() / "images" / "ab" / "abcd.jpg"), "img");
    EXPECT_EQ(read_file(data() / "library.before-import-1700000000000.zip"), "copy 1");
    EXPECT_EQ(read_file(data() / "library.before-restore-1700000001000.zip"), "already there");
    // Neither file is overwritten when the name is taken. The copy left behind does not undo the
    // move or make it count as failed; it only leads to the warning checked below.
    EXPECT_EQ(read_file(beside / "library.before-restore-1700000001000.zip"), "copy 2");
    EXPECT_TRUE(fs::exists(beside / "library.before-sleep-1.zip"));

    const auto text = read_file(logs / logging::file_name_for(std::chrono::system_clock::now()));
    EXPECT_NE(text.find("reelhaven_lib::default_library: default library moved from="), std::string::npos) << text;
    EXPECT_NE(text.find("WARN reelhaven_lib::default_library: copy set aside not moved path="), std::string::npos)
        << text;
}

TEST_F(ShellDefaultLibrary, AFailedMoveKeepsTheOldFolderAndTriesAgainNextTime) {
    write_file(old_lib() / "catalog.db", "db");
    // A plain file takes the data folder's name, so no library folder can be created beneath it
    // and the move has to fail.
    write_file(data(), "a file where the data folder should be");
    auto result = default_library::move_default_library(old_lib(), data(), true);
    EXPECT_EQ(result.path, old_lib());
    EXPECT_FALSE(result.moved_from);
    EXPECT_TRUE(fs::exists(old_lib() / "catalog.db"));

    fs::remove(data());
    // The same call succeeds once the obstacle is gone, so a failed attempt must leave nothing
    // behind that prevents a later one.
    result = default_library::move_default_library(old_lib(), data(), true);
    EXPECT_EQ(result.path, new_lib());
    EXPECT_EQ(result.moved_from, old_lib());
    EXPECT_EQ(read_file(new_lib() / "catalog.db"), "db");
}

// Only the link changes place. The folder it points to lies outside both locations and must keep
// its content where it is, so the move may not follow the link.
TEST_F(ShellDefaultLibrary, AnOldFolderThatIsALinkMovesAsTheLink) {
    TempDir elsewhere;
    write_file(elsewhere / "lib" / "catalog.db", "db");
    fs::create_directories(old_lib().parent_path());
    fs::create_directory_symlink(elsewhere / "lib", old_lib());
    auto result = default_library::move_default_library(old_lib(), data(), true);
    EXPECT_EQ(result.moved_from, old_lib());
    EXPECT_TRUE(fs::is_symlink(new_lib()));
    EXPECT_EQ(read_file(elsewhere / "lib" / "catalog.db"), "db");
}

} // namespace
