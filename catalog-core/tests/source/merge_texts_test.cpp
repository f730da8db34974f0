// The comparison and display texts of a merge, per field, for works and for source records.
#include <functional>

#include "merge_support.hpp"

using namespace merge_test;
using source_merge::describe_record;
using source_merge::describe_work;
using source_merge::FieldText;
using F = ImportField;

namespace {

// Lets in fr-CA and de-DE, and also "fr" or "de" without a region. Titles for fr-BE, fr-FR or
// en-US stay out of both texts.
const source_merge::TitleLanguages kLanguages = {{"fr", "CA"}, {"de", "DE"}};

// The lookup is case-sensitive: "imdb" becomes "IMDb", but "IMDB" is unknown and comes back as it
// is, like any other unlisted name and the empty one.
TEST(ProviderLabels, KnownProvidersByExactName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tmdb", "TMDB"}, {"tmdb_tv", "TMDB"}, {"imdb", "IMDb"},       {"tvdb", "TheTVDB"},
        {"wikidata", "Wikidata"}, {"IMDB", "IMDB"}, {"ext.films", "ext.films"}, {"", ""}};
    for (const auto& [provider, label] : cases) EXPECT_EQ(sources::provider_label(provider), label) << provider;
}

// Adds nothing to MemoryCatalog but a suite name. Each test opens its own catalogue, so genres and
// people added in one test are not seen by another.
class MergeTexts : public MemoryCatalog {};

