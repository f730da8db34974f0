// Moving the current library: a rename on one file system, a checked copy between two (the test
// folder and /dev/shm), and the ways a move fails without losing the library.
#include <fstream>
#include <mutex>

#include "commands_test_support.hpp"
#include "reelhaven/commands/progress.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Every event in the order sent.
struct Events {
    std::mutex mutex;
    std::vector<json> moves;
    std::function<void(const json&)> on_move;
};

class LibraryMove : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        app_.set_services({.emit = [this](std::string_view event, std::string payload) {
            if (event != "library-move-progress") return;
            const auto value = json::parse(payload);
            std::function<void(const json&)> hook;
            {
                std::lock_guard lock(events_.mutex);
                events_.moves.push_back(value);
                hook = events_.on_move;
            }
            if (hook) hook(value);
        }});
        save_movie(1, "Alien");
    }
    void TearDown() override {
        reelhaven::commands::progress_clock() = [] { return std::chrono::steady_clock::now(); };
        std::error_code ec;
        fs::remove_all(shm_, ec);
    }
    // Each read of the clock is a second later: every file then sends its event.
    void every_file_sends() {
        auto t = std::make_shared<std::chrono::steady_clock::time_point>();
        reelhaven::commands::progress_clock() = [t] { return *t += std::chrono::seconds(1); };
    }
    fs::path library() const { return tmp_ / "library"; }
    json move_args(const fs::path& parent, const std::string& name, bool remove_copies = false) {
        return json{{"parent", parent.string()}, {"name", name}, {"removeCopies", remove_copies}};
    }
    json refused(const json& args) {
        const auto reply = raw_call("move_library", args.dump());
        EXPECT_FALSE(reply.ok) << reply.json;
        return json::parse(reply.json);
    }
    void put(const fs::path& path, const std::string& text) { shell_test::write_file(path, text); }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Some files of a library that a copy must carry, and the entries it must leave out.
    void fill_library() {
        for (int i = 0; i < 6; ++i) put(library() / "images" / "ab" / fmt::format("{}.jpg", i), std::string(5000 + i, 'x'));
        put(library() / "cache" / "thumbs" / "t.jpg", "thumb");
        put(library() / "cache" / "backup-1.db", "temporary copy");
        put(library() / "note.tmp", "half written");
        put(library() / ".hidden", "the user's");
        fs::create_symlink("images", library() / "pictures");
    }
    // After the first file is copied, the images still to be copied grow: their copies then differ
    // from the lengths the listing found.
    void grow_images_during_copy(std::function<void()> also = {}) {
        every_file_sends();
        auto changed = std::make_shared<bool>(false);
        events_.on_move = [this, changed, also](const json& e) {
            if (*changed || e["done"] == 0) return;
            *changed = true;
            for (int i = 0; i < 6; ++i)
                std::ofstream(library() / "images" / "ab" / fmt::format("{}.jpg", i), std::ios::app) << "more";
            if (also) also();
        };
    }
    fs::path shm_ = fs::path("/dev/shm") / fmt::format("rvh-move-{}", ::getpid());
    Events events_;
};

TEST_F(LibraryMove, ARenameOnOneFileSystemSendsNoProgress) {
    const auto status = ok("move_library", move_args(tmp_.path(), "  Moved  ").dump());
    EXPECT_EQ(status, (json{{"path", (tmp_ / "Moved").string()}, {"copied", false}, {"leftBehind", nullptr}, {"copiesKept", 0}}));
    EXPECT_TRUE(events_.moves.empty());
    EXPECT_FALSE(fs::exists(library()));
    const auto now = ok("library_status");
    EXPECT_EQ(now["current"]["path"], (tmp_ / "Moved").string());
    EXPECT_EQ(now["known"].size(), 1u); // the old folder is no longer known
    // The moved library is the open one: its work is there and writes land in it.
    save_movie(2, "Brazil");
    EXPECT_EQ(column("SELECT original_title FROM work ORDER BY original_title"), (std::vector<std::string>{"Alien", "Brazil"}));
}

