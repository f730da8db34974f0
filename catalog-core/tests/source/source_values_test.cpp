// Source values going into a work: links, one field at a time, filling from later sources, seasons.
#include <algorithm>

#include "merge_support.hpp"

using namespace merge_test;
using namespace catalog_core::source_merge;
using F = ImportField;

namespace {

class SourceValues : public MemoryCatalog {
protected:
    // Uses new Lookups on each call, so nothing looked up for one record carries over to the next.
    // A failure is reported without stopping the test, and the caller then goes on with empty
    // links.
    SourceLinks links_of(const ImportedWork& r) {
        Lookups lookups(db());
        auto links = source_links(r, lookups);
        EXPECT_TRUE(links) << links.error().message();
        return links ? *links : SourceLinks{};
    }
    // Resolves the links of the record first, since apply_field takes them as input, then changes
    // w in place. A null base stands for a work with no earlier fetch. The ASSERT leaves only this
    // helper, so after a failure the calling test still runs on.
    void apply(F field, Work& w, const ImportedWork& r, const ImportedWork* base = nullptr,
               const TitleLanguages& languages = {}) {
        Lookups lookups(db());
        const auto links = links_of(r);
        auto done = apply_field(field, w, r, base, languages, links, lookups);
        ASSERT_TRUE(done) << done.error().message();
    }
};

// credit_people runs parallel to the credits, one entry for each, while people_links holds a pair
// of person and source id once only. The eight credits cover a repeated id, a repeated name
// without id, a name the catalogue knows and a name it does not.
TEST_F(SourceValues, CreditsMapToPeopleOncePerSourceIdOrName) {
    const auto known = add_person(db(), "Jane Doe");
    auto r = record("");
    using C = ImportedCredit;
    r.credits = {C{std::string("7"), "Al", CreditRole::Cast, std::nullopt},
                 C{std::string("7"), "Al B.", CreditRole::Director, std::nullopt},
                 C{std::nullopt, "Bo", CreditRole::Cast, std::nullopt},
                 C{std::nullopt, "Bo", CreditRole::Writer, std::nullopt},
                 C{std::string("1"), "Jane Doe", CreditRole::Cast, std::nullopt},
                 C{std::string("2"), "Jane Doe", CreditRole::Cast, std::nullopt},
                 C{std::string("3"), "Kim", CreditRole::Cast, std::nullopt},
                 C{std::string("4"), "Kim", CreditRole::Cast, std::nullopt}};
    const auto links = links_of(r);
    const auto& p = links.credit_people;
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], p[1]); // the same source id: the first credit's name
    EXPECT_EQ(p[1].name, "Al");
    EXPECT_EQ(p[2], p[3]); // the same name without source ids
    EXPECT_EQ(p[4].id, known); // both ids unknown, one catalogue person of that name
    EXPECT_EQ(p[5].id, known);
    EXPECT_NE(p[6].id, p[7].id); // no such person: one new person each
    EXPECT_EQ(p[6].id.uuid().version(), 7);
    // Eight credits give five links. Id 7 occurs twice but is linked once, the two credits of Bo
    // have no source id to link, and ids 1 and 2 both lead to the one known Jane Doe. The links
    // keep the order in which the credits came.
    const std::vector<PersonLink> expected = {{p[0].id, "7"}, {known, "1"}, {known, "2"}, {p[6].id, "3"},
                                              {p[7].id, "4"}};
    EXPECT_EQ(links.people_links, expected);
}

