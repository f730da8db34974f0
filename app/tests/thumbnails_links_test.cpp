// Pictures planted in the image store as links: the "thumb" answers of the real store behind
// Thumbnails::respond, and of the real `reelhaven --serve`, never show what a link points to.
#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>
#include <vips/vips8>

#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "child_process.hpp"
#include "reelhaven/web/thumbnails.hpp"
#include "shell_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = catalog_core::media;
using namespace reelhaven;

std::string picture(double shade) {
    media::ensure_vips();
    const auto image = (vips::VImage::black(200, 300, vips::VImage::option()->set("bands", 3)) +
                        std::vector<double>{shade, 90, 160})
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return media::encode_jpeg(image, 90).value();
}

// A library with one stored picture, and links planted where two other originals belong: one to
// a picture outside, one to a folder outside that holds a picture of the right name.
struct PlantedLibrary {
    shell_test::TempDir outside;
    fs::path library;
    std::string own, linked = std::string(64, 'c'), in_linked_folder = std::string(64, 'd');

    explicit PlantedLibrary(fs::path folder) : library(std::move(folder)) {
        const auto secret = picture(200);
        EXPECT_TRUE(media::write_file(outside / "private.jpg", secret));
        EXPECT_TRUE(media::write_file(outside / "folder" / (in_linked_folder + ".jpg"), secret));
        own = media::store_image(library, picture(40)).value().sha256;
        const auto link = media::original_path(library, linked, "jpg").value();
        fs::create_directories(link.parent_path());
        fs::create_symlink(outside / "private.jpg", link);
        fs::create_directory_symlink(outside / "folder", media::images_folder(library) / "dd");
    }

    // The three answers for an image: original, whole at 640, poster crop at 320.
    static std::vector<std::string> addresses(const std::string& digest) {
        return {"/" + digest + ".jpg/original", "/" + digest + ".jpg/640/full", "/" + digest + ".jpg/320/auto"};
    }
};

web::ImageSource store_source(const fs::path& library) {
    auto source = web::image_store_source();
    source.current_place = [library]() -> catalog_core::Result<fs::path> { return library; };
    return source;
}

TEST(ThumbLinks, TheStoreBehindTheAnswersServesNoLink) {
    shell_test::TempDir lib;
    PlantedLibrary planted(lib.path());
    web::Thumbnails thumbnails;
    thumbnails.set_source(store_source(lib.path()));
    for (const auto& address : PlantedLibrary::addresses(planted.own))
        EXPECT_EQ(thumbnails.respond(lib.path(), address).status, 200) << address;
    for (const auto& digest : {planted.linked, planted.in_linked_folder})
        for (const auto& address : PlantedLibrary::addresses(digest)) {
            const auto answer = thumbnails.respond(lib.path(), address);
            EXPECT_EQ(answer.status, 404) << address;
            EXPECT_TRUE(answer.body.empty()) << address;
        }

    // A file that became a link after the store named it is not read either.
    auto racing = store_source(lib.path());
    racing.original = [&](const fs::path& folder, const web::OriginalRequest&) -> catalog_core::Result<fs::path> {
        const auto path = folder / "swapped.jpg";
        fs::create_symlink(planted.outside / "private.jpg", path);
        return path;
    };
    thumbnails.set_source(racing);
    EXPECT_EQ(thumbnails.respond(lib.path(), PlantedLibrary::addresses(planted.own)[0]).status, 404);
}

TEST(ThumbLinks, TheServerAnswers404ForALinkedImage) {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "reelhaven";
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
    shell_test::TempDir tmp;
    // The served program loads the image library's threads; LeakSanitizer's scan at its exit cannot
    // stop them (its tracer faults), so the program runs without it, as in the browser tests.
    auto env = rvh_test::isolated_environment(tmp.path());
    std::erase_if(env, [](const std::string& v) { return v.starts_with("ASAN_OPTIONS="); });
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0");
    rvh_test::Child server({program.string(), "--serve"}, env);
    ASSERT_TRUE(server.started());
    const auto first = server.line(30);
    ASSERT_TRUE(first) << "the server printed nothing";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*first, m, std::regex(R"(serving at http://127\.0\.0\.1:(\d+)/\?token=(\S+))"))) << *first;

    PlantedLibrary planted(tmp / "library");
    httplib::Client client("127.0.0.1", std::stoi(m[1]));
    const httplib::Headers token{{"X-Reelhaven-Token", m[2]}};
    auto get = [&](const std::string& address) {
        auto answer = client.Get(("/thumb" + address).c_str(), token);
        return answer ? std::pair{answer->status, answer->body} : std::pair{-1, std::string()};
    };
    const auto own = get(PlantedLibrary::addresses(planted.own)[0]);
    EXPECT_EQ(own.first, 200);
    EXPECT_EQ(own.second, picture(40));
    for (const auto& address : PlantedLibrary::addresses(planted.own)) EXPECT_EQ(get(address).first, 200) << address;
    for (const auto& digest : {planted.linked, planted.in_linked_folder})
        for (const auto& address : PlantedLibrary::addresses(digest))
            EXPECT_EQ(get(address), std::pair(404, std::string())) << address;

    server.signal(SIGTERM);
    EXPECT_EQ(server.finish().second, 0);
}

} // namespace
