// Cover import from a folder of DVD Profiler scans into a real catalogue: which files count, front
// and back roles, the primary, images already shown, failures counted and logged, identifiers that
// could leave the folder, and the catalogue taken once per attach, after the image work.
#include <mutex>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/artwork_ops.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/cover_import.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "image_test_support.hpp"

namespace {

using namespace catalog_core;
using namespace image_test;
namespace covers = catalog_core::import_covers;
using covers::CoverSide;
using covers::CoversImportResult;

// Fixture with two temporary folders, one for the library and one for the scans, and a catalogue
// held in memory. Editions are inserted straight into the database, scans are written as files,
// and run_import joins the two through with_catalog, whose counters let a test see how the
// catalogue was taken.
class CoverImport : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the tests may dereference
    // catalog_ without checking it.
    void SetUp() override {
        spdlog::set_level(spdlog::level::warn);
        auto opened = Catalog::open_in_memory();
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
        fs::create_directories(folder());
    }

    const fs::path& library() { return lib_.path(); }
    // One level below the temporary folder, so that a scan named "../xf.jpg" still lands inside
    // scans_ and goes away with it.
    fs::path folder() { return scans_.path() / "covers"; }

    // Inserts a bare edition row under a fresh id. The check is an EXPECT because ASSERT macros
    // need a function that returns void.
    EditionId edition() {
        auto id = *EditionId::generate();
        auto s = catalog_->database().prepare(
            "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES (?1, 'DVD', 'physical', 1, 1)");
        EXPECT_TRUE(s && s->execute({id}));
        return id;
    }
    // The name is joined to the folder as it stands, so it may hold subfolders or "..". A failed
    // assertion leaves this helper but not the calling test.
    void scan(const std::string& name, const std::string& bytes) { ASSERT_TRUE(media::write_file(folder() / name, bytes)); }

    // The catalogue as the command layer hands it out: one call per attach, counted; the thumbnails
    // must be there before the catalogue is taken.
    covers::WithCatalog with_catalog() {
        return [this](const std::function<Result<void>(Catalog&)>& body) -> Result<void> {
            // The lock is held while the body runs, so attaches from several threads would take
            // turns at the catalogue and the counters.
            std::lock_guard lock(mutex_);
            ++calls_;
            // Joined with && so that a single attach made while the thumbnail folder is empty
            // leaves the flag false for the rest of the test. The check asks for some thumbnail,
            // not for those of the image being attached.
            thumbnails_before_attach_ = thumbnails_before_attach_ && !files_under(media::thumbs_folder(library())).empty();
            return body(*catalog_);
        };
    }
    CoversImportResult run_import(std::vector<covers::ImportedProfile> profiles, bool lighten = false) {
        return covers::import_covers(with_catalog(), library(), folder(), profiles, lighten);
    }
    // A failed query is reported and gives an empty list, so the caller's size check fails instead
    // of an error being dereferenced.
    std::vector<Artwork> artworks(const EditionId& id) {
        auto list = artwork_ops::artworks(catalog_->database(), ArtworkOwner::edition(id));
        EXPECT_TRUE(list);
        return list ? *list : std::vector<Artwork>{};
    }

    TempDir lib_;
    TempDir scans_;
    std::optional<Catalog> catalog_;
    std::mutex mutex_;
    int calls_ = 0;
    bool thumbnails_before_attach_ = true;
};

TEST_F(CoverImport, FrontAndBack) {
    const auto e = edition();
    scan("Pf.jpg", jpeg(noise(300, 450)));
    scan("Pb.png", png(noise(300, 450)));
    // The three counts are imported, missing and failed. Both sides of one profile count, so a
    // single profile gives two imports here.
    EXPECT_EQ(run_import({{e, "P"}}), (CoversImportResult{2, 0, 0}));
    const auto list = artworks(e);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].role, ArtworkRole::CoverFront);
    EXPECT_TRUE(list[0].is_primary);
    EXPECT_EQ(list[0].original_name, "Pf.jpg");
    EXPECT_EQ(list[0].source, "user");
    EXPECT_EQ(list[1].role, ArtworkRole::CoverBack);
    EXPECT_FALSE(list[1].is_primary);
    EXPECT_EQ(list[1].original_name, "Pb.png");
    // Front and back are attached separately, so one profile with two scans takes the catalogue
    // twice.
    EXPECT_EQ(calls_, 2);
    EXPECT_TRUE(thumbnails_before_attach_);
    // The automatic crop and the whole picture at 320 and 640, for both.
    EXPECT_EQ(files_under(media::thumbs_folder(library())).size(), 8u);
}

