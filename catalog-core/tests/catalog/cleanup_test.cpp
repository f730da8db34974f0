// Cleanup on crafted libraries: the purge against hand counts and the sqlite3 program, the scans
// of unused files by age and use, the copies set aside, and an empty choice that touches nothing.
#include <algorithm>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/catalog/image_pins.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/library_snapshot.hpp"
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;
namespace fs = std::filesystem;
namespace cl = catalog_core::cleanup;

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk and
// the size is final before the next call stamps, links or scans the file. An existing file is
// overwritten.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Modification time set as a user would, with touch.
void touch_at(const fs::path& path, std::int64_t seconds) {
    // "@" makes touch read the number as seconds since the epoch, and -h stamps a symbolic link
    // itself instead of its target, which the link case in UnusedFilesByPlaceAgeAndUse needs. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    auto r = db_support::run({"touch", "-h", "-d", "@" + std::to_string(seconds), path.string()});
    ASSERT_EQ(r.status, 0) << r.out;
}

// Sixty-four copies of one character have the length of a SHA-256 in hex. Letters a to f and
// digits give a well-formed digest, while 'z' gives one of the right length that is not
// hexadecimal.
std::string digest(char c) { return std::string(64, c); }

// Every file below `root` with its SHA-256, as sha256sum prints them, sorted by path.
std::string fingerprint(const fs::path& root) {
    // The root travels as $0, so the shell never parses its characters. Names are separated by NUL
    // to survive spaces and newlines, and -r keeps sha256sum from running without input, so a
    // folder without files yields an empty string. Symbolic links are not hashed, since find takes
    // regular files only.
    auto r = db_support::run(
        {"sh", "-c", "cd \"$0\" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum", root.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// Adds to the catalogue fixture the shortcuts these tests need to reach states by hand: rows
// marked deleted one at a time, artworks without image files, and categories at a chosen depth.
// Files and rows are made separately and meet only through the digest in their names.
class Cleanup : public CatalogTest {
protected:
    fs::path library() const { return dir_.path() / "library"; }

    void exec(const std::string& sql) {
        auto done = db().exec(sql);
        ASSERT_TRUE(done) << done.error().message() << "\n" << sql;
    }
    // Marks this single row and nothing below or above it, so a test can have a deleted series
    // over a live season. The tests only look at whether deleted_at is NULL, so any non-null value
    // would do.
    void mark_deleted(std::string_view table, const Uuid& id) {
        exec("UPDATE " + std::string(table) + " SET deleted_at = 5 WHERE id = " + q(id));
    }
    // Without a parent the category is top-level. If saving fails, the failure is recorded and the
    // unsaved value returned, so the caller never dereferences an error.
    Category category_under(std::string name, std::optional<CategoryId> parent) {
        Category c;
        c.id = new_id<CategoryId>();
        c.name = std::move(name);
        c.parent_id = parent;
        auto saved = catalog().save_category(c);
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? *saved : c;
    }
    // Inserts the database row only. A test that needs the image on disk writes it itself under
    // images/, in the folder named by the first two digest characters, with the same digest as its
    // stem.
    ArtworkId artwork(const ArtworkOwner& owner, char digest_char) {
        Artwork a;
        a.id = new_id<ArtworkId>();
        a.owner = owner;
        a.image = {digest(digest_char), "jpg", 10, 10};
        a.source = "user";
        auto done = db::artwork_repo::insert_artwork(db(), a, 1);
        EXPECT_TRUE(done) << done.error().message();
        return a.id;
    }
    // Each name gets a fresh PersonId, so each call adds new people and never links to existing
    // ones. That lets the purge tests tie every person to exactly one work.
    Work credited(Work w, std::vector<std::string> people) {
        for (auto& name : people) w.credits.push_back({new_id(), new_id<PersonId>(), std::move(name), CreditRole::Cast, {}});
        return save(std::move(w));
    }
};

// Every case is set up before anything is counted. The counts are then taken, the cleanup run, and
// its report must equal those counts, so the counting and the removing cannot drift apart
// unnoticed.
TEST_F(Cleanup, PurgeRemovesDeletedRowsChildrenFirstAndKeepsWhatLiveRowsHold) {
    // A deleted series with every child deleted goes whole; one with a live season stays.
    auto gone = series("Gone", 1, 2);
    // Here the whole tree is marked through the catalogue: the count below includes the season and
    // both episodes, not just the series.
    ASSERT_TRUE(catalog().delete_work(gone.series.id));
    auto kept = series("Kept", 1, 1);
    // Carl is credited only on the kept deleted series: he stays while his work stays, so he is
    // not counted.
    credited(kept.series, {"Carl"});
    // The season between these two rows stays live. The series above it must survive as its
    // parent, while the episode below it holds nothing and goes.
    mark_deleted("work", kept.series.id.uuid());
    mark_deleted("work", kept.episodes[0][0].id.uuid());
    // A box set holding a deleted and a live movie keeps its live item; a deleted edition goes.
    const Work live = credited(make_work(WorkKind::Movie, "Live"), {"Ann"});
    const Work dead = credited(make_work(WorkKind::Movie, "Dead"), {"Bob"});
    const Edition box = save(make_edition({live.id, dead.id}));
    const Edition lost = save(make_edition({live.id}));
    // Marked after both editions are saved, so the box set enters the purge with an item that
    // points at a deleted work.
    mark_deleted("work", dead.id.uuid());
    mark_deleted("edition", lost.id.uuid());
    // Artworks: a live one of a deleted work counts dead like a deleted one; a live work's stays.
    artwork(ArtworkOwner::work(dead.id), 'a');
    artwork(ArtworkOwner::edition(lost.id), 'b');
    const auto deleted_art = artwork(ArtworkOwner::work(live.id), 'c');
    mark_deleted("artwork", deleted_art.uuid());
    artwork(ArtworkOwner::work(live.id), 'd');
    // Categories: "Old" is deleted; its child "Films" moves up, meets the top-level "Films" and
    // merges with it; the work in "Old" moves to the top level.
    const auto films = category_under("Films", std::nullopt);
    const auto old = category_under("Old", std::nullopt);
    const auto inner = category_under("Films", old.id);
    exec("UPDATE work SET category_id = " + q(old.id) + " WHERE id = " + q(live.id));
    // The live season sits in the category that gets merged, so its reference has to follow
    // whichever "Films" row survives.
    exec("UPDATE work SET category_id = " + q(inner.id) + " WHERE id = " + q(kept.seasons[0].id));
    // Only "Old" is marked; "Films" below it stays live and still names "Old" as its parent until
    // the purge moves it.
    mark_deleted("category", old.id.uuid());
    const auto tag_gone = tag("Gone tag", true);
    // Ties the deleted tag to a live work, so the purge has to drop the link row as well as the
    // tag.
    exec("INSERT INTO work_tag (work_id, tag_id) VALUES (" + q(live.id) + ", " + q(tag_gone) + ")");
    genre("Gone genre", true);

    const auto counts = cl::deleted_counts(db());
    ASSERT_TRUE(counts) << counts.error().message();
    // works: Gone + its season + 2 episodes, Kept's episode, Dead (not Kept, which its live season
    // holds); labels: Old, the tag, the genre; people: Bob.
    EXPECT_EQ(*counts, (cl::DeletedCounts{6, 1, 3, 3, 1}));

    cl::CleanupChoice choice;
    choice.deleted = true;
    const auto report = cl::cleanup(catalog(), library(), choice);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->deleted, *counts);

    // Only the kept series stays deleted: its live season holds it.
    EXPECT_EQ(cli("SELECT original_title, deleted_at IS NOT NULL FROM work ORDER BY original_title"),
              (std::vector<std::string>{"Kept|1", "Kept S1|0", "Live|0"}));
    // The box set itself survives with one item: losing a deleted work shortens an edition and
    // does not remove it.
    EXPECT_EQ(cli("SELECT work_id FROM edition_item WHERE edition_id = " + q(box.id)),
              (std::vector<std::string>{live.id.to_string()}));
    EXPECT_EQ(cli_int("SELECT count(*) FROM edition"), 1);
    EXPECT_EQ(cli("SELECT sha256 FROM artwork"), (std::vector<std::string>{digest('d')}));
    EXPECT_EQ(cli("SELECT name, parent_id FROM category"), (std::vector<std::string>{"Films|NULL"}));
    const std::string films_id = cli_one("SELECT id FROM category");
    // Either row may survive the merge, so the test accepts both ids and then requires the season
    // to point at the one that is left.
    EXPECT_TRUE(films_id == films.id.to_string() || films_id == inner.id.to_string()) << films_id;
    EXPECT_EQ(cli_one("SELECT category_id FROM work WHERE id = " + q(live.id)), "NULL");
    EXPECT_EQ(cli_one("SELECT category_id FROM work WHERE id = " + q(kept.seasons[0].id)), films_id);
    EXPECT_EQ(cli("SELECT name FROM person ORDER BY name"), (std::vector<std::string>{"Ann", "Carl"}));
    EXPECT_EQ(cli_int("SELECT (SELECT count(*) FROM tag) + (SELECT count(*) FROM genre) + "
                      "(SELECT count(*) FROM work_tag)"),
              0);
    // As many search entries as works left: Kept, Kept S1 and Live. The kept series still has its
    // entry although it is marked deleted.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work_search_doc"), 3);
    EXPECT_EQ(cli_one("PRAGMA integrity_check"), "ok");
    // SQLite returns one row per broken reference, so an empty result means no child row was left
    // pointing at something the purge removed.
    EXPECT_TRUE(cli("PRAGMA foreign_key_check").empty());

    // The report counted what went: a second count finds nothing the purge would remove.
    EXPECT_EQ(*cl::deleted_counts(db()), (cl::DeletedCounts{0, 0, 0, 0, 0}));
}

// Runs five trees through one count and one purge. The expected number is worked out from the
// table: all marked works minus those a live descendant holds.
TEST_F(Cleanup, CountedWorksAndPeopleAreThoseThePurgeRemovesWhateverTheDepthOfTheLiveChild) {
    // Each series of one season of two episodes, with the parts marked deleted that the case names:
    // a live episode holds its deleted season and series two levels up, a live season its series.
    struct Case {
        // Also names the rows: the series takes the title as it is and its season appears as the
        // title plus " S1", which is how the staying lists spell it.
        const char* title;
        bool series, season, first, second;
        std::vector<std::string> staying; // the deleted works the purge keeps
    };
    // Marked minus staying gives 4 for "All", 3 - 2 = 1 for "Episode", 3 - 1 = 2 for "Season", 2
    // for "Leaves" and 3 - 2 = 1 for "Top", so 10 works in all. "Episode" and "Top" differ only in
    // which of the two episodes is the live one.
    const std::vector<Case> cases = {
        {"All", true, true, true, true, {}},
        {"Episode", true, true, false, true, {"Episode", "Episode S1"}},
        {"Season", true, false, true, true, {"Season"}},
        {"Leaves", false, false, true, true, {}},
        {"Top", true, true, true, false, {"Top", "Top S1"}},
    };
    std::uint32_t gone = 0;
    for (const auto& c : cases) {
        auto tree = series(c.title, 1, 2);
        // Everyone credited on the series: only those on a kept or live work stay.
        credited(tree.series, {std::string(c.title) + " person"});
        // Holds pointers into tree, so it is valid only within this pass of the loop. The order of
        // the entries matches the four flags of Case.
        const std::pair<const Work*, bool> parts[] = {{&tree.series, c.series},
                                                      {&tree.seasons[0], c.season},
                                                      {&tree.episodes[0][0], c.first},
                                                      {&tree.episodes[0][1], c.second}};
        for (const auto& [work, deleted] : parts) {
            if (!deleted) continue;
            mark_deleted("work", work->id.uuid());
            ++gone;
        }
        // Subtracted after this case's marks were added: the counter is unsigned, and every
        // staying work is one of those just marked, so it cannot drop below zero.
        gone -= static_cast<std::uint32_t>(c.staying.size());
    }
    const auto counts = cl::deleted_counts(db());
    ASSERT_TRUE(counts) << counts.error().message();
    EXPECT_EQ(counts->works, gone);
    // "All" loses its series and with it its credit; the series of the others stays.
    EXPECT_EQ(counts->people, 1u);

    // Calls the purge on its own, in a transaction that the test opens and commits. The commit has
    // to come before the cli checks, which read the database from outside this connection and
    // would not see uncommitted changes.
    exec("BEGIN");
    ASSERT_TRUE(cl::purge_deleted(db()));
    exec("COMMIT");
    std::vector<std::string> staying;
    for (const auto& c : cases) staying.insert(staying.end(), c.staying.begin(), c.staying.end());
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(cli("SELECT original_title FROM work WHERE deleted_at IS NOT NULL ORDER BY original_title"), staying);
    // Five people were credited, one per series, and only the one on "All" goes, which leaves
    // four.
    EXPECT_EQ(cli_int("SELECT count(*) FROM person"), static_cast<std::int64_t>(cases.size()) - 1);
    // Zero although "Episode", "Season" and "Top" still have rows marked deleted: the count leaves
    // out what a live child holds, so it reports what a purge would remove and not what is marked.
    EXPECT_EQ(*cl::deleted_counts(db()), (cl::DeletedCounts{0, 0, 0, 0, 0}));
}

TEST_F(Cleanup, CompactingShrinksTheFileAndThePreviewCountsFreePages) {
    // About 600,000 characters of notes over the 200 works, so that deleting them frees whole
    // pages and not just gaps inside pages.
    const std::string notes(3000, 'n');
    for (int i = 0; i < 200; ++i) {
        auto w = make_work(WorkKind::Movie, "Movie " + std::to_string(i));
        w.notes = notes;
        ASSERT_TRUE(catalog().delete_work(save(std::move(w)).id));
    }
    // The purge alone frees pages inside the file; the preview reports them as they are.
    exec("BEGIN");
    ASSERT_TRUE(cl::purge_deleted(db()));
    exec("COMMIT");
    // Moves all pages from the write-ahead log into the main file and empties the log. Without it,
    // the file size taken next could miss pages that still sit in the log, and the comparison
    // after compacting would mean little.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto pages_before = cli_int("PRAGMA page_count") * cli_int("PRAGMA page_size");
    const auto file_before = fs::file_size(db_path());
    const auto preview = cl::cleanup_preview(catalog(), library());
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_GT(preview->database_bytes, 0u);
    // The preview counts only pages that are already free. Rows merely marked deleted would add
    // nothing to this figure until a purge releases their pages.
    EXPECT_EQ(static_cast<std::int64_t>(preview->database_bytes),
              cli_int("PRAGMA freelist_count") * cli_int("PRAGMA page_size"));
    EXPECT_EQ(preview->heavy, (cl::HeavyImages{0, 0, 0}));

    cl::CleanupChoice choice;
    choice.deleted = true;
    const auto report = cl::cleanup(catalog(), library(), choice);
    ASSERT_TRUE(report) << report.error().message();
    const auto pages_after = cli_int("PRAGMA page_count") * cli_int("PRAGMA page_size");
    // The freed space is measured in pages times page size before and after. No files were chosen,
    // so the database is the only part of the sum.
    EXPECT_EQ(report->freed_bytes, static_cast<std::uint64_t>(pages_before - pages_after));
    EXPECT_GT(report->freed_bytes, 0u);
    EXPECT_LT(fs::file_size(db_path()), file_before);
    EXPECT_EQ(cli_int("PRAGMA freelist_count"), 0);
    // This overload of file_size throws when the file is missing, so the check needs the log to be
    // there and to be empty.
    EXPECT_EQ(fs::file_size(fs::path(db_path().string() + "-wal")), 0u);

    // Nothing left to compact: the database part of the freed space is 0.
    const auto again = cl::cleanup(catalog(), library(), choice);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->freed_bytes, 0u);
}

// The same cleanup in two steps: cleanup_before_compaction purges and commits, finish_cleanup
// compacts and completes the report. The end state must match what the single call gives in the
// test above.
TEST_F(Cleanup, ACompactionLeftForLaterFreesAndReportsAsTheWholeCleanupDoes) {
    const std::string notes(3000, 'n');
    for (int i = 0; i < 200; ++i) {
        auto w = make_work(WorkKind::Movie, "Movie " + std::to_string(i));
        w.notes = notes;
        ASSERT_TRUE(catalog().delete_work(save(std::move(w)).id));
    }
    // The one live work, used to show that the catalogue can be read between the two steps and
    // after them.
    const Work kept = movie("Kept");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto pages_before = cli_int("PRAGMA page_count") * cli_int("PRAGMA page_size");
    const auto file_before = fs::file_size(db_path());
    cl::CleanupChoice choice;
    choice.deleted = true;

    auto staged = cl::cleanup_before_compaction(catalog(), library(), choice);
    ASSERT_TRUE(staged) << staged.error().message();
    // Purged and committed, not yet compacted: the catalogue reads the purged state meanwhile.
    EXPECT_EQ(staged->report.deleted.works, 200u);
    EXPECT_EQ(staged->report.freed_bytes, 0u);
    EXPECT_EQ(cli_int("SELECT count(*) FROM work"), 1);
    // The purged pages are on the free list while the file keeps its length. Space returns to the
    // disk only with the compaction, which is why freed_bytes is still 0 at this point.
    EXPECT_GT(cli_int("PRAGMA freelist_count"), 0);
    EXPECT_EQ(fs::file_size(db_path()), file_before);
    const auto read = catalog().work(kept.id);
    ASSERT_TRUE(read) << read.error().message();

    // Takes the staged state by move, so staged must not be used after this call.
    const auto report = cl::finish_cleanup(std::move(*staged));
    ASSERT_TRUE(report) << report.error().message();
    const auto pages_after = cli_int("PRAGMA page_count") * cli_int("PRAGMA page_size");
    EXPECT_EQ(report->deleted.works, 200u);
    EXPECT_EQ(report->freed_bytes, static_cast<std::uint64_t>(pages_before - pages_after));
    EXPECT_GT(report->freed_bytes, 0u);
    EXPECT_LT(fs::file_size(db_path()), file_before);
    EXPECT_EQ(cli_int("PRAGMA freelist_count"), 0);
    EXPECT_EQ(fs::file_size(fs::path(db_path().string() + "-wal")), 0u);
    // The catalogue's connection goes on after the compaction that another one made.
    EXPECT_TRUE(catalog().work(kept.id));
    // A write as well as a read: the connection opened before the compaction must be able to
    // change the rebuilt file, and the integrity check follows that write.
    EXPECT_TRUE(catalog().save_work(make_work(WorkKind::Movie, "After")));
    EXPECT_EQ(cli_one("PRAGMA integrity_check"), "ok");

    // A choice without the purge leaves nothing to compact.
    auto nothing = cl::cleanup_before_compaction(catalog(), library(), cl::CleanupChoice{});
    ASSERT_TRUE(nothing);
    // An empty compaction is a valid state to pass on: finish_cleanup accepts it and returns the
    // report as it stands, here all zeros.
    EXPECT_FALSE(nothing->compaction.has_value());
    EXPECT_EQ(*cl::finish_cleanup(std::move(*nothing)), cl::CleanupReport{});
}

// Each case breaks or meets one condition. A file counts when it lies exactly one folder below
// images or thumbs, its name starts with a 64-character digest part that no live artwork uses, and
// it is at least 3600 seconds old.
TEST_F(Cleanup, UnusedFilesByPlaceAgeAndUse) {
    const Work w = movie("Used");
    artwork(ArtworkOwner::work(w.id), 'a');
    // A fixed time handed to unused_images in place of the real clock, so the one-second
    // difference between 3599 and 3600 does not depend on how fast the test runs.
    const std::int64_t now = 2'000'000'000;
    const fs::path images = library() / "images";
    const fs::path thumbs = library() / "cache" / "thumbs";
    write_file(dir_.path() / "outside" / (digest('e') + ".jpg"), "outside");
    struct Case {
        // Used twice: as the failure message and as the content of the file. Its length is
        // therefore the expected size; "no extension" makes a file of 12 bytes.
        const char* what;
        fs::path path;
        // Seconds before now; a negative age puts the modification time in the future.
        std::int64_t age;
        bool counted;
    };
    const Case cases[] = {
        {"3599 s old", images / "bb" / (digest('b') + ".jpg"), 3599, false},
        {"3600 s old", images / "cc" / (digest('c') + ".png"), 3600, true},
        {"in use", images / "aa" / (digest('a') + ".jpg"), 7200, false},
        {"a 64-character stem that is not hexadecimal", images / "zz" / (digest('z') + ".jpg"), 7200, true},
        {"63 characters", images / "dd" / (std::string(63, 'd') + ".jpg"), 7200, false},
        {"no extension", images / "ff" / digest('f'), 7200, true},
        {"directly in images", images / (digest('1') + ".jpg"), 7200, false},
        {"three levels down", images / "22" / "22" / (digest('2') + ".jpg"), 7200, false},
        {"in the future", images / "33" / (digest('3') + ".jpg"), -10, false},
        {"an unused thumbnail", thumbs / "cc" / (digest('c') + "_300_cover.jpg"), 7200, true},
        {"a thumbnail in use", thumbs / "aa" / (digest('a') + "_300_cover.jpg"), 7200, false},
        {"a young thumbnail", thumbs / "bb" / (digest('b') + "_300_cover.jpg"), 60, false},
    };
    for (const auto& c : cases) {
        // Written first and stamped second, because writing would set the modification time back
        // to the present.
        write_file(c.path, c.what);
        touch_at(c.path, now - c.age);
    }
    // Links are neither followed nor counted: a linked folder and a linked file.
    fs::create_directory_symlink(dir_.path() / "outside", images / "ee");
    fs::create_symlink(dir_.path() / "outside" / (digest('e') + ".jpg"), images / "cc" / (digest('e') + ".jpg"));
    // Makes the link itself old enough to count, so that being a link is the only thing left to
    // exclude it.
    touch_at(images / "cc" / (digest('e') + ".jpg"), now - 7200);

    const auto found = cl::unused_images(db(), library(), cl::Clock::time_point(std::chrono::seconds(now)));
    ASSERT_TRUE(found) << found.error().message();
    std::vector<std::string> counted;
    for (const auto& f : found->files) counted.push_back(f.path.string());
    cl::UnusedFiles expected;
    for (const auto& c : cases) {
        // Paths are compared as text, so the scan has to return them spelled as library() plus the
        // relative part.
        const bool listed = std::find(counted.begin(), counted.end(), c.path.string()) != counted.end();
        EXPECT_EQ(listed, c.counted) << c.what;
        if (!c.counted) continue;
        const bool thumb = c.path.string().starts_with(thumbs.string());
        (thumb ? expected.thumbnails : expected.originals) += 1;
        (thumb ? expected.thumbnail_bytes : expected.original_bytes) += std::string_view(c.what).size();
    }
    EXPECT_EQ(found->counts, expected);
    // Three originals and one thumbnail. The loop above only asks about paths in the table, so
    // this total is what catches an extra entry such as one of the links.
    ASSERT_EQ(counted.size(), 4u);
    EXPECT_TRUE(counted.back().starts_with(thumbs.string())) << "originals come first";

    // With the artwork deleted, nothing is in use: its old files count too.
    exec("UPDATE artwork SET deleted_at = 5");
    const auto none_used = cl::unused_images(db(), library(), cl::Clock::time_point(std::chrono::seconds(now)));
    ASSERT_TRUE(none_used);
    // The three from before plus the 'a' original; likewise the 'a' thumbnail joins the 'c' one.
    // The 'b' files stay out because their age has not changed.
    EXPECT_EQ(none_used->counts.originals, 4u);
    EXPECT_EQ(none_used->counts.thumbnails, 2u);
}

TEST_F(Cleanup, FilesAndThumbnailsAreRemovedAndFreedCountsWhatWent) {
    // The cleanup takes no time argument and goes by the real clock, so the old files are stamped
    // two hours back, well past the limit of 3600 seconds. The young ones keep the time of
    // writing.
    const std::int64_t old = std::chrono::duration_cast<std::chrono::seconds>(cl::Clock::now().time_since_epoch()).count() - 7200;
    const fs::path unused = library() / "images" / "cc" / (digest('c') + ".jpg");
    const fs::path young = library() / "images" / "bb" / (digest('b') + ".jpg");
    const fs::path thumb = library() / "cache" / "thumbs" / "cc" / (digest('c') + "_300_cover.jpg");
    const fs::path young_thumb = library() / "cache" / "thumbs" / "bb" / (digest('b') + "_300_cover.jpg");
    write_file(unused, "12345");
    write_file(young, "123");
    write_file(thumb, "1234567");
    write_file(young_thumb, "12");
    touch_at(unused, old);
    touch_at(thumb, old);

    const auto preview = cl::cleanup_preview(catalog(), library());
    ASSERT_TRUE(preview);
    // The unused files are one original of 5 bytes and one thumbnail of 7. The thumbnails figure
    // on the next line ignores age and use: both of them, 7 + 2 = 9 bytes.
    EXPECT_EQ(preview->files, (cl::UnusedFiles{1, 5, 1, 7}));
    EXPECT_EQ(preview->thumbnails, (cl::FileCount{2, 9}));

    cl::CleanupChoice choice;
    choice.files = true;
    auto report = cl::cleanup(catalog(), library(), choice);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->files, (cl::UnusedFiles{1, 5, 1, 7}));
    // 5 + 7 bytes. The purge was not chosen, so no database space is added.
    EXPECT_EQ(report->freed_bytes, 12u);
    EXPECT_EQ(report->failures, 0u);
    EXPECT_FALSE(fs::exists(unused));
    EXPECT_FALSE(fs::exists(thumb));
    EXPECT_TRUE(fs::exists(young));

    // Clears the files flag, so the second run tests the thumbnails choice alone. It takes the
    // young thumbnail too, whatever its age, and leaves the young original.
    choice = {};
    choice.thumbnails = true;
    report = cl::cleanup(catalog(), library(), choice);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->thumbnails, (cl::FileCount{1, 2}));
    EXPECT_EQ(report->freed_bytes, 2u);
    EXPECT_FALSE(fs::exists(young_thumb));
    EXPECT_TRUE(fs::exists(young));
}