// Three source genres end as two links. "Drame" finds Drama through id 18, "drama" finds the same
// genre by its name and is dropped as a repeat, and "Noir" with id 99 matches nothing, so it
// becomes a new genre.
TEST_F(SourceValues, GenresLinkOncePerCatalogueGenre) {
    const auto drama = add_genre(db(), "Drama", std::pair{"tmdb", "18"});
    auto r = record("");
    r.genres = {{std::string("18"), "Drame"}, {std::nullopt, "drama"}, {std::string("99"), "Noir"}};
    const auto links = links_of(r);
    ASSERT_EQ(links.genres.size(), 2u);
    // The link carries the catalogue's name, Drama, and not the source's "Drame"; the source id is
    // the one from the first genre that led here.
    EXPECT_EQ(links.genres[0], (GenreLink{drama, std::string("18"), "Drama", false}));
    EXPECT_TRUE(links.genres[1].is_new);
    EXPECT_EQ(links.genres[1].name, "Noir");
    EXPECT_EQ(links.genres[1].source_id, std::optional<std::string>("99"));
    EXPECT_EQ(links.genres[1].id.uuid().version(), 7);
}

TEST_F(SourceValues, ReleasesReplaceThoseOfTheLastFetchInPlace) {
    // Stored releases are built without a kind, so the Theatrical check further down can hold only
    // for a release that came from the source.
    auto rel = [](std::string date, std::optional<std::string> country, std::optional<std::string> note = {}) {
        return Release{new_id(), std::move(date), std::move(country), std::nullopt, std::move(note)};
    };
    auto irel = [](std::string date, std::optional<std::string> country, std::optional<std::string> note = {}) {
        return ImportedRelease{std::move(date), std::move(country), ReleaseKind::Theatrical, std::move(note)};
    };
    // The three stored releases are shared by all rows. Only b is also in the base, which marks it
    // as brought in by the last fetch; a and c count as the user's own.
    const Release a = rel("1979", std::nullopt), b = rel("1980", std::string("US")), c = rel("1981", std::string("FR"));
    auto base = record("");
    base.releases = {irel("1980", std::string("US"))};
    struct Case {
        const char* name;
        bool with_base;
        std::vector<ImportedRelease> source;
        std::vector<std::string> expected; // date|country|note, "*" for a new record
    };
    // In the first row b is taken out because the base has it, and both source releases go into
    // its slot between 1979 and 1981. In the second row b goes as well, but the source's two
    // releases equal c and a in date and country, so nothing is added and the note "n" is not
    // copied. Without a base nothing is taken out: 1980 US is already there and is skipped, and
    // 1990 goes to the front.
    const std::vector<Case> cases = {
        {"in place of the last fetch", true, {irel("1980", std::string("US"), std::string("B'")), irel("1982", std::nullopt)},
         {"1979||", "*1980|US|B'", "*1982||", "1981|FR|"}},
        {"the user's equal release wins", true, {irel("1981", std::string("FR"), std::string("n")), irel("1979", std::nullopt)},
         {"1979||", "1981|FR|"}},
        {"no base: new ones first", false, {irel("1980", std::string("US"), std::string("n")), irel("1990", std::nullopt)},
         {"*1990||", "1979||", "1980|US|", "1981|FR|"}},
    };
    for (const auto& cs : cases) {
        Work w = draft("");
        w.releases = {a, b, c};
        auto r = record("");
        r.releases = cs.source;
        apply(F::Releases, w, r, cs.with_base ? &base : nullptr);
        std::vector<std::string> got;
        for (const auto& x : w.releases) {
            // Identity is judged by id and not by content: the 1980 US release of the first row
            // has the date and country of b, yet it is a new record and gets the star.
            const bool fresh = x.id != a.id && x.id != b.id && x.id != c.id;
            got.push_back((fresh ? "*" : "") + x.date + "|" + x.country.value_or("") + "|" + x.note.value_or(""));
            if (fresh) EXPECT_EQ(x.kind, ReleaseKind::Theatrical) << cs.name;
        }
        EXPECT_EQ(got, cs.expected) << cs.name;
    }
}