TEST_F(LibraryMove, ACopyAcrossFileSystemsIsCheckedAndLeavesTheUsersFiles) {
    fill_library();
    const auto status = ok("move_library", move_args(shm_, "Moved").dump());
    const auto target = shm_ / "Moved";
    EXPECT_EQ(status["path"], target.string());
    EXPECT_EQ(status["copied"], true);
    // The user's dot file was not copied and stays, so the old folder is reported.
    EXPECT_EQ(status["leftBehind"], library().string());
    EXPECT_EQ(read(library() / ".hidden"), "the user's");
    EXPECT_FALSE(fs::exists(library() / "catalog.db"));
    EXPECT_FALSE(fs::exists(library() / "note.tmp"));
    EXPECT_FALSE(fs::exists(library() / "cache" / "backup-1.db"));

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(read(target / "images" / "ab" / fmt::format("{}.jpg", i)), std::string(5000 + i, 'x'));
    EXPECT_EQ(read(target / "cache" / "thumbs" / "t.jpg"), "thumb");
    EXPECT_EQ(fs::read_symlink(target / "pictures"), "images");
    for (const auto* skipped : {".hidden", "note.tmp", "cache/backup-1.db"}) EXPECT_FALSE(fs::exists(target / skipped)) << skipped;

    ASSERT_GE(events_.moves.size(), 1u);
    std::uint64_t last = 0;
    for (const auto& e : events_.moves) {
        EXPECT_GE(e["done"].get<std::uint64_t>(), last);
        last = e["done"];
    }
    EXPECT_EQ(events_.moves.back()["done"], events_.moves.back()["total"]);
    EXPECT_EQ(column("SELECT original_title FROM work"), std::vector<std::string>{"Alien"});
    EXPECT_EQ(ok("library_status")["current"]["path"], target.string());
}

TEST_F(LibraryMove, AFileChangedDuringTheCopyFailsTheMoveAndKeepsTheLibrary) {
    fill_library();
    grow_images_during_copy();
    const auto error = refused(move_args(shm_, "Moved"));
    EXPECT_EQ(error["code"], "library.copy_mismatch");
    EXPECT_FALSE(fs::exists(shm_ / "Moved"));
    const auto status = ok("library_status");
    EXPECT_EQ(status["current"]["path"], library().string());
    EXPECT_TRUE(status["unavailable"].is_null());
    save_movie(2, "Brazil");
    EXPECT_EQ(column("SELECT original_title FROM work ORDER BY original_title"), (std::vector<std::string>{"Alien", "Brazil"}));
}

TEST_F(LibraryMove, AnOldLibraryThatCannotBeReopenedIsMarkedUnavailable) {
    fill_library();
    // The old database is gone too, so the library cannot be reopened where it was.
    grow_images_during_copy([this] {
        fs::remove(library() / "catalog.db");
        fs::create_directory(library() / "catalog.db");
    });
    const auto error = refused(move_args(shm_, "Moved"));
    EXPECT_NE(error["code"], "library.copy_mismatch"); // the reopening's error is the answer
    const auto status = ok("library_status");
    EXPECT_FALSE(status["unavailable"].is_null());
    // Nothing is written into the stand-in.
    const auto write = raw_call("save_work", R"({"work":{"id":")" + commands_test::id(3) + R"(","kind":"movie","originalTitle":"Lost"}})");
    EXPECT_FALSE(write.ok);
    EXPECT_EQ(json::parse(write.json)["code"], "library.unavailable");
}

TEST_F(LibraryMove, RefusalsChangeNothing) {
    fs::create_directory(tmp_ / "taken");
    struct Case {
        json args;
        std::string code;
    };
    const std::vector<Case> cases{
        {move_args(tmp_.path(), ""), "validation"},
        {move_args(tmp_.path(), "a|b"), "validation"},
        {move_args(tmp_.path(), "taken"), "library.exists"},
        {move_args(library(), "inside"), "library.invalid_location"},
        {move_args(fs::path("relative"), "x"), "library.invalid_location"},
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.args)["code"], c.code) << c.args.dump();
    state_->lightening = true;
    EXPECT_EQ(refused(move_args(tmp_.path(), "Moved"))["code"], "busy");
    state_->lightening = false;
    EXPECT_TRUE(fs::exists(library() / "catalog.db"));
    EXPECT_EQ(ok("library_status")["current"]["path"], library().string());
}

TEST_F(LibraryMove, CopiesSetAsideGoOnlyWhenAsked) {
    fs::create_directories(tmp_ / "library.before-restore-1700000000000");
    put(tmp_ / "library.before-lighten-1700000000001.zip", "zip");
    auto kept = ok("move_library", move_args(tmp_.path(), "A").dump());
    EXPECT_EQ(kept["copiesKept"], 0);
    EXPECT_TRUE(fs::exists(tmp_ / "library.before-restore-1700000000000"));

    // The copies beside the old name are removed when the library leaves it again.
    fs::create_directories(tmp_ / "A.before-restore-1700000000002");
    put(tmp_ / "A.before-lighten-1700000000003.zip", "zip");
    auto removed = ok("move_library", move_args(tmp_.path(), "B", true).dump());
    EXPECT_EQ(removed["copiesKept"], 0);
    EXPECT_FALSE(fs::exists(tmp_ / "A.before-restore-1700000000002"));
    EXPECT_FALSE(fs::exists(tmp_ / "A.before-lighten-1700000000003.zip"));
    EXPECT_TRUE(fs::exists(tmp_ / "library.before-restore-1700000000000"));
}

} // namespace
