// The loopback host runs without the window's libraries: `reelhaven --serve` answers while its
// memory map holds no GTK, GDK or WebKitGTK library; those live in the window program only.
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "shell_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using rvh_test::Child;

// The file names of the window's libraries mapped by a process.
std::set<std::string> window_libraries(const fs::path& maps) {
    static const std::regex window_library(R"(/lib(gtk-3|gdk-3|webkit2gtk-|javascriptcoregtk-|WPEBackend)[^/]*\.so)");
    std::set<std::string> found;
    std::ifstream in(maps);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, window_library)) found.insert(line.substr(line.rfind('/') + 1));
    }
    return found;
}

// The file names of libvips's libraries mapped by a process.
std::set<std::string> image_libraries(const fs::path& maps) {
    static const std::regex image_library(R"(/libvips[^/]*\.so)");
    std::set<std::string> found;
    std::ifstream in(maps);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, image_library)) found.insert(line.substr(line.rfind('/') + 1));
    return found;
}

TEST(LoopbackLibraries, TheServerMapsNoWindowLibrary) {
    // this test program links the window host: the check must see its libraries
    ASSERT_FALSE(window_libraries("/proc/self/maps").empty());

    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "reelhaven";
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
    shell_test::TempDir tmp;
    const auto env = rvh_test::isolated_environment(tmp.path());
    Child server({program.string(), "--serve"}, env);
    ASSERT_TRUE(server.started());
    const auto first = server.line(30);
    ASSERT_TRUE(first) << "the server printed nothing";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*first, m, std::regex(R"(serving at (http://127\.0\.0\.1:\d+/\?token=\S+))"))) << *first;

    // the page answered (the token traded for its cookie), then the map read
    Child curl({"/usr/bin/curl", "--silent", "--show-error", "--location", "--cookie", "", "--output", "/dev/null",
                "--write-out", "%{http_code}",
                std::string(m[1])},
               env);
    ASSERT_TRUE(curl.started());
    const auto [status, code] = curl.finish();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, "200");
    const fs::path maps = fs::path("/proc") / std::to_string(server.pid()) / "maps";
    ASSERT_TRUE(fs::exists(maps));
    EXPECT_EQ(window_libraries(maps), std::set<std::string>{});
    // nor libvips, which its image module loads when a picture is first read
    ASSERT_FALSE(image_libraries("/proc/self/maps").empty()) << "this test program links libvips";
    EXPECT_EQ(image_libraries(maps), std::set<std::string>{});
}

} // namespace