// The first language of the work is the primary one. It is dropped whatever the source says, a
// known source language takes its place, and the others stay in order without repeats. With de as
// the source, fr, en, de loses fr, gets de in front and loses the later de, which leaves de, en.
TEST_F(SourceValues, KnownLanguageReplacesThePrimaryOne) {
    struct Case {
        std::optional<std::string> source;
        std::vector<std::string> work;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {std::string("en"), {"fr", "en"}, {"en"}},
        {std::nullopt, {"fr", "en"}, {"en"}},
        {std::string("xx"), {"fr", "en"}, {"en"}}, // unknown code: none
        {std::string("de"), {"fr", "en", "de"}, {"de", "en"}},
        {std::string("it"), {}, {"it"}},
    };
    for (const auto& c : cases) {
        Work w = draft("");
        w.original_languages = c.work;
        auto r = record("");
        r.original_language = c.source;
        apply(F::OriginalLanguages, w, r);
        EXPECT_EQ(w.original_languages, c.expected) << c.source.value_or("none");
    }
}

// Replacing titles removes the managed records together with their ids, so a choice that holds
// such an id has to be moved to another title of the same language and region, or dropped.
// Otherwise it would point at a title that no longer exists.
TEST_F(SourceValues, TitleChoicesFollowLanguageAndRegion) {
    const TitleLanguages languages = {{"fr", "CA"}, {"de", ""}};
    struct Case {
        const char* name;
        std::vector<ImportedTitle> source;
        bool keep_other_kind;
        // The chosen title after the write: "-" none, else the text of the title it designates.
        std::string main;
        std::optional<std::vector<std::string>> secondary;
    };
    // Each row starts with "Ancien" as main title and as first secondary title, followed by the
    // original title. In the second row "Autre" is of another kind and survives, so it stands
    // ahead of the incoming "Nouveau" and is picked. In the third row en-US is not a title
    // language, so nothing takes over fr-CA: the main title is unset and only the original remains
    // in the secondary list.
    const std::vector<Case> cases = {
        {"to the source's title of that place", {{"fr", "CA", "Nouveau"}}, false, "Nouveau",
         std::vector<std::string>{"Nouveau", "Alien"}},
        {"a title that stayed comes first", {{"fr", "CA", "Nouveau"}}, true, "Autre",
         std::vector<std::string>{"Autre", "Alien"}},
        {"gone when the source no longer has it", {{"en", "US", "New"}}, false, "-", std::vector<std::string>{"Alien"}},
    };
    for (const auto& c : cases) {
        Work w = draft("Alien");
        const auto managed = title("Ancien", "fr", "CA");
        const auto german = title("Deutsch", "de", std::nullopt); // saved with an empty region
        w.titles = {managed, german};
        if (c.keep_other_kind) w.titles.push_back(title("Autre", "fr", "CA", TitleKind::Alternative));
        w.main_title = TitleChoice::title(managed.id);
        w.secondary_titles = std::vector<TitleChoice>{TitleChoice::title(managed.id), TitleChoice::original()};
        auto r = record("Alien");
        r.titles = c.source;
        apply(F::Titles, w, r, nullptr, languages);
        // Resolves a choice against the titles as they are after the write. A choice whose id is
        // no longer there yields "?", which no row expects, so a dangling choice fails the
        // comparison.
        auto text_of = [&](const TitleChoice& t) -> std::string {
            if (t.is_original()) return w.original_title;
            for (const auto& x : w.titles)
                if (x.id == t.id) return x.title;
            return "?";
        };
        EXPECT_EQ(w.main_title ? text_of(*w.main_title) : "-", c.main) << c.name;
        std::vector<std::string> secondary;
        // The list may be followed without a test because the original title is in it in every
        // row, so it never runs empty.
        for (const auto& t : *w.secondary_titles) secondary.push_back(text_of(t));
        EXPECT_EQ(secondary, *c.secondary) << c.name;
        EXPECT_TRUE(std::none_of(w.titles.begin(), w.titles.end(), [&](const WorkTitle& t) { return t.id == managed.id; }));
    }

    // A source title with an empty region takes the place of a saved title without one.
    Work w = draft("Alien");
    const auto german = title("Deutsch", "de", std::nullopt);
    w.titles = {german};
    w.main_title = TitleChoice::title(german.id);
    w.secondary_titles = std::vector<TitleChoice>{TitleChoice::title(german.id)};
    auto r = record("Alien");
    r.titles = {{"de", "", "Neu"}};
    apply(F::Titles, w, r, nullptr, languages);
    ASSERT_EQ(w.titles.size(), 1u);
    // The region is kept as the source gave it, an empty string and not none, even though the two
    // count as the same place when titles are matched.
    EXPECT_EQ(w.titles[0].region, std::optional<std::string>(""));
    EXPECT_EQ(w.main_title, TitleChoice::title(w.titles[0].id));
    EXPECT_EQ(w.secondary_titles, std::vector<TitleChoice>{TitleChoice::title(w.titles[0].id)});

    // All entries gone: none; an empty list stays empty.
    for (bool empty : {false, true}) {
        Work x = draft("Alien");
        const auto managed = title("Ancien", "fr", "CA");
        x.titles = {managed};
        x.secondary_titles = empty ? std::vector<TitleChoice>{} : std::vector<TitleChoice>{TitleChoice::title(managed.id)};
        apply(F::Titles, x, record("Alien"), nullptr, languages);
        EXPECT_EQ(x.secondary_titles.has_value(), empty);
    }
}

