// Replacing or moving the whole library folder when a crash ends it at any step, write targets
// aimed into the library, overlapping replacements, and the leftovers of killed writes. A crash is
// a child process that ends itself at a named step; the next start is the state made afresh.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "catalog_core/export/backup.hpp"
#include "commands_test_support.hpp"
#include "reelhaven/commands/backups.hpp"
#include "reelhaven/shell/library_recovery.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace backup = catalog_core::backup;
using commands_test::id;

constexpr int kCrashed = 86;

class Replacement : public commands_test::Commands {
protected:
    fs::path library() const { return tmp_ / "library"; }
    std::string path_arg(const fs::path& p) { return json{{"path", p.string()}}.dump(); }
    std::vector<std::string> titles() { return column("SELECT original_title FROM work ORDER BY original_title"); }
    std::vector<std::string> beside(std::string_view part) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp_.path()))
            if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path().filename().string());
        return out;
    }
    // The state closed, as at the end of the process.
    void stop() {
        app_.states().clear();
        state_.reset();
    }
    // `name` with `args` in a process of its own over the same folders, ended where the step is reached.
    // `before_crash` runs at the step first, with the child's dispatcher (its calls must all be answered).
    int crash_at(const std::string& step, const std::string& name, const json& args,
                 const std::function<bool(reelhaven::dispatch::Dispatcher&)>& before_crash = {}) {
        return shell_test::run_in_child([&] {
            reelhaven::dispatch::Dispatcher* running = nullptr;
            backup::testing::set_step_hook([&](std::string_view reached) {
                if (reached != step) return;
                if (before_crash && !before_crash(*running)) ::_exit(5);
                ::_exit(kCrashed);
            });
            auto state = reelhaven::shell::AppState::create(
                {tmp_ / "settings.json", {library()}, std::nullopt, {}, store_});
            if (!state) return 3;
            reelhaven::dispatch::AppHandle app;
            app.states().set(*state);
            reelhaven::dispatch::Dispatcher d(app, {2, 2});
            running = &d;
            reelhaven::commands::register_catalog_commands(d);
            const auto reply = commands_test::dispatched(d, name, args);
            return reply.ok ? 0 : 4;
        });
    }
};

// A swap ended at each of its steps: the next start finishes it or puts the library back, and
// never opens an empty library in its place.
TEST_F(Replacement, ASwapEndedAtAnyStepIsFinishedAtTheNextStart) {
    struct Case {
        std::string command;
        std::string step;
        std::vector<std::string> expected; // the library's works after the start
    };
    const std::vector<std::string> old_works{"Alpha", "Beta", "Gamma"};
    const std::vector<std::string> new_works{"Alpha", "Beta"};
    const std::vector<Case> cases{
        {"restore_backup", "swap journal written", new_works},
        {"restore_backup", "library set aside", new_works},
        {"restore_backup", "staged library in place", new_works},
        {"import_json", "swap journal written", new_works},
        {"import_json", "library set aside", new_works},
        {"import_json", "staged library in place", new_works},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " ended at " + c.step);
        stop();
        fs::remove_all(tmp_.path());
        fs::create_directories(tmp_.path());
        start();
        save_movie(1, "Alpha");
        save_movie(2, "Beta");
        const auto archive = tmp_ / "archive.zip";
        ok(c.command == "restore_backup" ? "create_backup" : "export_json", path_arg(archive));
        save_movie(3, "Gamma");
        EXPECT_EQ(titles(), old_works);
        stop();

        EXPECT_EQ(crash_at(c.step, c.command, json{{"path", archive.string()}}), kCrashed);
        start();
        EXPECT_EQ(ok("library_status")["unavailable"], nullptr);
        EXPECT_EQ(titles(), c.expected);
        EXPECT_TRUE(beside(".replacing").empty());
        EXPECT_TRUE(beside(".restoring").empty());
        EXPECT_FALSE(fs::exists(library() / std::string(backup::kStagingMarker)));
        // The library set aside holds what was there before.
        ASSERT_EQ(beside(".before-").size(), 1u);
        save_movie(4, "Delta");
    }
}

