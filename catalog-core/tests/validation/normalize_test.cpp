/*
 * Feeds untidy works and editions through the normalisers and checks the tidied result. Most tests
 * are tables: a row's JSON becomes a record, the record is normalised in place, turned back into
 * JSON and compared member by member with the expected values. Tracks, items and tag ids of
 * editions are checked on the structs themselves. Together the tables fix the order of the steps
 * too, since trimming has to come before repeats are removed, dates sorted or blanks turned into
 * null.
 */
#include "catalog_core/domain/validation/normalize.hpp"

#include <gtest/gtest.h>

#include "validation_support.hpp"

namespace catalog_core::validation {
namespace {

using catalog_core::testing::id;
using nlohmann::json;

// Each case gives some members of the record and the members expected after normalisation.
struct Case {
    // Printed with a failed check, since the loop would otherwise not tell which row of the table
    // failed.
    const char* what;
    json input;
    json expected;
};

// Only the members named in expected are compared, so a row says nothing about side effects on
// other members. As out is const, nlohmann's operator[] needs the key to exist: expected may name
// just those members that to_value writes, null ones included.
void check_work(const Case& c) {
    Work w = catalog_core::testing::work(c.input);
    normalize_work(w);
    const json out = catalog_core::json::to_value(w);
    for (const auto& [member, value] : c.expected.items()) EXPECT_EQ(out[member], value) << c.what << ": " << member;
}

void check_edition(const Case& c) {
    Edition e = catalog_core::testing::edition(c.input);
    normalize_edition(e);
    const json out = catalog_core::json::to_value(e);
    for (const auto& [member, value] : c.expected.items()) EXPECT_EQ(out[member], value) << c.what << ": " << member;
}

// Language and region default to null, which lets title(2, "X") stand for the expected result of a
// blank region.
json title(int n, const char* text, json language = nullptr, json region = nullptr) {
    return {{"id", id(n)}, {"title", text}, {"kind", "localized"}, {"languageCode", language}, {"region", region}};
}

// Refers to the title made by title(n, ...) through the same id, so choice(9) points at no title
// in the tables below.
json choice(int n) { return {{"kind", "title"}, {"id", id(n)}}; }
const json kOriginal = {{"kind", "original"}};

// Null members are written out because elements of a list are compared as whole objects, unlike
// the top-level members of a record. Leaving one out would make the comparison fail.
json viewing(int n, json date) {
    return {{"id", id(n)}, {"watchedOn", date}, {"editionId", nullptr}, {"rating", nullptr}, {"notes", nullptr}};
}

TEST(NormalizeWork, TextsAndLists) {
    // Lists are trimmed and put in one case before blanks and repeats are dropped: " EN", "en",
    // "", "Fr " become "en", "fr". Studios are compared without case but keep the first spelling.
    // "STRASSE" and "Straße" both stay, as they are equal only when ß is expanded to two letters.
    // Blanks include the no-break space U+00A0 and the ideographic space U+3000. A blank required
    // text becomes empty, a blank optional one null. Genre and tag ids keep their repeats.
    const Case cases[] = {
        {"title trimmed", {{"originalTitle", " \u00A0Alien  "}}, {{"originalTitle", "Alien"}}},
        {"title of blanks becomes empty", {{"originalTitle", " \t "}}, {{"originalTitle", ""}}},
        {"inner blanks stay", {{"originalTitle", " Star  Wars "}}, {{"originalTitle", "Star  Wars"}}},
        {"languages", {{"originalLanguages", {" EN", "en", "", "Fr "}}}, {{"originalLanguages", {"en", "fr"}}}},
        {"countries", {{"countries", {"us", "US ", "gb"}}}, {{"countries", {"US", "GB"}}}},
        {"studios keep their first spelling",
         {{"studios", {"Pixar", " pixar ", "Ghibli", " "}}},
         {{"studios", {"Pixar", "Ghibli"}}}},
        {"studios differing by a full case mapping", {{"studios", {"STRASSE", "Straße"}}}, {{"studios", {"STRASSE", "Straße"}}}},
        {"optional texts",
         {{"overview", "  "}, {"notes", " n "}, {"certification", ""}, {"originalLanguageText", " Klingon "},
          {"airDate", " 1999 "}, {"trailerUrl", "\u3000"}, {"aspectRatio", " 2.39:1 "}, {"sortAs", " "}},
         {{"overview", nullptr}, {"notes", "n"}, {"certification", nullptr}, {"originalLanguageText", "Klingon"},
          {"airDate", "1999"}, {"trailerUrl", nullptr}, {"aspectRatio", "2.39:1"}, {"sortAs", nullptr}}},
        {"certification country", {{"certificationCountry", " de "}}, {{"certificationCountry", "DE"}}},
        {"certification country of blanks", {{"certificationCountry", "  "}}, {{"certificationCountry", nullptr}}},
        {"release",
         {{"releases", {{{"id", id(1)}, {"date", " 1999-03-31 "}, {"country", " us "}, {"kind", nullptr}, {"note", " "}}}}},
         {{"releases", {{{"id", id(1)}, {"date", "1999-03-31"}, {"country", "US"}, {"kind", nullptr}, {"note", nullptr}}}}}},
        {"title codes",
         {{"titles", {title(1, " Matrix ", " PT-BR ", " br "), title(2, "X", nullptr, "  ")}}},
         {{"titles", {title(1, "Matrix", "pt-br", "BR"), title(2, "X")}}}},
        {"cut", {{"cuts", {{{"id", id(1)}, {"name", " Director's Cut "}, {"notes", " "}}}}},
         {{"cuts", {{{"id", id(1)}, {"name", "Director's Cut"}, {"runtimeMin", nullptr}, {"notes", nullptr}}}}}},
        {"credit",
         {{"credits", {{{"id", id(1)}, {"personId", id(2)}, {"personName", " Sigourney Weaver "}, {"role", "cast"}, {"character", " Ripley "}}}}},
         {{"credits", {{{"id", id(1)}, {"personId", id(2)}, {"personName", "Sigourney Weaver"}, {"role", "cast"}, {"character", "Ripley"}}}}}},
        {"genres and tags untouched",
         {{"genreIds", {id(1), id(1)}}, {"tagIds", {id(2), id(2)}}},
         {{"genreIds", {id(1), id(1)}}, {"tagIds", {id(2), id(2)}}}},
    };
    for (const auto& c : cases) check_work(c);
}

// Choices refer to titles by id, so their validity depends on the titles list of the same work.
// "Original" needs no entry there and stays valid without any titles.
TEST(NormalizeWork, TitleChoices) {
    const json titles = {title(1, "A"), title(2, "B")};
    // Secondary titles are limited to two, counted after repeats and missing titles are gone. Of
    // original, original, 1, 2 the first two distinct ones remain, original and 1. From 2, 2, 9, 1
    // the result is 2, 1; cutting to two first would have left just 2. A list that loses all its
    // entries this way becomes null, while one that was empty from the start stays an empty list.
    const Case cases[] = {
        {"main title no longer in titles", {{"titles", titles}, {"mainTitle", choice(9)}}, {{"mainTitle", nullptr}}},
        {"main title without titles", {{"mainTitle", choice(1)}}, {{"mainTitle", nullptr}}},
        {"main title present", {{"titles", titles}, {"mainTitle", choice(2)}}, {{"mainTitle", choice(2)}}},
        {"original main title stays", {{"mainTitle", kOriginal}}, {{"mainTitle", kOriginal}}},
        {"no main title stays", {{"mainTitle", nullptr}}, {{"mainTitle", nullptr}}},
        {"two originals, then A and B",
         {{"titles", titles}, {"secondaryTitles", {kOriginal, kOriginal, choice(1), choice(2)}}},
         {{"secondaryTitles", {kOriginal, choice(1)}}}},
        {"only a missing title", {{"titles", titles}, {"secondaryTitles", {choice(9)}}}, {{"secondaryTitles", nullptr}}},
        {"empty list stays empty", {{"secondaryTitles", json::array()}}, {{"secondaryTitles", json::array()}}},
        {"none stays none", {{"secondaryTitles", nullptr}}, {{"secondaryTitles", nullptr}}},
        {"repeated title choice",
         {{"titles", titles}, {"secondaryTitles", {choice(2), choice(2), choice(9), choice(1)}}},
         {{"secondaryTitles", {choice(2), choice(1)}}}},
    };
    for (const auto& c : cases) check_work(c);
}

TEST(NormalizeWork, ExternalIds) {
    auto ext = [](json provider, json value, json label) {
        return json{{"provider", provider}, {"value", value}, {"label", label}};
    };
    // The label has a meaning for the provider "other" alone and is dropped for imdb. The provider
    // must be trimmed and lower-cased before that test, or " OTHER " would lose its label "Site".
    // Two ids of the same provider are both kept, here tmdb 1 and 2, even when their spelling
    // differed.
    const Case cases[] = {
        {"provider lower-cased, label dropped",
         {{"externalIds", {ext(" IMDb ", " tt0133093 ", "x")}}},
         {{"externalIds", {ext("imdb", "tt0133093", nullptr)}}}},
        {"other with a blank label", {{"externalIds", {ext("other", "https://a", "  ")}}}, {{"externalIds", {ext("other", "https://a", nullptr)}}}},
        {"other keeps its label", {{"externalIds", {ext(" OTHER ", "https://a", " Site ")}}}, {{"externalIds", {ext("other", "https://a", "Site")}}}},
        {"repeats stay", {{"externalIds", {ext("tmdb", "1", nullptr), ext("TMDB", "2", nullptr)}}},
         {{"externalIds", {ext("tmdb", "1", nullptr), ext("tmdb", "2", nullptr)}}}},
    };
    for (const auto& c : cases) check_work(c);
}

TEST(NormalizeWork, ViewingsSortedByDateWithUndatedFirst) {
    // Dates are compared as text, where a prefix comes before the longer string: "2023",
    // "2024-05", "2024-05-01". Trimming has to happen before sorting: " 2024 " with its leading
    // blank would otherwise sort ahead of "2024", and " " would count as a date. The sort is
    // stable, so viewings 2 and 4 without a date, and 1 and 3 with equal dates, keep their input
    // order.
    const Case cases[] = {
        {"partial dates in byte order",
         {{"viewings", {viewing(1, "2024-05-01"), viewing(2, nullptr), viewing(3, "2023"), viewing(4, "2024-05")}}},
         {{"viewings", {viewing(2, nullptr), viewing(3, "2023"), viewing(4, "2024-05"), viewing(1, "2024-05-01")}}}},
        {"stable for equal dates; blank dates count as none",
         {{"viewings", {viewing(1, "2024"), viewing(2, " "), viewing(3, " 2024 "), viewing(4, nullptr)}}},
         {{"viewings", {viewing(2, nullptr), viewing(4, nullptr), viewing(1, "2024"), viewing(3, "2024")}}}},
    };
    for (const auto& c : cases) check_work(c);
}

TEST(NormalizeEdition, TextsCodesAndLists) {
    // Spells out all the members, since discs are compared as whole objects. The arguments are the
    // two members that the disc case changes.
    auto disc = [](json cut_ids, json region) {
        return json{{"id", id(10)}, {"medium", nullptr}, {"discType", nullptr}, {"region", region}, {"label", nullptr},
                    {"notes", nullptr}, {"workIds", json::array()}, {"cutIds", cut_ids}};
    };
    // Blanks and hyphens are removed anywhere in a barcode, not just at its ends, and the no-break
    // space counts as a blank. Some members depend on another one: a currency without a price is
    // dropped, while with 1999 cents " eur " becomes "EUR"; a missing form becomes "original" on a
    // physical edition but stays null on a digital one. Repeated cut ids 1, 2, 1 shrink to 1, 2 in
    // the order of their first appearance.
    const Case cases[] = {
        {"barcode loses blanks and hyphens", {{"eanUpc", " 3-700-123 456\u00A0789 "}}, {{"eanUpc", "3700123456789"}}},
        // Nothing but hyphens is no barcode at all, not an empty one.
        {"barcode of a lone hyphen", {{"eanUpc", "-"}}, {{"eanUpc", nullptr}}},
        {"barcode of hyphens and blanks", {{"eanUpc", " - -- "}}, {{"eanUpc", nullptr}}},
        {"currency without price", {{"currency", " eur "}}, {{"currency", nullptr}}},
        {"currency with price", {{"currency", " eur "}, {"purchasePriceCents", 1999}}, {{"currency", "EUR"}}},
        {"physical without form", {{"form", nullptr}}, {{"form", "original"}}},
        {"digital without form", {{"form", nullptr}, {"nature", "digital"}}, {{"form", nullptr}}},
        {"digital form kept", {{"form", "remux"}, {"nature", "digital"}}, {{"form", "remux"}}},
        {"medium trimmed", {{"medium", "  DVD "}}, {{"medium", "DVD"}}},
        {"country", {{"country", " fr "}}, {{"country", "FR"}}},
        {"optional texts",
         {{"label", " "}, {"lentTo", " Sam "}, {"publisher", "\t"}, {"releaseDate", " 2020 "}, {"bonusText", " "},
          {"notes", " n"}, {"lentOn", " "}, {"purchaseDate", " 2021-01 "}, {"store", " "}, {"copyNumber", " 3 "},
          {"location", " Shelf A "}},
         {{"label", nullptr}, {"lentTo", "Sam"}, {"publisher", nullptr}, {"releaseDate", "2020"}, {"bonusText", nullptr},
          {"notes", "n"}, {"lentOn", nullptr}, {"purchaseDate", "2021-01"}, {"store", nullptr}, {"copyNumber", "3"},
          {"location", "Shelf A"}}},
        {"disc cut ids lose repeats, region upper-cased",
         {{"discs", {disc({id(1), id(2), id(1)}, " b ")}}},
         {{"discs", {disc({id(1), id(2)}, "B")}}}},
    };
    for (const auto& c : cases) check_edition(c);
}

TEST(NormalizeEdition, FilesAndTracks) {
    // Files and external ids come from JSON, while the tracks are added to the struct afterwards.
    // All of them have to be in place before the single normalize_edition call.
    Edition e = catalog_core::testing::edition(
        {{"files",
          {{{"id", id(20)},
            {"role", "main"},
            {"container", " mkv "},
            {"notes", " "},
            {"hashes", {{{"algorithm", " SHA256 "}, {"value", " ABCDEF0123 "}}}},
            {"locations", {{{"id", id(21)}, {"volume", " "}, {"path", " /films/a.mkv "}}}},
            {"links", {{{"id", id(22)}, {"url", " https://x "}, {"label", " "}}}}}}},
         {"externalIds", {{{"provider", " Bluray_Com "}, {"value", " 123 "}, {"label", "x"}}}}});
    // Only these three texts are set. Between them they cover a value with blanks around it and a
    // blank value that must end up absent.
    VideoTrack video;
    video.codec = " HEVC ";
    video.frame_rate = " ";
    video.notes = " n ";
    e.video_tracks.push_back(video);
    AudioTrack audio;
    audio.language_code = " EN ";
    audio.codec = " ";
    audio.channels = " 5.1 ";
    e.audio_tracks.push_back(audio);
    SubtitleTrack subtitle;
    // A blank language code must become absent, not an empty code.
    subtitle.language_code = " ";
    subtitle.format = " PGS ";
    e.subtitle_tracks.push_back(subtitle);
    normalize_edition(e);
    const auto& f = e.files.at(0);
    EXPECT_EQ(f.container, "mkv");
    EXPECT_EQ(f.notes, std::nullopt);
    // Algorithm and hash value are both lower-cased, so the same hash written in capitals compares
    // equal afterwards. Codecs and subtitle formats are just trimmed: "HEVC" and "PGS" keep their
    // capitals.
    EXPECT_EQ(f.hashes.at(0).algorithm, "sha256");
    EXPECT_EQ(f.hashes.at(0).value, "abcdef0123");
    EXPECT_EQ(f.locations.at(0).volume, std::nullopt);
    // A path is trimmed at its ends and otherwise left as it is.
    EXPECT_EQ(f.locations.at(0).path, "/films/a.mkv");
    EXPECT_EQ(f.links.at(0).url, "https://x");
    EXPECT_EQ(f.links.at(0).label, std::nullopt);
    EXPECT_EQ(e.video_tracks.at(0).codec, "HEVC");
    EXPECT_EQ(e.video_tracks.at(0).frame_rate, std::nullopt);
    EXPECT_EQ(e.video_tracks.at(0).notes, "n");
    EXPECT_EQ(e.audio_tracks.at(0).language_code, "en");
    EXPECT_EQ(e.audio_tracks.at(0).codec, std::nullopt);
    EXPECT_EQ(e.audio_tracks.at(0).channels, "5.1");
    EXPECT_EQ(e.subtitle_tracks.at(0).language_code, std::nullopt);
    EXPECT_EQ(e.subtitle_tracks.at(0).format, "PGS");
    EXPECT_EQ(e.external_ids.at(0).provider, "bluray_com");
    EXPECT_EQ(e.external_ids.at(0).value, "123");
    // The rule for works holds here too: the label "x" goes because the provider is not "other".
    EXPECT_EQ(e.external_ids.at(0).label, std::nullopt);
}

// Two items with the same id and the same work, and a tag given twice, must come through
// unchanged. The normaliser does not remove such repeats, unlike those among the cut ids of a
// disc.
TEST(NormalizeEdition, IdentifiersAndItemsAreLeftAlone) {
    Edition e = catalog_core::testing::edition(
        {{"items", {{{"id", id(1)}, {"workId", id(5)}}, {{"id", id(1)}, {"workId", id(5)}}}}, {"tagIds", {id(3), id(3)}}});
    // normalize_edition changes its argument, so the copy has to be taken first to have something
    // to compare with.
    const Edition before = e;
    normalize_edition(e);
    EXPECT_EQ(e.items, before.items);
    EXPECT_EQ(e.tag_ids, before.tag_ids);
}

TEST(TrimOptional, AbsentWhenNothingRemains) {
    struct TrimCase {
        // The blanks trimmed here include the em space U+2003. An empty string counts as nothing
        // left, just like a string of blanks, and the blank inside "a b" stays.
        std::optional<std::string> input, expected;
    } cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {" \u2003 ", std::nullopt}, {" a b ", "a b"}, {"ab", "ab"}};
    for (auto& c : cases) {
        // trim_optional works in place, so it gets a copy and the table keeps its input.
        auto t = c.input;
        trim_optional(t);
        EXPECT_EQ(t, c.expected);
    }
}

} // namespace
} // namespace catalog_core::validation