// Only the titles of the title languages come in, and only the managed ones go out, an empty
// region counting as none before the save as after it: a place is never held twice.
TEST_F(SourceValues, TitlesOfTheTitleLanguagesReplaceTheManagedOnes) {
    const TitleLanguages languages = {{"en", "US"}, {"fr", "FR"}};
    struct Case {
        const char* name;
        std::vector<WorkTitle> work;
        std::vector<ImportedTitle> source;
        std::vector<std::string> expected; // "kind code: title"
    };
    // A title is managed if it is a localized one in a title language. That is why "Mine" in en-GB
    // and the alternative "Alt" in en-US both survive, with the incoming title placed after them.
    // The last row shows that a managed title goes even when the source offers nothing to replace
    // it.
    const std::vector<Case> cases = {
        {"a source title outside the languages stays out", {},
         {{"en", "GB", "Keeper"}, {"en", "US", "Lighthouse"}}, {"localized en-US: Lighthouse"}},
        {"an unsaved empty region is taken out like a saved one", {title("Old", "en", std::string(""))},
         {{"en", "US", "New"}}, {"localized en-US: New"}},
        {"the user's title outside the languages stays", {title("Mine", "en", "GB")},
         {{"en", "GB", "Keeper"}, {"en", "US", "Lighthouse"}},
         {"localized en-GB: Mine", "localized en-US: Lighthouse"}},
        {"a title of another kind stays", {title("Alt", "en", "US", TitleKind::Alternative)},
         {{"en", "US", "Lighthouse"}}, {"alternative en-US: Alt", "localized en-US: Lighthouse"}},
        {"no source title of the languages: the managed ones go", {title("Old", "fr", "FR")}, {{"de", "DE", "Neu"}}, {}},
    };
    for (const auto& c : cases) {
        Work w = draft("Le Gardien du phare");
        w.titles = c.work;
        auto r = record("Le Gardien du phare");
        r.titles = c.source;
        apply(F::Titles, w, r, nullptr, languages);
        std::vector<std::string> got;
        // A missing region and an empty one both print as nothing after the dash, so these rows do
        // not tell them apart.
        for (const auto& t : w.titles)
            got.push_back(std::string(enum_text(t.kind)) + " " + t.language_code.value_or("") + "-" +
                          t.region.value_or("") + ": " + t.title);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// An entry is replaced whole, so the label on the old imdb id is lost with it. Of the two imdb ids
// the first, tt76, is used, as a provider gets one id. Entries that are not replaced, here
// wikidata, come first.
TEST_F(SourceValues, ExternalIdsOfTheRecordsProvidersAreReplaced) {
    Work w = draft("");
    w.external_ids = {{"imdb", "tt1", std::string("l")}, {"tmdb", "5", std::nullopt}, {"wikidata", "Q1", std::nullopt}};
    auto r = record("");
    r.tracked = {"imdb"};
    r.ids = {{"imdb", "tt76"}, {"imdb", "tt99"}, {"tmdb", "12"}};
    apply(F::ExternalIds, w, r);
    // The tmdb value 11 is not in the list given above; it comes with the record that record()
    // builds, and it wins over the listed 12.
    const std::vector<ExternalId> expected = {
        {"wikidata", "Q1", std::nullopt}, {"tmdb", "11", std::nullopt}, {"imdb", "tt76", std::nullopt}};
    EXPECT_EQ(w.external_ids, expected);
}

// Applying a field the source has no value for clears it in the work instead of keeping the old
// value, as year, certification and overview show.
TEST_F(SourceValues, PlainFieldsAndCredits) {
    Work w = draft("Old");
    w.year = 1900;
    w.certification = "X";
    w.certification_country = "GB";
    w.overview = "o";
    auto r = record("New");
    r.credits = {{std::string("1"), "Al", CreditRole::Director, std::string("")}};
    r.countries = {"US"};
    for (auto f : {F::OriginalTitle, F::Year, F::Certification, F::Overview, F::Countries, F::Credits})
        apply(f, w, r);
    EXPECT_EQ(w.original_title, "New");
    EXPECT_EQ(w.year, std::nullopt);
    EXPECT_EQ(w.certification, std::nullopt);
    // The country has no field of its own in the loop above; it is cleared along with the
    // certification, since it means nothing without one.
    EXPECT_EQ(w.certification_country, std::nullopt);
    EXPECT_EQ(w.overview, std::nullopt);
    EXPECT_EQ(w.countries, std::vector<std::string>{"US"});
    ASSERT_EQ(w.credits.size(), 1u);
    EXPECT_EQ(w.credits[0].person_name, "Al");
    EXPECT_EQ(w.credits[0].role, CreditRole::Director);
    EXPECT_EQ(w.credits[0].id.version(), 7);
}

// Filling only adds: a title comes in if its place is a title language and is not yet held by the
// work or by an earlier source. The same call serves the local and the remote work, which are
// judged separately.
TEST_F(SourceValues, LaterSourcesFillTitlesAndIds) {
    const TitleLanguages languages = {{"fr", "CA"}, {"de", "DE"}};
    auto earlier = record("", "ext.a");
    earlier.titles = {{"de", "DE", "Früher"}};
    auto r = record("", "ext.b");
    r.titles = {{"fr", "CA", "Titre"}, {"de", "DE", "Später"}, {"fr", "", "Ohne"}, {"en", "US", "No"}};
    Work local = draft(""), remote = draft("");
    local.titles = {title("Alt", "fr", "CA", TitleKind::Alternative)};
    remote.titles = {title("Déjà", "fr", std::nullopt)};
    // Only "Titre" gets in, and only locally, since the alternative title in fr-CA does not hold
    // the place of a localized one. "Später" is held off by the earlier source's German title,
    // which itself is not copied. "Ohne" and "No" are not in the title languages. The result is
    // true although the remote work gained nothing.
    auto added = fill_titles(local, remote, {&earlier}, r, languages);
    ASSERT_TRUE(added);
    EXPECT_TRUE(*added);
    ASSERT_EQ(local.titles.size(), 2u);
    EXPECT_EQ(local.titles[1].title, "Titre");
    EXPECT_EQ(remote.titles.size(), 1u); // its French title has no region: any region is its own

    Work l2 = draft(""), r2 = draft("");
    auto blank = record("");
    blank.titles = {{"fr", "CA", "  "}};
    // A title made of spaces counts as no title, so the free fr-CA place stays free.
    EXPECT_FALSE(*fill_titles(l2, r2, {}, blank, languages));
    // Without title languages nothing can come in, even though the record has four titles.
    EXPECT_FALSE(*fill_titles(l2, r2, {}, r, {}));

    Work l3 = draft(""), r3 = draft("");
    r3.external_ids = {{"imdb", "tt0", std::nullopt}};
    l3.external_ids = {{"tmdb", "5", std::nullopt}};
    auto ids = record("", "ext.b");
    ids.provider = "tmdb";
    ids.ids = {{"imdb", "tt7"}, {"imdb", "tt8"}};
    // The local work has no imdb id and takes the first of the two, tt7; the remote one keeps its
    // tt0. An id already present is never overwritten here.
    EXPECT_TRUE(fill_external_ids(l3, r3, ids));
    EXPECT_EQ(l3.external_ids, (std::vector<ExternalId>{{"tmdb", "5", std::nullopt}, {"imdb", "tt7", std::nullopt}}));
    EXPECT_EQ(r3.external_ids, (std::vector<ExternalId>{{"imdb", "tt0", std::nullopt}})); // tmdb: the local work has one
    // A second run finds every provider already held, so it reports no change. The return value
    // says whether anything was added, not whether the call worked.
    EXPECT_FALSE(fill_external_ids(l3, r3, ids));
}

TEST(AirDateYear, FirstFourBytes) {
    // Exactly four bytes are read, and they must all belong to one number, with a sign allowed.
    // "+123x" gives 123 because the x is the fifth byte, while "-12x" gives none because there it
    // is the fourth. The euro sign takes three bytes, so the cut falls inside it and the text is
    // refused.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int32_t>>> cases = {
        {std::string("1999-03-31"), 1999}, {std::string("2001"), 2001}, {std::string("+123x"), 123},
        {std::string("-123"), -123},        {std::string("-12x"), std::nullopt}, {std::string("199"), std::nullopt},
        {std::string("20\xE2\x82\xAC"), std::nullopt}, {std::string("ab12"), std::nullopt},
        {std::string("1 99"), std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [date, year] : cases) EXPECT_EQ(air_date_year(date), year) << date.value_or("none");
}

// The number is the season's or the episode's own, and the parent id is what ties an episode to
// its season and a season to its series.
Work child(WorkKind kind, std::string title, std::optional<std::int32_t> number, std::optional<WorkId> parent) {
    Work w = draft(std::move(title));
    w.kind = kind;
    w.number = number;
    w.parent_id = parent;
    return w;
}

// The input order matters: a season opens its group when it is reached, and an episode can only
// join a group that is already open. Two seasons with the same number still get a group each,
// because episodes are matched by parent id and not by number.
TEST(SeasonGroups, EpisodesJoinTheFirstOpenedSeasonOfTheirParent) {
    const auto series = new_id<WorkId>();
    const auto s1 = child(WorkKind::Season, "S1", 1, series);
    const auto twin = child(WorkKind::Season, "S1 again", 1, series);
    const auto orphan = child(WorkKind::Episode, "early", 1, s1.id); // before its season: ignored
    const auto e1 = child(WorkKind::Episode, "E1", 1, s1.id);
    const auto stray = child(WorkKind::Episode, "stray", 1, new_id<WorkId>());
    const auto groups = season_groups({orphan, s1, twin, e1, stray});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].episodes, std::vector<Work>{e1});
    EXPECT_TRUE(groups[1].episodes.empty());
}