TEST_F(Replacement, AMissingLibraryWithACopySetAsideIsNotMadeAfresh) {
    save_movie(1, "Alpha");
    stop();
    const auto aside = tmp_ / "library.before-restore-1735000000000";
    fs::rename(library(), aside);
    start();
    const auto status = ok("library_status");
    EXPECT_EQ(status["unavailable"], "library.missing");
    ASSERT_EQ(status["copiesBeside"].size(), 1u);
    EXPECT_EQ(status["copiesBeside"][0]["name"], aside.filename().string());
    EXPECT_FALSE(fs::exists(library()));
    // Nor when the page tries the default library again.
    const auto again = raw_call("open_library", path_arg(library()));
    EXPECT_FALSE(again.ok);
    EXPECT_FALSE(fs::exists(library()));
    EXPECT_TRUE(fs::exists(aside / "catalog.db"));
}

// A move ended at each of its steps: the library opens where it is, with its works.
TEST_F(Replacement, AMoveEndedAtAnyStepOpensTheLibraryWhereItIs) {
    struct Case {
        std::string step;
        bool moved;
    };
    for (const auto& c : std::vector<Case>{{"move intent written", false}, {"library moved", true},
                                           {"moved library remembered", true}}) {
        SCOPED_TRACE(c.step);
        stop();
        fs::remove_all(tmp_.path());
        fs::create_directories(tmp_.path() / "elsewhere");
        start();
        save_movie(1, "Alpha");
        stop();
        const json args{{"parent", (tmp_ / "elsewhere").string()}, {"name", "Films"}, {"removeCopies", false}};
        EXPECT_EQ(crash_at(c.step, "move_library", args), kCrashed);
        start();
        const auto status = ok("library_status");
        EXPECT_EQ(status["unavailable"], nullptr);
        const fs::path target = tmp_ / "elsewhere" / "Films";
        EXPECT_EQ(status["current"]["path"], (c.moved ? target : library()).string());
        EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
        // Once the new place is remembered the start opens it, and the marker left in it leads to
        // the journal beside the old place.
        EXPECT_FALSE(fs::exists(reelhaven::shell::library_recovery::move_journal_path(library())));
        if (c.moved) {
            EXPECT_FALSE(fs::exists(library()));
            // Remembered, so that the start after this one opens it too.
            EXPECT_EQ(state_->known_libraries().front(), target.string());
        }
    }
}