TEST_F(MergeTexts, WorkSideOfEveryField) {
    const auto drama = add_genre(db(), "Drama");
    const auto action = add_genre(db(), "Action");
    auto base = record("Alien");
    // Kind and note are left empty on purpose: the work's release below has both and still
    // matches, so date and country are enough to recognise it as imported.
    base.releases = {{"1979-05-25", std::string("US"), std::nullopt, std::nullopt}};
    auto rec = record("Alien");
    // The record tracks just imdb, but its own source is tmdb, so ids of both providers compare
    // and wikidata is left out.
    rec.tracked = {"imdb"};

    struct Case {
        const char* name;
        F field;
        std::function<void(Work&)> set;
        FieldText expected;
        // False passes a null base; a release then shows but has nothing to compare with, so its
        // compare text is empty.
        bool with_base = true;
    };
    const std::vector<Case> cases = {
        {"title trimmed", F::OriginalTitle, [](Work& w) { w.original_title = "  Alien \t"; }, {"Alien", "Alien"}},
        {"first language", F::OriginalLanguages, [](Work& w) { w.original_languages = {"fr", "en"}; }, {"fr", "fr"}},
        {"no language", F::OriginalLanguages, [](Work& w) { w.original_languages = {}; }, {"", ""}},
        {"year", F::Year, [](Work& w) { w.year = 1979; }, {"1979", "1979"}},
        {"negative runtime", F::RuntimeMin, [](Work& w) { w.runtime_min = -5; }, {"-5", "-5"}},
        {"absent year", F::Year, [](Work&) {}, {"", ""}},
        // The user's own release shows but never compares.
        {"releases against the base", F::Releases,
         [](Work& w) {
             // Of three releases only the one of 1979 is in the base, and it compares with the
             // work's own kind and note. A missing country shows as "1980", an empty one as "1981
             // ()".
             w.releases = {{new_id(), "1980", std::nullopt, std::nullopt, std::nullopt},
                           {new_id(), "1979-05-25", std::string("US"), ReleaseKind::Theatrical, std::string("wide")},
                           {new_id(), "1981", std::string(""), std::nullopt, std::nullopt}};
         },
         {"1979-05-25|US|theatrical|wide", "1980, 1979-05-25 (US), 1981 ()"}},
        {"releases without a base", F::Releases,
         [](Work& w) { w.releases = {{new_id(), "1979-05-25", std::string("US"), std::nullopt, std::nullopt}}; },
         {"", "1979-05-25 (US)"}, false},
        {"certification without country", F::Certification, [](Work& w) { w.certification = "R"; }, {"R|", "R"}},
        {"certification with country", F::Certification,
         [](Work& w) {
             // The compare text keeps its separator without a country, "R|", so adding a country
             // later counts as a change. A country without a certification gives no text at all.
             w.certification = "R";
             w.certification_country = "US";
         },
         {"R|US", "R (US)"}},
        {"country alone", F::Certification, [](Work& w) { w.certification_country = "US"; }, {"", ""}},
        {"overview trimmed", F::Overview, [](Work& w) { w.overview = " In space. "; }, {"In space.", "In space."}},
        {"managed titles only", F::Titles,
         [](Work& w) {
             w.original_title = "Alien";
             // S and T remain. " Alien " equals the original title once trimmed, A is an
             // alternative title, N has no language, and fr-BE and en-US are not in the pairs. The
             // lines are ordered by language and region before they are joined: sorting the
             // finished lines by bytes would put "fr-CA|T" first, since "C" comes before "|".
             w.titles = {title("T", "fr", "CA"), title("S", "fr", std::nullopt), title(" Alien ", "de", "DE"),
                         title("A", "fr", "CA", TitleKind::Alternative), title("B", "fr", "BE"),
                         title("N", std::nullopt, std::nullopt), title("E", "en", "US")};
         },
         {"fr-|S\nfr-CA|T", "fr: S, fr-CA: T"}},
        {"genres by live id", F::GenreIds,
         [&](Work& w) { w.genre_ids = {drama, new_id<GenreId>(), action}; }, {"action\ndrama", "Drama, Action"}},
        {"countries sorted, case kept", F::Countries, [](Work& w) { w.countries = {"US", "fr", "FR"}; },
         {"FR\nUS\nfr", "US, fr, FR"}},
        {"studios folded", F::Studios, [](Work& w) { w.studios = {" Pixar ", "DISNEY", "pixar"}; },
         {"disney\npixar\npixar", " Pixar , DISNEY, pixar"}},
        {"credits in order", F::Credits,
         [](Work& w) {
             // The ids differ on every run and must not reach the compare text, which holds role,
             // trimmed name and character. An empty character shows without brackets, unlike the
             // empty country of a release.
             w.credits = {{new_id(), new_id<PersonId>(), "Ridley Scott", CreditRole::Director, std::nullopt},
                          {new_id(), new_id<PersonId>(), " Sigourney Weaver ", CreditRole::Cast, std::string("Ripley")},
                          {new_id(), new_id<PersonId>(), "X", CreditRole::Cast, std::string("")}};
         },
         {"director|Ridley Scott|\ncast|Sigourney Weaver|Ripley\ncast|X|", "Ridley Scott, Sigourney Weaver (Ripley), X"}},
        {"trailer", F::TrailerUrl, [](Work& w) { w.trailer_url = "https://t"; }, {"https://t", "https://t"}},
        {"seasons", F::Seasons, [](Work& w) { w.number = 3; }, {"", ""}},
        // Tracked or carried by the record; the label never counts.
        {"external ids of the record's providers", F::ExternalIds,
         [](Work& w) {
             // The compare text is sorted by provider, so the stored order tmdb, imdb turns into
             // imdb, tmdb.
             w.external_ids = {{"wikidata", "Q1", std::nullopt}, {"tmdb", "5", std::nullopt},
                               {"imdb", "tt1", std::string("x")}};
         },
         {"imdb=tt1\ntmdb=5", "IMDb tt1 \u00B7 TMDB 5"}},
    };
    // Read after both genres were added, as the list is the source of their names. The random id
    // in the genre case has no entry in it and vanishes from both texts.
    const auto g = genres();
    for (const auto& c : cases) {
        // An empty title keeps the draft neutral, so that a case sees just what its own setter
        // puts in.
        Work w = draft("");
        c.set(w);
        EXPECT_EQ(describe_work(c.field, w, rec, c.with_base ? &base : nullptr, kLanguages, g), c.expected) << c.name;
    }

    Work w = draft("");
    w.external_ids = {{"wikidata", "Q1", std::nullopt}, {"tmdb", "5", std::nullopt}};
    // work_text lists every external id, including the Wikidata one that describe_work drops for
    // this record.
    EXPECT_EQ(source_merge::work_text(F::ExternalIds, w, rec, nullptr, kLanguages, g),
              "TMDB 5 \u00B7 Wikidata Q1");
    EXPECT_EQ(source_merge::work_text(F::Countries, w, rec, nullptr, kLanguages, g), "");
}

