// Edition operations of the facade: the checks of a save with their paths, bringing works back into
// the collection, deletion, publisher renaming, reordering and file fingerprints.
#include <functional>

#include "catalog_core/db/edition_repo.hpp"
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;

class Editions : public CatalogTest {
protected:
    // Gives the file a fresh id and leaves the other fields at their defaults, so a case sets just
    // the reference it is about. Without an argument the file carries no hashes.
    MediaFile file(std::vector<FileHash> hashes = {}) {
        MediaFile f;
        f.id = new_id();
        f.hashes = std::move(hashes);
        return f;
    }
    // Works come first and cuts second, so a disc that lists cuts alone needs an explicit empty
    // list, as in disc({}, {film_cut}). A disc with both lists empty refers to nothing and is
    // accepted.
    Disc disc(std::vector<WorkId> works, std::vector<CutId> cuts = {}) {
        Disc d;
        d.id = new_id();
        d.work_ids = std::move(works);
        d.cut_ids = std::move(cuts);
        return d;
    }
};

// Works on its own copy and appends the cut with an id chosen before the save. Callers use cuts[0]
// of the saved work, which holds because make_work's result is passed in directly.
Work with_cut(Work w, std::string name) {
    w.cuts.push_back({new_id<CutId>(), std::move(name), std::nullopt, std::nullopt});
    return w;
}