// A move cut short at each step past its copy, to the same file system (a rename) and to another
// (a copy), with writes answered once the target opened: the start opens the library where those
// writes went, with all of them, and nothing of the move is left beside either place. Cut short
// before its point of no return, a copy's start opens the old folder and our copy goes, and a
// retry to the same name goes through.
TEST_F(Replacement, AMoveCutShortKeepsEveryAnsweredWriteAndNoCopyOfOurs) {
    std::vector<std::pair<std::string, fs::path>> parents{{"rename", tmp_ / "elsewhere"}};
    struct stat here{}, shm{};
    if (::stat(tmp_.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
        ::access("/dev/shm", W_OK) == 0)
        parents.emplace_back("copy", fs::path("/dev/shm") / ("rvh-move-test-" + std::to_string(::getpid())));
    struct RemoveShm {
        const std::vector<std::pair<std::string, fs::path>>& parents;
        ~RemoveShm() {
            if (parents.size() > 1) fs::remove_all(parents.back().second);
        }
    } remove_shm{parents};
    struct Case {
        std::string step;
        bool writes; // save_work answered at the step
    };
    const std::vector<Case> cases{{"library moved", false}, {"move switched", false}, {"moved library opened", true},
                                  {"moved library remembered", true}};
    for (const auto& [how, parent] : parents) {
        for (const auto& c : cases) {
            SCOPED_TRACE(how + " ended at " + c.step);
            stop();
            fs::remove_all(tmp_.path());
            fs::remove_all(parent);
            fs::create_directories(parent);
            start();
            save_movie(1, "Alpha");
            stop();
            const fs::path target = parent / "Films";
            const json args{{"parent", parent.string()}, {"name", "Films"}, {"removeCopies", false}};
            const auto write = [&](reelhaven::dispatch::Dispatcher& d) {
                if (!c.writes) return true;
                for (int n = 2; n <= 4; ++n) {
                    const auto work = json{{"id", id(n)}, {"kind", "movie"}, {"originalTitle", "W" + std::to_string(n)}};
                    if (!commands_test::dispatched(d, "save_work", json{{"work", work}}, std::chrono::seconds(20)).ok)
                        return false;
                }
                return true;
            };
            ASSERT_EQ(crash_at(c.step, "move_library", args, write), kCrashed);
            start();
            const auto status = ok("library_status");
            EXPECT_EQ(status["unavailable"], nullptr);
            const bool at_target = how == "rename" || c.step != "library moved";
            EXPECT_EQ(status["current"]["path"], (at_target ? target : library()).string());
            const std::vector<std::string> expected =
                c.writes ? std::vector<std::string>{"Alpha", "W2", "W3", "W4"} : std::vector<std::string>{"Alpha"};
            EXPECT_EQ(titles(), expected);
            EXPECT_FALSE(fs::exists(reelhaven::shell::library_recovery::move_journal_path(library())));
            // Exactly one library is left, and no copy of ours nobody is told of.
            EXPECT_EQ(fs::exists(library()), !at_target);
            EXPECT_EQ(fs::exists(target), at_target);
            if (at_target) {
                EXPECT_FALSE(fs::exists(target / std::string(backup::kStagingMarker)));
            }
            if (!at_target) {
                ok("move_library", args.dump());
                EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
                EXPECT_FALSE(fs::exists(library()));
            }
        }
    }
}

TEST_F(Replacement, WriteTargetsInsideTheLibraryAreRefusedBeforeAnythingIsWritten) {
    save_movie(1, "Alpha");
    save_edition(2, 1);
    fs::create_symlink(library(), tmp_ / "link");
    const auto database = library() / "catalog.db";
    const auto size_before = fs::file_size(database);
    const std::vector<fs::path> targets{database, library() / "images" / "out.zip", library() / "out.csv",
                                        tmp_ / "link" / "catalog.db", tmp_ / "link" / "sub" / ".." / "x.zip",
                                        library()};
    const std::vector<std::pair<std::string, json>> commands{
        {"create_backup", json::object()},
        {"export_json", json::object()},
        {"export_editions", json{{"ids", json::array({id(2)})}, {"personal", true}}},
        {"export_excel", json{{"options", json{{"language", "en"}, {"texts", json::object()}}}}},
        {"export_diary", json{{"year", nullptr}}},
    };
    for (const auto& [name, extra] : commands) {
        for (const auto& target : targets) {
            SCOPED_TRACE(name + " " + target.string());
            json args = extra;
            args["path"] = target.string();
            const auto reply = raw_call(name, args.dump());
            EXPECT_FALSE(reply.ok);
            EXPECT_NE(reply.json.find("inside the open library"), std::string::npos) << reply.json;
        }
    }
    EXPECT_EQ(fs::file_size(database), size_before);
    EXPECT_FALSE(fs::exists(library() / "images" / "out.zip"));
    EXPECT_FALSE(fs::exists(library() / "out.csv"));
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
    // Beside the library is fine.
    ok("create_backup", path_arg(tmp_ / "library-copy.zip"));
}

// A second replacement while one runs answers "busy" and leaves the first alone.
TEST_F(Replacement, OverlappingReplacementsAnswerBusy) {
    save_movie(1, "Alpha");
    const auto archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(archive));
    const auto exported = tmp_ / "e.zip";
    ok("export_json", path_arg(exported));
    save_movie(2, "Beta");

    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, go_on = false;
    backup::testing::set_step_hook([&](std::string_view step) {
        if (step != "swap journal written") return;
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return go_on; });
    });
    std::thread first([&] { ok("restore_backup", path_arg(archive)); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inside; });
    }
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, std::string>>{{"restore_backup", path_arg(archive)},
                                                          {"import_json", path_arg(exported)},
                                                          {"move_library", json{{"parent", tmp_.path().string()},
                                                                                {"name", "Moved"},
                                                                                {"removeCopies", false}}
                                                                               .dump()}}) {
        const auto reply = raw_call(name, args);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(json::parse(reply.json).value("code", ""), "busy") << name << reply.json;
    }
    {
        std::lock_guard lock(mutex);
        go_on = true;
    }
    changed.notify_all();
    first.join();
    backup::testing::set_step_hook(nullptr);
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
    // Later ones run as usual.
    ok("restore_backup", path_arg(archive));
    ok("import_json", path_arg(exported));
}