TEST_F(MergeTexts, RecordSideComparesAsTheSaveStores) {
    // The stored name differs from the record's "Action" on purpose, so a match can come from the
    // tmdb id 28 alone.
    add_genre(db(), "Action & Adventure", std::pair{"tmdb", "28"});
    // Has no source id, so " drama " has to find it by name, after trimming and regardless of
    // case.
    add_genre(db(), "Drama");
    add_person(db(), "Sigourney Weaver", std::pair{"tmdb", "p1"});

    struct Case {
        const char* name;
        F field;
        std::function<void(ImportedWork&)> set;
        FieldText expected;
    };
    const std::vector<Case> cases = {
        {"title", F::OriginalTitle, [](ImportedWork& r) { r.original_title = " Alien "; }, {"Alien", " Alien "}},
        {"known language", F::OriginalLanguages, [](ImportedWork& r) { r.original_language = "en"; }, {"en", "en"}},
        {"unknown language", F::OriginalLanguages, [](ImportedWork& r) { r.original_language = "xx"; }, {"", ""}},
        {"release with two empty parts", F::Releases,
         [](ImportedWork& r) { r.releases = {{"1979-05-25", std::string("US"), std::nullopt, std::nullopt}}; },
         {"1979-05-25|US||", "1979-05-25 (US)"}},
        {"releases sorted for comparing", F::Releases,
         [](ImportedWork& r) {
             // The comparison sorts by date while the display keeps the record's order. A missing
             // and an empty country both compare as an empty part, though just the empty one shows
             // as "()".
             r.releases = {{"1980", std::nullopt, ReleaseKind::Tv, std::string("n")},
                           {"1979", std::string(""), std::nullopt, std::nullopt}};
         },
         {"1979|||\n1980||tv|n", "1980, 1979 ()"}},
        {"certification with empty country", F::Certification,
         [](ImportedWork& r) { r.certification = Certification{"R", ""}; }, {"R|", "R ()"}},
        {"no certification", F::Certification, [](ImportedWork&) {}, {"", ""}},
        {"overview", F::Overview, [](ImportedWork& r) { r.overview = " Space \n"; }, {"Space", " Space \n"}},
        // The titles of the title languages show (one without region with any pair of its language);
        // the one equal to the original title does not compare; the others are left out, as the
        // work leaves them out.
        {"titles", F::Titles,
         [](ImportedWork& r) {
             // " Alien" is shown for "de" but not compared, as it equals the original title once
             // trimmed. " U " is compared as "U" and shown with its spaces; en-US and fr-FR are
             // absent from both texts.
             r.original_title = "Alien";
             r.titles = {{"fr", "CA", "T"}, {"de", "", " Alien"}, {"de", "DE", " U "}, {"en", "US", "Out"},
                         {"fr", "FR", "Hors"}};
         },
         {"de-DE|U\nfr-CA|T", "de:  Alien, de-DE:  U , fr-CA: T"}},
        {"genres by source id, by name, unknown", F::GenreIds,
         [](ImportedWork& r) {
             // Three ways to a name: "28" leads to "Action & Adventure" although the record says
             // "Action", " drama " is found by name, and "9" is unknown and keeps the record's own
             // name.
             r.genres = {{std::string("28"), "Action"}, {std::nullopt, " drama "}, {std::string("9"), "Obscure"}};
         },
         {"action & adventure\ndrama\nobscure", "Action & Adventure, Drama, Obscure"}},
        {"countries trimmed and upper-cased", F::Countries, [](ImportedWork& r) { r.countries = {" us", "FR"}; },
         {"FR\nUS", " us, FR"}},
        {"credits by person", F::Credits,
         [](ImportedWork& r) {
             // p1 is a known person, so the catalogue's "Sigourney Weaver" replaces "S. Weaver" in
             // both texts. Without that, a mere spelling variant at the source would count as a
             // change. The unknown director is trimmed for comparing and shown as delivered.
             r.credits = {{std::string("p1"), "S. Weaver", CreditRole::Cast, std::string("Ripley")},
                          {std::nullopt, "Ridley Scott ", CreditRole::Director, std::nullopt}};
         },
         {"cast|Sigourney Weaver|Ripley\ndirector|Ridley Scott|", "Sigourney Weaver (Ripley), Ridley Scott "}},
        {"external ids", F::ExternalIds, [](ImportedWork& r) { r.ids = {{"imdb", "tt76"}}; },
         {"imdb=tt76\ntmdb=11", "IMDb tt76 \u00B7 TMDB 11"}},
        // A provider repeated among the ids keeps its first value.
        {"repeated providers", F::ExternalIds,
         [](ImportedWork& r) { r.ids = {{"imdb", "tt76"}, {"imdb", "tt99"}, {"tmdb", "12"}}; },
         {"imdb=tt76\ntmdb=11", "IMDb tt76 \u00B7 TMDB 11"}},
        {"seasons", F::Seasons, [](ImportedWork& r) { r.seasons = {{1, "S1", std::nullopt, std::nullopt, {}}}; },
         {"", ""}},
    };
    for (const auto& c : cases) {
        // record() brings the source tmdb with id 11. This id takes precedence over the ids list,
        // so the entry {"tmdb", "12"} in the case of repeated providers has no effect.
        auto r = record("");
        c.set(r);
        source_merge::Lookups lookups(db());
        auto text = describe_record(c.field, r, kLanguages, lookups);
        // The result may hold an error, so it is asserted before the text is read.
        ASSERT_TRUE(text) << c.name << ": " << text.error().message();
        EXPECT_EQ(*text, c.expected) << c.name;
    }
}

