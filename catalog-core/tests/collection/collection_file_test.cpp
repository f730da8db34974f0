// A DVD Profiler collection written by the reader tests' generator, previewed and imported: the
// editions keep their profile ids for the cover import, and a second preview finds every copy.
#include <cstdlib>

#include "collection_support.hpp"

namespace {

using namespace collection_test;

struct CollectionFile : Library {};

TEST_F(CollectionFile, ImportedEditionsKeepTheirProfilesAndASecondPreviewFindsThem) {
    const auto folder = dir.path() / "dvdprofiler";
    const auto script =
        (std::filesystem::path(RVH_FIXTURES_DIR).parent_path().parent_path() / "import" / "dvdprofiler_fixture.py").string();
    const std::string command = "python3 '" + script + "' make '" + folder.string() + "' windows-1252 12 3 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto input = sheet::read_import_input(folder / "Collection.xml", std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    ASSERT_TRUE(std::holds_alternative<sheet::CollectionRead>(*input));
    SheetImportSettings settings;
    settings.currency = "EUR";
    settings.medium = "DVD";
    settings.title_language = "en";

    auto preview = collection_import::import_sheet_preview(catalog, *input, settings);
    ASSERT_TRUE(preview) << preview.error().message();
    ASSERT_GT(preview->editions, 0u);
    auto result = collection_import::import_collection(catalog, *input, settings, folder / "Collection.xml",
                                                       dir.path() / "library");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->editions, preview->editions);
    EXPECT_EQ(result->new_works.size(), preview->new_works);
    ASSERT_EQ(result->profiles.size(), result->editions);
    const auto& ids = std::get<sheet::CollectionRead>(*input).cover_ids;
    for (const auto& p : result->profiles) {
        EXPECT_TRUE(catalog.edition(p.edition_id)) << p.profile_id;
        EXPECT_NE(std::find(ids.begin(), ids.end(), p.profile_id), ids.end()) << p.profile_id;
    }

    auto again = collection_import::import_sheet_preview(catalog, *input, settings);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->editions, 0u);
    EXPECT_EQ(again->new_works, 0u);
    EXPECT_EQ(again->duplicates.size() + again->skipped.size(), again->rows);
    for (const auto& d : again->duplicates) EXPECT_EQ(d.action, DuplicateAction::Skip) << d.title;
}

} // namespace