TEST_F(Replacement, ASyncCycleRunningMakesMoveRestoreAndImportBusy) {
    save_movie(1, "Alpha");
    const auto archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(archive));
    const auto exported = tmp_ / "e.zip";
    ok("export_json", path_arg(exported));
    {
        auto cycle = state_->sync_busy.lock();
        const std::vector<std::pair<std::string, std::string>> calls{
            {"restore_backup", path_arg(archive)},
            {"import_json", path_arg(exported)},
            {"move_library", json{{"parent", tmp_.path().string()}, {"name", "Moved"}, {"removeCopies", false}}.dump()}};
        for (const auto& [name, args] : calls) {
            const auto reply = raw_call(name, args);
            EXPECT_EQ(json::parse(reply.json).value("code", ""), "busy") << name << reply.json;
        }
    }
    EXPECT_TRUE(fs::exists(library() / "catalog.db"));
    EXPECT_FALSE(fs::exists(tmp_ / "Moved"));
    EXPECT_TRUE(beside(".before-").empty());
    ok("restore_backup", path_arg(archive));
}

// A replacement whose staging fails abnormally (an allocation that fails) under the busy lock:
// the lock is released unpoisoned, the staged folder goes, and the next replacement, move and
// sync stop are served.
TEST_F(Replacement, AReplacementThatThrowsLeavesTheBusyLockUsable) {
    save_movie(1, "Alpha");
    const auto archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(archive));
    const auto thrown = [&](auto throw_it) {
        reelhaven::commands::ReplaceSync sync;
        EXPECT_ANY_THROW((void)reelhaven::commands::replace_library(
            *state_, "import",
            [&](const fs::path& staging) {
                std::ofstream(staging / "half.db") << "x";
                throw_it();
                return catalog_core::Result<void>{};
            },
            sync));
    };
    thrown([] { throw std::bad_alloc(); });
    thrown([] { throw std::runtime_error("broken archive reader"); });
    EXPECT_FALSE(state_->sync_busy.poisoned());
    EXPECT_TRUE(state_->sync_busy.try_lock());
    EXPECT_TRUE(beside(".restoring").empty());
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
    ok("restore_backup", path_arg(archive));
    ok("sync_stop");
    ok("move_library", json{{"parent", tmp_.path().string()}, {"name", "Moved"}, {"removeCopies", false}}.dump());
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
}

// A staging folder whose removal was cut short (its marker gone last, so only an empty one is
// left without it) or whose filling was: the next replacement takes it.
TEST_F(Replacement, StagingLeftoversOfOursNeverBlockLaterReplacements) {
    save_movie(1, "Alpha");
    const auto archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(archive));
    const auto staging = tmp_ / "library.restoring";
    fs::create_directories(staging);
    ok("restore_backup", path_arg(archive));
    fs::create_directories(staging / "images");
    std::ofstream(staging / std::string(backup::kStagingMarker));
    std::ofstream(staging / "images" / "half.jpg") << "x";
    ok("restore_backup", path_arg(archive));
    EXPECT_FALSE(fs::exists(staging));
}