// An export's snapshot pins the originals its artworks name: while it lives, the last artwork of
// one may go and its file stays, neither counted unused nor removed by a cleanup or a lightening's
// removal; the thumbnails go as usual. Once the snapshot is dropped the file is an unused one.
TEST_F(Cleanup, OriginalsASnapshotNamesStayUntilItIsDropped) {
    const std::int64_t old = std::chrono::duration_cast<std::chrono::seconds>(cl::Clock::now().time_since_epoch()).count() - 7200;
    const Work w = movie("Pinned");
    artwork(ArtworkOwner::work(w.id), 'a');
    const fs::path pinned = library() / "images" / "aa" / (digest('a') + ".jpg");
    const fs::path pinned_thumb = library() / "cache" / "thumbs" / "aa" / (digest('a') + "_300_cover.jpg");
    const fs::path unused = library() / "images" / "cc" / (digest('c') + ".jpg");
    for (const auto& path : {pinned, pinned_thumb, unused}) {
        write_file(path, "12345");
        touch_at(path, old);
    }

    // Held in an optional so that the test can end the snapshot's life at a chosen point with
    // reset().
    std::optional<LibrarySnapshot> snapshot;
    {
        // The appended empty part gives the path a trailing slash, while the pin checks below ask
        // with plain library(). Both spellings have to lead to the same pins.
        auto opened = LibrarySnapshot::open(catalog(), library() / "");
        ASSERT_TRUE(opened) << opened.error().message();
        // The moved-from snapshot is destroyed at the end of this block. The checks after it show
        // that this does not release the pins, which now belong to the one in the optional.
        snapshot.emplace(std::move(*opened));
    }
    EXPECT_EQ(snapshot->pinned_images(), 1u);
    EXPECT_TRUE(media::has_pins(library()));
    EXPECT_TRUE(media::is_pinned(library(), digest('a')));
    EXPECT_FALSE(media::has_pins(dir_.path() / "other"));

    exec("UPDATE artwork SET deleted_at = 5");
    cl::CleanupChoice choice;
    choice.deleted = true;
    choice.files = true;
    const auto report = cl::cleanup(catalog(), library(), choice);
    ASSERT_TRUE(report) << report.error().message();
    // One original and one thumbnail of 5 bytes each: the 'c' original and the 'a' thumbnail.
    // Without the pin the 'a' original would make it two originals and 10 bytes.
    EXPECT_EQ(report->files, (cl::UnusedFiles{1, 5, 1, 5}));
    EXPECT_TRUE(fs::exists(pinned));
    EXPECT_FALSE(fs::exists(pinned_thumb));
    EXPECT_FALSE(fs::exists(unused));
    // Removing a pinned image reports success and leaves the file, so a caller cannot tell from
    // the result that it is still on disk.
    ASSERT_TRUE(media::remove_image(library(), digest('a'), "jpg"));
    EXPECT_TRUE(fs::exists(pinned));
    // The snapshot still reads the artwork that the purge removed.
    {
        auto rows = snapshot->database().prepare("SELECT count(*) FROM artwork");
        ASSERT_TRUE(rows && rows->step().value_or(false));
        EXPECT_EQ(rows->int64(0).value_or(-1), 1);
    }

    snapshot.reset();
    EXPECT_FALSE(media::has_pins(library()));
    // The artwork row is already gone, so files alone is enough. The original has carried its old
    // time since the start and counts as soon as the pin is released.
    choice.deleted = false;
    const auto after = cl::cleanup(catalog(), library(), choice);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->files.originals, 1u);
    EXPECT_FALSE(fs::exists(pinned));
}

