// The mount folders of disc images, through a stand-in for the mount program that reports its mount
// and lives until its lifeline closes, as the real one does; no FUSE needed.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/mediainfo/media_tools.hpp"
#include "media_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace mt = catalog_core::media_tools;

std::vector<fs::path> folders_in(const fs::path& base) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) out.push_back(e.path());
    return out;
}

// Whether the folder becomes empty within a generous while, nothing else calling the mounter.
bool empties(const fs::path& base) {
    for (int i = 0; i < 200; ++i) {
        if (folders_in(base).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ImageMounter, AMountFolderIsRemovedOnceItsProgramHasEnded) {
    media_test::TempDir dir;
    const auto program = dir / "fake-discfs";
    std::ofstream(program) << "#!/bin/sh\nprintf 'mounted\\tFAKE\\n'\nexec cat >/dev/null\n";
    fs::permissions(program, fs::perms::owner_all);
    const auto image = dir / "film.iso";
    std::ofstream(image) << "not really a disc";
    const auto base = dir / "base";
    mt::ImageMounter mounter(program, base, std::make_shared<mt::SystemMounts>());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            auto lease = mounter.attach(image);
            ASSERT_TRUE(lease) << lease.error().message();
            EXPECT_TRUE(lease->by_us());
            EXPECT_EQ(mounter.label_of(lease->root()), "FAKE");
            EXPECT_EQ(folders_in(base), std::vector<fs::path>{lease->root()});
        }
        // The command that used the image has ended; no later mount or exit comes to collect it.
        EXPECT_TRUE(empties(base));
    }
    mounter.wait_for_dismounts();
    EXPECT_TRUE(folders_in(base).empty());
}

} // namespace
