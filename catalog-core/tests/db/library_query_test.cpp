// Reading the query records of the library views: LibraryFilters, LibraryQuery, EditionQuery and
// FacetScope from objects and arrays, with the reader's own messages for what is refused.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "catalog_core/db/library_query.hpp"

namespace {

using namespace catalog_core;
using db::EditionQuery;
using db::FacetScope;
using db::LibraryFilters;
using db::LibraryQuery;

// The two ids are well-formed UUIDs that differ only in their last digit, so a tag id that ended
// up in the category list would not compare equal.
constexpr const char* kCategory = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kTag = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";

// The record read from a parsed value, or the reader's message.
template <class T>
json::ReadResult<T> parsed(const std::string& text) {
    // Reading takes two steps here: the text becomes a JSON value, then the value becomes a T. The
    // tests for repeated keys call json::read_text instead, which is handed the text itself.
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    // EXPECT_TRUE records a failure but does not stop the function, so this return is what keeps
    // *value from being reached when there is no value.
    if (!value) return json::read_fail({"unparsable test input"});
    return json::read<T>(*value);
}

// Turns either outcome into a string that can be compared. A read that succeeds gives "<read>", so
// a case that expected a message fails with a readable difference and error() is not called on a
// success.
template <class T>
std::string error_of(const json::ReadResult<T>& r) {
    return r ? std::string("<read>") : r.error().message;
}

// Each row pins the exact message, because the wording is part of what callers see. Null is
// accepted for yearFrom but refused for kinds and liked, which must be left out instead.
TEST(LibraryFiltersRead, EdgeCasesOfTheObjectForm) {
    struct Case {
        std::string text;
        std::optional<std::string> error; // none: the read succeeds
    };
    // The yearTo case is one above the largest 32-bit signed value, 2147483647, so it is refused
    // as an invalid value and not as a wrong type. A number with a fraction is refused by type
    // even when it is whole, as 2.0 is under stars. Unknown keys are passed over, whatever they
    // hold.
    const Case cases[] = {
        {R"({})", std::nullopt},
        {R"({"kinds": null})", "invalid type: null, expected a sequence"},
        {R"({"yearFrom": null})", std::nullopt},
        {R"({"yearFrom": 1999.5})", "invalid type: floating point `1999.5`, expected i32"},
        {R"({"yearTo": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"yearFrom": -5})", std::nullopt},
        {R"({"yearFrom": "1999"})", "invalid type: string \"1999\", expected i32"},
        {R"({"liked": null})", "invalid type: null, expected a boolean"},
        {R"({"threeD": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"categoryIds": ["not-a-uuid"]})", "UUID parsing failed: invalid character: expected an optional prefix "
                                               "of `urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1"},
        {R"({"dynamicRanges": ["SDR"]})",
         "unknown variant `SDR`, expected one of `sdr`, `hdr10`, `hdr10_plus`, `dolby_vision`, `hlg`"},
        {R"({"watchStates": [{"seen": null}]})", std::nullopt},
        {R"({"watchStates": [{"seen": 1}]})", "invalid type: integer `1`, expected unit"},
        {R"({"watchStates": [true]})", "invalid type: boolean `true`, expected string or map"},
        {R"({"stars": [5, 0, -1]})", std::nullopt},
        {R"({"stars": [2.0]})", "invalid type: floating point `2.0`, expected i32"},
        {R"({"mediums": [3]})", "invalid type: integer `3`, expected a string"},
        {R"({"somethingElse": {"deep": [1, 2]}, "liked": true})", std::nullopt},
        {R"("kinds")", "invalid type: string \"kinds\", expected struct LibraryFilters"},
        {R"(null)", "invalid type: null, expected struct LibraryFilters"},
    };
    for (const auto& c : cases) {
        auto r = parsed<LibraryFilters>(c.text);
        // The text after << is evaluated only when the check fails, and error_of copes with both
        // outcomes, so building the failure text needs no check of its own.
        if (c.error) EXPECT_EQ(error_of(r), *c.error) << c.text;
        else EXPECT_TRUE(r) << c.text << ": " << error_of(r);
    }
}

// Compares the whole record instead of single fields, so a value that strayed into a neighbouring
// field fails the test too. The null yearTo must leave the field as it is in a default record.
TEST(LibraryFiltersRead, ValuesLandInTheirFields) {
    auto r = parsed<LibraryFilters>(std::string(R"({"yearFrom": -5, "yearTo": null, "watchStates": [{"seen": null}, "unseen"],
        "stars": [5, 0], "liked": true, "categoryIds": [")") + kCategory + R"("]})");
    ASSERT_TRUE(r) << r.error().message;
    LibraryFilters expected;
    expected.year_from = -5;
    // The input writes one state as the map {"seen": null} and the other as the plain word
    // "unseen". Both spellings give enum values, and the order of the input is kept.
    expected.watch_states = {WatchState::Seen, WatchState::Unseen};
    expected.stars = {5, 0};
    expected.liked = true;
    expected.category_ids = {CategoryId(*Uuid::try_parse(kCategory))};
    EXPECT_EQ(*r, expected);

