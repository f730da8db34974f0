// Thumbnails: the crop geometry, names and folders, upright pictures, the cache that no longer
// needs the original, and requests that could leave the store.
#include <chrono>
#include <clocale>
#include <cmath>
#include <locale>

#include <gtest/gtest.h>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "image_test_support.hpp"

namespace {

using namespace catalog_core;
using namespace image_test;
namespace media = catalog_core::media;
using media::ThumbnailCrop;
using media::ThumbnailGeometry;

// Checks the arithmetic alone, without files. An expected value reads as left, top, width and
// height of the cut, then width and height of the thumbnail.
TEST(Thumbnails, Geometry) {
    struct Case {
        std::string name;
        int w, h;
        std::uint32_t size;
        ThumbnailCrop crop;
        ThumbnailGeometry expected;
    };
    // The automatic crop takes the largest centred 2:3 area. For 1000 × 2000 that is 1000 × 1500,
    // starting at (2000 - 1500) / 2 = 250, scaled to 320 × 480. A square of 100 gives 66 columns
    // from 17, and stays that size because nothing is enlarged. A full picture only scales: 333 *
    // 320 / 1000 = 106.56 becomes 107. A user crop is first turned into pixels, then cut to 2:3
    // about its own middle: 800 × 1500 at 100 shrinks to 800 × 1200, 150 further down. A side
    // never falls below one pixel.
    const std::vector<Case> cases = {
        {"square, auto, not enlarged", 100, 100, 320, ThumbnailCrop::automatic(), {17, 0, 66, 100, 66, 100}},
        {"poster, auto", 1000, 1500, 320, ThumbnailCrop::automatic(), {0, 0, 1000, 1500, 320, 480}},
        {"poster, auto, 640", 1000, 1500, 640, ThumbnailCrop::automatic(), {0, 0, 1000, 1500, 640, 960}},
        {"tall picture keeps the middle", 1000, 2000, 320, ThumbnailCrop::automatic(), {0, 250, 1000, 1500, 320, 480}},
        {"backdrop, full", 1920, 1080, 640, ThumbnailCrop::full(), {0, 0, 1920, 1080, 640, 360}},
        {"narrow picture, full, not enlarged", 500, 800, 640, ThumbnailCrop::full(), {0, 0, 500, 800, 500, 800}},
        {"full height rounds", 1000, 333, 320, ThumbnailCrop::full(), {0, 0, 1000, 333, 320, 107}},
        {"user crop narrowed to 2:3", 1000, 1500, 320, ThumbnailCrop::of({0.1, 0, 0.8, 1}), {100, 150, 800, 1200, 320, 480}},
        {"user crop of exact 2:3", 1000, 1500, 1280, ThumbnailCrop::of({0.2, 0.2, 0.4, 0.4}), {200, 300, 400, 600, 400, 600}},
        {"user crop at the edge", 1000, 1500, 320, ThumbnailCrop::of({0.5, 0, 0.500001, 1}), {500, 375, 500, 750, 320, 480}},
        {"user crop thinner than a pixel", 100, 150, 320, ThumbnailCrop::of({0.5, 0.5, 0.001, 0.001}), {50, 75, 1, 1, 1, 1}},
        {"one-pixel picture", 1, 1, 320, ThumbnailCrop::automatic(), {0, 0, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(media::thumbnail_geometry(c.w, c.h, c.size, c.crop), c.expected) << c.name;
}

// The decimal comma of a German or French locale must never reach a file name.
struct CommaNumbers : std::numpunct<char> {
    // Only the decimal point differs from the classic locale, so a failing name points at the
    // separator and not at digit grouping.
    char do_decimal_point() const override { return ','; }
};

TEST(Thumbnails, NamesAndFolders) {
    // C++ streams follow the global std::locale and the printf family follows LC_NUMERIC, so both
    // are switched. The locale object owns the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    // Where this locale is missing, setlocale returns null and changes nothing; the C++ half of
    // the check still applies.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // when installed
    TempDir lib;
    // 2 + 62 = 64 characters, the length of a SHA-256 in hex. The distinctive start shows up again
    // as the folder name.
    const std::string d = "0f" + std::string(62, 'e');
    struct Case {
        ThumbnailCrop crop;
        std::uint32_t size;
        std::string name;
    };
    // Crop fractions are written with six decimals, so 0.3333333 ends as 0.333333. Negative zero
    // must print without its sign, or two equal crops would get two names.
    const std::vector<Case> cases = {
        {ThumbnailCrop::automatic(), 320, d + "_320_auto.jpg"},
        {ThumbnailCrop::full(), 640, d + "_640_full.jpg"},
        {ThumbnailCrop::of({0.1, 0, 0.8, 1}), 1280, d + "_1280_0.100000_0.000000_0.800000_1.000000.jpg"},
        {ThumbnailCrop::of({-0.0, 0.25, 0.3333333, 0.5}), 320, d + "_320_0.000000_0.250000_0.333333_0.500000.jpg"},
    };
    for (const auto& c : cases) {
        auto path = media::thumbnail_path(lib.path(), {d, "jpg", c.size, c.crop});
        ASSERT_TRUE(path) << c.name;
        // The folder below thumbs is named by the first two characters of the digest.
        EXPECT_EQ(*path, lib.path() / "cache" / "thumbs" / "0f" / c.name);
    }
    // Both locales are process-wide, so tests that follow in the same run would otherwise see the
    // comma.
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous);
}

TEST(Thumbnails, RequestsThatCouldLeaveTheStoreAreRefused) {
    TempDir lib;
    // Well formed, but no picture is stored under it. Expecting "validation" and not "not_found"
    // therefore also shows that the request is checked before the original is looked up.
    const std::string d(64, 'a');
    struct Case {
        std::string name;
        media::ThumbnailRequest request;
        std::string field;
        IssueCode code;
    };
    // Comparisons with NaN are false, so a check that only rejects values below 0 or above 1 would
    // let it pass.
    const double nan = std::nan("");
    // Each case spoils one field and leaves the others valid, so exactly one issue is expected.
    // The digest with a slash has 62 + 2 = 64 characters and cannot be caught by its length. Size
    // 321 shows that a near miss is not rounded to 320, and the last crop ends at 0.5 + 0.6 = 1.1.
    const std::vector<Case> cases = {
        {"digest ../..", {"../..", "png", 320, {}}, "sha256", IssueCode::InvalidFormat},
        {"digest with a slash", {std::string(62, 'a') + "/x", "png", 320, {}}, "sha256", IssueCode::InvalidFormat},
        {"ext png/../x", {d, "png/../x", 320, {}}, "ext", IssueCode::InvalidFormat},
        {"ext /abs", {d, "/abs", 320, {}}, "ext", IssueCode::InvalidFormat},
        {"size 100", {d, "png", 100, {}}, "size", IssueCode::OutOfRange},
        {"size 0", {d, "png", 0, {}}, "size", IssueCode::OutOfRange},
        {"size 321", {d, "png", 321, {}}, "size", IssueCode::OutOfRange},
        {"crop NaN", {d, "png", 320, ThumbnailCrop::of({nan, 0, 1, 1})}, "crop", IssueCode::OutOfRange},
        {"crop past the edge", {d, "png", 320, ThumbnailCrop::of({0.5, 0, 0.6, 1})}, "crop", IssueCode::OutOfRange},
    };
    for (const auto& c : cases) {
        auto path = media::thumbnail(lib.path(), c.request);
        ASSERT_FALSE(path) << c.name;
        EXPECT_EQ(path.error().code(), "validation") << c.name;
        // Stops the test here if the list has another length, because the next lines index its
        // first entry.
        ASSERT_EQ(path.error().issues().size(), 1u);
        EXPECT_EQ(path.error().issues()[0].path, c.field) << c.name;
        EXPECT_EQ(path.error().issues()[0].code, c.code) << c.name;
    }
    // A refused request must not leave a file anywhere in the library, the cache included.
    EXPECT_TRUE(files_under(lib.path()).empty());
}

// Stripes 17 | 66 | 17 pixels wide: red, green, blue. The automatic crop of a square keeps the
// green stripe exactly.
TEST(Thumbnails, AutoCropOfASquareKeepsTheMiddleUnenlarged) {
    TempDir lib;
    const auto stripes = solid(17, 100, {255, 0, 0})
                             .join(solid(66, 100, {0, 255, 0}), VIPS_DIRECTION_HORIZONTAL)
                             .join(solid(17, 100, {0, 0, 255}), VIPS_DIRECTION_HORIZONTAL);
    // PNG is lossless, so the stripe borders reach the store sharp and only the thumbnail's own
    // JPEG coding can blur them.
    auto stored = media::store_image(lib.path(), png(stripes));
    ASSERT_TRUE(stored);
    auto path = media::thumbnail(lib.path(), {stored->sha256, stored->ext, 320, ThumbnailCrop::automatic()});
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(path->filename(), stored->sha256 + "_320_auto.jpg");
    const auto thumb = decoded(read(*path));
    EXPECT_EQ(thumb.width(), 66);
    EXPECT_EQ(thumb.height(), 100);
    EXPECT_EQ(thumb.bands(), 3);
    // Columns 0 and 65 are the outermost ones: a crop shifted by a pixel would bring red or blue
    // into one of them. The tolerance allows for JPEG loss.
    for (int x : {0, 1, 33, 64, 65}) EXPECT_TRUE(near(at(thumb, x, 50), {0, 255, 0}, 30)) << "column " << x;
}

// Stored as 3000 × 2000 with orientation 6: upright it is 2000 × 3000, blue left and red right.
TEST(Thumbnails, ThumbnailsOfATurnedJpegAreUpright) {
    TempDir lib;
    const auto top = solid(3000, 1000, {255, 0, 0});
    const auto bottom = solid(3000, 1000, {0, 0, 255});
    // Orientation 6 asks for a quarter turn clockwise, which carries the red top edge to the right
    // and the blue bottom edge to the left.
    const auto bytes = jpeg(top.join(bottom, VIPS_DIRECTION_VERTICAL), 90, 6);
    auto stored = media::store_image(lib.path(), bytes);
    ASSERT_TRUE(stored);
    // The store reports the upright size, not the 3000 × 2000 of the encoded pixels.
    ASSERT_EQ(stored->width, 2000);
    ASSERT_EQ(stored->height, 3000);
    struct Case {
        ThumbnailCrop crop;
        std::uint32_t size;
        int w, h;
    };
    // The last crop proves that fractions refer to the upright picture. The upper half is 2000 ×
    // 1500, cut to 1000 × 1500 from column 500, so the colour border at column 1000 stays in the
    // middle. Taken from the pixels as stored, the upper half would be red throughout.
    for (const auto& c : std::vector<Case>{{ThumbnailCrop::full(), 320, 320, 480},
                                           {ThumbnailCrop::automatic(), 640, 640, 960},
                                           {ThumbnailCrop::of({0, 0, 1, 0.5}), 320, 320, 480}}) {
        auto path = media::thumbnail(lib.path(), {stored->sha256, "jpg", c.size, c.crop});
        ASSERT_TRUE(path) << path.error().message();
        const auto bytes_out = read(*path);
        // The pixels are already turned, so a leftover 6 would make viewers turn them again. It is
        // checked on the bytes because decoded applies the tag and would hide the mistake.
        EXPECT_EQ(declared_orientation(bytes_out), 1);
        const auto thumb = decoded(bytes_out);
        EXPECT_EQ(thumb.width(), c.w);
        EXPECT_EQ(thumb.height(), c.h);
        EXPECT_TRUE(near(at(thumb, 5, c.h / 2), {0, 0, 255})) << media::crop_text(c.crop);
        EXPECT_TRUE(near(at(thumb, c.w - 5, c.h / 2), {255, 0, 0})) << media::crop_text(c.crop);
    }
}

// Runs the geometry through real files: each source is stored, turned into a thumbnail and decoded
// again, across formats, band counts and bit depths.
TEST(Thumbnails, SizesOfTheExamples) {
    TempDir lib;
    struct Case {
        std::string name;
        std::string bytes;
        std::uint32_t size;
        ThumbnailCrop crop;
        int w, h;
    };
    // Sources narrower than the requested size keep their own width, as with 500 × 700 at 640. The
    // webp gives 600 * 320 / 900 = 213.3, hence 213. The 16-bit source multiplies the noise by 256
    // so that 8-bit values spread over the wider range.
    const std::vector<Case> cases = {
        {"poster at 320", jpeg(noise(1000, 1500)), 320, ThumbnailCrop::automatic(), 320, 480},
        {"backdrop, full, 640", jpeg(noise(1920, 1080)), 640, ThumbnailCrop::full(), 640, 360},
        {"500 wide, full, 640", png(noise(500, 700)), 640, ThumbnailCrop::full(), 500, 700},
        {"user crop at 320", png(noise(1000, 1500)), 320, ThumbnailCrop::of({0.1, 0, 0.8, 1}), 320, 480},
        {"translucent png", png(noise(400, 600, 4)), 320, ThumbnailCrop::automatic(), 320, 480},
        {"gif", gif(solid(300, 450, {10, 200, 10})), 1280, ThumbnailCrop::automatic(), 300, 450},
        {"webp", webp(noise(900, 600)), 320, ThumbnailCrop::full(), 320, 213},
        {"cmyk jpeg", jpeg(noise(400, 600).colourspace(VIPS_INTERPRETATION_CMYK)), 320, ThumbnailCrop::automatic(), 320,
         480},
        {"16-bit png", png((noise(400, 600) * 256).cast(VIPS_FORMAT_USHORT).copy(
                           VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))),
         320, ThumbnailCrop::full(), 320, 480},
        {"grey png with alpha", png(noise(300, 450, 2).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))),
         320, ThumbnailCrop::automatic(), 300, 450},
        {"bmp", bmp(700, 1050, 24, [](int x, int) { return std::array<int, 4>{x % 256, 0, 0, 255}; }), 640,
         ThumbnailCrop::automatic(), 640, 960},
    };
    for (const auto& c : cases) {
        auto stored = media::store_image(lib.path(), c.bytes);
        ASSERT_TRUE(stored) << c.name;
        auto path = media::thumbnail(lib.path(), {stored->sha256, stored->ext, c.size, c.crop});
        ASSERT_TRUE(path) << c.name << ": " << path.error().message();
        const auto thumb = decoded(read(*path));
        EXPECT_EQ(thumb.width(), c.w) << c.name;
        EXPECT_EQ(thumb.height(), c.h) << c.name;
        // CMYK has four bands, and the translucent and grey sources carry alpha; the thumbnail has
        // three colour bands in each case.
        EXPECT_EQ(thumb.bands(), 3) << c.name;
        // Looks at the content, since the .jpg ending alone would not show that a PNG or GIF
        // source was encoded anew.
        EXPECT_EQ(media::detect_format(read(*path)), media::ImageFormat::Jpeg) << c.name;
    }
}