// What killed writes of ours leave in and beside the library goes at the next start, by exact
// names; the user's files that look alike stay.
TEST_F(Replacement, TheStartRemovesOurLeftoversAndKeepsTheUsersFiles) {
    save_movie(1, "Alpha");
    const auto safety = tmp_ / "library.before-import-1735000000000.zip";
    ok("create_backup", path_arg(safety));
    stop();
    const auto put = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    const std::vector<fs::path> ours{library() / "cache" / "backup-1735000000000.db",
                                     library() / "cache" / "backup-1735000000002.db-journal",
                                     library() / "cache" / "backup-1735000000003.pages.db",
                                     tmp_ / "library.before-import-1735000000001.zip.partial",
                                     tmp_ / "library.before-lighten-17.zip.partial",
                                     tmp_ / "library.before-join-18.zip.partial",
                                     tmp_ / "library.before-restore-19.zip.partial",
                                     tmp_ / "library.replacing.Ab3dE9.json.tmp",
                                     tmp_ / "library.moving.x1Y2z3.json.tmp",
                                     tmp_ / "library.restoring" / std::string(backup::kStagingMarker),
                                     tmp_ / "library.restoring" / "images" / "a.jpg",
                                     library() / std::string(backup::kStagingMarker),
                                     library() / "catalog.db.join" / "catalog.db",
                                     library() / "catalog.db.join" / "catalog.db-journal"};
    const std::vector<fs::path> users{library() / "cache" / "backup-notes.db",
                                      library() / "cache" / "my-backup-1.db",
                                      tmp_ / "library.before-import-latest.zip.partial",
                                      tmp_ / "library2.before-import-5.zip.partial",
                                      tmp_ / "library.replacing.json.tmp",
                                      tmp_ / "notes.partial"};
    for (const auto& p : ours) put(p);
    for (const auto& p : users) put(p);
    start();
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
    for (const auto& p : ours) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(tmp_ / "library.restoring"));
    EXPECT_FALSE(fs::exists(library() / "catalog.db.join"));
    for (const auto& p : users) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(safety));

    // A staging folder that is not ours stays.
    stop();
    put(tmp_ / "library.restoring" / "mine.txt");
    put(library() / "catalog.db.join" / "mine.txt");
    start();
    EXPECT_TRUE(fs::exists(tmp_ / "library.restoring" / "mine.txt"));
    EXPECT_TRUE(fs::exists(library() / "catalog.db.join" / "mine.txt"));
}

// A link planted at an export's temporary name is never written through: the library's database
// keeps its bytes, the export lands at its target, and nothing stays at the temporary name.
TEST_F(Replacement, ALinkAtAWritersTemporaryNameNeverReachesTheLibrary) {
    save_movie(1, "Alpha");
    save_edition(2, 1);
    const auto database = library() / "catalog.db";
    const auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string command;
        std::string target;  // file name in the test folder
        std::string partial; // the writer's temporary name beside it
        json extra;
    };
    const std::vector<Case> cases{
        {"create_backup", "h.zip", "h.zip.partial", json::object()},
        {"export_json", "j.zip", "j.zip.partial", json::object()},
        {"export_excel", "planted.xlsx", "planted.xlsx.partial", json{{"options", {{"language", "en"}, {"texts", json::object()}}}}},
        {"export_editions", "one.zip", "one.zip.partial", json{{"ids", {id(2)}}, {"personal", false}}},
    };
    for (const bool hard : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command + (hard ? " over a hard link" : " over a symbolic link"));
            const auto target = tmp_ / c.target;
            const auto partial = tmp_ / c.partial;
            fs::remove(target);
            ok("library_status"); // every write of the library is on disk before the bytes are taken
            const std::string before = bytes(database);
            if (hard) fs::create_hard_link(database, partial);
            else fs::create_symlink(database, partial);
            json args = c.extra;
            args["path"] = target.string();
            ok(c.command, args.dump());
            EXPECT_EQ(bytes(database), before);
            EXPECT_TRUE(fs::is_regular_file(target));
            EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
            EXPECT_EQ(fs::hard_link_count(database), 1u);
            // The library is whole: it reads and writes, and a backup of it is made.
            EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
            ok("create_backup", path_arg(tmp_ / "check.zip"));
            fs::remove(tmp_ / "check.zip");
        }
    }
}

