// Making the stored images lighter through the commands: the safety backup, the counts and bytes,
// the events, a stop, and the refusals while other long work runs. Also the estimate's sample.
#include <mutex>

#include "../../catalog-core/tests/catalog/image_test_support.hpp"
#include "catalog_core/catalog/lighten_estimate.hpp"
#include "commands_test_support.hpp"
#include "reelhaven/commands/progress.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace media = catalog_core::media;
using catalog_core::ArtworkRole;

// Fixture with one saved movie, id 1, and an emit service that parses each lighten-progress
// payload into events_ and then runs on_event_. Events with other names are dropped.
class Lighten : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        app_.set_services({.emit = [this](std::string_view event, std::string payload) {
            if (event != "lighten-progress") return;
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex_);
                events_.push_back(json::parse(payload));
                // The hook is copied under the lock and called after its release, so a hook that
                // locks mutex_ itself would not deadlock.
                hook = on_event_;
            }
            if (hook) hook();
        }});
        save_movie(1, "Alien");
    }
    void TearDown() override {
        // The clock is shared by the whole process, so the real one is put back for the tests that
        // follow.
        reelhaven::commands::progress_clock() = [] { return std::chrono::steady_clock::now(); };
    }
    fs::path library() const { return tmp_ / "library"; }
    // A large picture stored as it came and used as the work's poster.
    catalog_core::StoredImage add_poster(const std::string& bytes) {
        // The import puts the file in the library; only the add_user_artwork call below ties it to
        // work 1, which SetUp must have saved.
        auto imported = media::import_image_bytes(library(), bytes, ArtworkRole::Poster, false);
        EXPECT_TRUE(imported) << imported.error().message();
        auto held = state_->lock_catalog_for_read();
        const auto owner = catalog_core::ArtworkOwner::work(*catalog_core::WorkId::try_parse(commands_test::id(1)));
        auto added = held->add_user_artwork(library(), owner, *imported, ArtworkRole::Poster, std::nullopt, false);
        EXPECT_TRUE(added) << added.error().message();
        return imported->image;
    }
    // Safety backups lie beside the library folder, not in it. A directory listing has no fixed
    // order, so index the result only when it holds a single entry.
    std::vector<fs::path> backups() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tmp_.path()))
            if (e.path().filename().string().starts_with("library.before-lighten-")) out.push_back(e.path());
        return out;
    }
    std::mutex mutex_;
    std::vector<json> events_;
    std::function<void()> on_event_;
};

TEST_F(Lighten, NothingToDoTakesNoBackup) {
    // Comparing the whole object also fails on a missing or an added field.
    const json zeros{{"images", 0}, {"lightened", 0}, {"failures", 0}, {"bytesBefore", 0},
                     {"bytesAfter", 0}, {"stopped", false}, {"backup", nullptr}};
    EXPECT_EQ(ok("lighten_images"), zeros);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(backups().empty());
    // A stop asked for before any lightening does not outlive it.
    ok("cancel_lighten_images");
    EXPECT_EQ(ok("lighten_images")["stopped"], false);
}

