// The image store: one file per digest, the five formats, orientation, lightening on import, the
// decoding limits, synced images, removal, and names that could leave the store.
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "image_test_support.hpp"

namespace {

using namespace catalog_core;
using namespace image_test;
namespace media = catalog_core::media;

// Two signs of a rewrite. Replacing a file through a temporary one and a rename gives it another
// inode, and writing it in place changes its modification time.
struct Stat {
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
};
Stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Seconds and nanoseconds are joined into one number, so two writes within the same second can
    // still be told apart.
    return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

TEST(ImageStore, SameBytesTwiceMakeOneFileNamedByItsDigest) {
    TempDir lib;
    const auto bytes = jpeg(noise(120, 180));
    auto first = media::store_image(lib.path(), bytes);
    ASSERT_TRUE(first) << first.error().message();
    // original_path returns a result because it checks the digest and the extension. It may be
    // dereferenced here since both come from a successful store.
    const auto path = *media::original_path(lib.path(), first->sha256, "jpg");
    const auto before = stat_of(path);

    auto second = media::store_image(lib.path(), bytes);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(first->ext, "jpg");
    EXPECT_EQ(first->width, 120);
    EXPECT_EQ(first->height, 180);

    const auto files = files_under(lib.path());
    ASSERT_EQ(files.size(), 1u) << "no temporary file may stay behind";
    EXPECT_EQ(files[0], "images/" + first->sha256.substr(0, 2) + "/" + first->sha256 + ".jpg");
    // An independent digest of the file on disk.
    const auto sum = run({"sha256sum", path.string()});
    // sha256sum prints the 64 digits of the digest first and the file name after them.
    EXPECT_EQ(sum.substr(0, 64), first->sha256);
    const auto after = stat_of(path);
    EXPECT_EQ(before.inode, after.inode) << "the second store must not rewrite the file";
    EXPECT_EQ(before.mtime_ns, after.mtime_ns);
}

TEST(ImageStore, TornFileOfAnotherLengthIsReplaced) {
    TempDir lib;
    const auto bytes = png(noise(40, 60));
    const auto path = *media::original_path(lib.path(), media::sha256_hex(bytes), "png");
    // A file under the right name is not enough to count as stored. These ten bytes stand for a
    // write that was cut short, and the store has to notice the different length and write the
    // picture again.
    ASSERT_TRUE(media::write_file(path, bytes.substr(0, 10)));
    ASSERT_TRUE(media::store_image(lib.path(), bytes));
    EXPECT_EQ(read(path), bytes);
}

TEST(ImageStore, KeepsTheFiveFormatsUnderTheirExtensions) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string ext;
    };
    // One picture for four of the formats. The BMP is built by hand from a function that returns
    // red, green, blue and alpha for a pixel.
    const auto pic = noise(30, 20);
    const std::vector<Case> cases = {
        {"png", png(pic), "png"},
        {"jpeg", jpeg(pic), "jpg"},
        {"gif", gif(pic), "gif"},
        {"webp", webp(pic), "webp"},
        {"bmp", bmp(30, 20, 24, [](int, int) { return std::array<int, 4>{1, 2, 3, 255}; }), "bmp"},
    };
    for (const auto& c : cases) {
        TempDir lib;
        auto image = media::store_image(lib.path(), c.bytes);
        ASSERT_TRUE(image) << c.name << ": " << image.error().message();
        EXPECT_EQ(image->ext, c.ext) << c.name;
        EXPECT_EQ(image->width, 30) << c.name;
        EXPECT_EQ(image->height, 20) << c.name;
        EXPECT_TRUE(image->is_well_formed()) << c.name;
    }
}

TEST(ImageStore, RefusesWhatIsNoKeptPicture) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string code;
    };
    const auto good = jpeg(noise(50, 50));
    const std::vector<Case> cases = {
        {"text", "just some words, no picture", "image.unsupported"},
        {"empty", "", "image.unsupported"},
        {"tiff", tiff(noise(10, 10)), "image.unsupported"},
        {"jpeg signature only", "\xff\xd8\xff\xe0", "image.invalid"},
        {"cut-off jpeg", good.substr(0, good.size() / 3), "image.invalid"},
        {"bmp with run-length pixels", [] {
             auto b = bmp(4, 4, 24, [](int, int) { return std::array<int, 4>{0, 0, 0, 255}; });
             // The compression field starts at byte 30: 14 bytes of file header, then 16 bytes
             // into the info header. It is little-endian, so its low byte is enough.
             b[30] = 1; // BI_RLE8
             return b;
         }(), "image.invalid"},
    };
    for (const auto& c : cases) {
        TempDir lib;
        // The cut-off picture passes the header and fails when its pixels are read.
        auto stored = media::store_image(lib.path(), c.bytes);
        // Scaling needs the pixels, so this call finds damage that reading the header does not.
        auto normal = media::normalize_image(c.bytes, 100, 100);
        ASSERT_FALSE(normal) << c.name;
        EXPECT_EQ(normal.error().code(), c.code) << c.name << ": " << normal.error().message();
        // Storing reads less of the file than scaling does, so the cut-off picture may be accepted
        // there, and its result is left open. If it is refused, the check below still wants an
        // empty library.
        if (c.name != "cut-off jpeg") {
            ASSERT_FALSE(stored) << c.name;
            EXPECT_EQ(stored.error().code(), c.code) << c.name;
        }
        if (!stored) EXPECT_TRUE(files_under(lib.path()).empty()) << c.name;
    }
}