// Every case begins with one item for film, so film and its cut are valid references and items[0]
// exists for a case to alter.
TEST_F(Editions, SaveChecksEveryReferenceAtItsPath) {
    const Work film = save(with_cut(make_work(WorkKind::Movie, "Film"), "Theatrical"));
    const Work other = save(with_cut(make_work(WorkKind::Movie, "Other"), "Extended"));
    const Work gone = save(with_cut(make_work(WorkKind::Movie, "Gone"), "Gone cut"));
    ASSERT_TRUE(catalog().delete_work(gone.id));
    // One season with two episodes, so the disc case can name episodes[0][1], the second episode
    // of the first season.
    const Tree show = series("Show", 1, 2);
    const Edition base = save(make_edition({film.id}));
    // Serves twice: as the target of derivedFromId in the table, and at the end as the edition
    // being saved itself.
    const Edition dead = save(make_edition({film.id}));
    ASSERT_TRUE(catalog().delete_edition(dead.id));
    const TagId dead_tag = tag("Gone", true);
    const CutId film_cut = film.cuts[0].id, other_cut = other.cuts[0].id;

    // An empty expected list marks a change that must be accepted; otherwise it holds the path and
    // code of the issues the refusal must carry.
    struct Case {
        std::string name;
        std::function<void(Edition&)> change;
        PathCodes expected;
    };
    // Paths count from zero, so an item pushed behind the film item is items[1]. Works and cuts
    // listed on a disc or file are reported once for the whole list: with film_cut, other_cut and
    // an unstored id on one disc, two are foreign but the single issue is discs[0].cutIds. Tags
    // are reported per element, as tagIds[0].
    const std::vector<Case> cases = {
        // No cut check for an item whose work is gone.
        {"item of a deleted work", [&](Edition& e) { e.items.push_back({new_id(), gone.id, other_cut}); },
         {{"items[1].workId", "unknown_reference"}}},
        {"item cut of another work", [&](Edition& e) { e.items[0].cut_id = other_cut; },
         {{"items[0].cutId", "unknown_reference"}}},
        {"item cut of its work", [&](Edition& e) { e.items[0].cut_id = film_cut; }, {}},
        {"file cut of an item's work", [&](Edition& e) {
             // A file's cut has to belong to the work of one of the edition's items. film_cut
             // qualifies through items[0], although the file lists no works of its own.
             e.files = {file()};
             e.files[0].cut_id = film_cut;
         },
         {}},
        {"file cut of no item's work", [&](Edition& e) {
             // The bad cut sits on the second file while the first has none, so the path must
             // carry index 1.
             e.files = {file(), file()};
             e.files[1].cut_id = other_cut;
         },
         {{"files[1].cutId", "unknown_reference"}}},
        {"disc cuts with one foreign", [&](Edition& e) { e.discs = {disc({}, {film_cut, other_cut, new_id<CutId>()})}; },
         {{"discs[0].cutIds", "unknown_reference"}}},
        {"disc listing an episode of an item's series", [&](Edition& e) {
             // The item is the series, while the disc lists an episode and a season below it.
             // Works further down the tree of an item's work count as covered by that item.
             e.items = {{new_id(), show.series.id, std::nullopt}};
             e.discs = {disc({show.episodes[0][1].id, show.seasons[0].id})};
         },
         {}},
        {"disc listing unrelated works", [&](Edition& e) { e.discs = {disc({}), disc({other.id, gone.id})}; },
         {{"discs[1].workIds", "unknown_reference"}}},
        {"file listing an unrelated work", [&](Edition& e) {
             e.files = {file()};
             // film is covered by the item and other is not; one uncovered work is enough to
             // refuse the list.
             e.files[0].work_ids = {film.id, other.id};
         },
         {{"files[0].workIds", "unknown_reference"}}},
        {"derived from a deleted edition", [&](Edition& e) { e.derived_from_id = dead.id; },
         {{"derivedFromId", "unknown_reference"}}},
        {"derived from a live edition", [&](Edition& e) { e.derived_from_id = base.id; }, {}},
        {"track languages", [&](Edition& e) {
             // Audio track 0 and subtitle track 1 get unknown codes and audio track 1 a known one.
             // Subtitle track 0 keeps its default language and passes, so one save must report two
             // issues from two lists, each at its own index.
             e.audio_tracks.resize(2);
             e.subtitle_tracks.resize(2);
             for (auto& t : e.audio_tracks) t.id = new_id();
             for (auto& t : e.subtitle_tracks) t.id = new_id();
             e.audio_tracks[0].language_code = "qq";
             e.audio_tracks[1].language_code = "fr";
             e.subtitle_tracks[1].language_code = "zz";
         },
         {{"audioTracks[0].languageCode", "unknown_reference"}, {"subtitleTracks[1].languageCode", "unknown_reference"}}},
        {"tags", [&](Edition& e) { e.tag_ids = {dead_tag}; }, {{"tagIds[0]", "unknown_reference"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew on each pass, so the change of one case cannot reach the next.
        Edition e = make_edition({film.id});
        c.change(e);
        // Taken inside the loop because accepted cases write; a value from before the loop would
        // no longer match at the first refusal after one of them.
        const auto before = writes();
        auto saved = catalog().save_edition(e);
        if (c.expected.empty()) {
            EXPECT_TRUE(saved) << saved.error().message();
            // The checks below read saved.error(), which exists only for a refused save.
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code(), "validation");
        EXPECT_EQ(path_codes(saved.error().issues()), c.expected);
        EXPECT_EQ(writes(), before);
    }

    // dead still has valid content, but its id belongs to a deleted edition. The save answers not
    // found instead of bringing the edition back.
    auto refused = catalog().save_edition(dead);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "edition " + dead.id.to_string() + " not found");
}

TEST_F(Editions, SaveAnswersTheStoredEditionWithItsTimesAndBringsItsWorksBackIntoTheCollection) {
    Tree show = series("Show", 1, 1);
    // The flag is set on the series while the edition below holds an episode, so clearing it means
    // climbing from the episode through the season to the series.
    Work root = show.series;
    root.outside_collection = true;
    save(root);
    // Confirms the starting state; without it, the 0 expected after the edition save would prove
    // nothing.
    ASSERT_EQ(cli_int("SELECT outside_collection FROM work WHERE id = " + q(root.id)), 1);
    // Read after the flag has been saved, so the edition save is the only operation left between
    // this value and the later comparison.
    const auto before_touch = cli_int("SELECT updated_at FROM work WHERE id = " + q(root.id));

    Edition e = make_edition({show.episodes[0][0].id});
    // Times sent by the caller are ignored: the answer must lie at or after the clock reading
    // below, with both times equal on a first save.
    e.created_at = 1;
    e.updated_at = 2;
    // A three-letter country code is merely a warning, so the edition is stored and the warning
    // comes back beside the value.
    e.country = "FRA";
    const auto before = db::now_ms();
    auto saved = catalog().save_edition(e);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->warnings, (Issues{Issue::warning("country", IssueCode::InvalidFormat)}));
    EXPECT_GE(saved->value.created_at, before);
    EXPECT_EQ(saved->value.updated_at, saved->value.created_at);
    EXPECT_EQ(cli_one("SELECT created_at, updated_at, deleted_at FROM edition WHERE id = " + q(e.id)),
              std::to_string(saved->value.created_at) + "|" + std::to_string(saved->value.created_at) + "|NULL");
    // The flag goes on the top of the tree, and the work's own time stays.
    EXPECT_EQ(cli_one("SELECT outside_collection, updated_at FROM work WHERE id = " + q(root.id)),
              "0|" + std::to_string(before_touch));

    // Times are in milliseconds, and two saves in a row could share one. The strict comparison of
    // updated_at needs them apart.
    tick();
    Edition again = saved->value;
    again.label = "Box";
    const Edition resaved = save(again);
    EXPECT_EQ(resaved.created_at, saved->value.created_at);
    EXPECT_GT(resaved.updated_at, saved->value.updated_at);
}

// Covers both ways of not being live, deleted earlier and never stored, which must answer with the
// same message.
TEST_F(Editions, DeletingAnEditionThatIsNotLiveWritesNothing) {
    const Work film = movie("Film");
    const Work keeper = movie("Keeper");
    const Edition e = save(make_edition({film.id}));
    // A link to a deleted edition left behind by older data: a refused delete must not tidy it.
    ASSERT_TRUE(db().exec("UPDATE edition SET deleted_at = 7 WHERE id = " + q(e.id)));
    // Inserted by SQL because the facade refuses a viewing that names another work's edition: e
    // belongs to film, the viewing to keeper.
    ASSERT_TRUE(db().exec("INSERT INTO viewing (id, work_id, watched_on, edition_id, rating, notes, position) "
                          "VALUES ('" + new_id().to_string() + "', " + q(keeper.id) + ", NULL, " + q(e.id) +
                          ", NULL, NULL, 0)"));
    // Taken after the direct statements above, so it covers nothing but the two refused deletions.
    const auto before = writes();
    for (const EditionId& id : {e.id, new_id<EditionId>()}) {
        auto deleted = catalog().delete_edition(id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message(), "edition " + id.to_string() + " not found");
    }
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(cli_one("SELECT edition_id FROM viewing WHERE work_id = " + q(keeper.id)), e.id.to_string());
}

TEST_F(Editions, DeletingALiveEditionMarksItAndItsTime) {
    const Work film = movie("Film");
    const Edition e = save(make_edition({film.id}));
    // The deletion time is compared with the save time by a strict greater-than, so the two must
    // not fall into the same millisecond.
    tick();
    ASSERT_TRUE(catalog().delete_edition(e.id));
    const auto row = cli_one("SELECT deleted_at, updated_at FROM edition WHERE id = " + q(e.id));
    // Takes the text before the bar and rebuilds the row from it: a row 500|500 gives 500 and
    // again 500|500. This proves that both columns hold one and the same time without knowing it
    // in advance.
    const auto deleted_at = row.substr(0, row.find('|'));
    EXPECT_EQ(row, deleted_at + "|" + deleted_at);
    EXPECT_GT(std::stoll(deleted_at), e.updated_at);
    auto again = catalog().delete_edition(e.id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), "not_found");
}

