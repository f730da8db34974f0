// The catalogue's merge entry points on a library folder: a saved import equals its base, a later
// record gives only its own changes, series seasons, unreadable and failing snapshots, profiles.
#include <algorithm>

#include "catalog_core/db/import_snapshot_repo.hpp"
#include "merge_support.hpp"

using namespace merge_test;
using F = ImportField;

namespace {

// Runs whole rounds on a catalogue: a record is merged into a work, the result is saved, and the
// next merge reads what that save left behind. merge() feeds one record through source_merge, and
// save_with() stores the remote side with its imports, which become the base of the following
// merge. Between rounds the tests edit the work or the record, then compare the differences as
// JSON lines, so values and flags are checked together. Without the save in between there is no
// base that tells a user's edit from a change at the source.
class CatalogMerge : public catalog_test::CatalogTest {
protected:
    // The pairs decide which titles take part in a merge. A title without region passes with any
    // pair of its language, so a bare "de" gets in through de-DE.
    ImportOptions options{std::nullopt, "en-US", {{"fr", "CA"}, {"de", "DE"}}};

    // A failed merge is recorded as a test failure and answered with an empty result, so the
    // caller never dereferences an error. A test that expects a failure has to call source_merge
    // itself.
    MergeResult merge(const Work& d, ImportedWork r) {
        auto m = catalog().source_merge(d, FetchedWork{std::move(r), {}, {}, std::nullopt}, options);
        EXPECT_TRUE(m) << m.error().message();
        return m ? *m : MergeResult{};
    }
    // Stores the remote side, which carries the source's values even where m.local keeps the
    // user's. The imports must go along, or the next merge finds no base.
    Work save_with(const MergeResult& m) {
        auto saved = catalog().save_work(m.remote, m.imports);
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? saved->value : Work{};
    }