TEST(Thumbnails, ASecondRequestDoesNotReadTheOriginal) {
    TempDir lib;
    auto stored = media::store_image(lib.path(), jpeg(noise(200, 300)));
    ASSERT_TRUE(stored);
    const media::ThumbnailRequest request{stored->sha256, "jpg", 320, ThumbnailCrop::automatic()};
    auto first = media::thumbnail(lib.path(), request);
    ASSERT_TRUE(first);
    const auto bytes = read(*first);
    // From here on, decoding the original would fail, so a second request can succeed only from
    // the cached file.
    ASSERT_TRUE(media::write_file(*media::original_path(lib.path(), stored->sha256, "jpg"), "no longer a picture"));
    auto second = media::thumbnail(lib.path(), request);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, *first);
    // Goes a step further: with the original gone, even a check that it exists would make the
    // third request fail.
    fs::remove(*media::original_path(lib.path(), stored->sha256, "jpg"));
    auto third = media::thumbnail(lib.path(), request);
    ASSERT_TRUE(third);
    // Same bytes as the first time, so the cached file was served untouched.
    EXPECT_EQ(read(*third), bytes);

    // Another size needs the original, which is gone.
    auto other = media::thumbnail(lib.path(), {stored->sha256, "jpg", 640, ThumbnailCrop::automatic()});
    // The size is part of the cached name, so the 320 file cannot answer a request for 640.
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code(), "not_found");
    EXPECT_EQ(other.error().message(), "image " + stored->sha256 + " not found");
}