TEST_F(Editions, RenamingAPublisher) {
    const Work film = movie("Film");
    for (int i = 0; i < 3; ++i) {
        Edition e = make_edition({film.id});
        // Rounds 0 and 1 store Criterion, round 2 the lower-case spelling. Together with the
        // deleted Criterion edition below, this makes 2 the right count only if matching respects
        // case and skips deleted editions.
        e.publisher = i < 2 ? "Criterion" : "criterion";
        save(e);
    }
    Edition gone = make_edition({film.id});
    gone.publisher = "Criterion";
    gone = save(gone);
    ASSERT_TRUE(catalog().delete_edition(gone.id));

    // The new name is empty once trimmed, so it is refused as missing.
    auto blank = catalog().rename_publisher("Criterion", " \t ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().issues(), (Issues{Issue::error("publisher", IssueCode::Required)}));
    // An old name that no edition carries is a success with a count of zero, not an error.
    auto none = catalog().rename_publisher("Nobody", "Arrow");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);

    // The blanks around the new name are removed before it is stored, as the query below shows.
    auto renamed = catalog().rename_publisher("Criterion", "  The Criterion Collection ");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(*renamed, 2u);
    // The middle column is 1 for live editions. The row Criterion|0|1 is the deleted edition,
    // which keeps its old publisher.
    EXPECT_EQ(cli("SELECT publisher, deleted_at IS NULL, count(*) FROM edition GROUP BY 1, 2 ORDER BY 1, 2"),
              (std::vector<std::string>{"Criterion|0|1", "The Criterion Collection|1|2", "criterion|1|1"}));
}

