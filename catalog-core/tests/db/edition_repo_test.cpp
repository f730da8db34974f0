/*
 * Saves editions through the repository and checks the outcome both by loading them again and by
 * reading the tables with plain SQL, which also shows positions, times and deleted rows. The
 * fixture prepares one edition with every kind of child but leaves the saving to its tests, while
 * the other tests build small libraries of their own. Saves that are expected to fail run inside a
 * savepoint, so the checks afterwards can demand that nothing of them stayed behind. The later
 * tests cover deletion, including its cost as the library grows, then renaming, listing and the
 * decoding of single rows.
 */
#include "catalog_core/db/edition_repo.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "repo_support.hpp"

using namespace catalog_core;
using namespace repo_support;
using catalog_core::db::Database;
namespace work_repo = catalog_core::db::work_repo;
namespace edition_repo = catalog_core::db::edition_repo;
using Rows = std::vector<std::string>;

namespace {

// Reads the stored position directly, which also works for a deleted edition that load_edition no
// longer returns.
std::int64_t position_of(Database& db, const EditionId& id) {
    return db_support::integer(db, "SELECT position FROM edition WHERE id = ?1", {id});
}

// Two discs, three files with hashes, locations and links, every kind of track, tags, external ids,
// and every member of the edition row set.
struct MaximalEdition : ::testing::Test {
    Database db = library();
    // Filled by SetUp but not saved, so each test picks the save time and may change the record
    // first.
    Edition edition;