TEST(Thumbnails, AnOriginalThatIsNoPictureIsInvalid) {
    TempDir lib;
    const std::string d(64, 'b');
    // Written straight to the original's place, past store_image, so that thumbnail is the one to
    // meet bytes that are no picture.
    ASSERT_TRUE(media::write_file(*media::original_path(lib.path(), d, "png"), "plain text"));
    auto path = media::thumbnail(lib.path(), {d, "png", 320, ThumbnailCrop::automatic()});
    ASSERT_FALSE(path);
    // Kept apart from "not_found", which means there is no original, and from "validation", which
    // means the request itself is malformed.
    EXPECT_EQ(path.error().code(), "image.invalid");
    // The failure must not leave a partial file that a later request would take for a cached
    // thumbnail.
    EXPECT_TRUE(files_under(media::thumbs_folder(lib.path())).empty());
}

TEST(Thumbnails, ThumbnailsOfANewImage) {
    struct Case {
        std::string name;
        std::optional<ThumbnailCrop> crop;
        bool also_full;
        std::vector<std::string> suffixes;
    };
    // No crop means no cropped thumbnails, and the flag adds the uncropped ones. Sizes 320 and 640
    // are made ahead, but not 1280. The suffixes stand in sorted order because files_under returns
    // a sorted list.
    const std::vector<Case> cases = {
        {"crop and full", ThumbnailCrop::automatic(), true, {"_320_auto.jpg", "_320_full.jpg", "_640_auto.jpg", "_640_full.jpg"}},
        {"crop only", ThumbnailCrop::automatic(), false, {"_320_auto.jpg", "_640_auto.jpg"}},
        {"full only", std::nullopt, true, {"_320_full.jpg", "_640_full.jpg"}},
        {"nothing", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        // A fresh library for each case, so thumbnails from the one before cannot be counted.
        TempDir lib;
        auto stored = media::store_image(lib.path(), jpeg(noise(800, 1200)));
        ASSERT_TRUE(stored);
        ASSERT_TRUE(media::make_thumbnails(lib.path(), *stored, c.crop, c.also_full)) << c.name;
        std::vector<std::string> expected;
        for (const auto& s : c.suffixes) expected.push_back(stored->sha256.substr(0, 2) + "/" + stored->sha256 + s);
        EXPECT_EQ(files_under(media::thumbs_folder(lib.path())), expected) << c.name;
    }
    TempDir lib;
    // The image record is filled in by hand for a digest that was never stored.
    auto missing = media::make_thumbnails(lib.path(), {std::string(64, 'd'), "jpg", 1, 1}, ThumbnailCrop::automatic(), true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "not_found");
}

// Adds up file sizes, not disk blocks, and gives 0 while the cache folder does not exist.
std::uint64_t cache_bytes(const fs::path& library) {
    std::uint64_t total = 0;
    for (const auto& f : files_under(media::thumbs_folder(library))) total += fs::file_size(media::thumbs_folder(library) / f);
    return total;
}

// Every distinct crop is a new file; the cache still stays within its bound, and the thumbnail
// just asked for is always there.
TEST(Thumbnails, TheCacheStaysWithinItsBound) {
    TempDir lib;
    auto stored = media::store_image(lib.path(), jpeg(noise(300, 450)));
    ASSERT_TRUE(stored);
    // Offsets differ by at least 0.005, well within six decimals, so each i has its own file name.
    // At i = 40 the crop spans 0.4 to 0.9 and 0.2 to 0.7, still inside the picture.
    auto crop = [&](int i) {
        return media::ThumbnailRequest{stored->sha256, "jpg", 320, ThumbnailCrop::of({0.01 * i, 0.005 * i, 0.5, 0.5})};
    };
    auto first = media::thumbnail(lib.path(), crop(0));
    ASSERT_TRUE(first);
    // Room for about four files: the crops are equally large and cut from the same noise, so their
    // sizes are close.
    const std::uint64_t bound = fs::file_size(*first) * 4;
    for (int i = 1; i <= 40; ++i) {
        auto made = media::thumbnail(lib.path(), crop(i), bound);
        ASSERT_TRUE(made) << made.error().message();
        ASSERT_TRUE(fs::is_regular_file(*made)) << i;
        // Checked after each request, so a cache that overshoots and is trimmed only later would
        // fail.
        EXPECT_LE(cache_bytes(lib.path()), bound) << "after crop " << i;
    }
    // The bound counts bytes, not files. Eight files could fit only if they averaged half the size
    // of the first or less.
    EXPECT_LT(files_under(media::thumbs_folder(lib.path())).size(), 8u);
}

// The least recently used thumbnails go first: a thumbnail served again counts as new.
TEST(Thumbnails, TrimmingKeepsWhatWasUsedLately) {
    TempDir lib;
    const auto picture = jpeg(solid(200, 300, {40, 90, 160}));
    auto stored = media::store_image(lib.path(), picture);
    ASSERT_TRUE(stored);
    auto request = [&](std::uint32_t size, ThumbnailCrop crop) { return media::ThumbnailRequest{stored->sha256, "jpg", size, crop}; };
    const auto fresh = request(320, ThumbnailCrop::automatic());
    std::uint64_t fresh_bytes = 0;
    {
        // The bound below must be exact to the byte, so the new thumbnail's size is measured in a
        // separate library, leaving the cache under test empty.
        TempDir measure;
        ASSERT_TRUE(media::store_image(measure.path(), picture));
        fresh_bytes = fs::file_size(*media::thumbnail(measure.path(), fresh));
    }
    // Three cached thumbnails of 100,000 bytes, changed 3 hours, 2 hours and 90 minutes ago.
    const auto now = fs::file_time_type::clock::now();
    struct Cached {
        media::ThumbnailRequest request;
        std::chrono::minutes age;
        bool kept;
    };
    // By file time alone the first entry would go first. It is served again below, which leaves
    // the 120-minute one as the oldest.
    const Cached cached[] = {{request(320, ThumbnailCrop::full()), std::chrono::minutes(180), true},
                             {request(640, ThumbnailCrop::full()), std::chrono::minutes(120), false},
                             {request(1280, ThumbnailCrop::full()), std::chrono::minutes(90), true}};
    for (const auto& c : cached) {
        const auto path = *media::thumbnail_path(lib.path(), c.request);
        ASSERT_TRUE(media::write_file(path, std::string(100'000, 'j')));
        // Has to follow the write, which would set the time to now.
        fs::last_write_time(path, now - c.age);
    }
    // One byte short of holding all four. The three planted files fit by themselves, and dropping
    // any one makes room: 200,000 + fresh_bytes is within the bound.
    const std::uint64_t bound = 300'000 + fresh_bytes - 1;
    // The planted bytes are no picture, so success here also means that the cached file was served
    // without being decoded.
    ASSERT_TRUE(media::thumbnail(lib.path(), cached[0].request, bound)); // the oldest, served again
    ASSERT_TRUE(media::thumbnail(lib.path(), fresh, bound));            // over the bound: one must go
    for (const auto& c : cached)
        EXPECT_EQ(fs::exists(*media::thumbnail_path(lib.path(), c.request)), c.kept) << c.age.count() << " minutes";
    EXPECT_TRUE(fs::exists(*media::thumbnail_path(lib.path(), fresh)));
    EXPECT_LE(cache_bytes(lib.path()), bound);
}

// A link in the cache is no thumbnail: it is made again over the link, whose target stays as it was.
TEST(Thumbnails, ALinkInTheCacheIsReplaced) {
    TempDir lib;
    TempDir outside;
    auto stored = media::store_image(lib.path(), jpeg(noise(200, 300)));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(media::write_file(outside.path() / "secret", "secret"));
    const media::ThumbnailRequest request{stored->sha256, "jpg", 320, ThumbnailCrop::automatic()};
    const auto path = *media::thumbnail_path(lib.path(), request);
    // No thumbnail has been made in this library yet, so the folder must exist before a link can
    // be placed in it.
    fs::create_directories(path.parent_path());
    fs::create_symlink(outside.path() / "secret", path);
    auto made = media::thumbnail(lib.path(), request);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_FALSE(fs::is_symlink(*made));
    // The picture is 200 × 300, already 2:3 and smaller than 320, so a real thumbnail is 200 wide.
    EXPECT_EQ(decoded(read(*made)).width(), 200);
    // Writing through the link, instead of replacing it, would have put JPEG bytes here.
    EXPECT_EQ(read(outside.path() / "secret"), "secret");
}

} // namespace