TEST(CleanupWalk, ALinkBackUpEndsTheWalk) {
    TempDir t;
    write_file(t.path() / "top" / "a", "1234");
    write_file(t.path() / "top" / "sub" / "b", "12");
    // A cycle: following this link from sub leads back to top, and a walk that did so would count
    // the same files again.
    fs::create_directory_symlink(t.path() / "top", t.path() / "top" / "sub" / "up");
    // 4 + 2 bytes, each file once. The next two lines fix the edge cases: a path to a single file
    // gives that file's size, and a missing path gives 0 and no error.
    EXPECT_EQ(cl::walk_files(t.path() / "top"), 6u);
    EXPECT_EQ(cl::walk_files(t.path() / "top" / "a"), 4u);
    EXPECT_EQ(cl::walk_files(t.path() / "missing"), 0u);
}

TEST(CleanupCopies, ListedBesideAndInsideTheLibraryAndRemovedByExactName) {
    TempDir t;
    const fs::path film = t.path() / "Film";
    auto catalog = Catalog::open(film);
    ASSERT_TRUE(catalog) << catalog.error().message();
    write_file(t.path() / "Film.before-import-17.zip", "zip");
    // A copy can be a folder; its size is the sum of the files below it, here 5 + 3 = 8.
    write_file(t.path() / "Film.before-restore-17" / "catalog.db", "12345");
    write_file(t.path() / "Film.before-restore-17" / "images" / "a.jpg", "123");
    // No number after the kind, so the copy is listed without a date, as is the one ending in "x".
    // The "sync" name has a kind that is not listed, and "Film2" belongs to another library whose
    // name merely begins the same way.
    write_file(t.path() / "Film.before-import", "i");
    write_file(t.path() / "Film.before-lighten-x.zip", "l");
    write_file(t.path() / "Film.before-join-18.zip", "joined");
    write_file(t.path() / "Film.before-sync-17.zip", "s");
    write_file(t.path() / "Film2.before-import-17.zip", "2");
    write_file(film / "catalog.before-v40.db", "migration");
    write_file(film / "catalog.before-v40.db-wal", "wal");
    // The name of a migration copy holds no time, so its date comes from the file: 1000 seconds,
    // listed as 1,000,000 milliseconds. The other dates are the numbers in the names, taken as
    // they are.
    touch_at(film / "catalog.before-v40.db", 1000);
    write_file(t.path() / "elsewhere" / "precious", "keep me");
    // A link with the name of a copy. It is listed with 0 bytes, and removing it must take the
    // link and leave the folder it points to.
    fs::create_directory_symlink(t.path() / "elsewhere", t.path() / "Film.before-restore-99");

    struct Row {
        std::string name;
        std::string kind;
        std::optional<std::int64_t> made_at;
        std::uint64_t bytes;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    const auto copies = cl::old_copies(film);
    for (const auto& c : copies)
        rows.push_back({c.name, std::string(library_location::copy_kind_text(c.kind)), c.made_at, c.bytes});
    // Undated first, then oldest first; equal times keep the listing order, so compare those sorted.
    ASSERT_EQ(rows.size(), 7u);
    const auto by_name = [](const Row& a, const Row& b) { return a.name < b.name; };
    // The order within equal times is not fixed, so only these two groups are sorted: the two
    // undated rows and then the two dated 17. The places of the remaining rows are checked as
    // returned.
    std::sort(rows.begin(), rows.begin() + 2, by_name);
    std::sort(rows.begin() + 2, rows.begin() + 4, by_name);
    const std::vector<Row> expected = {
        {"Film.before-import", "import", std::nullopt, 1},
        {"Film.before-lighten-x.zip", "lighten", std::nullopt, 1},
        {"Film.before-import-17.zip", "import", 17, 3},
        {"Film.before-restore-17", "restore", 17, 8},
        {"Film.before-join-18.zip", "join", 18, 6},
        {"Film.before-restore-99", "restore", 99, 0},
        {"catalog.before-v40.db", "migration", 1'000'000, 9},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(json::to_compact(copies.back()),
              R"({"name":"catalog.before-v40.db","kind":"migration","madeAt":1000000,"bytes":9})");
    EXPECT_EQ(json::to_compact(copies.front()).find(R"("madeAt":null)") != std::string::npos, true);

    cl::CleanupChoice choice;
    // Besides four listed names, this asks for one in the wrong case, one of an unknown kind, one
    // twice and a path that leaves the folder. Names must equal a listed copy exactly; the others
    // are passed over, do not count as failures, and the repeat is not counted again.
    choice.copies = {"Film.before-import-17.zip", "film.before-restore-17", "Film.before-join-18.zip",
                     "catalog.before-v40.db",     "Film.before-sync-17.zip", "Film.before-import-17.zip",
                     "Film.before-restore-99",    "../elsewhere"};
    const auto report = cl::cleanup(*catalog, film, choice);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->copies, 4u);
    EXPECT_EQ(report->freed_bytes, 3u + 6u + 9u + 0u);
    EXPECT_EQ(report->failures, 0u);
    for (const char* gone : {"Film.before-import-17.zip", "Film.before-join-18.zip", "Film/catalog.before-v40.db"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / gone))) << gone;
    // symlink_status looks at the link itself. A plain exists() would follow it and answer for the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / "Film.before-restore-99")));
    for (const char* stays : {"Film.before-restore-17/catalog.db", "Film.before-sync-17.zip", "elsewhere/precious",
                              "Film/catalog.before-v40.db-wal", "Film2.before-import-17.zip"})
        EXPECT_TRUE(fs::exists(t.path() / stays)) << stays;
}