TEST_F(CoverImport, WhichFilesCount) {
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        CoversImportResult expected;
        std::vector<std::string> names; // the artworks' original names
    };
    // The missing count follows the front cover. With a back alone the result is {1, 1, 0}: the
    // back is imported and the front still counts as missing. With a front alone it is {1, 0, 0},
    // so an absent back is not reported. Names are matched with their case, which is why Pf.JPG
    // and pf.jpg are not found for profile P.
    const std::vector<Case> cases = {
        {"jpg is tried before jpeg and png", {"Pf.jpeg", "Pf.png", "Pf.jpg"}, {}, {1, 0, 0}, {"Pf.jpg"}},
        {"jpeg before png", {"Pf.jpeg", "Pf.png"}, {}, {1, 0, 0}, {"Pf.jpeg"}},
        {"only a back cover", {"Pb.jpg"}, {}, {1, 1, 0}, {"Pb.jpg"}},
        {"a folder is no cover", {}, {"Pf.jpg"}, {0, 1, 0}, {}},
        {"other extensions are not looked for", {"Pf.gif", "Pf.JPG", "pf.jpg"}, {}, {0, 1, 0}, {}},
        {"another profile's files", {"Qf.jpg", "PPf.jpg"}, {}, {0, 1, 0}, {}},
    };
    for (const auto& c : cases) {
        // The profile is called P in every case, so scans left from the case before would be found
        // again.
        fs::remove_all(folder());
        fs::create_directories(folder());
        int n = 0;
        // PNG bytes are written whatever the extension says. The extension decides which file is
        // picked, not how its bytes are read.
        for (const auto& f : c.files) scan(f, png(noise(40, 60, 3, ++n)));
        for (const auto& d : c.folders) fs::create_directories(folder() / d);
        const auto e = edition();
        EXPECT_EQ(run_import({{e, "P"}}), c.expected) << c.name;
        std::vector<std::string> names;
        // An artwork without a name shows up as "-" in the comparison instead of being skipped.
        for (const auto& a : artworks(e)) names.push_back(a.original_name.value_or("-"));
        EXPECT_EQ(names, c.names) << c.name;
    }
}

TEST_F(CoverImport, AnImageTheEditionAlreadyShows) {
    const auto e = edition();
    const auto bytes = jpeg(noise(200, 300));
    auto stored = media::store_image(library(), bytes);
    ASSERT_TRUE(stored);
    auto disc = artwork_ops::insert_artwork(catalog_->database(), ArtworkOwner::edition(e), *stored, ArtworkRole::Disc,
                                            "old.jpg", false, "user");
    // A second artwork holds the primary mark at first, so the test can see the mark move to the
    // disc.
    auto poster = media::store_image(library(), png(noise(10, 10)));
    ASSERT_TRUE(poster);
    auto other = artwork_ops::insert_artwork(catalog_->database(), ArtworkOwner::edition(e), *poster, ArtworkRole::Poster,
                                             std::nullopt, true, "user");
    ASSERT_TRUE(disc && other);
    // The same bytes give the same digest as the stored disc image. The import therefore finds the
    // artwork the edition already has, adds no second one and still counts it as imported.
    scan("Pf.jpg", bytes);
    EXPECT_EQ(run_import({{e, "P"}}), (CoversImportResult{1, 0, 0}));
    const auto list = artworks(e);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, disc->id);
    EXPECT_EQ(list[0].role, ArtworkRole::Disc) << "the existing artwork is kept as it was";
    EXPECT_EQ(list[0].original_name, "old.jpg");
    EXPECT_TRUE(list[0].is_primary) << "but made primary for a front cover";
}

TEST_F(CoverImport, FailuresAreCountedAndLogged) {
    // Keeps the last 16 messages in memory, more than the two expected, so an extra warning would
    // show in the count.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    // Set again because the logger has just been swapped. Below warning level nothing may reach
    // the sink, or the count of lines would be off.
    spdlog::set_level(spdlog::level::warn);

    const auto good = edition();
    const auto gone = edition();
    {
        // The row stays in the table but is marked deleted. The image work for this profile
        // succeeds and the attach is what fails, which gives the second kind of failure.
        auto s = catalog_->database().prepare("UPDATE edition SET deleted_at = 2 WHERE id = ?1");
        ASSERT_TRUE(s && s->execute({gone}));
    }
    scan("Af.jpg", "this is no picture");
    scan("Ab.png", png(noise(30, 45)));
    scan("Bf.png", png(noise(30, 45, 3, 7)));
    const auto result = run_import({{good, "A"}, {gone, "B"}});
    // Put back before the checks, since a failing ASSERT leaves the test at once and later tests
    // would go on logging into this sink.
    spdlog::set_default_logger(previous);
    // Af.jpg fails on its bytes, Ab.png is imported and Bf.png fails at the attach: one import and
    // two failures. A scan that was found but failed does not count as missing.
    EXPECT_EQ(result, (CoversImportResult{1, 0, 2}));
    ASSERT_EQ(artworks(good).size(), 1u) << "the back cover after a failed front stays";

    const auto lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[catalog_core::catalog] [warning] cover not imported path=\"" +
                            (folder() / "Af.jpg").string() + "\" err=\"unsupported image format\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("err=\"validation failed: "), std::string::npos) << lines[1];
}

