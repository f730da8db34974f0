// Devices as processes: the driver starts, joins, edits and syncs real library folders through a
// folder place; processes killed at random points leave sound libraries that settle after a restart.
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../db/db_support.hpp"
#include "../db/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kDriver = RVH_SYNC_DEVICE;

struct Run {
    int status = -1;
    std::string out;
};

Run device(const fs::path& library, const fs::path& place, std::vector<std::string> step) {
    std::vector<std::string> argv{kDriver, library.string(), place.string()};
    argv.insert(argv.end(), step.begin(), step.end());
    auto r = db_support::run(argv);
    return {r.status, r.out};
}

// Started in the background, what it prints going to `out`; killed by its pid.
pid_t spawn(const fs::path& library, const fs::path& place, const std::vector<std::string>& step, const fs::path& out) {
    std::vector<std::string> argv{kDriver, library.string(), place.string()};
    argv.insert(argv.end(), step.begin(), step.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The seed of every edit the devices make and of the kill times; another one from the
// environment repeats a failed run.
std::uint32_t seed() {
    if (const char* n = std::getenv("RVH_SYNC_SEED")) return static_cast<std::uint32_t>(std::strtoul(n, nullptr, 10));
    return 1;
}

// One edit the device program printed: what it was about to change, and whether it said "done".
struct Edit {
    std::string what, id, title;
    bool done = false;
};

std::vector<Edit> edits(const std::string& printed) {
    std::vector<Edit> out;
    std::istringstream in(printed);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "done") {
            if (!out.empty()) out.back().done = true;
            continue;
        }
        // The library's own log shares the output.
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        if (const auto word = line.substr(0, space); word != "insert" && word != "update" && word != "delete") continue;
        const auto second = line.find(' ', space + 1);
        Edit e{line.substr(0, space), line.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1),
               second == std::string::npos ? std::string() : line.substr(second + 1)};
        out.push_back(std::move(e));
    }
    return out;
}

// The works a library must hold after the edits, made one after the other, all of them done.
void replay(std::map<std::string, std::string>& works, const std::string& printed) {
    for (const auto& e : edits(printed)) {
        EXPECT_TRUE(e.done) << e.what << " " << e.id;
        if (e.what == "delete") works.erase(e.id);
        else works.insert_or_assign(e.id, e.title);
    }
}

std::string titles(const std::map<std::string, std::string>& works) {
    std::string out;
    for (const auto& [id, title] : works) out += id + " " + title + "\n";
    return out;
}

int trials() {
    if (const char* n = std::getenv("RVH_SYNC_KILL_TRIALS")) return std::max(1, std::atoi(n));
    return 10;
}

TEST(SyncDevices, ProcessesStartJoinEditAndSettle) {
    TempDir dir;
    const auto place = dir.path() / "place";
    const auto a = dir.path() / "Den";
    const auto b = dir.path() / "Attic";
    fs::create_directories(place);
    const std::uint32_t base = seed();
    SCOPED_TRACE("RVH_SYNC_SEED=" + std::to_string(base));
    std::map<std::string, std::string> works;
    const auto edited_a = device(a, place, {"edit", std::to_string(base), "5"});
    ASSERT_EQ(edited_a.status, 0) << edited_a.out;
    replay(works, edited_a.out);
    auto started = device(a, place, {"start"});
    ASSERT_EQ(started.status, 0) << started.out;
    EXPECT_TRUE(fs::exists(place / "format.json"));
    auto joined = device(b, place, {"join"});
    ASSERT_EQ(joined.status, 0) << joined.out;
    const auto edited_b = device(b, place, {"edit", std::to_string(base + 1), "4"});
    ASSERT_EQ(edited_b.status, 0) << edited_b.out;
    replay(works, edited_b.out);
    for (int i = 0; i < 3; ++i)
        for (const auto& lib : {a, b}) ASSERT_EQ(device(lib, place, {"round"}).status, 0);
    const auto dump_a = device(a, place, {"dump"});
    ASSERT_EQ(dump_a.status, 0) << dump_a.out;
    EXPECT_EQ(device(b, place, {"dump"}).out, dump_a.out);
    // Both hold exactly what the edits of both made, in the order they were made.
    for (const auto& lib : {a, b}) EXPECT_EQ(device(lib, place, {"titles"}).out, titles(works)) << lib;
    // Starting again is refused.
    EXPECT_EQ(device(a, place, {"start"}).status, 1);
}

