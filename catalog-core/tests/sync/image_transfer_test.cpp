// Image files between the library and the place: the lists, the workers, digests checked on the
// way in, and the first error that stops everything and records nothing.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/sync/folder_place.hpp"
#include "catalog_core/catalog/sync/image_transfer.hpp"
#include "catalog_core/catalog/sync/test_places.hpp"
#include "round_support.hpp"

namespace {

namespace sync = catalog_core::sync;
namespace media = catalog_core::media;
using round_support::Library;
using sync_fixture::sql;

// Writes an image with the given bytes into the library's store and returns its name.
sync::ImageFile stored(const std::filesystem::path& library, const std::string& bytes, const std::string& ext = "jpg") {
    // The name is the digest of these very bytes, so a transfer that checks the content against
    // the name accepts it. A test that needs a mismatch has to put other bytes under the key
    // itself.
    sync::ImageFile image{media::sha256_hex(bytes), ext};
    // The result is dereferenced unchecked, so callers must pass an extension that original_path
    // accepts.
    const auto path = *media::original_path(library, image.sha256, image.ext);
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary: it closes at the end of this statement, so the bytes are on disk
    // before the name is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return image;
}

// The buffer gets its full size first because memcpy needs room to write into. The length comes
// from size(), so zero bytes inside the text are copied too.
sync::Bytes bytes_of(const std::string& text) {
    sync::Bytes out(text.size());
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// The row hangs on work w1, so the fixture library must be loaded first. The id and the name are
// pasted into the SQL, so they must hold no single quote.
void artwork(Library& lib, const std::string& id, const sync::ImageFile& image) {
    sql(lib.db, "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, position, created_at, updated_at) "
                "VALUES ('" + id + "', 'w1', 'poster', '" + image.sha256 + "', '" + image.ext + "', 1, 1, 0, 1, 1)");
}

TEST(SyncImages, MissingListsSendWhatIsUnknownAndFetchWhatIsAbsent) {
    Library lib("aaaaaaaaaaaa");
    sql(lib.db, sync_fixture::kLibrary);
    TempDir folder;
    const auto here = stored(folder.path(), "here");
    const auto known = stored(folder.path(), "known");
    // Sound names whose files are never written to the store: that alone puts an image on the
    // fetch list.
    const sync::ImageFile absent{media::sha256_hex("absent"), "png"};
    const sync::ImageFile absent_known{media::sha256_hex("absent, listed"), "png"};
    artwork(lib, "a1", here);
    artwork(lib, "a2", here); // same file: one job
    artwork(lib, "a3", known);
    artwork(lib, "a4", absent);
    artwork(lib, "a5", absent_known);
    // The path is 16 characters and the zeros 48, which makes the 64 of a real digest. A check of
    // the length alone would let it through.
    artwork(lib, "a6", {"../../etc/passwd" + std::string(48, '0'), "jpg"});
    // Right length and hexadecimal, but in upper case; digests are written in lower case here.
    artwork(lib, "a7", {std::string(64, 'A'), "jpg"});
    // The digest is well formed, so it is the extension that gets this one refused.
    artwork(lib, "a8", {std::string(64, 'c'), "sh"});
    // One marked image is on disk and one is not. The mark takes the first off the send list,
    // while the second still has to be fetched, because fetching depends on the disk and not on
    // the mark.
    ASSERT_TRUE(sync::mark_images_sent(lib.db, {sync::image_file_name(known), sync::image_file_name(absent_known)}));
    auto missing = sync::missing_images(lib.db, folder.path());
    ASSERT_TRUE(missing) << missing.error().message();
    EXPECT_EQ(missing->send, std::vector<sync::ImageFile>{here});
    auto fetch = std::vector<sync::ImageFile>{absent, absent_known};
    // The fetch list comes back sorted, and which of the two digests is smaller can't be read off
    // the texts, so the expected list is sorted as well.
    std::sort(fetch.begin(), fetch.end());
    EXPECT_EQ(missing->fetch, fetch);
    EXPECT_EQ(missing->unsound, 3u);
    // Only sound names become keys: the place never sees the others, they count as missing.
    sync::MemoryPlace place;
    auto moved = sync::image_transfer(place, folder.path(), *missing);
    ASSERT_TRUE(moved) << moved.error().message();
    // Three unsound names, carried over from the lists, and two images to fetch that the empty
    // place doesn't hold.
    EXPECT_EQ(moved->missing, 3u + 2u);
    EXPECT_EQ(moved->sent, 1u);
    // This loop would also pass on an empty place; the count of one sent image just above is what
    // gives it something to check.
    for (const auto& [key, bytes] : place.files()) EXPECT_EQ(key, sync::image_key(here));
}

TEST(SyncImages, WorkersUpToFourAndFetchedFilesHaveTheirNames) {
    struct Case {
        std::size_t jobs;
        std::uint32_t workers;
    };
    // One worker per job up to four: no jobs start none, three start three, ten are shared by
    // four.
    for (const auto& c : {Case{0, 0}, Case{3, 3}, Case{10, 4}}) {
        SCOPED_TRACE(c.jobs);
        TempDir from, to, place_dir;
        sync::FolderPlace place(place_dir.path());
        sync::MissingImages up;
        // Each text differs, so each digest does too and no two jobs fall together.
        for (std::size_t i = 0; i < c.jobs; ++i) up.send.push_back(stored(from.path(), "image " + std::to_string(i)));
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        // The vector has no lock, so this relies on the callback never running in two workers at
        // once.
        auto sent = sync::image_transfer(place, from.path(), up, [&](std::size_t d, std::size_t t) { progress.emplace_back(d, t); });
        ASSERT_TRUE(sent) << sent.error().message();
        EXPECT_EQ(sent->workers, c.workers);
        EXPECT_EQ(sent->sent, c.jobs);
        EXPECT_EQ(sent->files.size(), c.jobs);
        EXPECT_EQ(progress.size(), c.jobs);
        // Calling back() on an empty vector is undefined, so the case without jobs skips it.
        if (c.jobs) {
            EXPECT_EQ(progress.back(), std::make_pair(c.jobs, c.jobs));
        }

        sync::MissingImages down;
        // The names that went up are now fetched into another, empty library, so what is found
        // there can only have come from the place.
        down.fetch = up.send;
        auto got = sync::image_transfer(place, to.path(), down);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->received, c.jobs);
        for (const auto& image : down.fetch) {
            const auto path = *media::original_path(to.path(), image.sha256, image.ext);
            // An outside program computes the digest, so a mistake in the library's own hashing
            // can't hide itself. The first 64 characters of its output are the digest.
            auto sum = db_support::run({"sha256sum", path.string()});
            ASSERT_EQ(sum.status, 0);
            EXPECT_EQ(sum.out.substr(0, 64), image.sha256);
        }
        // Sent again: the place has them, nothing is written, the names still count.
        auto again = sync::image_transfer(place, from.path(), up);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->sent, 0u);
        EXPECT_EQ(again->files.size(), c.jobs);
    }
}