// The three editions hold the series, an episode and a season. All of them count as editions of
// the series, so an order has to name all three.
TEST_F(Editions, ReorderingNeedsEveryEditionOfTheWorkOnce) {
    const Tree show = series("Show", 1, 1);
    const Work other = movie("Other");
    const Edition a = save(make_edition({show.series.id}));
    const Edition b = save(make_edition({show.episodes[0][0].id}));
    const Edition c = save(make_edition({show.seasons[0].id}));
    const Edition foreign = save(make_edition({other.id}));

    // In turn: b repeated in place of c, c left out, a foreign edition added, a foreign edition in
    // place of c, and nothing at all. The first and fourth have the right length of three, so
    // comparing sizes alone would let them through.
    const std::vector<std::vector<EditionId>> refused = {
        {a.id, b.id, b.id}, {a.id, b.id}, {a.id, b.id, c.id, foreign.id}, {a.id, b.id, foreign.id}, {}};
    for (const auto& order : refused) {
        auto r = catalog().reorder_editions(show.series.id, order);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().issues(), (Issues{Issue::error("order", IssueCode::Inconsistent)}));
    }
    const std::vector<EditionId> order = {c.id, a.id, b.id};
    ASSERT_TRUE(catalog().reorder_editions(show.series.id, order));
    // Read through the repository, so the check sees the stored order and not an echo of the
    // request.
    auto now = db::edition_repo::work_edition_ids(db(), show.series.id);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, order);
}