// Writes killed once their temporary file was made beside the target: the next start removes those
// files, and the user's files named alike stay. A diary aimed at a folder is refused and leaves no
// temporary file, beside the folder or in it.
TEST_F(Replacement, TemporaryFilesOfKilledWritesGoAtTheNextStart) {
    save_movie(1, "Alpha");
    save_edition(2, 1);
    const auto out = tmp_ / "out";
    fs::create_directories(out);
    std::ofstream(out / "notes.partial") << "mine";
    std::ofstream(out / "x.zip.partial.tmp") << "mine";
    struct Case {
        std::string command;
        std::string target;
        json extra;
    };
    const std::vector<Case> cases{
        {"create_backup", "h.zip", json::object()},
        {"export_json", "j.zip", json::object()},
        {"export_excel", "w.xlsx", json{{"options", {{"language", "en"}, {"texts", json::object()}}}}},
        {"export_editions", "e.zip", json{{"ids", {id(2)}}, {"personal", false}}},
    };
    stop();
    // Each start removes what the kill before it left.
    for (const auto& c : cases) {
        json args = c.extra;
        args["path"] = (out / c.target).string();
        EXPECT_EQ(crash_at("partial file made", c.command, args), kCrashed) << c.command;
        const auto partial = out / fs::path(c.target).replace_extension(fs::path(c.target).extension().string() + ".partial");
        EXPECT_TRUE(fs::is_regular_file(partial)) << partial;
    }
    start();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"notes.partial", "x.zip.partial.tmp"}));

    for (const auto& path : {out.string(), out.string() + "/"}) {
        SCOPED_TRACE(path);
        const auto reply = raw_call("export_diary", json{{"path", path}, {"year", nullptr}}.dump());
        EXPECT_FALSE(reply.ok);
        EXPECT_NE(reply.json.find("Is a directory"), std::string::npos) << reply.json;
    }
    left.clear();
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 2u);
    EXPECT_TRUE(beside(".tmp").empty());
}

TEST_F(Replacement, AnArchiveWrittenToATargetTakesThePartialFileAKilledOneLeft) {
    save_movie(1, "Alpha");
    for (const std::string name : {"create_backup", "export_json"}) {
        SCOPED_TRACE(name);
        const auto target = tmp_ / (name + ".zip");
        std::ofstream(tmp_ / (name + ".zip.partial")) << "half";
        ok(name, path_arg(target));
        EXPECT_FALSE(fs::exists(tmp_ / (name + ".zip.partial")));
        EXPECT_TRUE(fs::exists(target));
    }
}

TEST_F(Replacement, ADiaryExportRemovesTheTemporaryFileAKilledOneLeft) {
    save_movie(1, "Alpha");
    const auto target = tmp_ / "out" / "diary.csv";
    fs::create_directories(target.parent_path());
    std::ofstream(target.parent_path() / "diary.Qw3rTy.csv.tmp") << "half";
    std::ofstream(target.parent_path() / "diary.notes.tmp") << "mine";
    ok("export_diary", json{{"path", target.string()}, {"year", nullptr}}.dump());
    EXPECT_FALSE(fs::exists(target.parent_path() / "diary.Qw3rTy.csv.tmp"));
    EXPECT_TRUE(fs::exists(target.parent_path() / "diary.notes.tmp"));
}

} // namespace