    // Works, cuts, tags and the source edition are stored first because the large edition refers
    // to all of them by id.
    void SetUp() override {
        Work first = movie(work_id(1), "First");
        first.cuts = {{cut_id(1), "Cinema", 100, std::nullopt}, {cut_id(2), "Long", 120, std::nullopt}};
        save(db, first);
        save(db, movie(work_id(2), "Second"));
        add_tag(db, tag_id(1), "zeta");
        add_tag(db, tag_id(2), "Alpha");
        save(db, edition_of(edition_id(9), {work_id(1)}), 1); // the edition this one was made from

        Edition& e = edition;
        e = edition_of(edition_id(1), {work_id(1), work_id(2)}, "Criterion");
        // Only the first item names a cut; the second shows that an item without one survives the
        // round trip.
        e.items[0].cut_id = cut_id(1);
        e.label = "Collector's";
        e.medium = "UHD Blu-ray";
        e.nature = EditionNature::Digital;
        e.form = EditionForm::Remux;
        e.ownership = Ownership::Lent;
        e.lent_to = "Sam";
        e.lent_on = "2024-03";
        e.country = "FR";
        e.release_date = "2020-10-01";
        e.ean_upc = "3333297000000";
        e.derived_from_id = edition_id(9);
        e.bonus_text = "Commentary";
        e.notes = "shrink-wrapped";
        e.purchase_date = "2021";
        e.purchase_price_cents = 2999;
        e.currency = "EUR";
        e.store = "Fnac";
        e.packaging = Packaging::Steelbook;
        e.slipcover = true;
        e.copy_number = "12/500";
        e.condition = Condition::Mint;
        e.location = "Shelf 3";
        e.on_shelf = false;

        // Discs and files get names here because tracks, files and the disc lists refer back to
        // them. The numbers 6 to 15 used further down continue the same sequence, so no two
        // children share an id.
        const Uuid d1 = child_id(1), d2 = child_id(2), f1 = child_id(3), f2 = child_id(4), f3 = child_id(5);
        // The cuts are listed as 2, 1 so that a reader sorting by id would be noticed. The second
        // disc has nothing but its id, which checks that absent values and empty lists come back
        // as such.
        e.discs = {{d1, "BD-66", "feature", "B", "Disc 1", "scratched", {work_id(1), work_id(2)}, {cut_id(2), cut_id(1)}},
                   {d2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, {}}};
        MediaFile one;
        one.id = f1;
        one.role = FileRole::Main;
        one.container = "mkv";
        one.size_bytes = 60'000'000'000;
        one.current_name = "first.mkv";
        one.original_name = "FIRST.mkv";
        one.release_name = "First.2020.UHD";
        one.cut_id = cut_id(1);
        one.disc_id = d1;
        one.notes = "remuxed";
        // The hashes are given in order of algorithm, the order in which they are read back; the
        // other way round, the record would not compare equal after loading.
        one.hashes = {{"md5", "0123456789abcdef0123456789abcdef"}, {"sha256", std::string(64, 'a')}};
        one.locations = {{child_id(6), "NAS", "films/first.mkv", 1700000000000}, {child_id(7), std::nullopt, "/mnt/x", std::nullopt}};
        one.links = {{child_id(8), "https://example.org/one", "source"}, {child_id(9), "https://example.org/two", std::nullopt}};
        // Listed against id order on purpose, like the cuts of the first disc: the order in the
        // record has to be kept.
        one.work_ids = {work_id(2), work_id(1)};
        MediaFile two;
        two.id = f2;
        two.role = FileRole::Subtitle;
        two.hashes = {{"sha256", std::string(64, 'b')}};
        two.locations = {{child_id(10), std::nullopt, "subs/first.srt", std::nullopt}};
        MediaFile three;
        three.id = f3;
        three.role = FileRole::Extra;
        e.files = {one, two, three};

        VideoTrack v;
        v.id = child_id(11);
        // This track and the first audio track name the first disc, as does the first file. The
        // test that drops this disc has to clear all three references.
        v.disc_id = d1;
        v.media_file_id = f1;
        v.codec = "HEVC";
        v.resolution = "2160p";
        v.width = 3840;
        v.height = 2160;
        v.frame_rate = "23.976";
        v.bit_depth = 10;
        v.hdr10 = v.hdr10_plus = v.dolby_vision = v.hlg = v.is3d = true;
        v.format3d = "MVC";
        v.dv_profile = "8.1";
        v.aspect_ratio = "2.39:1";
        v.bitrate_kbps = 60000;
        v.notes = "main";
        // A track with only an id, so each optional column is also stored and read once without a
        // value.
        VideoTrack plain;
        plain.id = child_id(12);
        e.video_tracks = {v, plain};
        e.audio_tracks = {{child_id(13), d1, f1, "fr", "vff", "TrueHD", "7.1", "Atmos", 4000, true, true, "director"},
                          {child_id(14), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt}};
        // Names the second disc and the second file, so it stays valid when the first disc is
        // dropped.
        e.subtitle_tracks = {{child_id(15), d2, f2, "en", "en-us", "PGS", true, true, true, "forced"}};
        e.tag_ids = {tag_id(1), tag_id(2)}; // zeta, Alpha
        e.external_ids = {{"upc", "3333297000000", std::nullopt}, {"other", "https://example.org", "shop"}};
    }

    // Every row that hangs on an edition, ids and positions included.
    Rows stored_children() {
        // Each row carries its table's name, so a difference shows where it arose. The edition row
        // is not among them, because its updated_at changes with every save.
        Rows out;
        for (const char* table : {"edition_item", "disc", "disc_content", "disc_cut", "media_file", "file_content",
                                  "file_hash", "file_location", "source_link", "video_track", "audio_track",
                                  "subtitle_track", "edition_tag", "edition_external_id"})
            for (const auto& r : dump(db, std::string("SELECT * FROM ") + table + " ORDER BY 1, 2"))
                out.push_back(std::string(table) + " " + r);
        return out;
    }
};

} // namespace

TEST_F(MaximalEdition, RoundTripsEqualExceptStoredTimesAndTagOrder) {
    save(db, edition, 1000);
    Edition expected = edition;
    expected.created_at = 1000;
    expected.updated_at = 1000;
    // The tags were given as zeta, Alpha and come back by name, so this list is turned round
    // before the records are compared.
    expected.tag_ids = {tag_id(2), tag_id(1)};
    EXPECT_EQ(load(db, edition.id), expected);
}