    // The empty object is the default record: nothing but the collection's own works.
    auto empty = parsed<LibraryFilters>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, LibraryFilters{});
    // Checked on its own because the comparison above would still pass if the default itself
    // changed to true.
    EXPECT_FALSE(empty->outside_collection);
}

TEST(LibraryFiltersRead, RepeatedKeyIsRefusedEvenWithTheSameValue) {
    for (const char* text : {R"({"liked": true, "liked": true})", R"({"kinds": ["movie"], "kinds": ["movie"]})"}) {
        // Takes the raw text with ReadMode::Argument, so both occurrences of the key are still
        // there for the reader to see.
        auto r = json::read_text<LibraryFilters>(text, json::ReadMode::Argument);
        ASSERT_FALSE(r) << text;
        // rfind with position 0 can match only at the start, so this is a prefix test: the result
        // is 0 when the message begins with these words. The rest of the message is left open.
        EXPECT_EQ(r.error().message.rfind("duplicate field `", 0), 0u) << r.error().message;
    }
}

// An array carries no keys, so a value's position alone decides its field. Moving a field in the
// declaration changes what existing arrays mean, and this test then fails.
TEST(LibraryFiltersRead, ArrayFormFollowsDeclarationOrder) {
    // One value for each of the 31 fields, from kinds first to outsideCollection last. A new field
    // needs a value here and in the object below, at the same place in the order.
    const std::string all = std::string(R"([["movie", "series"], [")") + kCategory +
                            R"("], true, true, [], ["FR"], ["fr", "*"], [")" + kTag +
                            R"("], 1990, 2000, ["seen"], ["matched"], [4], ["owned"], ["physical"], ["remux"],
        ["Blu-ray"], ["DE"], ["2160p"], ["hdr10"], true, ["en"], ["Atmos"], ["fr"], ["steelbook"], ["A1"],
        ["Arrow"], ["several_works"], true, true, true])";
    // The same 31 values under their keys, listed in the order of the array so that the two can be
    // compared by eye.
    const std::string object = std::string(R"({"kinds": ["movie", "series"], "categoryIds": [")") + kCategory +
                               R"("], "categoryAlone": true, "uncategorized": true, "genreIds": [],
        "productionCountries": ["FR"], "originalLanguages": ["fr", "*"], "tagIds": [")" + kTag +
                               R"("], "yearFrom": 1990, "yearTo": 2000, "watchStates": ["seen"],
        "sourceStates": ["matched"], "stars": [4], "ownerships": ["owned"], "natures": ["physical"],
        "forms": ["remux"], "mediums": ["Blu-ray"], "countries": ["DE"], "resolutions": ["2160p"],
        "dynamicRanges": ["hdr10"], "threeD": true, "audioLanguages": ["en"], "objectAudioFormats": ["Atmos"],
        "subtitleLanguages": ["fr"], "packagings": ["steelbook"], "locations": ["A1"], "publishers": ["Arrow"],
        "contents": ["several_works"], "watchlist": true, "liked": true, "outsideCollection": true})";
    auto from_array = parsed<LibraryFilters>(all);
    auto from_object = parsed<LibraryFilters>(object);
    ASSERT_TRUE(from_array) << from_array.error().message;
    ASSERT_TRUE(from_object) << from_object.error().message;
    EXPECT_EQ(*from_array, *from_object);
    // The equality above would also hold if both forms lost the same late field. These two checks
    // compare the 28th and the 31st field with fixed values instead.
    EXPECT_EQ(from_array->contents, std::vector<EditionContent>{EditionContent::SeveralWorks});
    EXPECT_TRUE(from_array->outside_collection);

    // Three values set the first three fields only.
    auto three = parsed<LibraryFilters>(std::string(R"([["episode"], [")") + kCategory + R"("], true])");
    ASSERT_TRUE(three) << three.error().message;
    // The remaining 28 fields keep their defaults. A short array is accepted here because no
    // filter is required, unlike LibraryQuery, which refuses an array of three.
    LibraryFilters expected;
    expected.kinds = {WorkKind::Episode};
    expected.category_ids = {CategoryId(*Uuid::try_parse(kCategory))};
    expected.category_alone = true;
    EXPECT_EQ(*three, expected);

    // One value past the 31 fields is refused.
    std::string too_long = all;
    // Position size() - 1 is just before the closing bracket, so the text becomes the 32nd element
    // of the outer array.
    too_long.insert(too_long.size() - 1, ", false");
    EXPECT_EQ(error_of(parsed<LibraryFilters>(too_long)), "invalid length 32, expected fewer elements in array");
    // Ties the literal counts of this test to the reader's own table: adding a field changes this
    // number and the length at which the message above appears.
    EXPECT_EQ(json::record_size<LibraryFilters>, 31u);
}