// A picture whose header promises more pixels than the decoder may allocate is refused from the
// header, before any pixel is decoded.
TEST(ImageStore, SizeLimitCheckedFromTheHeader) {
    auto big_jpeg = jpeg(noise(64, 64));
    // SOF0: FF C0, length, precision, then height and width, big-endian.
    const auto sof = big_jpeg.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    // The marker takes two bytes, the length two and the precision one, so the height starts at
    // offset 5 and the width at offset 7. 30000 is 0x7530 and is written as 0x75, 0x30.
    for (int i : {5, 7}) {
        big_jpeg[sof + i] = static_cast<char>(30000 >> 8);
        big_jpeg[sof + i + 1] = static_cast<char>(30000 & 0xff);
    }
    // A BMP header of 20000 × 20000 whose file holds almost nothing.
    auto big_bmp = bmp(2, 2, 24, [](int, int) { return std::array<int, 4>{0, 0, 0, 255}; });
    // Width and height stand at bytes 18 and 22, low byte first: 20000 is 0x4E20 and is written as
    // 0x20, 0x4E. The upper two bytes of each field are already zero because the picture was 2 x
    // 2.
    for (int at : {18, 22}) {
        big_bmp[at] = static_cast<char>(20000 & 0xff);
        big_bmp[at + 1] = static_cast<char>(20000 >> 8);
    }
    for (const auto& bytes : {big_jpeg, big_bmp}) {
        TempDir lib;
        auto stored = media::store_image(lib.path(), bytes);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().code(), "image.invalid");
        // The limit is 512 MiB. At three bytes a pixel, 30000 x 30000 needs 2.7 billion bytes and
        // 20000 x 20000 needs 1.2 billion. The message shows that the size was the reason and not
        // the missing pixel data.
        EXPECT_NE(stored.error().message().find("more than 536870912 bytes"), std::string::npos)
            << stored.error().message();
        auto normal = media::normalize_image(bytes, 1000, 1500);
        ASSERT_FALSE(normal);
        EXPECT_EQ(normal.error().code(), "image.invalid");
    }
}

TEST(ImageStore, OnlyTheStoresOwnLoadersRun) {
    // Has to come first: the direct libvips calls below need the library set up with the blocks in
    // place.
    media::ensure_vips();
    // libvips' generic loaders would take a TIFF or ask ImageMagick for a BMP: both are blocked.
    const auto tiff_bytes = tiff(noise(8, 8));
    EXPECT_THROW(VImage::new_from_buffer(tiff_bytes, ""), vips::VError);
    // libvips collects its messages in a buffer that outlives the exception. Without clearing, the
    // text would turn up in later errors.
    vips_error_clear();
    const auto bmp_bytes = bmp(4, 4, 24, [](int, int) { return std::array<int, 4>{9, 9, 9, 255}; });
    // The null argument means that the blob does not own the bytes, so bmp_bytes must outlive it.
    // The reference taken here is given back below.
    VipsBlob* blob = vips_blob_new(nullptr, bmp_bytes.data(), bmp_bytes.size());
    EXPECT_THROW(VImage::magickload_buffer(blob).width(), vips::VError);
    vips_area_unref(VIPS_AREA(blob));
    vips_error_clear();
}

