// The work-side records: their members, defaults, array lengths and failure texts.
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/work.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

using namespace catalog_core;

namespace {

// Takes the place of each `$` in the patterns below. It is already in canonical form, so text
// written back can be compared with a pattern of the same kind.
constexpr std::string_view kId = "0190a6f2-3b4c-7d5e-8f60-123456789abc";
constexpr std::string_view kId2 = "0190a6f2-3b4c-7d5e-8f60-000000000002";

// Replaces every "$" by the identifier.
std::string with_ids(std::string_view pattern) {
    // A pattern with several `$` gets the same identifier in each place. Other characters are
    // copied as they are, and there is no escape for a literal `$`.
    std::string out;
    for (char c : pattern) {
        if (c == '$') out += kId;
        else out.push_back(c);
    }
    return out;
}

// Turns the outcome into one string, so that a table can hold successes and failures in the same
// column: "<read>" when a value came out, otherwise the error message. The value itself is
// dropped, so tests that look at its members parse the text again.
template <class T>
std::string error_of(std::string_view text, json::ReadMode mode = json::ReadMode::Argument) {
    auto r = json::parse_and_read<T>(with_ids(text), mode);
    return r ? std::string("<read>") : r.error().message;
}

// Binary mode keeps the bytes as they are, with no line-ending translation. A file that cannot be
// opened gives an empty string, so it is the caller's comparison that fails, not this helper.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(Work, ThreeMembersReadWithEveryDefaultAndWriteAllThirtySix) {
    auto w = json::parse_and_read<Work>(with_ids(R"({"id": "$", "kind": "movie", "originalTitle": "Alien"})"));
    ASSERT_TRUE(w.has_value()) << w.error().message;
    EXPECT_EQ(w->original_title, "Alien");
    EXPECT_FALSE(w->liked);
    EXPECT_EQ(w->created_at, 0);
    // The text is compared exactly, so the order of the members counts as much as their values.
    // Empty lists are written as `[]` and absent optionals as `null`; `secondaryTitles` is an
    // optional list, so it starts as `null` and not as `[]`.
    EXPECT_EQ(json::to_compact(*w),
              with_ids(R"({"id":"$","kind":"movie","parentId":null,"number":null,"originalTitle":"Alien",)"
                       R"("originalLanguages":[],"originalLanguageText":null,"year":null,"runtimeMin":null,"overview":null,)"
                       R"("categoryId":null,"notes":null,"certification":null,"certificationCountry":null,"releases":[],)"
                       R"("airDate":null,"trailerUrl":null,"aspectRatio":null,"countries":[],"studios":[],"titles":[],)"
                       R"("mainTitle":null,"secondaryTitles":null,"sortAs":null,"cuts":[],"genreIds":[],"credits":[],)"
                       R"("externalIds":[],"tagIds":[],"personalRating":null,"liked":false,"viewings":[],"watchlist":null,)"
                       R"("outsideCollection":false,"createdAt":0,"updatedAt":0})"));
}

TEST(Work, ObjectFormEdges) {
    struct Case {
        std::string_view input;
        std::string_view error; // "<read>" when it reads
    };
    // When both `id` and `kind` are missing, `id` is the one named. Names match by exact case:
    // `OriginalTitle` is an unknown member, which is ignored, and the real one is then missing.
    // `null` suits optional members but not lists, booleans or times. An `i32` must be written as
    // an integer that fits 32 bits: 2147483648 is one above the maximum and fails, while a rating
    // of -5 reads, since no range is applied to it.
    const Case cases[] = {
        {R"({"id": "$", "kind": "movie"})", "missing field `originalTitle`"},
        {R"({"originalTitle": "A"})", "missing field `id`"},
        {R"({"id": "$", "originalTitle": "A"})", "missing field `kind`"},
        {R"({"id": "$", "kind": "movie", "OriginalTitle": "A"})", "missing field `originalTitle`"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "rating": 5, "extra": {"x": [1]}})", "<read>"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "releases": null})", "invalid type: null, expected a sequence"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "watchlist": null})", "<read>"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "liked": null})", "invalid type: null, expected a boolean"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "createdAt": null})", "invalid type: null, expected i64"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "year": 2000.0})", "invalid type: floating point `2000.0`, expected i32"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "year": 2000})", "<read>"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "personalRating": 2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "personalRating": -5})", "<read>"},
        {R"({"id": "$", "kind": "Movie", "originalTitle": "A"})",
         "unknown variant `Movie`, expected one of `movie`, `series`, `season`, `episode`"},
        {R"({"id": "$", "kind": {"episode": null}, "originalTitle": "A"})", "<read>"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "genreIds": [{"id": "$"}]})",
         "invalid type: map, expected a formatted UUID string"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "genreIds": [["$"]]})",
         "invalid type: sequence, expected a formatted UUID string"},
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "parentId": ""})",
         "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
        {R"("Alien")", "invalid type: string \"Alien\", expected struct Work"},
        // a wrong value deep inside fails the whole work
        {R"({"id": "$", "kind": "movie", "originalTitle": "A", "credits": [{"id": "$", "personId": "$", "personName": "P", "role": "actor"}]})",
         "unknown variant `actor`, expected one of `cast`, `creator`, `director`, `writer`, `producer`, `composer`, `cinematographer`, `editor`"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Work>(c.input), c.error) << c.input;

    // A repeated member is no error: the later one wins, here 2001 over 1999.
    auto twice = json::parse_and_read<Work>(with_ids(R"({"id": "$", "year": 1999, "kind": "movie", "originalTitle": "A", "year": 2001})"));
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->year, 2001);
}

