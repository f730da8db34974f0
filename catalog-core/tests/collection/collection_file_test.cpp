// A DVD Profiler collection written by the reader tests' generator, previewed and imported: the
// editions keep their profile ids for the cover import, and a second preview finds every copy.
#include <cstdlib>
#include <fstream>

#include "../import/shared_fixtures.hpp"
#include "collection_support.hpp"

namespace {

using namespace collection_test;

// Adds the Python generator to the Library fixture, so a test can import a real XML file from disk
// into the fixture's fresh catalogue.
struct CollectionFile : Library {
    // Runs the generator through the shell and returns the path of the XML it is expected to leave
    // in the folder. For ("a", "windows-1252", 80, 11) the command ends in make '<dir>/a'
    // windows-1252 80 11. A failed command is recorded by EXPECT_EQ, which doesn't stop the test,
    // so the path comes back either way and the reader reports the absent file.
    std::filesystem::path generated(const std::string& name, const std::string& encoding, int profiles, int seed) {
        const auto folder = dir.path() / name;
        // The script lies outside the fixtures folder: two levels up from RVH_FIXTURES_DIR, then
        // into import. Both paths are in single quotes so that the shell keeps a folder name with
        // spaces in one argument.
        const auto script =
            (std::filesystem::path(RVH_FIXTURES_DIR).parent_path().parent_path() / "import" / "dvdprofiler_fixture.py").string();
        const std::string command = "python3 '" + script + "' make '" + folder.string() + "' " + encoding + " " +
                                    std::to_string(profiles) + " " + std::to_string(seed) + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return folder / "Collection.xml";
    }
};

TEST_F(CollectionFile, ImportedEditionsKeepTheirProfilesAndASecondPreviewFindsThem) {
    const auto folder = dir.path() / "dvdprofiler";
    generated("dvdprofiler", "windows-1252", 12, 3);

    auto input = sheet::read_import_input(folder / "Collection.xml", std::nullopt);
    ASSERT_TRUE(input) << input.error().message();
    ASSERT_TRUE(std::holds_alternative<sheet::CollectionRead>(*input));
    SheetImportSettings settings;
    settings.currency = "EUR";
    settings.medium = "DVD";
    settings.title_language = "en";

    auto preview = collection_import::import_sheet_preview(catalog, *input, settings);
    ASSERT_TRUE(preview) << preview.error().message();
    // Without this, a collection that yields no editions would satisfy the comparisons below and
    // the zero counts of the second preview.
    ASSERT_GT(preview->editions, 0u);
    // Import gets the same parsed input and settings as the preview, against a catalogue nothing
    // was written to in between, which is why the counts must agree.
    auto result = collection_import::import_collection(catalog, *input, settings, folder / "Collection.xml",
                                                       dir.path() / "library");
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->editions, preview->editions);
    EXPECT_EQ(result->new_works.size(), preview->new_works);
    ASSERT_EQ(result->profiles.size(), result->editions);
    const auto& ids = std::get<sheet::CollectionRead>(*input).cover_ids;
    // A profile id is what ties an edition to its cover, so it has to be one the reader found in
    // the file, and its edition has to be in the catalogue after the import.
    for (const auto& p : result->profiles) {
        EXPECT_TRUE(catalog.edition(p.edition_id)) << p.profile_id;
        EXPECT_NE(std::find(ids.begin(), ids.end(), p.profile_id), ids.end()) << p.profile_id;
    }

    auto again = collection_import::import_sheet_preview(catalog, *input, settings);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->editions, 0u);
    EXPECT_EQ(again->new_works, 0u);
    // With no edition left to add, the rows must divide fully into duplicates and skipped ones; a
    // row missing from both lists would make the sum too small.
    EXPECT_EQ(again->duplicates.size() + again->skipped.size(), again->rows);
    for (const auto& d : again->duplicates) EXPECT_EQ(d.action, DuplicateAction::Skip) << d.title;
}