TEST(ImageStore, BmpPixelsDecodeUpright) {
    // Every pixel has its own red and green values, so rows in the wrong order or mirrored columns
    // would show. One corner alone is half transparent, which places the alpha channel as well.
    auto pattern = [](int x, int y) {
        return std::array<int, 4>{x * 40, y * 40, 200, x == 0 && y == 0 ? 128 : 255};
    };
    struct Case {
        std::string name;
        std::string bytes;
        int bands;
    };
    // The 24-bit file has no room for alpha and decodes to three bands, the 32-bit one to four.
    // Between them they cover both row orders a BMP may use.
    const std::vector<Case> cases = {
        {"24-bit bottom-up", bmp(5, 3, 24, pattern), 3},
        {"32-bit top-down with alpha", bmp(5, 3, 32, pattern, true), 4},
    };
    for (const auto& c : cases) {
        const auto image = decoded(c.bytes);
        ASSERT_EQ(image.width(), 5) << c.name;
        ASSERT_EQ(image.height(), 3) << c.name;
        EXPECT_EQ(image.bands(), c.bands) << c.name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const auto p = image.getpoint(x, y);
                EXPECT_EQ(p[0], x * 40) << c.name << " " << x << "," << y;
                EXPECT_EQ(p[1], y * 40) << c.name;
                EXPECT_EQ(p[2], 200) << c.name;
                if (c.bands == 4) EXPECT_EQ(p[3], x == 0 && y == 0 ? 128 : 255) << c.name;
            }
    }
    // A grey palette and 5-5-5 pixels.
    const auto grey = decoded(bmp(7, 2, 8, [](int x, int) { return std::array<int, 4>{x * 30, 0, 0, 255}; }));
    // Column 6 has the value 6 x 30 = 180, which a grey palette turns into three equal bands.
    EXPECT_EQ(grey.getpoint(6, 1), (std::vector<double>{180, 180, 180}));
    const auto fives = decoded(bmp(3, 3, 16, [](int, int y) { return std::array<int, 4>{255, y * 64, 0, 255}; }));
    // Green is 2 x 64 = 128 in row 2. Five bits keep 128 / 8 = 16, and widening repeats the upper
    // bits: 16 x 8 + 16 / 4 = 132. Red at 255 becomes 31 and widens back to 255.
    EXPECT_EQ(fives.getpoint(0, 2), (std::vector<double>{255, 132, 0}));
    // An alpha mask with every alpha left at zero is an opaque picture, not an invisible one.
    const auto zero_alpha = decoded(bmp(3, 3, 32, [](int, int) { return std::array<int, 4>{10, 20, 30, 0}; }));
    EXPECT_EQ(zero_alpha.getpoint(1, 1)[3], 255);
}

// Damaged headers (sizes, depths, offsets, palettes) and cut-off files are refused or decoded,
// never read past the bytes given (the sanitizer build watches this).
TEST(ImageStore, DamagedBmpFilesStayInsideTheirBytes) {
    // One picture for each of the four depths, with one of them stored top-down, so the changes
    // below meet different row and palette code.
    const std::vector<std::string> originals = {
        bmp(9, 5, 8, [](int x, int y) { return std::array<int, 4>{x * y, 0, 0, 255}; }),
        bmp(9, 5, 16, [](int x, int y) { return std::array<int, 4>{x * 20, y * 40, 99, 255}; }),
        bmp(9, 5, 24, [](int x, int y) { return std::array<int, 4>{x, y, 7, 255}; }, true),
        bmp(9, 5, 32, [](int x, int y) { return std::array<int, 4>{x, y, 7, 9}; }),
    };
    // A fixed start makes the sequence the same in each run, so a failure can be repeated. It must
    // not be zero, because shifting and xoring zero gives zero again.
    std::uint64_t state = 12345;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int decoded_count = 0;
    for (const auto& original : originals) {
        for (int round = 0; round < 600; ++round) {
            std::string bytes = original;
            const int changes = 1 + static_cast<int>(next() % 4);
            for (int i = 0; i < changes; ++i) {
                // Positions run from 2 to 71. The first two bytes are the signature and stay, so
                // the changes test the header checks and not the detection of the format.
                const std::size_t at = 2 + next() % 70; // the headers, the masks and the start of the palette
                bytes[at] = static_cast<char>(next() & 0xff);
            }
            // About one round in three also cuts the file, to a length between 18 bytes and one
            // byte less than before.
            if (next() % 3 == 0) bytes.resize(18 + next() % (bytes.size() - 18));
            // Exact copies sized to the bytes, so that the sanitizer sees a read one past the end.
            auto exact = std::make_unique<char[]>(bytes.size());
            std::memcpy(exact.get(), bytes.data(), bytes.size());
            const std::string_view view(exact.get(), bytes.size());
            auto decoder = media::open_decoder(view, media::ImageFormat::Bmp);
            // Refusing a damaged file is a correct outcome, as long as it happens here and with
            // this code.
            if (!decoder) {
                EXPECT_EQ(decoder.error().code(), "image.invalid");
                continue;
            }
            auto image = media::decode_oriented(*decoder);
            // Once a decoder has been opened, decoding has to succeed. The checks on sizes,
            // offsets and palettes therefore belong in open_decoder, before the first pixel is
            // read.
            ASSERT_TRUE(image) << image.error().message();
            EXPECT_EQ(image->width(), decoder->width());
            ++decoded_count;
        }
    }
    // Guards against a decoder that refuses everything, which would pass the loop without testing
    // any pixel code. There are 4 x 600 = 2400 rounds.
    EXPECT_GT(decoded_count, 100) << "most changes leave a picture that can be decoded";
}

