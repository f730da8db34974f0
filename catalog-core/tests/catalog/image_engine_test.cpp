// The image module: loaded from the build's lib/reelhaven/ as from an install, and refused when it
// is not a file that only its owner may change, or not a module of this interface.
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "catalog_core/catalog/image_engine.hpp"
#include "image_test_support.hpp"

namespace {

using namespace image_test;
namespace media = catalog_core::media;

// Goes from the running test program up two levels and down into lib. A program at
// /build/bin/tests gives /build/lib/reelhaven/libreelhaven_images.so.
fs::path built_module() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" / "reelhaven" / "libreelhaven_images.so";
}

TEST(ImageModule, TheBuiltModuleReadsPictures) {
    auto engine = media::image_engine();
    ASSERT_TRUE(engine) << engine.error().message();
    const std::string bytes = png(solid(30, 20, {10, 20, 30}));
    auto size = (*engine)->picture_size(bytes, media::ImageFormat::Png);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(size->width, 30);
    EXPECT_EQ(size->height, 20);
    // The PNG signature is right and the rest is not, so the failure happens inside the decoder
    // and has to come back through the module as an error value.
    EXPECT_FALSE((*engine)->picture_size("\x89PNG\r\n\x1a\nbroken", media::ImageFormat::Png)) << "no exception, an error";
}

TEST(ImageModule, OnlyAFileItsOwnerAloneMayChangeIsLoaded) {
    ASSERT_TRUE(fs::exists(built_module())) << built_module();
    struct Case {
        const char* name;
        // Puts the file under test into a folder of its own.
        std::function<fs::path(const fs::path& dir)> place; // returns the path to load
        bool loads;
    };
    // copy_file also copies the permissions, so the first case relies on the built module itself
    // not being writable by others. The refused copies and the link hold or lead to the same good
    // module, so the way the file is placed is the reason for the refusal.
    const Case cases[] = {
        {"a copy of the module", [](const fs::path& d) {
             fs::copy_file(built_module(), d / "m.so");
             return d / "m.so";
         }, true},
        {"writable by the group", [](const fs::path& d) {
             fs::copy_file(built_module(), d / "m.so");
             ::chmod((d / "m.so").c_str(), 0775);
             return d / "m.so";
         }, false},
        {"in a folder anyone may write", [](const fs::path& d) {
             fs::create_directory(d / "open");
             fs::copy_file(built_module(), d / "open" / "m.so");
             ::chmod((d / "open").c_str(), 0777);
             return d / "open" / "m.so";
         }, false},
        {"a link to the module", [](const fs::path& d) {
             fs::create_symlink(built_module(), d / "m.so");
             return d / "m.so";
         }, false},
        {"missing", [](const fs::path& d) { return d / "m.so"; }, false},
        {"not a shared object", [](const fs::path& d) {
             std::ofstream(d / "m.so") << "not a module";
             return d / "m.so";
         }, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, because the cases reuse the name m.so.
        TempDir dir;
        auto engine = media::load_image_module(c.place(dir.path()));
        EXPECT_EQ(engine.has_value(), c.loads) << c.name << (engine ? "" : ": " + engine.error().message());
        // A module that loads must also be able to read a picture.
        if (engine) EXPECT_TRUE((*engine)->picture_size(jpeg(solid(8, 8, {1, 2, 3})), media::ImageFormat::Jpeg)) << c.name;
    }
}

} // namespace