TEST_F(MaximalEdition, ASecondIdenticalSaveKeepsEveryChildRowPositionAndCreationTime) {
    save(db, edition, 1000);
    const Rows first = stored_children();
    const auto position = position_of(db, edition.id);
    edition.created_at = 7; // ignored: the stored times are the saves'
    edition.updated_at = 8;
    save(db, edition, 2000);
    // Whole rows are compared, so a second save that handed out new ids or positions would show
    // here even if the loaded record looked the same.
    EXPECT_EQ(stored_children(), first);
    EXPECT_EQ(position_of(db, edition.id), position);
    Edition loaded = load(db, edition.id);
    EXPECT_EQ(loaded.created_at, 1000);
    EXPECT_EQ(loaded.updated_at, 2000);
}

TEST_F(MaximalEdition, DroppingADiscTakesItsListsAndATrackStillNamingItFails) {
    save(db, edition, 1000);
    Edition without = edition;
    // Removes the first disc while other children still refer to it, so the save cannot complete.
    without.discs.erase(without.discs.begin());
    auto r = db::with_savepoint(db, "save_edition", [&] { return edition_repo::save(db, without, 2000); });
    ASSERT_FALSE(r) << "the video and audio tracks still name the first disc";
    EXPECT_EQ(r.error().code(), "db");
    // Both discs are still there: the savepoint took back whatever the failed save had done before
    // the error.
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM disc"), 2);

    for (auto& v : without.video_tracks) v.disc_id.reset();
    for (auto& a : without.audio_tracks) a.disc_id.reset();
    // With the tracks cleared, this file holds the last reference to the dropped disc, and the
    // same save now succeeds.
    without.files[0].disc_id.reset();
    save(db, without, 2000);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM disc"), 1);
    // The remaining disc has empty lists, so a count of 0 means that the work and cut rows of the
    // dropped disc went with it.
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM disc_content"), 0);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM disc_cut"), 0);
    EXPECT_EQ(load(db, edition.id).discs, without.discs);
}

TEST(EditionRepo, ABrokenListFailsWithTheDatabaseErrorAndLeavesNothing) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since none of the lambdas below captures anything.
        void (*change)(Edition&);
    };
    const Case cases[] = {
        {"two hashes of one algorithm",
         [](Edition& e) {
             MediaFile f;
             f.id = child_id(1);
             f.hashes = {{"md5", "a"}, {"md5", "b"}};
             e.files = {f};
         }},
        {"a work twice on a disc",
         [](Edition& e) { e.discs = {{child_id(1), {}, {}, {}, {}, {}, {work_id(1), work_id(1)}, {}}}; }},
        {"a work twice in a file",
         [](Edition& e) {
             MediaFile f;
             f.id = child_id(1);
             f.work_ids = {work_id(1), work_id(1)};
             e.files = {f};
         }},
        {"a cut twice on a disc", [](Edition& e) { e.discs = {{child_id(1), {}, {}, {}, {}, {}, {}, {cut_id(1), cut_id(1)}}}; }},
        {"a tag twice", [](Edition& e) { e.tag_ids = {tag_id(1), tag_id(1)}; }},
        {"two ids of one provider", [](Edition& e) { e.external_ids = {{"upc", "1", {}}, {"upc", "2", {}}}; }},
        {"a missing work", [](Edition& e) { e.items.push_back({child_id(2), work_id(8), std::nullopt}); }},
        {"a negative price", [](Edition& e) { e.purchase_price_cents = -1; }},
    };
    for (const auto& c : cases) {
        // A new library for each case, so a row left by one broken list cannot affect the count of
        // the next.
        auto db = library();
        Work w = movie(work_id(1), "Heat");
        // The cut and the tag exist beforehand, so the cases that name one twice fail because of
        // the repetition and not because the target is missing.
        w.cuts = {{cut_id(1), "Cinema", std::nullopt, std::nullopt}};
        save(db, w);
        add_tag(db, tag_id(1), "a");
        // The edition is valid until the case changes it, which leaves that single change as the
        // cause of the failure.
        Edition e = edition_of(edition_id(1), {work_id(1)});
        c.change(e);
        auto r = db::with_savepoint(db, "save_edition", [&] { return edition_repo::save(db, e, 2); });
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code(), "db") << c.what;
        // Counts cannot be negative, so a sum of 0 proves that each of the four tables is empty.
        EXPECT_EQ(db_support::integer(db,
                                      "SELECT (SELECT count(*) FROM edition) + (SELECT count(*) FROM edition_item)"
                                      " + (SELECT count(*) FROM disc) + (SELECT count(*) FROM media_file)"),
                  0)
            << c.what;
    }
}

