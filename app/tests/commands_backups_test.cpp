// The backup commands through the dispatcher, on a library in a temporary folder.
#include <cerrno>
#include <fstream>

#include "catalog_core/export/backup.hpp"
#include "commands_test_support.hpp"

namespace {

using commands_test::Commands;
namespace fs = std::filesystem;
namespace backup = catalog_core::backup;

class BackupCommands : public Commands {
protected:
    fs::path library() const { return tmp_ / "library"; }
    // The name is the library folder's own with ".restoring" added, so the staging folder lies
    // beside the library, not in it. Tests look here to see that a restore left nothing behind.
    fs::path staging() const { return tmp_ / "library.restoring"; }
    std::string path_arg(const fs::path& p) { return nlohmann::json{{"path", p.string()}}.dump(); }

    // code and message of a refused call
    std::pair<std::string, std::string> refused(const std::string& name, const fs::path& p) {
        // EXPECT_FALSE does not stop the test, so an unexpected success is still parsed and then
        // shows up as an empty code. A reply object without these members gives empty strings
        // instead of throwing.
        const auto reply = raw_call(name, path_arg(p));
        EXPECT_FALSE(reply.ok) << reply.json;
        const auto j = nlohmann::json::parse(reply.json);
        return {j.value("code", ""), j.value("message", "")};
    }
    std::vector<std::string> titles() { return column("SELECT original_title FROM work ORDER BY original_title"); }
    // Matches on the file name alone and looks only at direct children of the temporary folder, so
    // the folder's own path cannot cause a hit. The order of the result is not defined.
    std::vector<fs::path> beside(std::string_view part) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tmp_.path()))
            if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path());
        return out;
    }
};

// While a Fault lives, the hook answers EXDEV for operations of the given kind whose path contains
// one of the parts, and 0 for the others. Keep it in a block of its own, so that the checks after
// it run with the hook gone.
struct Fault {
    Fault(backup::FsOp op, std::vector<std::string> parts) {
        // Captured by copy, because op and parts are constructor parameters and are gone by the
        // time the hook is called.
        backup::set_fs_fault([=](backup::FsOp o, const fs::path& p) {
            if (o != op) return 0;
            for (const auto& part : parts)
                if (p.string().find(part) != std::string::npos) return EXDEV;
            return 0;
        });
    }
    // Installs nullptr, not the hook that was there before, so one Fault inside another would
    // switch both off when the inner one ends.
    ~Fault() { backup::set_fs_fault(nullptr); }
};

TEST_F(BackupCommands, CreateInspectChangeRestore) {
    save_movie(1, "Alpha");
    save_movie(2, "Beta");
    const auto archive = tmp_ / "b.zip";
    const auto made = ok("create_backup", path_arg(archive));
    EXPECT_EQ(made["format"], "reelhaven-backup");
    EXPECT_EQ(made["works"], 2);
    EXPECT_EQ(made["files"][0]["path"], "catalog.db");
    EXPECT_EQ(ok("inspect_backup", path_arg(archive)), made);

    // Saved after the backup, so Gamma has to be gone once the archive is restored.
    save_movie(3, "Gamma");
    // Taken before the swap on purpose: it plays the part of a slow operation that still holds the
    // old place.
    const auto before_restore = state_->place();
    const auto restored = ok("restore_backup", path_arg(archive));
    EXPECT_EQ(restored["manifest"], made);
    const std::string previous = restored["previousLibrary"];
    // regex_match needs the whole name to fit, so the folder must end in digits.
    EXPECT_TRUE(std::regex_match(fs::path(previous).filename().string(), std::regex(R"(library\.before-restore-\d+)")))
        << previous;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(fs::exists(fs::path(previous) / "catalog.db"));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(library() / std::string(backup::kStagingMarker)));
    // An operation that began before the swap does not write into the new library.
    auto late = state_->lock_catalog(before_restore);
    // ASSERT, because error() below is only meaningful when the lock was refused.
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code(), "library.changed");
    // The restored library takes changes.
    save_movie(4, "Delta");
}