// The preview keeps only its report, not the works and editions a run writes; it says what the
// run's plan says, for sheets and collections, in an empty library and in one that holds some of
// their works and copies, with choices made.
TEST_F(CollectionFile, APreviewSaysWhatTheRunsPlanSays) {
    const auto csv = dir.path() / "collection.csv";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before anything reads it. The rows cover one film on two media, a missing year, a
    // missing title and a rating that is no number.
    std::ofstream(csv, std::ios::binary) << "Title,Year,Medium,Genres,Notes,Rating\n"
                                            "Alien,1979,DVD,Horror,first,8\n"
                                            "Alien,1979,Blu-ray,horror,second,soon\n"
                                            "Night,,DVD,,,\n"
                                            ",2000,DVD,,,\n"
                                            "Heat,1995,DVD,Crime,,4\n"
                                            "Heat,1995,VHS,Crime,,\n";
    SheetImportSettings sheet_settings;
    // The fields stand in the order of the header written above, since they are matched to the
    // columns by position.
    sheet_settings.columns = {SheetField::title, SheetField::year, SheetField::medium,
                              SheetField::genres, SheetField::notes, SheetField::rating};
    sheet_settings.currency = "EUR";
    sheet_settings.medium = "DVD";
    SheetImportSettings collection_settings;
    collection_settings.currency = "EUR";
    collection_settings.medium = "DVD";
    collection_settings.title_language = "en";

    struct Input {
        std::string name;
        std::filesystem::path path;
        SheetImportSettings settings;
    };
    // The two generated collections have 80 profiles each but differ in encoding and seed, so the
    // comparison doesn't rest on one set of bytes.
    std::vector<Input> inputs = {{"a sheet", csv, sheet_settings},
                                 {"a generated collection", generated("a", "windows-1252", 80, 11), collection_settings},
                                 {"another one", generated("b", "utf-8", 80, 12), collection_settings}};
    const auto real = shared_fixtures::path("dvdprofiler/royw-Collection.xml");
    // This input joins in where the file is present; elsewhere the test runs on the other three.
    if (std::filesystem::exists(real)) inputs.push_back({"the real export", real, collection_settings});

    // Captures by reference, so the third call sees the choices appended to the inputs after the
    // second. A failed ASSERT leaves this lambda, not the test, and the calls after it still run.
    auto compare = [&](const std::string& when) {
        for (const auto& in : inputs) {
            SCOPED_TRACE(in.name + ", " + when);
            auto input = sheet::read_import_input(in.path, std::nullopt);
            ASSERT_TRUE(input) << input.error().message();
            auto plan = sheet_import::plan_import(catalog, *input, in.settings);
            ASSERT_TRUE(plan) << plan.error().message();
            auto preview = sheet_import::preview_import(catalog, *input, in.settings);
            ASSERT_TRUE(preview) << preview.error().message();
            EXPECT_EQ(*preview, plan->report);
            // Two empty reports would be equal as well, so the input must have given rows.
            EXPECT_GT(preview->rows, 0u);
        }
    };
    compare("an empty library");
    // Importing the first two and leaving the rest out gives the next comparison inputs whose
    // copies are in the library beside inputs that were not imported.
    for (const auto& in : {inputs[0], inputs[1]}) {
        auto input = sheet::read_import_input(in.path, std::nullopt);
        ASSERT_TRUE(input);
        ASSERT_TRUE(collection_import::import_collection(catalog, *input, in.settings, in.path, dir.path() / "library"));
    }
    compare("a library holding the first two");
    for (auto& in : inputs) {
        // Chooses for rows 1, 4, 7 and so on up to 37, alternating by parity: row 1 gets NewWork,
        // row 4 AddToExisting, row 7 NewWork. The sheet has just six data rows, so the later
        // choices name rows it lacks, and the plan and the preview must treat those alike too.
        for (std::uint32_t row = 1; row < 40; row += 3)
            in.settings.choices.push_back({row, row % 2 ? DuplicateAction::NewWork : DuplicateAction::AddToExisting});
    }
    compare("with choices");
}

} // namespace