// sort, descending and titleLanguage are required, while search and filters may be left out. Each
// missing-field case lacks just one key, so the message can name only that one.
TEST(LibraryQueryRead, RequiredKeysArraysAndSortWords) {
    struct Case {
        std::string text;
        std::optional<std::string> error;
    };
    // Array lengths decide three cases: four values are enough because filters comes last and may
    // be missing, three are refused because titleLanguage is missing, and six are one too many. An
    // empty titleLanguage counts as present. A sort may also be written as a map with a null
    // value, as {"rating": null}.
    const Case cases[] = {
        {R"({"sort": "title", "descending": false, "titleLanguage": "en"})", std::nullopt},
        {R"({"search": null, "sort": {"rating": null}, "descending": true, "titleLanguage": ""})", std::nullopt},
        {R"({"descending": false, "titleLanguage": "en"})", "missing field `sort`"},
        {R"({"sort": "title", "titleLanguage": "en"})", "missing field `descending`"},
        {R"({"sort": "title", "descending": false})", "missing field `titleLanguage`"},
        {R"({"sort": "purchase_date", "descending": false, "titleLanguage": "en"})",
         "unknown variant `purchase_date`, expected one of `title`, `year`, `date_added`, `rating`"},
        {R"({"sort": 1, "descending": false, "titleLanguage": "en"})",
         "invalid type: integer `1`, expected string or map"},
        {R"({"sort": "title", "descending": "no", "titleLanguage": "en"})",
         "invalid type: string \"no\", expected a boolean"},
        {R"({"sort": "title", "descending": false, "titleLanguage": "en", "filters": {"kinds": null}})",
         "invalid type: null, expected a sequence"},
        {R"(["x", "title", false, "en"])", std::nullopt},
        {R"(["x", "title", false, "en", [["movie"]]])", std::nullopt},
        {R"(["x", "title", false])", "invalid length 3, expected struct LibraryQuery with 5 elements"},
        {R"(["x", "title", false, "en", {}, 1])", "invalid length 6, expected fewer elements in array"},
        {R"(42)", "invalid type: integer `42`, expected struct LibraryQuery"},
    };
    for (const auto& c : cases) {
        auto r = parsed<LibraryQuery>(c.text);
        if (c.error) EXPECT_EQ(error_of(r), *c.error) << c.text;
        else EXPECT_TRUE(r) << c.text << ": " << error_of(r);
    }

    // Three levels of arrays: the query, then its fifth value, the filters in their own array
    // form, then the kinds as the first value of those filters.
    auto r = parsed<LibraryQuery>(R"(["alien 1979", "year", true, "fr", [["movie"]]])");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->search, std::optional<std::string>("alien 1979"));
    EXPECT_EQ(r->sort, LibrarySort::Year);
    EXPECT_TRUE(r->descending);
    EXPECT_EQ(r->title_language, "fr");
    EXPECT_EQ(r->filters.kinds, std::vector<WorkKind>{WorkKind::Movie});

    auto repeated = json::read_text<LibraryQuery>(
        R"({"sort": "title", "sort": "title", "descending": false, "titleLanguage": "en"})", json::ReadMode::Argument);
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message.rfind("duplicate field `sort`", 0), 0u) << repeated.error().message;
}