TEST(EditionRepo, ANewEditionComesAfterEveryOtherDeletedOnesCounted) {
    auto db = library();
    save(db, movie(work_id(1), "Heat"));
    save(db, edition_of(edition_id(1), {work_id(1)}), 10);
    EXPECT_EQ(position_of(db, edition_id(1)), 1);
    ASSERT_TRUE(edition_repo::soft_delete_edition(db, edition_id(1), 11));
    save(db, edition_of(edition_id(2), {work_id(1)}), 12);
    // The deleted edition keeps position 1 and is counted, so the new one gets 2. Reusing the
    // place would give two rows the same position.
    EXPECT_EQ(position_of(db, edition_id(2)), 2);

    // an update keeps the position and the creation time, whatever the record says
    Edition again = edition_of(edition_id(2), {work_id(1)});
    again.created_at = 1;
    again.updated_at = 2;
    save(db, again, 20);
    // Position 2 and creation time 12 come from the first save and 20 from the second; the 1 and 2
    // set in the record appear nowhere.
    EXPECT_EQ(dump(db, "SELECT position, created_at, updated_at FROM edition WHERE id = ?1", {edition_id(2)}),
              Rows{"2|12|20"});

    // saving a deleted edition's id updates it and leaves it deleted
    save(db, edition_of(edition_id(1), {work_id(1)}, "New"), 30);
    EXPECT_EQ(dump(db, "SELECT publisher, deleted_at, position FROM edition WHERE id = ?1", {edition_id(1)}),
              Rows{"New|11|1"});
    // Loading a deleted edition succeeds with an empty value. Callers must check both levels: the
    // result for an error, the optional for a missing edition.
    auto loaded = edition_repo::load_edition(db, edition_id(1));
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value());
}

TEST(EditionRepo, ReorderHandsOutTheHeldPositionsInTheNewOrder) {
    auto db = library();
    save(db, movie(work_id(1), "Heat"));
    save(db, movie(work_id(2), "Other"));
    // A, B, C at 3, 7 and 12, with editions of another work between them
    int n = 10;
    // Each save appends, so the edition saved in round i gets position i. Rounds 3, 7 and 12
    // belong to the first work and the other nine to the second.
    for (int i = 1; i <= 12; ++i) {
        const bool mine = i == 3 || i == 7 || i == 12;
        const EditionId id = i == 3 ? edition_id(1) : i == 7 ? edition_id(2) : i == 12 ? edition_id(3) : edition_id(n++);
        save(db, edition_of(id, {mine ? work_id(1) : work_id(2)}), 100);
    }
    const EditionId a = edition_id(1), b = edition_id(2), c = edition_id(3);
    // The held positions 3, 7 and 12 are dealt out in this order: A gets 3, C gets 7 and B gets
    // 12. The editions in between need no change.
    const std::vector<EditionId> order{a, c, b};
    ASSERT_TRUE(edition_repo::reorder(db, order, 500));
    // The rows come by id, so B stands before C. A keeps its time of 100 because its position did
    // not change; only the moved editions get 500.
    EXPECT_EQ(dump(db, "SELECT position, updated_at FROM edition WHERE id IN (?1, ?2, ?3) ORDER BY id", {a, b, c}),
              (Rows{"3|100", "12|500", "7|500"}));
    EXPECT_EQ(*edition_repo::work_edition_ids(db, work_id(1)), order);

    // An id without an edition makes the whole call fail with a database error instead of being
    // skipped.
    const std::vector<EditionId> unknown{a, edition_id(99)};
    auto r = edition_repo::reorder(db, unknown, 600);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "db");
}