TEST_F(Lighten, ImagesAreReplacedAfterASafetyBackup) {
    using namespace image_test;
    // Noise compresses badly, which leaves large files with room to shrink. The last argument of
    // noise is the seed, so the two pictures differ.
    const auto jpg_bytes = jpeg(noise(1600, 2400, 3, 1), 98);
    const auto png_bytes = png(noise(1300, 1900, 3, 2), 1);
    const auto big_jpg = add_poster(jpg_bytes);
    const auto big_png = add_poster(png_bytes);

    const auto report = ok("lighten_images");
    EXPECT_EQ(report["images"], 2);
    EXPECT_EQ(report["lightened"], 2);
    EXPECT_EQ(report["failures"], 0);
    // The posters are stored byte for byte, so the count before must equal the two encoded sizes
    // exactly.
    EXPECT_EQ(report["bytesBefore"], jpg_bytes.size() + png_bytes.size());
    EXPECT_LT(report["bytesAfter"].get<std::uint64_t>(), report["bytesBefore"].get<std::uint64_t>());
    EXPECT_EQ(report["stopped"], false);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(report["backup"], backups()[0].filename().string());

    // The posters now name stored images whose files have their digests as names.
    const auto digests = column("SELECT sha256 || '.' || ext FROM artwork WHERE deleted_at IS NULL ORDER BY sha256");
    ASSERT_EQ(digests.size(), 2u);
    std::uint64_t after = 0;
    for (const auto& name : digests) {
        // A row reads as 64 hex digits, a dot and the extension: position 65 is the first
        // character after the dot.
        const auto sha = name.substr(0, 64);
        EXPECT_NE(sha, big_jpg.sha256);
        EXPECT_NE(sha, big_png.sha256);
        const auto path = *media::original_path(library(), sha, name.substr(65));
        EXPECT_EQ(media::sha256_hex(read(path)), sha);
        after += fs::file_size(path);
    }
    EXPECT_EQ(report["bytesAfter"], after);
    // The old file must be gone from the disk, not just unnamed by the catalog.
    EXPECT_FALSE(fs::exists(*media::original_path(library(), big_jpg.sha256, "jpg")));

    // Two events at least, so that the first and the last checked below are different ones.
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_.front(), (json{{"done", 0}, {"total", 2}, {"bytesBefore", 0}, {"bytesAfter", 0}}));
    EXPECT_EQ(events_.back()["done"], 2);
    EXPECT_EQ(events_.back()["bytesAfter"], after);
}

TEST_F(Lighten, AStopEndsTheWorkBeforeTheNextImage) {
    using namespace image_test;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) add_poster(png(noise(1300, 1900, 3, seed), 1));
    // The hook runs inside the sending of the first event, which has done at 0, so the flag is up
    // before an image is replaced.
    on_event_ = [this] { state_->lighten_cancel = true; }; // asked as soon as the work starts
    const auto report = ok("lighten_images");
    EXPECT_EQ(report["stopped"], true);
    EXPECT_EQ(report["lightened"], 0);
    EXPECT_EQ(events_.size(), 1u);
    // The backup is made before the stop is noticed, so the report still names it.
    EXPECT_FALSE(report["backup"].is_null());
}

// The flags are set by hand in place of real running work. The last call shows that a refusal
// leaves nothing behind that blocks later work.
TEST_F(Lighten, OneLongWorkAtATime) {
    state_->lightening = true;
    EXPECT_EQ(json::parse(raw_call("lighten_images", "{}").json)["code"], "busy");
    state_->lightening = false;
    state_->moving = true;
    EXPECT_EQ(json::parse(raw_call("lighten_images", "{}").json)["code"], "busy");
    state_->moving = false;
    EXPECT_TRUE(raw_call("lighten_images", "{}").ok);
}

TEST(LightenEstimate, SamplesTwelveImagesEvenlySpread) {
    struct Case {
        std::size_t count;
        std::vector<std::size_t> positions;
    };
    // Up to twelve images are all taken. Above that the step is the count divided by 12, rounded
    // down: 100 gives 8, so the last position is 11 * 8 = 88, and 13 gives 1, which leaves out
    // position 12.
    const std::vector<Case> cases{
        {0, {}},
        {5, {0, 1, 2, 3, 4}},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {24, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
        {100, {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88}},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog_core::cleanup::sample_positions(c.count), c.positions) << c.count;
}

TEST(LightenEstimate, UnreadableSamplesLeaveTheBytesAsTheyAre) {
    image_test::TempDir lib;
    // The library folder is empty, so neither file can be read. Their recorded sizes, 900 and 100,
    // then count unchanged on both sides: 1000 before and 1000 after.
    std::vector<media::LightenCandidate> gone{{std::string(64, 'a'), "jpg", 2000, 3000, {ArtworkRole::Poster}, 900},
                                              {std::string(64, 'b'), "png", 2000, 3000, {ArtworkRole::Poster}, 100}};
    const auto estimate = catalog_core::cleanup::scan_originals(lib.path(), gone);
    EXPECT_EQ(estimate, (catalog_core::cleanup::LightenEstimate{2, 1000, 1000}));
}

} // namespace