// The stored top is red and the bottom blue; orientation 6 turns it a quarter turn clockwise, so
// the upright picture is blue on the left and red on the right.
std::string turned_jpeg(int w, int h) {
    const auto top = solid(w, h / 2, {255, 0, 0});
    // Takes the rest of the height, so an odd height is kept: 5 rows become 2 red and 3 blue.
    const auto bottom = solid(w, h - h / 2, {0, 0, 255});
    return jpeg(top.join(bottom, VIPS_DIRECTION_VERTICAL), 90, 6);
}

TEST(ImageStore, ExifOrientationSwapsTheRecordedSizeAndReencodesUpright) {
    TempDir lib;
    const auto bytes = turned_jpeg(3000, 2000);
    // Makes sure the test picture really carries the tag; without it the checks below would say
    // nothing about turning.
    ASSERT_EQ(declared_orientation(bytes), 6);
    auto stored = media::store_image(lib.path(), bytes);
    ASSERT_TRUE(stored) << stored.error().message();
    // Stored as 3000 x 2000 and recorded as it is seen, 2000 x 3000.
    EXPECT_EQ(stored->width, 2000);
    EXPECT_EQ(stored->height, 3000);

    auto lighter = media::normalize_image(bytes, 1000, 1500);
    ASSERT_TRUE(lighter) << lighter.error().message();
    // The result holds an optional, which is empty when there is nothing better than the original.
    // Both layers have to be checked before the bytes are used.
    ASSERT_TRUE(*lighter);
    EXPECT_EQ(declared_orientation(**lighter), 1) << "the turn is in the pixels now, not in a tag";
    const auto upright = decoded(**lighter);
    // The box is applied to the upright size: 2000 x 3000 is halved to 1000 x 1500. Measured
    // against the stored 3000 x 2000, the picture would have come out about 667 on its short side.
    EXPECT_EQ(upright.width(), 1000);
    EXPECT_EQ(upright.height(), 1500);
    // The points lie 10 pixels from the left and right edges, well away from the border between
    // the colours. near allows for the small colour errors of JPEG.
    EXPECT_TRUE(near(at(upright, 10, 750), {0, 0, 255}));
    EXPECT_TRUE(near(at(upright, 990, 750), {255, 0, 0}));
}

TEST(ImageStore, LighteningOnImport) {
    struct Case {
        std::string name;
        std::string bytes;
        ArtworkRole role;
        std::string ext;
        int width, height;
        bool kept_unchanged;
    };
    // The alpha channel is 255 throughout. Such a picture loses nothing as a JPEG, although it has
    // four bands.
    const auto opaque_png = png(noise(400, 600).bandjoin_const({255}), 9);
    // copy_memory gives the picture pixels of its own in memory, which draw_rect needs because it
    // changes them in place.
    auto one_translucent = noise(300, 450).bandjoin_const({255}).copy_memory();
    // Sets the single pixel at 5, 5 to an alpha of 100. That is enough to rule out JPEG for the
    // whole picture.
    one_translucent.draw_rect({10, 10, 10, 100}, 5, 5, 1, 1);
    // Pictures keep their proportions and fit into the box of their role. The backdrop of 2400 x
    // 1000 is limited by its width: 1920 / 2400 = 0.8, which gives 1920 x 800. The translucent PNG
    // is written with compression 0, so encoding it again makes it shorter.
    const std::vector<Case> cases = {
        {"large poster scaled into its box", jpeg(noise(2000, 3000), 90), ArtworkRole::Poster, "jpg", 1000, 1500, false},
        {"jpeg in its box re-encoded when shorter", jpeg(noise(600, 900), 98), ArtworkRole::Poster, "jpg", 600, 900, false},
        {"jpeg in its box kept when re-encoding is longer", jpeg(noise(600, 900), 30), ArtworkRole::Poster, "jpg", 600, 900,
         true},
        {"backdrop box", jpeg(noise(2400, 1000), 90), ArtworkRole::Backdrop, "jpg", 1920, 800, false},
        {"opaque png becomes jpeg", opaque_png, ArtworkRole::CoverFront, "jpg", 400, 600, false},
        {"one translucent pixel keeps png", png(one_translucent, 0), ArtworkRole::Poster, "png", 300, 450, false},
        {"gif never re-encoded on import", gif(noise(1200, 1800)), ArtworkRole::Poster, "gif", 1200, 1800, true},
    };
    for (const auto& c : cases) {
        TempDir lib;
        auto imported = media::import_image_bytes(lib.path(), c.bytes, c.role, true);
        ASSERT_TRUE(imported) << c.name << ": " << imported.error().message();
        EXPECT_EQ(imported->image.ext, c.ext) << c.name;
        EXPECT_EQ(imported->image.width, c.width) << c.name;
        EXPECT_EQ(imported->image.height, c.height) << c.name;
        EXPECT_EQ(imported->bytes == c.bytes, c.kept_unchanged) << c.name;
        // A changed picture has to be shorter than the one that came in; otherwise the original
        // bytes are kept.
        if (!c.kept_unchanged) EXPECT_LT(imported->bytes.size(), c.bytes.size()) << c.name;
        // The digest is that of the bytes kept, not of those that came in, so the path has to be
        // built from the result.
        const auto path = *media::original_path(lib.path(), imported->image.sha256, imported->image.ext);
        EXPECT_EQ(read(path), imported->bytes) << c.name;
        EXPECT_EQ(media::sha256_hex(imported->bytes), imported->image.sha256) << c.name;
    }
}

