// Devices as processes: the driver starts, joins, edits and syncs real library folders through a
// folder place; processes killed at random points leave sound libraries that settle after a restart.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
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

// Started in the background; killed by its pid.
pid_t spawn(const fs::path& library, const fs::path& place, const std::vector<std::string>& step) {
    std::vector<std::string> argv{kDriver, library.string(), place.string()};
    argv.insert(argv.end(), step.begin(), step.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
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
    ASSERT_EQ(device(a, place, {"edit", "1", "5"}).status, 0);
    auto started = device(a, place, {"start"});
    ASSERT_EQ(started.status, 0) << started.out;
    EXPECT_TRUE(fs::exists(place / "format.json"));
    auto joined = device(b, place, {"join"});
    ASSERT_EQ(joined.status, 0) << joined.out;
    ASSERT_EQ(device(b, place, {"edit", "2", "4"}).status, 0);
    for (int i = 0; i < 3; ++i)
        for (const auto& lib : {a, b}) ASSERT_EQ(device(lib, place, {"round"}).status, 0);
    const auto dump_a = device(a, place, {"dump"});
    ASSERT_EQ(dump_a.status, 0) << dump_a.out;
    EXPECT_EQ(device(b, place, {"dump"}).out, dump_a.out);
    EXPECT_NE(dump_a.out.find("'Title "), std::string::npos);
    // Starting again is refused.
    EXPECT_EQ(device(a, place, {"start"}).status, 1);
}

TEST(SyncDevices, KilledAtRandomPointsTheyStaySoundAndSettleAfterARestart) {
    TempDir dir;
    const auto place = dir.path() / "place";
    const std::vector<fs::path> libs{dir.path() / "Den", dir.path() / "Attic"};
    fs::create_directories(place);
    ASSERT_EQ(device(libs[0], place, {"edit", "3", "6"}).status, 0);
    ASSERT_EQ(device(libs[0], place, {"start"}).status, 0);
    ASSERT_EQ(device(libs[1], place, {"join"}).status, 0);
    std::mt19937 random(5);
    for (int trial = 0; trial < trials(); ++trial) {
        SCOPED_TRACE(trial);
        const auto& lib = libs[trial % 2];
        const pid_t pid = spawn(lib, place, {"loop", std::to_string(trial)});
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
}

} // namespace