TEST(EditionRepo, DeletingAnEditionClearsTheLinksToItWithoutTouchingTheirTimes) {
    auto db = library();
    save(db, movie(work_id(1), "Heat"));
    save(db, edition_of(edition_id(1), {work_id(1)}), 10);
    Edition derived = edition_of(edition_id(2), {work_id(1)});
    derived.derived_from_id = edition_id(1);
    save(db, derived, 10);
    // Written as plain rows, so that a viewing and a watchlist entry point at the edition before
    // it is deleted.
    run_sql(db, "INSERT INTO viewing (id, work_id, edition_id, position) VALUES (?1, ?2, ?3, 0)",
            {child_id(1), work_id(1), edition_id(1)});
    run_sql(db, "INSERT INTO watchlist (work_id, edition_id, added_on) VALUES (?1, ?2, '2024-01-01')",
            {work_id(1), edition_id(1)});

    auto deleted = edition_repo::soft_delete_edition(db, edition_id(1), 50);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(*deleted);
    EXPECT_EQ(dump(db, "SELECT coalesce(edition_id, 'none') FROM viewing"), Rows{"none"});
    EXPECT_EQ(dump(db, "SELECT coalesce(edition_id, 'none') FROM watchlist"), Rows{"none"});
    // The link is gone but the time is still 10: losing its source does not count as an edit of
    // the derived edition.
    EXPECT_EQ(dump(db, "SELECT coalesce(derived_from_id, 'none'), updated_at FROM edition WHERE id = ?1", {edition_id(2)}),
              Rows{"none|10"});
    EXPECT_EQ(db_support::integer(db, "SELECT updated_at FROM work"), 1);

    // an id that names no live edition marks nothing but still clears links left by others
    run_sql(db, "UPDATE viewing SET edition_id = ?1", {edition_id(1)});
    auto again = edition_repo::soft_delete_edition(db, edition_id(1), 60);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(dump(db, "SELECT coalesce(edition_id, 'none') FROM viewing"), Rows{"none"});
    // The second call reported false and kept the first deletion time, 50, instead of moving it to
    // 60.
    EXPECT_EQ(db_support::integer(db, "SELECT deleted_at FROM edition WHERE id = ?1", {edition_id(1)}), 50);
}

namespace {

// The statements SQLite runs for `f`, in steps of its virtual machine (a count, not a time).
template <class F>
std::int64_t machine_steps(Database& db, F&& f) {
    std::int64_t ticks = 0;
    // SQLite calls the handler about once per 100 machine instructions. Returning 0 lets the
    // statement go on; any other value would interrupt it.
    sqlite3_progress_handler(
        db.handle(), 100,
        [](void* at) {
            ++*static_cast<std::int64_t*>(at);
            return 0;
        },
        &ticks);
    f();
    // The handler holds a pointer to the local counter, so it has to be taken off before the
    // function returns.
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    // Turns calls back into steps. The result is a multiple of 100, so differences smaller than
    // that are not visible.
    return ticks * 100;
}

// `count` more editions of their own work, every other one deleted, each live one linked from a
// viewing, a watchlist entry and another live edition: the rows a delete by id must not read.
void add_editions(Database& db, int from, int count) {
    // The recursive query counts from the start value through start + count - 1, so 1000 and 100
    // give w1000 to w1099. These short ids cannot collide with those of the repository's own test
    // records.
    run_sql(db,
            "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 + ?2 - 1)"
            " INSERT INTO work (id, kind, original_title, created_at, updated_at)"
            " SELECT 'w' || i, 'movie', 'W' || i, 1, 1 FROM n",
            {from, count});
    // Odd numbers are live, and each links to the odd number before it. The first odd one has no
    // predecessor and stays without a link, so 100 rows starting at 1000 hold 49 links.
    run_sql(db,
            "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 + ?2 - 1)"
            " INSERT INTO edition (id, medium, nature, created_at, updated_at, deleted_at, derived_from_id)"
            " SELECT 'e' || i, 'DVD', 'physical', 1, 1, CASE WHEN i % 2 = 0 THEN 1 END,"
            " CASE WHEN i % 2 = 1 AND i > ?1 + 1 THEN 'e' || (i - 2) END FROM n",
            {from, count});
    // Strips the first letter to pair work wN with edition eN. The lower bound on the number keeps
    // a second batch from inserting the items of the first again.
    run_sql(db,
            "INSERT INTO edition_item (id, edition_id, work_id, position)"
            " SELECT 'i' || substr(id, 2), 'e' || substr(id, 2), id, 0 FROM work WHERE id LIKE 'w%' AND CAST(substr(id, 2) AS INTEGER) >= ?1",
            {from});
    run_sql(db,
            "INSERT INTO viewing (id, work_id, edition_id, position)"
            " SELECT 'v' || substr(id, 2), id, 'e' || substr(id, 2), 0 FROM work"
            " WHERE id LIKE 'w%' AND CAST(substr(id, 2) AS INTEGER) >= ?1 AND CAST(substr(id, 2) AS INTEGER) % 2 = 1",
            {from});
    run_sql(db,
            "INSERT INTO watchlist (work_id, edition_id, added_on)"
            " SELECT id, 'e' || substr(id, 2), '2024-01-01' FROM work"
            " WHERE id LIKE 'w%' AND CAST(substr(id, 2) AS INTEGER) >= ?1 AND CAST(substr(id, 2) AS INTEGER) % 2 = 1",
            {from});
}

} // namespace