TEST(ImageStore, WithoutLighteningBytesAreStoredAsTheyCame) {
    TempDir lib;
    // Larger than the poster box and uncompressed, so lightening would have changed it if it had
    // run.
    const auto bytes = png(noise(2000, 3000), 0);
    auto imported = media::import_image_bytes(lib.path(), bytes, ArtworkRole::Poster, false);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->bytes, bytes);
    EXPECT_EQ(imported->image.width, 2000);
    // What counts as a picture does not depend on lightening: both ways refuse the same input with
    // the same code.
    for (const std::string junk : {std::string("<html>not a picture</html>"), tiff(noise(5, 5))}) {
        auto refused = media::import_image_bytes(lib.path(), junk, ArtworkRole::Poster, false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code(), "image.unsupported");
        auto lightened = media::import_image_bytes(lib.path(), junk, ArtworkRole::Poster, true);
        ASSERT_FALSE(lightened);
        EXPECT_EQ(lightened.error().code(), "image.unsupported");
    }
}

// Digests and extensions come from exports, packages, restores, other devices and thumbnail
// addresses: none may make a path outside the store.
TEST(ImageStore, NamesThatCouldLeaveTheStoreAreRefused) {
    TempDir lib;
    const std::string good(64, 'a');
    struct Case {
        std::string digest;
        std::string ext;
        std::string field;
    };
    // A digest has to be exactly 64 lowercase hexadecimal digits, and an extension one of those
    // the store writes. Capitals are refused as well, not just separators. The field tells which
    // of the two the error has to name.
    const std::vector<Case> cases = {
        {"../..", "png", "sha256"},
        {"../../../../../../../../../../../../../../../../../../../../../etc/passwd0000000000000", "png", "sha256"},
        {std::string(64, 'A'), "png", "sha256"},
        {std::string(63, 'a'), "png", "sha256"},
        {std::string(63, 'a') + "/", "png", "sha256"},
        {good, "png/../x", "ext"},
        {good, "/abs", "ext"},
        {good, "PNG", "ext"},
        {good, "", "ext"},
        {good, "tiff", "ext"},
    };
    const auto bytes = png(noise(4, 4));
    for (const auto& c : cases) {
        // The four functions return different types. Mapping the values away leaves results
        // without a value, which fit into one vector and go through the same checks.
        std::vector<Result<void>> results;
        results.push_back(media::original_path(lib.path(), c.digest, c.ext).map([](auto&&) {}));
        results.push_back(media::read_original(lib.path(), c.digest, c.ext).map([](auto&&) {}));
        results.push_back(media::remove_image(lib.path(), c.digest, c.ext));
        results.push_back(media::store_synced_image(lib.path(), c.digest, c.ext, bytes).map([](auto&&) {}));
        for (const auto& r : results) {
            ASSERT_FALSE(r) << c.digest << "." << c.ext;
            EXPECT_EQ(r.error().code(), "validation");
            ASSERT_EQ(r.error().issues().size(), 1u);
            EXPECT_EQ(r.error().issues()[0].path, c.field);
            EXPECT_EQ(r.error().issues()[0].code, IssueCode::InvalidFormat);
        }
    }
    // The names are checked before anything is written, so not even the store of valid picture
    // bytes leaves a file.
    EXPECT_TRUE(files_under(lib.path()).empty());
}

TEST(ImageStore, SyncedImagesAreCheckedAgainstTheirDigest) {
    TempDir lib;
    const auto bytes = png(noise(16, 16));
    const auto digest = media::sha256_hex(bytes);
    // Bytes that do not match their digest are not an error: the call succeeds and answers false,
    // and nothing is written. Callers have to look at the value as well as at the result.
    auto wrong = media::store_synced_image(lib.path(), std::string(64, '0'), "png", bytes);
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(*wrong);
    EXPECT_TRUE(files_under(lib.path()).empty());

    const auto path = *media::original_path(lib.path(), digest, "png");
    // The digest is right but the file on disk is not. The arriving bytes replace it.
    ASSERT_TRUE(media::write_file(path, "damaged copy"));
    auto right = media::store_synced_image(lib.path(), digest, "png", bytes);
    ASSERT_TRUE(right);
    EXPECT_TRUE(*right);
    EXPECT_EQ(read(path), bytes);
}

