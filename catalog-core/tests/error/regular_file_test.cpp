// Opening the files a user names: regular files read, everything else refused on the opened
// descriptor without waiting, a link refused where the caller asks, reads cut at their limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "catalog_core/regular_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace catalog_core;

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "rvh-regular-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    fs::path write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return path / name;
    }
};

// Runs `read`; should it wait on the FIFO for more than a few seconds, a writer opens and closes
// the FIFO so that the test ends, and the wait is reported.
bool waited_on_fifo(const fs::path& fifo, const std::function<void()>& read) {
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::thread guard([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() < give_up) continue;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
        }
    });
    read();
    done = true;
    guard.join();
    return released;
}

TEST(RegularFile, OnlyRegularFilesAreReadAndNothingWaits) {
    Folder dir;
    const auto film = dir.write("films.csv", "Title\nAlien\n");
    const auto fifo = dir.path / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(film, dir.path / "link.csv");
    struct Case {
        fs::path path;
        const char* expected; // the bytes, or the error's message
    };
    const std::vector<Case> cases{
        {film, "Title\nAlien\n"},
        {dir.path / "link.csv", "Title\nAlien\n"}, // a link the user names is followed
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir.path, "not a regular file"},
        {dir.path / "absent.csv", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        Result<std::string> read = std::string();
        EXPECT_FALSE(waited_on_fifo(fifo, [&] { read = files::read_regular_file(c.path); }));
        if (read) {
            EXPECT_EQ(*read, c.expected);
        } else {
            EXPECT_EQ(read.error().code(), "io");
            EXPECT_NE(read.error().message().find(c.path.string()), std::string::npos) << read.error().message();
            EXPECT_NE(read.error().message().find(c.expected), std::string::npos) << read.error().message();
        }
    }
}

TEST(RegularFile, ALinkIsRefusedInAFolderAndReadsStopAtTheirLimit) {
    Folder dir;
    const auto film = dir.write("films.csv", "0123456789");
    fs::create_symlink(film, dir.path / "link.csv");
    const int folder = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    auto linked = files::open_regular_at(folder, "link.csv", dir.path / "link.csv");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().cause()->code, ELOOP);
    auto plain = files::open_regular_at(folder, "films.csv", film);
    ::close(folder);
    ASSERT_TRUE(plain) << plain.error().message();
    // The descriptor reads in blocking mode again.
    EXPECT_EQ(::fcntl(plain->get(), F_GETFL) & O_NONBLOCK, 0);

    struct Case {
        std::size_t limit;
        const char* expected;
    };
    for (const auto& c : {Case{0, ""}, Case{4, "0123"}, Case{10, "0123456789"}, Case{1000, "0123456789"}}) {
        auto read = files::read_regular_file(film, c.limit);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.expected) << c.limit;
    }
    auto stream = files::as_stdio(std::move(*plain), film);
    ASSERT_TRUE(stream);
    char head[4] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof head, stream->get()), 4u);
    EXPECT_EQ(std::string(head, 4), "0123");
}

} // namespace