TEST(Work, ArrayFormNeedsTwelveElementsAndTakesAtMostThirtySix) {
    // Left without its closing bracket, so that each case can either end the array or go on from
    // it. The twelve elements run from `id` to `notes`.
    const std::string twelve = with_ids(R"(["$", "movie", null, null, "A", [], null, null, null, null, null, null)");
    struct Case {
        std::string input;
        std::string_view error;
    };
    std::string thirty_six = twelve;
    // Appends the default of each remaining member by its place, counted from 0 in the written
    // order: lists at 14, 18 to 20, 24 to 28 and 31, booleans at 30 and 33, times at 34 and 35,
    // and `null` elsewhere. A member inserted in the middle would shift these numbers.
    for (int i = 12; i < 36; ++i) thirty_six += i == 14 || i == 18 || i == 19 || i == 20 || (i >= 24 && i <= 28) || i == 31 ? ", []"
                                               : i == 30 || i == 33                                                        ? ", false"
                                               : i >= 34                                                                   ? ", 0"
                                                                                                                           : ", null";
    // The length in the message is not always the number of elements given: arrays of four and
    // eleven report 4 and 11, while five and six both report 7. Too many elements give a different
    // text, which names no struct.
    const Case cases[] = {
        {twelve + "]", "<read>"},
        {thirty_six + "]", "<read>"},
        {thirty_six + ", 1]", "invalid length 37, expected fewer elements in array"},
        {with_ids(R"(["$", "movie", null, null, "A", null, null, null, null, null, null, null])"), "invalid type: null, expected a sequence"},
        {with_ids(R"(["$", "movie", null, null, "A", [], null, null, null, null, null])"), "invalid length 11, expected struct Work with 36 elements"},
        {with_ids(R"(["$", "movie", null, null, "A"])"), "invalid length 7, expected struct Work with 36 elements"},
        {with_ids(R"(["$", "movie", null, null, "A", []])"), "invalid length 7, expected struct Work with 36 elements"},
        {with_ids(R"(["$", "movie", null, null])"), "invalid length 4, expected struct Work with 36 elements"},
        {"[]", "invalid length 0, expected struct Work with 36 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Work>(c.input), c.error) << c.input;

    // Leaving members out means the same in both forms: the twelve-element array equals the object
    // with three members, and so does the array that spells out each default.
    auto a = json::parse_and_read<Work>(twelve + "]");
    auto b = json::parse_and_read<Work>(with_ids(R"({"id": "$", "kind": "movie", "originalTitle": "A"})"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    auto full = json::parse_and_read<Work>(thirty_six + "]");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, *b);
}

TEST(WorkParts, ObjectAndArrayForms) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // The array may end after `date`, which leaves country, kind and note absent, but it may not
    // end after `id`. Six elements are one too many for the five members.
    const Case releases[] = {
        {R"(["$", "1999"])", "<read>"},
        {R"(["$"])", "invalid length 1, expected struct Release with 5 elements"},
        {R"(["$", "1999", null, null, null, null])", "invalid length 6, expected fewer elements in array"},
        {R"({"id": "$", "date": "1999", "notes": "ignored"})", "<read>"},
        {R"({"date": "1999"})", "missing field `id`"},
        {R"({"id": "$", "date": "1999", "kind": "tv", "country": 7})", "invalid type: integer `7`, expected a string"},
        {R"(5)", "invalid type: integer `5`, expected struct Release"},
    };
    for (const auto& c : releases) EXPECT_EQ(error_of<Release>(c.input), c.error) << c.input;
    // A release has `note`, not `notes`, so the value "x" is dropped as unknown and `note` is
    // written as `null`.
    auto r = json::parse_and_read<Release>(with_ids(R"({"id": "$", "date": "1999", "notes": "x"})"));
    EXPECT_EQ(json::to_compact(*r), with_ids(R"({"id":"$","date":"1999","country":null,"kind":null,"note":null})"));

    // Unlike a release, a title needs all five elements in the array form, with `null` standing
    // for an absent language or region. An enum with two names is reported as "x or y", not with
    // the "one of" list used for longer enums.
    const Case titles[] = {
        {R"(["$", "T", "localized", null])", "invalid length 4, expected struct WorkTitle with 5 elements"},
        {R"(["$", "T", "localized", null, null])", "<read>"},
        {R"({"id": "$", "title": "T"})", "missing field `kind`"},
        {R"({"id": "$", "title": "T", "kind": "local"})", "unknown variant `local`, expected `localized` or `alternative`"},
    };
    for (const auto& c : titles) EXPECT_EQ(error_of<WorkTitle>(c.input), c.error) << c.input;

    // The object form may leave out the fourth member, as the case with -5 does, but an array of
    // three elements is refused. The running time only has to fit 32 bits; its sign is not
    // checked.
    const Case cuts[] = {
        {R"({"id": "$", "name": "Final Cut", "runtimeMin": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"id": "$", "name": "Final Cut", "runtimeMin": 90.0})", "invalid type: floating point `90.0`, expected i32"},
        {R"({"id": "$", "name": "Final Cut", "runtimeMin": -5})", "<read>"},
        {R"(["$", "Final Cut", null])", "invalid length 3, expected struct Cut with 4 elements"},
    };
    for (const auto& c : cuts) EXPECT_EQ(error_of<Cut>(c.input), c.error) << c.input;

    // Here too the fifth member may be missing from the object but not from the array.
    // `personName` is required and must be text, so leaving it out and giving `null` fail with
    // different messages.
    const Case credits[] = {
        {R"({"id": "$", "personId": "$", "personName": "Ann", "role": "director"})", "<read>"},
        {R"({"id": "$", "personId": "$", "role": "director"})", "missing field `personName`"},
        {R"({"id": "$", "personId": "$", "personName": null, "role": "director"})", "invalid type: null, expected a string"},
        {R"(["$", "$", "Ann", "cast"])", "invalid length 4, expected struct Credit with 5 elements"},
    };
    for (const auto& c : credits) EXPECT_EQ(error_of<Credit>(c.input), c.error) << c.input;
}

TEST(WorkParts, ViewingsWatchlistAndExternalIds) {
    // An object needs only `id`; the other four members are absent and are written back as `null`.
    auto v = json::parse_and_read<Viewing>(with_ids(R"({"id": "$"})"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json::to_compact(*v), with_ids(R"({"id":"$","watchedOn":null,"editionId":null,"rating":null,"notes":null})"));

    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // Reading sets no scale for ratings, so 0 and 11 both read. 3000000000 is refused because it
    // is above 2147483647, the largest 32-bit value, and 7.5 because it is not an integer.
    const Case viewings[] = {
        {R"({"watchedOn": "2020"})", "missing field `id`"},
        {R"({"id": "$", "rating": 7.5})", "invalid type: floating point `7.5`, expected i32"},
        {R"({"id": "$", "rating": 3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {R"({"id": "$", "rating": 0})", "<read>"},
        {R"({"id": "$", "rating": 11})", "<read>"},
        {R"(["$", "2020", null, 7])", "invalid length 4, expected struct Viewing with 5 elements"},
        {R"(["$", "2020", null, 7, null])", "<read>"},
        {R"("x")", "invalid type: string \"x\", expected struct Viewing"},
    };
    for (const auto& c : viewings) EXPECT_EQ(error_of<Viewing>(c.input), c.error) << c.input;

    // Two of the three elements are needed: the last one, the time, may be missing, but
    // `editionId` has to have its place even when it is `null`. In the object form only `addedOn`
    // is required.
    const Case entries[] = {
        {R"(["2024-01-02", null])", "<read>"},
        {R"(["2024-01-02"])", "invalid length 1, expected struct WatchlistEntry with 3 elements"},
        {R"(["2024-01-02", null, 5, 6])", "invalid length 4, expected fewer elements in array"},
        {R"({"editionId": null})", "missing field `addedOn`"},
    };
    for (const auto& c : entries) EXPECT_EQ(error_of<WatchlistEntry>(c.input), c.error) << c.input;
    WatchlistEntry e{"2024-01-02", std::nullopt, std::nullopt};
    // An absent `addedAt` is left out of the text altogether, while an absent `editionId` is
    // written as `null`.
    EXPECT_EQ(json::to_compact(e), R"({"addedOn":"2024-01-02","editionId":null})");
    // Zero counts as a present value, so the member now appears; what matters is whether the
    // optional is set, not whether it is non-zero.
    e.added_at = 0;
    EXPECT_EQ(json::to_compact(e), R"({"addedOn":"2024-01-02","editionId":null,"addedAt":0})");

    // The label may be missing in the array form as well. A number is not turned into text, so 603
    // without quotes is refused.
    const Case ids[] = {
        {R"(["tmdb", "603"])", "<read>"},
        {R"(["tmdb"])", "invalid length 1, expected struct ExternalId with 3 elements"},
        {R"({})", "missing field `provider`"},
        {R"({"provider": "tmdb"})", "missing field `value`"},
        {R"({"provider": "tmdb", "value": 603})", "invalid type: integer `603`, expected a string"},
        {R"(null)", "invalid type: null, expected struct ExternalId"},
    };
    for (const auto& c : ids) EXPECT_EQ(error_of<ExternalId>(c.input), c.error) << c.input;
    ExternalId other{"other", "https://example.org/x", std::nullopt};
    EXPECT_EQ(json::to_compact(other), R"({"provider":"other","value":"https://example.org/x","label":null})");
    // `to_compact` keeps the declared order of the members, whereas the value tree sorts them by
    // name, which puts `label` first.
    EXPECT_EQ(json::to_text(other.to_value()), R"({"label":null,"provider":"other","value":"https://example.org/x"})");
}

TEST(TitleChoice, BothFormsAndTheirRefusals) {
    const Uuid id = *Uuid::parse(kId);
    struct Case {
        std::string_view input;
        // Matters for a numeric `kind`: `Stored` takes 0 and 1 as the index of the variant, while
        // `Argument` refuses 1 as a wrong type.
        json::ReadMode mode;
        std::optional<TitleChoice> expected; // none: fails with `error`
        std::string_view error;
    };
    using M = json::ReadMode;
    const auto title = TitleChoice::title(id);
    const auto original = TitleChoice::original();
    // The object form ignores members the chosen variant has no use for, so `original` reads even
    // beside an unreadable `id`, and `id` may come before `kind`. The array form is strict and
    // counts the elements after the tag: `title` takes exactly one, so none gives length 0 and two
    // give length 2, while `original` takes none. In `Stored` mode 2 is an index out of range, but
    // -1 is not taken as an index at all.
    const Case cases[] = {
        {R"({"kind": "original"})", M::Argument, original, ""},
        {R"(["original"])", M::Argument, original, ""},
        {R"({"kind": "original", "id": "not even a uuid"})", M::Argument, original, ""},
        {R"({"id": "$", "kind": "title"})", M::Argument, title, ""},
        {R"(["title", "$"])", M::Argument, title, ""},
        {R"({"kind": "title", "id": "URN:UUID:0190A6F2-3B4C-7D5E-8F60-123456789ABC", "x": 1})", M::Argument, title, ""},
        {R"({"kind": "title", "id": "{0190A6F2-3B4C-7D5E-8F60-123456789ABC}"})", M::Argument, title, ""},
        {R"({"kind": "title", "id": "0190A6F23B4C7D5E8F60123456789ABC"})", M::Argument, title, ""},
        {R"({"kind": 1, "id": "$"})", M::Stored, title, ""},
        {R"({"kind": 0})", M::Stored, original, ""},
        {R"({"kind": 1, "id": "$"})", M::Argument, std::nullopt, "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind": 2, "id": "$"})", M::Stored, std::nullopt, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {R"({"kind": -1})", M::Stored, std::nullopt, "invalid type: integer `-1`, expected variant identifier"},
        {R"({"kind": null})", M::Argument, std::nullopt, "invalid type: null, expected variant identifier"},
        {R"({"kind": "Title", "id": "$"})", M::Argument, std::nullopt, "unknown variant `Title`, expected `original` or `title`"},
        {R"({"id": "$"})", M::Argument, std::nullopt, "missing field `kind`"},
        {R"([])", M::Argument, std::nullopt, "missing field `kind`"},
        {R"({"kind": "title"})", M::Argument, std::nullopt, "missing field `id`"},
        {R"({"kind": "title", "id": 5})", M::Argument, std::nullopt, "invalid type: integer `5`, expected a formatted UUID string"},
        {R"({"kind": "title", "id": "abc"})", M::Argument, std::nullopt,
         "UUID parsing failed: invalid length: expected length 32 for simple format, found 3"},
        {R"(["title"])", M::Argument, std::nullopt, "invalid length 0, expected struct variant TitleChoice::Title with 1 element"},
        {R"(["title", "$", "$"])", M::Argument, std::nullopt, "invalid length 2, expected 1 element in sequence"},
        {R"(["original", "$"])", M::Argument, std::nullopt, "invalid length 1, expected 0 elements in sequence"},
        {R"("original")", M::Argument, std::nullopt, "invalid type: string \"original\", expected internally tagged enum TitleChoice"},
        {R"(null)", M::Argument, std::nullopt, "invalid type: null, expected internally tagged enum TitleChoice"},
    };
    for (const auto& c : cases) {
        auto r = json::parse_and_read<TitleChoice>(with_ids(c.input), c.mode);
        // Without an expected value the text has to fail, and only then is the message compared;
        // `error` stays empty in the cases that read.
        if (c.expected) {
            ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error().message;
            EXPECT_EQ(*r, *c.expected) << c.input;
        } else {
            ASSERT_FALSE(r.has_value()) << c.input;
            EXPECT_EQ(r.error().message, c.error) << c.input;
        }
    }
    // Whatever order or spelling was read, writing puts `kind` first and the identifier in
    // canonical form. `original` is written with no `id` at all.
    EXPECT_EQ(json::to_compact(title), with_ids(R"({"kind":"title","id":"$"})"));
    EXPECT_EQ(json::to_compact(original), R"({"kind":"original"})");
    // The list as a whole may be `null`, but an element in it may not, and the element's message
    // reaches the caller of the outer read unchanged.
    EXPECT_EQ(error_of<Work>(R"({"id": "$", "kind": "movie", "originalTitle": "A", "secondaryTitles": [null]})"),
              "invalid type: null, expected internally tagged enum TitleChoice");
}

TEST(TitleChoice, ColumnTexts) {
    const Uuid id = *Uuid::parse(kId);
    // In a column each choice is either the word `original` or a canonical identifier. Neither can
    // contain a comma, so the joined list needs no escaping.
    EXPECT_EQ(TitleChoice::to_column_text(TitleChoice::original()), "original");
    EXPECT_EQ(TitleChoice::to_column_text(TitleChoice::title(id)), kId);
    EXPECT_EQ(title_ids::join_column_text({TitleChoice::original(), TitleChoice::title(id)}), "original," + std::string(kId));
    // An empty list becomes an empty text, which the first case below splits back into an empty
    // list.
    EXPECT_EQ(title_ids::join_column_text({}), "");

    struct Case {
        std::string text;
        std::vector<TitleChoice> choices;
    };
    // Pieces that are empty or cannot be read are skipped and the others keep their order, so one
    // bad piece does not lose the list. A lone comma gives two empty pieces and therefore nothing.
    // The word `original` must match in exact case, while identifiers may have braces and
    // capitals.
    const Case cases[] = {
        {"", {}},
        {"original", {TitleChoice::original()}},
        {"original,," + std::string(kId), {TitleChoice::original(), TitleChoice::title(id)}},
        {" original," + std::string(kId), {TitleChoice::title(id)}},
        {"ORIGINAL", {}},
        {"original, " + std::string(kId), {TitleChoice::original()}}, // pieces are not trimmed
        {"{0190A6F2-3B4C-7D5E-8F60-123456789ABC},original", {TitleChoice::title(id), TitleChoice::original()}},
        {",", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(title_ids::split_column_text(c.text), c.choices) << c.text;
    // A single piece reports its failure as an empty optional; it is the splitting that turns this
    // into a skipped piece.
    EXPECT_EQ(TitleChoice::from_column_text("original "), std::nullopt);
}

TEST(ReferenceRecords, DefaultsLengthsAndRefusals) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // `id` and `name` are enough in both forms. `position` and the times take a default when left
    // out, yet an explicit `null` is refused for them, whereas `parentId` accepts it. An empty
    // `id` is a malformed identifier, not a missing member.
    const Case categories[] = {
        {R"({"id": "$", "name": "Films"})", "<read>"},
        {R"(["$", "Films"])", "<read>"},
        {R"(["$", "Films", null, 0, 0, 0, 0])", "invalid length 7, expected fewer elements in array"},
        {R"(["$"])", "invalid length 1, expected struct Category with 6 elements"},
        {R"({"id": "$", "name": "F", "parentId": null})", "<read>"},
        {R"({"id": "$", "name": "F", "position": null})", "invalid type: null, expected i32"},
        {R"({"id": "$", "name": "F", "createdAt": null})", "invalid type: null, expected i64"},
        {R"({"id": "$", "name": "F", "position": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"id": "$", "name": "F", "position": 1.0})", "invalid type: floating point `1.0`, expected i32"},
        {R"({"id": "$", "Name": "F"})", "missing field `name`"},
        {R"({"id": "", "name": "F"})", "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
        {R"("F")", "invalid type: string \"F\", expected struct Category"},
    };
    for (const auto& c : categories) EXPECT_EQ(error_of<Category>(c.input), c.error) << c.input;
    // An empty name and a negative position are kept as given: this reading checks types and
    // sizes, not whether the values make sense.
    auto cat = json::parse_and_read<Category>(with_ids(R"({"id": "$", "name": "", "position": -1})"));
    ASSERT_TRUE(cat.has_value());
    EXPECT_EQ(json::to_compact(*cat), with_ids(R"({"id":"$","name":"","parentId":null,"position":-1,"createdAt":0,"updatedAt":0})"));

    // The object may leave `color` out, but the array has to give it a place: two elements fail,
    // and three read with `null` as the third.
    const Case tags[] = {
        {R"(["$", "T"])", "invalid length 2, expected struct Tag with 5 elements"},
        {R"(["$", "T", null])", "<read>"},
        {R"({"id": "$", "name": "T"})", "<read>"},
        {R"({"id": "$", "name": "T", "color": 5})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : tags) EXPECT_EQ(error_of<Tag>(c.input), c.error) << c.input;
    auto tag = json::parse_and_read<Tag>(with_ids(R"({"id": "$", "name": "T"})"));
    EXPECT_EQ(json::to_compact(*tag), with_ids(R"({"id":"$","name":"T","color":null,"createdAt":0,"updatedAt":0})"));

    // The last two of the four elements may be left off, so a genre differs from a tag, which
    // needs three.
    const Case genres[] = {
        {R"(["$", "Drama"])", "<read>"},
        {R"(["$"])", "invalid length 1, expected struct Genre with 4 elements"},
        {R"({"name": "Drama"})", "missing field `id`"},
    };
    for (const auto& c : genres) EXPECT_EQ(error_of<Genre>(c.input), c.error) << c.input;

    // The object needs three members, but the array needs five of its six elements, with `null`
    // allowed in the fourth and fifth places. Only the sixth has a default there.
    const Case languages[] = {
        {R"({"code": "fr", "nameEn": "French", "nameFr": "français"})", "<read>"},
        {R"({"code": "fr", "nameEn": "French"})", "missing field `nameFr`"},
        {R"({"code": "fr", "nameEn": "French", "nameFr": "f", "isCustom": null})", "invalid type: null, expected a boolean"},
        {R"(["fr", "French", "français", null, null])", "<read>"},
        {R"(["fr", "French", "français", null])", "invalid length 4, expected struct Language with 6 elements"},
    };
    for (const auto& c : languages) EXPECT_EQ(error_of<Language>(c.input, json::ReadMode::Stored), c.error) << c.input;

    LanguageVariant variant{"vff", "fr", "French (France)", "VF France", std::nullopt};
    // The raw string needs its own delimiter `j`, because the label `French (France)` followed by
    // its closing quote contains the characters that would end a plain raw string.
    EXPECT_EQ(json::to_compact(variant),
              R"j({"code":"vff","languageCode":"fr","labelEn":"French (France)","labelFr":"VF France","flagRegion":null})j");
    PersonRef person{*PersonId::try_parse(kId), "Ann"};
    EXPECT_EQ(json::to_compact(person), with_ids(R"({"id":"$","name":"Ann"})"));
}

TEST(SeasonInputAndBulkChange, Forms) {
    // The identifier is filled in here already, so the texts joined around this one go straight to
    // the parser without `with_ids`.
    const std::string season = with_ids(R"({"id": "$", "kind": "season", "originalTitle": "S1"})");
    // The season alone is enough, and the episodes are then an empty list. The same holds for the
    // object form below.
    auto one = json::parse_and_read<SeasonInput>("[" + season + "]");
    ASSERT_TRUE(one.has_value()) << one.error().message;
    EXPECT_TRUE(one->episodes.empty());
    EXPECT_TRUE(json::parse_and_read<SeasonInput>(R"({"season": )" + season + "}").has_value());
    EXPECT_EQ(error_of<SeasonInput>("[]"), "invalid length 0, expected struct SeasonInput with 2 elements");
    EXPECT_EQ(error_of<SeasonInput>(R"({"episodes": []})"), "missing field `season`");
    // The message names the type expected at the place of the failure, so a wrong season speaks of
    // Work, while a wrong outer value speaks of SeasonInput.
    EXPECT_EQ(error_of<SeasonInput>(R"({"season": 5})"), "invalid type: integer `5`, expected struct Work");
    EXPECT_EQ(error_of<SeasonInput>("[" + season + ", [], 1]"), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(error_of<SeasonInput>("7"), "invalid type: integer `7`, expected struct SeasonInput");

    // No member is required, so the empty object and the empty array both give a
    // default-constructed change.
    EXPECT_EQ(*json::parse_and_read<BulkWorkChange>("{}"), BulkWorkChange{});
    EXPECT_EQ(*json::parse_and_read<BulkWorkChange>("[]"), BulkWorkChange{});
    // Elements are matched by place: the first goes to `set_category`, the third to `add_tag_ids`,
    // and the ones left off keep their defaults. Six is the limit, so the seventh element further
    // down is refused.
    auto b = json::parse_and_read<BulkWorkChange>(with_ids(R"([true, null, ["$"]])"));
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(b->set_category);
    EXPECT_EQ(b->add_tag_ids.size(), 1u);
    EXPECT_EQ(error_of<BulkWorkChange>("[false, null, [], [], [], [], 1]"), "invalid length 7, expected fewer elements in array");
    EXPECT_EQ(error_of<BulkWorkChange>(R"({"setCategory": 1})"), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(error_of<BulkWorkChange>(R"("x")"), "invalid type: string \"x\", expected struct BulkWorkChange");
}

namespace {

// A fully populated work, every member set.
Work full_work() {
    // Builds fixed, readable identifiers that differ only in the last byte: id(1) is
    // 01900000-0000-7000-8000-000000000001. The bytes 70 and 80 supply the version 7 digit and the
    // variant bits. The number is cut to one byte, so values above 255 would repeat.
    auto id = [](int n) {
        Uuid::Bytes b{};
        b[0] = 0x01;
        b[1] = 0x90;
        b[6] = 0x70;
        b[8] = 0x80;
        b[15] = static_cast<std::uint8_t>(n);
        return Uuid(b);
    };
    Work w;
    w.id = WorkId(id(1));
    w.kind = WorkKind::Episode;
    w.parent_id = WorkId(id(2));
    w.number = 3;
    // Quotes, a tab and non-ASCII letters in one title make the written file show how each of them
    // is escaped or kept.
    w.original_title = "千と千尋の神隠し \"Spirited\"\tAway";
    w.original_languages = {"ja", "en"};
    w.original_language_text = "Japanese";
    w.year = 2001;
    w.runtime_min = 125;
    w.overview = "Line one\nline two — naïve café";
    w.category_id = CategoryId(id(3));
    // An empty text is a present value and must come back as such, not as `null`.
    w.notes = "";
    w.certification = "PG";
    w.certification_country = "US";
    // One release has each member set and the next only the required ones, so the file holds both
    // values and `null`. The titles, credits, external identifiers and viewings below are paired
    // in the same way.
    w.releases = {{id(4), "2001-07-20", "JP", ReleaseKind::Theatrical, "premiere in Tokyo"},
                  {id(5), "2002", std::nullopt, std::nullopt, std::nullopt}};
    w.air_date = "2001-07";
    w.trailer_url = "https://example.org/trailer";
    w.aspect_ratio = "1.85:1";
    w.countries = {"JP"};
    w.studios = {"Studio A", "Studio B"};
    w.titles = {{id(6), "Le Voyage de Chihiro", TitleKind::Localized, "fr", "FR"},
                {id(7), "Spirited Away", TitleKind::Alternative, std::nullopt, std::nullopt}};
    // The choices point at titles by identifier: id(6) and id(7) are the two entries of `titles`
    // just above.
    w.main_title = TitleChoice::title(id(6));
    w.secondary_titles = std::vector<TitleChoice>{TitleChoice::original(), TitleChoice::title(id(7))};
    w.sort_as = "Spirited";
    w.cuts = {{CutId(id(8)), "Theatrical Cut", 125, std::nullopt}};
    w.genre_ids = {GenreId(id(9)), GenreId(id(10))};
    w.credits = {{id(11), PersonId(id(12)), "Hayao M.", CreditRole::Director, std::nullopt},
                 {id(13), PersonId(id(14)), "Rumi H.", CreditRole::Cast, "Chihiro"}};
    w.external_ids = {{"tmdb", "129", std::nullopt}, {"other", "https://example.org/x", "Fan page"}};
    w.tag_ids = {TagId(id(15))};
    w.personal_rating = 9;
    w.liked = true;
    w.viewings = {{id(16), "2020-05-01", EditionId(id(17)), 8, "with friends"},
                  {id(18), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    // The viewing above uses the same edition identifier, id(17). The time does not fit 32 bits,
    // so a narrower type on the way would change it.
    w.watchlist = WatchlistEntry{"2024-01-02", EditionId(id(17)), 1704153600000};
    w.outside_collection = true;
    w.created_at = 1700000000000;
    // A negative time shows that the member is signed and is not checked against the creation
    // time.
    w.updated_at = -1;
    return w;
}

// Random works from a seed: texts with control and non-ASCII characters, lists of every length.
Work random_work(std::mt19937_64& rng) {
    // Gives 0 to n - 1, and n must be above zero. With the fixed number sequence of mt19937_64,
    // the plain remainder gives the same picks on each platform, which the standard distributions
    // do not promise.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    // Fills each of the 16 bytes at random, version and variant bits included, so the round trip
    // relies on reading to accept any version.
    auto uuid = [&] {
        Uuid::Bytes b{};
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return Uuid(b);
    };
    auto text = [&] {
        // The pieces cover JSON's escapes, a control character, and characters of two, three and
        // four bytes in UTF-8. The 12 passed to `pick` below is the length of this table, and the
        // two have to change together.
        static const std::string_view pieces[] = {"a", "Z", " ", "é", "—", "\"", "\\", "\n", "\x01", "😀", "/", "千"};
        std::string s;
        // The count is drawn once, in the initializer, and then counted down; a draw in the loop
        // condition would be repeated on each pass. With 0 to 5 pieces the text can also be empty.
        for (int i = pick(6); i > 0; --i) s += pieces[pick(12)];
        return s;
    };
    // An empty text and no text are both possible results, and the round trip has to keep them
    // apart.
    auto maybe_text = [&]() -> std::optional<std::string> { return pick(2) ? std::optional(text()) : std::nullopt; };
    // Keeps the low 32 bits of the draw, so the whole range of the type turns up, negative values
    // included.
    auto maybe_int = [&]() -> std::optional<std::int32_t> {
        return pick(2) ? std::optional(static_cast<std::int32_t>(rng())) : std::nullopt;
    };
    // The order of the draws below is part of the result: adding or moving one changes the values
    // that follow for the same seed. Members not drawn here, such as `countries` and `sort_as`,
    // keep their defaults.
    Work w;
    w.id = WorkId(uuid());
    // Casting a pick to an enum relies on its values running from 0 without gaps, and the bound
    // has to match the number of names: 4 here, and likewise for the release, title and credit
    // enums below.
    w.kind = static_cast<WorkKind>(pick(4));
    if (pick(2)) w.parent_id = WorkId(uuid());
    w.number = maybe_int();
    w.original_title = text();
    for (int i = pick(3); i > 0; --i) w.original_languages.push_back(text());
    w.original_language_text = maybe_text();
    w.year = maybe_int();
    w.runtime_min = maybe_int();
    w.overview = maybe_text();
    if (pick(2)) w.category_id = CategoryId(uuid());
    w.notes = maybe_text();
    w.certification = maybe_text();
    // A braced list evaluates its elements from left to right, so the draws inside it come in a
    // fixed order. Ordinary function arguments would not promise that.
    for (int i = pick(3); i > 0; --i)
        w.releases.push_back({uuid(), text(), maybe_text(),
                              pick(2) ? std::optional(static_cast<ReleaseKind>(pick(6))) : std::nullopt, maybe_text()});
    for (int i = pick(3); i > 0; --i)
        w.titles.push_back({uuid(), text(), static_cast<TitleKind>(pick(2)), maybe_text(), maybe_text()});
    // Half of the works have no main title; the other half is split between `original` and a title
    // identifier, which matches no entry in `titles`.
    if (pick(2)) w.main_title = pick(2) ? TitleChoice::original() : TitleChoice::title(uuid());
    // First makes the list present, then fills it with 0 to 2 entries, so an empty list occurs
    // beside an absent one. The two are written as `[]` and `null` and must not be mixed up.
    if (pick(2)) {
        w.secondary_titles.emplace();
        for (int i = pick(3); i > 0; --i) w.secondary_titles->push_back(TitleChoice::title(uuid()));
    }
    for (int i = pick(3); i > 0; --i) w.cuts.push_back({CutId(uuid()), text(), maybe_int(), maybe_text()});
    for (int i = pick(3); i > 0; --i) w.genre_ids.push_back(GenreId(uuid()));
    for (int i = pick(3); i > 0; --i)
        w.credits.push_back({uuid(), PersonId(uuid()), text(), static_cast<CreditRole>(pick(8)), maybe_text()});
    for (int i = pick(3); i > 0; --i) w.external_ids.push_back({text(), text(), maybe_text()});
    w.personal_rating = maybe_int();
    w.liked = pick(2);
    for (int i = pick(3); i > 0; --i)
        w.viewings.push_back({uuid(), maybe_text(), pick(2) ? std::optional(EditionId(uuid())) : std::nullopt, maybe_int(),
                              maybe_text()});
    // The time is sometimes left unset because `addedAt` is then missing from the text, and
    // reading has to restore it as absent.
    if (pick(2))
        w.watchlist = WatchlistEntry{text(), std::nullopt, pick(2) ? std::optional(static_cast<std::int64_t>(rng())) : std::nullopt};
    w.outside_collection = pick(2);
    // Takes all 64 bits of the draw, so the times go far beyond what a floating-point number could
    // hold exactly.
    w.created_at = static_cast<std::int64_t>(rng());
    w.updated_at = static_cast<std::int64_t>(rng());
    return w;
}

} // namespace

TEST(Work, GoldenPrettyFileOfAFullyPopulatedWork) {
    const Work w = full_work();
    // RVH_FIXTURES_DIR has to be defined as a path string by the build. A missing file shows up as
    // an empty text in the comparison below.
    const std::string golden = slurp(std::filesystem::path(RVH_FIXTURES_DIR) / "work_full.pretty.json");
    // The comparison is byte for byte, so indentation, member order, escaping and the end of the
    // file all count. A new or moved member of Work means the stored file has to change as well.
    EXPECT_EQ(json::to_pretty(w), golden);
    // The text is parsed from the file, not from the value just written, so the stored form is
    // shown to be readable in its own right.
    auto back = json::parse_and_read<Work>(golden, json::ReadMode::Stored);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, w);
}

TEST(Work, GeneratedWorksRoundTripThroughEveryForm) {
    // The seed is fixed, so a failure comes back on the next run with the same work.
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 300; ++i) {
        const Work w = random_work(rng);
        // Both layouts must give back an equal work. The text is added to a failure message, which
        // is enough to repeat the case without the generator.
        for (const auto& text : {json::to_compact(w), json::to_pretty(w)}) {
            auto back = json::parse_and_read<Work>(text);
            ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
            ASSERT_EQ(*back, w) << text;
        }
        // Reads from the value tree without going through text, so a difference between the two
        // ways of reading would show here.
        auto from_value = json::read<Work>(json::to_value(w));
        ASSERT_TRUE(from_value.has_value());
        ASSERT_EQ(*from_value, w);
        // Compares the tree built directly with the one parsed from the compact text. Both sort
        // members by name, so this checks names and values, not the order of writing.
        EXPECT_EQ(json::to_text(json::to_value(w)), json::to_text(nlohmann::json::parse(json::to_compact(w))));
    }
}
