// The import file reader on edition packages: their counts, and the packages handed to the import.
#include "catalog_core/import/import_file.hpp"
#include "../export/edition_package_support.hpp"

using namespace package_test;

using ImportPackages = PackageFixture;

// Exports two editions into one zip with the last flag true and a single edition with it false,
// then reads both back, since either form has to be recognised as editions. The first reading path
// gives only the counts, the second the packages themselves.
TEST_F(ImportPackages, APackageFileIsReadAsEditionsWithItsCounts) {
    const EditionId episode = edition_of({ids_.at("S1E2")});
    const EditionId bare = edition_of({alien_}, "Bare");
    const auto zip = out("Films.zip");
    ASSERT_TRUE(editions::export_editions(catalog(), library(), {lent_, episode}, zip, true));
    const auto single = out("Bare.zip");
    ASSERT_TRUE(editions::export_editions(catalog(), library(), {bare}, single, false));

    // The four numbers are editions, personal, works and images. {1, 0, 1, 2} is thus one edition,
    // not personal, of one work with two images.
    struct Case {
        fs::path path;
        sheet::EditionsSummary summary;
    } cases[] = {
        // Alien and Twin Lakes: the season and the episode are not counted; two images between them.
        {zip, {2, 2, 2, 2}},
        {single, {1, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        auto read = sheet::read_import_file(c.path, std::nullopt, std::nullopt);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->format.kind, sheet::SheetFormatKind::editions);
        EXPECT_EQ(read->rows, c.summary.editions);
        EXPECT_EQ(read->editions, c.summary) << c.path;
        EXPECT_EQ(read->covers, 0u);
        EXPECT_TRUE(read->headers.empty());
    }

    auto input = sheet::read_import_input(zip, std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    ASSERT_TRUE(std::holds_alternative<sheet::PackagesRead>(*input));
    // The packages travel in a std::any, so the cast must name exactly the stored vector type or
    // it throws. Casting to a reference avoids copying the packages.
    const auto& packages = std::any_cast<const std::vector<editions::EditionFile>&>(std::get<sheet::PackagesRead>(*input).packages);
    ASSERT_EQ(packages.size(), 2u);
    // Packages keep the order of the export call, {lent_, episode}, so index 1 is the episode.
    EXPECT_EQ(packages[1].data.editions[0].id, episode);
}

TEST_F(ImportPackages, AWholeLibraryExportIsRefusedAndOtherZipsGoOn) {
    const auto export_zip = out("Library.zip");
    ASSERT_TRUE(export_json::export_json(catalog(), library(), export_zip));
    auto refused = sheet::read_import_file(export_zip, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "import.library_export");

    // A zip that holds no package goes on to the next reader, which is asked for it.
    const auto other = build("Other.zip", Json::array({{{"name", "diary.csv"}, {"text", "Date,Name\n"}}}));
    sheet::ImportReaders readers;
    bool asked = false;
    readers.letterboxd = [&](const fs::path&) -> Result<std::optional<sheet::LetterboxdRead>> {
        asked = true;
        return sheet::LetterboxdRead{{3, 0, 0, 0, 0, 0}, {}};
    };
    auto read = sheet::read_import_file(other, std::nullopt, std::nullopt, readers);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(asked);
    EXPECT_EQ(read->format.kind, sheet::SheetFormatKind::letterboxd);
}