// The cases run in sequence against one file and build on each other: the last is Verified only
// because the third has added the sha256 value.
TEST_F(Editions, RecordingAFingerprint) {
    const Work film = movie("Film");
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    Edition e = make_edition({film.id});
    // The second file has no hash; the queries below filter by the id of the first.
    e.files = {file({{"md5", md5}}), file()};
    e = save(e);
    const Uuid target = e.files[0].id;

    // The expected value is the given one in lower case. The last field carries the stored value
    // on a mismatch and is empty otherwise.
    struct Case {
        std::string name;
        FileHash given;
        HashCheck expected;
    };
    const std::string upper_md5 = "0123456789ABCDEF0123456789ABCDEF";
    // Differs from the stored value in its first four characters and mixes cases, so the answer
    // shows both the mismatch and the lower-casing.
    const std::string other_md5 = "FFFF456789abcdef0123456789abcdef";
    const std::string sha = std::string(64, 'A');
    const std::vector<Case> cases = {
        {"the stored value in upper case", {"md5", upper_md5}, {"md5", md5, HashCheckStatus::Verified, std::nullopt}},
        {"another value", {"md5", other_md5},
         {"md5", "ffff456789abcdef0123456789abcdef", HashCheckStatus::Mismatch, md5}},
        {"a new algorithm", {"sha256", sha}, {"sha256", std::string(64, 'a'), HashCheckStatus::Added, std::nullopt}},
        {"the added one again", {"sha256", std::string(64, 'a')},
         {"sha256", std::string(64, 'a'), HashCheckStatus::Verified, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again on each pass because the case that adds a hash moves this time. The tick that
        // follows makes a write visible as a changed value.
        const auto updated = cli_int("SELECT updated_at FROM edition WHERE id = " + q(e.id));
        tick();
        auto check = catalog().set_file_hash(e.id, target, c.given);
        ASSERT_TRUE(check) << check.error().message();
        EXPECT_EQ(*check, c.expected);
        // Adding is the one outcome that writes. Verified and Mismatch leave the edition's time
        // alone, so a mismatch does not replace the stored hash.
        const bool written = c.expected.check == HashCheckStatus::Added;
        EXPECT_EQ(cli_int("SELECT updated_at FROM edition WHERE id = " + q(e.id)) != updated, written);
    }
    EXPECT_EQ(cli("SELECT algorithm, value FROM file_hash WHERE file_id = '" + target.to_string() + "' ORDER BY 1"),
              (std::vector<std::string>{"md5|" + md5, "sha256|" + std::string(64, 'a')}));
    // An absent stored value is written as null; the key is not left out.
    EXPECT_EQ(json::to_compact(HashCheck{"md5", md5, HashCheckStatus::Verified, std::nullopt}),
              "{\"algorithm\":\"md5\",\"value\":\"" + md5 + "\",\"check\":\"verified\",\"stored\":null}");

    // The file id is real but the edition id is not, and the error must name the edition.
    auto no_edition = catalog().set_file_hash(new_id<EditionId>(), target, {"md5", md5});
    ASSERT_FALSE(no_edition);
    EXPECT_EQ(no_edition.error().entity(), "edition");
    const Uuid stranger = new_id();
    auto no_file = catalog().set_file_hash(e.id, stranger, {"md5", md5});
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error().message(), "file " + stranger.to_string() + " not found");

    // Replacing overwrites the md5 value where set_file_hash just reported a mismatch. It
    // lower-cases the value too and leaves the sha256 row as it was.
    ASSERT_TRUE(catalog().replace_file_hash(e.id, target, {"md5", other_md5}));
    EXPECT_EQ(cli("SELECT algorithm, value FROM file_hash WHERE file_id = '" + target.to_string() + "' ORDER BY 1"),
              (std::vector<std::string>{"md5|ffff456789abcdef0123456789abcdef", "sha256|" + std::string(64, 'a')}));
}

TEST_F(Editions, AFingerprintThatFailsTheSaveLeavesTheHashesAsTheyWere) {
    const Work film = movie("Film");
    const TagId label = tag("Label");
    Edition e = make_edition({film.id});
    // The file starts without hashes, so any row found in file_hash at the end could only come
    // from the refused call.
    e.files = {file()};
    e.tag_ids = {label};
    e = save(e);
    // The tag went away behind the facade's back (older data): the save that records the hash is refused.
    ASSERT_TRUE(db().exec("UPDATE tag SET deleted_at = 9 WHERE id = " + q(label)));
    // Recording a hash goes through the checks of a whole edition save, so the issue names the
    // deleted tag and not the hash.
    auto check = catalog().set_file_hash(e.id, e.files[0].id, {"md5", "0123456789abcdef0123456789abcdef"});
    ASSERT_FALSE(check);
    EXPECT_EQ(path_codes(check.error().issues()), (PathCodes{{"tagIds[0]", "unknown_reference"}}));
    EXPECT_EQ(cli_int("SELECT count(*) FROM file_hash"), 0);
}

// An item naming a deleted work may stay as long as it is stored in this edition and unchanged.
// The test first shows such saves passing, then breaks that condition in several ways.
TEST_F(Editions, ABoxSetSharedWithADeletedWorkStaysEditableButNamesNoOtherDeletedWork) {
    Work gone = save(with_cut(make_work(WorkKind::Movie, "Gone"), "Director's cut"));
    const Work kept = movie("Kept");
    const Work other_gone = movie("Other gone");
    Edition box = make_edition({gone.id, kept.id});
    // The item and the file both point at a cut of the work about to be deleted, so a later save
    // has to tolerate both references.
    box.items[0].cut_id = gone.cuts[0].id;
    box.files = {file()};
    box.files[0].cut_id = gone.cuts[0].id;
    box = save(box);
    // Set after the box was saved, because saving an edition clears this flag on its works. If a
    // later save wrongly brought the deleted work back, the flag read by gone_row would change
    // from 1 to 0.
    gone.outside_collection = true;
    gone = save(gone);
    ASSERT_TRUE(catalog().delete_work(gone.id));
    ASSERT_TRUE(catalog().delete_work(other_gone.id));
    const auto gone_row = [&] { return cli_one("SELECT updated_at, outside_collection FROM work WHERE id = " + q(gone.id)); };
    const std::string gone_before = gone_row();

    // The edition exactly as the page of the other work shows it, changed elsewhere.
    auto details = catalog().work_details(kept.id);
    ASSERT_TRUE(details) << details.error().message();
    ASSERT_EQ(details->editions.size(), 1u);
    Edition shown = details->editions[0];
    // The page of the kept work must also show the item of the deleted one; otherwise saving what
    // it shows would drop that item.
    ASSERT_EQ(shown.items, box.items);
    shown.label = "Box";
    const Edition resaved = save(shown);
    EXPECT_EQ(resaved.items, box.items);
    EXPECT_EQ(resaved.label, "Box");
    EXPECT_EQ(gone_row(), gone_before); // the deleted work is neither written nor brought back
    // Adding a hash saves the edition as well, so it needs the same tolerance for the deleted
    // work.
    auto check = catalog().set_file_hash(box.id, box.files[0].id, {"md5", "0123456789abcdef0123456789abcdef"});
    ASSERT_TRUE(check) << check.error().message();
    EXPECT_EQ(check->check, HashCheckStatus::Added);

    struct Case {
        std::string name;
        std::function<void(Edition&)> change;
        PathCodes expected;
    };
    const std::string unknown = "unknown_reference";
    // Once the item is refused, the cut of the file it held is no longer one of the edition's.
    const PathCodes item_refused = {{"items[0].workId", unknown}, {"files[0].cutId", unknown}};
    // The box has two items, so a pushed one is items[2]; the original item still stands, and the
    // file's cut stays valid. Changing the work or the cut of items[0] ends its exemption even
    // though its id is the same. Under a new edition id there are no stored items to match, so the
    // same content is refused.
    const std::vector<Case> cases = {
        {"a new item naming the deleted work", [&](Edition& e) { e.items.push_back({new_id(), gone.id, std::nullopt}); },
         {{"items[2].workId", unknown}}},
        {"the kept item moved to another deleted work", [&](Edition& e) { e.items[0].work_id = other_gone.id; },
         item_refused},
        {"the kept item with its cut changed", [&](Edition& e) { e.items[0].cut_id.reset(); }, item_refused},
        {"a new edition holding the deleted work", [&](Edition& e) { e.id = new_id<EditionId>(); }, item_refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded afresh on each pass, so every change starts from the stored items that the save
        // compares against.
        auto stored = catalog().edition(box.id);
        ASSERT_TRUE(stored) << stored.error().message();
        Edition e = *stored;
        c.change(e);
        const auto before = writes();
        auto saved = catalog().save_edition(e);
        ASSERT_FALSE(saved);
        EXPECT_EQ(path_codes(saved.error().issues()), c.expected);
        EXPECT_EQ(writes(), before);
    }
}

} // namespace
