// An edition package exported from one library and imported into another: the same works and
// edition under new ids, references by name, the images byte for byte.
#include <cstdio>

#include "../export/edition_package_support.hpp"
#include "catalog_core/collection/import_run.hpp"

namespace {

using namespace package_test;

// Asks the system's sha256sum, so the images are checked by something other than the program's own
// hashing. The tool prints 64 hex digits followed by the file name, and just the digits are read.
// A tool that cannot be started or a shorter output gives an empty string. The pipe is closed by
// the pointer on every way out.
std::string sha256sum(const fs::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    std::string out(64, '\0');
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe || std::fread(out.data(), 1, out.size(), pipe.get()) != out.size()) return {};
    return out;
}

struct PackageImport : PackageFixture {};

// Goes the whole way: export from the fixture's library, read the zip, preview, import into a
// second library, then compare record by record. Values must be equal and ids must differ.
TEST_F(PackageImport, AnotherLibraryGetsTheSameRecordsWithNewIdsAndIdenticalImages) {
    const auto target = out("alien.zip");
    ASSERT_TRUE(editions::export_editions(catalog(), library(), {lent_}, target, true));

    // The second library has its own folder and starts empty, so each work, genre and image found
    // there came from the package.
    const auto other_library = out("Other");
    auto other = Catalog::open(other_library);
    ASSERT_TRUE(other) << other.error().message();
    auto input = sheet::read_import_input(target, std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    ASSERT_TRUE(std::holds_alternative<sheet::PackagesRead>(*input));

    // The settings keep their defaults and name no columns, because a package brings its own
    // fields where a sheet would need them mapped.
    SheetImportSettings settings;
    auto preview = collection_import::import_sheet_preview(*other, *input, settings);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(preview->new_works, 1u);
    EXPECT_EQ(preview->editions, 1u);
    auto result = collection_import::import_collection(*other, *input, settings, target, other_library);
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->new_works.size(), 1u);
    EXPECT_EQ(result->editions, 1u);

    auto details = other->work_details(result->new_works[0]);
    ASSERT_TRUE(details) << details.error().message();
    const Work& alien = details->work;
    const Work original = *catalog().work(alien_);
    EXPECT_NE(alien.id, alien_);
    EXPECT_EQ(alien.original_title, original.original_title);
    EXPECT_EQ(alien.year, original.year);
    EXPECT_EQ(alien.original_languages, original.original_languages);
    EXPECT_EQ(alien.personal_rating, original.personal_rating);
    ASSERT_EQ(alien.genre_ids.size(), 1u);
    // The genre arrives by name and gets an id of this library. Keeping the old id would point to
    // a genre that does not exist here.
    EXPECT_NE(alien.genre_ids[0], horror_);
    ASSERT_EQ(details->editions.size(), 1u);
    const Edition& edition = details->editions[0];
    EXPECT_NE(edition.id, lent_);
    EXPECT_EQ(edition.medium, "DVD");
    EXPECT_EQ(edition.lent_to, "Sam");
    ASSERT_EQ(alien.viewings.size(), 1u);
    EXPECT_EQ(alien.viewings[0].edition_id, edition.id); // named an edition of the same import

    auto first = catalog().work_details(alien_);
    ASSERT_TRUE(first);
    // The loop below pairs the artworks by index, so the two lists must be equally long before it
    // starts.
    ASSERT_EQ(details->artworks.size(), first->artworks.size());
    for (std::size_t i = 0; i < details->artworks.size(); ++i) {
        const auto& image = details->artworks[i].image;
        EXPECT_NE(details->artworks[i].id, first->artworks[i].id);
        auto mine = media::original_path(other_library, image.sha256, image.ext);
        auto theirs = media::original_path(library(), first->artworks[i].image.sha256, first->artworks[i].image.ext);
        ASSERT_TRUE(mine && theirs);
        // Two comparisons are made: the first shows that both files have the same bytes, the
        // second that the imported file really has the hash it is stored under.
        EXPECT_EQ(sha256sum(*mine), sha256sum(*theirs));
        EXPECT_EQ(sha256sum(*mine), image.sha256);
    }
}

// The same package twice in one zip (an older export wrote an edition named twice so): one
// edition with its images once, and the import's counts say so.
TEST_F(PackageImport, ThePackageOfOneEditionTwiceIsImportedOnce) {
    const auto single = out("lent.zip");
    ASSERT_TRUE(editions::export_editions(catalog(), library(), {lent_}, single, true));
    const auto twice = out("twice.zip");
    // Builds a zip that holds the same package twice under two names. The bytes are identical, so
    // the file name is the sole difference between the two entries.
    export_test::python("import sys, zipfile\n"
                        "data = open(sys.argv[1], 'rb').read()\n"
                        "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                        "    z.writestr('Alien.zip', data)\n"
                        "    z.writestr('Alien (2).zip', data)\n",
                        {single.string(), twice.string()});

    const auto other_library = out("Other");
    auto other = Catalog::open(other_library);
    ASSERT_TRUE(other) << other.error().message();
    auto input = sheet::read_import_input(twice, std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    SheetImportSettings settings;
    auto preview = collection_import::import_sheet_preview(*other, *input, settings);
    ASSERT_TRUE(preview) << preview.error().message();
    // Both packages count as rows but one edition is planned. In the result the second one appears
    // as skipped, so 2 rows are again 1 edition and 1 skipped.
    EXPECT_EQ(preview->rows, 2u);
    EXPECT_EQ(preview->editions, 1u);
    auto result = collection_import::import_collection(*other, *input, settings, twice, other_library);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->editions, 1u);
    EXPECT_EQ(result->skipped, 1u);
    ASSERT_EQ(result->new_works.size(), 1u);

    auto details = other->work_details(result->new_works[0]);
    ASSERT_TRUE(details) << details.error().message();
    ASSERT_EQ(details->editions.size(), 1u);
    auto mine = other->artworks(ArtworkOwner::edition(details->editions[0].id));
    auto theirs = catalog().artworks(ArtworkOwner::edition(lent_));
    ASSERT_TRUE(mine && theirs);
    // With no images on the exporting side, the comparison of sizes would hold as 0 and 0 and show
    // nothing.
    ASSERT_FALSE(theirs->empty());
    EXPECT_EQ(mine->size(), theirs->size()) << "each image once";
}

} // namespace