// One stored episode against one source episode, for each rule.
TEST(MergeSeasons, RulesPerEpisodeField) {
    // Take expects the source's value and one update, Conflict expects one conflict and the stored
    // value kept, Nothing expects neither count to move.
    enum Out { Nothing, Take, Conflict };
    struct Case {
        const char* name;
        F field; // originalTitle: text rule, overview: optional-text rule, runtimeMin: year rule
        std::optional<std::string> work, source;
        bool has_base;
        std::optional<std::string> base;
        Out out;
    };
    using S = std::optional<std::string>;
    const S none;
    // The rows follow a three-way comparison. A source without a value, or equal to the work or to
    // the base, changes nothing. Otherwise its value is taken if there is no base, if the work is
    // blank or if the work still equals the base. Base A, work B and source C is a conflict, since
    // both sides moved away from A; base A, work B and source A keeps B.
    const std::vector<Case> cases = {
        {"text: same", F::OriginalTitle, S("A"), S("A"), true, S("B"), Nothing},
        {"text: blank source", F::OriginalTitle, S("A"), S(" "), false, none, Nothing},
        {"text: no base", F::OriginalTitle, S("A"), S("C"), false, none, Take},
        {"text: untouched", F::OriginalTitle, S("A"), S("C"), true, S("A"), Take},
        {"text: blank work", F::OriginalTitle, S(" "), S("C"), true, S("A"), Take},
        {"text: both changed", F::OriginalTitle, S("B"), S("C"), true, S("A"), Conflict},
        {"text: source unchanged", F::OriginalTitle, S("B"), S("A"), true, S("A"), Nothing},
        {"optional: absent source", F::Overview, S("A"), none, false, none, Nothing},
        {"optional: no base", F::Overview, S("A"), S("C"), false, none, Take},
        {"optional: absent work", F::Overview, none, S("C"), true, S("A"), Take},
        {"optional: untouched", F::Overview, S("A"), S("C"), true, S("A"), Take},
        {"optional: blank work", F::Overview, S(""), S("C"), true, S("A"), Take},
        {"optional: source unchanged", F::Overview, S("B"), S("A"), true, S("A"), Nothing},
        {"optional: both changed", F::Overview, S("B"), S("C"), true, S("A"), Conflict},
        {"optional: base without value", F::Overview, S("B"), S("C"), true, none, Conflict},
        {"year: absent source", F::RuntimeMin, S("1"), none, true, none, Nothing},
        {"year: no base", F::RuntimeMin, S("1"), S("2"), false, none, Take},
        {"year: base without value, work has one", F::RuntimeMin, S("1"), S("2"), true, none, Conflict},
        {"year: base without value, work none", F::RuntimeMin, none, S("2"), true, none, Take},
        {"year: both changed", F::RuntimeMin, S("1"), S("2"), true, S("3"), Conflict},
        {"year: source unchanged", F::RuntimeMin, S("1"), S("3"), true, S("3"), Nothing},
        {"year: untouched", F::RuntimeMin, S("3"), S("2"), true, S("3"), Take},
    };
    auto number = [](const S& s) { return s ? std::optional<std::int32_t>(std::stoi(*s)) : std::nullopt; };
    for (const auto& c : cases) {
        const auto series = new_id<WorkId>();
        const auto season = child(WorkKind::Season, "S1", 1, series);
        auto episode = child(WorkKind::Episode, "E", 1, season.id);
        // Number and title equal those of the stored episode, and the base starts as a copy, so
        // only the field under test can differ and each count stays at 0 or 1.
        ImportedEpisode source{1, "E", std::nullopt, std::nullopt, std::nullopt};
        ImportedEpisode base = source;
        if (c.field == F::OriginalTitle) {
            episode.original_title = *c.work;
            source.title = *c.source;
            // A base without a value becomes an empty title here, as this field is not optional.
            // The text rows that have none also have no base, so the merge never sees it.
            base.title = c.base.value_or("");
        } else if (c.field == F::Overview) {
            episode.overview = c.work;
            source.overview = c.source;
            base.overview = c.base;
        } else {
            episode.runtime_min = number(c.work);
            source.runtime_min = number(c.source);
            base.runtime_min = number(c.base);
        }
        const std::vector<ImportedSeason> src = {{1, "S1", std::nullopt, std::nullopt, {source}}};
        const std::vector<ImportedSeason> bases = {{1, "S1", std::nullopt, std::nullopt, {base}}};
        // A null pointer means there was no earlier fetch, which lets the source's value in. A
        // base that exists but lacks the value is another case: with work 1 and source 2 it gives
        // a conflict.
        auto merged = merge_seasons({season, episode}, series, c.has_base ? &bases : nullptr, src);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->created, 0) << c.name;
        EXPECT_EQ(merged->updated, c.out == Take ? 1 : 0) << c.name;
        EXPECT_EQ(merged->conflicts, c.out == Conflict ? 1 : 0) << c.name;
        const auto& got = merged->seasons.at(0).episodes.at(0);
        if (c.out == Take) {
            if (c.field == F::OriginalTitle) EXPECT_EQ(got.original_title, *c.source) << c.name;
            if (c.field == F::Overview) EXPECT_EQ(got.overview, c.source) << c.name;
            if (c.field == F::RuntimeMin) EXPECT_EQ(got.runtime_min, number(c.source)) << c.name;
        } else {
            // The whole episode is compared, so a conflict or a skipped value must not touch any
            // other field either.
            EXPECT_EQ(got, episode) << c.name;
        }
    }
}

