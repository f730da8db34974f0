// Saving a work through the facade: the checks against the catalogue with their paths, the gate,
// proposed genres from imports, source identifiers and snapshots, and what lands in the file.
#include <functional>

#include "catalog_core/db/import_snapshot_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/domain/json/writer.hpp"
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;

// Saves works with catalog().save_work and compares the answer, either a value with warnings or an
// error with issues, with the rows in the database. The import tests pass a second argument built
// by import_from, which joins the fixed record of record_from with links for genres and people.
// The save resolves those links, so the genre ids in the answer can differ from the ones sent.
// Expected rows are spelled as the cli helpers print them, with columns joined by a bar.
class SaveWork : public CatalogTest {};

TEST_F(SaveWork, RefusesWithEveryIssueAtItsPathAndWritesNothing) {
    const Work series = save(make_work(WorkKind::Series, "Twin Rivers"));
    const Work season = save(make_work(WorkKind::Season, "Season 1", series.id));
    // The lambda runs at once, so the cut can be added before the save while the result stays
    // const. The cut's id is used later to try to claim it for another work.
    const Work other_movie = [&] {
        auto w = make_work(WorkKind::Movie, "Elsewhere");
        w.cuts.push_back({new_id<CutId>(), "Director's cut", std::nullopt, std::nullopt});
        return save(std::move(w));
    }();
    // Leaves the id of a series that was stored and then deleted, as opposed to one that was never
    // stored.
    auto gone = make_work(WorkKind::Series, "Gone");
    const WorkId gone_id = save(gone).id;
    ASSERT_TRUE(catalog().delete_work(gone_id));
    // Belongs to other_movie, while own_edition below belongs to stored. Viewings and watchlist
    // entries may name only editions of their own work, and these two give one example on either
    // side.
    const Edition other_edition = save(make_edition({other_movie.id}));
    const GenreId drama = genre("Drama");
    const GenreId old_genre = genre("Old", true);
    const TagId live_tag = tag("Favourite");
    const TagId dead_tag = tag("Gone", true);
    const CategoryId dead_category = category("Attic", true);

    const Work stored = save(make_work(WorkKind::Movie, "Stored"));
    const Edition own_edition = save(make_edition({stored.id}));

    struct Case {
        std::string name;
        std::function<void(Work&)> change;
        PathCodes expected;
    };
    // A season needs a live series as its parent and an episode a live season. A parent that is
    // missing, deleted or of the wrong kind gets the same unknown_reference. A movie takes no
    // parent, so giving it one breaks two checks and yields two issues at one path. Lists report
    // per element: of drama, old_genre and an unstored id, the first passes and indexes 1 and 2
    // are reported.
    const std::vector<Case> cases = {
        {"movie with a parent", [&](Work& w) { w.parent_id = series.id; },
         {{"parentId", "inconsistent"}, {"parentId", "unknown_reference"}}},
        {"season under a movie", [&](Work& w) { w.kind = WorkKind::Season; w.parent_id = other_movie.id; },
         {{"parentId", "unknown_reference"}}},
        {"season under no stored work", [&](Work& w) { w.kind = WorkKind::Season; w.parent_id = new_id<WorkId>(); },
         {{"parentId", "unknown_reference"}}},
        {"season under a deleted series", [&](Work& w) { w.kind = WorkKind::Season; w.parent_id = gone_id; },
         {{"parentId", "unknown_reference"}}},
        {"episode under a series", [&](Work& w) { w.kind = WorkKind::Episode; w.parent_id = series.id; },
         {{"parentId", "unknown_reference"}}},
        {"season under a series", [&](Work& w) { w.kind = WorkKind::Season; w.parent_id = series.id; }, {}},
        {"episode under a season", [&](Work& w) { w.kind = WorkKind::Episode; w.parent_id = season.id; }, {}},
        {"unknown original language", [](Work& w) { w.original_languages = {"en", "qq"}; },
         {{"originalLanguages[1]", "unknown_reference"}}},
        {"deleted category", [&](Work& w) { w.category_id = dead_category; }, {{"categoryId", "unknown_reference"}}},
        {"category never stored", [&](Work& w) { w.category_id = new_id<CategoryId>(); },
         {{"categoryId", "unknown_reference"}}},
        {"title language", [](Work& w) {
             // The first title has a known language, so just the second is reported, at index 1.
             w.titles = {{new_id(), "Le titre", TitleKind::Localized, "fr", std::nullopt},
                         {new_id(), "Der Titel", TitleKind::Localized, "qq", std::nullopt}};
         },
         {{"titles[1].languageCode", "unknown_reference"}}},
        {"cut of another work", [&](Work& w) {
             // The second cut's id is already stored for other_movie. A cut cannot move to another
             // work by being listed there, and the code is inconsistent because the id does exist.
             w.cuts = {{new_id<CutId>(), "New cut", std::nullopt, std::nullopt},
                       {other_movie.cuts[0].id, "Taken", std::nullopt, std::nullopt}};
         },
         {{"cuts[1].id", "inconsistent"}}},
        {"genres", [&](Work& w) { w.genre_ids = {drama, old_genre, new_id<GenreId>()}; },
         {{"genreIds[1]", "unknown_reference"}, {"genreIds[2]", "unknown_reference"}}},
        {"viewing of a new work naming an edition", [&](Work& w) {
             // own_edition is live but belongs to stored. The candidate is a new work with no
             // editions, so it cannot name this one.
             w.viewings = {{new_id(), "2024-01-01", own_edition.id, std::nullopt, std::nullopt}};
         },
         {{"viewings[0].editionId", "unknown_reference"}}},
        {"watchlist naming another work's edition", [&](Work& w) {
             // The same ownership rule as for viewings; a work has a single watchlist entry, so
             // the path carries no index.
             w.watchlist = WatchlistEntry{"2024-01-01", other_edition.id, std::nullopt};
         },
         {{"watchlist.editionId", "unknown_reference"}}},
        {"tags", [&](Work& w) { w.tag_ids = {live_tag, dead_tag}; }, {{"tagIds[1]", "unknown_reference"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a valid movie without references; cases about seasons and episodes change the
        // kind together with the parent.
        Work w = make_work(WorkKind::Movie, "Candidate");
        c.change(w);
        const auto before = writes();
        auto saved = catalog().save_work(w);
        if (c.expected.empty()) {
            EXPECT_TRUE(saved) << saved.error().message();
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().code(), "validation");
        EXPECT_EQ(path_codes(saved.error().issues()), c.expected);
        EXPECT_EQ(writes(), before);
        // Besides the unchanged write count, no row may exist under the candidate's id.
        EXPECT_EQ(cli_int("SELECT count(*) FROM work WHERE id = " + q(w.id)), 0);
    }

    // A stored work names its own editions; every problem of one input comes back at once, in the
    // order of the checks.
    Work w = stored;
    // The first viewing names the work's own edition and passes; the second names another work's
    // and is reported at index 1.
    w.viewings = {{new_id(), "2024-01-01", own_edition.id, 7, std::nullopt},
                  {new_id(), "2024-01-02", other_edition.id, std::nullopt, std::nullopt}};
    // A valid entry among the bad ones: no watchlist path may appear in the answer.
    w.watchlist = WatchlistEntry{"2024-02-01", own_edition.id, std::nullopt};
    w.original_languages = {"qq"};
    w.category_id = dead_category;
    w.tag_ids = {dead_tag};
    w.genre_ids = {old_genre};
    auto saved = catalog().save_work(w);
    ASSERT_FALSE(saved);
    EXPECT_EQ(path_codes(saved.error().issues()), (PathCodes{{"originalLanguages[0]", "unknown_reference"},
                                                             {"categoryId", "unknown_reference"},
                                                             {"genreIds[0]", "unknown_reference"},
                                                             {"viewings[1].editionId", "unknown_reference"},
                                                             {"tagIds[0]", "unknown_reference"}}));
}

TEST_F(SaveWork, WarningsAloneSaveAndComeBackAnErrorAmongThemRefusesWithAll) {
    Work w = make_work(WorkKind::Movie, "Ancient");
    // An early year and a three-letter country code are warnings, so the work is stored with the
    // year as sent.
    w.year = 1850;
    w.countries = {"FRA"};
    auto saved = catalog().save_work(w);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->warnings, (Issues{Issue::warning("year", IssueCode::OutOfRange),
                                       Issue::warning("countries[0]", IssueCode::InvalidFormat)}));
    EXPECT_EQ(saved->value.year, 1850);
    // The first nine characters are the opening brace, the quoted key and the colon, which fixes
    // value as the leading key of the answer.
    EXPECT_EQ(json::to_compact(*saved).substr(0, 9), "{\"value\":");

    Work bad = make_work(WorkKind::Movie, "Ancient too");
    bad.year = 1850;
    // This id was never stored, which is an error. The refusal lists the warning about the year as
    // well, so the caller sees everything in one answer.
    bad.tag_ids = {new_id<TagId>()};
    auto refused = catalog().save_work(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().issues(), (Issues{Issue::warning("year", IssueCode::OutOfRange),
                                                Issue::error("tagIds[0]", IssueCode::UnknownReference)}));
    // The one row is the first work; the refused one left none.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work"), 1);
}

TEST_F(SaveWork, TheIdOfADeletedWorkIsNotFoundBeforeAnyCheck) {
    const Work w = movie("Gone");
    ASSERT_TRUE(catalog().delete_work(w.id));
    Work again = w;
    // An unstored tag would normally give a validation error. Getting not_found instead shows that
    // the work's id is looked up before its references are checked.
    again.tag_ids = {new_id<TagId>()};
    auto saved = catalog().save_work(again);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code(), "not_found");
    EXPECT_EQ(saved.error().message(), "work " + w.id.to_string() + " not found");
}

TEST_F(SaveWork, TimesAndRootsAsTheFileHoldsThem) {
    // Clock readings on both sides of the saves bound the stored times. The bounds are inclusive
    // because a save can fall into the same millisecond as a reading.
    const auto before = db::now_ms();
    const Tree t = series("Northern Lights", 1, 1);
    const auto after = db::now_ms();
    // One work from each level of the tree: series, season and episode.
    for (const auto* w : {&t.series, &t.seasons[0], &t.episodes[0][0]}) {
        const auto row = cli_one("SELECT created_at, updated_at, root_id, deleted_at FROM work WHERE id = " + q(w->id));
        const auto created = std::stoll(row.substr(0, row.find('|')));
        EXPECT_GE(created, before);
        EXPECT_LE(created, after);
        // All three share the series as their root, and the series is its own root. On a first
        // save the updated time equals the created time.
        EXPECT_EQ(row, std::to_string(created) + "|" + std::to_string(created) + "|" + t.series.id.to_string() + "|NULL");
        EXPECT_EQ(w->created_at, created);
    }

    // Keeps the second save out of the millisecond of the first, as updated_at must grow strictly.
    tick();
    Work changed = t.episodes[0][0];
    changed.created_at = 1; // ignored
    changed.updated_at = 2;
    changed.original_title = "Renamed";
    const auto resaved = save(changed);
    EXPECT_EQ(resaved.created_at, t.episodes[0][0].created_at);
    EXPECT_GT(resaved.updated_at, t.episodes[0][0].updated_at);
    // The times in the answer must be those in the row, with the 1 and 2 sent above found in
    // neither.
    EXPECT_EQ(cli_one("SELECT created_at, updated_at FROM work WHERE id = " + q(changed.id)),
              std::to_string(resaved.created_at) + "|" + std::to_string(resaved.updated_at));
}

TEST_F(SaveWork, AnswersTheCreditNameAsStoredNotTheOneSent) {
    Work first = make_work(WorkKind::Movie, "First");
    const PersonId person = new_id<PersonId>();
    // This save creates the person under the given id and name.
    first.credits = {{new_id(), person, "Jon Smith", CreditRole::Director, std::nullopt}};
    save(first);

    Work second = make_work(WorkKind::Movie, "Second");
    // The same person id arrives with another spelling. The stored name wins: the person row is
    // not renamed, and the answer shows Jon Smith instead of echoing the request.
    second.credits = {{new_id(), person, "John Smith", CreditRole::Director, std::nullopt}};
    const Work answered = save(second);
    ASSERT_EQ(answered.credits.size(), 1u);
    EXPECT_EQ(answered.credits[0].person_name, "Jon Smith");
    EXPECT_EQ(cli_one("SELECT name FROM person WHERE id = " + q(person)), "Jon Smith");
}

// ---- genres proposed by imports

ImportedWork record_from(std::string source) {
    // Apart from the source and its defaults, the content is fixed, so a test can build the record
    // a second time and compare it with what was stored.
    ImportedWork w;
    // Must come before the next line, which moves source away and would leave nothing dependable
    // to look up.
    auto defaults = catalog_core::source::defaults_for_source(source, ImportKind::Movie);
    w.source = std::move(source);
    w.id = "603";
    w.provider = std::move(defaults.provider);
    w.tracked = std::move(defaults.tracked);
    w.ids = {{"imdb", "tt0133093"}};
    w.original_title = "Night Street";
    // One genre carries an id of the source and the other just a name.
    w.genres = {{std::string("80"), "Film Noir"}, {std::nullopt, "Crime"}};
    w.credits = {{std::string("500"), "Ida Lupino", CreditRole::Director, std::nullopt}};
    w.releases = {{"1950-05-01", std::string("US"), ReleaseKind::Theatrical, std::nullopt}};
    return w;
}

// A genre link holds the genre id used on the work, the source's own id if there is one, the name,
// and whether a new genre may be created. A person link pairs a person id with the source's id.
PendingImport import_from(std::string source, std::vector<GenreLink> genres, std::vector<PersonLink> people = {}) {
    return {record_from(std::move(source)), std::move(genres), std::move(people)};
}

TEST_F(SaveWork, AProposedGenreOfALiveNameUsesTheExistingGenreWithoutSourceId) {
    const GenreId drama = genre("Drama");
    const GenreId proposed = new_id<GenreId>();
    Work w = make_work(WorkKind::Movie, "Proposal");
    w.genre_ids = {proposed};
    // The name matches Drama once trimmed and compared without regard to case. The work gets the
    // id of the existing genre in place of the proposed one, no genre is added, and the source id
    // 18 is not recorded.
    auto saved = catalog().save_work(w, {import_from("tmdb", {{proposed, "18", " dRAMA ", true}})});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->value.genre_ids, std::vector<GenreId>{drama});
    EXPECT_EQ(cli_int("SELECT count(*) FROM genre"), 1);
    EXPECT_EQ(cli_int("SELECT count(*) FROM genre_source_id"), 0);
}