// The same lists in another order are no difference, except credits, whose order is the billing.
TEST_F(MergeTexts, OrderMattersOnlyForCredits) {
    // Each setter builds the same list in one of two orders. The studios also vary in case and
    // spacing: "a ", "B" and "b", "A" both fold to the lines a and b.
    const std::vector<std::pair<F, std::function<void(Work&, bool)>>> cases = {
        {F::Countries, [](Work& w, bool flip) { w.countries = flip ? std::vector<std::string>{"FR", "US"}
                                                                   : std::vector<std::string>{"US", "FR"}; }},
        {F::Studios, [](Work& w, bool flip) { w.studios = flip ? std::vector<std::string>{"b", "A"}
                                                               : std::vector<std::string>{"a ", "B"}; }},
        {F::Credits, [](Work& w, bool flip) {
             // Both calls make new ids, so the two works differ in them as well. As ids are not
             // part of the compare text, the order of A and B is what makes the difference.
             Credit a{new_id(), new_id<PersonId>(), "A", CreditRole::Cast, std::nullopt};
             Credit b{new_id(), new_id<PersonId>(), "B", CreditRole::Cast, std::nullopt};
             w.credits = flip ? std::vector<Credit>{b, a} : std::vector<Credit>{a, b};
         }},
    };
    const auto rec = record("");
    for (const auto& [field, set] : cases) {
        Work one = draft(""), two = draft("");
        set(one, false);
        set(two, true);
        // These fields need no base, title languages or genres, so null and empty lists are
        // passed.
        const bool equal = describe_work(field, one, rec, nullptr, {}, {}).compare ==
                           describe_work(field, two, rec, nullptr, {}, {}).compare;
        EXPECT_EQ(equal, field != F::Credits) << enum_text(field);
    }
}

// Trimming, lower-casing and the byte order agree with Python's str.strip, str.lower and
// sorted(key=str.encode) on these texts.
TEST(MergeTextFolding, AgreesWithPython) {
    Work w;
    // Studios serve as the carrier because their compare text is trimmed, lower-cased and sorted.
    // The list includes a no-break and an ideographic space to strip, and letters whose lower case
    // is unusual: "İ" becomes "i" plus a combining dot, while "ß" and the ligature "ﬁ" stay single
    // characters.
    w.studios = {"  Amélie ", "\u00a0ÉCOLE\u3000", "Straße", "İstanbul", "zebra", "Zèbre", "\tÅngström\n", "ŸVES",
                 "Œuvre", "amelie", "Émile", "ǅemal", "ΑΘΗΝΑ", "ﬁlm"};
    // Sorted by UTF-8 bytes, not by any language's alphabet: "zebra" precedes "zèbre", and both
    // precede "ångström", because accented letters start with a byte above that of "z". A
    // locale-aware sort would break this expectation.
    const std::string python =
        "amelie\namélie\ni̇stanbul\nstraße\nzebra\nzèbre\nångström\nécole\némile\nÿves\nœuvre\nǆemal\nαθηνα\nﬁlm";
    EXPECT_EQ(describe_work(F::Studios, w, ImportedWork{}, nullptr, {}, {}).compare, python);
}

} // namespace