TEST(ImageStore, RemovingAnImageTakesItsThumbnailsOnly) {
    TempDir lib;
    // Both digests begin with "ab", so their thumbnails share a folder. Removal has to go by the
    // whole digest and may not empty the folder.
    const std::string a = "ab" + std::string(62, '1');
    const std::string b = "ab" + std::string(62, '2');
    const auto thumbs = media::thumbs_folder(lib.path()) / "ab";
    for (const auto& name : {a + "_320_auto.jpg", a + "_640_full.jpg", b + "_320_auto.jpg"})
        ASSERT_TRUE(media::write_file(thumbs / name, "x"));
    // The original is already gone: still a success, and the thumbnails go.
    ASSERT_TRUE(media::remove_image(lib.path(), a, "jpg"));
    EXPECT_EQ(files_under(lib.path()), std::vector<std::string>{"cache/thumbs/ab/" + b + "_320_auto.jpg"});

    const auto original = *media::original_path(lib.path(), b, "png");
    ASSERT_TRUE(media::write_file(original, "y"));
    // This time the original exists too, and both it and the remaining thumbnail go.
    ASSERT_TRUE(media::remove_image(lib.path(), b, "png"));
    EXPECT_TRUE(files_under(lib.path()).empty());
    auto gone = media::read_original(lib.path(), b, "png");
    ASSERT_FALSE(gone);
    // Reading by digest reports a missing original as not_found, with the digest in the message.
    EXPECT_EQ(gone.error().code(), "not_found");
    EXPECT_EQ(gone.error().message(), "image " + b + " not found");
}

TEST(ImageStore, AtomicWrite) {
    TempDir lib;
    // Neither parent folder exists; write_file creates them.
    const auto target = lib.path() / "a" / "b" / "file.bin";
    ASSERT_TRUE(media::write_file(target, "first"));
    ASSERT_TRUE(media::write_file(target, "second"));
    EXPECT_EQ(read(target), "second");
    // One file after two writes: the second replaced the first and no temporary file stayed beside
    // it.
    EXPECT_EQ(files_under(lib.path()), std::vector<std::string>{"a/b/file.bin"});

    // A folder where the parent should be: the error names the parent.
    ASSERT_TRUE(media::write_file(lib.path() / "plain", "x"));
    auto blocked = media::write_file(lib.path() / "plain" / "child.bin", "y");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code(), "io");
    EXPECT_EQ(blocked.error().path(), lib.path() / "plain");
    // A folder at the target: the rename fails, names the target and leaves no temporary file.
    fs::create_directories(lib.path() / "dir" / "taken");
    // The folder at the target is not empty, so nothing could put a file in its place.
    fs::create_directories(lib.path() / "dir" / "taken" / "inside");
    auto taken = media::write_file(lib.path() / "dir" / "taken", "z");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().path(), lib.path() / "dir" / "taken");
    // files_under lists files and not folders, so the two folders do not count and a temporary
    // file would.
    EXPECT_EQ(files_under(lib.path() / "dir"), std::vector<std::string>{});
}

TEST(ImageStore, EnsureOriginalRewritesAVanishedOriginal) {
    TempDir lib;
    // The imported value keeps the bytes along with the image record, which is what lets a
    // vanished original be written again without its source.
    auto imported = media::import_image_bytes(lib.path(), jpeg(noise(50, 75)), ArtworkRole::Poster, false);
    ASSERT_TRUE(imported);
    const auto path = *media::original_path(lib.path(), imported->image.sha256, "jpg");
    ASSERT_TRUE(media::remove_image(lib.path(), imported->image.sha256, "jpg"));
    ASSERT_FALSE(fs::exists(path));
    ASSERT_TRUE(media::ensure_original(lib.path(), *imported));
    EXPECT_EQ(read(path), imported->bytes);

    auto forged = *imported;
    forged.bytes = "other bytes";
    // The file restored above has to go first, so that the last check can tell whether the forged
    // bytes were written.
    ASSERT_TRUE(media::remove_image(lib.path(), imported->image.sha256, "jpg"));
    // The bytes are compared with the recorded digest before they are written. Otherwise a file
    // would lie under a name that does not belong to its content.
    EXPECT_FALSE(media::ensure_original(lib.path(), forged));
    EXPECT_FALSE(fs::exists(path));
}

TEST(ImageStore, RoleBoxes) {
    using R = ArtworkRole;
    struct Case {
        std::vector<R> roles;
        media::ImageBox box;
    };
    // With several roles the larger width and the larger height are taken separately. A poster of
    // 1000 x 1500 and a backdrop of 1920 x 1080 give 1920 x 1500, which is neither of the two
    // boxes.
    const std::vector<Case> cases = {
        {{R::Poster}, {1000, 1500}},
        {{R::Backdrop}, {1920, 1080}},
        {{R::Disc}, {1500, 1500}},
        {{R::Poster, R::Backdrop}, {1920, 1500}},
        {{R::CoverBack, R::Backdrop}, {1920, 1500}},
    };
    for (const auto& c : cases) EXPECT_EQ(media::roles_box(c.roles), c.box);
}