// The import offers two genres and two people, but the work uses one of each. Only what the work
// uses may be stored.
TEST_F(SaveWork, ANewProposedGenreIsCreatedTrimmedWithItsSourceIdAndTheSnapshotKept) {
    const GenreId noir = new_id<GenreId>();
    const GenreId unused = new_id<GenreId>();
    const PersonId credited = new_id<PersonId>();
    Work w = make_work(WorkKind::Movie, "Night Street");
    w.genre_ids = {noir};
    w.credits = {{new_id(), credited, "Ida Lupino", CreditRole::Director, std::nullopt}};
    auto saved = catalog().save_work(
        w, {import_from("tmdb", {{noir, "80", "  Film Noir ", true}, {unused, "81", "Unused", true}},
                        {{credited, "500"}, {new_id<PersonId>(), "600"}})});
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->value.genre_ids, std::vector<GenreId>{noir});
    // One time serves the whole save: the new genre's created and updated times and the snapshot's
    // fetch time all equal the work's updated time.
    const auto t = std::to_string(saved->value.updated_at);
    EXPECT_EQ(cli("SELECT id, name, created_at, updated_at, deleted_at FROM genre"),
              std::vector<std::string>{noir.to_string() + "|Film Noir|" + t + "|" + t + "|NULL"});
    // The source id 80 hangs on the created genre; 81, from the unused link, leaves no row.
    EXPECT_EQ(cli("SELECT genre_id, source, value FROM genre_source_id"),
              std::vector<std::string>{noir.to_string() + "|tmdb|80"});
    // Person 500 is credited on the work and gets a source id. The person with 600 is not credited
    // and gets none.
    EXPECT_EQ(cli("SELECT person_id, source, value FROM person_source_id"),
              std::vector<std::string>{credited.to_string() + "|tmdb|500"});
    // The snapshot holds the whole record, and reads back as it.
    const ImportedWork record = record_from("tmdb");
    // The payload keeps everything the source delivered, including the genre Crime, which the work
    // itself does not carry.
    EXPECT_EQ(cli("SELECT work_id, provider, fetched_at, payload FROM import_snapshot"),
              std::vector<std::string>{w.id.to_string() + "|tmdb|" + t + "|" + record.write_json()});
    auto kept = db::import_repo::load_snapshot<ImportedWork>(db(), w.id, "tmdb");
    // The first test is for a successful read and the second for a snapshot being present, which
    // is why the record is reached through two dereferences.
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, record);
}