    // Untrimmed texts, lower-case countries, a title equal to the original title, a title
    // without region and a provider named twice: what a source may well deliver.
    static ImportedWork alien() {
        auto r = record(" Alien ", "tmdb", "348");
        r.ids = {{"imdb", "tt0078748"}, {"imdb", "tt9999999"}};
        r.original_language = "en";
        r.year = 1979;
        r.runtime_min = 117;
        r.overview = " In space no one can hear you scream. ";
        // " Alien" for de-DE equals the original title once both are trimmed, so it shows in the
        // record's text but does not count in the comparison.
        r.titles = {{"fr", "CA", "Alien, le 8e passager "}, {"de", "", "Alien – Das unheimliche Wesen"},
                    {"de", "DE", " Alien"}};
        r.genres = {{std::string("27"), "Horror"}, {std::string("878"), "Science Fiction"}};
        r.credits = {{std::string("p1"), "Sigourney Weaver ", CreditRole::Cast, std::string("Ripley")},
                     {std::string("p2"), "Ridley Scott", CreditRole::Director, std::string("")}};
        // Stored as "US" and "GB". Merging the same raw texts again must still show nothing,
        // because both sides are brought to one form before they are compared.
        r.countries = {" us", "gb"};
        r.studios = {"Brandywine Productions"};
        r.certification = Certification{"R", "US"};
        r.releases = {{"1979-05-25", std::string("US"), ReleaseKind::Theatrical, std::nullopt}};
        r.trailer_url = "https://example.org/alien";
        return r;
    }
};

TEST_F(CatalogMerge, SavedImportEqualsItsBaseAndALaterRecordShowsOnlyItsChanges) {
    const auto first = merge(draft("Alien"), alien());
    EXPECT_FALSE(first.has_base);
    EXPECT_FALSE(first.diffs.empty());
    Work saved = save_with(first);
    // The record's own tmdb 348 plus one imdb value; the second imdb entry is dropped, otherwise
    // there would be three.
    ASSERT_EQ(saved.external_ids.size(), 2u);

    const auto again = merge(saved, alien());
    EXPECT_TRUE(again.has_base);
    EXPECT_EQ(diff_lines(again), std::vector<std::string>{});
    // The genres must resolve to the rows the first save made, not to new ones of the same name.
    EXPECT_EQ(again.local.genre_ids, saved.genre_ids);

    // The user changes the runtime and the studios; the source then changes the runtime too and
    // most other fields, and keeps the studios. What the user left as imported takes the change.
    saved.runtime_min = 120;
    // The source still delivers the imported studios, so this edit stands alone: the local value
    // stays "Fox" and no studios line appears among the differences.
    saved.studios = {"Fox"};
    saved = save(saved);
    auto later = alien();
    // Three different values meet here: base 117, local 120, remote 116. That makes a conflict,
    // with bothChanged set and useRemote off.
    later.runtime_min = 116;
    later.overview = "A new overview.";
    later.genres.push_back({std::string("53"), "Thriller"});
    later.original_title = "Alien (1979)";
    later.titles[0].title = "Alien : le huitième passager";
    later.countries.push_back("fr");
    later.credits.push_back({std::string("p3"), "John Hurt", CreditRole::Cast, std::string("Kane")});
    const auto m = merge(saved, later);
    // The lines come in a fixed field order, not in the order of the edits above. Local texts are
    // read from the stored work and are trimmed, while remote texts show what the record
    // delivered, hence " us" and the double space before the de-DE title.
    const std::vector<std::string> expected = {
        R"j({"field":"originalTitle","local":"Alien","remote":"Alien (1979)","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})j",
        R"j({"field":"runtimeMin","local":"120","remote":"116","conflict":true,"bothChanged":true,"useRemote":false,"sources":["tmdb"]})j",
        R"j({"field":"overview","local":"In space no one can hear you scream.","remote":"A new overview.","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})j",
        R"j({"field":"titles","local":"de: Alien – Das unheimliche Wesen, fr-CA: Alien, le 8e passager","remote":"de: Alien – Das unheimliche Wesen, de-DE:  Alien, fr-CA: Alien : le huitième passager","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})j",
        R"j({"field":"genreIds","local":"Horror, Science Fiction","remote":"Horror, Science Fiction, Thriller","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})j",
        R"j({"field":"countries","local":"US, GB","remote":" us, gb, fr","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})j",
        R"j({"field":"credits","local":"Sigourney Weaver (Ripley), Ridley Scott","remote":"Sigourney Weaver (Ripley), Ridley Scott, John Hurt (Kane)","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})j",
    };
    EXPECT_EQ(diff_lines(m), expected);
    // In a conflict the local side keeps the user's 120 and the remote side carries 116, so either
    // can be chosen afterwards.
    EXPECT_EQ(m.local.runtime_min, 120);
    EXPECT_EQ(m.remote.runtime_min, 116);
    EXPECT_EQ(m.local.studios, std::vector<std::string>{"Fox"});
    ASSERT_EQ(m.imports.size(), 1u);
    EXPECT_EQ(m.imports[0].genres.size(), 3u);
    // Thriller has no row in the catalogue yet; Horror was created by the first save and is found
    // again.
    EXPECT_TRUE(m.imports[0].genres[2].is_new);
    EXPECT_FALSE(m.imports[0].genres[0].is_new);
    EXPECT_EQ(m.imports[0].people.size(), 3u);
    // The credit must lead back to the person linked by the first save, or each refresh would add
    // a second Sigourney Weaver.
    EXPECT_EQ(m.imports[0].people[0].id, saved.credits[0].person_id);
}