// The two sort lists share title, year and date_added. Works add rating and editions add
// purchase_date, and each query refuses the word that belongs to the other.
TEST(EditionQueryRead, SameShapeWithTheEditionSorts) {
    auto r = parsed<EditionQuery>(R"({"sort": "purchase_date", "descending": true, "titleLanguage": "de",
        "filters": {"ownerships": ["wishlist"], "outsideCollection": true}})");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->sort, EditionSort::PurchaseDate);
    EXPECT_EQ(r->title_language, "de");
    EXPECT_FALSE(r->search);
    EXPECT_EQ(r->filters.ownerships, std::vector<Ownership>{Ownership::Wishlist});

    EXPECT_EQ(error_of(parsed<EditionQuery>(R"({"sort": "rating", "descending": true, "titleLanguage": "de"})")),
              "unknown variant `rating`, expected one of `title`, `year`, `date_added`, `purchase_date`");
    EXPECT_EQ(error_of(parsed<EditionQuery>(R"([null, "title", false])")),
              "invalid length 3, expected struct EditionQuery with 5 elements");

    // Written in the order of the table, so that the array form reads it back.
    EditionQuery q;
    // sort and descending are left at their defaults, and the text expected below shows them as
    // "title" and false.
    q.search = "x";
    q.title_language = "en";
    auto back = parsed<EditionQuery>(json::to_compact(q));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, q);
    // The prefix ends with the comma after titleLanguage, so it fixes the order of the first four
    // keys and leaves open how the filters are written.
    EXPECT_EQ(json::to_compact(q).rfind(R"({"search":"x","sort":"title","descending":false,"titleLanguage":"en",)", 0), 0u);
}

TEST(FacetScopeRead, ObjectArrayAndWrongTypes) {
    struct Case {
        std::string text;
        std::optional<std::string> error;
    };
    // All four fields may be left out, so {} and [] both read. An unknown key is passed over in
    // the object form, but a fifth array value has no field to go to and is refused.
    const Case cases[] = {
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
        {std::string(R"([[")") + kCategory + R"("], true, false, true])", std::nullopt},
        {R"({"uncategorized": true, "other": 1})", std::nullopt},
        {R"({"categoryIds": null})", "invalid type: null, expected a sequence"},
        {R"([[], null])", "invalid type: null, expected a boolean"},
        {R"({"outsideCollection": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"([[], false, false, false, false])", "invalid length 5, expected fewer elements in array"},
        {R"(null)", "invalid type: null, expected struct FacetScope"},
        {R"("all")", "invalid type: string \"all\", expected struct FacetScope"},
    };
    for (const auto& c : cases) {
        auto r = parsed<FacetScope>(c.text);
        if (c.error) EXPECT_EQ(error_of(r), *c.error) << c.text;
        else EXPECT_TRUE(r) << c.text << ": " << error_of(r);
    }

    auto r = parsed<FacetScope>(std::string(R"([[")") + kCategory + R"("], true, false, true])");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->scoped());
    // filters() turns the scope into a LibraryFilters. The scope's category ids and its two true
    // flags must arrive there unchanged.
    const LibraryFilters f = r->filters();
    EXPECT_EQ(f.category_ids, r->category_ids);
    EXPECT_TRUE(f.category_alone);
    EXPECT_TRUE(f.outside_collection);
    EXPECT_FALSE(FacetScope{}.scoped());
    // The category list is empty here, so one flag alone is enough to make a scope count as
    // scoped.
    EXPECT_TRUE((FacetScope{{}, false, true, false}.scoped()));

    auto repeated = json::read_text<FacetScope>(R"({"uncategorized": true, "uncategorized": true})",
                                                json::ReadMode::Argument);
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message.rfind("duplicate field `uncategorized`", 0), 0u);
}

} // namespace