TEST(ImageStore, LightenCandidates) {
    using R = ArtworkRole;
    struct Case {
        std::string name;
        media::LightenCandidate candidate;
        bool expected;
    };
    const std::string d(64, 'c');
    // The fields are digest, extension, width, height, roles and length in bytes. A JPEG inside
    // its box is judged by bytes for each pixel: at 1000 x 1500 there are 1.5 million pixels, so
    // 600000 bytes make 0.4 and are left alone, while 900000 make 0.6 and are worth another try.
    // One row over the box is enough whatever the length.
    const std::vector<Case> cases = {
        {"webp always", {d, "webp", 10, 10, {R::Poster}, 10}, true},
        {"png always", {d, "png", 10, 10, {R::Poster}, 10}, true},
        {"bmp always", {d, "bmp", 10, 10, {R::Poster}, 10}, true},
        {"gif inside its box never", {d, "gif", 1000, 1500, {R::Poster}, 50000000}, false},
        {"gif outside its box", {d, "gif", 1001, 1500, {R::Poster}, 10}, true},
        {"jpg at 0.4 bytes a pixel", {d, "jpg", 1000, 1500, {R::Poster}, 600000}, false},
        {"jpg at 0.6 bytes a pixel", {d, "jpg", 1000, 1500, {R::Poster}, 900000}, true},
        {"jpg too tall for a poster", {d, "jpg", 1000, 1501, {R::Poster}, 10}, true},
        {"poster and backdrop measured against 1920 x 1500", {d, "jpg", 1920, 1500, {R::Poster, R::Backdrop}, 10}, false},
        {"negative sizes count as 0 and 1", {d, "jpg", -5, -5, {R::Poster}, 1}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(media::is_lighten_candidate(c.candidate), c.expected) << c.name;
}

TEST(ImageStore, LighteningAStoredImage) {
    TempDir lib;
    // A GIF is left alone on import but re-encoded by lightening once it is larger than its box.
    const auto big_gif = gif(noise(1200, 1800));
    auto stored = media::store_image(lib.path(), big_gif);
    ASSERT_TRUE(stored);
    // Describes the stored file as a caller would from its records: size, roles and length are
    // passed in along with the digest.
    media::LightenCandidate candidate{stored->sha256, "gif", 1200, 1800, {ArtworkRole::Poster}, big_gif.size()};
    auto lighter = media::lighten_image(lib.path(), candidate);
    ASSERT_TRUE(lighter) << lighter.error().message();
    ASSERT_TRUE(*lighter);
    EXPECT_EQ((*lighter)->ext, "jpg");
    // 1200 x 1800 is scaled by 5/6 to fill the box of 1000 x 1500.
    EXPECT_EQ((*lighter)->width, 1000);
    EXPECT_EQ((*lighter)->height, 1500);
    EXPECT_TRUE(fs::exists(*media::original_path(lib.path(), (*lighter)->sha256, "jpg")));
    EXPECT_TRUE(fs::exists(*media::original_path(lib.path(), stored->sha256, "gif"))) << "the caller removes the old file";

    // Already as small as it gets: nothing comes back and nothing is written.
    const auto small = jpeg(noise(300, 450), 20);
    auto small_stored = media::store_image(lib.path(), small);
    ASSERT_TRUE(small_stored);
    // Taken after both earlier stores, so the comparison below shows a new file as well as a lost
    // one.
    const auto before = files_under(lib.path());
    auto unchanged = media::lighten_image(
        lib.path(), {small_stored->sha256, "jpg", 300, 450, {ArtworkRole::Poster}, small.size()});
    // Success with an empty optional means that the file stays as it is, which a caller must keep
    // apart from an error.
    ASSERT_TRUE(unchanged);
    EXPECT_FALSE(*unchanged);
    EXPECT_EQ(files_under(lib.path()), before);

    auto missing = media::lighten_image(lib.path(), {std::string(64, 'e'), "jpg", 1, 1, {ArtworkRole::Poster}, 1});
    ASSERT_FALSE(missing);
    // A file that is simply absent gives io here, unlike read_original, which answers not_found.
    EXPECT_EQ(missing.error().code(), "io");
}

// Pictures arriving by sync or a restored backup may be links, or not files at all; the store reads
// none of them, and none through a linked folder.
TEST(ImageStore, LinksInTheStoreAreNeverFollowed) {
    TempDir lib;
    TempDir outside;
    const auto picture = jpeg(noise(200, 300));
    ASSERT_TRUE(media::write_file(outside.path() / "private.jpg", picture));
    // The file name is a valid digest with a valid extension, so the linked folder is the one
    // thing wrong with this path.
    ASSERT_TRUE(media::write_file(outside.path() / "folder" / (std::string(64, 'd') + ".jpg"), picture));

    // Three digests for three traps: a linked file, a file behind a linked folder and a named
    // pipe. The folder is linked as "dd" because that is where the store looks for a digest that
    // begins with those digits.
    const std::string linked(64, 'c'), in_linked_folder(64, 'd'), fifo(64, 'e');
    const auto link_path = *media::original_path(lib.path(), linked, "jpg");
    fs::create_directories(link_path.parent_path());
    fs::create_symlink(outside.path() / "private.jpg", link_path);
    fs::create_directories(media::images_folder(lib.path()));
    fs::create_directory_symlink(outside.path() / "folder", media::images_folder(lib.path()) / "dd");
    const auto fifo_path = *media::original_path(lib.path(), fifo, "jpg");
    fs::create_directories(fifo_path.parent_path());
    ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0600), 0); // opening it for reading would wait for a writer

    // Reading, thumbnails and lightening each open the original, and each has to refuse it.
    // Without the check on the kind of file, the pipe would block the test instead of failing it.
    for (const auto& digest : {linked, in_linked_folder, fifo}) {
        const auto path = *media::original_path(lib.path(), digest, "jpg");
        auto read = media::read_stored_file(lib.path(), path);
        ASSERT_FALSE(read) << digest;
        EXPECT_EQ(read.error().code(), "not_found") << digest;
        auto thumb = media::thumbnail(lib.path(), {digest, "jpg", 320, media::ThumbnailCrop::full()});
        ASSERT_FALSE(thumb) << digest;
        EXPECT_EQ(thumb.error().code(), "not_found") << digest;
        auto lighter = media::lighten_image(lib.path(), {digest, "jpg", 200, 300, {ArtworkRole::Poster}, picture.size()});
        ASSERT_FALSE(lighter) << digest;
        EXPECT_EQ(lighter.error().code(), "not_found") << digest;
    }
    EXPECT_EQ(media::read_original(lib.path(), linked, "jpg").error().code(), "not_found");
    // The thumbnail requests above failed before they created their folder.
    EXPECT_FALSE(fs::exists(media::thumbs_folder(lib.path())));

    // The store's own files are read, and a missing one stays an io error.
    auto stored = media::store_image(lib.path(), picture);
    ASSERT_TRUE(stored);
    const auto own = *media::original_path(lib.path(), stored->sha256, "jpg");
    EXPECT_EQ(media::read_stored_file(lib.path(), own).value(), picture);
    auto missing = media::read_stored_file(lib.path(), *media::original_path(lib.path(), std::string(64, 'f'), "jpg"));
    ASSERT_FALSE(missing);
    // The code tells the two situations apart: io for a proper place with nothing in it, not_found
    // for something that the store will not open.
    EXPECT_EQ(missing.error().code(), "io");
    // A path that leads out of the library through ".." gets the same answer as a link.
    EXPECT_EQ(media::read_stored_file(lib.path(), lib.path() / ".." / "x").error().code(), "not_found");
    EXPECT_EQ(read(outside.path() / "private.jpg"), picture);
}