TEST_F(SaveWork, ASecondSaveKeepsOneSnapshotTheLaterAndARefusedSaveStoresNothingOfItsImports) {
    const GenreId noir = new_id<GenreId>();
    const PersonId credited = new_id<PersonId>();
    Work w = make_work(WorkKind::Movie, "Night Street");
    w.genre_ids = {noir};
    w.credits = {{new_id(), credited, "Ida Lupino", CreditRole::Director, std::nullopt}};
    ASSERT_TRUE(catalog().save_work(w, {import_from("tmdb", {{noir, "80", "Film Noir", true}}, {{credited, "500"}})}));
    // The genre exists since the first save, so this link no longer asks for a new one.
    PendingImport later = import_from("tmdb", {{noir, "80", "Film Noir", false}}, {{credited, "500"}});
    // Makes the second payload differ from the first, so the query can tell which of them was
    // kept.
    later.work.overview = "fetched again";
    auto second = catalog().save_work(w, {later});
    ASSERT_TRUE(second) << second.error().message();
    // A single row means that the later snapshot replaced the earlier one of the same provider,
    // with payload and fetch time both from the second save.
    EXPECT_EQ(cli("SELECT provider, fetched_at, payload FROM import_snapshot"),
              std::vector<std::string>{"tmdb|" + std::to_string(second->value.updated_at) + "|" + later.work.write_json()});

    // An unknown language refuses the save: no genre, link or snapshot of the new import remains.
    const std::vector<std::string> tables = {"genre", "genre_source_id", "person_source_id", "import_snapshot", "work"};
    // Filled in the order of tables, since the comparison at the end pairs the two by index.
    std::vector<std::int64_t> before;
    for (const auto& t : tables) before.push_back(cli_int("SELECT count(*) FROM " + t));
    Work refused = make_work(WorkKind::Movie, "Refused");
    const GenreId western = new_id<GenreId>();
    refused.genre_ids = {western};
    // The only bad reference in this save. The import is acceptable in itself, so whatever it
    // would add must be absent because of the refusal.
    refused.original_languages = {"zz-unknown"};
    refused.credits = {{new_id(), credited, "Ida Lupino", CreditRole::Cast, std::nullopt}};
    // Proposes a new genre and a further source id for a person already stored, so leftovers would
    // show in the counts of genre, genre_source_id, person_source_id or import_snapshot.
    auto failed = catalog().save_work(refused, {import_from("ext.wiki", {{western, "Q1", "Western", true}}, {{credited, "Q2"}})});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "validation");
    for (std::size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(cli_int("SELECT count(*) FROM " + tables[i]), before[i]) << tables[i];
}