TEST(MergeSeasons, NewSeasonsAndEpisodesSortedStably) {
    const auto series = new_id<WorkId>();
    const auto s2 = child(WorkKind::Season, "Two", 2, series);
    const auto twin = child(WorkKind::Season, "Two again", 2, series);
    // Has no number, so no source episode can match it; it is kept and sorted behind the numbered
    // ones.
    const auto loose = child(WorkKind::Episode, "unnumbered", std::nullopt, s2.id);
    const auto e3 = child(WorkKind::Episode, "three", 3, s2.id);
    const auto e3b = child(WorkKind::Episode, "three b", 3, s2.id);
    // Season 2 is listed before season 1 on purpose, so that the order checked below can come only
    // from sorting.
    const std::vector<ImportedSeason> src = {
        {2, "Two", std::string("2011-01-01"), std::nullopt,
         {{1, "one", std::nullopt, std::nullopt, 50}, {3, "three", std::nullopt, std::string("2011-02-02"), std::nullopt}}},
        {1, "One", std::string("2010-05-05"), std::string("first"), {{1, "pilot", std::nullopt, std::nullopt, 60}}},
    };
    // There is no base, so each value the source has may be taken and no conflict can arise.
    auto merged = merge_seasons({s2, twin, loose, e3, e3b}, series, nullptr, src);
    ASSERT_TRUE(merged);
    // Season 2 gains a year, episode 1 is new, episode 3 gains an air date; season 1 and its
    // pilot are new.
    EXPECT_EQ(merged->created, 3);
    EXPECT_EQ(merged->updated, 2);
    EXPECT_EQ(merged->conflicts, 0);
    std::vector<std::string> order;
    for (const auto& g : merged->seasons) {
        order.push_back(g.season.original_title);
        for (const auto& e : g.episodes) order.push_back(" " + e.original_title);
    }
    // Seasons and episodes are sorted by number, and equal numbers keep their input order: "three"
    // stays ahead of "three b", and "Two" ahead of "Two again". The leading space marks an
    // episode.
    const std::vector<std::string> expected = {"One", " pilot", "Two", " one", " three", " three b", " unnumbered",
                                               "Two again"};
    EXPECT_EQ(order, expected);
    const auto& one = merged->seasons[0].season;
    EXPECT_EQ(one.kind, WorkKind::Season);
    EXPECT_EQ(one.parent_id, series);
    // The year is derived from the first four characters of the season's date, 2010-05-05.
    EXPECT_EQ(one.year, 2010);
    EXPECT_EQ(one.overview, std::optional<std::string>("first"));
    // The pilot is created in the same merge as its season and must point to the id that season
    // was given there.
    EXPECT_EQ(merged->seasons[0].episodes[0].parent_id, one.id);
    EXPECT_EQ(merged->seasons[0].episodes[0].kind, WorkKind::Episode);
    EXPECT_EQ(merged->seasons[1].season.year, 2011);
    // The stored episode 3 is at index 1 because the new episode 1 was sorted in front of it.
    EXPECT_EQ(merged->seasons[1].episodes[1].air_date, std::optional<std::string>("2011-02-02"));
    EXPECT_EQ(merged->seasons[2].season, twin); // the second season 2 is left alone
}

} // namespace