TEST(SyncImages, BytesWithAnotherDigestAreMissingAndWriteNothing) {
    TempDir to;
    sync::MemoryPlace place;
    const sync::ImageFile image{media::sha256_hex("the real bytes"), "jpg"};
    // The key is the right one and the content is not, so the digest check on the way in has to
    // catch it.
    ASSERT_TRUE(place.put(sync::image_key(image), bytes_of("forged bytes")));
    const sync::ImageFile gone{media::sha256_hex("never put"), "jpg"};
    sync::MissingImages down;
    down.fetch = {image, gone};
    auto got = sync::image_transfer(place, to.path(), down);
    ASSERT_TRUE(got);
    // A forged file and an absent one count alike, and neither turns the transfer into an error.
    EXPECT_EQ(got->missing, 2u);
    EXPECT_EQ(got->received, 0u);
    EXPECT_TRUE(got->files.empty());
    EXPECT_FALSE(std::filesystem::exists(*media::original_path(to.path(), image.sha256, image.ext)));
}

TEST(SyncImages, TheFirstErrorStopsNewJobsAndRecordsNothing) {
    TempDir from;
    // The test keeps its own pointer to the inner place, to look at what arrived behind the one
    // that fails.
    auto memory = std::make_shared<sync::MemoryPlace>();
    sync::FaultPlace place(memory);
    sync::MissingImages up;
    for (int i = 0; i < 40; ++i) up.send.push_back(stored(from.path(), "image " + std::to_string(i)));
    place.fail_call(3);
    auto sent = sync::image_transfer(place, from.path(), up);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code(), "sync.unreachable");
    // Jobs running when it failed may finish; no new one starts.
    EXPECT_LE(memory->files().size(), 2u * sync::kImageWorkers);

    Library lib("aaaaaaaaaaaa");
    EXPECT_EQ(db_support::integer(lib.db, "SELECT count(*) FROM sync_image"), 0);
}

TEST(SyncImages, AnUnreadableLocalFileIsSkippedNotAnError) {
    TempDir from;
    sync::MemoryPlace place;
    sync::MissingImages up;
    // The name is sound but no file was written for it. Since it stays out of the returned files,
    // nothing reports it as held by the place.
    up.send = {{media::sha256_hex("not on disk"), "jpg"}};
    auto sent = sync::image_transfer(place, from.path(), up);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sent, 0u);
    EXPECT_TRUE(sent->files.empty());
    EXPECT_TRUE(place.files().empty());
}

// A link or a FIFO planted in the store in place of an original: neither what the link points at
// nor a wait on the FIFO reaches the place; the store's regular files still go.
TEST(SyncImages, LinksAndSpecialFilesInTheStoreAreNotSent) {
    TempDir from, outside;
    const auto secret = outside.path() / "passwd";
    std::ofstream(secret) << "root:x:0:0:secret";
    // All three start as proper files, so their names and paths are valid and only the type of two
    // of them changes below.
    const auto linked = stored(from.path(), "linked");
    const auto piped = stored(from.path(), "piped");
    const auto plain = stored(from.path(), "plain");
    const auto link_path = *media::original_path(from.path(), linked.sha256, linked.ext);
    std::filesystem::remove(link_path);
    std::filesystem::create_symlink(secret, link_path);
    const auto fifo_path = *media::original_path(from.path(), piped.sha256, piped.ext);
    std::filesystem::remove(fifo_path);
    // Opening a FIFO for reading waits for a writer, and none ever comes: a transfer that opened
    // it plainly would hang here.
    ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0600), 0);

    sync::MemoryPlace place;
    sync::MissingImages up;
    up.send = {linked, piped, plain};
    auto sent = sync::image_transfer(place, from.path(), up);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->sent, 1u);
    ASSERT_EQ(place.files().size(), 1u);
    EXPECT_EQ(place.files().begin()->first, sync::image_key(plain));
}

} // namespace