TEST(EditionRepo, ADeleteReadsTheLinksOfItsOwnEditionsOnlyWhateverTheLibrarySize) {
    struct Case {
        const char* what;
        std::function<void(Database&, int)> remove; // deletes the n-th pair of work and edition
    };
    const std::vector<Case> cases{
        {"an edition", [](Database& db, int n) { ASSERT_TRUE(edition_repo::soft_delete_edition(db, edition_id(n), 50)); }},
        {"a work and the edition it holds alone",
         [](Database& db, int n) { ASSERT_TRUE(work_repo::soft_delete_work(db, work_id(n), 50)); }},
    };
    for (const auto& c : cases) {
        auto db = library();
        // Two identical pairs are prepared up front, so the two measured deletes do the same work
        // and differ only in the size of the library around them.
        for (int n = 1; n <= 2; ++n) {
            save(db, movie(work_id(n), "Heat"));
            save(db, edition_of(edition_id(n), {work_id(n)}), 10);
            run_sql(db, "INSERT INTO viewing (id, work_id, edition_id, position) VALUES (?1, ?2, ?3, 0)",
                    {child_id(n), work_id(n), edition_id(n)});
        }
        add_editions(db, 1000, 100);
        const std::int64_t small = machine_steps(db, [&] { c.remove(db, 1); });
        add_editions(db, 2000, 4000);
        const std::int64_t large = machine_steps(db, [&] { c.remove(db, 2); });
        // Allows half as many steps again plus 2,000, so small shifts do not matter: 4,000 steps
        // at first permit just under 8,000 later. The library has grown by 4,000 editions, so
        // reading every one of them would far exceed that.
        EXPECT_LT(large, small * 3 / 2 + 2000) << c.what << ": " << small << " steps beside 100 editions, " << large
                                                << " beside 4,100";
        EXPECT_EQ(dump(db, "SELECT coalesce(edition_id, 'none') FROM viewing WHERE id IN (?1, ?2)",
                       {child_id(1), child_id(2)}),
                  (Rows{"none", "none"}))
            << c.what;
        // the links to the other editions stay as they were
        EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM viewing WHERE edition_id IS NOT NULL"), 2050) << c.what;
        EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM watchlist WHERE edition_id IS NOT NULL"), 2050) << c.what;
        // One link fewer per batch than there are live editions: 49 + 1,999.
        EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM edition WHERE derived_from_id IS NOT NULL"), 2048)
            << c.what;
    }
}
TEST(EditionRepo, RenamingAPublisherTakesExactMatchesOnly) {
    auto db = library();
    save(db, movie(work_id(1), "Heat"));
    // Two exact matches, then one that differs in case, one with a trailing space, and a fifth
    // exact match that is deleted before the renaming.
    const char* publishers[] = {"Arrow", "Arrow", "arrow", "Arrow ", "Arrow"};
    for (int i = 0; i < 5; ++i) save(db, edition_of(edition_id(i + 1), {work_id(1)}, publishers[i]), 10);
    ASSERT_TRUE(edition_repo::soft_delete_edition(db, edition_id(5), 20));

    auto changed = edition_repo::rename_publisher(db, "Arrow", "Arrow Video", 30);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, 2u);
    // The deleted edition keeps its old publisher and the time of its deletion, and the near
    // matches keep theirs, so only the two counted rows were written.
    EXPECT_EQ(dump(db, "SELECT publisher, updated_at FROM edition ORDER BY id"),
              (Rows{"Arrow Video|30", "Arrow Video|30", "arrow|10", "Arrow |10", "Arrow|20"}));
    // The search text follows the renaming. Each name appears once, one per line, and the plain
    // "Arrow" of the deleted edition is not among them.
    EXPECT_EQ(db_support::text(db, "SELECT publishers FROM work_search"), "Arrow \nArrow Video\narrow");
    // A name nobody uses is no error; it reports 0 changed editions.
    EXPECT_EQ(*edition_repo::rename_publisher(db, "nobody", "x", 40), 0u);
}