// Prepares something for every option to find: a deleted work, an old unused original, a thumbnail
// and a copy beside the library. Any part that ran without being chosen would change the hashes or
// the report.
TEST_F(Cleanup, AnEmptyChoiceTouchesNothingAndStillLogs) {
    const Work w = movie("Gone");
    ASSERT_TRUE(catalog().delete_work(w.id));
    write_file(library() / "images" / "cc" / (digest('c') + ".jpg"), "12345");
    write_file(library() / "cache" / "thumbs" / "cc" / (digest('c') + "_300_cover.jpg"), "123");
    touch_at(library() / "images" / "cc" / (digest('c') + ".jpg"), 1000);
    write_file(dir_.path() / "library.before-import-5.zip", "zip");
    // Settles the log before the hashes are taken, as a later checkpoint could change bytes on
    // disk without any change to the catalogue.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string before = fingerprint(dir_.path());

    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    // The line to be caught is logged at info level, and a higher level would drop it before it
    // reaches the sink.
    spdlog::set_level(spdlog::level::info);
    const auto report = cl::cleanup(catalog(), library(), cl::CleanupChoice{});
    // Put back before the first ASSERT, since a fatal failure returns from the test at once and
    // would leave later tests logging into this buffer.
    spdlog::set_default_logger(previous);
    spdlog::set_level(spdlog::level::warn);

    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(*report, cl::CleanupReport{});
    EXPECT_EQ(fingerprint(dir_.path()), before);
    EXPECT_EQ(cli_int("SELECT count(*) FROM work WHERE deleted_at IS NOT NULL"), 1);
    const auto lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 1u);
    // The report is JSON inside a quoted log field, so its own quotes appear with backslashes in
    // the line.
    EXPECT_NE(lines[0].find("library cleaned report=\"{\\\"deleted\\\":{\\\"works\\\":0"), std::string::npos) << lines[0];
    EXPECT_EQ(json::to_compact(*report),
              R"({"deleted":{"works":0,"editions":0,"images":0,"labels":0,"people":0},)"
              R"("files":{"originals":0,"originalBytes":0,"thumbnails":0,"thumbnailBytes":0},)"
              R"("thumbnails":{"files":0,"bytes":0},"copies":0,"freedBytes":0,"failures":0})");
}

TEST(CleanupChoiceReading, MembersAreOptionalAndTyped) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Absent and unknown members are accepted. A member of the wrong type is refused, and so is
    // one given twice, even when its values differ.
    const Case cases[] = {
        {R"({})", true},
        {R"({"deleted":true,"copies":["a"],"other":1})", true},
        {R"({"deleted":"yes"})", false},
        {R"({"copies":"a"})", false},
        {R"({"deleted":true,"deleted":false})", false},
    };
    for (const auto& c : cases) {
        auto read = json::read_text<cl::CleanupChoice>(c.text, json::ReadMode::Argument);
        EXPECT_EQ(static_cast<bool>(read), c.ok) << c.text;
    }
    auto dup = json::read_text<cl::CleanupChoice>(R"({"files":true,"files":true})", json::ReadMode::Argument);
    ASSERT_FALSE(dup);
    // The message has to name the repeated member, so that whoever sent the choice can find it.
    EXPECT_NE(dup.error().message.find("files"), std::string::npos) << dup.error().message;
}

} // namespace