TEST_F(BackupCommands, DamagedArchiveLeavesTheLibraryOpenAndNoStagingFolder) {
    save_movie(1, "Alpha");
    const auto text = tmp_ / "notes.zip";
    std::ofstream(text) << "just text";
    EXPECT_EQ(refused("restore_backup", text),
              (std::pair<std::string, std::string>{"backup.invalid", "invalid backup: not a zip archive"}));
    EXPECT_EQ(refused("inspect_backup", text).first, "backup.invalid");
    // An archive that does not exist is an input error, told apart from a file that exists but is
    // no zip.
    EXPECT_EQ(refused("inspect_backup", tmp_ / "none.zip").first, "io");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
    save_movie(2, "Beta");
}

// The marker file decides. Without it the folder counts as the user's, and the restore is refused
// with a message naming the folder; with it the folder is removed and the restore goes on.
TEST_F(BackupCommands, LeftoverStagingFoldersOursAreRemovedTheUsersAreKept) {
    const auto archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(archive));
    fs::create_directories(staging());
    std::ofstream(staging() / "mine.txt") << "user data";
    const auto [code, message] = refused("restore_backup", archive);
    EXPECT_EQ(code, "io");
    EXPECT_NE(message.find("library.restoring"), std::string::npos) << message;
    EXPECT_TRUE(fs::exists(staging() / "mine.txt"));

    fs::remove_all(staging());
    fs::create_directories(staging() / "images");
    std::ofstream(staging() / std::string(backup::kStagingMarker));
    // If the restore unpacked over the old staging folder, this file would end up in the restored
    // library.
    std::ofstream(staging() / "images" / "half.jpg") << "x";
    ok("restore_backup", path_arg(archive));
    EXPECT_FALSE(fs::exists(library() / "images" / "half.jpg"));
}

TEST_F(BackupCommands, FailedSwapReopensThePreviousLibrary) {
    save_movie(1, "Alpha");
    const auto archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(archive));
    save_movie(2, "Beta");
    {
        // Only paths with ".restoring" fail, so the library can be moved aside and moved back; the
        // staging folder cannot take its place.
        Fault fault(backup::FsOp::Rename, {".restoring"});
        EXPECT_EQ(refused("restore_backup", archive).first, "io");
    }
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(beside(".before-restore-").empty());
    save_movie(3, "Gamma");
}

TEST_F(BackupCommands, SwapThatCannotMoveBackNeverCreatesAnEmptyLibrary) {
    save_movie(1, "Alpha");
    const auto archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(archive));
    std::pair<std::string, std::string> error;
    {
        // Now the way back fails as well. The first move, from the library to the folder set
        // aside, still has to succeed, since exactly one such folder is expected below.
        Fault fault(backup::FsOp::Rename, {".restoring", ".before-restore-"});
        error = refused("restore_backup", archive);
    }
    EXPECT_EQ(error.first, "io");
    const auto aside = beside(".before-restore-");
    ASSERT_EQ(aside.size(), 1u);
    // The message has to name the folder set aside, as that is where the user's data now is.
    EXPECT_NE(error.second.find(aside[0].filename().string()), std::string::npos) << error.second;
    EXPECT_FALSE(fs::exists(library()));
    EXPECT_TRUE(fs::exists(aside[0] / "catalog.db"));
    // The stand-in catalogue is not taken for the library: writes are refused, not lost.
    EXPECT_EQ(ok("library_status")["unavailable"], "io");
    const auto write = raw_call("save_work", R"({"work":{"id":")" + commands_test::id(2) + R"(","kind":"movie","originalTitle":"Lost"}})");
    EXPECT_FALSE(write.ok);
    EXPECT_EQ(nlohmann::json::parse(write.json)["code"], "library.unavailable");
}

TEST_F(BackupCommands, NothingToBackUpOrRestoreWithoutALibrary) {
    start(true);
    EXPECT_EQ(refused("create_backup", tmp_ / "b.zip").first, "library.unavailable");
    // b.zip does not exist either, yet the code is not "io": the absent library is reported first.
    EXPECT_EQ(refused("restore_backup", tmp_ / "b.zip").first, "library.unavailable");
    EXPECT_FALSE(fs::exists(tmp_ / "b.zip"));
    EXPECT_TRUE(beside(".restoring").empty());
}

} // namespace
