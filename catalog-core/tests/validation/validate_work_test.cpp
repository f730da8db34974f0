/*
 * Checks which findings the validation of a work gives, and in what order. A table case goes from
 * a few JSON members, laid over a small valid movie, through the record reader into a Work, then
 * through validate_work, and comes out as "path code severity" texts that are compared as a whole
 * list. A missing, extra or reordered finding therefore fails the case, while the wording of
 * messages plays no part. The date rule and the check for positive numbers are also called
 * directly, without a record. The tests share no state, only the small builders for list entries.
 */
#include <gtest/gtest.h>

#include "catalog_core/domain/validation/validate.hpp"
#include "validation_support.hpp"

namespace catalog_core::validation {
namespace {

using catalog_core::testing::findings;
using catalog_core::testing::id;
using nlohmann::json;
using Findings = std::vector<std::string>;

// One row of a table test. Rows are filled by position, so the order of the fields matters to
// every table below.
struct Case {
    // Printed when the comparison fails; it is the only thing that tells which row of the table
    // went wrong.
    const char* what;
    // Members laid over the base movie, replacing those of the same name: {"kind", "season"} turns
    // the movie into a season and keeps its id and title. An empty {} makes a JSON null, not an
    // object, and leaves the base as it is.
    json members;
    // The complete list in the order of reporting, so an empty one claims that the work gives no
    // finding at all, warnings included.
    Findings expected;
};

// EXPECT_EQ does not stop the loop, so one run shows every failing row. A row whose JSON can't be
// read as a Work fails inside the work helper as well, and is then compared using a default Work.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(findings(validate_work(catalog_core::testing::work(c.members))), c.expected) << c.what;
}

// Takes the value as plain text; an empty string stands for a missing provider or value, since
// neither can be null here.
json ext(const char* provider, const char* value) { return {{"provider", provider}, {"value", value}, {"label", nullptr}}; }
// The date is JSON rather than text so that a case can pass nullptr for a viewing without a date.
// The rating is null unless given, which keeps the range rule out of cases about dates.
json viewing(int n, json date, json rating = nullptr) {
    return {{"id", id(n)}, {"watchedOn", date}, {"editionId", nullptr}, {"rating", rating}, {"notes", nullptr}};
}
// Unlike a viewing, a release always gets a date text here, and "" is how a case leaves it out.
// The country stays null unless the case is about it.
json release(int n, const char* date, json country = nullptr) {
    return {{"id", id(n)}, {"date", date}, {"country", country}, {"kind", nullptr}, {"note", nullptr}};
}
// The number sets only the id, so two calls with the same number give a repeated id with texts of
// their own.
json title(int n, const char* text) { return {{"id", id(n)}, {"title", text}, {"kind", "localized"}}; }
// The person's id is derived from the same number but kept apart from the credit's own: credit 1
// has id(1) and person id(901). Repeating a number thus repeats the person too, yet the cases
// expect a finding for the credit id alone.
json credit(int n, const char* name) {
    return {{"id", id(n)}, {"personId", id(900 + n)}, {"personName", name}, {"role", "cast"}};
}
// A null runtime means not given and passes; 0 and negative numbers are given values and are
// refused.
json cut(int n, const char* name, json runtime = nullptr) { return {{"id", id(n)}, {"name", name}, {"runtimeMin", runtime}}; }

// A date may stop after the year or the month, but each part given needs its full width and
// nothing may follow the day. The day is held to 01 to 31 whatever the month, so 2024-02-31 passes
// and 2024-02-32 does not. Digits must be ASCII: the full-width ones are refused.
TEST(IsDate, PartialDates) {
    struct DateCase {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024", true},        {"0000", true},         {"9999", true},           {"2024-02", true},
        {"2024-12", true},     {"2024-02-31", true},   {"2024-01-01", true},     {"", false},
        {"24", false},         {"20244", false},       {"2024-2", false},        {"2024-13", false},
        {"2024-00", false},    {"2024-02-00", false},  {"2024-02-32", false},    {"2024/02/03", false},
        {"2024-02-03T10:00", false}, {"2024-02-03-01", false}, {"2024-", false}, {"-2024", false},
        {"２０２４", false},   {"2024-1a", false},     {"20a4", false},          {"2024--01", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_date(c.text), c.valid) << c.text;
}

// The parent rule works both ways: a season or an episode must have one, a movie or a series must
// not, and both breaches give the same finding. The year has three bands: below 1 is an error, 1
// to 1869 and above 2100 only a warning, 1870 to 2100 nothing. A number may be 0, a runtime may
// not.
TEST(ValidateWork, KindParentAndNumbers) {
    run({
        {"valid movie", {}, {}},
        {"season without parent", {{"kind", "season"}}, {"parentId inconsistent error"}},
        {"episode without parent", {{"kind", "episode"}}, {"parentId inconsistent error"}},
        {"movie with parent", {{"parentId", id(1)}}, {"parentId inconsistent error"}},
        {"series with parent", {{"kind", "series"}, {"parentId", id(1)}}, {"parentId inconsistent error"}},
        {"season with parent", {{"kind", "season"}, {"parentId", id(1)}}, {}},
        {"empty title", {{"originalTitle", ""}}, {"originalTitle required error"}},
        {"year 1869", {{"year", 1869}}, {"year out_of_range warning"}},
        {"year 1870", {{"year", 1870}}, {}},
        {"year 2100", {{"year", 2100}}, {}},
        {"year 2101", {{"year", 2101}}, {"year out_of_range warning"}},
        {"year 0", {{"year", 0}}, {"year out_of_range error"}},
        {"year -5", {{"year", -5}}, {"year out_of_range error"}},
        {"number 0", {{"number", 0}}, {}},
        {"number -1", {{"number", -1}}, {"number out_of_range error"}},
        {"runtime 1", {{"runtimeMin", 1}}, {}},
        {"runtime 0", {{"runtimeMin", 0}}, {"runtimeMin out_of_range error"}},
        {"rating 0", {{"personalRating", 0}}, {"personalRating out_of_range error"}},
        {"rating 1", {{"personalRating", 1}}, {}},
        {"rating 10", {{"personalRating", 10}}, {}},
        {"rating 11", {{"personalRating", 11}}, {"personalRating out_of_range error"}},
    });
}

// Within a list, the findings on the entries' own members come first, and repeated ids follow in a
// second sweep. With cuts 1, 1 and 2, the bad runtime at index 2 is thus listed before the
// repeated id at index 1. The first holder of an id is never reported, each later one is. An empty
// date is "required", a malformed one "invalid_format"; a bad country is only a warning.
TEST(ValidateWork, Lists) {
    run({
        {"genre repeats at every later index", {{"genreIds", {id(1), id(2), id(1), id(1)}}},
         {"genreIds[2] duplicate error", "genreIds[3] duplicate error"}},
        {"tag repeat", {{"tagIds", {id(1), id(1)}}}, {"tagIds[1] duplicate error"}},
        {"release without date", {{"releases", {release(1, "")}}}, {"releases[0].date required error"}},
        {"release in month 13", {{"releases", {release(1, "2024-13")}}}, {"releases[0].date invalid_format error"}},
        {"release countries FRA and F1", {{"releases", {release(1, "2024", "FRA"), release(2, "2024", "F1")}}},
         {"releases[0].country invalid_format warning", "releases[1].country invalid_format warning"}},
        {"release id repeat after all dates",
         {{"releases", {release(1, ""), release(1, "2024", "fr")}}},
         {"releases[0].date required error", "releases[1].country invalid_format warning", "releases[1].id duplicate error"}},
        {"countries", {{"countries", {"FR", "fr", "FRA"}}},
         {"countries[1] invalid_format warning", "countries[2] invalid_format warning"}},
        {"certification country", {{"certificationCountry", "Fr"}}, {"certificationCountry invalid_format warning"}},
        {"air date", {{"airDate", "1999-1"}}, {"airDate invalid_format error"}},
        {"title text", {{"titles", {title(1, "A"), title(2, "")}}}, {"titles[1].title required error"}},
        // Title and credit ids are keyed across the catalogue: a repeat must not reach the database.
        {"title id repeat", {{"titles", {title(1, "A"), title(1, ""), title(1, "C")}}},
         {"titles[1].title required error", "titles[1].id duplicate error", "titles[2].id duplicate error"}},
        {"credit id repeat", {{"credits", {credit(1, "A"), credit(1, "B")}}}, {"credits[1].id duplicate error"}},
        {"credit name", {{"credits", {credit(1, "")}}}, {"credits[0].personName required error"}},
        {"cut rules per cut, then repeats",
         {{"cuts", {cut(1, "", 0), cut(1, "Extended", 120), cut(2, "X", -1)}}},
         {"cuts[0].name required error", "cuts[0].runtimeMin out_of_range error", "cuts[2].runtimeMin out_of_range error",
          "cuts[1].id duplicate error"}},
    });
}

// The watchlist needs year, month and day, whereas a viewing may have a partial date or none.
// Repeated viewing ids are reported after the watchlist, not beside the other findings on
// viewings, so moving that step changes the expected order.
TEST(ValidateWork, DatesOfViewingsAndWatchlist) {
    run({
        {"watchlist needs a full date", {{"watchlist", {{"addedOn", "2024-05"}}}}, {"watchlist.addedOn invalid_format error"}},
        {"watchlist full date", {{"watchlist", {{"addedOn", "2024-05-01"}}}}, {}},
        {"viewing partial date", {{"viewings", {viewing(1, "2024-05")}}}, {}},
        {"viewing bad date and rating", {{"viewings", {viewing(1, "2024-5", 0), viewing(2, nullptr, 11)}}},
         {"viewings[0].watchedOn invalid_format error", "viewings[0].rating out_of_range error", "viewings[1].rating out_of_range error"}},
        {"viewing ratings 1 and 10", {{"viewings", {viewing(1, nullptr, 1), viewing(2, nullptr, 10)}}}, {}},
        {"viewing id repeat after the watchlist",
         {{"viewings", {viewing(1, "x"), viewing(1, nullptr)}}, {"watchlist", {{"addedOn", "2024"}}}},
         {"viewings[0].watchedOn invalid_format error", "watchlist.addedOn invalid_format error", "viewings[1].id duplicate error"}},
    });
}

TEST(ValidateWork, TrailerAddress) {
    run({
        {"capital prefix", {{"trailerUrl", "HTTPS://example.org"}}, {"trailerUrl invalid_format error"}},
        {"no prefix", {{"trailerUrl", "www.example.org"}}, {"trailerUrl invalid_format error"}},
        {"http alone", {{"trailerUrl", "http://"}}, {}},
        {"https", {{"trailerUrl", "https://example.org/t"}}, {}},
    });
}

// The provider chooses the rule for the value. A malformed value is a warning, except under
// "other", where a missing web prefix is an error. An empty value gives "required" and no format
// finding besides. "other" may occur repeatedly; a second entry of another provider is a
// duplicate, and that includes the empty provider, which is also reported as missing each time.
// Unknown providers refuse addresses and blanks, the ideographic space among them.
TEST(ValidateWork, ExternalIds) {
    run({
        {"imdb 9 bytes", {{"externalIds", {ext("imdb", "tt1234567")}}}, {}},
        {"imdb too short", {{"externalIds", {ext("imdb", "tt123456")}}}, {"externalIds[0].value invalid_format warning"}},
        {"imdb person", {{"externalIds", {ext("imdb", "nm1234567")}}}, {"externalIds[0].value invalid_format warning"}},
        {"imdb letters", {{"externalIds", {ext("imdb", "tt12345x7")}}}, {"externalIds[0].value invalid_format warning"}},
        {"wikidata Q alone", {{"externalIds", {ext("wikidata", "Q")}}}, {"externalIds[0].value invalid_format warning"}},
        {"wikidata Q42", {{"externalIds", {ext("wikidata", "Q42")}}}, {}},
        {"wikidata q42", {{"externalIds", {ext("wikidata", "q42")}}}, {"externalIds[0].value invalid_format warning"}},
        {"dvdfr 7 digits", {{"externalIds", {ext("dvdfr", "1234567")}}}, {"externalIds[0].value invalid_format warning"}},
        {"dvdfr 8 and 14 digits", {{"externalIds", {ext("dvdfr", "12345678")}}}, {}},
        {"dvdfr 14 digits", {{"externalIds", {ext("dvdfr", "12345678901234")}}}, {}},
        {"dvdfr 15 digits", {{"externalIds", {ext("dvdfr", "123456789012345")}}}, {"externalIds[0].value invalid_format warning"}},
        {"digit providers",
         {{"externalIds", {ext("tmdb", "603"), ext("tmdb_tv", "1399"), ext("allocine", "19776"), ext("bluray_com", "1"),
                           ext("dvdcompare", "2"), ext("senscritique", "3")}}},
         {}},
        {"digit providers with letters",
         {{"externalIds", {ext("tmdb", "60a"), ext("tmdb_tv", "-1"), ext("allocine", "1 2"), ext("bluray_com", "x"),
                           ext("dvdcompare", "0x1"), ext("senscritique", "3.0")}}},
         {"externalIds[0].value invalid_format warning", "externalIds[1].value invalid_format warning",
          "externalIds[2].value invalid_format warning", "externalIds[3].value invalid_format warning",
          "externalIds[4].value invalid_format warning", "externalIds[5].value invalid_format warning"}},
        {"other without web prefix", {{"externalIds", {ext("other", "example.org")}}}, {"externalIds[0].value invalid_format error"}},
        {"unknown provider with an address", {{"externalIds", {ext("letterboxd", "https://x")}}},
         {"externalIds[0].value invalid_format warning"}},
        {"unknown provider with a blank", {{"externalIds", {ext("letterboxd", "the matrix")}}},
         {"externalIds[0].value invalid_format warning"}},
        {"unknown provider with an ideographic space", {{"externalIds", {ext("letterboxd", "the\u3000matrix")}}},
         {"externalIds[0].value invalid_format warning"}},
        {"unknown provider with a slug", {{"externalIds", {ext("letterboxd", "the-matrix")}}}, {}},
        {"two tmdb", {{"externalIds", {ext("tmdb", "1"), ext("tmdb", "2")}}}, {"externalIds[1].provider duplicate error"}},
        {"two other", {{"externalIds", {ext("other", "https://a"), ext("other", "https://b")}}}, {}},
        {"empty provider and value", {{"externalIds", {ext("", "")}}},
         {"externalIds[0].provider required error", "externalIds[0].value required error"}},
        {"empty provider, value as for other providers", {{"externalIds", {ext("", "a b")}}},
         {"externalIds[0].provider required error", "externalIds[0].value invalid_format warning"}},
        {"two empty providers repeat", {{"externalIds", {ext("", "a"), ext("", "b")}}},
         {"externalIds[0].provider required error", "externalIds[1].provider required error",
          "externalIds[1].provider duplicate error"}},
        {"empty value of imdb", {{"externalIds", {ext("imdb", "")}}}, {"externalIds[0].value required error"}},
    });
}

// Every rule fires once or more; the whole list shows the order in which the rules run.
TEST(ValidateWork, KitchenSinkWorkGivesEveryFindingInRuleOrder) {
    // Some entries are valid on their own so that they trigger just one rule. The second imdb
    // entry has a good value and fails only as a repeat, and the viewing on 2024-02-30 passes the
    // date rule and fails only for its rating of 0.
    const Work w = catalog_core::testing::work({
        {"kind", "episode"},
        {"originalTitle", ""},
        {"year", 1850},
        {"runtimeMin", 0},
        {"number", -2},
        {"titles", {title(1, ""), title(1, "B")}},
        {"cuts", {cut(3, "", -5), cut(3, "Long")}},
        {"credits", {credit(4, ""), credit(4, "X")}},
        {"externalIds", {ext("imdb", "x"), ext("", ""), ext("imdb", "tt0133093"), ext("other", "ftp://x")}},
        {"genreIds", {id(5), id(5)}},
        {"tagIds", {id(6), id(7), id(6)}},
        {"releases", {release(8, "", "USA"), release(8, "1999-00")}},
        {"airDate", "99"},
        {"certificationCountry", "usa"},
        {"countries", {"US", "u"}},
        {"trailerUrl", "ftp://x"},
        {"personalRating", 12},
        {"viewings", {viewing(9, "2024-02-30", 0), viewing(9, "2024-1")}},
        {"watchlist", {{"addedOn", "2024"}}},
    });
    // A new rule, or one that moves, needs its line here at the very position where it runs. Note
    // externalIds[3].value before externalIds[2].provider: all values are judged before repeats
    // are looked for.
    const Findings expected{
        "originalTitle required error",
        "parentId inconsistent error",
        "year out_of_range warning",
        "runtimeMin out_of_range error",
        "number out_of_range error",
        "titles[0].title required error",
        "titles[1].id duplicate error",
        "cuts[0].name required error",
        "cuts[0].runtimeMin out_of_range error",
        "cuts[1].id duplicate error",
        "credits[0].personName required error",
        "credits[1].id duplicate error",
        "externalIds[0].value invalid_format warning",
        "externalIds[1].provider required error",
        "externalIds[1].value required error",
        "externalIds[3].value invalid_format error",
        "externalIds[2].provider duplicate error",
        "genreIds[1] duplicate error",
        "tagIds[2] duplicate error",
        "releases[0].date required error",
        "releases[0].country invalid_format warning",
        "releases[1].date invalid_format error",
        "releases[1].id duplicate error",
        "airDate invalid_format error",
        "certificationCountry invalid_format warning",
        "countries[1] invalid_format warning",
        "trailerUrl invalid_format error",
        "personalRating out_of_range error",
        "viewings[0].rating out_of_range error",
        "viewings[1].watchedOn invalid_format error",
        "watchlist.addedOn invalid_format error",
        "viewings[1].id duplicate error",
    };
    EXPECT_EQ(findings(validate_work(w)), expected);
}

// A value that is not given passes, as does 1; zero and below are refused.
TEST(CheckPositive, OnlyGivenValuesAboveZeroPass) {
    // All four calls append to this one list, so the two passing ones are proved by the absence of
    // "a" and "b" at the end.
    Issues issues;
    check_positive(issues, "a", std::nullopt);
    check_positive(issues, "b", 1);
    check_positive(issues, "c", 0);
    // The smallest 32-bit int, written as a subtraction because 2147483648 does not fit an int
    // before the minus sign is applied.
    check_positive(issues, "d", -2147483647 - 1);
    // The parentheses around the list are needed: the macro would otherwise split its arguments at
    // the comma between the braces.
    EXPECT_EQ(findings(issues), (Findings{"c out_of_range error", "d out_of_range error"}));
}

} // namespace
} // namespace catalog_core::validation