TEST(EditionRepo, TheEditionsOfASeriesIncludeItsSeasonsAndEpisodes) {
    auto db = library();
    Work series = movie(work_id(1), "Series");
    series.kind = WorkKind::Series;
    save(db, series);
    save(db, child(work_id(2), WorkKind::Season, work_id(1), "S1", 1));
    save(db, child(work_id(3), WorkKind::Episode, work_id(2), "E1", 1));
    save(db, edition_of(edition_id(1), {work_id(1)}), 1);
    // Holds both the season and its episode and is reached twice from the series, yet must be
    // listed once.
    save(db, edition_of(edition_id(2), {work_id(2), work_id(3)}), 1); // the season set names both
    save(db, edition_of(edition_id(3), {work_id(3)}), 1);
    save(db, edition_of(edition_id(4), {work_id(3)}), 1);
    ASSERT_TRUE(edition_repo::soft_delete_edition(db, edition_id(4), 2));

    EXPECT_EQ(*edition_repo::work_edition_ids(db, work_id(1)),
              (std::vector<EditionId>{edition_id(1), edition_id(2), edition_id(3)}));
    // Asked for the season, the answer leaves out edition 3, which names only the episode below
    // it. The search goes down from a series, not from a season.
    EXPECT_EQ(*edition_repo::work_edition_ids(db, work_id(2)), std::vector<EditionId>{edition_id(2)});
    EXPECT_EQ(*edition_repo::work_edition_ids(db, work_id(9)), std::vector<EditionId>{});
}

TEST(EditionRepo, HashesComeBackByAlgorithmAndTagsByNameWithoutCase) {
    auto db = library();
    save(db, movie(work_id(1), "Heat"));
    add_tag(db, tag_id(1), "gamma");
    add_tag(db, tag_id(2), "Beta");
    add_tag(db, tag_id(3), "alpha");
    Edition e = edition_of(edition_id(1), {work_id(1)});
    MediaFile hashed;
    hashed.id = child_id(1);
    // Given with sha256 first, so the order expected after loading can only come from sorting by
    // algorithm.
    hashed.hashes = {{"sha256", std::string(64, 'c')}, {"md5", std::string(32, 'd')}};
    MediaFile bare;
    bare.id = child_id(2);
    e.files = {hashed, bare};
    e.discs = {{child_id(3), {}, {}, {}, {}, {}, {}, {}}};
    // Chosen so that the two ways of sorting differ: without regard to case the order is alpha,
    // Beta, gamma, while a comparison by bytes would put Beta first.
    e.tag_ids = {tag_id(1), tag_id(2), tag_id(3)};
    save(db, e, 1);

    Edition loaded = load(db, e.id);
    ASSERT_EQ(loaded.files.size(), 2u);
    EXPECT_EQ(loaded.files[0].hashes, (std::vector<FileHash>{{"md5", std::string(32, 'd')}, {"sha256", std::string(64, 'c')}}));
    // The second file has no hashes and must come back bare, without those of the file before it.
    EXPECT_EQ(loaded.files[1], bare);
    EXPECT_EQ(loaded.discs, e.discs);
    EXPECT_EQ(loaded.tag_ids, (std::vector<TagId>{tag_id(3), tag_id(2), tag_id(1)}));
}