// Proposed ids are mapped to real genres first and repeats are removed afterwards, so two
// different ids in the request can end as one on the work.
TEST_F(SaveWork, ProposedGenresAcrossImportsAreCreatedOnceAndNeverRepeatOnTheWork) {
    const GenreId drama = genre("Drama");
    const GenreId crime = genre("Crime");
    const GenreId a = new_id<GenreId>(), b = new_id<GenreId>(), c = new_id<GenreId>();
    // expected holds the genre ids on the saved work in order; created holds the new names sorted,
    // as the query returns them.
    struct Case {
        std::string name;
        std::vector<GenreId> genre_ids;
        std::vector<PendingImport> imports;
        std::vector<GenreId> expected;
        std::vector<std::string> created; // names of the new genres
    };
    // In the second case b maps to drama, so {b, crime, drama} becomes {drama, crime, drama}, and
    // dropping the repeat leaves {drama, crime}. In the last, a creates Space and b matches it
    // despite its case, so {a, c, b} becomes {a, c, a} and then {a, c}. The spelling of the first
    // link is the one stored.
    const std::vector<Case> cases = {
        {"the same new id from two imports", {a}, {import_from("tmdb", {{a, "1", "Western", true}}),
                                                  import_from("ext", {{a, "w", "Western", true}})},
         {a}, {"Western"}},
        // A mapped id can repeat an id further on in the list.
        {"a mapped id repeating a later one", {b, crime, drama}, {import_from("tmdb", {{b, "18", "drama", true}})},
         {drama, crime}, {}},
        // Two ids proposed for one name would both be inserted under the unique name index.
        {"one name under two ids", {a, b}, {import_from("tmdb", {{a, "37", "Western", true}}),
                                            import_from("ext", {{b, "w", " WESTERN", true}})},
         {a}, {"Western"}},
        {"one name under two ids in one import", {a, c, b}, {import_from("tmdb", {{a, "1", "Space", true},
                                                                                 {b, "2", "space", true},
                                                                                 {c, "3", "Opera", true}})},
         {a, c}, {"Opera", "Space"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Drama and Crime stay because a case refers to them. The other genres must go: a Western
        // left by the first case would be found by the third, which would then answer with that
        // genre's id instead of the new a. The rows that point at genres are deleted ahead of the
        // genres.
        ASSERT_TRUE(db().exec("DELETE FROM genre_source_id; DELETE FROM work_genre; DELETE FROM import_snapshot;"
                              "DELETE FROM genre WHERE name NOT IN ('Drama', 'Crime')"));
        Work w = make_work(WorkKind::Movie, "Case");
        w.genre_ids = k.genre_ids;
        auto saved = catalog().save_work(w, k.imports);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(saved->value.genre_ids, k.expected);
        EXPECT_EQ(cli("SELECT name FROM genre WHERE name NOT IN ('Drama', 'Crime') ORDER BY name"), k.created);
    }
}

// Neither the id nor the name of a deleted genre leads back to it: the save makes a new genre
// under a new id and leaves the deleted row as it is.
TEST_F(SaveWork, AProposedIdOfADeletedGenreGetsANewGenreInsteadOfTheTombstone) {
    const GenreId tombstone = genre("Old Style", true);
    Work w = make_work(WorkKind::Movie, "Revival");
    w.genre_ids = {tombstone};
    auto saved = catalog().save_work(w, {import_from("tmdb", {{tombstone, "99", "Old Style", true}})});
    ASSERT_TRUE(saved) << saved.error().message();
    ASSERT_EQ(saved->value.genre_ids.size(), 1u);
    const GenreId fresh = saved->value.genre_ids[0];
    // The proposed id is taken by the deleted row, so the answer must carry a different one.
    EXPECT_NE(fresh, tombstone);
    EXPECT_EQ(cli_one("SELECT name, deleted_at IS NULL FROM genre WHERE id = " + q(fresh)), "Old Style|1");
    EXPECT_EQ(cli_one("SELECT deleted_at IS NULL FROM genre WHERE id = " + q(tombstone)), "0");
    // The source id from the link goes to the new genre, not to the id that the import proposed.
    EXPECT_EQ(cli("SELECT genre_id, value FROM genre_source_id"), std::vector<std::string>{fresh.to_string() + "|99"});

    // The same deleted id proposed twice under two names: the first link wins, one genre is made.
    const GenreId twice = genre("Twice", true);
    Work other = make_work(WorkKind::Movie, "Twice proposed");
    other.genre_ids = {twice};
    // Neither link has a source id. Once the first has replaced the deleted id with a new genre,
    // the second finds the id already settled, and its name is not used.
    saved = catalog().save_work(other, {import_from("tmdb", {{twice, std::nullopt, "First name", true},
                                                             {twice, std::nullopt, "Second name", true}})});
    ASSERT_TRUE(saved) << saved.error().message();
    // Old Style remains from the first half of the test; Second name must not appear.
    EXPECT_EQ(cli("SELECT name FROM genre WHERE deleted_at IS NULL ORDER BY name"),
              (std::vector<std::string>{"First name", "Old Style"}));
}

TEST_F(SaveWork, ALinkNotAskedToBeNewIsCheckedLikeAnyGenre) {
    const GenreId proposed = new_id<GenreId>();
    Work w = make_work(WorkKind::Movie, "Not new");
    w.genre_ids = {proposed};
    // With the last value false, the link gives no permission to create a genre. The id is then
    // checked as sent and refused because no such genre is stored.
    auto saved = catalog().save_work(w, {import_from("tmdb", {{proposed, "5", "Whatever", false}})});
    ASSERT_FALSE(saved);
    EXPECT_EQ(path_codes(saved.error().issues()), (PathCodes{{"genreIds[0]", "unknown_reference"}}));
    EXPECT_EQ(cli_int("SELECT count(*) FROM genre"), 0);
}

// ---- the small readers

TEST_F(SaveWork, CountsLiveTopLevelWorksAndLiveEditions) {
    // An empty catalogue answers with two zeros and no error. The first number counts works, the
    // second editions.
    auto counts = catalog().counts();
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (std::pair<std::int32_t, std::int32_t>{0, 0}));

    const Work kept = movie("Kept");
    const Work dropped = movie("Dropped");
    // Adds one season and two episodes below the series, yet raises the count of works by just
    // one.
    series("Show", 1, 2);
    save(make_edition({kept.id}));
    const Edition gone = save(make_edition({kept.id}));
    ASSERT_TRUE(catalog().delete_edition(gone.id));
    ASSERT_TRUE(catalog().delete_work(dropped.id));
    counts = catalog().counts();
    ASSERT_TRUE(counts);
    // The works are Kept and Show, since Dropped is deleted. Of the two editions saved, one was
    // deleted, which leaves 1.
    EXPECT_EQ(*counts, (std::pair<std::int32_t, std::int32_t>{2, 1}));
}

TEST_F(SaveWork, PeopleAreSearchedWithoutTheBlanksAroundTheQuery) {
    Work w = make_work(WorkKind::Movie, "Pierrot");
    w.credits = {{new_id(), new_id<PersonId>(), "Anna Karina", CreditRole::Cast, std::nullopt}};
    save(w);
    // Leading blank and tab and a trailing non-breaking space, which a trim limited to ASCII
    // blanks would leave in place. The lower-case query also has to find the capitalised name.
    auto found = catalog().search_people(" \t anna\u00a0 ", 20);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].name, "Anna Karina");
}

} // namespace