TEST(SyncDevices, KilledAtRandomPointsTheyStaySoundAndSettleAfterARestart) {
    TempDir dir;
    const auto place = dir.path() / "place";
    const std::vector<fs::path> libs{dir.path() / "Den", dir.path() / "Attic"};
    fs::create_directories(place);
    const auto first = device(libs[0], place, {"edit", std::to_string(seed() + 2), "6"});
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_EQ(device(libs[0], place, {"start"}).status, 0);
    ASSERT_EQ(device(libs[1], place, {"join"}).status, 0);
    const std::uint32_t base = seed();
    SCOPED_TRACE("RVH_SYNC_SEED=" + std::to_string(base));
    std::mt19937 random(base + 4);
    std::vector<fs::path> journals;
    for (int trial = 0; trial < trials(); ++trial) {
        SCOPED_TRACE(trial);
        const auto& lib = libs[trial % 2];
        journals.push_back(dir.path() / ("trial-" + std::to_string(trial) + ".txt"));
        const pid_t pid = spawn(lib, place, {"loop", std::to_string(base * 1000 + static_cast<std::uint32_t>(trial))}, journals.back());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 400));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the device ended before it was killed";
        auto check = device(lib, place, {"check"});
        EXPECT_EQ(check.status, 0) << check.out;
    }
    for (int i = 0; i < 4; ++i)
        for (const auto& lib : libs) {
            auto round = device(lib, place, {"round"});
            ASSERT_EQ(round.status, 0) << round.out;
        }
    EXPECT_EQ(device(libs[1], place, {"dump"}).out, device(libs[0], place, {"dump"}).out);
    for (const auto& lib : libs) EXPECT_EQ(device(lib, place, {"check"}).status, 0);

    // The trials ran one after the other, so the last edit of a work is the one it must show. Only
    // the last edit of a trial may have been cut short; a work ever deleted is left out, as a
    // removal and a later edit made without knowing of it settle by the model of the convergence test.
    struct Expected {
        std::vector<std::string> allowed; // the titles it may show
        bool absent = true;               // whether it may be missing: no insert surely made
        bool deleted = false;
    };
    std::map<std::string, Expected> expected;
    int made = 0;
    const auto note = [&](const std::string& printed) {
        for (const auto& e : edits(printed)) {
            auto& w = expected[e.id];
            ++made;
            if (e.what == "delete") {
                w.deleted = true;
            } else if (e.done) {
                w.allowed = {e.title};
                w.absent = false;
            } else {
                w.allowed.push_back(e.title);
            }
        }
    };
    note(first.out);
    for (const auto& journal : journals) {
        std::ifstream in(journal);
        note(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    const auto held = device(libs[0], place, {"titles"});
    std::map<std::string, std::string> shown;
    std::istringstream lines(held.out);
    for (std::string line; std::getline(lines, line);)
        if (const auto space = line.find(' '); space != std::string::npos) shown.emplace(line.substr(0, space), line.substr(space + 1));
    int checked = 0;
    int lost = 0;
    for (const auto& [id, w] : expected) {
        if (w.deleted) continue;
        ++checked;
        const auto found = shown.find(id);
        const bool ok = found == shown.end() ? w.absent
                                             : std::find(w.allowed.begin(), w.allowed.end(), found->second) != w.allowed.end();
        if (!ok) {
            ++lost;
            ADD_FAILURE() << id << " shows " << (found == shown.end() ? std::string("nothing") : found->second)
                          << ", not its last edit " << (w.allowed.empty() ? std::string("?") : w.allowed.back());
        }
    }
    RecordProperty("edits", made);
    RecordProperty("works_checked", checked);
    RecordProperty("later_edits_lost", lost);
    std::cout << "killed devices: " << trials() << " trials, " << made << " edits, " << checked << " works checked, " << lost
              << " later edits lost\n";
}

} // namespace