// The readers work on any row with the right column names, so values the schema's checks refuse can
// be tried too.
TEST(EditionRows, ColumnsDecodeByTheSharedRules) {
    // The library only lends its connection: the statements below select literals and read no
    // table, so no schema check stands in the way.
    auto db = library();
    const std::string id = "'" + child_id(1).to_string() + "'";
    // Steps onto the first row before handing the statement over, because the readers take the
    // current row and do not step themselves.
    auto row = [&](const std::string& sql) {
        auto s = db.prepare_uncached(sql);
        EXPECT_TRUE(s) << s.error().message();
        EXPECT_TRUE(*s->step());
        return std::move(*s);
    };

    auto file = row("SELECT " + id + " AS id, 'trailer' AS role, NULL AS container, NULL AS size_bytes,"
                    " NULL AS current_name, NULL AS original_name, NULL AS release_name, NULL AS cut_id,"
                    " NULL AS disc_id, NULL AS notes");
    auto f = edition_repo::media_file_from_row(file);
    ASSERT_FALSE(f);
    // The message names both the type and the code that was not recognised, which makes a bad row
    // traceable.
    EXPECT_EQ(f.error().message(), "database error: unknown FileRole code: trailer");

    // Only these two columns vary. The other flags are 0 and the other optional values NULL, so a
    // refusal can only come from the width or the hdr10 flag.
    auto video = [&](const std::string& width, const std::string& hdr10) {
        auto s = row("SELECT " + id + " AS id, NULL AS disc_id, NULL AS media_file_id, NULL AS codec, NULL AS resolution, " +
                     width + " AS width, NULL AS height, NULL AS frame_rate, NULL AS bit_depth, " + hdr10 +
                     " AS hdr10, 0 AS hdr10_plus, 0 AS dolby_vision, 0 AS hlg, 0 AS is_3d, NULL AS format_3d,"
                     " NULL AS dv_profile, NULL AS aspect_ratio, NULL AS bitrate_kbps, NULL AS notes");
        return edition_repo::video_track_from_row(s);
    };
    struct Case {
        const char* width;
        const char* hdr10;
        bool ok;
        std::optional<std::int32_t> read_width;
        bool read_hdr10;
    };
    // 4294967296 is 2 to the power of 32; cut down to 32 bits it would become 0, so it is refused
    // instead. NULL is fine for the optional width but not for a flag, and a flag of 2 reads as
    // true.
    const Case cases[] = {
        {"4294967296", "0", false, {}, false}, {"NULL", "0", true, {}, false}, {"1920", "2", true, 1920, true},
        {"1920", "NULL", false, {}, false},    {"'wide'", "0", false, {}, false},
    };
    for (const auto& c : cases) {
        auto v = video(c.width, c.hdr10);
        ASSERT_EQ(v.has_value(), c.ok) << c.width << " " << c.hdr10;
        if (!v) {
            EXPECT_EQ(v.error().code(), "db");
            continue;
        }
        EXPECT_EQ(v->width, c.read_width);
        EXPECT_EQ(v->hdr10, c.read_hdr10);
    }
    // The cut may be missing but the work may not, so this row is refused rather than read as an
    // item without a work.
    auto item = row("SELECT " + id + " AS id, NULL AS work_id, NULL AS cut_id");
    EXPECT_FALSE(edition_repo::item_from_row(item)) << "an item needs its work";
}