// A link where an original belongs is replaced by the stored bytes, its target left alone, and a
// linked thumbnail folder loses nothing when an image is removed.
TEST(ImageStore, StoringAndRemovingLeaveLinkTargetsAlone) {
    TempDir lib;
    TempDir outside;
    const auto picture = jpeg(noise(120, 180));
    const std::string digest = media::sha256_hex(picture);
    // The target has exactly the length of the picture. A store that compared lengths through the
    // link would take the picture as already present and leave the link in place.
    const std::string same_length(picture.size(), 'x');
    ASSERT_TRUE(media::write_file(outside.path() / "same-length", same_length));
    const auto path = *media::original_path(lib.path(), digest, "jpg");
    fs::create_directories(path.parent_path());
    fs::create_symlink(outside.path() / "same-length", path);
    ASSERT_TRUE(media::store_image(lib.path(), picture));
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read(path), picture);
    // Writing through the link would have changed this file; replacing the link itself does not.
    EXPECT_EQ(read(outside.path() / "same-length"), same_length);

    // The name is one that removing this digest would match, so the link in the thumbnail folder
    // is all that protects the file.
    const auto kept = outside.path() / "thumbs" / (digest + "_320_auto.jpg");
    ASSERT_TRUE(media::write_file(kept, "not the cache's"));
    fs::create_directories(media::thumbs_folder(lib.path()));
    fs::create_directory_symlink(kept.parent_path(), media::thumbs_folder(lib.path()) / digest.substr(0, 2));
    // The removal still succeeds: a linked thumbnail folder is passed over and not reported as an
    // error.
    ASSERT_TRUE(media::remove_image(lib.path(), digest, "jpg"));
    EXPECT_EQ(read(kept), "not the cache's");
}

} // namespace