TEST_F(CoverImport, IdentifiersThatCouldLeaveTheFolder) {
    // Files the identifiers would reach: beside the covers folder, at an absolute path, below it.
    scan("../xf.jpg", png(noise(20, 30)));
    scan("sub/yf.jpg", png(noise(20, 30)));
    scan("f.jpg", png(noise(20, 30)));
    scan(".f.jpg", png(noise(20, 30)));
    scan("..f.jpg", png(noise(20, 30)));
    // A front cover is named by the identifier, then "f", then the extension. So "" would reach
    // f.jpg, "." would reach .f.jpg and ".." would reach ..f.jpg, which all exist here. The last
    // entry is built with a length because a plain literal would end at its zero byte and leave
    // the harmless "y".
    const std::vector<std::string> ids = {"../x", (folder() / "x").string(), "/abs", "sub/y", "sub\\y", "..", ".", "",
                                          std::string("y\0z", 3)};
    for (const auto& id : ids) {
        EXPECT_FALSE(covers::is_profile_id(id)) << id;
        EXPECT_FALSE(covers::find_cover_file(folder(), id, CoverSide::Front)) << id;
    }
    EXPECT_EQ(covers::count_front_covers(folder(), ids), 0u);
    std::vector<covers::ImportedProfile> profiles;
    for (const auto& id : ids) profiles.push_back({edition(), id});
    // Refused identifiers are counted as missing, not as failed: nine identifiers give {0, 9, 0}.
    // The catalogue is not taken and the library gets no images folder.
    EXPECT_EQ(run_import(profiles), (CoversImportResult{0, static_cast<std::uint32_t>(ids.size()), 0}));
    EXPECT_EQ(calls_, 0);
    EXPECT_FALSE(fs::exists(media::images_folder(library())));
}

TEST_F(CoverImport, CountsAndEmptyImports) {
    scan("1f.jpg", jpeg(noise(20, 30)));
    scan("2b.jpg", jpeg(noise(20, 30)));
    scan("3f.png", png(noise(20, 30)));
    const std::vector<std::string> ids = {"1", "2", "3", "4", " 1"};
    // Profiles 1 and 3 have a front. Profile 2 has a back alone, 4 has nothing, and " 1" is not
    // trimmed to "1".
    EXPECT_EQ(covers::count_front_covers(folder(), ids), 2u);
    EXPECT_EQ(covers::find_cover_file(folder(), "3", CoverSide::Front), folder() / "3f.png");
    EXPECT_EQ(covers::find_cover_file(folder(), "3", CoverSide::Back), std::nullopt);

    EXPECT_EQ(run_import({}), (CoversImportResult{0, 0, 0}));
    EXPECT_EQ(calls_, 0);
    EXPECT_FALSE(fs::exists(library() / "images"));
    // A covers folder that does not exist: every profile is missing.
    EXPECT_EQ(covers::import_covers(with_catalog(), library(), folder() / "nowhere", std::vector<covers::ImportedProfile>{
                                        {edition(), "1"}, {edition(), "3"}}, true),
              (CoversImportResult{0, 2, 0}));
}

TEST_F(CoverImport, LighteningWithinTheCoverBox) {
    const auto e = edition();
    const auto bytes = jpeg(noise(2400, 3000), 92);
    scan("Lf.jpg", bytes);
    scan("Gb.jpg", bytes);
    EXPECT_EQ(run_import({{e, "L"}}, true), (CoversImportResult{1, 0, 0}));
    const auto list = artworks(e);
    ASSERT_EQ(list.size(), 1u);
    // 2400 x 3000 is halved to 1200 x 1500, so the height is what limits a cover. A poster's box
    // of 1000 x 1500 would have given 1000 x 1250.
    EXPECT_EQ(list[0].image.width, 1200);
    EXPECT_EQ(list[0].image.height, 1500);
    const auto other = edition();
    // Profile G has a back alone, hence one import and one missing front.
    EXPECT_EQ(run_import({{other, "G"}}, false), (CoversImportResult{1, 1, 0}));
    EXPECT_EQ(artworks(other)[0].image.width, 2400) << "kept as it came without lightening";
}

TEST(CoverImportJson, ArgumentsAndCounts) {
    const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    auto profile = json::read_text<covers::ImportedProfile>(R"({"profileId": " 12 ", "editionId": ")" + id + R"("})",
                                                            json::ReadMode::Argument);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->edition_id.to_string(), id);
    EXPECT_EQ(profile->profile_id, " 12 ") << "used exactly as it comes";
    // Fixes the order of the three counts that the other tests write as bare numbers: imported,
    // missing, failed.
    EXPECT_EQ(json::to_compact(CoversImportResult{3, 1, 2}), R"({"imported":3,"missing":1,"failed":2})");
}

} // namespace