// A film saved from a first fetch, then refreshed with a later record that adds a German title,
// the user having changed nothing: whatever the title languages, titles are never a conflict and
// no title is stored twice. Titles outside the languages stay out of the work and of the
// comparison alike.
TEST_F(CatalogMerge, RefreshWithoutLocalEditsKeepsTitlesOnceInEveryLanguageSetting) {
    auto first = record("Le Gardien du phare", "fixture-source", "fx-a");
    first.original_language = "fr";
    first.overview = "A retired sailor.";
    // The fr-FR title repeats the original title. It is stored all the same when fr-FR is among
    // the languages, as the expected lists below show.
    first.titles = {{"fr", "FR", "Le Gardien du phare"}, {"en", "US", "The Lighthouse Keeper"},
                    {"en", "GB", "The Keeper of the Light"}};
    auto later = first;
    later.overview = "An old sailor.";
    later.titles.push_back({"de", "DE", "Der Leuchtturmwärter"});

    struct Case {
        const char* name;
        source_merge::TitleLanguages languages;
        bool titles_differ; // whether the later record shows a titles difference
        std::vector<std::string> saved; // "code: title" of the saved titles, in order
    };
    // With the defaults the new de-DE title and the en-GB one fall outside the pairs, so the later
    // record shows no titles difference. Adding en-GB and de-DE lets both in, and it-IT matches
    // none, which leaves the work without titles.
    const std::vector<Case> cases = {
        {"the defaults", {{"en", "US"}, {"fr", "FR"}}, false,
         {"fr-FR: Le Gardien du phare", "en-US: The Lighthouse Keeper"}},
        {"every title's language", {{"en", "US"}, {"en", "GB"}, {"fr", "FR"}, {"de", "DE"}}, true,
         {"fr-FR: Le Gardien du phare", "en-US: The Lighthouse Keeper", "en-GB: The Keeper of the Light",
          "de-DE: Der Leuchtturmwärter"}},
        {"none of them", {{"it", "IT"}}, false, {}},
    };
    auto titles_of = [](const Work& w) {
        std::vector<std::string> out;
        for (const auto& t : w.titles) out.push_back(t.language_code.value_or("") + "-" + t.region.value_or("") + ": " + t.title);
        return out;
    };
    for (const auto& c : cases) {
        options.title_languages = c.languages;
        const Work saved = save_with(merge(draft("Le Gardien du phare"), first));
        EXPECT_EQ(diff_lines(merge(saved, first)), std::vector<std::string>{}) << c.name;

        const auto m = merge(saved, later);
        for (const auto& d : m.diffs) EXPECT_FALSE(d.conflict) << c.name << ": " << d.write_json();
        const bool titles_differ =
            std::any_of(m.diffs.begin(), m.diffs.end(), [](const MergeDiff& d) { return d.field == F::Titles; });
        EXPECT_EQ(titles_differ, c.titles_differ) << c.name;
        // With no local edits the local side has already taken the source's titles, so both sides
        // must list the same ones in the same order.
        EXPECT_EQ(titles_of(m.local), titles_of(m.remote)) << c.name;

        const Work refreshed = save_with(m);
        // Read back from the catalogue, so that the check covers the stored rows and not just the
        // value returned by the save.
        auto stored = catalog().work(refreshed.id);
        ASSERT_TRUE(stored) << stored.error().message();
        EXPECT_EQ(titles_of(*stored), c.saved) << c.name;
        EXPECT_EQ(diff_lines(merge(*stored, later)), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(CatalogMerge, SeriesSeasonsFromAFetchAndALaterOne) {
    auto s = record("Lost", "tmdb", "4607");
    s.kind = ImportKind::Series;
    s.seasons = {{1, "Season 1", std::string("2004-09-22"), std::nullopt,
                  {{1, "Pilot (1)", std::nullopt, std::string("2004-09-22"), 42},
                   {2, "Pilot (2)", std::nullopt, std::string("2004-09-29"), 41}}}};
    Work d = draft("Lost");
    // draft() builds a movie, so the kind has to be changed to match the series record.
    d.kind = WorkKind::Series;
    const auto first = merge(d, s);
    ASSERT_EQ(first.seasons.size(), 1u);
    const auto seasons = std::find_if(first.diffs.begin(), first.diffs.end(),
                                      [](const MergeDiff& x) { return x.field == F::Seasons; });
    ASSERT_NE(seasons, first.diffs.end());
    EXPECT_EQ(seasons->local, "0|0");
    EXPECT_EQ(seasons->remote, "1|2|3|0|0");
    const Work series = save_with(first);
    // The children need the id of the saved series, so the work is saved first and its seasons and
    // episodes in a second call.
    auto children = catalog().save_series_children(series.id, first.seasons);
    ASSERT_TRUE(children) << children.error().message();

    EXPECT_EQ(diff_lines(merge(series, s)), std::vector<std::string>{});

    // The user renames the pilot; the source renames it too, adds an episode and a season, and
    // gives the second episode a new air date.
    auto stored = catalog().work_children(series.id);
    ASSERT_TRUE(stored);
    for (auto& w : *stored)
        if (w.original_title == "Pilot (1)") {
            w.original_title = "Pilot, part one";
            // Saved without imports, as a user's edit, so the base still holds "Pilot (1)".
            ASSERT_TRUE(catalog().save_work(w));
        }
    auto later = s;
    later.seasons[0].episodes[0].title = "Pilot: Part 1";
    later.seasons[0].episodes[1].air_date = "2004-09-30";
    later.seasons[0].episodes.push_back({3, "Tabula Rasa", std::nullopt, std::string("2004-10-06"), 43});
    later.seasons.push_back({2, "Season 2", std::string("2005-09-21"), std::nullopt,
                             {{1, "Man of Science, Man of Faith", std::nullopt, std::nullopt, 44}}});
    // series was read before the rename and knows nothing of it; the merge has to load the stored
    // children to see the user's title.
    const auto m = merge(series, later);
    const std::vector<std::string> expected = {
        R"({"field":"seasons","local":"1|2","remote":"2|4|3|1|1","conflict":false,"bothChanged":false,"useRemote":true,"sources":["tmdb"]})"};
    EXPECT_EQ(diff_lines(m), expected);
    ASSERT_EQ(m.seasons.size(), 2u);
    // Episodes merge value by value: the title changed on both sides stays the user's, while the
    // air date changed only at the source is taken over.
    EXPECT_EQ(m.seasons[0].episodes[0].original_title, "Pilot, part one");
    EXPECT_EQ(m.seasons[0].episodes[1].air_date, std::optional<std::string>("2004-09-30"));
    EXPECT_EQ(m.seasons[1].season.number, 2);
}

TEST_F(CatalogMerge, SnapshotThatNoLongerReadsIsNoBase) {
    const Work w = movie("Alien");
    // The text lacks its closing brace and so is not valid JSON. It is stored under "tmdb", the
    // source of alien(), because under another source the missing base would prove nothing.
    ASSERT_TRUE(db::import_repo::save_payload(db(), w.id, "tmdb", "{\"originalTitle\": 5", 1));
    const auto m = merge(w, alien());
    EXPECT_FALSE(m.has_base);
    EXPECT_FALSE(m.diffs.empty());
}

TEST_F(CatalogMerge, DatabaseFailureWhileLoadingIsReturnedUnchanged) {
    const Work w = movie("Alien");
    auto drop = db().prepare_uncached("DROP TABLE import_snapshot");
    ASSERT_TRUE(drop);
    ASSERT_TRUE(drop->execute({}));
    // Called directly, since merge() would count the expected error as a test failure. Unlike a
    // snapshot that cannot be parsed, a failing query must not pass for a missing base.
    auto m = catalog().source_merge(w, FetchedWork{alien(), {}, {}, std::nullopt}, options);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().code(), "db");
    EXPECT_NE(m.error().message().find("import_snapshot"), std::string::npos) << m.error().message();
}

TEST_F(CatalogMerge, ProfileBasesFollowTheirSources) {
    const Work w = movie("Alien");
    auto b = record("Alien", "ext.b", "2");
    b.year = 1979;
    auto b_base = b;
    b_base.year = 1980;
    ASSERT_TRUE(db::import_repo::save_snapshot(db(), w.id, b_base, 1));
    // A copy with the same id, so the snapshot stored for w still applies. Its year 1980 equals
    // the base of ext.b and therefore counts as unedited, which lets the record's 1979 in.
    Work d = w;
    d.year = 1980;
    std::vector<FetchedWork> fetched;
    fetched.push_back({record("Alien", "ext.a", "1"), {{"ext.a", "p", "https://p", std::nullopt, 1, 1}}, {}, std::nullopt});
    fetched.push_back({b, {}, {}, std::nullopt});
    auto m = catalog().profile_merge(d, std::move(fetched), {}, options);
    ASSERT_TRUE(m) << m.error().message();
    // ext.a has no snapshot, and one source without a base is enough to make the whole result
    // report none.
    EXPECT_FALSE(m->has_base);
    EXPECT_EQ(m->local.year, 1979); // the second source against its own base
    EXPECT_EQ(m->images.posters.size(), 1u);

    // An empty list of fetched records is an error, not an empty merge result.
    auto none = catalog().profile_merge(d, {}, {}, options);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), "source.failed");
    EXPECT_EQ(none.error().message(), "nothing to merge");
}

} // namespace
